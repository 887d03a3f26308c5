#pragma once

// The booking and antenatal contact dialogs. Each closes with a result only
// when the maternity model accepts the record; a refusal stays in the
// dialog, its sentence on the error line and its messages under the fields
// the dialog shows.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_model.h"
#include "widgets/record_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace morvanta {

class PatientPicker;

class BookDialog : public RecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 640;
  // With a patient id the woman is fixed and shown by the name given.
  BookDialog(EngineMaternityModel& model, std::optional<std::string> patientId,
             std::optional<std::string> patientName, QWidget* parent = nullptr);

  const std::optional<Booked>& booked() const { return booked_; }
  const std::optional<MaternityError>& error() const { return error_; }
  const std::optional<std::string>& patientId() const { return patientId_; }
  // None when the woman was given.
  PatientPicker* picker() const { return picker_; }

 private:
  void save() override;
  void redraw();
  void choose(const std::optional<PatientSummary>& woman);
  void setError(const std::optional<MaternityError>& error);

  EngineMaternityModel& model_;
  const bool fixed_;
  std::optional<std::string> patientId_;
  std::string patientName_;
  std::string today_;
  std::optional<std::string> bloodGroup_, genotype_;
  std::string hiv_ = "unknown", hbsag_ = "unknown";
  std::set<std::string> marked_;
  std::optional<MaternityError> error_;
  std::optional<Booked> booked_;

  PatientPicker* picker_ = nullptr;
  QLabel* noWoman_ = nullptr;
  QWidget* chosenRow_;
  QLabel* chosenName_;
  UnitField *lmp_, *scan_, *gravida_, *para_, *abortions_, *living_, *height_, *riskNote_;
  QWidget* riskNoteField_;
  QLabel* due_;
  RiskChips* risks_;
};

class ContactDialog : public RecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 640;
  ContactDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent = nullptr);

  bool recorded() const { return recorded_; }
  const std::optional<MaternityError>& error() const { return error_; }
  std::int64_t gestation() const { return gestation_; }

 private:
  void save() override;
  void redraw();
  void setError(const std::optional<MaternityError>& error);
  std::set<std::string> suggestions() const;

  EngineMaternityModel& model_;
  PregnancyItem item_;
  std::vector<std::int64_t> weeks_;
  std::string today_;
  std::int64_t gestation_ = 0;
  std::optional<std::string> protein_, glucose_, presentation_;
  std::set<std::string> marked_;
  std::optional<MaternityError> error_;
  bool recorded_ = false;

  UnitField *weight_, *systolic_, *diastolic_, *hb_, *fundal_, *fhr_, *next_;
  GrowingTextEdit *complaints_, *plan_;
  QCheckBox* oedema_;
  QLabel* suggested_;
  RiskChips* risks_;
};

// Completes with the booking, or with none when the dialog was left
// without one.
BookDialog* showBookPregnancyDialog(QWidget* parent, EngineMaternityModel& model,
                                    const std::optional<std::string>& patientId,
                                    const std::optional<std::string>& patientName,
                                    std::function<void(const std::optional<Booked>&)> answer);
// Completes with true when the contact was recorded.
ContactDialog* showAntenatalContactDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                          std::function<void(bool)> answer);

}  // namespace morvanta
