#pragma once

// The ward dialogs: the labelled text field they all use, the admit dialog
// and the dialogs of the stay after it. Each works only through the wards model, shows a refusal under
// the field it names or on its error line, and answers through its
// callback when it closes: a dismissal (Back, a click outside, the device
// locking) answers nothing.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QTimer>

#include "features/wards/engine_wards_model.h"
#include "features/wards/ward_rules.h"
#include "features/wards/wards_error.h"
#include "widgets/department_outcome.h"
#include "widgets/form_dialog.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace morvanta::inline ui {
class GrowingTextEdit;
class PatientPicker;
class SegmentedControl;
class When;
}  // namespace morvanta::ui

namespace morvanta::inline wards {

struct WardFieldLook {
  std::optional<std::string> error = std::nullopt;
  QString hint = {};
  int lines = 1;
  // The keyboard a touch screen offers; by default plain text for one line,
  // several lines otherwise.
  std::optional<Qt::InputMethodHints> keyboard = std::nullopt;
};

// A labelled text field of the ward dialogs: one line, or growing from one
// line to its most, with its refusal under it.
class WardField : public QWidget {
  Q_OBJECT
 public:
  QString text() const;
  void setText(const QString& text);
  void setError(const std::optional<std::string>& error);
  QWidget* input() const;
  QLabel* errorLabel() const { return error_; }

  WardField(const std::string& key, const QString& label, const WardFieldLook& look, QWidget* parent = nullptr);

 private:
  QLineEdit* line_ = nullptr;
  GrowingTextEdit* lines_ = nullptr;
  QLabel* error_ = nullptr;
};

// The field keyed `key` (the input's name), 8 px below the control above.
WardField* wardField(const std::string& key, const QString& label, const WardFieldLook& look = {});

// Puts a patient into a free bed of a ward, for a waiting admission order
// or for a patient found here.
class AdmitDialog : public FormDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 580;
  struct Opening {
    std::vector<WardBoard> boards = {};
    std::optional<WaitingAdmission> order = std::nullopt;
    std::optional<std::string> wardId = std::nullopt;
    std::optional<std::string> bedId = std::nullopt;
    bool mayOverride = false;
  };

  AdmitDialog(EngineWardsModel& model, Opening opening, QWidget* parent = nullptr);

  const std::optional<Admitted>& admitted() const { return admitted_; }
  const std::optional<WardsError>& error() const { return error_; }
  const std::optional<std::string>& patientId() const { return patientId_; }
  const std::optional<std::string>& wardId() const { return wardId_; }
  const std::optional<std::string>& bedId() const { return bedId_; }
  const std::optional<std::string>& depositId() const { return depositId_; }
  std::int64_t asked() const { return asked_; }
  PatientPicker* picker() const { return picker_; }

 private:
  void save() override;
  void pick(const std::string& patientId, const std::string& label);
  void chooseWard(const std::optional<std::string>& wardId);
  void chooseDeposit(const std::optional<std::string>& depositId);
  void refreshAsked();
  void showPatient();
  void showBeds();
  void showDeposits(bool rebuildChoices);
  void updateAdmit();
  void setError(const std::optional<WardsError>& error);

  EngineWardsModel& model_;
  Opening opening_;
  std::optional<std::string> patientId_;
  std::string patientLabel_;
  std::optional<std::string> wardId_;
  std::optional<std::string> bedId_;
  std::vector<AdmissionDeposit> deposits_;
  std::optional<std::string> depositId_;
  std::int64_t asked_ = 0;
  std::optional<WardsError> error_;
  std::optional<Admitted> admitted_;

  PatientPicker* picker_;
  QWidget* pickedRow_;
  QLabel* pickedName_;
  QPushButton* change_;
  QComboBox* ward_;
  QComboBox* bed_;
  WardField* reason_;
  QFrame* depositBox_;
  QLabel* askedLine_;
  QVBoxLayout* depositChoices_;
  QButtonGroup* depositGroup_;
  QLabel* noDeposit_;
  QRadioButton* withoutDeposit_;
  WardField* override_;
  QLabel* cannotOverride_;
};

// Opens the admit dialog over the screen; `answer` gets the admission, or
// nothing when the dialog closes without one.
AdmitDialog* showAdmitDialog(QWidget* parent, const std::optional<std::string>& bedId,
                             const std::vector<WardBoard>& boards, bool mayOverride, EngineWardsModel& model,
                             const std::optional<WaitingAdmission>& order, const std::optional<std::string>& wardId,
                             std::function<void(const std::optional<Admitted>&)> answer);

// What the dialogs of the stay share: one engine call per confirm, run
// while the confirm is disabled, and a refusal shown under the field it
// names while that field is on show, else on the error line.
class WardFormDialog : public FormDialog {
  Q_OBJECT
 public:
  const std::optional<WardsError>& error() const { return error_; }

 protected:
  WardFormDialog(const QString& title, const QString& area, int width, EngineWardsModel& model, QWidget* parent);
  EngineWardsModel& model() const { return model_; }
  // Refusals naming `key` stand under `field` (a ward field, or a field
  // whose message the form keeps) while `shown` is on show.
  void routeKey(const std::string& key, QWidget* shown, WardField* field = nullptr);
  void setError(const std::optional<WardsError>& error);
  // Runs `call` on the next turn, so the busy state is painted first;
  // closes on success, else shows the refusal. Busy ends however it ends.
  template <class F>
  void confirm(F call);

 private:
  struct Routed {
    QWidget* shown;
    WardField* field;
  };
  EngineWardsModel& model_;
  std::map<std::string, Routed> routed_;
  std::optional<WardsError> error_;
};

template <class F>
void WardFormDialog::confirm(F call) {
  runRecord(
      &model_, [call = std::move(call)]() mutable { return runWards(call); }, [](const auto&) {},
      [this](const WardsError& error) { setError(error); });
}

// Moves an admitted patient to a free bed of any ward.
class TransferDialog : public WardFormDialog {
  Q_OBJECT
 public:
  TransferDialog(EngineWardsModel& model, AdmissionItem stay, QWidget* parent = nullptr);
  const std::vector<WardBoard>& boards() const { return boards_; }

 private:
  void save() override;
  void showBeds();

  AdmissionItem stay_;
  std::vector<WardBoard> boards_;
  std::optional<std::string> wardId_;
  std::optional<std::string> bedId_;
  QComboBox* ward_;
  QComboBox* bed_;
  WardField* reason_;
};

// Takes a ward deposit from a patient at the cashier.
class WardDepositDialog : public WardFormDialog {
  Q_OBJECT
 public:
  explicit WardDepositDialog(EngineWardsModel& model, QWidget* parent = nullptr);
  PatientPicker* picker() const { return picker_; }
  // The receipt of the deposit once taken.
  const std::optional<IssuedReceipt>& receipt() const { return receipt_; }

 private:
  void save() override;
  void showPatient();
  void chooseWard(int index);

  std::optional<IssuedReceipt> receipt_;
  std::optional<PatientSummary> patient_;
  std::vector<CatalogWard> wards_;
  std::optional<std::string> wardId_;
  PatientPicker* picker_;
  QWidget* pickedRow_;
  QLabel* pickedName_;
  QComboBox* ward_;
  WardField* amount_;
  SegmentedControl* method_;
  WardField* reference_;
};

// Ends a stay: how it ended, the final diagnosis and the summary.
class DischargeDialog : public WardFormDialog {
  Q_OBJECT
 public:
  DischargeDialog(EngineWardsModel& model, AdmissionItem stay, QWidget* parent = nullptr);

 private:
  void save() override;
  void showOutcome();

  AdmissionItem stay_;
  std::string outcome_ = "home";
  QComboBox* outcomeBox_;
  std::map<std::string, WardField*> texts_;
};

// Clears a discharged patient to leave, with a recorded reason when money
// is still owed.
class ClearDialog : public WardFormDialog {
  Q_OBJECT
 public:
  ClearDialog(EngineWardsModel& model, AdmissionItem stay, std::int64_t owedKobo, bool mayLeaveOwing,
              QWidget* parent = nullptr);

 private:
  void save() override;
  bool mayConfirm() const override;

  AdmissionItem stay_;
  bool needsReason_;
  bool mayLeaveOwing_;
  WardField* reason_;
};

// Charts one dose of a prescription: given, or not given with a reason.
class DoseDialog : public WardFormDialog {
  Q_OBJECT
 public:
  DoseDialog(EngineWardsModel& model, std::string admissionId, Prescription prescription,
             std::optional<Instant> due, QWidget* parent = nullptr);

 private:
  void save() override;
  void showGiven();

  std::string admissionId_;
  Prescription prescription_;
  std::optional<Instant> due_;
  bool given_ = true;
  std::optional<std::string> reason_;
  SegmentedControl* givenChoice_;
  QWidget* reasonBox_;
  QComboBox* reasonBoxInput_;
  When* at_;
  WardField* note_;
};

// Writes a nursing note, a handover or a care plan.
class NoteDialog : public WardFormDialog {
  Q_OBJECT
 public:
  NoteDialog(EngineWardsModel& model, std::string admissionId, QWidget* parent = nullptr);

 private:
  void save() override;

  std::string admissionId_;
  QComboBox* kind_;
  QComboBox* shift_;
  WardField* text_;
};

// Records one fluid intake or output.
class FluidDialog : public WardFormDialog {
  Q_OBJECT
 public:
  FluidDialog(EngineWardsModel& model, std::string admissionId, QWidget* parent = nullptr);
  const std::string& direction() const { return direction_; }
  const std::string& route() const { return route_; }

 private:
  void save() override;
  void showRoutes();

  std::string admissionId_;
  std::string direction_ = "intake";
  std::string route_ = "oral";
  SegmentedControl* directionChoice_;
  QComboBox* routeBox_;
  When* at_;
  WardField* volume_;
  WardField* what_;
};

// Each opens its dialog over the screen; `answer` gets true only when the
// dialog's action was done, false when it closed without.
using WardAnswer = std::function<void(bool)>;
TransferDialog* showTransferDialog(QWidget* parent, const AdmissionItem& stay, EngineWardsModel& model,
                                   WardAnswer answer);
DischargeDialog* showDischargeDialog(QWidget* parent, const AdmissionItem& stay, EngineWardsModel& model,
                                     WardAnswer answer);
NoteDialog* showNursingNoteDialog(QWidget* parent, const std::string& admissionId, EngineWardsModel& model,
                                  WardAnswer answer);
FluidDialog* showFluidDialog(QWidget* parent, const std::string& admissionId, EngineWardsModel& model,
                             WardAnswer answer);
DoseDialog* showDoseDialog(QWidget* parent, const std::string& admissionId, EngineWardsModel& model,
                           const Prescription& prescription, const std::optional<Instant>& due, WardAnswer answer);
ClearDialog* showClearDialog(QWidget* parent, const AdmissionItem& stay, bool mayLeaveOwing, EngineWardsModel& model,
                             std::int64_t owedKobo, WardAnswer answer);
WardDepositDialog* showWardDepositDialog(QWidget* parent, EngineWardsModel& model, WardAnswer answer);
// The same, answering with the deposit's receipt once taken (none when it was not).
WardDepositDialog* showWardDepositDialog(QWidget* parent, EngineWardsModel& model,
                                         std::function<void(const std::optional<IssuedReceipt>&)> answer);

}  // namespace morvanta::wards
