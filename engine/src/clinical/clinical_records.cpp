// The list-like parts of a patient's record: allergies, medications,
// problems, vital signs and attached documents.
#include <algorithm>
#include <array>

#include "clinical/clinical_service.h"
#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"

namespace morvanta::inline clinical {
namespace {

// The entry is not trimmed first, so " mild" or "Mild" is refused.
bool isSeverity(std::string_view severity) {
  return severity == "mild" || severity == "moderate" || severity == "severe";
}

bool isDocumentKind(std::string_view kind) {
  static constexpr std::array<std::string_view, 5> kKinds = {"consent", "referral_in", "external_result", "id_copy",
                                                             "other"};
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

// `where` is pasted into the statement as it stands, so pass only fixed text that starts with AND
// or ORDER BY and holds no "?", since the patient id is the one value bound. For active allergies
// the text ends "WHERE patient_id = ? AND resolved_at IS NULL ORDER BY substance".
template <class Row>
std::vector<Row> patientRows(Database& db, const std::string& where, const std::string& patientId) {
  Statement s = db.prepare(rows::tableOf<Row>().select() + " WHERE patient_id = ? " + where);
  s.bind(1, patientId);
  return rows::readAll<Row>(s);
}

}  // namespace

// Stands as a guard before the events that add to a record: callers here ignore the returned row
// and rely on the refusal. The methods that end an entry do without it, as they need the entry's
// own row instead.
Patient ClinicalService::patient(const std::string& patientId) {
  const std::map<std::string, Patient> found = visits_.patientsById({patientId});
  const auto p = found.find(patientId);
  // Finding a row is not enough: one can be present for a patient who does not yet count as
  // registered.
  if (p == found.end() || !p->second.registered()) {
    throw ClinicalRefused("That patient is not on this device yet. Wait for the registration to sync, then try again.");
  }
  return p->second;
}

// --- Allergies ---

EventEnvelope ClinicalService::recordAllergy(const std::string& patientId, const Actor& actor,
                                             const AllergyEntry& entry) {
  // Trimmed before it is stored because resolveAllergy trims the substance it looks up; outer
  // spaces kept here would make the row impossible to find.
  const std::string substance = trimWhiteSpace(entry.substance);
  if (substance.empty()) throw ClinicalRefused("Name the substance.", {{"substance", "Name the substance."}});
  if (!isSeverity(entry.severity)) {
    throw ClinicalRefused("\"" + entry.severity + "\" is not a severity.",
                          {{"severity", "Choose mild, moderate or severe."}});
  }
  patient(patientId);
  // The new id names both the event's subject and the payload's allergy_id, so the two must stay
  // the same value.
  const std::string allergyId = ids_.next();
  return appendOne("clinical.allergy_recorded", "allergy", allergyId,
                            Json{{"patient_id", patientId},
                                            {"allergy_id", allergyId},
                                            {"substance", substance},
                                            {"reaction", blank(entry.reaction)},
                                            {"severity", entry.severity},
                                            {"noted_at", formatTime(now_())},
                                            {"source", "consultation"}},
                   actor, std::nullopt, entry.visitId);
}

// The row is found by patient and substance, not by allergy id, because a registration row may
// have no id. Nothing is written to the row here; the appended event carries the ending.
EventEnvelope ClinicalService::resolveAllergy(const std::string& patientId, const Actor& actor,
                                              const AllergyResolution& request) {
  const std::string why = trimWhiteSpace(request.reason);
  if (why.empty()) {
    throw ClinicalRefused("Give the reason the allergy is no longer current.", {{"reason", "Give a reason."}});
  }
  const std::optional<PatientAllergy> row =
      rows::find<PatientAllergy>(db_, patientId, trimWhiteSpace(request.substance));
  if (!row) throw ClinicalRefused("That allergy is not on the record on this device.");
  // Refusing a second ending keeps the first reason and time from being followed by a competing
  // event.
  if (row->resolvedAt) throw ClinicalRefused("That allergy is already resolved.");
  // A registration row carries no clinical id: its ending goes on the patient.
  return appendOne("clinical.allergy_resolved", row->allergyId ? "allergy" : "patient", row->allergyId.value_or(patientId),
                            Json{{"patient_id", patientId},
                                 {"allergy_id", textOrNull(row->allergyId)},
                                 {"substance", row->substance},
                                 {"reason", why}},
                   actor);
}

// With activeOnly false, resolved rows come too, and callers must filter for themselves, as
// clinicalSummary does. Rows with an empty recorded_at are not left out in either case.
std::vector<PatientAllergy> ClinicalService::allergiesOf(const std::string& patientId, bool activeOnly) {
  return patientRows<PatientAllergy>(db_, activeOnly ? "AND resolved_at IS NULL ORDER BY substance" : "ORDER BY substance",
                                     patientId);
}

// --- Medications ---

EventEnvelope ClinicalService::recordMedication(const std::string& patientId, const Actor& actor,
                                                const MedicationEntry& entry) {
  const std::string drug = trimWhiteSpace(entry.drug);
  if (drug.empty()) throw ClinicalRefused("Name the drug.", {{"drug", "Name the drug."}});
  // A missing start date and one of spaces alone are treated the same, as not given. Only a date
  // that was typed has to pass the check.
  const std::string started = trimWhiteSpace(entry.startedOn.value_or(""));
  if (!started.empty() && !isDate(started)) {
    throw ClinicalRefused("Enter the start date as a date.", {{"started_on", "YYYY-MM-DD."}});
  }
  patient(patientId);
  const std::string medicationId = ids_.next();
  return appendOne("clinical.medication_recorded", "medication", medicationId,
                            Json{{"patient_id", patientId},
                                            {"medication_id", medicationId},
                                            {"drug", drug},
                                            {"dose", blank(entry.dose)},
                                            {"frequency", blank(entry.frequency)},
                                            {"route", blank(entry.route)},
                                            {"started_on", blank(entry.startedOn)},
                                            {"source", "consultation"}},
                   actor, std::nullopt, entry.visitId);
}

// Works as resolveAllergy does, with the drug's text as the key beside the patient.
EventEnvelope ClinicalService::stopMedication(const std::string& patientId, const Actor& actor,
                                              const MedicationStop& request) {
  const std::string why = trimWhiteSpace(request.reason);
  if (why.empty()) throw ClinicalRefused("Give the reason the medication was stopped.", {{"reason", "Give a reason."}});
  const std::optional<PatientMedication> row =
      rows::find<PatientMedication>(db_, patientId, trimWhiteSpace(request.medication));
  if (!row) throw ClinicalRefused("That medication is not on the record on this device.");
  if (row->stoppedAt) throw ClinicalRefused("That medication is already stopped.");
  // A row with medication id "m5" puts the event on medication "m5". A row without one puts it on
  // the patient with a null medication_id, so the drug text is then what tells which medication
  // was stopped.
  return appendOne("clinical.medication_stopped", row->medicationId ? "medication" : "patient",
                   row->medicationId.value_or(patientId),
                            Json{{"patient_id", patientId},
                                 {"medication_id", textOrNull(row->medicationId)},
                                 {"drug", row->medication},
                                 {"reason", why}},
                   actor);
}

// Stopped rows are left out with no flag to ask for them. Rows with an empty recorded_at can still
// come back, and clinicalSummary drops those.
std::vector<PatientMedication> ClinicalService::medicationsOf(const std::string& patientId) {
  return patientRows<PatientMedication>(db_, "AND stopped_at IS NULL ORDER BY medication", patientId);
}

// --- Problems ---

EventEnvelope ClinicalService::addProblem(const std::string& patientId, const Actor& actor,
                                          const ProblemEntry& entry) {
  patient(patientId);
  const std::string code = trimWhiteSpace(entry.icd10Code);
  // From here on the code is the one from the list, not the typed one, so the duplicate check and
  // the stored problem use the same spelling.
  const std::optional<Icd10Code> found = controlPlane_.icd10(code);
  if (!found) {
    throw ClinicalRefused(upperCase(code) + " is not in the ICD-10 subset on this device.",
                          {{"icd10_code", "Choose a code from the search."}});
  }
  if (activeProblem(patientId, found->code)) {
    throw ClinicalRefused(found->code + " " + found->term + " is already an active problem.");
  }
  const std::string term = trimWhiteSpace(entry.term.value_or(""));
  // The typed term wins over the list's: " Chest pain " is kept as "Chest pain", while an absent
  // or blank term falls back to the term found with the code.
  return appendProblem(patientId, Diagnosis{found->code, term.empty() ? found->term : term, true}, actor,
                       std::nullopt, std::nullopt);
}

EventEnvelope ClinicalService::resolveProblem(const std::string& problemId, const Actor& actor,
                                              const std::string& reason) {
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) throw ClinicalRefused("Give the reason the problem is resolved.", {{"reason", "Give a reason."}});
  const std::optional<Problem> row = rows::find<Problem>(db_, problemId);
  // An empty addedAt marks a placeholder, made when an ending arrived before the problem itself.
  // It is refused like a missing row, since its other fields are not filled yet.
  if (!row || row->addedAt.empty()) throw ClinicalRefused("That problem is not on this device yet.");
  if (row->status == "resolved") throw ClinicalRefused("That problem is already resolved.");
  // The patient comes from the row, as the caller gives only the problem id. This is why the row
  // must be complete before it is used.
  return appendOne("clinical.problem_resolved", "problem", problemId,
                            Json{{"patient_id", row->patientId},
                                            {"problem_id", problemId},
                                            {"resolved_on", today()},
                                            {"reason", why}},
                   actor);
}

// Placeholders are left out whatever activeOnly says. Newest come first, and the problem id keeps
// the order steady when two were added at the same time.
std::vector<Problem> ClinicalService::problemsOf(const std::string& patientId, bool activeOnly) {
  return patientRows<Problem>(
      db_, std::string("AND added_at <> '' ") + (activeOnly ? "AND status = 'active' " : "") +
               "ORDER BY added_at DESC, problem_id DESC",
      patientId);
}

// --- Vitals ---

EventEnvelope ClinicalService::recordVitals(const std::string& visitId, const Actor& actor,
                                            const std::optional<std::string>& notes, const VitalSigns& readings) {
  // Equal to a default VitalSigns means no reading was entered. Notes alone do not make a set of
  // readings.
  if (readings == VitalSigns{}) throw ClinicalRefused("Enter at least one reading.", {{"vitals", "Enter a reading."}});
  // The payload's patient is taken from the visit, so readings cannot be filed under a patient
  // other than the visit's own.
  const Visit visit = openVisit(visitId);
  return appendOne("clinical.vitals_recorded", "visit", visitId,
                            Json{{"visit_id", visitId},
                                            {"patient_id", visit.patientId},
                                            {"recorded_at", formatTime(now_())},
                                            {"vitals", readings.toJson()},
                                            {"recorded_by", actor.userId},
                                            {"notes", blank(notes)}},
                   actor, std::nullopt, visitId);
}

// --- Documents ---

EventEnvelope ClinicalService::attachDocument(const std::string& patientId, const Actor& actor,
                                              const DocumentUpload& upload) {
  // All the refusals come before the blob is stored, so a bad kind, a blank title or an unknown
  // patient leaves no file behind.
  if (!isDocumentKind(upload.kind)) throw ClinicalRefused("\"" + upload.kind + "\" is not a kind of document.");
  const std::string title = trimWhiteSpace(upload.title);
  if (title.empty()) throw ClinicalRefused("Give the document a title.", {{"title", "Give a title."}});
  if (upload.bytes.empty()) throw ClinicalRefused("The file is empty.");
  // The store would raise an argument error no caller shows as a refusal.
  if (upload.bytes.size() > BlobStore::kMaxBytes) {
    throw ClinicalRefused(kFileTooLarge);
  }
  // Must stay ahead of the put below, which goes through this pointer.
  if (blobs_ == nullptr) throw ClinicalRefused("This device has no blob store; documents cannot be attached here.");
  patient(patientId);
  // Stored first: should the append fail, the blob stays, addressed by content.
  const BlobMeta blob = blobs_->put(upload.bytes, upload.mediaType);
  // Each upload gets its own document id. The same file attached twice makes two documents that
  // name the same hash.
  const std::string documentId = ids_.next();
  // The hash is given twice, in the payload and in the last argument, and both must name the blob
  // just stored.
  return appendOne("clinical.document_attached", "document", documentId,
                            Json{{"patient_id", patientId},
                                            {"visit_id", nullptr},
                                            {"document_id", documentId},
                                            {"kind", upload.kind},
                                            {"title", title},
                                            {"blob", blob.sha256},
                                            {"media_type", upload.mediaType},
                                            {"uploaded_by", actor.userId}},
                   actor, std::nullopt, std::nullopt, {blob.sha256});
}

std::vector<PatientDocument> ClinicalService::documentsOf(const std::string& patientId) {
  return patientRows<PatientDocument>(db_, "ORDER BY uploaded_at DESC, document_id DESC", patientId);
}

}  // namespace morvanta::clinical
