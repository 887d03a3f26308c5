#pragma once

// The dialogs of the immunisation card: giving a scheduled dose, saying why
// a due dose is not given today, and recording growth. Each closes with true
// only when the model accepts the record; a refusal stays in the dialog with
// the fields as they were.
#include <QCoreApplication>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/immunisation/engine_immunisation_model.h"
#include "features/immunisation/immunisation_model.h"
#include "widgets/record_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

namespace morvanta::inline ui {
class SegmentedControl;
}  // namespace morvanta::ui

namespace morvanta::inline immunisation {

// The shared readers of the immunisation forms.
// The trimmed text, none when that leaves nothing.
std::optional<std::string> text(const QString& typed);
// The trimmed text as a decimal times the factor, halves away from zero;
// none for anything that is not a plain number.
std::optional<std::int64_t> scaled(const QString& typed, std::int64_t factor);
class ImmunisationDialog : public RecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;
  const std::optional<ImmunisationError>& error() const { return error_; }
  bool recorded() const { return recorded_; }

 protected:
  ImmunisationDialog(const QString& title, const QString& area, EngineImmunisationModel& model, QWidget* parent)
      : RecordForm(title, area, kWidth, parent), model_(model) {}
  // The sentence on the error line only when the refusal names no field.
  void setError(const std::optional<ImmunisationError>& error);
  // The sentence on the error line, whatever fields the refusal names.
  void setSentence(const std::optional<ImmunisationError>& error);
  // Records on the next turn of the loop, the confirm disabled until the answer.
  template <class Call>
  void record(Call call) {
    runRecord(
        QCoreApplication::instance(), [call = std::move(call)] { return runImmunisation(call); },
        [this](const auto&) { recorded_ = true; }, [this](const ImmunisationError& e) { setError(e); });
  }

  EngineImmunisationModel& model_;
  std::optional<ImmunisationError> error_;
  bool recorded_ = false;
};

class GiveDialog : public ImmunisationDialog {
  Q_OBJECT
 public:
  GiveDialog(EngineImmunisationModel& model, std::string patientId, std::string patientName, ScheduledDose dose,
             QWidget* parent = nullptr);

  bool loading() const { return loading_; }
  const std::vector<BatchToGive>& batches() const { return batches_; }
  const std::optional<std::string>& chosen() const { return chosen_; }

 protected:
  bool mayConfirm() const override { return !loading_ && !unread_; }

 private:
  void loaded(std::vector<BatchToGive> batches);
  void unreadable(const std::string& cause);
  void save() override;
  void showError(const std::optional<ImmunisationError>& error);

  std::string patientId_;
  ScheduledDose dose_;
  std::vector<BatchToGive> batches_;
  std::optional<std::string> chosen_;
  bool loading_ = true;
  bool unread_ = false;

  QVBoxLayout* batchArea_;
  QProgressBar* loadingBar_;
  UnitField* vial_ = nullptr;
  UnitField* site_;
  GrowingTextEdit* note_;
};

class WithholdDialog : public ImmunisationDialog {
  Q_OBJECT
 public:
  WithholdDialog(EngineImmunisationModel& model, std::string patientId, ScheduledDose dose, QWidget* parent = nullptr);

 private:
  void save() override;

  std::string patientId_;
  ScheduledDose dose_;
  std::optional<std::string> reason_;
  GrowingTextEdit* note_;
};

class GrowthDialog : public ImmunisationDialog {
  Q_OBJECT
 public:
  GrowthDialog(EngineImmunisationModel& model, std::string patientId, const std::string& patientName,
               QWidget* parent = nullptr);

 private:
  void save() override;

  std::string patientId_;
  UnitField *weight_, *length_, *muac_, *head_;
  SegmentedControl* position_;
  QCheckBox* oedema_;
};

// Each answers true once the dialog has closed after recording.
GiveDialog* showGiveDoseDialog(QWidget* parent, const ScheduledDose& dose, EngineImmunisationModel& model,
                               const std::string& patientId, const std::string& patientName,
                               std::function<void(bool)> answer);
WithholdDialog* showWithholdDialog(QWidget* parent, const ScheduledDose& dose, EngineImmunisationModel& model,
                                   const std::string& patientId, std::function<void(bool)> answer);
GrowthDialog* showGrowthDialog(QWidget* parent, EngineImmunisationModel& model, const std::string& patientId,
                               const std::string& patientName, std::function<void(bool)> answer);

}  // namespace morvanta::immunisation
