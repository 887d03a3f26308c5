#pragma once

// The theatre's dialogs: booking, moving and cancelling an operation; the
// checklist, the anaesthesia record, the consumables, the operation note and
// recovery; and the pieces every theatre dialog shares: the actions, the
// confirmation step, the date and time row and the default time. Each works only through the theatre
// model, checks nothing but what enables its confirm, shows a refusal under
// the field it names or on its error line and stays open with everything
// entered; its confirm is disabled while its call runs, so a second press
// records nothing twice.
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/theatre/engine_theatre_model.h"
#include "features/theatre/theatre_error.h"
#include "features/theatre/theatre_rules.h"
#include "widgets/department_outcome.h"
#include "widgets/form_dialog.h"
#include "widgets/when_row.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline ui {
class Chip;
class ErrorLine;
class GrowingTextEdit;
class PatientPicker;
}  // namespace morvanta::ui

namespace morvanta::inline theatre {

// The trimmed text, or none when blank.
std::optional<std::string> text(const QString& typed);

// What every theatre dialog is made of: the form with its error line, the
// confirmation that runs the call on the next turn of the loop with the
// confirm disabled, and the last error it keeps until the next outcome.
class TheatreDialog : public FormDialog {
  Q_OBJECT
 public:
  const std::optional<TheatreError>& error() const { return error_; }

 protected:
  TheatreDialog(EngineTheatreModel& model, const QString& title, const QString& area, int width, QWidget* parent);
  // Runs the call through runTheatre; a refusal is kept and shown, else
  // `done` gets the value and the dialog closes accepted.
  template <class F, class Done>
  void submit(F call, Done done) {
    runRecord(
        &model_, [call = std::move(call)]() mutable { return runTheatre(call); }, std::move(done),
        [this](const TheatreError& error) { setError(error); });
  }
  void setError(const std::optional<TheatreError>& error);
  // Shows the error kept: its sentence on the line unless it names a field
  // that stands under its input.
  virtual void showError();
  // The fields whose messages stand under their inputs.
  virtual std::set<std::string> markedFields() const = 0;
  QComboBox* choice(const char* key);
  // The first line of a record dialog: the procedure and the patient.
  void addCaseLine(const CaseItem& item, const char* key);

  EngineTheatreModel& model_;

 private:
  std::optional<TheatreError> error_;
};

class BookDialog : public TheatreDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 620;
  BookDialog(EngineTheatreModel& model, QWidget* parent = nullptr);
  bool booked() const { return booked_; }
  PatientPicker* picker() const { return picker_; }
  When* when() const { return when_; }

 protected:
  bool mayConfirm() const override;
  std::set<std::string> markedFields() const override { return {"procedure", "theatre", "surgeon", "anaesthetist"}; }

 private:
  void save() override;
  void load();
  void showChoices();
  void showPatient();

  std::optional<PatientSummary> patient_;
  std::vector<CatalogProcedure> procedures_;
  std::vector<CatalogTheatre> theatres_;
  std::vector<StaffChoice> surgeons_, anaesthetists_;
  ProcedureChoice choice_;
  std::optional<std::string> surgeonId_, anaesthetistId_;
  std::string side_ = "not_applicable", urgency_ = "elective";
  std::vector<std::string> consents_ = {"surgery", "anaesthesia"};
  bool booked_ = false;

  PatientPicker* picker_;
  QWidget* pickedRow_;
  QLabel* pickedName_;
  QLabel* pickedNumber_;
  QComboBox* procedure_;
  QLabel* noProcedures_;
  QComboBox* theatre_;
  QComboBox* urgencyBox_;
  When* when_;
  QComboBox* surgeon_;
  QComboBox* anaesthetist_;
  QLabel* anaesthetistLabel_;
  QComboBox* sideBox_;
  QComboBox* anaesthesia_;
  std::vector<Chip*> consentChips_;
  GrowingTextEdit* note_;
  QLabel* packageNote_;
};

class RescheduleDialog : public TheatreDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;
  RescheduleDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent = nullptr);
  bool moved() const { return moved_; }
  When* when() const { return when_; }

 protected:
  bool mayConfirm() const override { return !theatre_.empty(); }
  std::set<std::string> markedFields() const override { return {"reason"}; }

 private:
  void save() override;
  CaseItem item_;
  std::string theatre_;
  bool moved_ = false;
  QComboBox* theatreBox_;
  QWidget* theatreField_;
  When* when_;
  QLineEdit* reason_;
};

class CancelDialog : public TheatreDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  CancelDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent = nullptr);
  // Whether the package charge went with the case, once cancelled.
  const std::optional<bool>& chargeCancelled() const { return chargeCancelled_; }

 protected:
  std::set<std::string> markedFields() const override { return {"reason"}; }

 private:
  void save() override;
  CaseItem item_;
  std::optional<bool> chargeCancelled_;
  QLineEdit* reason_;
};

// --- The record dialogs ---

class ChecklistDialog : public TheatreDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 560;
  ChecklistDialog(EngineTheatreModel& model, CaseItem item, std::string stage, QWidget* parent = nullptr);
  bool recorded() const { return recorded_; }
  const std::map<std::string, bool>& ticks() const { return ticks_; }

 protected:
  std::set<std::string> markedFields() const override { return {}; }

 private:
  void save() override;
  CaseItem item_;
  std::string stage_;
  std::map<std::string, bool> ticks_;
  bool recorded_ = false;
  QLineEdit* note_;
};

class AnaesthesiaDialog : public TheatreDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 640;
  AnaesthesiaDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent = nullptr);
  bool recorded() const { return recorded_; }
  void addAgent();
  void addVitals();

 protected:
  std::set<std::string> markedFields() const override { return {"asa", "technique"}; }
  void showError() override;

 private:
  struct AgentRow {
    QLineEdit *drug, *dose, *route;
  };
  struct VitalsRow {
    Instant at;
    QLineEdit *pulse, *systolic, *diastolic, *spo2;
  };
  void save() override;
  CaseItem item_;
  std::int64_t asa_ = 1;
  std::string technique_;
  bool recorded_ = false;
  std::vector<AgentRow> agents_;
  std::vector<VitalsRow> vitals_;
  QVBoxLayout* agentRows_;
  QVBoxLayout* vitalsRows_;
  QLineEdit* airway_;
  GrowingTextEdit* notes_;
  ErrorLine* listLine_;
};

class ConsumablesDialog : public TheatreDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 680;
  ConsumablesDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent = nullptr);
  bool recorded() const { return recorded_; }
  bool loaded() const { return loaded_; }
  void addLine();

 protected:
  bool mayConfirm() const override { return !batches_.empty(); }
  std::set<std::string> markedFields() const override { return {}; }

 private:
  struct Line {
    std::optional<std::string> drugId = std::nullopt;
    std::optional<std::string> batchId = std::nullopt;  // none: the first to expire
    bool implant = false;
    QComboBox* drug = nullptr;
    QComboBox* batch = nullptr;
    QLineEdit* quantity = nullptr;
  };
  void save() override;
  void loadedStore(std::vector<StoreBatch> levels, std::map<std::string, std::string> names);
  void fillLine(Line& line);
  void fillBatches(Line& line);
  CaseItem item_;
  std::vector<StoreBatch> batches_;
  std::map<std::string, std::string> names_;
  std::vector<Line> lines_;
  bool loaded_ = false;
  bool recorded_ = false;
  QLabel* empty_;
  QVBoxLayout* lineRows_;
};

// The theatre's operation note; the wards have a note dialog of their own.
class NoteDialog : public TheatreDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 640;
  NoteDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent = nullptr);
  bool signedNote() const { return signed_; }
  bool loaded() const { return loaded_; }
  // The drugs beyond the package that billing could not charge.
  const std::vector<UnchargedDrug>& uncharged() const { return uncharged_; }

 protected:
  std::set<std::string> markedFields() const override {
    return {"procedure_performed", "anaesthesia_given", "blood_loss_ml", "findings", "post_op_instructions", "ended_at"};
  }

 private:
  void save() override;
  CaseItem item_;
  std::string anaesthesia_;
  bool loaded_ = false;
  bool signed_ = false;
  std::vector<UnchargedDrug> uncharged_;
  QLineEdit* performed_;
  QLineEdit* assistants_;
  QLineEdit* bloodLoss_;
  GrowingTextEdit* findings_;
  QLineEdit* specimens_;
  QLineEdit* complications_;
  GrowingTextEdit* instructions_;
  When* ended_;
  QLabel* beyond_;
};

class RecoveryDialog : public TheatreDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;
  RecoveryDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent = nullptr);
  bool recorded() const { return recorded_; }

 protected:
  std::set<std::string> markedFields() const override { return {"condition", "arrived_at", "left_at"}; }

 private:
  void save() override;
  CaseItem item_;
  std::string destination_;
  bool recorded_ = false;
  GrowingTextEdit* condition_;
  When* arrived_ = nullptr;  // on the first record only; later ones keep its arrival
  QCheckBox* leaving_;
  When* left_;
};

// Each answers once its dialog closes: booked or moved; for the cancel,
// whether the charge went, or nothing when the case was not cancelled.
BookDialog* showBookOperationDialog(QWidget* parent, EngineTheatreModel& model, std::function<void(bool)> answer);
RescheduleDialog* showRescheduleDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                       std::function<void(bool)> answer);
CancelDialog* showCancelOperationDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                        std::function<void(std::optional<bool>)> answer);

// Each answers true once something was recorded, false when the dialog
// closed in any other way; the note also hands back the drugs it could not
// charge.
ChecklistDialog* showChecklistDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                     const std::string& stage, std::function<void(bool)> answer);
AnaesthesiaDialog* showAnaesthesiaDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                         std::function<void(bool)> answer);
ConsumablesDialog* showConsumablesDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                         std::function<void(bool)> answer);
NoteDialog* showOperationNoteDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                    std::function<void(bool, std::vector<UnchargedDrug>)> answer);
RecoveryDialog* showRecoveryDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                   std::function<void(bool)> answer);

}  // namespace morvanta::theatre
