/*
 * Runs the monthly health summary and the weekly notifiable-disease summary over events with
 * chosen times and checks each count together with the events behind it. A test writes events
 * through logged(), adds patients, conditions or a vaccine schedule where the counts need them,
 * then calls nhmis() or idsr() and reads rows by key. The log, the tables and the engine share one
 * database, so writes must come before the run that is to see them. The cases turn on what counts
 * once: a pregnancy, a death, a notified case or a diagnosed patient, often with several events
 * behind a single number.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "money_kit.h"
#include "reports/report_engine.h"

namespace morvanta {
namespace {

// The report engine at UTC+1 over a log the tests write by hand, with chosen
// times of record, patients' dates of birth, the schedule and conditions.
struct ClinicalReportsTest : ::testing::Test {
  // Must stay above the engine: members are built in the order they are declared, and the engine
  // is given references into this one.
  test::MoneyEngine m;
  ReportEngine engine{*m.db,
                      *m.store,
                      m.billing,
                      m.ledger,
                      m.controlPlane,
                      [this] { return m.clock.correctedNow(); },
                      "DEV-A",
                      [this] { return m.clock.offset(); }};

  // Appends through the real store, then overwrites two columns the store filled in. Each event
  // gets an aggregate of its own, so nothing links two events except what their payloads say. The
  // returned id is what the drill-down checks compare against.
  std::string logged(const std::string& type, const std::string& time, Json payload,
                     const std::string& role = "cashier") {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = "probe";
    e.aggregateId = "A-" + std::to_string(++written_);
    e.payload = std::move(payload);
    const std::string id = m.store->append({e}, test::kCashier).front().eventId();
    // The time has to be set after the append, since the store stamps its own. This is also what
    // lets a test write an event later in the log yet earlier in time.
    m.db->prepare("UPDATE events SET device_time_corrected = ?, actor_role = ? WHERE event_id = ?")
        .bindAll(time, role, id)
        .run();
    return id;
  }
  // Rewrites a number of the stored payload as a fraction, as another
  // writer may send it.
  void fraction(const std::string& eventId, const std::string& whole, const std::string& written) {
    // A plain text replacement over the stored JSON, so it changes each place where the colon and
    // the digits occur, longer numbers included: replacing 3 would turn ":30" into ":3.50". Use it
    // only where the number stands once in the payload.
    m.db->prepare("UPDATE events SET payload = replace(payload, ?, ?) WHERE event_id = ?")
        .bindAll(":" + whole, ":" + written, eventId)
        .run();
  }
  // Writes the table row without any patient.registered event, so a patient added for a birth date
  // does not raise the count of new registrations. Calling it again with the same id replaces the
  // row.
  void patient(const std::string& id, const std::string& dateOfBirth) {
    m.db->prepare(
          "INSERT OR REPLACE INTO patients (patient_id, hospital_number, surname, other_names, surname_key, "
          "name_key, date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
          "VALUES (?, ?, 'Okafor', 'Ada', '', '', ?, 'female', '', '', 'active', 'DEV-A', '2026-01-01T08:00:00.000Z', '')")
        .bindAll(id, "MVH/" + id, dateOfBirth)
        .run();
  }
  // The defaults describe an active condition reported weekly, so a list needs to spell out only
  // what differs, such as "immediate" or an inactive one.
  struct Condition {
    std::string code, name;
    Json icd10;
    std::string reporting = "weekly";
    bool active = true;
  };
  // Sends the list as one portal event, the way the administrator's settings arrive, so the
  // conditions pass through the same handling as in use.
  void conditions(const std::vector<Condition>& list) {
    Json all = Json::array();
    for (const Condition& c : list) {
      all.push_back({{"condition_id", "NC-" + c.code}, {"code", c.code}, {"name", c.name}, {"icd10_codes", c.icd10},
                     {"reporting", c.reporting}, {"active", c.active}});
    }
    m.fromPortal("catalog.notifiable_conditions_set", "idsr", {{"conditions", all}, {"officer_name", "Dr Eze"}});
  }
  // The days are local ones with both ends included, so the default is all of March at UTC+1: from
  // 28 February 23:00 UTC to 31 March 23:00 UTC.
  ReportResult nhmis(const std::string& from = "2026-03-01", const std::string& to = "2026-03-31") {
    return engine.run("nhmis-monthly-summary", ReportQuery{from, to});
  }
  // The default is one week, Monday 9 to Sunday 15 March 2026.
  ReportResult idsr(const std::string& from = "2026-03-09", const std::string& to = "2026-03-15") {
    return engine.run("idsr-weekly-summary", ReportQuery{from, to});
  }
  // The reference points into the given result, which must therefore be kept in a variable for as
  // long as the row is used.
  static const ReportRow& row(const ReportResult& r, const std::string& key) {
    for (const ReportRow& row : r.rows()) {
      if (row.key == key) return row;
    }
    throw std::logic_error("no row " + key);
  }
  // Cell 2 is the count column of the monthly summary. In the weekly one cells 2 to 5 are under
  // five, five and over, cases and notified, so those tests pass the cell.
  static std::int64_t count(const ReportResult& r, const std::string& key, std::size_t cell = 2) {
    return std::get<std::int64_t>(row(r, key).cells.at(cell).value);
  }
  static std::vector<std::string> ids(const ReportResult& r, const std::string& key, std::size_t cell = 2) {
    return row(r, key).cells.at(cell).eventIds;
  }
  int written_ = 0;
};

// With nothing recorded the fixed lines must all appear, in this order and at 0, since a form with
// a line missing cannot be told from one not filled in. Vaccine lines exist only where doses were
// given, so none is listed.
TEST_F(ClinicalReportsTest, AQuietMonthShowsEveryFixedLineAtZeroAndNoVaccine) {
  const ReportResult r = nhmis();
  ASSERT_EQ(r.tables.size(), 1u);
  EXPECT_EQ(r.first()->title, "The summary");
  EXPECT_EQ(r.first()->empty, "Nothing was recorded on these days.");
  EXPECT_FALSE(r.totals());
  const std::vector<std::vector<std::string>> expected = {
      {"attendance", "Attendance", "Outpatient attendance"},
      {"attendance_under_5", "Attendance", "Outpatient attendance, children under five"},
      {"new_registrations", "Attendance", "New patients registered"},
      {"anc_bookings", "Antenatal care", "Pregnancies booked (first antenatal contact)"},
      {"anc_contacts", "Antenatal care", "Antenatal contacts after booking"},
      {"deliveries", "Deliveries", "Deliveries"},
      {"deliveries_normal", "Deliveries", "Normal deliveries"},
      {"deliveries_assisted", "Deliveries", "Assisted deliveries (vacuum or forceps)"},
      {"deliveries_caesarean", "Deliveries", "Caesarean sections"},
      {"pph", "Deliveries", "Postpartum haemorrhage"},
      {"live_births", "Births", "Live births"},
      {"low_birth_weight", "Births", "Live births under 2500 g"},
      {"fresh_stillbirths", "Births", "Fresh stillbirths"},
      {"macerated_stillbirths", "Births", "Macerated stillbirths"},
      {"postnatal_early", "Postnatal care", "Postnatal contacts within three days of delivery"},
      {"admissions", "Inpatients", "Admissions"},
      {"discharges", "Inpatients", "Discharges"},
      {"inpatient_deaths", "Inpatients", "Of the discharges, deaths"},
      {"deaths_certified", "Deaths", "Deaths certified"},
      {"maternal_deaths", "Deaths", "Maternal deaths"},
      {"idsr_notified", "Notifiable cases", "Cases notified to the surveillance officer"},
  };
  // An ASSERT, because the loop below indexes the rows by the length of the expected list.
  ASSERT_EQ(r.rows().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ReportRow& got = r.rows()[i];
    EXPECT_EQ(got.key, expected[i][0]);
    // The zero is spelled as a 64-bit integer since the cell's variant compares by type as well as
    // by value. No events may hang on a zero.
    EXPECT_EQ(got.cells, (std::vector<ReportCell>{{expected[i][1], {}}, {expected[i][2], {}}, {std::int64_t{0}, {}}}));
  }
  std::vector<std::string> figures;
  for (const ReportFigure& f : r.figures) figures.push_back(f.key + "=" + f.label + "=" + std::to_string(f.value));
  EXPECT_EQ(figures, (std::vector<std::string>{"attendance=Outpatient attendance=0", "deliveries=Deliveries=0",
                                               "live_births=Live births=0", "doses=Vaccine doses given=0"}));
  EXPECT_EQ(r.name, "nhmis-monthly-summary");
}

// Age is compared by calendar date. Five times 365 days would come out a day or two early because
// of leap years, and a child would drop out of the under-five count before the birthday.
TEST_F(ClinicalReportsTest, UnderFiveIsDecidedByTheCalendarNotBySeconds) {
  struct Case {
    // An absent and an empty birth date both mean unknown, and the answer is then neither true nor
    // false but empty.
    std::optional<std::string> born;
    std::string day;
    std::optional<bool> under;
  };
  const std::vector<Case> cases = {
      {"2021-03-10", "2026-03-10", false},  // the fifth birthday itself
      {"2021-03-11", "2026-03-10", true},   // the day before it
      {"2020-02-29", "2025-02-28", true},   // a leap-day birth turns five on 1 March
      {"2020-02-29", "2025-03-01", false},
      {"2024-02-29", "2029-03-01", false},
      {"1990-01-01", "2026-03-10", false},
      {std::nullopt, "2026-03-10", std::nullopt},
      {"", "2026-03-10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportEngine::underFive(c.born, c.day), c.under) << c.born.value_or("-") << c.day;
  // A date that is present but unreadable is an error, not an unknown age. The last one has the
  // right shape and fails because February has no 30th.
  for (const std::string bad : {"2021-3-10", "10/03/2021", "2021-02-30"}) {
    EXPECT_THROW(ReportEngine::underFive(bad, "2026-03-10"), FormatError) << bad;
  }
}

// Each id is asked for twice and only the even ones have a row, so the result shows both that
// repeats fold together and that unknown patients are dropped.
TEST_F(ClinicalReportsTest, BirthDatesReadManyIdsOnceEach) {
  std::vector<std::string> asked;
  for (int i = 0; i < 1203; ++i) {
    const std::string id = "P-" + std::to_string(i);
    // The day is i % 20 + 1 with a leading zero where needed: P-18 gives 2020-01-19 and P-1200
    // gives 2020-01-01, the two values checked below.
    if (i % 2 == 0) patient(id, "2020-01-" + std::string(i % 20 < 10 ? "0" : "") + std::to_string(i % 20 + 1));
    asked.push_back(id);
    asked.push_back(id);
  }
  const std::map<std::string, std::string> got = engine.birthDates(asked);
  // The even numbers from 0 to 1,202 are 602.
  EXPECT_EQ(got.size(), 602u);
  EXPECT_EQ(got.at("P-1200"), "2020-01-01");
  EXPECT_EQ(got.at("P-18"), "2020-01-19");
  // A patient without a row is absent from the map, not present with an empty date, so callers
  // must look up and not assume an entry.
  EXPECT_FALSE(got.contains("P-1"));
  EXPECT_TRUE(engine.birthDates({}).empty());
}

// Of the eight visits V1 to V4 count. V5 is an admission, V6 and V7 were cancelled, and V8 was
// opened before the month began on the facility's clock.
TEST_F(ClinicalReportsTest, AttendanceLeavesOutAdmissionsAndLateCancellations) {
  patient("P-KID", "2021-03-11");  // turns five on 11 March
  patient("P-ADULT", "1990-01-01");
  const auto visit = [&](const std::string& id, const std::string& patientId, const std::string& at,
                         const std::string& type = "outpatient") {
    return logged("visit.opened", at, {{"visit_id", id}, {"patient_id", patientId}, {"type", type}});
  };
  // The day before the fifth birthday, so this is the one visit in the under-five line; V2, a day
  // later, counts in attendance alone.
  const std::string kidDayBefore = visit("V1", "P-KID", "2026-03-10T10:00:00.000Z");
  visit("V2", "P-KID", "2026-03-11T10:00:00.000Z");
  const std::string adult = visit("V3", "P-ADULT", "2026-03-02T10:00:00.000Z");
  // No row exists for this patient. The visit still counts as attendance, but with no birth date
  // it is not put among the under-fives.
  const std::string unknown = visit("V4", "P-NOWHERE", "2026-03-02T10:00:00.000Z");
  visit("V5", "P-ADULT", "2026-03-05T10:00:00.000Z", "admission");
  // Opened inside the month and cancelled on 7 April. The cancellation still removes it, so the
  // report must look for cancellations beyond the period's last day.
  visit("V6", "P-ADULT", "2026-03-20T10:00:00.000Z");
  logged("visit.cancelled", "2026-04-07T10:00:00.000Z", {{"visit_id", "V6"}});  // a week after the month
  // The reverse of V6: the visit falls in March locally, at 00:30 on the 1st, and its cancellation
  // is stamped 23:30 on 28 February. Looking for cancellations only from the month's start would
  // wrongly count it.
  visit("V7", "P-ADULT", "2026-02-28T23:30:00.000Z");                           // 1 March at UTC+1
  logged("visit.cancelled", "2026-02-28T22:30:00.000Z", {{"visit_id", "V7"}});  // local day before the month
  visit("V8", "P-ADULT", "2026-02-28T22:59:00.000Z");                           // still February locally
  // Both patients are registered at the same instant; only the role differs. A record brought in
  // by system.import is not a new patient of this month.
  logged("patient.registered", "2026-03-03T10:00:00.000Z", {{"patient_id", "P-NEW"}});
  logged("patient.registered", "2026-03-03T10:00:00.000Z", {{"patient_id", "P-OLD"}}, "system.import");

  const ReportResult r = nhmis();
  EXPECT_EQ(ids(r, "attendance").size(), 4u);
  EXPECT_EQ(ids(r, "attendance_under_5"), std::vector<std::string>{kidDayBefore});
  EXPECT_EQ(count(r, "new_registrations"), 1);
  EXPECT_EQ(r.figures.front().value, 4);
  const std::vector<std::string> attended = ids(r, "attendance");
  EXPECT_NE(std::find(attended.begin(), attended.end(), adult), attended.end());
  EXPECT_NE(std::find(attended.begin(), attended.end(), unknown), attended.end());
}

// A pregnancy counts one delivery, while births are counted by baby, so one event can stand behind
// several births. The events are written partly out of time order to show that time of record
// decides.
TEST_F(ClinicalReportsTest, DeliveriesCountOncePerPregnancyWithTheirBabies) {
  const auto delivered = [&](const std::string& pregnancy, const std::string& at, const std::string& mode, Json babies,
                             Json complications = Json::array()) {
    return logged("maternity.delivered", at,
                  {{"pregnancy_id", pregnancy}, {"patient_id", "P-M"}, {"mode", mode}, {"babies", std::move(babies)},
                   {"complications", std::move(complications)}});
  };
  const Json liveTwin = {{"outcome", "live"}, {"weight_g", 2600}};
  // The third entry is not an object and is passed over without failing the run, which leaves two
  // live births from this event.
  const std::string twins =
      delivered("PG1", "2026-03-02T10:00:00.000Z", "svd", Json::array({liveTwin, liveTwin, "not a baby"}), {"pph"});
  // A vaginal breech birth counts among the normal deliveries. A live baby with no weight recorded
  // is counted as low birth weight.
  const std::string breech = delivered("PG2", "2026-03-03T10:00:00.000Z", "breech_vaginal",
                                       Json::array({{{"outcome", "live"}}}));  // no weight: under 2500 g
  // At 2,500 g the baby would not be low, as the one of PG5 shows. Rewritten below to 2,499.5 it
  // falls under the limit; rounding it up would lose it.
  const std::string forceps = delivered("PG3", "2026-03-04T10:00:00.000Z", "assisted_forceps",
                                        Json::array({{{"outcome", "live"}, {"weight_g", 2500}}}));
  // Fractions stand as written, never cut to whole numbers.
  fraction(forceps, "2500", "2499.5");
  // The same pregnancy recorded again later: the earlier record and its baby count.
  delivered("PG4", "2026-03-06T10:00:00.000Z", "caesarean", Json::array({{{"outcome", "live"}, {"weight_g", 3000}}}));
  // Logged after the caesarean but stamped a day before it, so this is the record that stands for
  // PG4. Its stillbirth counts, and the later record's live baby of 3,000 g does not.
  const std::string first = delivered("PG4", "2026-03-05T10:00:00.000Z", "assisted_vacuum",
                                      Json::array({{{"outcome", "fresh_stillbirth"}}}));
  const std::string caesarean = delivered("PG5", "2026-03-07T10:00:00.000Z", "caesarean",
                                          Json::array({{{"outcome", "macerated_stillbirth"}}, {{"outcome", "live"}, {"weight_g", 2500}}}));
  // No mode, and no pregnancy: each counts on its own.
  logged("maternity.delivered", "2026-03-08T10:00:00.000Z", {{"babies", "twins"}});
  // An empty list of babies, like the text in place of a list in the event before, adds a delivery
  // and no births.
  logged("maternity.delivered", "2026-03-08T11:00:00.000Z", {{"babies", Json::array()}});
  // Only 3 and 0 are early. 33 is a marker inside the test for a stored 3.5, which is past three
  // days, and null stands for a visit with no days_after, which is not counted as early either.
  for (const Json& days : {Json(3), Json(0), Json(33), Json(4), Json(nullptr)}) {
    Json p = {{"patient_id", "P-M"}};
    if (!days.is_null()) p["days_after"] = days == 33 ? Json(3) : days;
    const std::string id = logged("maternity.postnatal_visit_recorded", "2026-03-09T10:00:00.000Z", p);
    if (days == 33) fraction(id, "3", "3.5");  // a cut would make it early
  }

  const ReportResult r = nhmis();
  // Five pregnancies, PG4 once in spite of its two records, and the two events that name no
  // pregnancy.
  EXPECT_EQ(count(r, "deliveries"), 7);
  EXPECT_EQ(count(r, "deliveries_normal"), 4);  // svd, breech and none
  // Listed by time of record: forceps on the 4th, vacuum on the 5th.
  EXPECT_EQ(ids(r, "deliveries_assisted"), (std::vector<std::string>{forceps, first}));
  EXPECT_EQ(ids(r, "deliveries_caesarean"), std::vector<std::string>{caesarean});
  EXPECT_EQ(ids(r, "pph"), std::vector<std::string>{twins});
  // One id per baby, so the twins' event stands twice and the length of the list equals the count
  // of 5. Anything that opens the events has to fold repeats itself, as the last check shows.
  EXPECT_EQ(ids(r, "live_births"), (std::vector<std::string>{twins, twins, breech, forceps, caesarean}));
  EXPECT_EQ(ids(r, "low_birth_weight"), (std::vector<std::string>{breech, forceps}));
  EXPECT_EQ(ids(r, "fresh_stillbirths"), std::vector<std::string>{first});
  EXPECT_EQ(ids(r, "macerated_stillbirths"), std::vector<std::string>{caesarean});
  EXPECT_EQ(count(r, "postnatal_early"), 2);
  EXPECT_EQ(r.figures[1].value, 7);
  EXPECT_EQ(r.figures[2].value, 5);
  // The twins' delivery opens once.
  EXPECT_EQ(engine.eventsBehind(ids(r, "live_births")).size(), 4u);
}

// One line is given per vaccine code, not per dose of the schedule. Scheduled vaccines come first
// and codes the schedule does not know follow in alphabetical order.
TEST_F(ClinicalReportsTest, DoseLinesFollowTheScheduleThenUnknownCodes) {
  const auto item = [](const std::string& id, const std::string& code, const std::string& name,
                       const std::string& label, int position, bool active) {
    return Json{{"item_id", id},   {"vaccine_code", code}, {"vaccine_name", name},    {"dose_label", label},
                {"group", "child"}, {"due_age_days", 0},   {"until_age_days", nullptr}, {"sex", "any"},
                {"route", "oral"},  {"position", position}, {"active", active}};
  };
  // The items are sent out of order: OPV1 stands before OPV0 but has the later position, and the
  // line must take its label from dose 0. BCG is inactive and is still used for its name, since
  // doses of it were given.
  m.fromPortal("catalog.immunisation_schedule_set", "schedule",
               {{"items", Json::array({item("OPV1", "OPV", "Oral polio", "dose 1", 2, true),
                                       item("BCG0", "BCG", "BCG", "at birth", 1, false),
                                       item("OPV0", "OPV", "Oral polio", "dose 0", 1, true),
                                       item("MEA1", "MEASLES", "Measles", "dose 1", 5, true)})}});
  for (const std::string code : {"ZZV", "OPV", "BCG", "AAV", "OPV"}) {
    logged("immunisation.dose_given", "2026-03-10T10:00:00.000Z", {{"patient_id", "P-K"}, {"vaccine_code", code}});
  }
  const ReportResult r = nhmis();
  std::vector<std::string> lines;
  for (const ReportRow& row : r.rows()) {
    if (row.key.starts_with("dose_")) {
      lines.push_back(std::get<std::string>(row.cells[1].value) + "=" +
                      std::to_string(std::get<std::int64_t>(row.cells[2].value)));
    }
  }
  // Measles is on the schedule and has no line because no dose was given. Both OPV doses fall on
  // one line, and the unknown codes appear under the bare code.
  EXPECT_EQ(lines, (std::vector<std::string>{"BCG, at birth=1", "Oral polio, dose 0=2", "AAV=1", "ZZV=1"}));
  // Fifteen fixed lines, positions 0 to 14, stand before the first vaccine.
  EXPECT_EQ(r.rows()[15].key, "dose_BCG");  // after the postnatal line, before admissions
  EXPECT_EQ(r.rows().back().key, "idsr_notified");
  EXPECT_EQ(r.figures[3].value, 5);
  EXPECT_EQ(r.figures[3].eventIds.size(), 5u);
}

// A death in the ward is a discharge with the outcome "died", so it counts in both lines. P-2 is
// discharged without an admission on record and counts all the same: the lines do not pair the two
// events.
TEST_F(ClinicalReportsTest, InpatientLinesCountAdmissionsDischargesAndDeaths) {
  logged("admission.admitted", "2026-03-10T10:00:00.000Z", {{"patient_id", "P-1"}});
  logged("admission.discharged", "2026-03-11T10:00:00.000Z", {{"patient_id", "P-1"}, {"outcome", "died"}});
  logged("admission.discharged", "2026-03-12T10:00:00.000Z", {{"patient_id", "P-2"}, {"outcome", "recovered"}});
  const ReportResult r = nhmis();
  EXPECT_EQ(count(r, "admissions"), 1);
  EXPECT_EQ(count(r, "discharges"), 2);
  EXPECT_EQ(count(r, "inpatient_deaths"), 1);
}

// The count is by patient, in the month of the earliest certificate, while the events behind it
// keep each certificate of the month. The number and the length of its list therefore differ on
// purpose.
TEST_F(ClinicalReportsTest, ADeathCountsOnceInTheMonthOfItsFirstCertificate) {
  const auto certified = [&](const std::string& patientId, const std::string& certificate, const std::string& at,
                             const std::string& pregnancy = "not_applicable") {
    return logged("register.death_certified", at,
                  {{"certificate_id", certificate}, {"patient_id", patientId}, {"pregnancy", pregnancy}});
  };
  // Certified twice in March.
  certified("P-TWICE", "C1", "2026-03-03T10:00:00.000Z");
  // Same certificate again a day later: one death, two events.
  certified("P-TWICE", "C1", "2026-03-04T10:00:00.000Z");
  // In February and again in March.
  certified("P-FEB", "C2", "2026-02-20T10:00:00.000Z");
  // The report for March has to look back before its own start: judged by March alone, this
  // patient would be counted in both months.
  certified("P-FEB", "C2", "2026-03-05T10:00:00.000Z");
  // Two devices, each with its own certificate, before syncing.
  certified("P-TWO", "C3-A", "2026-03-06T10:00:00.000Z");
  // Two certificate numbers for one patient, so counting by certificate would give two deaths.
  certified("P-TWO", "C3-B", "2026-03-06T10:00:00.000Z");
  // The later certificate decides the maternal status, either way.
  certified("P-MAT", "C4", "2026-03-07T10:00:00.000Z");
  // The earlier certificate had the default "not_applicable"; the later one makes the death
  // maternal. For P-NOT the change runs the other way and takes the death out of the maternal
  // line.
  const std::string maternal = certified("P-MAT", "C4", "2026-03-08T10:00:00.000Z", "within_42_days");
  certified("P-NOT", "C5", "2026-03-07T10:00:00.000Z", "pregnant");
  certified("P-NOT", "C5", "2026-03-09T10:00:00.000Z", "not_applicable");

  const ReportResult march = nhmis();
  EXPECT_EQ(count(march, "deaths_certified"), 4);  // twice, two devices, maternal, not
  // Two each for P-TWICE, P-TWO, P-MAT and P-NOT make 8, and the March certificate of P-FEB is the
  // ninth although that death is not counted here.
  EXPECT_EQ(ids(march, "deaths_certified").size(), 9u);  // every certificate of March
  EXPECT_EQ(count(march, "maternal_deaths"), 1);
  EXPECT_EQ(ids(march, "maternal_deaths").back(), maternal);
  const ReportResult february = nhmis("2026-02-01", "2026-02-28");
  EXPECT_EQ(count(february, "deaths_certified"), 1);
  EXPECT_EQ(count(february, "maternal_deaths"), 0);
}

// A case is one patient with one condition; a further notification within two weeks belongs to the
// case before it. Counts go by case and the events behind them by notification.
TEST_F(ClinicalReportsTest, ANotificationWithinTwoWeeksOfAnotherIsTheSameCase) {
  conditions({{"CHOL", "Cholera", {"A00"}, "immediate"}, {"MEAS", "Measles", {"B05"}}});
  const auto notified = [&](const std::string& patientId, const std::string& condition, const std::string& at) {
    return logged("idsr.case_notified", at, {{"patient_id", patientId}, {"condition_code", condition}});
  };
  // Two devices on one day.
  notified("P-1", "CHOL", "2026-03-10T09:00:00.000Z");
  // Six hours after the first, from the same patient and for the same condition, so it adds an
  // event and no case.
  notified("P-1", "CHOL", "2026-03-10T15:00:00.000Z");
  // The same patient, another condition.
  notified("P-1", "MEAS", "2026-03-11T09:00:00.000Z");
  // Ten days before the week, and again in it.
  notified("P-2", "CHOL", "2026-02-27T09:00:00.000Z");
  // Ten days after the notification of 27 February, so it is that older case again. The weekly run
  // can only know this by reading notifications from before its own first day.
  notified("P-2", "CHOL", "2026-03-09T09:00:00.000Z");
  // Twenty days apart in one month.
  notified("P-3", "MEAS", "2026-03-04T09:00:00.000Z");
  // Twenty days after the first is beyond the two weeks, so this is a second case in the same
  // month. The one on 1 April lies outside both periods.
  notified("P-3", "MEAS", "2026-03-24T09:00:00.000Z");
  notified("P-3", "MEAS", "2026-04-01T09:00:00.000Z");

  const ReportResult week = idsr();
  EXPECT_EQ(count(week, "CHOL", 5), 1);
  // Two from P-1 and one from P-2, whose notification is listed though its case belongs to
  // February.
  EXPECT_EQ(ids(week, "CHOL", 5).size(), 3u);  // the drill keeps every notification
  EXPECT_EQ(count(week, "MEAS", 5), 1);
  EXPECT_EQ(week.figures[1].value, 2);
  const ReportResult month = nhmis();
  // Two for P-1, cholera and measles, and two for P-3. The six events below are these four, the
  // repeat for P-1 and the one for P-2.
  EXPECT_EQ(count(month, "idsr_notified"), 4);  // P-1 once a condition, P-2 covered, P-3 twice
  EXPECT_EQ(ids(month, "idsr_notified").size(), 6u);
}

// For each condition a patient counts once, at the first matching diagnosis in the week, and the
// age on that day picks the column. Diagnoses come from three places: notes, the problem list and
// discharge summaries.
TEST_F(ClinicalReportsTest, IdsrCountsPatientsAtTheirFirstMatchingDiagnosis) {
  // Malaria on B50 and Falciparum on B50.9 overlap on purpose, so one diagnosis can count under
  // two conditions.
  conditions({{"MEAS", "Measles", {"B05"}},
              {"CHOL", "Cholera", {"A00"}, "immediate"},
              {"MAL", "Malaria", {"B50"}},
              {"PF", "Falciparum", {"B50.9"}},
              {"AFP", "Acute flaccid paralysis", {"G83.9"}, "immediate"},
              {"OLD", "Retired", {"Z99"}, "weekly", false}});
  patient("P-KID", "2021-03-12");  // turns five on 12 March
  patient("P-ADULT", "1990-01-01");
  // The code is in lower case with a blank behind it and must still match A00. The plain text at
  // the end of the list is not a diagnosis and is passed over.
  const std::string note = logged("clinical.note_written", "2026-03-10T09:00:00.000Z",
                                  {{"patient_id", "P-KID"},
                                   {"diagnoses", Json::array({{{"icd10_code", "a00.1 "}}, {{"icd10_code", "B05"}}, "x"})}});
  // A second cholera diagnosis for the same child, written without the dot. It adds an event to
  // the case and not a second case, and the birthday that falls between the two must not move the
  // child to the older column.
  const std::string discharge =
      logged("admission.discharged", "2026-03-13T09:00:00.000Z",
             {{"patient_id", "P-KID"}, {"summary", {{"diagnoses", Json::array({{{"icd10_code", "A009"}}})}}}});
  const std::string adultProblem =
      logged("clinical.problem_added", "2026-03-11T09:00:00.000Z", {{"patient_id", "P-ADULT"}, {"icd10_code", "B509"}});
  // Shorter than the A00 it resembles. A diagnosis broader than the listed code is no match.
  logged("clinical.problem_added", "2026-03-11T10:00:00.000Z", {{"patient_id", "P-ADULT"}, {"icd10_code", "A0"}});
  const std::string stranger =
      logged("clinical.problem_added", "2026-03-12T09:00:00.000Z", {{"patient_id", "P-NOWHERE"}, {"icd10_code", "B50.9"}});
  // B50 takes in B50.9, but G83.9 does not take in G83.91: a listed three-character code covers
  // what lies beneath it, while a longer one has to match exactly.
  logged("clinical.problem_added", "2026-03-12T09:00:00.000Z", {{"patient_id", "P-X"}, {"icd10_code", "G83.91"}});
  logged("clinical.problem_added", "2026-03-12T09:00:00.000Z", {{"patient_id", "P-Y"}, {"icd10_code", "Z99"}});
  // The summary is text where an object is expected, so there are no diagnoses to read and the run
  // goes on.
  logged("admission.discharged", "2026-03-13T09:00:00.000Z", {{"patient_id", "P-Z"}, {"summary", "none"}});
  // The Monday after the week. Were it counted, measles would show an adult as well.
  logged("clinical.problem_added", "2026-03-16T09:00:00.000Z", {{"patient_id", "P-ADULT"}, {"icd10_code", "B05"}});
  const std::string notice = logged("idsr.case_notified", "2026-03-14T09:00:00.000Z",
                                    {{"patient_id", "P-9"}, {"condition_code", "AFP"}});

  const ReportResult r = idsr();
  std::vector<std::string> order;
  for (const ReportRow& row : r.rows()) order.push_back(row.key + "=" + std::get<std::string>(row.cells[1].value));
  // Conditions notified at once come first, and within each group the order is by name: Falciparum
  // before Malaria, although by code MAL would precede PF.
  EXPECT_EQ(order, (std::vector<std::string>{"AFP=At once", "CHOL=At once", "PF=Weekly", "MAL=Weekly", "MEAS=Weekly"}));
  const auto counts = [&](const std::string& key) {
    std::vector<std::int64_t> out;
    for (std::size_t c = 2; c < 6; ++c) out.push_back(count(r, key, c));
    return out;
  };
  // Cholera: the child once, under five by the day of the note, though five by the discharge.
  EXPECT_EQ(counts("CHOL"), (std::vector<std::int64_t>{1, 0, 1, 0}));
  EXPECT_EQ(ids(r, "CHOL", 4), (std::vector<std::string>{note, discharge}));
  EXPECT_EQ(engine.eventsBehind(ids(r, "CHOL", 4)).size(), 2u);
  EXPECT_EQ(counts("MEAS"), (std::vector<std::int64_t>{1, 0, 1, 0}));
  // B509 and B50.9 fall under B50, only B50.9 under B50.9; no birth date
  // counts as five and over.
  EXPECT_EQ(counts("MAL"), (std::vector<std::int64_t>{0, 2, 2, 0}));
  EXPECT_EQ(ids(r, "MAL", 3), (std::vector<std::string>{adultProblem, stranger}));
  EXPECT_EQ(ids(r, "PF", 4), std::vector<std::string>{stranger});
  // G83.91 does not fall under G83.9; the notification counts without a case.
  EXPECT_EQ(counts("AFP"), (std::vector<std::int64_t>{0, 0, 0, 1}));
  EXPECT_EQ(ids(r, "AFP", 5), std::vector<std::string>{notice});
  ASSERT_TRUE(r.totals());
  const std::vector<ReportCell> totals = *r.totals();
  // The two age columns are left blank in the totals row; only cases and notifications are summed.
  EXPECT_EQ(std::vector<ReportCell>(totals.begin(), totals.begin() + 4),
            (std::vector<ReportCell>{{std::string("Total"), {}}, {std::string(), {}}, {std::string(), {}}, {std::string(), {}}}));
  EXPECT_EQ(totals.at(5), (ReportCell{std::int64_t{1}, {notice}}));
  // Cholera 1, measles 1, malaria 2 and Falciparum 1 make 5. These are cases and not patients: the
  // child and the stranger each count twice.
  EXPECT_EQ(std::get<std::int64_t>(totals.at(4).value), 5);
  // Two for cholera, one for measles, two for malaria and one for Falciparum. Events shared
  // between conditions are not folded here.
  EXPECT_EQ(totals.at(4).eventIds.size(), 6u);
  EXPECT_EQ(r.figures[0].value, 5);
  EXPECT_EQ(r.figures[1].eventIds, std::vector<std::string>{notice});
  // Only a condition notified at once with cases beyond its notifications
  // asks for the surveillance officer.
  ASSERT_EQ(r.exceptions.size(), 1u);
  EXPECT_EQ(r.exceptions[0].code, "idsr_not_notified");
  EXPECT_EQ(r.exceptions[0].severity, ReportSeverity::critical);
  EXPECT_EQ(r.exceptions[0].text, "Cholera is notified at once: 1 case diagnosed on these days is not notified.");
  EXPECT_EQ(r.exceptions[0].eventIds, (std::vector<std::string>{note, discharge}));
  // One case and now one notification for cholera, so the warning has to go.
  logged("idsr.case_notified", "2026-03-14T10:00:00.000Z", {{"patient_id", "P-KID"}, {"condition_code", "CHOL"}});
  EXPECT_TRUE(idsr().exceptions.empty());
}

// The retired condition would match the diagnosis, but being inactive it gives neither a row nor a
// case. The empty text tells the reader that the setup is missing, not that the week was quiet.
TEST_F(ClinicalReportsTest, WithNoActiveConditionTheWeekIsEmpty) {
  conditions({{"OLD", "Retired", {"Z99"}, "weekly", false}});
  logged("clinical.problem_added", "2026-03-12T09:00:00.000Z", {{"patient_id", "P-Y"}, {"icd10_code", "Z99"}});
  const ReportResult r = idsr();
  EXPECT_TRUE(r.rows().empty());
  EXPECT_EQ(r.first()->empty,
            "No notifiable conditions are set up. The administrator adopts them under Setup, Notifiable conditions.");
  EXPECT_EQ(r.figures[0].value, 0);
  EXPECT_EQ(r.figures[1].value, 0);
}

// A missing patient or vaccine code must stop the report, since leaving the record out would give
// a number that is too low with no sign of it. Contrast the odd babies and diagnoses above, which
// are passed over.
TEST_F(ClinicalReportsTest, APayloadMissingWhatACountRestsOnFailsTheRun) {
  struct Case {
    std::string report, type;
    Json payload;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"nhmis-monthly-summary", "visit.opened", {{"visit_id", "V1"}, {"type", "outpatient"}}, "\"patient_id\""},
      {"nhmis-monthly-summary", "immunisation.dose_given", {{"patient_id", "P-1"}}, "\"vaccine_code\""},
      {"idsr-weekly-summary", "clinical.problem_added", {{"icd10_code", "A00"}}, "\"patient_id\""},
      {"idsr-weekly-summary", "clinical.note_written", {{"diagnoses", Json::array({{{"icd10_code", "A00"}}})}},
       "\"patient_id\""},
  };
  // Without an active condition there would be nothing to match, and the weekly cases need their
  // diagnosis to match A00 so that the patient is asked for.
  conditions({{"CHOL", "Cholera", {"A00"}}});
  for (const Case& c : cases) {
    const std::string id = logged(c.type, "2026-03-10T09:00:00.000Z", c.payload);
    try {
      engine.run(c.report, ReportQuery{"2026-03-09", "2026-03-15"});
      // Reached only when the run did not throw, which is the failure this test looks for.
      ADD_FAILURE() << c.type << " was counted";
    } catch (const FormatError& e) {
      // The message has to name both the event and the missing field, so that somebody can find
      // the one record that holds up the report.
      EXPECT_NE(std::string(e.what()).find(id), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    // Removes the bad event before the next case; left in place it could make a later run fail for
    // the wrong reason.
    m.db->prepare("DELETE FROM events WHERE event_id = ?").bindAll(id).run();
  }
  // A bad birth date, and a condition whose codes are no list.
  patient("P-BAD", "12/03/2021");
  // The bad birth date does its harm only through a visit that asks for it. With the visit deleted
  // the patient's row is still there and the summary runs again.
  const std::string id = logged("visit.opened", "2026-03-10T09:00:00.000Z", {{"patient_id", "P-BAD"}});
  EXPECT_THROW(nhmis(), FormatError);
  m.db->prepare("DELETE FROM events WHERE event_id = ?").bindAll(id).run();
  EXPECT_NO_THROW(nhmis());
  // Valid JSON, but a single text where a list of codes belongs. The weekly report fails and does
  // not treat the condition as one without codes.
  m.db->prepare("UPDATE notifiable_conditions SET icd10_codes = '\"A00\"'").run();
  EXPECT_THROW(idsr(), FormatError);
}

}  // namespace
}  // namespace morvanta
