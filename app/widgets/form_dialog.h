#pragma once

// What the dialogs that save share: the scrolling form under its title, the
// fields with their messages, the error line, the dismiss and save buttons
// and the saving state. The dialog sizes itself to its content, up to the
// window's height; the error line and the buttons stay in sight under the
// form, which scrolls.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "widgets/department_outcome.h"
#include "widgets/kit.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline ui {

class ErrorLine;

// The grey label over a field, or a small grey line of the form.
QLabel* formFieldLabel(const QString& text);

// What was typed in the forms a lock closes, held in memory only for the
// member who typed it: that member's next form under the same key starts
// from it, and nobody else's does. The root tells it whose shell is open.
class LockDrafts {
 public:
  // The shell is open for this member.
  static void openFor(const std::string& userId);
  // The machine locks: every dialog closes, and the forms that keep their
  // entries keep them for the member.
  static void lock();
  // The member leaves without locking (signs out): the dialogs close and
  // what was kept for them goes.
  static void leave();
  // The window closes: nothing is kept for anyone.
  static void forgetAll();
  // Whether the member whose shell is open has entries kept under `key`.
  static bool holds(const std::string& key);
};

class FormDialog : public PopupDialog {
  Q_OBJECT
 public:
  bool saving() const { return saving_; }

 protected:
  FormDialog(const QString& title, const QString& area, int width, QWidget* parent);
  QVBoxLayout* form() const { return form_; }
  // The label, the input and, when a key is given, the field's message
  // under it, as one column.
  QWidget* field(const QString& label, QWidget* input, const std::string& errorKey = {});
  // A field's message label, hidden until a refusal names the key.
  QLabel* fieldMessage(const std::string& key, const QString& objectName);
  // Two or three fields side by side.
  QWidget* sideBySide(std::vector<QWidget*> fields);
  // Adds the error line (unless placed already), the actions and sizes the
  // dialog to its content.
  void finish(const QString& saveLabel, const QString& saveKey, const QString& dismissLabel = "Cancel");
  // Resizes the dialog to its content, up to the screen's height.
  void fitToContent();
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  ErrorLine* errorLine() const { return errorLine_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* dismissButton() const { return cancel_; }
  // The sentence on the error line, or none, and under each field the
  // message `fieldMessage` gives for its key, or none.
  void showMessages(const std::optional<std::string>& line,
                    const std::function<std::optional<std::string>(const std::string&)>& fieldMessage);
  void setSaving(bool saving);
  // The write, on the next turn of the loop with the confirm disabled; the
  // outcome reaches the dialog only while it is still open: its value to
  // `took` before the dialog closes, or its error to `refused`. A failure
  // that is no refusal comes as an error on the line and ends the busy state.
  template <class Run, class Took, class OnRefused>
  void runRecord(QObject* context, Run run, Took took, OnRefused refused) {
    setSaving(true);
    QPointer<FormDialog> self(this);
    QTimer::singleShot(0, context, [self, run = std::move(run), took = std::move(took),
                                    refused = std::move(refused)]() mutable {
      auto outcome = guardedOutcome(self.data(), run);
      if (!self || !self->isVisible()) return;
      if (outcome.value) {
        took(*outcome.value);
        self->accept();
        return;
      }
      self->setSaving(false);
      refused(*outcome.error);
    });
  }
  // The dismiss button stays enabled while a save runs: it closes the
  // dialog and the save goes on.
  void keepDismissWhileSaving() { dismissWhileSaving_ = true; }
  // The save button stays enabled while a save runs; a press then does
  // nothing, so one confirm never records twice.
  void keepSaveWhileSaving() { saveWhileSaving_ = true; }
  // Whether the form, as it stands, may be confirmed; the save button is
  // enabled only then and while nothing runs. Call setSaving(saving()) when
  // it changes.
  virtual bool mayConfirm() const { return true; }
  // Once the user has typed, picked or ticked anything, dismissing the
  // form asks first: the first press says what would be lost and turns the
  // dismiss button into "Discard", the next one closes.
  void askBeforeDiscarding() { askBeforeDiscarding_ = true; }
  // Closed by the lock once the user has typed, picked or ticked anything,
  // the form's named fields are kept under `key` (which names the form and
  // what it is about) for the member whose shell it opened in.
  void keepAcrossLock(const std::string& key);

 public:
  void reject() override;
  void done(int result) override;
  // The form started from what its member typed before the machine locked.
  bool restoredAfterLock() const { return restored_; }

 private:
  // Notes each input the user changes; inputs added later are picked up
  // as the dialog fits again.
  void watchInputs();
  void touched();
  virtual void save() = 0;
  QString area_;
  QVBoxLayout* form_;
  QWidget* content_;
  QWidget* footer_;
  QVBoxLayout* footerLayout_;
  int width_;
  ErrorLine* errorLine_;
  std::map<std::string, QLabel*> fieldErrors_;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  bool saving_ = false;
  bool dismissWhileSaving_ = false;
  bool saveWhileSaving_ = false;
  bool fitted_ = false;
  bool refitting_ = false;
  bool placed_ = false;  // Qt has centred it over its window
  bool askBeforeDiscarding_ = false;
  bool touched_ = false;
  bool warned_ = false;
  bool restored_ = false;
  std::string draftKey_;
  std::string draftMember_;
  QString dismissLabel_;
  void fitNow();
  void restoreDraft();
};

// Opens the dialog and answers once it has closed: what `result` reads of it
// when it was accepted, the empty answer otherwise.
template <class D, class Answer, class Read>
D* openAnswering(D* dialog, Answer answer, Read result) {
  openModal(dialog, [dialog, answer = std::move(answer), result = std::move(result)] {
    if (answer) answer(result(*dialog, dialog->QDialog::result() == QDialog::Accepted));
  });
  return dialog;
}

}  // namespace morvanta::ui
