#pragma once

// A form dialog whose one action sends once: the send runs on the next turn
// with the dialog in its saving state, and a press meanwhile is ignored
// while the button keeps its look. A refusal shows its field messages under
// their fields, else its sentence on the error line, and stays until the
// next attempt; another failure is shown as a message and leaves the form
// as it was. A receipt code the send hands back goes to `onReceipt` before
// the dialog closes accepted.
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "support/field_refusal.h"
#include "widgets/form_dialog.h"
#include "widgets/guarded_call.h"

namespace morvanta::inline ui {

class RefusalFormDialog : public FormDialog {
  Q_OBJECT
 public:
  using OnReceipt = std::function<void(const std::string&)>;
  const std::optional<FieldRefusal>& error() const { return error_; }
  // Whether the send went through.
  bool done() const { return done_; }
  using FormDialog::done;

 protected:
  RefusalFormDialog(const QString& title, const QString& area, int width, OnReceipt onReceipt, QWidget* parent);
  // Adds the actions; Send stays as it looks while a send runs.
  void finishSending(const QString& saveLabel, const QString& saveKey);
  // `call` sends and gives the receipt code, if any; the area's refusal and a
  // state error become the error shown.
  template <class Refusal>
  void sendSoon(std::function<std::optional<std::string>()> call) {
    setSaving(true);
    QPointer<RefusalFormDialog> self(this);
    QTimer::singleShot(0, this, [self, call = std::move(call)] {
      if (!self) return;
      std::optional<std::string> receipt;
      auto outcome = guardedNow(self.data(), [&] { return runRefusing<Refusal>([&] { receipt = call(); }); });
      if (self) self->settled(outcome, receipt);
    });
  }

 private:
  void settled(const std::optional<FieldRefusalOutcome<bool>>& outcome, const std::optional<std::string>& receipt);
  void showError();

  OnReceipt onReceipt_;
  std::optional<FieldRefusal> error_;
  bool done_ = false;
};

}  // namespace morvanta::ui
