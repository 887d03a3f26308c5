// The clinical record's tables. Notes, amendments, orders, reads, documents
// and problems are the clinical projector's alone; the allergy, medication
// and vitals tables are shared, each projector owning the rows of its
// `source`: "registration" (the patient projector), "triage" (the visit
// projector) and "consultation" (the clinical projector).
#include "clinical/clinical_rows.h"
#include "clinical/diagnosis_codes.h"
#include "db/schema.h"

namespace morvanta::inline clinical {

using rows::column;

// The table lives in a function-local static, as in each table() below: C++ builds it once, on the
// first call, even when several threads arrive together, and the reference stays good until the
// program ends. The compiler checks the member in each pair, but not the spelling of the column
// name beside it.
const rows::Table<ClinicalNote>& ClinicalNote::table() {
  // keepNoteDiagnosisCodes reads patient_id, written_at and diagnoses from this table in plain
  // SQL, so renaming one of them here still compiles and then breaks that query at run time. It
  // parses diagnoses as a JSON list and does not look at primary_icd10: a code held only there
  // gets no row in diagnosis_codes.
  static const rows::Table<ClinicalNote> t(
      "clinical_notes", "ClinicalNote", {"note_id"}, column("note_id", &ClinicalNote::noteId),
      column("visit_id", &ClinicalNote::visitId), column("patient_id", &ClinicalNote::patientId),
      column("presenting_complaint", &ClinicalNote::presentingComplaint), column("history", &ClinicalNote::history),
      column("examination", &ClinicalNote::examination), column("assessment", &ClinicalNote::assessment),
      column("plan", &ClinicalNote::plan), column("free_text", &ClinicalNote::freeText),
      column("template_id", &ClinicalNote::templateId), column("diagnoses", &ClinicalNote::diagnoses),
      column("primary_icd10", &ClinicalNote::primaryIcd10), column("written_by", &ClinicalNote::writtenBy),
      column("mdcn_number", &ClinicalNote::mdcnNumber), column("written_at", &ClinicalNote::writtenAt),
      column("written_event_id", &ClinicalNote::writtenEventId), column("status", &ClinicalNote::status),
      column("latest_amendment_id", &ClinicalNote::latestAmendmentId),
      column("amended_at", &ClinicalNote::amendedAt), column("updated_at", &ClinicalNote::updatedAt));
  return t;
}

// Keyed by the amendment's own id, so one note can have several amendments, while the note's row
// has room for a single latest_amendment_id. There is no patient or visit column: both are reached
// through note_id.
const rows::Table<NoteAmendment>& NoteAmendment::table() {
  // The diagnoses stored here do not feed diagnosis_codes. keepNoteDiagnosisCodes reads
  // clinical_notes, so amended codes are indexed only once they stand in the note's own row and
  // that function has run again.
  static const rows::Table<NoteAmendment> t(
      "note_amendments", "NoteAmendment", {"amendment_id"}, column("amendment_id", &NoteAmendment::amendmentId),
      column("note_id", &NoteAmendment::noteId), column("amends_event_id", &NoteAmendment::amendsEventId),
      column("presenting_complaint", &NoteAmendment::presentingComplaint), column("history", &NoteAmendment::history),
      column("examination", &NoteAmendment::examination), column("assessment", &NoteAmendment::assessment),
      column("plan", &NoteAmendment::plan), column("free_text", &NoteAmendment::freeText),
      column("diagnoses", &NoteAmendment::diagnoses), column("reason", &NoteAmendment::reason),
      column("amended_by", &NoteAmendment::amendedBy), column("mdcn_number", &NoteAmendment::mdcnNumber),
      column("amended_at", &NoteAmendment::amendedAt), column("event_id", &NoteAmendment::eventId));
  return t;
}

// An order and its cancellation share the one row under order_id: the cancelled columns sit beside
// the raised ones, so a cancellation fills in the existing row and cannot be a second one.
const rows::Table<ClinicalOrder>& ClinicalOrder::table() {
  static const rows::Table<ClinicalOrder> t(
      "orders", "ClinicalOrder", {"order_id"}, column("order_id", &ClinicalOrder::orderId),
      column("visit_id", &ClinicalOrder::visitId), column("patient_id", &ClinicalOrder::patientId),
      column("kind", &ClinicalOrder::kind), column("detail", &ClinicalOrder::detail),
      column("service_id", &ClinicalOrder::serviceId), column("status", &ClinicalOrder::status),
      column("raised_by", &ClinicalOrder::raisedBy), column("raised_at", &ClinicalOrder::raisedAt),
      column("raised_event_id", &ClinicalOrder::raisedEventId), column("causation_id", &ClinicalOrder::causationId),
      column("cancelled_at", &ClinicalOrder::cancelledAt), column("cancel_reason", &ClinicalOrder::cancelReason),
      column("cancelled_event_id", &ClinicalOrder::cancelledEventId), column("updated_at", &ClinicalOrder::updatedAt));
  return t;
}

// The event is the key, so two reads of the same record by the same person are two rows as long as
// their events differ, and one event cannot be stored twice.
const rows::Table<ClinicalRead>& ClinicalRead::table() {
  // A column's third argument is SQL text. The number 0 stands bare here, whereas the text given
  // for `source` in the shared tables needs its own single quotes inside the C++ string.
  static const rows::Table<ClinicalRead> t(
      "clinical_reads", "ClinicalRead", {"event_id"}, column("event_id", &ClinicalRead::eventId),
      column("patient_id", &ClinicalRead::patientId), column("visit_id", &ClinicalRead::visitId),
      column("what", &ClinicalRead::what), column("read_by", &ClinicalRead::readBy),
      column("break_glass", &ClinicalRead::breakGlass, "0"), column("reason", &ClinicalRead::reason),
      column("read_at", &ClinicalRead::readAt));
  return t;
}

// The row describes a document without containing it: there is a hash and a media type but no
// column for the content. With document_id as the key, two documents can carry the same hash.
const rows::Table<PatientDocument>& PatientDocument::table() {
  static const rows::Table<PatientDocument> t(
      "patient_documents", "PatientDocument", {"document_id"}, column("document_id", &PatientDocument::documentId),
      column("patient_id", &PatientDocument::patientId), column("visit_id", &PatientDocument::visitId),
      column("kind", &PatientDocument::kind), column("title", &PatientDocument::title),
      column("blob_sha256", &PatientDocument::blobSha256), column("media_type", &PatientDocument::mediaType),
      column("uploaded_by", &PatientDocument::uploadedBy), column("uploaded_at", &PatientDocument::uploadedAt),
      column("event_id", &PatientDocument::eventId));
  return t;
}

// keepProblemDiagnosisCodes selects patient_id, added_at, icd10_code and term by name, so these
// names must match its SQL. The key is problem_id, not patient and code, so a patient can have the
// same code on two rows, say one resolved and one current.
const rows::Table<Problem>& Problem::table() {
  static const rows::Table<Problem> t(
      "problems", "Problem", {"problem_id"}, column("problem_id", &Problem::problemId),
      column("patient_id", &Problem::patientId), column("icd10_code", &Problem::icd10Code),
      column("term", &Problem::term), column("noted_on", &Problem::notedOn),
      column("from_note_id", &Problem::fromNoteId), column("status", &Problem::status),
      column("added_at", &Problem::addedAt), column("added_event_id", &Problem::addedEventId),
      column("resolved_on", &Problem::resolvedOn), column("resolved_reason", &Problem::resolvedReason),
      column("resolved_event_id", &Problem::resolvedEventId), column("updated_at", &Problem::updatedAt));
  return t;
}

// The key is patient and substance, with `source` outside it. A patient therefore has a single row
// for one substance whichever projector wrote it, and a consultation entry cannot stand beside a
// registration entry for the same text. allergy_id is an ordinary column and does not make a row
// distinct.
const rows::Table<PatientAllergy>& PatientAllergy::table() {
  static const rows::Table<PatientAllergy> t(
      "patient_allergies", "PatientAllergy", {"patient_id", "substance"},
      column("patient_id", &PatientAllergy::patientId), column("substance", &PatientAllergy::substance),
      column("reaction", &PatientAllergy::reaction), column("severity", &PatientAllergy::severity),
      column("recorded_at", &PatientAllergy::recordedAt), column("resolved_at", &PatientAllergy::resolvedAt),
      column("allergy_id", &PatientAllergy::allergyId), column("source", &PatientAllergy::source, "'registration'"),
      column("resolved_reason", &PatientAllergy::resolvedReason),
      column("clinical_updated_at", &PatientAllergy::clinicalUpdatedAt),
      column("clinical_event_id", &PatientAllergy::clinicalEventId));
  return t;
}

// As with allergies, `source` and medication_id are outside the key: a second dose of the same
// medication, or a restart after stopped_at is set, falls on the patient's existing row for that
// name.
const rows::Table<PatientMedication>& PatientMedication::table() {
  static const rows::Table<PatientMedication> t(
      "patient_medications", "PatientMedication", {"patient_id", "medication"},
      column("patient_id", &PatientMedication::patientId), column("medication", &PatientMedication::medication),
      column("recorded_at", &PatientMedication::recordedAt), column("medication_id", &PatientMedication::medicationId),
      column("dose", &PatientMedication::dose), column("frequency", &PatientMedication::frequency),
      column("route", &PatientMedication::route), column("started_on", &PatientMedication::startedOn),
      column("stopped_at", &PatientMedication::stoppedAt), column("stop_reason", &PatientMedication::stopReason),
      column("source", &PatientMedication::source, "'registration'"),
      column("clinical_updated_at", &PatientMedication::clinicalUpdatedAt),
      column("clinical_event_id", &PatientMedication::clinicalEventId));
  return t;
}

// visit_id is not part of the key, so one visit can hold many sets of measurements, each from its
// own event.
const rows::Table<Vital>& Vital::table() {
  static const rows::Table<Vital> t(
      "vitals", "Vital", {"event_id"}, column("event_id", &Vital::eventId), column("visit_id", &Vital::visitId),
      column("recorded_at", &Vital::recordedAt), column("recorded_by", &Vital::recordedBy),
      column("category", &Vital::category), column("source", &Vital::source, "'triage'"),
      column("systolic", &Vital::systolic), column("diastolic", &Vital::diastolic), column("pulse", &Vital::pulse),
      column("temperature_tenths", &Vital::temperatureTenths), column("respiratory_rate", &Vital::respiratoryRate),
      column("spo2", &Vital::spo2), column("weight_g", &Vital::weightG), column("height_mm", &Vital::heightMm),
      column("notes", &Vital::notes));
  return t;
}

// Each definition comes from the same table() object that maps the rows, so the declared columns
// and the mapped ones cannot drift apart. A new row type needs a line here as well as its own
// table().
void declareClinicalTables(Schema& schema) {
  schema.declare(ClinicalNote::table().definition());
  schema.declare(NoteAmendment::table().definition());
  schema.declare(ClinicalOrder::table().definition());
  schema.declare(ClinicalRead::table().definition());
  schema.declare(PatientDocument::table().definition());
  schema.declare(Problem::table().definition());
  schema.declare(PatientAllergy::table().definition());
  schema.declare(PatientMedication::table().definition());
  schema.declare(Vital::table().definition());
  // This table has no row mapping above; its definition is built by hand. Of its three sources,
  // clinical_notes and problems are declared here, but admissions is not and has to exist before
  // keepDischargeDiagnosisCodes runs.
  declareDiagnosisCodes(schema);
}

}  // namespace morvanta::clinical
