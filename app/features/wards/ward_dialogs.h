#pragma once

// The ward dialogs: the labelled text field they all use and the admit
// dialog. Each works only through the wards model, shows a refusal under
// the field it names or on its error line, and answers through its
// callback when it closes: a dismissal (Back, a click outside, the device
// locking) answers nothing.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/wards/engine_wards_model.h"
#include "features/wards/wards_error.h"
#include "widgets/form_dialog.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace morvanta {

class GrowingTextEdit;
class PatientPicker;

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
  const WardBoard* boardOf(const std::optional<std::string>& wardId) const;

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

}  // namespace morvanta
