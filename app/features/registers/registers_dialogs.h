#pragma once

// The registers' six dialogs: notifying a birth, its certificate, the
// medical certificate of cause of death, notifying an IDSR case, setting one
// aside and marking a return submitted. Each defaults, trims and passes the
// values on to the registers model, shows a refusal under the fields it
// names or on its error line, and closes only once the call went through.
// The confirm stays enabled while its call runs, and a press then does
// nothing, so one notification is never recorded twice.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/registers/engine_registers_model.h"
#include "widgets/form_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace morvanta::inline ui {
class GrowingTextEdit;
}  // namespace morvanta::ui

namespace morvanta::inline registers {

// The trimmed text, or none when blank.
std::optional<std::string> text(const QString& typed);

// The informant a birth proposes: "Surname, Other names" becomes "Other
// names Surname"; a name without ", " stays as it is.
std::string informantOf(const std::string& motherName);

// The time of death the dialog proposes: the given time, or `now`, shown at
// +01:00 as "YYYY-MM-DD HH:MM".
std::string initialDeathTime(const std::optional<std::string>& diedAt, Instant now);
// The typed time of death read at +01:00; none when it is not "yyyy-mm-dd hh:mm".
std::optional<Instant> typedDeathTime(const QString& typed);

// What every registers dialog is made of: the form with its error line, the
// confirm that runs its call on the next turn of the loop, and the last
// refusal, kept until the next confirm's outcome.
class RegistersDialog : public FormDialog {
  Q_OBJECT
 public:
  const std::optional<RegistersError>& error() const { return error_; }

 protected:
  RegistersDialog(EngineRegistersModel& model, const QString& title, const QString& area, int width,
                  QWidget* parent);
  // Runs the call through runRegisters; a refusal is kept and shown, else
  // the dialog closes accepted. Nothing happens once the dialog has closed.
  template <class F>
  void submit(F call) {
    runRecord(
        &model_, [call = std::move(call)]() mutable { return runRegisters(call); }, [](const auto&) {},
        [this](const RegistersError& error) { setError(error); });
  }
  void setError(const std::optional<RegistersError>& error);
  // Shows the error kept: its sentence on the line only when it names no
  // field, else the messages of the fields that stand under their inputs.
  virtual void showError();
  // The fields whose messages stand under their inputs.
  virtual std::set<std::string> markedFields() const = 0;
  // A one-line text field with its key and hint.
  static QLineEdit* lineInput(const char* key, const QString& hint = {});
  // A text field that grows from one line to two; the dialog grows with it.
  GrowingTextEdit* twoLines(const char* key);
  // A drop-down of the vocabulary's labels holding its keys, at `current`
  // (none chosen when it is not among them); `changed` gets the key chosen.
  QWidget* choice(const char* key, const QString& label, const std::string& current,
                  const RegisterService::Vocabulary& items, std::function<void(std::string)> changed,
                  const std::string& errorKey = {});
  // Adds the dialog's "Back" and its filled confirm.
  void actions(const QString& label, const QString& key);

  EngineRegistersModel& model_;

 private:
  std::optional<RegistersError> error_;
};

class BirthDialog : public RegistersDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;
  BirthDialog(EngineRegistersModel& model, BirthEntry entry, QWidget* parent = nullptr);

 protected:
  std::set<std::string> markedFields() const override { return {"informant_name", "informant_relationship"}; }

 private:
  void save() override;
  BirthEntry entry_;
  QLineEdit *child_, *father_, *occupation_, *informant_, *relationship_, *phone_;
};

class CertificateDialog : public RegistersDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 420;
  CertificateDialog(EngineRegistersModel& model, BirthNotification notification, QWidget* parent = nullptr);

 protected:
  std::set<std::string> markedFields() const override { return {"certificate_number", "issued_on"}; }

 private:
  void save() override;
  BirthNotification notification_;
  QLineEdit *number_, *issued_;
};

class DeathDialog : public RegistersDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 720;
  DeathDialog(EngineRegistersModel& model, std::string patientId, const std::string& patientName,
              const std::string& sex, std::optional<Admission> admission, const std::optional<std::string>& diedAt,
              QWidget* parent = nullptr);

 protected:
  std::set<std::string> markedFields() const override { return {"died_at", "place"}; }
  void showError() override;

 private:
  struct Line {
    std::string key;
    QLineEdit *code, *term, *interval;
  };
  void save() override;
  std::string patientId_;
  std::optional<Admission> admission_;
  std::string place_, manner_ = "natural", pregnancy_;
  QLineEdit* at_;
  std::vector<Line> lines_;
  QLabel* causesError_;
  QLineEdit* mccd_;
};

class CaseDialog : public RegistersDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  CaseDialog(EngineRegistersModel& model, const std::optional<std::string>& officerName, IdsrTask task,
             QWidget* parent = nullptr);

 protected:
  std::set<std::string> markedFields() const override { return {"notified_to", "method", "onset_on"}; }

 private:
  void save() override;
  IdsrTask task_;
  std::string method_ = "phone";
  QLineEdit *to_, *onset_;
  GrowingTextEdit* note_;
};

class SetAsideDialog : public RegistersDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 460;
  SetAsideDialog(EngineRegistersModel& model, IdsrTask task, QWidget* parent = nullptr);

 protected:
  std::set<std::string> markedFields() const override { return {"reason", "note"}; }

 private:
  void save() override;
  IdsrTask task_;
  std::string reason_;
  GrowingTextEdit* note_;
};

class SubmitDialog : public RegistersDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 420;
  SubmitDialog(EngineRegistersModel& model, StatutoryReturn statutoryReturn, QWidget* parent = nullptr);

 protected:
  std::set<std::string> markedFields() const override { return {"submitted_on"}; }

 private:
  void save() override;
  StatutoryReturn return_;
  QLineEdit *on_, *reference_;
};

// Each answers true once its call went through, false when the dialog closed
// in any other way.
BirthDialog* showNotifyBirthDialog(QWidget* parent, const BirthEntry& entry, EngineRegistersModel& model,
                                   std::function<void(bool)> answer);
CertificateDialog* showBirthCertificateDialog(QWidget* parent, EngineRegistersModel& model,
                                              const BirthNotification& notification, std::function<void(bool)> answer);
DeathDialog* showCertifyDeathDialog(QWidget* parent, EngineRegistersModel& model, const std::string& patientId,
                                    const std::string& patientName, const std::string& sex,
                                    const std::optional<Admission>& admission,
                                    const std::optional<std::string>& diedAt, std::function<void(bool)> answer);
CaseDialog* showNotifyCaseDialog(QWidget* parent, EngineRegistersModel& model,
                                 const std::optional<std::string>& officerName, const IdsrTask& task,
                                 std::function<void(bool)> answer);
SetAsideDialog* showSetAsideDialog(QWidget* parent, EngineRegistersModel& model, const IdsrTask& task,
                                   std::function<void(bool)> answer);
SubmitDialog* showSubmitReturnDialog(QWidget* parent, const StatutoryReturn& statutoryReturn,
                                     EngineRegistersModel& model, std::function<void(bool)> answer);

}  // namespace morvanta::registers
