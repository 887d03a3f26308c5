/*
 * Checks what the wards service answers when it is read: dose schedules and due times, the drug
 * chart, the waiting list, a single admission, fluid balance, nursing notes and the ward board.
 * The DoseTimes cases work on plain values, with no device. The WardReadsTest cases share a
 * WardDevice, whose clock is set before a read because missed doses, due reviews and balance
 * windows depend on the present time. State gets in by three roads: the service's own calls,
 * events handed to fromPortal, and plain SQL where a row needs an exact shape.
 */
#include <gtest/gtest.h>

#include "ward_kit.h"

namespace morvanta::test {
namespace {

using namespace std::chrono_literals;

// Flattens the schedule variant to one string, so a table of cases can compare kind and value
// together. The last line serves EveryHours; std::get throws std::bad_variant_access if a new
// alternative gets that far without its own branch.
std::string describe(const DoseSchedule& s) {
  if (const auto* w = std::get_if<AsWritten>(&s)) return "as written: " + w->text;
  if (std::holds_alternative<AsNeeded>(s)) return "as needed";
  if (std::holds_alternative<Stat>(s)) return "stat";
  return "every " + std::to_string(std::get<EveryHours>(s).hours) + " h";
}

TEST(DoseTimes, FrequenciesReadAsSchedules) {
  // 1x4 comes out as 24 / 4 = 6 and 3 times a day as 24 / 3 = 8. The number of hours has limits:
  // 48 passes, 73 and 100 stay as written, and 0 is passed over so that tds in the same text
  // decides. Prn beats tds, and stat beats 8 hourly. Codes count as whole words, so bdx, 8hx and
  // statim are not read. Unread text is kept, trimmed at both ends; null and blank both give an
  // empty text.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"1 tab bd", "every 12 h"},
      {"q8h", "every 8 h"},
      {"Q 8 H", "every 8 h"},
      {"8 hourly", "every 8 h"},
      {"8-hourly", "every 8 h"},
      {"every 8 hours", "every 8 h"},
      {"8hrly", "every 8 h"},
      {"6 hrs", "every 6 h"},
      {"tds prn", "as needed"},
      {"stat then 8 hourly", "stat"},
      {"100 hours", "as written: 100 hours"},
      {"0 hourly tds", "every 8 h"},
      {"every 48 hours", "every 48 h"},
      {"73 hourly", "as written: 73 hourly"},
      {"statim", "as written: statim"},
      {"1x4", "every 6 h"},
      {"3 times a day", "every 8 h"},
      {"nocte", "every 24 h"},
      {"bdx", "as written: bdx"},
      {"8hx", "as written: 8hx"},
      {"  As directed ", "as written: As directed"},
      {"   ", "as written: "},
      {std::nullopt, "as written: "},
  };
  for (const auto& [text, expected] : cases) {
    // A null input prints as (null) on failure, which tells it apart from the blank text that
    // expects the same result.
    EXPECT_EQ(describe(doseSchedule(text)), expected) << text.value_or("(null)");
  }
  // Any length reads without running down the stack.
  EXPECT_EQ(describe(doseSchedule(std::string(2'000'000, '8') + " hourly")), "as written: " +
                                                                              std::string(2'000'000, '8') + " hourly");
}

TEST(DoseTimes, ClockHoursOfEachInterval) {
  // An interval that does not divide 24 cannot repeat evenly on a daily list, so one gap is
  // shorter: 5 gives 2, 6, 11, 16, 21 with gaps of 4, 5, 5, 5 and 5, and 10 gives 2, 6, 16 with
  // gaps of 4, 10 and 10. 48 still answers with an hour here, though dosesDue counts it from the
  // window's start.
  const std::vector<std::pair<std::int64_t, std::vector<int>>> cases = {
      {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
      {4, {2, 6, 10, 14, 18, 22}},
      {5, {2, 6, 11, 16, 21}},
      {6, {0, 6, 12, 18}},
      {8, {6, 14, 22}},
      {10, {2, 6, 16}},
      {12, {8, 20}},
      {24, {8}},
      {48, {6}},
  };
  for (const auto& [hours, clock] : cases) EXPECT_EQ(EveryHours{hours}.roundHours(), clock) << hours;
}

TEST(DoseTimes, DueTimesFollowTheWardsClock) {
  auto texts = [](const std::vector<Instant>& times) {
    std::vector<std::string> out;
    for (const Instant& t : times) out.push_back(formatTime(t));
    return out;
  };
  // Round hours are local and the texts are UTC, one hour behind: the 8-hourly rounds at 14, 22
  // and 6 come out as 13:00, 21:00 and 05:00. The window opens after the 06:00 local round of 1
  // May and shuts before the 14:00 round of 2 May.
  const Instant from = parseTime("2024-05-01T09:30:00.000Z"), to = parseTime("2024-05-02T09:00:00.000Z");
  EXPECT_EQ(texts(dosesDue(EveryHours{8}, from, to)),
            (std::vector<std::string>{"2024-05-01T13:00:00.000Z", "2024-05-01T21:00:00.000Z",
                                      "2024-05-02T05:00:00.000Z"}));
  // At 48 hours the ward's rounds no longer set the time: doses step from the window's start,
  // 09:30, at 0, 48 and 96 hours. The next, at 144, lies beyond the 100-hour window.
  EXPECT_EQ(texts(dosesDue(EveryHours{48}, from, from + 100h)),
            (std::vector<std::string>{"2024-05-01T09:30:00.000Z", "2024-05-03T09:30:00.000Z",
                                      "2024-05-05T09:30:00.000Z"}));
  // A stat dose falls due once, at the window's start. As-needed and unread texts have no due
  // times at all.
  EXPECT_EQ(texts(dosesDue(Stat{}, from, to)), (std::vector<std::string>{"2024-05-01T09:30:00.000Z"}));
  EXPECT_TRUE(dosesDue(AsNeeded{}, from, to).empty());
  EXPECT_TRUE(dosesDue(AsWritten{"As directed"}, from, to).empty());
  // Both ends of the window count.
  EXPECT_EQ(texts(dosesDue(EveryHours{12}, parseTime("2024-05-01T07:00:00.000Z"),
                           parseTime("2024-05-01T19:00:00.000Z"))),
            (std::vector<std::string>{"2024-05-01T07:00:00.000Z", "2024-05-01T19:00:00.000Z"}));
}

struct WardReadsTest : ::testing::Test {
  WardDevice d;
  void SetUp() override {
    d.m.patient("P-1");
    d.m.patient("P-2");
  }
  // The clock is set before admitting because the admission takes its time from it, and that time
  // starts the chart window and the review interval. d.admission looks up by patient id, whereas
  // d.wards.admission takes an admission id.
  std::string admitP1(const std::string& at = "2024-05-01T09:00:00.000Z") {
    d.at(at);
    d.admit("P-1");
    return d.admission("P-1").admissionId;
  }
  // Writes the row directly, so visit, prescribing time and cancellation can be chosen whatever
  // the clock says. The status stays issued even when cancelledAt is given, so a chart that stops
  // at the cancellation must be going by cancelled_at. No days means a course without an end.
  void prescription(const std::string& id, const std::string& visitId, const std::string& frequency,
                    const std::string& at, std::optional<std::int64_t> days = std::nullopt,
                    std::optional<std::string> cancelledAt = std::nullopt) {
    d.m.db
        ->prepare("INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug, frequency, duration_days, "
                  "prescribed_by, prescribed_at, status, cancelled_at) VALUES (?, ?, 'P-1', 'Ceftriaxone 1 g', ?, ?, "
                  "'U-DOC', ?, 'issued', ?)")
        .bindAll(id, visitId, frequency, days, at, cancelledAt)
        .run();
  }
  // Charts a given dose by event, so its id, due time and time of giving are the caller's choice.
  // A missing dueAt is sent as an explicit JSON null: the dose names no due time.
  void dose(const std::string& admissionId, const std::string& id, const std::string& prescriptionId,
            const std::optional<std::string>& dueAt, const std::string& at) {
    d.m.fromPortal("nursing.dose_given", admissionId,
                   {{"administration_id", id}, {"admission_id", admissionId}, {"patient_id", "P-1"},
                    {"prescription_id", prescriptionId}, {"due_at", dueAt ? Json(*dueAt) : Json(nullptr)},
                    {"given", true}, {"at", at}, {"given_by", "U-NURSE"}});
  }
  // Renders a due dose as its time, then the id of the record that met it, then missed, so one
  // comparison checks time, match and flag together.
  static std::vector<std::string> dueTexts(const ChartLine& line) {
    std::vector<std::string> out;
    for (const DueDose& dd : line.due) {
      out.push_back(formatTime(dd.at) + (dd.record ? " " + dd.record->administrationId : "") +
                    (dd.missed ? " missed" : ""));
    }
    return out;
  }
};

TEST_F(WardReadsTest, TheDrugChartWindowRunsFromPrescriptionOrAdmissionToTheCoursesEnd) {
  const std::string id = admitP1();
  const std::string visit = d.admission("P-1").visitId;
  // Five days from 10:00Z on 1 May end at 10:00Z on 6 May. The daily round at 07:00Z is already
  // past on 1 May, so doses fall on 2, 3, 4, 5 and 6 May.
  prescription("RX-1", visit, "24 hourly", "2024-05-01T10:00:00.000Z", 5);
  // Prescribed the evening before admission, so its one dose is due at 09:00Z, when the stay
  // begins, and not at the prescribing time.
  prescription("RX-STAT", visit, "stat", "2024-04-30T20:00:00.000Z");
  prescription("RX-CANCELLED", visit, "od", "2024-05-01T10:00:00.000Z", std::nullopt, "2024-05-02T12:00:00.000Z");
  // This many days fits the column but overflows 64 bits once turned into milliseconds. Wrapped
  // round, the course could end in the past and its doses would vanish from the chart.
  prescription("RX-HUGE", visit, "od", "2024-05-01T10:00:00.000Z", INT64_MAX / 1000);
  prescription("RX-OTHER-VISIT", "V-OTHER", "od", "2024-05-01T10:00:00.000Z");
  d.at("2024-05-10T12:00:00.000Z");
  const std::vector<ChartLine> chart = d.wards.drugChart(id);
  // Five prescriptions were written, but RX-OTHER-VISIT belongs to another visit. RX-STAT leads
  // because it was prescribed first; the other three share one prescribing time and follow as
  // RX-1, RX-CANCELLED, RX-HUGE.
  ASSERT_EQ(chart.size(), 4u);
  EXPECT_EQ(chart[0].prescription.prescriptionId, "RX-STAT");
  EXPECT_EQ(dueTexts(chart[0]), (std::vector<std::string>{"2024-05-01T09:00:00.000Z missed"}));
  // 08:00 local daily for five days: the last due time is within 120 hours of prescribing.
  EXPECT_EQ(dueTexts(chart[1]).size(), 5u);
  EXPECT_EQ(formatTime(chart[1].due.back().at), "2024-05-06T07:00:00.000Z");
  EXPECT_EQ(chart[1].gaps(), 5);
  // Cancelled at 12:00Z on 2 May: the 07:00Z dose before that still counts as missed, and the one
  // of 3 May never falls due.
  EXPECT_EQ(dueTexts(chart[2]), (std::vector<std::string>{"2024-05-02T07:00:00.000Z missed"}));
  // A course too long for a time to hold has no end of its own: nine days
  // past, and tomorrow's dose ahead.
  EXPECT_EQ(chart[3].due.size(), 10u);
  EXPECT_EQ(formatTime(chart[3].due.back().at), "2024-05-11T07:00:00.000Z");
  EXPECT_FALSE(chart[3].due.back().missed);

  // Discharged: nothing falls due after it.
  d.m.fromPortal("admission.discharged", id,
                 {{"admission_id", id}, {"outcome", "home"}, {"discharged_at", "2024-05-03T10:00:00.000Z"}});
  // Discharge at 10:00Z on 3 May cuts the five-day course short, leaving the 07:00Z doses of 2 and
  // 3 May.
  EXPECT_EQ(d.wards.drugChart(id)[1].due.size(), 2u);
  EXPECT_EQ(wardRefusal([&] { d.wards.drugChart("A-NOT-HERE"); }),
            "That admission is not on this machine yet. Sync, then try again.");
}

TEST_F(WardReadsTest, ChartedDosesMeetTheirDueTimesAndTheRestIsExtra) {
  const std::string id = admitP1();
  const std::string visit = d.admission("P-1").visitId;
  prescription("RX-1", visit, "12 hourly", "2024-05-01T09:00:00.000Z");
  prescription("RX-PRN", visit, "prn", "2024-05-01T09:00:00.000Z");
  // Two records name the same due time, and the later giving, DG-2 at 19:20, arrives first. The
  // earlier giving wins the match whatever the order of arrival.
  dose(id, "DG-2", "RX-1", "2024-05-01T19:00:00.000Z", "2024-05-01T19:20:00.000Z");
  dose(id, "DG-1", "RX-1", "2024-05-01T19:00:00.000Z", "2024-05-01T19:10:00.000Z");
  dose(id, "DG-FREE", "RX-1", std::nullopt, "2024-05-01T12:00:00.000Z");
  dose(id, "DG-PRN", "RX-PRN", std::nullopt, "2024-05-01T13:00:00.000Z");
  // The 07:00 dose of 2 May is 1 h 59 min past; then 2 h and a millisecond.
  d.at("2024-05-02T08:59:00.000Z");
  std::vector<ChartLine> chart = d.wards.drugChart(id);
  // The next dose, still ahead, is on the chart; none after it.
  EXPECT_EQ(dueTexts(chart[0]), (std::vector<std::string>{"2024-05-01T19:00:00.000Z DG-1", "2024-05-02T07:00:00.000Z",
                                                           "2024-05-02T19:00:00.000Z"}));
  std::vector<std::string> extra;
  for (const DoseRecord& r : chart[0].extra) extra.push_back(r.administrationId);
  // Extra holds doses without a due time and doses beaten to theirs, in order of giving: DG-FREE
  // at 12:00, then DG-2 at 19:20.
  EXPECT_EQ(extra, (std::vector<std::string>{"DG-FREE", "DG-2"}));
  EXPECT_TRUE(chart[1].due.empty());
  ASSERT_EQ(chart[1].extra.size(), 1u);
  // The chart is worked out at the moment of reading, so moving the clock and reading again is
  // enough to turn the dose into a missed one.
  d.at("2024-05-02T09:00:00.001Z");
  chart = d.wards.drugChart(id);
  EXPECT_EQ(dueTexts(chart[0])[1], "2024-05-02T07:00:00.000Z missed");
}

TEST_F(WardReadsTest, TheWaitingListHoldsRaisedAdmissionOrdersNoAdmissionNames) {
  // Two of these five orders stay on the list: O-1 is taken up by the admission below, O-CANCELLED
  // is cancelled, and O-PLACEHOLDER has an empty time.
  d.order("O-1", "P-1", "V-1", "U-DOC", "2024-05-01T08:00:00.000Z");
  d.order("O-2", "P-2", "V-2", "U-DOC", "2024-05-01T07:00:00.000Z");
  d.order("O-GONE", "P-GONE", "V-3", "U-DOC", "2024-05-01T09:00:00.000Z");
  d.order("O-CANCELLED", "P-2", "V-2", "U-DOC", "2024-05-01T06:00:00.000Z");
  d.order("O-PLACEHOLDER", "P-2", "V-2", "U-DOC", "");
  d.m.db->exec("UPDATE orders SET status = 'cancelled' WHERE order_id = 'O-CANCELLED'");
  // From another machine: not JSON at all.
  d.m.db->exec("UPDATE orders SET detail = 'ward=female' WHERE order_id = 'O-GONE'");
  d.wards.admit(kNurse, AdmitRequest{.patientId = "P-1", .wardId = "W-F", .bedId = "F-1", .reason = "Fever",
                                     .orderId = "O-1", .overrideReason = "Night"});
  // Discharged or cleared, the admission still holds its order.
  d.m.fromPortal("admission.discharged", d.admission("P-1").admissionId,
                 {{"admission_id", d.admission("P-1").admissionId}, {"outcome", "home"}});

  const std::vector<WaitingAdmission> waiting = d.wards.waiting();
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].order.orderId, "O-2");
  EXPECT_EQ(waiting[0].patientName, "Okafor, Ada");
  EXPECT_EQ(waiting[0].hospitalNumber, "MVH/26/00001");
  EXPECT_EQ(waiting[0].reason, "Observation");
  EXPECT_EQ(waiting[0].ward, "Female");
  // Neither an unknown patient nor an unreadable detail hides an order. P-GONE was never
  // registered, so a set phrase replaces the name and the hospital number is absent; the detail
  // that is not JSON leaves the reason empty and the ward unset.
  EXPECT_EQ(waiting[1].order.orderId, "O-GONE");
  EXPECT_EQ(waiting[1].patientName, "A patient not yet on this machine");
  EXPECT_EQ(waiting[1].hospitalNumber, std::nullopt);
  EXPECT_EQ(waiting[1].reason, "");
  EXPECT_EQ(waiting[1].ward, std::nullopt);
}

TEST_F(WardReadsTest, AnItemNamesThePatientBedLastReviewAndNightsCharged) {
  const std::string id = admitP1();
  const Admission a = d.admission("P-1");
  auto note = [&](const std::string& noteId, const std::string& visitId, const std::string& at) {
    d.m.db->prepare("INSERT INTO clinical_notes (note_id, visit_id, patient_id, presenting_complaint, history, "
                    "examination, assessment, plan, diagnoses, written_by, written_at, written_event_id, status, "
                    "updated_at) VALUES (?, ?, 'P-1', '', '', '', '', '', '[]', 'U-DOC', ?, 'EV', 'current', ?)")
        .bindAll(noteId, visitId, at, at)
        .run();
  };
  // Same patient, other visit: if reviews were looked up by patient, the last one would be 20:00
  // and the next checks would fail.
  note("N-OTHER", "V-OTHER", "2024-05-01T20:00:00.000Z");
  // Review every 12 hours: exactly 12 is not due, just past is.
  d.at("2024-05-01T21:00:00.000Z");
  std::optional<AdmissionItem> item = d.wards.admission(id);
  ASSERT_TRUE(item);
  // With no note on this visit, the admission time stands in as the last review.
  EXPECT_EQ(item->lastReview, "2024-05-01T09:00:00.000Z");
  EXPECT_FALSE(item->reviewDue);
  EXPECT_EQ(item->ward->name, "Female Ward");
  EXPECT_EQ(item->bed->label, "F-1");
  EXPECT_EQ(item->patientName, "Okafor, Ada");
  d.at("2024-05-01T21:00:00.001Z");
  EXPECT_TRUE(d.wards.admission(id)->reviewDue);
  EXPECT_EQ(d.wards.openAdmissions().size(), 1u);
  // Six hours before the clock's present time, so the item that was overdue a moment ago no longer
  // is, without the clock moving.
  note("N-1", a.visitId, "2024-05-01T15:00:00.000Z");
  item = d.wards.admission(id);
  EXPECT_EQ(item->lastReview, "2024-05-01T15:00:00.000Z");
  EXPECT_FALSE(item->reviewDue);

  // Two live charges of one night count once; a cancelled one not at all.
  d.at("2024-05-03T08:00:00.000Z");
  d.wards.accrue(kCashier, id);
  // The steps below need two accrued nights. The first gains a second charge and the second loses
  // its own, so counting live charges would give 2 where counting nights gives 1.
  const std::vector<BedNight> nights = d.nights(id);
  d.m.fromPortal("admission.bed_night_charged", id,
                 {{"admission_id", id}, {"patient_id", "P-1"}, {"night", nights[0].night}, {"charge_id", "CH-ELSEWHERE"},
                  {"service_id", "SVC-BED"}, {"price_kobo", 300000}, {"hub_epoch", 9}});
  d.m.billing.cancelCharge(nights[1].chargeId, kCashier, "Wrong ward");
  EXPECT_EQ(d.wards.admission(id)->nightsCharged, 1);

  // Discharged: awaiting clearance and never due for review.
  d.m.fromPortal("admission.discharged", id,
                 {{"admission_id", id}, {"outcome", "home"}, {"discharged_at", "2024-05-03T08:00:00.000Z"}});
  // Six days after the discharge, far beyond the 12 hours, so reviewDue can be false only because
  // the stay has ended.
  d.at("2024-05-09T08:00:00.000Z");
  item = d.wards.admission(id);
  EXPECT_FALSE(item->reviewDue);
  EXPECT_TRUE(item->awaitingClearance());
  EXPECT_EQ(d.wards.awaitingClearance().size(), 1u);
  EXPECT_TRUE(d.wards.openAdmissions().empty());
  EXPECT_EQ(d.wards.admissionsOf("P-1").size(), 1u);

  // A placeholder is not an admission; a patient not here is named so.
  d.m.fromPortal("admission.transferred", "A-EARLY", {{"admission_id", "A-EARLY"}, {"to_bed_id", "F-2"}});
  // With a move but no admitted event, nothing is returned. A-GONE below does have its admitted
  // event, so it is an item even though its patient is unknown.
  EXPECT_EQ(d.wards.admission("A-EARLY"), std::nullopt);
  d.m.fromPortal("admission.admitted", "A-GONE",
                 {{"admission_id", "A-GONE"}, {"patient_id", "P-GONE"}, {"ward_id", "W-F"}, {"bed_id", "F-2"},
                  {"admitted_at", "2024-05-08T08:00:00.000Z"}});
  EXPECT_EQ(d.wards.admission("A-GONE")->patientName, "A patient not yet on this machine");
  EXPECT_EQ(d.wards.admission("A-GONE")->hospitalNumber, std::nullopt);
}

TEST_F(WardReadsTest, TheFluidBalanceCoversTheLastDayBothEndsIn) {
  const std::string id = admitP1();
  auto fluid = [&](const std::string& entry, const std::string& direction, std::int64_t ml, const std::string& at) {
    d.m.fromPortal("nursing.fluid_recorded", id,
                   {{"entry_id", entry}, {"admission_id", id}, {"patient_id", "P-1"}, {"direction", direction},
                    {"route", "oral"}, {"volume_ml", ml}, {"recorded_at", at}});
  };
  // The window is the 24 hours up to the clock, from 12:00:00.000 on 1 May to the same time on 2
  // May. F-OLD misses it by a millisecond, while F-EDGE and F-NOW sit on its ends and count: 500 +
  // 200 = 700.
  fluid("F-OLD", "intake", 900, "2024-05-01T11:59:59.999Z");
  fluid("F-EDGE", "intake", 500, "2024-05-01T12:00:00.000Z");
  fluid("F-OUT", "output", 300, "2024-05-02T06:00:00.000Z");
  // A direction that is neither intake nor output adds to neither total, but the entry is still
  // listed.
  fluid("F-ODD", "sideways", 50, "2024-05-02T07:00:00.000Z");
  fluid("F-NOW", "intake", 200, "2024-05-02T12:00:00.000Z");
  d.at("2024-05-02T12:00:00.000Z");
  const FluidBalance b = d.wards.fluidBalance(id);
  EXPECT_EQ(b.intakeMl, 700);
  EXPECT_EQ(b.outputMl, 300);
  std::vector<std::string> ids;
  for (const FluidEntry& e : b.entries) ids.push_back(e.entryId);
  EXPECT_EQ(ids, (std::vector<std::string>{"F-EDGE", "F-OUT", "F-ODD", "F-NOW"}));

  d.m.fromPortal("nursing.note_written", id,
                 {{"note_id", "NN-1"}, {"admission_id", id}, {"kind", "note"}, {"text", "Settled"}});
  // The payloads carry no time of their own, so the clock is moved between the two notes; notesOf
  // returns the newest first.
  d.m.clock.advance(1min);
  d.m.fromPortal("nursing.note_written", id,
                 {{"note_id", "NN-2"}, {"admission_id", id}, {"kind", "handover"}, {"text", "Febrile"}});
  const std::vector<NursingNote> notes = d.wards.notesOf(id);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].noteId, "NN-2");
}

TEST_F(WardReadsTest, TheBoardShowsActiveWardsByNameAndTheirBedsWithOccupants) {
  // A-2 is given before A-1 so that position and label order differ, and sorting by label would
  // show.
  d.ward("W-A", "Annex", 0, true, {{"A-2", true}, {"A-1", true}});
  admitP1();
  // Prints occupant() alone, so a bed with two stays shows one patient; the full list is in
  // occupants.
  auto labels = [](const WardBoard& b) {
    std::vector<std::string> out;
    for (const BedView& v : b.beds) out.push_back(v.bed.label + (v.free() ? " free" : "") +
                                                  (v.occupant() ? " " + v.occupant()->admission.patientId : ""));
    return out;
  };
  std::vector<WardBoard> board = d.wards.board();
  ASSERT_EQ(board.size(), 2u);  // the closed ward is left out
  EXPECT_EQ(board[0].ward.name, "Annex");
  EXPECT_EQ(labels(board[0]), (std::vector<std::string>{"A-2 free", "A-1 free"}));  // by position
  EXPECT_EQ(board[1].ward.name, "Female Ward");
  // The bed out of use is not on the board while nobody is in it.
  EXPECT_EQ(labels(board[1]), (std::vector<std::string>{"F-1 P-1", "F-2 free"}));
  EXPECT_EQ(board[1].free().size(), 1u);

  // A stay that reached a bed since taken out of use keeps it on the board;
  // two stays on one bed are both shown.
  d.m.fromPortal("admission.admitted", "A-OUT",
                 {{"admission_id", "A-OUT"}, {"patient_id", "P-2"}, {"ward_id", "W-F"}, {"bed_id", "F-3"},
                  {"admitted_at", "2024-05-01T10:00:00.000Z"}});
  d.m.fromPortal("admission.admitted", "A-TWICE",
                 {{"admission_id", "A-TWICE"}, {"patient_id", "P-3"}, {"ward_id", "W-F"}, {"bed_id", "F-1"},
                  {"admitted_at", "2024-05-01T11:00:00.000Z"}});
  board = d.wards.board();
  // F-1 now holds two stays and still shows P-1, admitted at 09:00 against 11:00 for the other.
  // F-3 is listed because P-2 is in it.
  EXPECT_EQ(labels(board[1]), (std::vector<std::string>{"F-1 P-1", "F-2 free", "F-3 P-2"}));
  EXPECT_EQ(board[1].beds[0].occupants.size(), 2u);
  EXPECT_TRUE(board[1].free().front().bed.bedId == "F-2" && board[1].free().size() == 1u);

  // A discharged stay frees its bed.
  d.m.fromPortal("admission.discharged", "A-OUT",
                 {{"admission_id", "A-OUT"}, {"outcome", "home"}, {"discharged_at", "2024-05-02T08:00:00.000Z"}});
  // F-3 drops out instead of showing as free, since it is out of use and now empty.
  EXPECT_EQ(labels(d.wards.board()[1]), (std::vector<std::string>{"F-1 P-1", "F-2 free"}));
}

}  // namespace
}  // namespace morvanta::test
