/*
 * Checks how the clinical service logs views of a patient's record, how an emergency grant changes
 * that logging, and what the summary and vitals trend give back. The tests drive the service
 * against a clock they set themselves, then compare returned events, stored row counts and query
 * results. Some rows go in through plain SQL, so that a test can choose timestamps, statuses or
 * sources directly. Results depend on elapsed time and on earlier calls, so moving a clock change
 * or a call changes what later lines should expect.
 */
#include <gtest/gtest.h>

#include "clinical_fixture.h"
#include "clock/clock.h"

namespace morvanta::test {
namespace {

const Actor kNurse{"U-NURSE", "nurse"};

VitalSigns pulse(std::int64_t perMinute) {
  VitalSigns v;
  v.pulse = perMinute;
  return v;
}

struct ReadsTest : ClinicalTest {
  // Moves the device clock to an absolute time, backwards as well as forwards; the summary test
  // relies on going back.
  void at(const std::string& time) { m.clock.set(parseTime(time)); }
  std::int64_t reads() { return m.scalar("SELECT COUNT(*) FROM clinical_reads"); }
  // An empty result means the read was accepted but not stored, because the same view was logged a
  // short while before.
  std::optional<EventEnvelope> read(const std::string& what, const Actor& actor = kDoctor,
                                    const std::string& patientId = "P-1") {
    return clinical.recordRead(patientId, actor, what);
  }
  void sql(const std::string& text) { m.db->prepare(text).run(); }
  // Writes the row directly, so any mix of start time and status can be set up. The three
  // placeholders take id, startsAt and status in that order.
  void appointment(const std::string& id, const std::string& startsAt, const std::string& status) {
    m.db->prepare("INSERT INTO appointments (appointment_id, patient_id, starts_at, duration_minutes, type, status, "
                  "booked_at, booked_event_id, updated_at, updated_event_id) VALUES (?, 'P-1', ?, 15, 'review', ?, "
                  "'2026-03-01T08:00:00.000Z', 'EV', '', '')")
        .bindAll(id, startsAt, status)
        .run();
  }
};

TEST_F(ReadsTest, ARepeatedReadWithinTenMinutesIsLoggedOnce) {
  struct Step {
    std::string time;
    std::string what;
    Actor actor;
    bool logged;
  };
  const std::vector<Step> steps = {
      {"2026-03-04T10:00:00.000Z", "notes", kDoctor, true},
      {"2026-03-04T10:09:59.000Z", "notes", kDoctor, false},
      {"2026-03-04T10:09:59.000Z", "summary", kDoctor, true},  // another view
      {"2026-03-04T10:09:59.000Z", "notes", kNurse, true},     // another user
      {"2026-03-04T10:10:01.000Z", "notes", kDoctor, true},    // 600 s after the first stored read
      {"2026-03-04T10:10:02.000Z", "notes", kDoctor, false},
  };
  // The steps share one log and must run in this order. The suppressed read at 10:09:59 does not
  // restart the window: if it did, the read at 10:10:01, two seconds later, would be suppressed
  // too. The one at 10:10:02 is measured from the read stored a second earlier.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time + " " + s.what + " " + s.actor.userId);
    at(s.time);
    const std::optional<EventEnvelope> logged = read(s.what, s.actor);
    ASSERT_EQ(logged.has_value(), s.logged);
  }
  // Only the steps marked true leave a row: the first, third, fourth and fifth.
  EXPECT_EQ(reads(), 4);

  at("2026-03-04T11:00:00.000Z");
  // Dereferencing is sound only because this read is logged: no step above used the "full" view.
  // The blank reason must come out as null in the payload, not as spaces.
  const EventEnvelope e = *clinical.recordRead("P-1", kDoctor, "full", "V-1", false, "  ");
  EXPECT_EQ(e.aggregateType(), "patient_record");
  EXPECT_EQ(e.aggregateId(), "P-1");
  EXPECT_EQ(e.correlationId(), "V-1");
  EXPECT_EQ(e.payload(), (Json{{"patient_id", "P-1"},
                               {"visit_id", "V-1"},
                               {"what", "full"},
                               {"read_by", kDoctor.userId},
                               {"break_glass", false},
                               {"reason", nullptr}}));

  // View names are matched exactly, so a capital letter is enough for a refusal. The count stays
  // at five, four from the steps plus the "full" read, because a refused name stores nothing.
  for (const std::string bad : {"Notes", "labs", ""}) {
    EXPECT_EQ(refusal([&] { read(bad); }), "\"" + bad + "\" is not a clinical view.");
  }
  EXPECT_EQ(reads(), 5);
}

TEST_F(ReadsTest, BreakGlassLogsBothEventsAndHoldsTheGrantUntilCleared) {
  // refusal returns the message followed by the field and its hint in brackets. A reason of spaces
  // counts as missing, and the refusal must leave neither a grant nor a logged read.
  EXPECT_EQ(refusal([&] { clinical.breakGlass("P-1", kNurse, "   "); }),
            "Give the reason for opening this record outside your scope; it is reported to management. "
            "[reason: Give a reason.]");
  EXPECT_FALSE(clinical.hasBreakGlass(kNurse.userId, "P-1"));
  EXPECT_EQ(reads(), 0);

  read("full", kNurse);  // a read just before does not stop the break-glass read
  const std::int64_t seq = m.store->ownMaxSeq();
  EXPECT_EQ(clinical.breakGlass("P-1", kNurse, "  Emergency  "), BreakGlassGrant{"Emergency"});
  // Index 0 is the nurse's ordinary read, so the two events of the break-glass call follow at 1
  // and 2.
  const std::vector<EventEnvelope> events = m.store->byAggregate("patient_record", "P-1");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(m.store->ownMaxSeq(), seq + 2);
  const EventEnvelope& opened = events[1];
  const EventEnvelope& logged = events[2];
  EXPECT_EQ(opened.eventType(), "clinical.break_glass");
  EXPECT_EQ(opened.payload(),
            (Json{{"patient_id", "P-1"}, {"reason", "Emergency"}, {"opened_by", kNurse.userId}, {"scope", "full"}}));
  EXPECT_EQ(logged.eventType(), "clinical.record_read");
  // The read names the opening event as its cause, which ties the two together in the log. No
  // visit was given, so there is no correlation id.
  EXPECT_EQ(logged.causationId(), opened.eventId());
  EXPECT_EQ(logged.correlationId(), std::nullopt);
  EXPECT_EQ(logged.payload(), (Json{{"patient_id", "P-1"},
                                    {"visit_id", nullptr},
                                    {"what", "full"},
                                    {"read_by", kNurse.userId},
                                    {"break_glass", true},
                                    {"reason", "Emergency"}}));

  EXPECT_TRUE(clinical.hasBreakGlass(kNurse.userId, "P-1"));
  // A grant belongs to one user and one patient together; neither another user nor another patient
  // gains from it.
  EXPECT_FALSE(clinical.hasBreakGlass(kDoctor.userId, "P-1"));
  EXPECT_FALSE(clinical.hasBreakGlass(kNurse.userId, "P-2"));
  // Opening the record again replaces the held reason instead of keeping the first one.
  clinical.breakGlass("P-1", kNurse, "Still needed");
  EXPECT_EQ(clinical.breakGlassGrant(kNurse.userId, "P-1"), BreakGlassGrant{"Still needed"});

  // While a grant is held every read is logged, however close together.
  const std::int64_t before = reads();
  for (int i = 0; i < 2; ++i) {
    const std::optional<EventEnvelope> e = clinical.recordRead("P-1", kNurse, "notes", std::nullopt, true, "Still needed");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->payload()["break_glass"], true);
    EXPECT_EQ(e->payload()["reason"], "Still needed");
  }
  EXPECT_EQ(reads(), before + 2);

  clinical.clearBreakGlass();
  EXPECT_FALSE(clinical.hasBreakGlass(kNurse.userId, "P-1"));
  EXPECT_EQ(clinical.breakGlassGrant(kNurse.userId, "P-1"), std::nullopt);
}

TEST_F(ReadsTest, TheSummaryShowsWhatIsCurrent) {
  at("2026-03-04T10:00:00.000Z");
  // An unknown patient gives an empty summary and an empty trend, not a refusal.
  EXPECT_EQ(clinical.clinicalSummary("P-NONE").lastVisit, std::nullopt);
  EXPECT_TRUE(clinical.vitalsTrend("P-NONE").empty());

  // A registration allergy resolved in consultation, a placeholder, two current.
  sql("INSERT INTO patient_allergies (patient_id, substance, severity, recorded_at, source) VALUES "
      "('P-1', 'Latex', 'mild', '2026-03-01T08:00:00.000Z', 'registration'), "
      "('P-1', 'Aspirin', 'mild', '', 'consultation')");
  clinical.resolveAllergy("P-1", kDoctor, {"Latex", "Tested negative"});
  clinical.recordAllergy("P-1", kDoctor, {"Sulfa", "moderate"});
  clinical.recordAllergy("P-1", kDoctor, {"Penicillin", "severe"});
  sql("INSERT INTO patient_conditions (patient_id, condition, recorded_at) VALUES ('P-1', 'Hypertension', ''), "
      "('P-1', 'Asthma', '')");
  clinical.recordMedication("P-1", kDoctor, {"Metformin"});
  clinical.recordMedication("P-1", kDoctor, {"Amlodipine"});
  clinical.stopMedication("P-1", kDoctor, {"Metformin", "Stopped"});
  // The code must be in the catalogue before addProblem accepts it.
  d.code("I10", "Essential hypertension");
  clinical.addProblem("P-1", kDoctor, {"B54"});
  // Makes I10 one second newer than B54, so that newest first is a definite order. The clock then
  // goes back, because at 10:00:01 the appointment A-NOW would already have started.
  m.clock.advance(std::chrono::seconds(1));
  clinical.addProblem("P-1", kDoctor, {"I10"});
  at("2026-03-04T10:00:00.000Z");

  // The bounds around now: a start one millisecond earlier is past, while a start exactly at now
  // still counts as next.
  appointment("A-PAST", "2026-03-04T09:59:59.999Z", "scheduled");
  appointment("A-NOW", "2026-03-04T10:00:00.000Z", "confirmed");
  appointment("A-LATER", "2026-03-05T10:00:00.000Z", "scheduled");
  // These share A-NOW's start time, so only their status can keep them from being picked.
  for (const std::string status : {"arrived", "no_show", "cancelled"}) {
    appointment("A-" + status, "2026-03-04T10:00:00.000Z", status);
  }

  const ClinicalSummary s = clinical.clinicalSummary("P-1");
  auto substances = [&] {
    std::vector<std::string> out;
    for (const PatientAllergy& a : s.allergies) out.push_back(a.substance);
    return out;
  };
  EXPECT_EQ(substances(), (std::vector<std::string>{"Penicillin", "Sulfa"}));
  // Both conditions have an empty recorded_at and are still listed, unlike the Aspirin allergy.
  ASSERT_EQ(s.conditions.size(), 2u);
  EXPECT_EQ(s.conditions[0].condition, "Asthma");
  ASSERT_EQ(s.medications.size(), 1u);
  EXPECT_EQ(s.medications[0].medication, "Amlodipine");
  ASSERT_EQ(s.problems.size(), 2u);
  EXPECT_EQ(s.problems[0].icd10Code, "I10");
  ASSERT_TRUE(s.lastVisit);
  EXPECT_EQ(s.lastVisit->visitId, "V-1");
  ASSERT_TRUE(s.nextAppointment);
  EXPECT_EQ(s.nextAppointment->appointmentId, "A-NOW");
  EXPECT_EQ(s.lastVital, std::nullopt);

  // Leaves only the past appointment and the three with other statuses, none of which may take the
  // free place.
  sql("UPDATE appointments SET status = 'cancelled' WHERE appointment_id IN ('A-NOW', 'A-LATER')");
  EXPECT_EQ(clinical.clinicalSummary("P-1").nextAppointment, std::nullopt);
}

TEST_F(ReadsTest, TheTrendHoldsEveryReadingOfThePatientsVisits) {
  m.patient("P-2");
  m.visit("V-OTHER", "P-2");
  clinical.recordVitals("V-1", kDoctor, std::nullopt, pulse(80));
  m.clock.advance(std::chrono::minutes(5));
  clinical.recordVitals("V-OTHER", kDoctor, std::nullopt, pulse(99));
  clinical.recordVitals("V-1", kDoctor, std::nullopt, pulse(72));
  // A triage reading, older than both.
  sql("INSERT INTO vitals (event_id, visit_id, recorded_at, recorded_by, category, source, pulse) VALUES "
      "('EV-TRIAGE', 'V-1', '2026-03-04T04:30:00.000Z', 'U-NURSE', 'standard', 'triage', 90)");
  // Only visit cancelled: no last visit, its readings still count.
  sql("UPDATE visits SET status = 'cancelled' WHERE visit_id = 'V-1'");

  // The triage row was inserted last but comes first, so the order follows recorded_at. The 99 is
  // absent because V-OTHER belongs to P-2.
  const std::vector<Vital> trend = clinical.vitalsTrend("P-1");
  std::vector<std::int64_t> pulses;
  for (const Vital& v : trend) pulses.push_back(v.pulse.value_or(0));
  EXPECT_EQ(pulses, (std::vector<std::int64_t>{90, 80, 72}));
  const ClinicalSummary s = clinical.clinicalSummary("P-1");
  EXPECT_EQ(s.lastVisit, std::nullopt);
  ASSERT_TRUE(s.lastVital);
  // The last vital is the newest by time, 72, and not the triage row that was inserted after it.
  EXPECT_EQ(s.lastVital->pulse, 72);
}

}  // namespace
}  // namespace morvanta::test
