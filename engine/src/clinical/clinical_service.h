#pragma once

// The clinical record's engine service: notes with their diagnoses and
// amendments, completing a consultation, and the list-like parts of a
// patient's record. Every operation checks, then appends its events in one
// transaction; the clinical projector folds them into the tables, so a read
// after an operation sees its effect. Permissions are the callers' concern:
// the service is never reachable from the LAN server.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_service.h"
#include "clinical/clinical_rows.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "registry/patient_rows.h"
#include "sync/blob_store.h"
#include "visits/visit_rows.h"
#include "visits/visit_service.h"
#include "visits/vital_signs.h"

namespace morvanta::inline clinical {

class ClinicalRefused : public Refused {
 public:
  explicit ClinicalRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

struct Diagnosis {
  std::string code;
  std::string term;
  bool primary = false;
  bool operator==(const Diagnosis&) const = default;

  Json toJson() const;
  // Lenient: a missing code or term is "", other values become text, and
  // only the boolean true is primary.
  static Diagnosis fromJson(const Json& value);
};

struct NoteSections {
  std::string presentingComplaint;
  std::string history;
  std::string examination;
  std::string assessment;
  std::string plan;

  bool isEmpty() const;
  // Each section trimmed, "" when blank.
  Json toJson() const;
};

struct NoteWithHistory {
  ClinicalNote note;
  std::vector<NoteAmendment> amendments;  // by amended time, then id

  // None while the note stands as written, or its latest amendment has not
  // reached this device.
  std::optional<NoteAmendment> current() const;
  std::vector<Diagnosis> diagnoses() const;
  bool operator==(const NoteWithHistory&) const = default;
};

struct WrittenNote {
  std::vector<EventEnvelope> events;  // the note, then the problem when one was added
};

struct CompletedConsultation {
  std::optional<RaisedCharge> charge;  // none when not billable or already charged
  std::vector<EventEnvelope> events;   // the charge's, then the completion
};

struct AllergyEntry {
  std::string substance;
  std::string severity;
  std::optional<std::string> reaction{};
  std::optional<std::string> visitId{};
};

struct AllergyResolution {
  std::string substance;
  std::string reason;
};

struct MedicationEntry {
  std::string drug;
  std::optional<std::string> dose{};
  std::optional<std::string> frequency{};
  std::optional<std::string> route{};
  std::optional<std::string> startedOn{};
  std::optional<std::string> visitId{};
};

struct MedicationStop {
  std::string medication;  // the drug text as on the list
  std::string reason;
};

struct ProblemEntry {
  std::string icd10Code;
  std::optional<std::string> term{};
};

struct DocumentUpload {
  std::span<const std::uint8_t> bytes;
  std::string kind;
  std::string mediaType;
  std::string title;
};

// One kind of order and what the screens call it.
struct OrderKind {
  std::string_view kind;
  std::string_view label;
};
// The eight kinds, in the order the screens list them.
const std::vector<OrderKind>& orderKinds();

struct ClinicalWarning {
  std::string code;  // "allergy_override" or "duplicate_therapy"
  std::string message;
  bool operator==(const ClinicalWarning&) const = default;
};

struct OrderRequest {
  std::string kind;
  std::string urgency = "routine";
  Json detail = Json::object();  // by kind; blank texts and nulls are dropped
  std::optional<std::string> drugId{};     // a formulary drug, for a prescription
  std::optional<std::string> serviceId{};  // the service billed, for lab, imaging or procedure
  std::optional<std::string> overrideReason{};
  std::optional<std::string> causationId{};
};

struct RaisedOrder {
  // The order, the prescription, the charge's, then the department's request.
  std::vector<EventEnvelope> events;
  std::vector<ClinicalWarning> warnings;  // the allergy override before duplicate therapy
  std::optional<RaisedCharge> charge;
};

struct BreakGlassGrant {
  std::string reason;
  bool operator==(const BreakGlassGrant&) const = default;
};

struct ClinicalSummary {
  std::vector<PatientAllergy> allergies;      // current, by substance
  std::vector<PatientCondition> conditions;   // by condition
  std::vector<PatientMedication> medications; // current, by medication
  std::vector<Problem> problems;              // active, newest first
  std::optional<Visit> lastVisit;
  std::optional<Appointment> nextAppointment;
  std::optional<Vital> lastVital;
  bool operator==(const ClinicalSummary&) const = default;
};

class ClinicalService {
 public:
  using TimeFunction = std::function<Instant()>;

  // Without a blob store nothing can be attached.
  ClinicalService(EngineDatabase& db, EventStore& events, VisitService& visits, BillingService& billing,
                  ControlPlane& controlPlane, UlidGenerator ids, TimeFunction correctedNow, BlobStore* blobs,
                  int utcOffsetMinutes = 60);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // --- Notes ---

  WrittenNote writeNote(const std::string& visitId, const Actor& actor, const std::vector<Diagnosis>& diagnoses,
                        const std::optional<std::string>& freeText, const NoteSections& sections,
                        const std::optional<std::string>& templateId);
  // The amendment, then the problem when one was added.
  std::vector<EventEnvelope> amendNote(const std::string& noteId, const Actor& actor,
                                       const std::vector<Diagnosis>& diagnoses,
                                       const std::optional<std::string>& freeText, const std::string& reason,
                                       const NoteSections& sections);
  // Newest written first.
  std::vector<NoteWithHistory> notesOf(const std::string& patientId);
  // Oldest written first.
  std::vector<NoteWithHistory> notesOfVisit(const std::string& visitId);
  std::vector<NoteAmendment> amendmentsOf(const std::string& noteId);
  // As stored, untrimmed; notes of `skipVisitId` do not count.
  std::optional<std::string> lastPlanOf(const std::string& patientId, const std::string& skipVisitId);
  Visit openVisit(const std::string& visitId);
  Visit visitRow(const std::string& visitId);

  // --- Completing a consultation ---

  std::optional<CatalogService> consultationServiceFor(const Visit& visit);
  bool isBillable(const Visit& visit);
  std::optional<std::int64_t> priceOf(const std::string& serviceId, const Visit& visit);
  CompletedConsultation completeConsultation(const std::string& visitId, const Actor& actor,
                                             const std::string& outcome);

  // --- Orders ---

  RaisedOrder raiseOrder(const std::string& visitId, const Actor& actor, const OrderRequest& request);
  // Leaves a charge raised with the order standing.
  EventEnvelope cancelOrder(const std::string& orderId, const Actor& actor, const std::string& reason);
  // Newest raised first; of one kind when given.
  std::vector<ClinicalOrder> ordersOf(const std::string& patientId,
                                      const std::optional<std::string>& kind = std::nullopt);
  // Oldest raised first.
  std::vector<ClinicalOrder> ordersOfVisit(const std::string& visitId);
  // The stored detail as an object; empty when it is not one.
  static Json detailOf(const ClinicalOrder& order);

  // --- Reads, break-glass and the summary ---

  static constexpr std::chrono::seconds kReadWindow{600};

  // None when the same user read the same view of the patient within the
  // window (a break-glass read is always logged).
  std::optional<EventEnvelope> recordRead(const std::string& patientId, const Actor& actor, const std::string& what,
                                          const std::optional<std::string>& visitId = std::nullopt,
                                          bool breakGlass = false,
                                          const std::optional<std::string>& reason = std::nullopt);
  BreakGlassGrant breakGlass(const std::string& patientId, const Actor& actor, const std::string& reason);
  // Grants live in this object only: never stored, never synced.
  std::optional<BreakGlassGrant> breakGlassGrant(const std::string& userId, const std::string& patientId) const;
  bool hasBreakGlass(const std::string& userId, const std::string& patientId) const;
  void clearBreakGlass() { grants_.clear(); }
  ClinicalSummary clinicalSummary(const std::string& patientId);
  // Every reading of the patient's visits, oldest first.
  std::vector<Vital> vitalsTrend(const std::string& patientId);

  // --- Allergies, medications, problems, vitals and documents ---

  static constexpr const char* kFileTooLarge = BlobStore::kTooLarge;

  // Refused unless registered here; never fetched from elsewhere.
  Patient patient(const std::string& patientId);

  EventEnvelope recordAllergy(const std::string& patientId, const Actor& actor, const AllergyEntry& entry);
  EventEnvelope resolveAllergy(const std::string& patientId, const Actor& actor, const AllergyResolution& request);
  std::vector<PatientAllergy> allergiesOf(const std::string& patientId, bool activeOnly = true);
  EventEnvelope recordMedication(const std::string& patientId, const Actor& actor, const MedicationEntry& entry);
  EventEnvelope stopMedication(const std::string& patientId, const Actor& actor, const MedicationStop& request);
  // Current ones only.
  std::vector<PatientMedication> medicationsOf(const std::string& patientId);
  EventEnvelope addProblem(const std::string& patientId, const Actor& actor, const ProblemEntry& entry);
  EventEnvelope resolveProblem(const std::string& problemId, const Actor& actor, const std::string& reason);
  // Newest first, placeholders never.
  std::vector<Problem> problemsOf(const std::string& patientId, bool activeOnly = false);
  EventEnvelope recordVitals(const std::string& visitId, const Actor& actor, const std::optional<std::string>& notes,
                             const VitalSigns& readings);
  EventEnvelope attachDocument(const std::string& patientId, const Actor& actor, const DocumentUpload& upload);
  // Newest first.
  std::vector<PatientDocument> documentsOf(const std::string& patientId);

  // "^\d{4}-\d{2}-\d{2}$" naming a real date.
  static bool isDate(std::string_view text);
  // The trimmed text, or null when absent or blank.
  static Json blank(const std::optional<std::string>& text);

 private:
  std::vector<Diagnosis> checkDiagnoses(const std::vector<Diagnosis>& given);
  std::optional<EventEnvelope> problemFromPrimary(const std::string& patientId, const std::vector<Diagnosis>& diagnoses,
                                                  const Actor& actor, const std::string& causationId,
                                                  const std::string& noteId);
  std::optional<Problem> activeProblem(const std::string& patientId, const std::string& code);
  EventEnvelope appendProblem(const std::string& patientId, const Diagnosis& diagnosis, const Actor& actor,
                              const std::optional<std::string>& causationId, const std::optional<std::string>& noteId);
  std::vector<NoteWithHistory> withHistory(std::vector<ClinicalNote> notes);
  Json mdcnOf(const Actor& actor);
  std::optional<PatientAllergy> allergyMatch(const std::string& patientId, const std::string& drug);
  std::optional<std::string> duplicateTherapy(const std::string& patientId, const std::string& drug);
  void checkOrderDetail(const Visit& visit, const Actor& actor, const OrderRequest& request, Json& detail,
                        std::vector<ClinicalWarning>& warnings, std::optional<CatalogDrug>& drug);
  Json departmentRequest(const Visit& visit, const Actor& actor, const OrderRequest& request, const Json& detail,
                         const std::string& orderId, const std::optional<RaisedCharge>& charge);
  std::string today() const;
  // One event, its id as the idempotency key.
  EventEnvelope appendOne(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                          Json payload, const Actor& actor, std::optional<std::string> causationId = std::nullopt,
                          std::optional<std::string> correlationId = std::nullopt,
                          std::vector<std::string> blobRefs = {});

  EngineDatabase& db_;
  EventStore& events_;
  VisitService& visits_;
  BillingService& billing_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  TimeFunction now_;
  BlobStore* blobs_;
  int utcOffsetMinutes_;
  std::map<std::string, BreakGlassGrant> grants_;  // by user id, ":" and patient id
};

}  // namespace morvanta::clinical
