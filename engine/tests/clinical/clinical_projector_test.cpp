/*
 * Drives the clinical projector with signed events and checks the rows it leaves in the clinical
 * tables. The builders in Clinical sign an event at a chosen clock time, a ReceivingDevice takes
 * it in, and the tests read the result back as typed rows or as one text dump. Event order is the
 * main concern: endings arrive before what they end, amendments before their note, and server
 * times move an event after it was applied. Whatever the order, the same events have to settle on
 * the same rows, so many tests compare dumps of a live device with a rebuilt, fresh or reordered
 * one.
 */
#include "clinical/clinical_projector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "clinical/clinical_rows.h"
#include "clinical/diagnosis_codes.h"
#include "receiving_device.h"

namespace morvanta {
namespace {

using test::ReceivingDevice;

// The tables that the dumps and order comparisons cover. A table missing from this list would go
// uncompared in them, so a new clinical table has to be added here as well. The allergy and
// medication tables also hold rows that come from a patient's registration.
const std::vector<std::string> kClinicalTables = {"clinical_notes", "note_amendments", "problems", "orders",
                                                  "patient_documents", "clinical_reads", "patient_allergies",
                                                  "patient_medications", "vitals", "diagnosis_codes"};

// Takes hours and minutes, so at("09:30") gives 2026-03-04T09:30:00.000Z. The day and the width
// are fixed, which makes text order the same as time order and lets a test search a dump for a
// time.
std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

// Signs each event built through Clinical::on(). When a payload names no reader, uploader or
// recorder, the tests expect U-DOC in the row, which comes from this actor.
const Actor kDoctor{"U-DOC", "doctor"};

// Builds signed clinical events without delivering them; a test passes them to receive() in the
// order it wants to try. It holds the device by reference, so the device must outlive it.
struct Clinical {
  ReceivingDevice& d;
  // Adds the "clinical." prefix, so callers pass the bare type. Visit and cause travel in the
  // envelope as correlation and causation ids, and blob hashes as blob references, which lets a
  // test check what the projector takes from there and not from the payload.
  EventEnvelope on(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                   Json payload, const std::string& clock, std::optional<std::string> correlation = std::nullopt,
                   std::optional<std::string> causation = std::nullopt, std::vector<std::string> blobs = {}) {
    NewEvent e;
    e.eventType = "clinical." + type;
    e.aggregateType = aggregateType;
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    e.correlationId = std::move(correlation);
    e.causationId = std::move(causation);
    e.blobRefs = std::move(blobs);
    return d.sign(std::move(e), at(clock), kDoctor);
  }
  // The diagnoses go into the payload just as given, so a test can pass codes that are not yet
  // normalised. The visit appears both in the payload and as the correlation id.
  EventEnvelope note(const std::string& id, const std::string& clock, Json diagnoses = Json::array()) {
    return on("note_written", "note", id,
              {{"note_id", id}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"presenting_complaint", "Cough"},
               {"history", "Two weeks"}, {"examination", "Chest clear"}, {"assessment", "URTI"},
               {"plan", "Fluids"}, {"free_text", nullptr}, {"template_id", nullptr}, {"diagnoses", diagnoses},
               {"written_by", "U-DOC"}, {"mdcn_number", "12345"}},
              clock, "V-1");
  }
  // The payload names neither visit nor patient, so a note row created by an amendment alone can
  // learn its visit only from the correlation id. EV-NOTE is a fixed text here, not the id of a
  // note event the test has signed.
  EventEnvelope amended(const std::string& note, const std::string& amendment, const std::string& clock,
                        const std::string& plan) {
    return on("note_amended", "note", note,
              {{"note_id", note}, {"amendment_id", amendment}, {"amends_event_id", "EV-NOTE"},
               {"presenting_complaint", "Cough"}, {"history", "Two weeks"}, {"examination", "Chest clear"},
               {"assessment", "URTI"}, {"plan", plan}, {"free_text", nullptr}, {"diagnoses", Json::array()},
               {"reason", "Plan changed"}, {"amended_by", "U-DOC"}, {"mdcn_number", nullptr}},
              clock, "V-1", "EV-NOTE");
  }
  EventEnvelope problem(const std::string& id, const std::string& clock) {
    return on("problem_added", "problem", id,
              {{"patient_id", "P-1"}, {"problem_id", id}, {"icd10_code", "J06.9"}, {"term", "URTI"},
               {"noted_on", "2026-03-04"}, {"from_note_id", nullptr}},
              clock);
  }
  // The resolved_on date is the day after the event's own time, so a test can tell whether the row
  // took the payload's date or the event's.
  EventEnvelope resolved(const std::string& id, const std::string& clock, const std::string& reason) {
    return on("problem_resolved", "problem", id,
              {{"patient_id", "P-1"}, {"problem_id", id}, {"resolved_on", "2026-03-05"}, {"reason", reason}}, clock);
  }
  EventEnvelope order(const std::string& id, const std::string& clock, const std::string& kind = "lab") {
    return on("order_raised", "order", id,
              {{"order_id", id}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"kind", kind},
               {"detail", {{"notes", "Fasting"}}}, {"service_id", "SVC-FBC"}, {"raised_by", "U-DOC"}},
              clock, "V-1", "EV-NOTE");
  }
  // Like an amendment, a cancellation carries its visit only as the correlation id, which is where
  // a placeholder order gets it from.
  EventEnvelope orderCancelled(const std::string& id, const std::string& clock, const std::string& reason) {
    return on("order_cancelled", "order", id, {{"order_id", id}, {"reason", reason}}, clock, "V-1");
  }
  // The noted time follows the event's clock unless notedAt is given. A separate value shows that
  // a time in the payload stays put when the event's own time moves.
  EventEnvelope allergy(const std::string& id, const std::string& clock, const std::string& severity = "severe",
                        Json reaction = "Rash", const std::string& substance = "Penicillin",
                        const std::string& notedAt = "") {
    return on("allergy_recorded", "allergy", id,
              {{"patient_id", "P-1"}, {"allergy_id", id}, {"substance", substance}, {"reaction", reaction},
               {"severity", severity}, {"noted_at", at(notedAt.empty() ? clock : notedAt)},
               {"source", "consultation"}},
              clock);
  }
  // The id is Json so that it can be null. A null id makes the patient the aggregate, and the
  // allergy is then found by patient and substance, as is needed for rows from a registration.
  EventEnvelope allergyResolved(Json id, const std::string& clock, const std::string& substance = "Penicillin") {
    return on("allergy_resolved", id.is_null() ? "patient" : "allergy", id.is_null() ? "P-1" : id.get<std::string>(),
              {{"patient_id", "P-1"}, {"allergy_id", id}, {"substance", substance}, {"reason", "Tolerated"}}, clock);
  }
  EventEnvelope medication(const std::string& id, const std::string& clock, const std::string& drug = "Amlodipine") {
    return on("medication_recorded", "medication", id,
              {{"patient_id", "P-1"}, {"medication_id", id}, {"drug", drug}, {"dose", "5 mg"},
               {"frequency", "Once daily"}, {"route", "oral"}, {"started_on", "2026-01-10"},
               {"source", "consultation"}},
              clock);
  }
  // A null id works as in allergyResolved(): the patient is the aggregate and the drug's name
  // picks the row.
  EventEnvelope stopped(Json id, const std::string& clock, const std::string& drug = "Amlodipine") {
    return on("medication_stopped", id.is_null() ? "patient" : "medication",
              id.is_null() ? "P-1" : id.get<std::string>(),
              {{"patient_id", "P-1"}, {"medication_id", id}, {"drug", drug}, {"reason", "Ankle swelling"}}, clock);
  }
};

// The device is declared before the builders because members are initialised in that order and ev
// binds a reference to d.
struct ClinicalProjectorTest : ::testing::Test {
  ReceivingDevice d;
  Clinical ev{d};
  // Looks a row up by its key parts in order, such as patient and then substance. A missing row is
  // recorded as a failure but does not stop the test: a default Row comes back, so the checks that
  // follow can run without reading an empty optional.
  template <class Row, class... Keys>
  Row row(const Keys&... key) {
    std::optional<Row> r = rows::find<Row>(*d.engine.db, std::string(key)...);
    EXPECT_TRUE(r);
    return r.value_or(Row{});
  }
  std::string dump() { return d.dump(kClinicalTables); }
  // The registration of P-1 with one allergy and one medication, as the
  // registry writes it.
  EventEnvelope registration(const std::string& clock) {
    // Goes to the device directly because on() would put "clinical." before the type. The allergy
    // has no id and the medication is a bare name, so an ending of either has to name the
    // substance or the drug.
    return d.event("patient.registered", "P-1",
                   {{"patient_id", "P-1"}, {"hospital_number", "MVH/26/00001"}, {"surname", "Okafor"},
                    {"other_names", "Ada"}, {"date_of_birth", "1990-01-01"}, {"sex", "female"},
                    {"residential_address", "Ikeja"}, {"phone", "+2348030000000"},
                    {"allergies", Json::array({{{"substance", "Penicillin"}, {"severity", "mild"}}})},
                    {"current_medications", Json::array({"Amlodipine"})}},
                   at(clock));
  }
};

// Checks the pure list functions without a device: diagnoses() normalises what a payload holds,
// primaryCodeOf() picks one code, and diagnosesOf() reads the stored text back.
TEST(ClinicalDiagnosesTest, NormalisedListAndPrimaryCode) {
  struct Case {
    const char* name;
    Json given;
    // Compared as exact text, so the order of the keys counts, and so do the term and primary
    // fields that are filled in when the payload lacks them.
    const char* stored;
    // The first entry marked primary, otherwise the first entry of the list, and nothing for an
    // empty list.
    std::optional<std::string> primary;
  };
  // A mark counts only as the boolean true: with B marked by the text "true", both entries are
  // stored as false and A becomes primary by position. In the last case the bare text and the
  // number 7 are dropped, while the object whose code is the number 7 stays, with its code turned
  // into the text "7".
  const std::vector<Case> cases = {
      {"second marked primary",
       Json::array({{{"icd10_code", "J06.9"}, {"term", "URTI"}}, {{"icd10_code", "B54"}, {"primary", true}}}),
       R"([{"icd10_code":"J06.9","term":"URTI","primary":false},{"icd10_code":"B54","term":"","primary":true}])",
       "B54"},
      {"none marked", Json::array({{{"icd10_code", "J06.9"}}, {{"icd10_code", "B54"}}}),
       R"([{"icd10_code":"J06.9","term":"","primary":false},{"icd10_code":"B54","term":"","primary":false}])",
       "J06.9"},
      {"two marked", Json::array({{{"icd10_code", "A"}, {"primary", true}}, {{"icd10_code", "B"}, {"primary", true}}}),
       R"([{"icd10_code":"A","term":"","primary":true},{"icd10_code":"B","term":"","primary":true}])", "A"},
      {"primary as text", Json::array({{{"icd10_code", "A"}}, {{"icd10_code", "B"}, {"primary", "true"}}}),
       R"([{"icd10_code":"A","term":"","primary":false},{"icd10_code":"B","term":"","primary":false}])", "A"},
      {"empty", Json::array(), "[]", std::nullopt},
      {"not a list", "J06.9", "[]", std::nullopt},
      {"non-objects dropped", Json::array({"J06.9", 7, {{"icd10_code", 7}}}),
       R"([{"icd10_code":"7","term":"","primary":false}])", "7"},
  };
  for (const Case& c : cases) {
    const std::vector<Json> list = ClinicalProjector::diagnoses(c.given);
    EXPECT_EQ(dumpJson(Json(list)), c.stored) << c.name;
    EXPECT_EQ(ClinicalProjector::primaryCodeOf(list), c.primary) << c.name;
    // Reading the stored text and writing it again must give the same text, or a rebuilt row could
    // differ from a live one.
    EXPECT_EQ(dumpJson(Json(ClinicalProjector::diagnosesOf(c.stored))), c.stored) << c.name;
  }
  EXPECT_TRUE(ClinicalProjector::diagnosesOf("").empty());
  EXPECT_TRUE(ClinicalProjector::diagnosesOf(R"({"a":1})").empty());
  // Entries that are not objects are dropped here too, while an object without a code is kept: of
  // the two entries one remains.
  EXPECT_EQ(ClinicalProjector::diagnosesOf(R"([1,{"a":1}])").size(), 1u);
}

// An amendment that arrives first creates the note's row, and the note event fills that row in
// later without undoing the amendment.
TEST_F(ClinicalProjectorTest, NoteAmendedBeforeItWasWritten) {
  d.receive({ev.amended("N-1", "AM-1", "10:00", "Antibiotics")});
  ClinicalNote placeholder = row<ClinicalNote>("N-1");
  EXPECT_EQ(placeholder.writtenAt, "");
  EXPECT_EQ(placeholder.writtenEventId, "");
  EXPECT_EQ(placeholder.status, "amended");
  EXPECT_EQ(placeholder.diagnoses, "[]");
  // Taken from the correlation id, since the amendment's payload has no visit.
  EXPECT_EQ(placeholder.visitId, "V-1");
  EXPECT_EQ(placeholder.latestAmendmentId, "AM-1");
  EXPECT_EQ(placeholder.amendedAt, at("10:00"));

  // Delivered second although it is dated an hour earlier. It supplies the first version's text
  // and its written time, while status and latest amendment stay as the amendment set them.
  d.receive({ev.note("N-1", "09:00", Json::array({{{"icd10_code", "J06.9"}, {"term", "URTI"}}}))});
  ClinicalNote n = row<ClinicalNote>("N-1");
  EXPECT_EQ(n.writtenAt, at("09:00"));
  EXPECT_EQ(n.status, "amended");
  EXPECT_EQ(n.latestAmendmentId, "AM-1");
  EXPECT_EQ(n.plan, "Fluids");  // the note keeps its first version
  EXPECT_EQ(n.primaryIcd10, "J06.9");
  EXPECT_EQ(n.mdcnNumber, "12345");
  // The later of the two event times, 09:00 and 10:00, and not the time of the event applied last.
  EXPECT_EQ(n.updatedAt, at("10:00"));
  // The amended text lives in a row of its own: this one says Antibiotics while the note still
  // says Fluids.
  NoteAmendment a = row<NoteAmendment>("AM-1");
  EXPECT_EQ(a.plan, "Antibiotics");
  EXPECT_EQ(a.amendsEventId, "EV-NOTE");
  EXPECT_EQ(a.mdcnNumber, std::nullopt);

  // A note without diagnoses.
  d.receive({ev.note("N-2", "09:30")});
  EXPECT_EQ(row<ClinicalNote>("N-2").diagnoses, "[]");
  EXPECT_EQ(row<ClinicalNote>("N-2").primaryIcd10, std::nullopt);
  EXPECT_EQ(row<ClinicalNote>("N-2").status, "current");
}

// The second raise of O-1 is dated 08:00, before the first, and still does not replace it. An
// earlier time gives a creating event no claim on a row that is already filled.
TEST_F(ClinicalProjectorTest, CreatingEventsKeepTheFirstRow) {
  const EventEnvelope raise = ev.order("O-1", "09:00");
  d.receive({raise, ev.order("O-1", "08:00", "imaging")});
  ClinicalOrder o = row<ClinicalOrder>("O-1");
  EXPECT_EQ(o.kind, "lab");  // a second, different raise changes nothing
  EXPECT_EQ(o.detail, R"({"notes":"Fasting"})");
  EXPECT_EQ(o.causationId, "EV-NOTE");
  EXPECT_EQ(o.status, "raised");
  // Taken before the repeat is delivered, so that the comparison below covers all the clinical
  // tables and not just the order.
  const std::string before = dump();

  // The same raise applied again at its server time a minute later changes
  // nothing: the order keeps the time it was raised at.
  d.receive({ReceivingDevice::stamped(raise, at("09:01"))});
  EXPECT_EQ(row<ClinicalOrder>("O-1").raisedAt, at("09:00"));
  EXPECT_EQ(dump(), before);
}

// A cancellation and a resolution each leave a placeholder that already has its final status. The
// creating event then has to fill in the details and leave that status alone.
TEST_F(ClinicalProjectorTest, EndingsBeforeWhatTheyEnd) {
  d.receive({ev.orderCancelled("O-1", "09:30", "Duplicate"), ev.resolved("PR-1", "10:00", "Settled")});
  ClinicalOrder placeholder = row<ClinicalOrder>("O-1");
  EXPECT_EQ(placeholder.raisedAt, "");
  EXPECT_EQ(placeholder.kind, "");
  EXPECT_EQ(placeholder.detail, "{}");
  EXPECT_EQ(placeholder.status, "cancelled");
  // The cancellation's payload has only the order id and the reason, so the visit can come only
  // from the correlation id.
  EXPECT_EQ(placeholder.visitId, "V-1");
  EXPECT_EQ(row<Problem>("PR-1").addedAt, "");
  EXPECT_EQ(row<Problem>("PR-1").status, "resolved");

  d.receive({ev.order("O-1", "09:00"), ev.problem("PR-1", "09:00")});
  ClinicalOrder o = row<ClinicalOrder>("O-1");
  EXPECT_EQ(o.status, "cancelled");
  EXPECT_EQ(o.kind, "lab");
  EXPECT_EQ(o.raisedAt, at("09:00"));
  EXPECT_EQ(o.cancelReason, "Duplicate");
  // The cancellation's 09:30 stays, because the raise that was applied after it is dated 09:00.
  EXPECT_EQ(o.updatedAt, at("09:30"));
  Problem p = row<Problem>("PR-1");
  EXPECT_EQ(p.status, "resolved");
  EXPECT_EQ(p.notedOn, "2026-03-04");
  // The date stated in the payload, a day after the event's own time.
  EXPECT_EQ(p.resolvedOn, "2026-03-05");
  EXPECT_EQ(p.resolvedReason, "Settled");
}

// Two devices can cancel the same order, and each must settle on the same reason. The event id
// decides, not the clock: the second cancellation is dated ten minutes earlier and still wins.
TEST_F(ClinicalProjectorTest, TwoCancellationsKeepTheGreaterEventId) {
  const EventEnvelope first = ev.orderCancelled("O-1", "09:30", "Wrong test");
  const EventEnvelope second = ev.orderCancelled("O-1", "09:20", "Patient declined");
  // The expectations below depend on ids that rise in signing order, so the test stops here if
  // they do not.
  ASSERT_LT(first.eventId(), second.eventId());
  // The winner is delivered before the loser, so the projector cannot pass by simply keeping
  // whichever came last.
  d.receive({ev.order("O-1", "09:00"), second, first});
  EXPECT_EQ(row<ClinicalOrder>("O-1").cancelReason, "Patient declined");
  // The time of update is settled apart from the reason: the losing cancellation, dated 09:30,
  // still moves it past the winner's 09:20.
  EXPECT_EQ(row<ClinicalOrder>("O-1").updatedAt, at("09:30"));
  // Applied again at its server time, the other one still does not stand.
  d.receive({ReceivingDevice::stamped(first, at("09:40"))});
  EXPECT_EQ(row<ClinicalOrder>("O-1").cancelReason, "Patient declined");
  EXPECT_EQ(row<ClinicalOrder>("O-1").cancelledAt, at("09:20"));
}

// Allergies and medications can end and begin again, so the latest recording or ending decides
// whether a row is current. Rows are keyed by patient and name, which is why AL-2 lands in the row
// that AL-1 created.
TEST_F(ClinicalProjectorTest, AllergyAndMedicationLifecycles) {
  // Recorded at 10:00, resolved at 11:00: resolved either way.
  d.receive({ev.allergyResolved("AL-1", "11:00"), ev.allergy("AL-1", "10:00")});
  PatientAllergy a = row<PatientAllergy>("P-1", "Penicillin");
  EXPECT_EQ(a.resolvedAt, at("11:00"));
  EXPECT_EQ(a.recordedAt, at("10:00"));
  EXPECT_EQ(a.reaction, "Rash");
  EXPECT_EQ(a.severity, "severe");  // the recording fills the placeholder's details
  EXPECT_EQ(a.source, "consultation");
  // Recorded again at 12:00: current again.
  d.receive({ev.allergy("AL-2", "12:00", "moderate", nullptr)});
  a = row<PatientAllergy>("P-1", "Penicillin");
  EXPECT_EQ(a.resolvedAt, std::nullopt);
  EXPECT_EQ(a.resolvedReason, std::nullopt);
  EXPECT_EQ(a.severity, "moderate");
  // The newer recording's null replaces the earlier "Rash"; details of two recordings are not
  // merged.
  EXPECT_EQ(a.reaction, std::nullopt);
  EXPECT_EQ(a.allergyId, "AL-2");
  // The first recording's time stays, although the other details now come from the 12:00 one.
  EXPECT_EQ(a.recordedAt, at("10:00"));

  // Substances differing in case are two rows; an event without a substance is skipped.
  d.receive({ev.allergy("AL-3", "12:00", "mild", "Hives", "penicillin"),
             ev.on("allergy_recorded", "allergy", "AL-4", {{"patient_id", "P-1"}}, "12:00")});
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM patient_allergies"), 2);

  // A stop at 11:00 before its recording of 10:00.
  d.receive({ev.stopped("M-1", "11:00"), ev.medication("M-1", "10:00")});
  PatientMedication m = row<PatientMedication>("P-1", "Amlodipine");
  EXPECT_EQ(m.stoppedAt, at("11:00"));
  EXPECT_EQ(m.stopReason, "Ankle swelling");
  EXPECT_EQ(m.recordedAt, at("10:00"));
  EXPECT_EQ(m.dose, "5 mg");
  EXPECT_EQ(m.startedOn, "2026-01-10");
  EXPECT_EQ(m.medicationId, "M-1");
}

// Registration and clinical events share the allergy and medication rows. An ending from the
// clinical side may mark a registration row, and a consultation recording may take it over.
TEST_F(ClinicalProjectorTest, RegistrationRowsTakenOverOrEnded) {
  // Both endings have a null id and must find their rows by substance and by drug.
  d.receive({registration("08:00"), ev.allergyResolved(nullptr, "09:00"), ev.stopped(nullptr, "09:00")});
  PatientAllergy a = row<PatientAllergy>("P-1", "Penicillin");
  EXPECT_EQ(a.source, "registration");
  EXPECT_EQ(a.resolvedAt, at("09:00"));
  EXPECT_EQ(a.resolvedReason, "Tolerated");
  EXPECT_EQ(a.clinicalUpdatedAt, at("09:00"));
  EXPECT_EQ(row<PatientMedication>("P-1", "Amlodipine").source, "registration");
  EXPECT_EQ(row<PatientMedication>("P-1", "Amlodipine").stoppedAt, at("09:00"));

  // Reset and replay clear the endings and set them again from the same events.
  const std::string live = dump();
  // Clears what clinical events wrote into the registration's row but keeps the row itself, which
  // is why the lookup after it still finds one.
  ClinicalProjector().reset(*d.engine.db);
  a = row<PatientAllergy>("P-1", "Penicillin");
  EXPECT_EQ(a.resolvedAt, std::nullopt);
  EXPECT_EQ(a.clinicalEventId, std::nullopt);
  // The direct reset() above emptied the clinical rows. With the cursor gone as well, rebuild()
  // runs the clinical events again from the start.
  d.engine.db->exec("DELETE FROM projection_cursors WHERE projector = 'clinical'");
  d.engine.runner->rebuild();
  EXPECT_EQ(dump(), live);

  // Recorded in consultation: taken over, with the recording's id; a later
  // change of the registration record neither deletes nor doubles it.
  d.receive({ev.allergy("AL-9", "10:00")});
  // The recording at 10:00 is later than the resolution at 09:00, so the row becomes current again
  // as it changes source.
  EXPECT_EQ(row<PatientAllergy>("P-1", "Penicillin").source, "consultation");
  EXPECT_EQ(row<PatientAllergy>("P-1", "Penicillin").allergyId, "AL-9");
  EXPECT_EQ(row<PatientAllergy>("P-1", "Penicillin").resolvedAt, std::nullopt);
  // The update lists Penicillin, now held by the consultation, and Latex, which is new. The first
  // must leave the taken-over row as it is, and the second must add a registration row.
  d.receive({d.event("patient.updated", "P-1",
                     {{"patient_id", "P-1"},
                      {"changes", {{"allergies", Json::array({{{"substance", "Penicillin"}, {"severity", "mild"}},
                                                              {{"substance", "Latex"}}})}}}},
                     at("11:00"))});
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM patient_allergies WHERE substance = 'Penicillin'"), 1);
  EXPECT_EQ(row<PatientAllergy>("P-1", "Penicillin").source, "consultation");
  EXPECT_EQ(row<PatientAllergy>("P-1", "Latex").source, "registration");
}

// The stop is written on a row that the registration supplied, so it depends on two projectors.
// Replaying the patients must not lose it.
TEST_F(ClinicalProjectorTest, AChangeOfThePatientsVersionKeepsTheConsultationsStops) {
  d.receive({registration("08:00"), ev.stopped(nullptr, "09:00")});
  const std::string live = dump();
  // Makes the stored version of the patients projector differ from the current one, which is what
  // leads rebuild() to replay it.
  d.engine.db->exec("UPDATE projection_cursors SET version = 1 WHERE projector = 'patients'");
  EXPECT_EQ(d.engine.runner->rebuild(), 2);  // the patients, and the clinical record after them
  PatientMedication m = row<PatientMedication>("P-1", "Amlodipine");
  EXPECT_EQ(m.stoppedAt, at("09:00"));
  EXPECT_EQ(m.stopReason, "Ankle swelling");
  EXPECT_EQ(dump(), live);
}

// Gives the projector full payloads next to nearly empty ones, to fix what it takes from the
// envelope or fills in by default when a field is missing.
TEST_F(ClinicalProjectorTest, ReadingsDocumentsAndReads) {
  d.receive({ev.on("vitals_recorded", "visit", "V-1",
                   {{"visit_id", "V-1"}, {"patient_id", "P-1"}, {"recorded_at", at("09:58")},
                    {"vitals", {{"temperature_c", 372}, {"weight_g", 70500}, {"height_mm", 1720}}},
                    {"recorded_by", "U-NURSE"}, {"notes", nullptr}},
                   "10:00", "V-1"),
             ev.on("vitals_recorded", "visit", "V-2", {{"vitals", "none"}}, "10:05"),
             ev.on("document_attached", "document", "D-1",
                   {{"patient_id", "P-1"}, {"visit_id", nullptr}, {"title", "Referral"}}, "10:10", std::nullopt,
                   std::nullopt, {std::string(64, 'a')}),
             ev.on("break_glass", "patient_record", "P-1",
                   {{"patient_id", "P-1"}, {"reason", "Emergency"}, {"opened_by", "U-DOC"}, {"scope", "full"}},
                   "10:20"),
             ev.on("record_read", "patient_record", "P-1",
                   {{"patient_id", "P-1"}, {"visit_id", nullptr}, {"what", "full"}, {"read_by", "U-DOC"},
                    {"break_glass", true}, {"reason", "Emergency"}},
                   "10:20"),
             ev.on("record_read", "patient_record", "P-1", {{"patient_id", "P-1"}, {"break_glass", "true"}}, "10:30")});
  Statement v = d.engine.db->prepareOnce(Vital::table().select() + " ORDER BY recorded_at");
  std::vector<Vital> readings = rows::readAll<Vital>(v);
  ASSERT_EQ(readings.size(), 2u);
  // The time stated in the payload, two minutes before the event's own 10:00.
  EXPECT_EQ(readings[0].recordedAt, at("09:58"));
  EXPECT_EQ(readings[0].recordedBy, "U-NURSE");
  EXPECT_EQ(readings[0].category, "");
  EXPECT_EQ(readings[0].source, "consultation");
  // The payload's whole number is stored unchanged and counts tenths of a degree, so 372 is 37.2.
  EXPECT_EQ(readings[0].temperatureTenths, 372);
  EXPECT_EQ(readings[0].weightG, 70500);
  // The second reading names its visit only as the aggregate id, and that is not used as a
  // fallback. Its vitals are a text and not an object, yet it still gets a row, with no
  // measurements.
  EXPECT_EQ(readings[1].visitId, "");  // no visit's trend includes it
  EXPECT_EQ(readings[1].recordedBy, "U-DOC");
  EXPECT_EQ(readings[1].pulse, std::nullopt);

  PatientDocument doc = row<PatientDocument>("D-1");
  EXPECT_EQ(doc.kind, "other");
  // Comes from the envelope's blob references; the payload has no hash. The 64 characters are the
  // length of a SHA-256 in hexadecimal.
  EXPECT_EQ(doc.blobSha256, std::string(64, 'a'));
  EXPECT_EQ(doc.mediaType, "application/octet-stream");
  EXPECT_EQ(doc.uploadedBy, "U-DOC");
  EXPECT_EQ(doc.visitId, std::nullopt);

  Statement r = d.engine.db->prepareOnce(ClinicalRead::table().select() + " ORDER BY read_at");
  std::vector<ClinicalRead> reads = rows::readAll<ClinicalRead>(r);
  ASSERT_EQ(reads.size(), 2u);  // the break-glass event itself has none
  EXPECT_EQ(reads[0].what, "full");
  EXPECT_TRUE(reads[0].breakGlass);
  EXPECT_EQ(reads[0].reason, "Emergency");
  EXPECT_EQ(reads[1].what, "summary");
  EXPECT_FALSE(reads[1].breakGlass);  // only the boolean true counts
  EXPECT_EQ(reads[1].readBy, "U-DOC");

  // Signed events carry no fractions; a reader meets them all the same.
  Json loose = ev.on("vitals_recorded", "visit", "V-3", {{"visit_id", "V-3"}}, "11:00").toJson();
  loose["payload"]["vitals"] = {{"temperature_c", 368.7}, {"pulse", 1e300}, {"spo2", "97"}};
  ClinicalProjector().apply(*d.engine.db, EventEnvelope::fromJson(loose));
  Statement t = d.engine.db->prepareOnce("SELECT temperature_tenths, pulse, spo2 FROM vitals WHERE visit_id = 'V-3'");
  ASSERT_TRUE(t.step());
  // Cut off and not rounded: 368.7 becomes 368, where rounding would give 369.
  EXPECT_EQ(t.int64(0), 368);
  // 1e300 does not fit a 64-bit integer, so the column stays null and no overflowing conversion is
  // stored. The text "97" below is not read as a number either.
  EXPECT_TRUE(t.isNull(1));
  EXPECT_TRUE(t.isNull(2));
}

// Each set is small because the number of orders grows fast: three events have 6 and four have 24.
TEST_F(ClinicalProjectorTest, EdgeCaseSetsComeOutTheSameInEveryOrder) {
  // The fixture's device signs all the events, and a separate device receives each set. The first
  // set holds a tie, two amendments both dated 10:00, which must be settled by something other
  // than time or arrival.
  const std::vector<std::vector<EventEnvelope>> sets = {
      // Amended before written, and two amendments.
      {ev.note("N-1", "09:00"), ev.amended("N-1", "AM-1", "10:00", "Antibiotics"),
       ev.amended("N-1", "AM-2", "10:00", "Refer"), ev.amended("N-1", "AM-0", "09:30", "Rest")},
      // Coded diagnoses on a note amended before it is written.
      {ev.note("N-2", "09:00",
               Json::array({{{"icd10_code", " a00.9 "}, {"term", "Cholera"}}, {{"icd10_code", "J06.9"}}})),
       ev.amended("N-2", "AM-1", "09:30", "Rest"), ev.problem("PR-2", "09:10")},
      // Cancel before raise; two cancellations from two devices.
      {ev.order("O-1", "09:00"), ev.orderCancelled("O-1", "09:30", "Wrong test"),
       ev.orderCancelled("O-1", "09:20", "Patient declined")},
      // Resolve before add, and resolved twice.
      {ev.problem("PR-1", "09:00"), ev.resolved("PR-1", "10:00", "Settled"), ev.resolved("PR-1", "09:30", "Better")},
      // Recorded, resolved, recorded again.
      {ev.allergy("AL-1", "10:00", "severe", "Rash"), ev.allergyResolved("AL-1", "11:00"),
       ev.allergy("AL-2", "12:00", "moderate", nullptr)},
      // A stop before its recording, and a stopped drug recorded again.
      {ev.medication("M-1", "10:00"), ev.stopped("M-1", "11:00"), ev.medication("M-2", "09:00", "Metformin"),
       ev.stopped("M-2", "09:30", "Metformin"), ev.medication("M-3", "10:00", "Metformin")},
  };
  for (const auto& events : sets) {
    ReceivingDevice device;  // a log of this set alone, for the rebuild
    test::expectSameInEveryOrder(device.replay({"clinical"}), events, kClinicalTables);
    // Stops after the first failing set, so that one fault does not bury its own message under
    // those of the later sets.
    if (HasFailure()) return;
  }
}

// Each written note's and added problem's codes are found under their key,
// trimmed and upper-cased, with the record's patient and time; a note only
// amended so far holds none until it is written.
TEST_F(ClinicalProjectorTest, CodesAreKeptFromWrittenNotesAndAddedProblems) {
  // Turns each found code into one line of text and sorts the lines, so the expectations do not
  // depend on the order in which the lookup returns them.
  const auto lines = [&](const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const DiagnosisCode& c : recordedDiagnosisCodes(*d.engine.db, prefixes)) {
      out.push_back(c.kind + "|" + c.sourceId + "|" + std::to_string(c.position) + "|" + c.patientId + "|" + c.code +
                    "|" + c.term + "|" + c.at);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  d.receive({ev.amended("N-1", "AM-1", "10:00", "Rest")});
  EXPECT_TRUE(lines({""}).empty());
  d.receive({ev.note("N-1", "09:00",
                     Json::array({{{"icd10_code", "J06.9"}, {"term", "URTI"}}, {{"icd10_code", " a00.9 "}, {"term", "Cholera"}}})),
             ev.resolved("PR-1", "09:30", "Settled"), ev.problem("PR-1", "09:10")});
  // J06.9 matches two of the prefixes but is listed once per record. The code " a00.9 " is found
  // under A00 and still comes back as it was written, spaces and lower case included.
  EXPECT_EQ(lines({"A00", "J06", "J06.9"}),
            (std::vector<std::string>{"note|N-1|0|P-1|J06.9|URTI|" + at("09:00"),
                                      "note|N-1|1|P-1| a00.9 |Cholera|" + at("09:00"),
                                      "problem|PR-1|0|P-1|J06.9|URTI|" + at("09:10")}));
  EXPECT_EQ(lines({"A01", "J07"}), std::vector<std::string>{});
  const std::string before = dump();
  d.engine.runner->rebuild();
  EXPECT_EQ(dump(), before);
}

// Delivers events, then the same events with server times a minute later, and expects the dump to
// differ only in times. Two columns keep their first value and are masked before comparing.
TEST_F(ClinicalProjectorTest, AServerTimeChangesOnlyTimeColumns) {
  const std::vector<EventEnvelope> events = {
      ev.note("N-1", "09:00"),          ev.amended("N-1", "AM-1", "10:00", "Antibiotics"),
      ev.order("O-1", "09:05"),         ev.orderCancelled("O-1", "09:30", "Wrong test"),
      ev.problem("PR-1", "09:10"),      ev.resolved("PR-1", "09:40", "Settled"),
      ev.allergy("AL-1", "09:15", "severe", "Rash", "Penicillin", "08:58"), ev.medication("M-1", "09:20"),
      ev.stopped("M-1", "09:50")};
  d.receive(events);
  const std::string before = dump();
  // Equal first and last positions mean that the time occurs exactly once. The masking further
  // down replaces only the first occurrence, so it relies on this.
  EXPECT_EQ(before.find(at("09:20")), before.rfind(at("09:20")));  // the medication's first time alone
  EXPECT_EQ(before.find(at("09:05")), before.rfind(at("09:05")));  // the order's raised time alone
  const std::vector<EventEnvelope> later = ReceivingDevice::stampedLater(events, std::chrono::minutes(1));
  d.receive(later);
  // A medication's first time stays the earliest this device saw of its
  // recordings, and an order keeps the time it was raised at: a later stamp
  // moves neither.
  const std::set<std::string> firstSeen = {"patient_medications.recorded_at", "orders.raised_at"};
  // This device has seen only the stamped events. Apart from the masked columns it must match the
  // one that saw both versions, or the outcome would depend on what arrived before the server
  // times.
  ReceivingDevice fresh;
  fresh.receive(later);
  EXPECT_EQ(test::dumpTables(*d.engine.db, kClinicalTables, firstSeen),
            test::dumpTables(*fresh.engine.db, kClinicalTables, firstSeen));
  EXPECT_EQ(row<PatientMedication>("P-1", "Amlodipine").recordedAt, at("09:20"));
  EXPECT_EQ(row<ClinicalOrder>("O-1").raisedAt, at("09:05"));
  // Each time moved by a minute, nothing else.
  std::string moved = test::dumpTables(*d.engine.db, kClinicalTables, firstSeen);
  std::string expected = before;
  // Puts "~" where the dump of the second delivery has a masked column, so that the two texts can
  // be compared whole.
  expected.replace(expected.find(at("09:20")), at("09:20").size(), "~");
  expected.replace(expected.find(at("09:05")), at("09:05").size(), "~");
  // Counts down so that each time moves once: 09:40 becomes 09:41 after 41 has been handled.
  // Counting up would meet 09:41 again and push it further. The allergy's noted time of 08:58 does
  // not match the T09 pattern, so the payload's time is expected to stay.
  for (int minute = 59; minute >= 0; --minute) {
    char from[8], to[8];
    std::snprintf(from, sizeof from, "T09:%02d", minute);
    std::snprintf(to, sizeof to, "T09:%02d", minute + 1);
    for (std::size_t pos; (pos = expected.find(from)) != std::string::npos;) expected.replace(pos, 6, to);
  }
  // The amendment at 10:00 lies outside the hour the loop covers and is moved separately.
  for (std::size_t pos; (pos = expected.find("T10:00")) != std::string::npos;) expected.replace(pos, 6, "T10:01");
  EXPECT_EQ(moved, expected);
}

// Two amendments of a note whose order a time of record reverses: the
// latest stands, decided again whichever came first and whenever the time
// arrived.
TEST_F(ClinicalProjectorTest, TheLatestAmendmentFollowsATimeOfRecordThatMoves) {
  // As signed, AM-1 at 10:40 is the latest. Its time of record, 10:20, puts it before AM-2 at
  // 10:30, so AM-2 has to take over. The note's updated_at is left out of the comparison.
  test::expectSameWhenATimeMoves(d.replay({"clinical"}), {ev.note("N-1", "09:00")},
                                 ev.amended("N-1", "AM-1", "10:40", "Antibiotics"),
                                 ev.amended("N-1", "AM-2", "10:30", "Refer"), at("10:20"), kClinicalTables,
                                 {"clinical_notes.updated_at"});
  const ClinicalNote n = row<ClinicalNote>("N-1");
  EXPECT_EQ(std::tie(n.latestAmendmentId, n.amendedAt), std::make_tuple(std::optional<std::string>("AM-2"),
                                                                          std::optional<std::string>(at("10:30"))));
}

// The latest recording or ending of an allergy or a medication decides its
// clinical fields. When the one that decided moves earlier than another the
// device had already set aside, the other stands, whenever the time arrived.
TEST(ClinicalLifecycle, AnAllergyOrMedicationFollowsATimeOfRecordThatMovesEarlier) {
  // Events before, then a (the latest as signed, which moves to 10:00, before b), then b.
  struct Case {
    const char* name;
    // A function and not a ready list, because each case signs its events on a device of its own
    // that does not exist until the loop below.
    std::function<std::vector<EventEnvelope>(Clinical&)> events;
  };
  // In the first case the recording moves from 12:00 to 10:00, so the resolution at 11:00 becomes
  // the latest and the allergy ends up resolved. The other cases turn on the same change of order
  // between the last two events.
  const std::vector<Case> cases = {
      {"a recording moves before its resolution",
       [](Clinical& ev) { return std::vector{ev.allergy("AL-1", "12:00"), ev.allergyResolved("AL-1", "11:00")}; }},
      {"a resolution moves before a new recording",
       [](Clinical& ev) {
         return std::vector{ev.allergy("AL-1", "09:00"), ev.allergyResolved("AL-1", "12:00"),
                            ev.allergy("AL-2", "11:00", "moderate", "Wheeze")};
       }},
      {"a recording moves before another recording",
       [](Clinical& ev) { return std::vector{ev.allergy("AL-1", "12:00"), ev.allergy("AL-2", "11:00", "mild")}; }},
      {"a medication moves before its stop",
       [](Clinical& ev) { return std::vector{ev.medication("M-1", "12:00"), ev.stopped("M-1", "11:00")}; }},
      {"a stop moves before a new recording",
       [](Clinical& ev) {
         return std::vector{ev.medication("M-1", "09:00"), ev.stopped("M-1", "12:00"), ev.medication("M-2", "11:00")};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceivingDevice d;
    Clinical ev{d};
    std::vector<EventEnvelope> before = c.events(ev);
    // Taken from the back: the last event is b, the one before it is a, and whatever remains,
    // possibly nothing, is delivered as the events before them.
    const EventEnvelope b = before.back();
    before.pop_back();
    const EventEnvelope a = before.back();
    before.pop_back();
    // The first recorded times are left out of the comparison, since they depend on which times a
    // device has seen.
    test::expectSameWhenATimeMoves(d.replay({"clinical"}), before, a, b, at("10:00"), kClinicalTables,
                                   {"patient_allergies.recorded_at", "patient_medications.recorded_at"});
    // Compares pointers and not text. That works because c refers to an element of cases itself
    // and the case names are different literals.
    if (c.name == cases.back().name) {
      // The second recording stands, current again.
      const std::optional<PatientMedication> m = rows::find<PatientMedication>(*d.engine.db, std::string("P-1"),
                                                                               std::string("Amlodipine"));
      ASSERT_TRUE(m);
      // The stop of M-1 moved from 12:00 to 10:00, which leaves the recording of M-2 at 11:00 as
      // the latest.
      EXPECT_EQ(m->medicationId, "M-2");
      EXPECT_EQ(m->stoppedAt, std::nullopt);
      EXPECT_EQ(m->clinicalUpdatedAt, at("11:00"));
    }
  }
}

}  // namespace
}  // namespace morvanta
