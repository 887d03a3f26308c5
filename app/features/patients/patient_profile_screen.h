#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clinical/clinical_service.h"
#include "communications/communication_service.h"
#include "features/billing/billing_error.h"
#include "features/patients/profile_rules.h"
#include "immunisation/immunisation_service.h"
#include "lab/lab_service.h"
#include "maternity/maternity_service.h"
#include "radiology/radiology_service.h"
#include "registry/card_service.h"
#include "registry/patient_registry.h"
#include "visits/visit_service.h"
#include "wards/ward_service.h"
#include "widgets/icons.h"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline billing {
class EngineBillingModel;
class PatientStatementPanel;
}  // namespace morvanta::billing

namespace morvanta::inline consulting {
class EngineConsultingModel;
}  // namespace morvanta::consulting

namespace morvanta::inline immunisation {
class EngineImmunisationModel;
}  // namespace morvanta::immunisation

namespace morvanta::inline lab {
class EngineLabModel;
}  // namespace morvanta::lab

namespace morvanta::inline maternity {
class EngineMaternityModel;
}  // namespace morvanta::maternity

namespace morvanta::inline messages {
class EngineMessagesModel;
}  // namespace morvanta::messages

namespace morvanta::inline radiology {
class EngineRadiologyModel;
}  // namespace morvanta::radiology

namespace morvanta::inline reception {
class EngineReceptionModel;
}  // namespace morvanta::reception

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline wards {
class EngineWardsModel;
}  // namespace morvanta::wards

namespace morvanta::inline ui {
class ErrorLine;
}  // namespace morvanta::ui

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline patients {

class EnginePatientsModel;

// The pages the department tabs open above the profile; a missing one opens
// nothing.
struct ProfilePages {
  std::function<void(const std::string& admissionId)> wardChart;
  std::function<void(const std::string& pregnancyId)> pregnancy;
  std::function<void(const std::string& patientId)> immunisationCard;
};

// The other modules' models the profile reads, in the order it is given
// them; a missing one loads nothing.
struct ProfileModels {
  EngineConsultingModel& consulting;
  PrintingModel* printing = nullptr;
  EngineLabModel* lab = nullptr;
  EngineRadiologyModel* radiology = nullptr;
  EngineWardsModel* wards = nullptr;
  EngineMaternityModel* maternity = nullptr;
  EngineImmunisationModel* immunisation = nullptr;
  EngineMessagesModel* messages = nullptr;
  ProfilePages pages = {};
};

// Everything one reload read, replaced at once.
struct ProfileData {
  std::optional<PatientRecord> record;
  std::optional<Bytes> photo;
  std::vector<Visit> visits;
  std::map<std::string, std::vector<QueueEntry>> entries;
  std::optional<ClinicalSummary> summary;
  std::vector<NoteWithHistory> notes;
  std::vector<Problem> problems;
  std::vector<ClinicalOrder> orders;
  std::vector<Vital> vitals;
  std::vector<PatientDocument> documents;
  std::map<std::string, std::string> staffNames;
  std::vector<LabRequestItem> labRequests;
  std::vector<ImagingRequestItem> imagingRequests;
  std::vector<AdmissionItem> admissions;
  std::optional<ImmunisationCard> immunisation;
  std::vector<PregnancyItem> pregnancies;
  std::vector<PatientMessage> messages;
  std::optional<CardState> card;
};

// One patient's whole record on one page: the actions, the identity and
// next of kin, and a bar of twelve tabs. The gates are worked out afresh at
// every use from the signed-in staff member's permissions and the
// break-glass grant, and decide both what a reload reads and what shows.
// Every read of a clinical view is audited once per opening, and once more
// after each break glass.
class PatientProfileScreen : public QWidget {
  Q_OBJECT
 public:
  PatientProfileScreen(EngineShellModel& shell, EnginePatientsModel& patients, std::string patientId,
                       std::function<void()> backToList, std::function<void(const std::string&)> openPatient,
                       EngineReceptionModel& reception, std::function<void(const PatientSummary&)> bookAppointment,
                       EngineBillingModel& billing, std::function<void(const PatientSummary&)> takePayment,
                       ProfileModels models, QWidget* parent = nullptr);

  void reload();
  void selectTab(int index);
  void breakGlassNow();
  // Asks for a reason, runs the action with it, shows its refusal and reloads.
  void withReason(const QString& confirmLabel, const QString& text, std::function<void(const std::string&)> action,
                  const QString& title);

  // The actions on the patient; each acts only while the screen is shown.
  void newVisit();
  void raiseCharge();
  void topUp();
  void printCard();
  void printSummary();
  void replaceCard();
  void edit();
  void merge();
  void unmerge();
  // Books a pregnancy for the patient; the new one's page opens once the
  // profile has reloaded.
  void bookPregnancy();

  ProfileGates gates() const;
  // How many columns the first tab lays its tiles in; 0 on any other tab.
  int overviewColumnCount() const { return gridColumns_; }
  const ProfileData& data() const { return data_; }
  bool loading() const { return loading_; }
  int selectedTab() const { return selected_; }
  const std::set<std::string>& auditedViews() const { return audited_; }
  const std::optional<BillingError>& lastError() const { return error_; }
  // What the last finished reload read, by name.
  const std::vector<std::string>& loadsRun() const { return loadsRun_; }
  int reloads() const { return reloads_; }
  bool headerSideBySide() const { return sideBySide_; }
  // The width the page gives its content, which decides the header's layout.
  int availableWidth() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool allows(const char* key) const;
  bool signedIn() const;
  void scheduleReload();
  void recordRead(const std::string& tab);
  void setError(const std::optional<BillingError>& error);
  void redraw();
  void applyHeaderLayout();
  QWidget* actionsRow();
  QWidget* mergedNote();
  QWidget* cardLine();
  QWidget* overviewTab();
  QWidget* summaryTile();
  QWidget* identifiersTile();
  QWidget* recentVisitsTile();
  QWidget* vitalsTile();
  QWidget* laterPanel(const QString& title, Icon icon, int phase, const char* key);
  void layOutOverview();
  QPushButton* editButton(const char* key);
  void afterChange(const QString& notice, std::optional<int> tab, bool reloadAfter = true);
  QWidget* header();
  QWidget* tabBar();
  QWidget* tabBody();
  QWidget* refusedTab();
  // A card holding one refusal sentence.
  QWidget* refusalCard(const QString& sentence, const char* key);
  QWidget* visitsTab();
  QWidget* visitRow(const Visit& visit);
  QWidget* clinicalRecordsTab();
  QWidget* ordersTab();
  QWidget* labTab();
  QWidget* radiologyTab();
  QWidget* admissionsTab();
  QWidget* maternityTab();
  QWidget* immunisationTab();
  QWidget* paymentsTab();
  QWidget* messagesTab();
  // The patient's photograph and documents: a tab of its own, and a tile
  // on the first tab.
  QWidget* documentsPanel();
  std::function<void(bool)> reloadWhenTrue();

  EngineShellModel& shell_;
  EnginePatientsModel& patients_;
  std::string patientId_;
  std::function<void()> backToList_;
  std::function<void(const std::string&)> openPatient_;
  EngineReceptionModel& reception_;
  std::function<void(const PatientSummary&)> bookAppointment_;
  EngineBillingModel& billing_;
  std::function<void(const PatientSummary&)> takePayment_;
  ProfileModels models_;

  ProfileData data_;
  bool loading_ = true;
  std::optional<std::string> failure_;  // of a first load that found nothing
  int selected_ = 0;
  std::optional<BillingError> error_;
  std::set<std::string> audited_;
  std::vector<std::string> loadsRun_;
  bool pending_ = false;
  unsigned generation_ = 0;
  int reloads_ = 0;
  bool sideBySide_ = false;

  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* missing_ = nullptr;
  QLabel* missingText_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* top_ = nullptr;  // actions, banners, the error line and the merged note
  ErrorLine* errorLine_ = nullptr;
  QVBoxLayout* below_ = nullptr;  // the header, the tab bar and the tab's body
  QBoxLayout* headerBox_ = nullptr;
  QGridLayout* grid_ = nullptr;
  std::vector<QWidget*> tiles_;
  int gridColumns_ = 0;
  // Kept across redraws while the Payments tab stays chosen: it loads and
  // listens on its own.
  PatientStatementPanel* statement_ = nullptr;
};

}  // namespace morvanta::patients
