#pragma once

// The booking, antenatal contact, labour, delivery, postnatal and closing
// dialogs. Each closes with a result only when the maternity model accepts
// the record; a refusal stays in the dialog, its sentence on the error line
// and its messages under the fields the dialog shows.
#include <QCoreApplication>
#include <QFrame>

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
class QVBoxLayout;

namespace morvanta::inline ui {
class PatientPicker;
class When;
}  // namespace morvanta::ui

namespace morvanta::inline maternity {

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

// A record of one pregnancy: the model, the pregnancy's list item and the
// error on show.
class PregnancyRecordForm : public RecordForm {
  Q_OBJECT
 public:
  const std::optional<MaternityError>& error() const { return error_; }
  // An event-writing record was accepted.
  bool recorded() const { return recorded_; }

 protected:
  PregnancyRecordForm(const QString& title, const QString& area, int width, EngineMaternityModel& model,
                      PregnancyItem item, QWidget* parent)
      : RecordForm(title, area, width, parent), model_(model), item_(std::move(item)) {}
  // The sentence on the error line, each field's message under it.
  virtual void setError(const std::optional<MaternityError>& error);
  // The write of one event, run as every record is; accepted, it is recorded.
  template <class Write>
  void recordEvent(Write write) {
    runRecord(
        QCoreApplication::instance(), [write] { return runMaternity(write); },
        [this](const EventEnvelope&) { recorded_ = true; }, [this](const MaternityError& e) { setError(e); });
  }

  EngineMaternityModel& model_;
  PregnancyItem item_;
  std::optional<MaternityError> error_;

 private:
  bool recorded_ = false;
};

class ContactDialog : public PregnancyRecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 640;
  ContactDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent = nullptr);

  std::int64_t gestation() const { return gestation_; }

 private:
  void save() override;
  void redraw();
  std::set<std::string> suggestions() const;

  std::vector<std::int64_t> weeks_;
  std::string today_;
  std::int64_t gestation_ = 0;
  std::optional<std::string> protein_, glucose_, presentation_;
  std::set<std::string> marked_;

  UnitField *weight_, *systolic_, *diastolic_, *hb_, *fundal_, *fhr_, *next_;
  GrowingTextEdit *complaints_, *plan_;
  QCheckBox* oedema_;
  QLabel* suggested_;
  RiskChips* risks_;
};

// One examination in labour. Nothing is checked here: the service judges
// every reading.
class PartographDialog : public PregnancyRecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 620;
  PartographDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent = nullptr);

 private:
  void save() override;

  std::optional<std::string> liquor_;
  UnitField *at_, *cervix_, *descent_, *contractions_, *seconds_, *fhr_, *moulding_, *pulse_, *systolic_, *diastolic_,
      *temp_, *oxytocin_, *drugs_;
};

// One baby of the delivery dialog: its picks and its text fields, named by
// its position, which changes as forms before it go.
class BabyForm : public QFrame {
  Q_OBJECT
 public:
  explicit BabyForm(QWidget* parent = nullptr) : QFrame(parent) {}
  std::string sex = "female";
  std::string outcome = "live";
  bool resuscitated = false;
  QLabel* heading = nullptr;
  QPushButton* remove = nullptr;
  QComboBox *sexBox = nullptr, *outcomeBox = nullptr;
  UnitField *weight = nullptr, *apgar1 = nullptr, *apgar5 = nullptr;
  QCheckBox* resus = nullptr;
  // Names the form and its fields for position n of `count`.
  void place(int n, int count);
};

class DeliveryDialog : public PregnancyRecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 720;
  static constexpr int kMostBabies = 6;
  DeliveryDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent = nullptr);

  const std::optional<Delivered>& delivered() const { return delivered_; }
  const std::vector<BabyForm*>& babies() const { return babies_; }
  const std::set<std::string>& marked() const { return marked_; }

 private:
  void save() override;
  void redraw();
  void addBaby();
  void removeBaby(BabyForm* form);
  void setError(const std::optional<MaternityError>& error) override;
  std::int64_t bloodLossShown() const;

  std::optional<std::string> mode_, perineum_;
  std::optional<std::string> placenta_ = "complete";
  std::set<std::string> marked_;
  std::optional<Delivered> delivered_;
  std::vector<BabyForm*> babies_;

  When* bornAt_;
  QVBoxLayout* babyColumn_;
  QLabel* babiesError_;
  QPushButton* addBaby_;
  UnitField* bloodLoss_;
  QLabel* pph_;
  RiskChips* complications_;
  QWidget* noteField_;
  GrowingTextEdit* note_;
  QLabel* records_;
};

class PostnatalDialog : public PregnancyRecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 620;
  PostnatalDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent = nullptr);

 private:
  void save() override;

  std::optional<std::string> uterus_, lochia_, feeding_;
  UnitField *systolic_, *diastolic_, *temp_, *wound_, *fp_, *babyWeight_, *next_;
  GrowingTextEdit *babyNotes_, *notes_;
};

// Always ready to press: a second close while the first runs is refused by
// the service as already closed, so nothing is written twice.
class CloseDialog : public PregnancyRecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  CloseDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent = nullptr);

  bool closed() const { return closed_; }
  const std::optional<std::string>& reason() const { return reason_; }

 private:
  void save() override;
  void setError(const std::optional<MaternityError>& error) override;

  std::optional<std::string> reason_;
  bool closed_ = false;
  GrowingTextEdit* note_;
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

// Completes with true when the examination was recorded.
PartographDialog* showPartographDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                       std::function<void(bool)> answer);
// Completes with the delivery, or with none when the dialog was left without it.
DeliveryDialog* showDeliveryDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                   std::function<void(const std::optional<Delivered>&)> answer);
// Completes with true when the contact was recorded.
PostnatalDialog* showPostnatalDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                     std::function<void(bool)> answer);
// Completes with true when the record was closed.
CloseDialog* showClosePregnancyDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                      std::function<void(bool)> answer);

}  // namespace morvanta::maternity
