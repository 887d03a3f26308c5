#pragma once

// What the laboratory's and radiology's dialogs share: a form whose call
// runs on the next turn of the loop under the department's wrapper, so the
// dialog can still be dismissed meanwhile, with the confirm disabled; the
// outcome reaches the form only while it is still open, a refusal shown
// under the field it names or on the error line.

#include <QPointer>
#include <QTimer>

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "control_plane/control_plane.h"
#include "support/department_error.h"
#include "support/picked_file.h"
#include "widgets/department_outcome.h"
#include "widgets/form_dialog.h"

class QLineEdit;

namespace morvanta::inline ui {

class DepartmentDialog : public FormDialog {
  Q_OBJECT
 public:
  const std::optional<DepartmentError>& error() const { return error_; }
  bool succeeded() const { return succeeded_; }

 protected:
  DepartmentDialog(const QString& title, const QString& area, int width, QWidget* parent)
      : FormDialog(title, area, width, parent) {}
  // By default the sentence under each field it names, else on the line.
  virtual void showError(const std::optional<DepartmentError>& error);
  void setError(const std::optional<DepartmentError>& error) {
    error_ = error;
    showError(error);
  }

  // The call under the department's refusal, run once this turn of the loop
  // is over; `context` outlives the dialog, so a save the user dismissed
  // still runs to its end. `took`, when given, is handed the call's value
  // before the dialog closes.
  template <class Refusal, class F, class Took = std::nullptr_t>
  void runAs(QObject* context, F call, Took took = nullptr) {
    runRecord(
        context, [call = std::move(call)]() mutable { return runDepartment<Refusal>(call); },
        [this, took = std::move(took)](auto& value) mutable {
          if constexpr (!std::is_null_pointer_v<Took>) took(value);
          succeeded_ = true;
        },
        [this](const DepartmentError& error) { setError(error); });
  }

  // The fields of a referral to an outside provider, keyed "<area>.provider",
  // ".cost", ".expected", ".reference" and ".note": the providers with the
  // first chosen, what they charge beside the expected date, their reference
  // and the note. `chosen` follows the pick.
  struct ReferralInputs {
    QLineEdit* cost;
    QLineEdit* expected;
    QLineEdit* reference;
  };
  ReferralInputs addReferralFields(const QString& area, const std::vector<ExternalProvider>& providers,
                                   const QString& providerLabel, const QString& dateLabel, const QString& note,
                                   std::optional<std::string>& chosen);

  // A file picked through `pick` while the dialog is still shown; none when
  // cancelled, and none with the refusal shown when it was refused.
  template <class Refusal, class Pick>
  std::optional<PickedFile> pickAs(Pick pick) {
    auto picked = guardedOutcome(this, [&] { return runDepartment<Refusal>(pick); });
    if (!isVisible()) return std::nullopt;
    if (picked.error) {
      setError(picked.error);
      return std::nullopt;
    }
    return std::move(*picked.value);
  }

 private:
  std::optional<DepartmentError> error_;
  bool succeeded_ = false;
};

// Opens the dialog; the answer is true only when its call went through.
template <class D, class Answer>
D* openDepartmentDialog(D* dialog, Answer answer) {
  return openAnswering(dialog, std::move(answer),
                       [](const D& d, bool accepted) { return accepted && d.succeeded(); });
}

}  // namespace morvanta::ui
