// The six register tables. Every column is text without a default or a
// check: the tables keep whatever the events carry, and the register
// service checks its vocabularies before it writes an event.
#include "db/schema.h"
#include "registers/registers_rows.h"

namespace morvanta::inline registers {

using rows::column;

// The table object is a function-local static: built on the first call and kept until the program
// ends, so callers may hold the reference. The other five table() functions work the same way.
const rows::Table<BirthNotification>& BirthNotification::table() {
  using R = BirthNotification;
  // Each column pairs its name with a member pointer, so renaming a member leaves the stored name
  // alone. The braces name the key: a second event with the same notification_id replaces the row.
  static const rows::Table<R> t(
      "birth_notifications", "BirthNotification", {"notification_id"}, column("notification_id", &R::notificationId),
      column("delivery_id", &R::deliveryId), column("baby_patient_id", &R::babyPatientId),
      column("child_names", &R::childNames), column("father_name", &R::fatherName),
      column("father_occupation", &R::fatherOccupation), column("informant_name", &R::informantName),
      column("informant_relationship", &R::informantRelationship), column("informant_phone", &R::informantPhone),
      column("notified_by", &R::notifiedBy), column("notified_at", &R::notifiedAt));
  return t;
}

const rows::Table<BirthCertificate>& BirthCertificate::table() {
  using R = BirthCertificate;
  // notification_id is an ordinary column here and event_id the key; birthCertificatesOf() relies
  // on this to find several rows for one notification.
  static const rows::Table<R> t("birth_certificates", "BirthCertificate", {"event_id"}, column("event_id", &R::eventId),
                                column("notification_id", &R::notificationId),
                                column("baby_patient_id", &R::babyPatientId),
                                column("certificate_number", &R::certificateNumber), column("issued_on", &R::issuedOn),
                                column("recorded_by", &R::recordedBy), column("recorded_at", &R::recordedAt));
  return t;
}

const rows::Table<DeathCertificate>& DeathCertificate::table() {
  using R = DeathCertificate;
  // causes holds the whole JSON list in a single text column, so picking out one cause means
  // parsing the text.
  static const rows::Table<R> t(
      "death_certificates", "DeathCertificate", {"certificate_id"}, column("certificate_id", &R::certificateId),
      column("patient_id", &R::patientId), column("died_at", &R::diedAt), column("place", &R::place),
      column("admission_id", &R::admissionId), column("causes", &R::causes), column("manner", &R::manner),
      column("pregnancy", &R::pregnancy), column("mccd_number", &R::mccdNumber),
      column("certified_by", &R::certifiedBy), column("certified_at", &R::certifiedAt));
  return t;
}

const rows::Table<IdsrCase>& IdsrCase::table() {
  using R = IdsrCase;
  // source_event_id, onset_on and note are optional members, so a case notified without them keeps
  // no value instead of empty text.
  static const rows::Table<R> t("idsr_cases", "IdsrCase", {"case_id"}, column("case_id", &R::caseId),
                                column("patient_id", &R::patientId), column("condition_code", &R::conditionCode),
                                column("icd10_code", &R::icd10Code), column("source_event_id", &R::sourceEventId),
                                column("onset_on", &R::onsetOn), column("notified_to", &R::notifiedTo),
                                column("method", &R::method), column("notified_at", &R::notifiedAt),
                                column("note", &R::note), column("notified_by", &R::notifiedBy));
  return t;
}

const rows::Table<IdsrSetAside>& IdsrSetAside::table() {
  using R = IdsrSetAside;
  // The key is neither the patient nor the condition, so one patient may have several set-asides
  // for the same condition.
  static const rows::Table<R> t(
      "idsr_set_asides", "IdsrSetAside", {"set_aside_id"}, column("set_aside_id", &R::setAsideId),
      column("patient_id", &R::patientId), column("condition_code", &R::conditionCode),
      column("icd10_code", &R::icd10Code), column("source_event_id", &R::sourceEventId), column("reason", &R::reason),
      column("note", &R::note), column("set_aside_by", &R::setAsideBy), column("set_aside_at", &R::setAsideAt));
  return t;
}

const rows::Table<ReportSubmission>& ReportSubmission::table() {
  using R = ReportSubmission;
  // report and period are not part of the key: submitting the same report for the same period
  // again under a new submission_id gives a second row.
  static const rows::Table<R> t("report_submissions", "ReportSubmission", {"submission_id"},
                                column("submission_id", &R::submissionId), column("report", &R::report),
                                column("period", &R::period), column("submitted_on", &R::submittedOn),
                                column("reference", &R::reference), column("submitted_by", &R::submittedBy),
                                column("recorded_at", &R::recordedAt));
  return t;
}

// RegistersArea passes this function to the engine. A new row type needs its declaration here, a
// handler in the projector and its table name in RegistersProjector::reset().
void declareRegisterTables(Schema& schema) {
  schema.declare(BirthNotification::table().definition());
  schema.declare(BirthCertificate::table().definition());
  schema.declare(DeathCertificate::table().definition());
  schema.declare(IdsrCase::table().definition());
  schema.declare(IdsrSetAside::table().definition());
  schema.declare(ReportSubmission::table().definition());
}

std::optional<BirthNotification> birthNotificationRow(Database& db, const std::string& notificationId) {
  return rows::find<BirthNotification>(db, notificationId);
}

std::vector<BirthCertificate> birthCertificatesOf(Database& db, const std::string& notificationId) {
  // Rows with the same recorded_at would come in no fixed order without event_id as the second
  // sort column. With event A at 09:00 and events B and C both at 09:30, the result is C, B, A.
  Statement s = db.prepare(BirthCertificate::table().select() +
                           " WHERE notification_id = ? ORDER BY recorded_at DESC, event_id DESC");
  s.bind(1, notificationId);
  return rows::readAll<BirthCertificate>(s);
}

// Looks up by the table's key, so there is at most one row.
std::optional<DeathCertificate> deathCertificateRow(Database& db, const std::string& certificateId) {
  return rows::find<DeathCertificate>(db, certificateId);
}

}  // namespace morvanta::registers
