#pragma once

// The consulting screens' one way into the engine. It holds nothing but the
// host: every call finds its service at the moment it is made, so the model
// works across the database closing and opening again. Reads answer empty
// while the database is closed; writes refuse, act as the signed-in staff
// member and refresh the host's sync state, which repaints every screen.
#include <QObject>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "billing/billing_refused.h"
#include "engine_link/host_changes.h"
#include "clinical/clinical_service.h"
#include "features/billing/billing_error.h"
#include "features/consulting/consulting_rules.h"
#include "host/engine_host.h"
#include "maternity/maternity_service.h"
#include "portal/patient_portal_service.h"
#include "registry/patient_summary.h"
#include "shell/drill_down.h"
#include "support/call_value.h"
#include "support/link_launcher.h"
#include "support/picked_file.h"
#include "telemedicine/telemedicine_service.h"
#include "visits/queue_department.h"
#include "visits/visit_service.h"
#include "support/field_error.h"

namespace morvanta::inline consulting {

// What a dialog gets back from a write: the refusal to show beside its
// fields, or the value. Exactly one of them is set.
template <class T>
using ClinicalOutcome = FieldOutcome<T>;

// Runs the action; the refusals of the clinical, visit, billing, telemedicine
// and patient-portal services become `error`, anything else passes through.
template <class F>
auto runClinical(F&& action) -> ClinicalOutcome<CallValue<F>> {
  return runCaught<ClinicalOutcome<CallValue<F>>>(std::forward<F>(action), [](const std::exception_ptr& failure) {
    return refusalOf<BillingRefused, ClinicalRefused, VisitRefused, TelemedicineRefused, PortalRefused>(
        failure, StateErrors::passOn);
  });
}

// True only for the whole text "https://" and no blank after it.
bool isMeetingLink(const std::string& text);

class EngineConsultingModel : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kClosedMessage =
      "The local database is not open. Check the System screen for the reason.";
  static constexpr const char* kSignedOutMessage = "Sign in before writing to a record.";

  // Without a picker or launcher, the file dialog and the desktop's browser.
  explicit EngineConsultingModel(EngineHost& host, std::shared_ptr<DocumentPicker> picker = {},
                                 std::shared_ptr<LinkLauncher> launcher = {}, QObject* parent = nullptr);
  ~EngineConsultingModel() override;
  EngineConsultingModel(const EngineConsultingModel&) = delete;
  EngineConsultingModel& operator=(const EngineConsultingModel&) = delete;

  EngineHost& host() { return host_; }

  // --- Reads ---

  // Every department's when none is given.
  std::vector<QueueRow> queue(const std::optional<std::string>& departmentCode);
  // The open pregnancy of each woman among the rows' patients, by patient id.
  std::map<std::string, PregnancyItem> openPregnancies(const std::vector<QueueRow>& rows);
  std::vector<QueueDepartment> departments() const;
  std::optional<Visit> visit(const std::string& visitId);
  std::optional<PatientSummary> patient(const std::string& patientId);
  // Refuses while the database is closed.
  ClinicalSummary clinicalSummary(const std::string& patientId);
  std::vector<NoteWithHistory> notesOf(const std::string& patientId);
  std::vector<NoteWithHistory> notesOfVisit(const std::string& visitId);
  std::optional<std::string> lastPlanOf(const std::string& patientId, const std::string& skipVisitId);
  std::vector<ClinicalOrder> ordersOf(const std::string& patientId);
  std::vector<ClinicalOrder> ordersOfVisit(const std::string& visitId);
  // What the laboratory, radiology and pharmacy on this device have made of
  // the raised orders, by order id; an order they do not hold has no entry.
  std::map<std::string, OrderProgress> orderProgress(const std::vector<ClinicalOrder>& orders);
  std::vector<Problem> problemsOf(const std::string& patientId);
  std::vector<PatientDocument> documentsOf(const std::string& patientId);
  std::vector<Vital> vitalsTrend(const std::string& patientId);
  bool isBillable(const std::string& visitId);
  bool hasBreakGlass(const std::string& patientId);
  std::map<std::string, std::string> staffNames();
  std::vector<Icd10Code> searchIcd10(const std::string& query);
  std::vector<CatalogDrug> searchDrugs(const std::string& query);
  std::vector<CatalogService> services();
  std::vector<CatalogWard> wards();
  // The document types of the printable clinical documents ("note_…").
  std::vector<std::string> noteTemplates();
  // "lab:<request id>" and "imaging:<request id>" of what is on the
  // patient's portal page.
  std::set<std::string> sharedResults(const std::string& patientId);
  // Today's remote consultations.
  std::vector<Teleconsultation> teleconsultations();
  // Refuses while the database is closed.
  DrillDown drillHistory(const std::string& title, const std::string& aggregateType, const std::string& aggregateId);
  std::optional<std::string> currentUserId() const;
  Instant now() const;

  // --- Writes ---

  WrittenNote writeNote(const std::string& visitId, const std::vector<Diagnosis>& diagnoses,
                        const std::optional<std::string>& freeText, const NoteSections& sections,
                        const std::optional<std::string>& templateId);
  void amendNote(const std::string& noteId, const std::vector<Diagnosis>& diagnoses,
                 const std::optional<std::string>& freeText, const std::string& reason, const NoteSections& sections);
  RaisedOrder raiseOrder(const std::string& visitId, const OrderRequest& request);
  EventEnvelope cancelOrder(const std::string& orderId, const std::string& reason);
  CompletedConsultation completeConsultation(const std::string& visitId, const std::string& outcome);
  EventEnvelope recordVitals(const std::string& visitId, const std::optional<std::string>& notes,
                             const VitalSigns& readings);
  EventEnvelope recordAllergy(const std::string& patientId, const AllergyEntry& entry);
  EventEnvelope resolveAllergy(const std::string& patientId, const AllergyResolution& request);
  EventEnvelope recordMedication(const std::string& patientId, const MedicationEntry& entry);
  EventEnvelope stopMedication(const std::string& patientId, const MedicationStop& request);
  EventEnvelope addProblem(const std::string& patientId, const ProblemEntry& entry);
  EventEnvelope resolveProblem(const std::string& problemId, const std::string& reason);
  EventEnvelope attachDocument(const std::string& patientId, const PickedFile& file, const std::string& kind,
                               const std::string& title);
  BreakGlassGrant breakGlass(const std::string& patientId, const std::string& reason);
  // `kind` "lab" or "imaging".
  EventEnvelope shareResult(const std::string& kind, const std::string& requestId,
                            const std::optional<std::string>& note);
  EventEnvelope setTeleLink(const std::string& bookingId, const std::string& link);
  std::vector<EventEnvelope> markTeleAttended(const std::string& bookingId, const std::string& outcome);
  // The called entry as it stands after the call; none when nobody waits.
  std::optional<QueueEntry> callNext(const std::string& departmentCode);
  EventEnvelope inRoom(const std::string& entryId);
  EventEnvelope done(const std::string& entryId);
  // Whether anyone has opened the visit's consultation: a read of the record
  // on the visit, or a note or order written on it.
  bool consultationOpened(const std::string& visitId);

  // --- Others ---

  // Logged for the signed-in user, marked break-glass while a grant is held;
  // nothing while closed or signed out.
  void recordRead(const std::string& patientId, const std::string& what,
                  const std::optional<std::string>& visitId = std::nullopt);
  // None when cancelled; a file past the attachment limit is refused before
  // it is read.
  std::optional<PickedFile> pickFile();
  // Anything but a plain https link is ignored.
  void openLink(const std::string& link);

 // A note typed and not saved when its page went: the lock ends the session and
  // takes the page with it. Kept in memory for the doctor who typed it and handed
  // back, once, when that doctor opens the visit again.
  struct NoteDraft {
    std::string userId;
    std::map<std::string, std::string> sections;  // by the note section's key
    std::vector<Diagnosis> diagnoses;
    std::optional<std::string> templateKey;
  };
  void keepNoteDraft(const std::string& visitId, NoteDraft draft) { drafts_[visitId] = std::move(draft); }
  std::optional<NoteDraft> takeNoteDraft(const std::string& visitId, const std::string& userId);

 signals:
  void changed();

 private:
  template <class Service>
  Service& serviceFor(Service* service) const {
    if (service == nullptr) throw ClinicalRefused(kClosedMessage);
    return *service;
  }
  Actor actor() const;
  // The write step: the database first, then who is signed in, then the
  // call, then the refresh every listener repaints on.
  template <class Service, class F>
  auto write(Service* service, F&& call) {
    Service& s = serviceFor(service);
    const Actor who = actor();
    return writeAndRefresh(host_, s, who, std::forward<F>(call));
  }
  ClinicalService* clinical() const { return host_.services().clinical.get(); }
  VisitService* visits() const { return host_.services().visits.get(); }
  ControlPlane* controlPlane() const { return host_.services().controlPlane.get(); }
  TelemedicineService* telemedicine() const { return host_.services().telemedicine.get(); }
  PatientPortalService* portal() const { return host_.services().patientPortal.get(); }
  MaternityService* maternity() const { return host_.services().maternity.get(); }

  EngineHost& host_;
  std::shared_ptr<DocumentPicker> picker_;
  std::shared_ptr<LinkLauncher> launcher_;
  HostChanges changes_;
  std::map<std::string, NoteDraft> drafts_;  // by visit
};

}  // namespace morvanta::consulting
