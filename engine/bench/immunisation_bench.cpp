// The immunisation clinic's reads over 10,000 children under five (150,000
// doses, a fifth of the children behind, 5,000 withholdings, 30,000 growth rows), 1,000 women with an open
// booking and 20,000 older patients, under a schedule of 24 items: the day's
// list with the phones of its overdue cards, and one child's card. Then the
// vaccine sessions after a year of them (365 issues of three batches, 40,000
// doses given from them, 300 returns): today's sessions and the batches to
// give. The rows are written straight into the tables, the dose and growth
// sets worked out from them as a replay's end does. Last, a rebuild of the projector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/json.h"

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "immunisation/dose_sets.h"
#include "immunisation/immunisation_projector.h"
#include "immunisation/immunisation_service.h"
#include "ledger/ledger.h"
#include "maternity/maternity_rows.h"
#include "numbering/number_blocks.h"
#include "pharmacy/pharmacy_service.h"
#include "registry/patient_registry.h"
#include "visits/local_day.h"

namespace morvanta::bench {
namespace {

// A base struct builds the services in the order they need each other, and three fixtures supply
// the data: the clinic's patients, a year of vaccine sessions, and an event log for the rebuild.
// The first two write rows and share the base, while the third only logs events for the projector.
// This fixed instant is returned by every clock in the base and gives the day from which ages and
// sessions are counted back, so the lists come out the same whenever the bench runs.
const Instant kClinicNow = parseTime("2026-06-15T08:00:00.000Z");
constexpr int kClinicChildren = 10000;
constexpr int kBookedWomen = 1000;
constexpr int kOlderPatients = 20000;

// The service over its own database, with what it is built on.
struct ImmunisationEngine {
  explicit ImmunisationEngine(const std::string& deviceId) : engine(deviceId, std::vector<std::unique_ptr<Projector>>{}) {}
  BenchEngine engine;
  // The order of these members is the order in which they are built, and each service takes
  // references to ones above it: billing needs numbers and ledger, pharmacy needs billing, and
  // immunisation needs nearly all of them. Moving one up would hand out a reference to an object
  // not yet built.
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-IMMUNISATION", "MVH", [] { return kClinicNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kClinicNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kClinicNow; }, "BENCH-IMMUNISATION"};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kClinicNow; },
                           "BENCH-IMMUNISATION"};
  PharmacyService pharmacy{*engine.db, *engine.store, billing, controlPlane, UlidGenerator(), [] { return kClinicNow; }};
  ImmunisationService immunisation{*engine.db, *engine.store, controlPlane, billing, registry, UlidGenerator(),
                                   [] { return kClinicNow; }, "BENCH-IMMUNISATION", &pharmacy};
};

struct ImmunisationBench : ImmunisationEngine {
  // The base is complete before this body starts, so engine.db can be used at once.
  ImmunisationBench() : ImmunisationEngine("BENCH-IMMUNISATION") {
    EngineDatabase& db = *engine.db;
    struct Item {
      const char* id;
      const char* code;
      const char* group;
      int due;
    };
    // The 19 child items must stay in front, because the dose loop below walks indexes 0 to 18 and
    // takes them for the child schedule. The last number is the day on which the item falls due,
    // and the row order becomes the position column.
    const Item items[] = {{"BCG", "BCG", "child", 0},        {"OPV0", "OPV", "child", 0},
                          {"HEPB0", "HEPB", "child", 0},     {"OPV1", "OPV", "child", 42},
                          {"PENTA1", "PENTA", "child", 42},  {"PCV1", "PCV", "child", 42},
                          {"ROTA1", "ROTA", "child", 42},    {"OPV2", "OPV", "child", 70},
                          {"PENTA2", "PENTA", "child", 70},  {"PCV2", "PCV", "child", 70},
                          {"ROTA2", "ROTA", "child", 70},    {"OPV3", "OPV", "child", 98},
                          {"PENTA3", "PENTA", "child", 98},  {"PCV3", "PCV", "child", 98},
                          {"IPV", "IPV", "child", 98},       {"MR1", "MR", "child", 270},
                          {"YF", "YF", "child", 270},        {"MEN", "MEN", "child", 270},
                          {"MR2", "MR", "child", 450},       {"HPV1", "HPV", "adolescent", 3285},
                          {"TT1", "TT", "antenatal", 0},     {"TT2", "TT", "antenatal", 28},
                          {"TT3", "TT", "antenatal", 180},   {"TT4", "TT", "antenatal", 365}};
    const std::string today = localDayOf(kClinicNow, 60);
    db.transaction([&] {
      // The column name group is quoted because it is a keyword in SQL.
      Statement item = db.prepare(
          "INSERT INTO immunisation_schedule_items (item_id, vaccine_code, vaccine_name, dose_label, \"group\", "
          "due_age_days, sex, route, position, active, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'intramuscular', ?, "
          "1, '')");
      int position = 0;
      for (const Item& i : items) {
        item.bindAll(i.id, i.code, i.code, i.id, i.group, std::int64_t{i.due},
                     std::string(i.group) == "antenatal" ? "female" : "any", std::int64_t{position++})
            .run();
        // A SQLite statement that has been run must be reset before new values can be bound, so
        // this follows every run in the loops below as well.
        item.reset();
      }
      Statement patient = db.prepare(
          "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
          "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
          "VALUES (?, ?, ?, ?, '', '', ?, ?, '', ?, 'active', 'D', '2026-01-01T08:00:00.000Z', "
          "'2026-01-01T08:00:00.000Z')");
      Statement dose = db.prepare(
          "INSERT INTO immunisation_doses (dose_id, patient_id, item_id, vaccine_code, vaccine_name, dose_label, "
          "given_at, route, given_by) VALUES (?, ?, ?, ?, ?, ?, ?, 'oral', 'U-NURSE')");
      Statement withheld = db.prepare(
          "INSERT INTO doses_withheld (withheld_id, patient_id, item_id, vaccine_code, reason, withheld_by, "
          "withheld_at) VALUES (?, ?, ?, ?, 'unwell', 'U-NURSE', ?)");
      Statement growth = db.prepare(
          "INSERT INTO growth_measurements (measurement_id, patient_id, measured_at, weight_g, measured_by) "
          "VALUES (?, ?, ?, ?, 'U-NURSE')");
      char phone[32];
      for (int c = 0; c < kClinicChildren; ++c) {
        const std::string id = "P-C" + std::to_string(c);
        // As 7919 and 1826 share no factor, each age from 0 to 1825 days comes up once in every
        // 1826 children, in a scattered order. Child 1 is 615 days old and so born on 2024-10-08.
        const int age = (c * 7919) % 1826;
        const std::string dob = formatDay(*parseDay(today) - std::chrono::days{age});
        // Eight padded digits after the prefix give every child a number of its own, and the women
        // below have another prefix, so no phone is shared between the two groups.
        std::snprintf(phone, sizeof phone, "+23480%08d", c);
        patient.bindAll(id, "MVH/C/" + std::to_string(c), "Child" + std::to_string(c % 400), "Baby", dob,
                        c % 2 ? "female" : "male", phone)
            .run();
        patient.reset();
        // Every dose on its day but for the defaulters: a fifth stopped after
        // six weeks, another fifth before nine months (149,977 doses).
        for (int d = 0; d < 19; ++d) {
          // Three reasons to skip a dose: it is not due yet at this age, the child stopped after
          // day 42, or the child never came for the items from day 270 on. Child 1, at 615 days,
          // gets all 19. Child 5, at 1249 days, stops after the seven items due by day 42, and
          // child 7, at 653 days, gets the fifteen due by day 98.
          if (items[d].due > age || (c % 5 == 0 && items[d].due > 42) || (c % 5 == 2 && items[d].due >= 270)) continue;
          // Since due is at most the age here, no dose is dated after the clinic's day.
          const std::string at = formatDay(*parseDay(dob) + std::chrono::days{items[d].due}) + "T09:00:00.000Z";
          dose.bindAll(id + "-" + std::to_string(d), id, items[d].id, items[d].code, items[d].code, items[d].id, at)
              .run();
          dose.reset();
        }
        // Every other child has a withholding for MR1, whatever its age and whether or not it was
        // given that dose above.
        if (c % 2 == 0) {
          withheld.bindAll("W-" + id, id, "MR1", "MR", dob + "T10:00:00.000Z").run();
          withheld.reset();
        }
        // The three weights, 3200, 4100 and 5000 g, are taken on one day at 10:00, 11:00 and
        // 12:00, so their times still put them in order. g is a single digit of the hour and must
        // stay below 10.
        for (int g = 0; g < 3; ++g) {
          growth.bindAll("G-" + id + "-" + std::to_string(g), id, dob + "T1" + std::to_string(g) + ":00:00.000Z",
                         std::int64_t{3200 + 900 * g})
              .run();
          growth.reset();
        }
      }
      Statement pregnancy = db.prepare(
          "INSERT INTO pregnancies (pregnancy_id, patient_id, booked_at, status) VALUES (?, ?, ?, 'open')");
      for (int w = 0; w < kBookedWomen; ++w) {
        const std::string id = "P-W" + std::to_string(w);
        std::snprintf(phone, sizeof phone, "+23481%08d", w);
        patient.bindAll(id, "MVH/W/" + std::to_string(w), "Mother" + std::to_string(w % 300), "Ada", "1995-04-01",
                        "female", phone)
            .run();
        patient.reset();
        // The bookings run from 10 January to 10 June 2026, all before the clinic's day. The month
        // is written with a fixed zero, so it must not go past 9.
        pregnancy.bindAll("PG-" + id, id, "2026-0" + std::to_string(1 + w % 6) + "-10T09:00:00.000Z").run();
        pregnancy.reset();
      }
      for (int o = 0; o < kOlderPatients; ++o) {
        // Birth years go from 1940 to 2014. Those born in 2012 to 2014, 798 of the 20,000, fall
        // inside the birth-date horizon that the floor bench works out for the adolescent item, so
        // they count among its candidates. The others lie outside it.
        patient.bindAll("P-O" + std::to_string(o), "MVH/O/" + std::to_string(o), "Adult", "Bisi",
                        std::to_string(1940 + o % 75) + "-05-01", o % 2 ? "female" : "male", "")
            .run();
        patient.reset();
      }
      // Must run after the last dose and growth row is in, because the sets are worked out from
      // those rows. Rows inserted later would be missing from them.
      keepEveryDoseSet(db);  // as the projector's replay does
      keepEveryGrowthSet(db);
    });
    // Gives SQLite's query planner figures about the filled tables, so it picks its indexes from
    // real row counts. Run before the inserts it would have nothing to measure.
    db.exec("ANALYZE");
  }
};

// One database serves the clinic list, its two floors and the single card, so their times are
// measured over the same rows and can be set against each other.
ImmunisationBench& clinicFixture() {
  static ImmunisationBench bench;
  return bench;
}

void BM_ImmunisationClinic(benchmark::State& state) {
  ImmunisationBench& b = clinicFixture();
  std::size_t cards = 0, phones = 0;
  for (auto _ : state) {
    // The list is built and destroyed within the iteration, so freeing it is part of the time,
    // just as it is in the copy floor below.
    ClinicList list = b.immunisation.clinicList();
    cards = list.cards.size();
    phones = list.phones.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["cards"] = static_cast<double>(cards);
  state.counters["phones"] = static_cast<double>(phones);
}
BENCHMARK(BM_ImmunisationClinic)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The least it costs to hand over what the list returns: the cards of one
// read copied whole, nothing read. With the statements' floor below, what
// any way of building this list must spend at least.
void BM_ImmunisationClinicCopyFloor(benchmark::State& state) {
  // Read once before the loop, so that only the copying is timed and not the database. The doses
  // are counted here too, as a measure of how much one copy carries.
  const ClinicList made = clinicFixture().immunisation.clinicList();
  std::size_t doses = 0;
  for (const ImmunisationCard& card : made.cards) doses += card.doses.size() + card.otherDoses.size();
  for (auto _ : state) {
    ClinicList copy = made;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["cards"] = static_cast<double>(made.cards.size());
  state.counters["doses"] = static_cast<double>(doses);
}
BENCHMARK(BM_ImmunisationClinicCopyFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The least the list costs: the statements it runs, each row stepped and
// each column looked at, nothing built. The lists of ids it binds are made
// once beforehand, from the list itself. Every dose set here is a
// candidate's, so the walk of the sets from the first candidate on reads
// them all, once. With an argument from 0, one statement alone, named in the
// label, to see where the floor goes; the last one is not the list's own:
// the walk reading every dose row in full, as the list would without the
// sets.
void BM_ImmunisationClinicFloor(benchmark::State& state) {
  ImmunisationBench& b = clinicFixture();
  EngineDatabase& db = *b.engine.db;
  // Finds how far back a birth date may lie. It starts from five years and is raised by any
  // adolescent item to its due age plus 2191 days: for HPV1 that is 3285 + 2191 = 5476, which
  // makes the earliest birth date 2011-06-18.
  std::int64_t horizon = 1826;
  for (const ScheduleItem& item : b.immunisation.schedule()) {
    if (item.group == "adolescent") horizon = std::max(horizon, item.dueAgeDays.value_or(0) + 2191);
  }
  const std::string earliest = ImmunisationService::addDays(localDayOf(kClinicNow, 60), -horizon);
  // A patient may be in this list twice, once by birth date and once by pregnancy. That does no
  // harm, since only the smallest id is taken from it.
  std::vector<std::string> candidates;
  Json women = Json::array(), kept = Json::array();
  for (const PatientSummary& p : b.registry.activeBornFrom(earliest)) candidates.push_back(p.patientId);
  for (const OpenPregnancy& p : latestOpenPregnancies(db)) {
    candidates.push_back(p.patientId);
    women.push_back(p.patientId);
  }
  for (const ImmunisationCard& card : b.immunisation.clinic()) kept.push_back(card.patientId);
  // The ids are compared as text, so the P-C ids of the children come before P-O and P-W. The
  // result is dereferenced without a check, which relies on the fixture giving at least one
  // candidate.
  const std::string firstCandidate = *std::min_element(candidates.begin(), candidates.end());
  const std::string womanIds = dumpJson(women), keptIds = dumpJson(kept);
  // json_each turns the bound array of ids into rows, and j.key is the place of an id in that
  // array. SQLite keeps the order of a CROSS JOIN, so it walks the ids and looks each one up in
  // the table, and does not scan the table for matches.
  const auto ofKept = [](const std::string& columns, const std::string& table) {
    return "SELECT j.key, " + columns + " FROM json_each(?) j CROSS JOIN " + table + " ON patient_id = j.value";
  };
  const std::string summary =
      "p.patient_id, p.hospital_number, p.surname, p.other_names, p.date_of_birth, p.dob_is_estimate, p.sex, "
      "p.phone, p.status, p.merged_into, p.registered_at";
  // bound points at one of the strings above and does not copy it, so those strings must outlive
  // the statements. It is null for a statement without a parameter.
  struct Read {
    const char* name;
    std::string sql;
    const std::string* bound;
  };
  // The place in this array is the bench's argument: 0 is patients and 6 the walk in full. The
  // walk must stay last, because the loop below leaves out the last entry when it runs the list as
  // a whole, and a new entry needs the DenseRange widened.
  const Read statements[] = {
      {"patients", "SELECT " + summary + " FROM patients p WHERE p.date_of_birth >= ? AND p.registered_at <> '' AND "
       "p.status = 'active'", &earliest},
      {"pregnancies", "SELECT patient_id, pregnancy_id, booked_at FROM pregnancies WHERE status = 'open' AND "
       "booked_at <> '' AND patient_id <> ''", nullptr},
      {"women", "SELECT " + summary + ", w.key FROM json_each(?) w CROSS JOIN patients p ON p.patient_id = w.value "
       "WHERE p.registered_at <> ''", &womanIds},
      {"dose sets", "SELECT patient_id, packed FROM immunisation_dose_sets WHERE patient_id >= ? ORDER BY patient_id",
       &firstCandidate},
      {"withholdings", ofKept(DosesWithheldData::table().columnList(), "doses_withheld"), &keptIds},
      {"growth sets", ofKept("packed", "immunisation_growth_sets"), &keptIds},
      {"walk in full", ImmunisationDose::table().select() +
       " WHERE patient_id >= ? ORDER BY patient_id, given_at, dose_id", &firstCandidate},
  };
  const auto count = static_cast<std::int64_t>(std::size(statements));
  const std::int64_t only = state.range(0);
  if (only >= 0) state.SetLabel(statements[only].name);
  std::size_t rows = 0;
  for (auto _ : state) {
    std::size_t bytes = 0;
    // Set back in every iteration, so the counter shows the rows of one pass and not of all of
    // them.
    rows = 0;
    for (std::int64_t at = 0; at < count; ++at) {
      // With -1 everything runs but the last entry. With an argument from 0 every entry but that
      // one is skipped, so 3 runs the dose sets alone.
      if (only < 0 ? at == count - 1 : at != only) continue;
      // Prepared inside the loop, so the cost of preparing each statement counts towards the
      // floor.
      Statement s = db.prepare(statements[at].sql);
      if (statements[at].bound != nullptr) s.bind(1, *statements[at].bound);
      const int columns = s.columnCount();
      while (s.step()) {
        ++rows;
        // Asking for the text of a column makes SQLite fetch it, and adding up the sizes, which
        // DoNotOptimize then takes, keeps the compiler from removing the reads.
        for (int c = 0; c < columns; ++c) bytes += s.textView(c).size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ImmunisationClinicFloor)
    ->DenseRange(-1, 6)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ImmunisationCardOf(benchmark::State& state) {
  ImmunisationBench& b = clinicFixture();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.immunisation.cardOf("P-C" + std::to_string(i)));
    // As 37 and 10,000 share no factor, the walk reaches every child before it meets one again.
    // Neighbouring calls thus ask for different cards, and every run starts from P-C0.
    i = (i + 37) % kClinicChildren;
  }
}
BENCHMARK(BM_ImmunisationCardOf)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

constexpr int kSessionDays = 365;
constexpr int kSessionDoses = 40000;
constexpr int kSessionReturns = 300;

// A session a day for a year, the last one today, each of three batches of
// two vaccines; the doses spread over the sessions and their batches.
struct SessionsBench : ImmunisationEngine {
  // Has a database of its own, so the 40,000 session doses do not add to the clinic list's
  // figures.
  SessionsBench() : ImmunisationEngine("BENCH-SESSIONS") {
    EngineDatabase& db = *engine.db;
    const std::string today = localDayOf(kClinicNow, 60);
    // Session 0 is 364 days ago and session 364 is today, so a larger n is always a later day.
    const auto day = [&](int n) { return formatDay(*parseDay(today) - std::chrono::days{kSessionDays - 1 - n}); };
    // The session number is part of the batch id, so no batch is issued in more than one session.
    const auto batchOf = [](int n, int b) { return "B-" + std::to_string(n) + "-" + std::to_string(b); };
    db.transaction([&] {
      Statement issue = db.prepare(
          "INSERT INTO vaccine_issues (issue_id, store_id, session_date, lines, issued_to, issued_by, issued_at) "
          "VALUES (?, 'ST-VAX', ?, ?, 'Immunisation clinic', 'U-STORE', ?)");
      for (int n = 0; n < kSessionDays; ++n) {
        Json lines = Json::array();
        // Batches 0 and 1 are D-BCG and batch 2 is D-MR, so two thirds of the year's 1,095 batches
        // are of the drug that the batches bench asks for.
        for (int b = 0; b < 3; ++b) {
          lines.push_back(Json{{"batch_id", batchOf(n, b)},
                               {"drug_id", b == 2 ? "D-MR" : "D-BCG"},
                               {"batch_number", "LOT-" + std::to_string(n * 3 + b)},
                               {"expires_on", "2027-12-31"},
                               {"quantity", 60}});
        }
        // Starting from 10000 keeps the ids the same length, so their order as text is also the
        // order of the days.
        issue.bindAll("I-" + std::to_string(10000 + n), day(n), dumpJson(lines), day(n) + "T07:30:00.000Z").run();
        issue.reset();
      }
      Statement dose = db.prepare(
          "INSERT INTO immunisation_doses (dose_id, patient_id, item_id, vaccine_code, vaccine_name, dose_label, "
          "given_at, issue_id, batch_id, route, given_by) VALUES (?, ?, 'BCG', 'BCG', 'BCG', 'BCG', ?, ?, ?, "
          "'intradermal', 'U-NURSE')");
      for (int d = 0; d < kSessionDoses; ++d) {
        // The doses go round the sessions, which gives each 109 or 110. As 365 and 3 share no
        // factor, d % 3 still moves through all three batches of a session: today's doses 364, 729
        // and 1094 take batches 1, 0 and 2. A batch gives at most 37 doses, below the 60 issued.
        const int n = d % kSessionDays;
        dose.bindAll("SD-" + std::to_string(d), "P-S" + std::to_string(d), day(n) + "T09:00:00.000Z",
                     "I-" + std::to_string(10000 + n), batchOf(n, d % 3))
            .run();
        dose.reset();
      }
      Statement back = db.prepare(
          "INSERT INTO vaccine_returns (return_id, issue_id, store_id, lines, note, returned_by, returned_at) "
          "VALUES (?, ?, 'ST-VAX', ?, NULL, 'U-STORE', ?)");
      for (int r = 0; r < kSessionReturns; ++r) {
        // Steps back seven days at a time from today and wraps round the year: return 0 is of
        // session 364, return 1 of 357 and return 53 of 358. As 7 and 365 share no factor, the 300
        // returns belong to 300 different sessions.
        const int n = kSessionDays - 1 - (r * 7) % kSessionDays;
        const Json lines = Json::array({Json{{"batch_id", batchOf(n, r % 3)},
                                             {"drug_id", "D-BCG"},
                                             {"batch_number", "LOT"},
                                             {"expires_on", "2027-12-31"},
                                             {"quantity", 2}}});
        back.bindAll("R-" + std::to_string(r), "I-" + std::to_string(10000 + n), dumpJson(lines),
                     day(n) + "T16:00:00.000Z")
            .run();
        back.reset();
      }
    });
    // Run after the inserts, for the same reason as in the clinic fixture.
    db.exec("ANALYZE");
  }
};

SessionsBench& sessionsFixture() {
  static SessionsBench bench;
  return bench;
}

void BM_ImmunisationSessions(benchmark::State& state) {
  SessionsBench& b = sessionsFixture();
  std::size_t batches = 0;
  for (auto _ : state) {
    std::vector<VaccineSession> sessions = b.immunisation.sessions();
    // front() on an empty vector is undefined, hence the test. The counter shows the batches of
    // the first session returned, and the seeding gives every session three.
    batches = sessions.empty() ? 0 : sessions.front().batches.size();
    benchmark::DoNotOptimize(sessions);
  }
  state.counters["batches"] = static_cast<double>(batches);
}
BENCHMARK(BM_ImmunisationSessions)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ImmunisationBatchesToGive(benchmark::State& state) {
  SessionsBench& b = sessionsFixture();
  std::size_t offered = 0;
  for (auto _ : state) {
    // The vector is made and freed inside the iteration, so both are timed. Only its size is kept,
    // for the counter.
    std::vector<BatchToGive> batches = b.immunisation.batchesToGive(std::string("D-BCG"));
    offered = batches.size();
    benchmark::DoNotOptimize(batches);
  }
  state.counters["batches"] = static_cast<double>(offered);
}
BENCHMARK(BM_ImmunisationBatchesToGive)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

constexpr int kRebuildChildren = 10000;

// A rebuild of the immunisation projector over a clinic's years: 10,000
// children with fifteen doses each, a withholding for every other child and
// three growth measurements each (185,000 events), the doses of each child
// spread over the log among the others'.
struct ImmunisationRebuildBench {
  // This engine is given the projector, unlike those above, because here the work of the projector
  // is what is timed. The constructor therefore writes only events.
  BenchEngine engine{"BENCH-IMMUNISATION-REBUILD", std::make_unique<ImmunisationProjector>()};
  std::int64_t seq = 0;

  ImmunisationRebuildBench() {
    engine.db->transaction([&] {
      // The rounds are the outer loop, so at least 10,000 events lie between one dose of a child
      // and the next. With the loops the other way round each child's events would sit together,
      // and the rebuild would meet an easier log than a clinic's.
      for (int round = 0; round < 15; ++round) {
        for (int c = 0; c < kRebuildChildren; ++c) {
          const std::string child = "P-C" + std::to_string(c);
          const std::string dose = child + "-" + std::to_string(round);
          // seq is raised before use, so the log starts at 1 without gaps and seq ends as the
          // number of events. The last argument rises along with it, because c stays below the
          // 86400 that a round adds. A child's other events in the same round carry the same value
          // as its dose.
          logEvent(*engine.db, ++seq, "immunisation.dose_given", "immunisation", child,
                   {{"dose_id", dose}, {"patient_id", child}, {"item_id", "ITEM-" + std::to_string(round)},
                    {"vaccine_code", "CODE-" + std::to_string(round)}, {"vaccine_name", "Vaccine"},
                    {"dose_label", "Dose"}, {"given_at", "2026-01-01T09:00:00.000Z"}, {"route", "oral"},
                    {"given_by", "U-NURSE"}},
                   std::int64_t{round} * 86400 + c);
          // One round is enough for the 5,000 withholdings, placed halfway through the log.
          if (round == 7 && c % 2 == 0) {
            logEvent(*engine.db, ++seq, "immunisation.dose_withheld", "immunisation", child,
                     {{"withheld_id", "W-" + child}, {"patient_id", child}, {"item_id", "MR1"},
                      {"vaccine_code", "MR"}, {"reason", "unwell"}},
                     std::int64_t{round} * 86400 + c);
          }
          // True for rounds 0, 5 and 10, which gives each child weights of 3200, 3700 and 4200 g.
          // The dose id is part of the measurement id, so it is unique as well.
          if (round % 5 == 0) {
            logEvent(*engine.db, ++seq, "immunisation.growth_measured", "immunisation", child,
                     {{"measurement_id", "G-" + dose}, {"patient_id", child}, {"weight_g", 3200 + 100 * round}},
                     std::int64_t{round} * 86400 + c);
          }
        }
      }
    });
  }
};

void BM_RebuildImmunisation(benchmark::State& state) {
  static ImmunisationRebuildBench b;
  // b.seq is by now the number of the last event logged, 185,000. The static was filled on the
  // line before, so the logging is not part of the measured rebuild.
  rebuildEachIteration(state, b.engine, b.seq);
}
// The count is fixed at one rebuild for each repetition, so the library does not search for an
// iteration count by running this long bench again and again.
BENCHMARK(BM_RebuildImmunisation)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
