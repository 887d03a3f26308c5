/*
 * Folds register events into rows: apply() hands the envelope to the handler listed for its type,
 * and the handler builds one whole row and upserts it. The handlers share no state, so a row
 * depends on its event alone. A row id or staff id missing from the payload comes from the
 * envelope, so replaying an event lands on the same key.
 */
#include "registers/registers_projector.h"

#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "registers/registers_rows.h"

namespace morvanta::inline registers {
namespace {

using payload::text;
using payload::textOr;

// The UTC day of a time of record.
std::string dayOf(const std::string& time) { return time.substr(0, 10); }

// textOr() fills the columns that must hold some text, text() those that may stay without a value.
// A missing informant name is thus stored as empty text, a missing child name as no value.
void birthNotified(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  // The fields are filled by position, so this list must follow the member order of the struct;
  // two neighbouring strings swapped would still compile.
  rows::upsert(db, BirthNotification{textOr(p, "notification_id", e.aggregateId()), textOr(p, "delivery_id", ""),
                                     textOr(p, "baby_patient_id", ""), text(p, "child_names"), text(p, "father_name"),
                                     text(p, "father_occupation"), textOr(p, "informant_name", ""),
                                     textOr(p, "informant_relationship", ""), text(p, "informant_phone"),
                                     textOr(p, "notified_by", e.actorUserId()), e.timeOfRecord()});
}

// The key is the event's own id and not the notification's, so a second certificate for one
// notification leaves the first row in place.
void birthCertificateIssued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string at = e.timeOfRecord();
  rows::upsert(db, BirthCertificate{e.eventId(), textOr(p, "notification_id", e.aggregateId()),
                                    textOr(p, "baby_patient_id", ""), textOr(p, "certificate_number", ""),
                                    textOr(p, "issued_on", dayOf(at)), textOr(p, "recorded_by", e.actorUserId()), at});
}

// Without died_at the time of record stands in for the time of death, and died_at and certified_at
// are then equal.
void deathCertified(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string at = e.timeOfRecord();
  rows::upsert(db, DeathCertificate{textOr(p, "certificate_id", e.aggregateId()), textOr(p, "patient_id", ""),
                                    textOr(p, "died_at", at), textOr(p, "place", "other"), text(p, "admission_id"),
                                    payload::listText(p, "causes"), textOr(p, "manner", "undetermined"),
                                    textOr(p, "pregnancy", "not_applicable"), text(p, "mccd_number"),
                                    textOr(p, "certified_by", e.actorUserId()), at});
}

void reportSubmitted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string at = e.timeOfRecord();
  rows::upsert(db, ReportSubmission{textOr(p, "submission_id", e.aggregateId()), textOr(p, "report", ""),
                                    textOr(p, "period", ""), textOr(p, "submitted_on", dayOf(at)), text(p, "reference"),
                                    textOr(p, "submitted_by", e.actorUserId()), at});
}

// The time of record is only a fallback here: IdsrCase has no column for it, so when the payload
// gives notified_at the row does not show when the event was recorded.
void caseNotified(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, IdsrCase{textOr(p, "case_id", e.aggregateId()), textOr(p, "patient_id", ""),
                            textOr(p, "condition_code", ""), textOr(p, "icd10_code", ""), text(p, "source_event_id"),
                            text(p, "onset_on"), textOr(p, "notified_to", ""), textOr(p, "method", "phone"),
                            textOr(p, "notified_at", e.timeOfRecord()), text(p, "note"),
                            textOr(p, "notified_by", e.actorUserId())});
}

// A set-aside's aggregate is the patient: without its own id it is keyed by
// its event, so that two set-asides of one patient stay two rows.
void caseSetAside(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, IdsrSetAside{textOr(p, "set_aside_id", e.eventId()), textOr(p, "patient_id", ""),
                                textOr(p, "condition_code", ""), textOr(p, "icd10_code", ""),
                                text(p, "source_event_id"), textOr(p, "reason", "other"), text(p, "note"),
                                textOr(p, "set_aside_by", e.actorUserId()), e.timeOfRecord()});
}

constexpr EventHandler kRegisterHandlers[] = {
    {"register.birth_notified", birthNotified},   {"register.birth_certificate_issued", birthCertificateIssued},
    {"register.death_certified", deathCertified}, {"register.report_submitted", reportSubmitted},
    {"idsr.case_notified", caseNotified},         {"idsr.case_set_aside", caseSetAside},
};

}  // namespace

// Each table the handlers write must be in this list, or its old rows would outlive a reset and
// mix with the refolded ones.
void RegistersProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"birth_notifications", "birth_certificates", "death_certificates", "report_submissions",
                     "idsr_cases", "idsr_set_asides"});
}

void RegistersProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  dispatchByType(kRegisterHandlers, db, envelope);
}

}  // namespace morvanta::registers
