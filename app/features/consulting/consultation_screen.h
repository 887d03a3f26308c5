#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "clinical/clinical_service.h"
#include "features/billing/billing_error.h"
#include "features/consulting/consultation_rules.h"
#include "features/consulting/consulting_rules.h"
#include "registry/patient_summary.h"
#include "shell/shell_state.h"
#include "shell/drill_down.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline reception {
class EngineReceptionModel;
}  // namespace morvanta::reception

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class ErrorLine;
}  // namespace morvanta::ui

namespace morvanta::inline consulting {

class ClinicalPrinting;
class DiagnosisPicker;
class EngineConsultingModel;
class FootMessages;
class ResultSource;

// The parts of other areas the screen uses; none that are missing here.
struct ConsultationParts {
  ClinicalPrinting* printing = nullptr;
  ResultSource* results = nullptr;
};

// One visit consulted on one page: the patient and their clinical summary on
// the left; the note being written, the notes, vitals, orders, results and
// completion on the right. Reloads replace what was read and never touch the
// note being written, its diagnoses, template or the chosen outcome.
class ConsultationScreen : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> back;
    // Where back leads, as its button says it.
    QString backTo = "Consulting";
    std::function<void(const std::string& patientId, bool replace)> openPatient;
    std::function<void(const DrillDown&)> openDrill;
  };

  ConsultationScreen(EngineShellModel& shell, EngineConsultingModel& model, EngineReceptionModel& reception,
                     std::string visitId, Actions actions, ConsultationParts parts = {}, QWidget* parent = nullptr);
  ~ConsultationScreen() override;

  void reload();
  void saveNote();
  void startFromLastPlan();
  void order(const std::string& kind);
  void cancelOrder(const ClinicalOrder& order);
  void share(const std::string& kind, const std::string& requestId);
  void complete();

  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool sideBySide() const { return sideBySide_; }
  // The width the page gives its content, which decides the columns.
  int contentWidth() const;
  const std::optional<Visit>& visit() const { return visit_; }
  const std::optional<BillingError>& error() const { return error_; }
  const std::optional<std::string>& chosenTemplate() const { return template_; }
  const std::vector<Diagnosis>& chosenDiagnoses() const { return diagnoses_; }
  FootMessages* messages() const { return messages_; }
  int reloads() const { return reloads_; }
  // How many times each part was built: the header, the patient's column, the panels.
  std::tuple<int, int, int> builds() const { return {topBuilds_, leftBuilds_, middleBuilds_}; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool allows(const char* key) const;
  bool finished() const;
  void scheduleReload();
  void redraw();
  void applyColumns();
  void setError(const std::optional<BillingError>& error);
  // The summary's three endings, each after its reason.
  void endWithReason(const QString& title, const QString& message, const QString& confirm,
                     std::function<void(const std::string& reason)> action);
  QWidget* buildNoteForm();
  QWidget* buildCompletePanel();
  void refreshNoteForm();
  QWidget* headerOf();
  QWidget* patientHeader();
  QWidget* summaryPanel();
  QWidget* notesPanel();
  QWidget* vitalsPanel();
  QWidget* ordersPanel();
  QWidget* resultsPanel(const std::string& kind);
  std::vector<bool> grants(const std::vector<const char*>& keys) const;
  // The note being written back from the draft its author left, if any.
  void restoreDraft();

  // What each part of the page was last built from: a reload rebuilds only the parts
  // whose inputs changed, and the rest stays as it is under the pointer.
  using TopInputs = std::tuple<std::string, bool, std::vector<bool>>;
  using LeftInputs = std::tuple<std::optional<PatientSummary>, std::optional<ClinicalSummary>, StalenessPresentation,
                                std::string, std::vector<bool>>;
  using MiddleInputs =
      std::tuple<std::vector<NoteWithHistory>, std::map<std::string, std::string>, std::vector<Vital>,
                 std::vector<ClinicalOrder>, std::vector<ResultRequest>, std::vector<ResultRequest>,
                 std::set<std::string>, bool, std::optional<std::string>, std::vector<bool>>;
  std::optional<TopInputs> drawnTop_;
  std::optional<LeftInputs> drawnLeft_;
  std::optional<MiddleInputs> drawnMiddle_;
  int topBuilds_ = 0;
  int leftBuilds_ = 0;
  int middleBuilds_ = 0;

  EngineShellModel& shell_;
  EngineConsultingModel& model_;
  EngineReceptionModel& reception_;
  std::string visitId_;
  std::string author_;  // who was signed in when the page opened
  QPointer<EngineConsultingModel> drafts_;  // gone first when the app closes
  Actions actions_;
  ConsultationParts parts_;

  std::optional<Visit> visit_;
  std::optional<PatientSummary> patient_;
  std::optional<ClinicalSummary> summary_;
  std::vector<NoteWithHistory> notes_;
  std::map<std::string, std::string> staffNames_;
  std::vector<ClinicalOrder> orders_;
  std::map<std::string, OrderProgress> orderProgress_;
  std::vector<ResultRequest> labRequests_;
  std::vector<ResultRequest> imagingRequests_;
  std::set<std::string> shared_;
  std::vector<Vital> vitals_;
  std::vector<std::string> templates_;
  bool billable_ = false;
  bool loading_ = true;
  std::optional<BillingError> error_;
  std::vector<Diagnosis> diagnoses_;
  std::optional<std::string> template_;
  std::string outcome_ = "completed";
  bool busy_ = false;
  bool readLogged_ = false;
  bool reloadPending_ = false;
  bool sideBySide_ = false;
  int reloads_ = 0;

  FootMessages* messages_;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* missing_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* top_ = nullptr;  // the header and the break-glass bar
  ErrorLine* errorLine_ = nullptr;
  QBoxLayout* columns_ = nullptr;
  QWidget* left_ = nullptr;
  QVBoxLayout* leftBox_ = nullptr;
  QVBoxLayout* middle_ = nullptr;  // notes, vitals, orders and results
  QWidget* noteForm_ = nullptr;
  QWidget* completePanel_ = nullptr;
  QLabel* stayNote_ = nullptr;
  std::map<std::string, QPlainTextEdit*> sections_;
  std::map<std::string, QLabel*> sectionErrors_;
  QComboBox* templateChooser_ = nullptr;
  QLabel* billableHint_ = nullptr;
  DiagnosisPicker* picker_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* completeButton_ = nullptr;
};

}  // namespace morvanta::consulting
