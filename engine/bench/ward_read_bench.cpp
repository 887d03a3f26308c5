// The wards' reads: the waiting list over 50,000 orders (5,000 of them
// admission orders, 4,950 already admitted), the open admissions of 100
// open among 20,000 stays, a ward chart's reads (the admission, its drug
// chart, notes and fluids) for a 30-day stay with 12 prescriptions and 400
// charted doses, and what the admit dialog reads at a pick: the patient's
// deposits no admission names (50,000 deposits, 8,000 of them named) and
// what the ward asks; and the bed board of 10 wards of 30 beds with 200 open
// admissions among 20,000, as the wards screen reloads it; and the
// cashier's admissions page: the 30 stays discharged and not yet cleared, and
// the balance of one account of 200 charges. The rows are written straight
// into the tables.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "wards/ward_service.h"

namespace morvanta::bench {
namespace {

// Times the ward and cashier reads of WardService and BillingService against tables that are
// loaded once and then only read. Two fixtures do the loading: readBench() hands one WardReadBench
// to five of the benchmarks, while BM_WardBoard keeps a WardBoardBench of its own, with stays
// spread over ten wards. A benchmark takes its fixture before its timing loop, so the load stays
// out of the measured time. Rows are tied together by ids built from loop numbers. Times count
// back from kReadNow, which is also the clock given to the services, so the data has the same age
// on whatever day the benchmark runs.
const Instant kReadNow = parseTime("2026-06-15T10:00:00.000Z");

// Members are built in the order they are declared, and later ones take references to earlier
// ones: billing needs numbers, ledger and controlPlane, and wards needs a pointer to billing.
// Moving one above what it uses would hand out an object that is not yet constructed.
struct WardReadBench {
  // The list of projectors is empty, so the rows the reads find come from the constructor's
  // inserts and not from folding events.
  BenchEngine engine{"BENCH-WARD-READ", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-WARD-READ", "MVH", [] { return kReadNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kReadNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kReadNow; }, "BENCH-WARD-READ"};
  WardService wards{*engine.db,       *engine.store,
                    numbers,          controlPlane,
                    UlidGenerator(),  [] { return kReadNow; },
                    "BENCH-WARD-READ", &billing,
                    [] { return std::optional<std::int64_t>(); },
                    {Capability::ward}};
  // The last stay loaded, i = 19999, so it falls in the open range and came in 30 days before
  // kReadNow. Its visit is AV-19999, which the prescriptions name as a literal; the two have to
  // change together.
  const std::string chartAdmission = "A-19999";

  WardReadBench() {
    EngineDatabase& db = *engine.db;
    // One transaction spans the whole load, so several hundred thousand inserts share a single
    // commit instead of paying for one each.
    db.transaction([&] {
      // The same 8000 is the modulus of the patient ids below, which therefore run from P-0 to
      // P-7999.
      insertPlainPatientsAndStaff(db, 8000, 20);
      Statement order = db.prepare(
          "INSERT INTO orders (order_id, visit_id, patient_id, kind, detail, status, raised_by, raised_at, "
          "raised_event_id, updated_at) VALUES (?, ?, ?, ?, '{\"ward\":\"Male\",\"reason\":\"Observation\"}', "
          "'raised', 'U-1', ?, ?, ?)");
      // Order i was raised 50000 - i minutes before kReadNow: O-0 about 35 days back, O-49999 one
      // minute back. The ids ending in 0 are the admission orders, which the stays below rely on
      // when they pick an order by i * 10.
      for (int i = 0; i < 50000; ++i) {
        const std::string n = std::to_string(i), at = formatTime(kReadNow - std::chrono::minutes(50000 - i));
        order.bindAll("O-" + n, "V-" + n, "P-" + std::to_string(i % 8000), i % 10 == 0 ? "admission" : "lab", at,
                      "EV-O-" + n, at)
            .run();
        // The statement is prepared once and reset after each run, so that the next pass can bind
        // new values to it. The other loops do the same.
        order.reset();
      }
      Statement admission = db.prepare(
          "INSERT INTO admissions (admission_id, admission_number, visit_id, patient_id, ward_id, bed_id, order_id, "
          "reason, admitted_at, admitted_by, status) VALUES (?, ?, ?, ?, 'W-1', ?, ?, 'Observation', ?, 'U-1', ?)");
      Statement night = db.prepare(
          "INSERT INTO bed_nights (event_id, admission_id, patient_id, night, kind, ward_id, bed_id, charge_id, "
          "service_id, price_kobo, hub_epoch, charged_at) VALUES (?, ?, ?, ?, 'midnight', 'W-1', ?, ?, 'SVC-BED', "
          "300000, 1, ?)");
      Statement note = db.prepare(
          "INSERT INTO clinical_notes (note_id, visit_id, patient_id, presenting_complaint, history, examination, "
          "assessment, plan, diagnoses, written_by, written_at, written_event_id, status, updated_at) "
          "VALUES (?, ?, ?, '', '', '', '', '', '[]', 'U-1', ?, 'EV', 'current', ?)");
      for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i), a = "A-" + n, visit = "AV-" + n;
        // Stays 19900 to 19999 are open, 100 in all. The UPDATE further down turns the 30 just
        // below them into discharged ones, so the two ranges must not overlap.
        const bool open = i >= 19900;
        // Open stays all began 720 hours ago. The others are spaced one hour apart, from 20000
        // hours back for i = 0 to 101 hours back for i = 19899.
        const Instant in = open ? kReadNow - std::chrono::hours(24 * 30) : kReadNow - std::chrono::hours(20000 - i);
        // Stay i takes order i * 10, which is an admission order: stay 4949 takes O-49490. That
        // leaves the fifty admission orders from O-49500 to O-49990 with no stay naming them.
        // Later stays carry a null order.
        const std::optional<std::string> orderId =
            i < 4950 ? std::optional<std::string>("O-" + std::to_string(i * 10)) : std::nullopt;
        // Open stays get beds B-100 to B-199, since 19900 % 200 is 100, so no two of them share a
        // bed. Their patients, P-3900 to P-3999, are distinct as well.
        admission.bindAll(a, "MVH-ADM-" + n, visit, "P-" + std::to_string(i % 8000), "B-" + std::to_string(i % 200),
                          orderId, formatTime(in), open ? "open" : "cleared")
            .run();
        admission.reset();
        // An open stay has 30 bed nights and the others 3, which makes 3,000 + 59,700 = 62,700
        // rows.
        for (int k = 0; k < (open ? 30 : 3); ++k) {
          // The pair of stay and night numbers keeps the event and charge ids unique. The date
          // cannot do that, because it wraps after twenty nights: k = 0 and k = 20 both give
          // 2026-05-10.
          const std::string id = n + "-" + std::to_string(k);
          night.bindAll("EV-N-" + id, a, "P-1", "2026-05-" + std::to_string(10 + k % 20), "B-1", "CH-" + id,
                        formatTime(in))
              .run();
          night.reset();
        }
        // One clinical note per stay, written two hours after admission and tied to the stay by
        // its visit id, as the row has no admission id.
        const std::string at = formatTime(in + std::chrono::hours(2));
        note.bindAll("NOTE-" + n, visit, "P-1", at, at).run();
        note.reset();
      }
      // The chart's stay: 12 prescriptions, 400 doses, 60 notes and 120 fluid entries.
      const Instant in = kReadNow - std::chrono::hours(24 * 30);
      Statement prescription = db.prepare(
          "INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug, frequency, duration_days, "
          "prescribed_by, prescribed_at, status) VALUES (?, 'AV-19999', 'P-1', 'Drug', ?, ?, 'U-1', ?, 'issued')");
      // One frequency for each prescription, every one worded differently. The loop below indexes
      // this array up to 11, so its bound and the list must keep the same length.
      const char* frequencies[] = {"bd", "tds", "q6h", "od", "8 hourly", "prn", "stat", "nocte", "qds", "12 hourly",
                                   "every 48 hours", "As directed"};
      for (int p = 0; p < 12; ++p) {
        // Prescriptions 0, 3, 6 and 9 run for ten days; the other eight have a null duration.
        // Their times are one hour apart, from admission to eleven hours after it.
        prescription.bindAll("RX-" + std::to_string(p), std::string(frequencies[p]),
                             p % 3 == 0 ? std::optional<std::int64_t>(10) : std::nullopt,
                             formatTime(in + std::chrono::hours(p)))
            .run();
        prescription.reset();
      }
      Statement dose = db.prepare(
          "INSERT INTO dose_records (administration_id, admission_id, patient_id, prescription_id, due_at, given, at, "
          "given_by) VALUES (?, ?, 'P-1', ?, ?, 1, ?, 'U-NUR')");
      for (int k = 0; k < 400; ++k) {
        // Spreads 400 doses over the 720 hours of the stay. The multiplication has to come first:
        // 720 / 400 alone would truncate to 1 and squeeze the doses into 400 hours. As written, k
        // = 1 gives hour 1, k = 2 gives hour 3 and k = 399 gives hour 718.
        const Instant at = in + std::chrono::hours(k * 720 / 400);
        // Doses go round the twelve prescriptions, so RX-0 to RX-3 get 34 each and the rest 33.
        // The due time and the time given are the same.
        dose.bindAll("DG-" + std::to_string(k), chartAdmission, "RX-" + std::to_string(k % 12), formatTime(at),
                     formatTime(at))
            .run();
        dose.reset();
      }
      Statement nursing = db.prepare(
          "INSERT INTO nursing_notes (note_id, admission_id, patient_id, kind, body, written_by, written_at) "
          "VALUES (?, ?, 'P-1', 'note', 'Comfortable', 'U-NUR', ?)");
      Statement fluid = db.prepare(
          "INSERT INTO fluid_entries (entry_id, admission_id, patient_id, direction, route, volume_ml, recorded_at, "
          "recorded_by) VALUES (?, ?, 'P-1', ?, 'oral', 250, ?, 'U-NUR')");
      for (int k = 0; k < 120; ++k) {
        // A step of six hours makes 120 fluid entries cover the 30 days, the last at hour 714.
        // Intake and output alternate, 60 of each.
        const std::string at = formatTime(in + std::chrono::hours(k * 6));
        // The nursing notes share these times but stop after 60, so they lie in the first half of
        // the stay, up to hour 354.
        if (k < 60) {
          nursing.bindAll("NN-" + std::to_string(k), chartAdmission, at).run();
          nursing.reset();
        }
        fluid.bindAll("FL-" + std::to_string(k), chartAdmission, k % 2 == 0 ? "intake" : "output", at).run();
        fluid.reset();
      }
      Statement ward = db.prepare(
          "INSERT INTO wards (ward_id, code, name, kind, deposit_kobo, review_hours, active, updated_at) "
          "VALUES (?, ?, ?, 'general', 5000000, 24, 1, '2026-01-01T00:00:00.000Z')");
      // Twelve wards, W-0 to W-11, matching the i % 12 that the deposits here and the lookups in
      // BM_WardDepositsAtPick use. The stays of this fixture are all in W-1.
      for (int w = 0; w < 12; ++w) {
        const std::string n = std::to_string(w);
        ward.bindAll("W-" + n, "W" + n, "Ward " + n).run();
        ward.reset();
      }
      Statement deposit = db.prepare(
          "INSERT INTO admission_deposits (deposit_id, patient_id, ward_id, amount_kobo, receipt_id, receipt_number, "
          "taken_by, taken_at) VALUES (?, ?, ?, 5000000, ?, ?, 'U-CASH', ?)");
      // Deposit i belongs to patient i % 8000, the same rule as for stay i, so DEP-n and A-n share
      // a patient and the last UPDATE can match them by number alone. As 50000 is 6 * 8000 + 2000,
      // patients P-0 to P-1999 have seven deposits and the others six.
      for (int i = 0; i < 50000; ++i) {
        const std::string n = std::to_string(i);
        deposit.bindAll("DEP-" + n, "P-" + std::to_string(i % 8000), "W-" + std::to_string(i % 12), "RC-" + n,
                        "MVH-R-" + n, formatTime(kReadNow - std::chrono::minutes(50000 - i)))
            .run();
        deposit.reset();
      }
      // 30 stays discharged on the ward and waiting for the cashier.
      db.prepare("UPDATE admissions SET status = 'discharged', discharged_at = admitted_at, outcome = 'home' "
                 "WHERE CAST(substr(admission_id, 3) AS INTEGER) BETWEEN 19870 AND 19899")
          .run();
      // The account the cashier reads: 200 charges on the first of them.
      Statement charge = db.prepare(
          "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, "
          "pay_before_service, status, raised_by, raised_at, raised_event_id, updated_at) "
          "VALUES (?, 'AV-19870', ?, 'SVC-BED', 300000, 1, 'Bed night', 0, 'open', 'U-1', ?, ?, ?)");
      // The charges were raised one hour apart, going back from kReadNow, and come to 200 * 300000
      // = 60,000,000 kobo.
      for (int k = 0; k < 200; ++k) {
        const std::string id = "CH-CASH-" + std::to_string(k), at = formatTime(kReadNow - std::chrono::hours(k));
        // 19870 % 8000 is 3870, the patient of stay A-19870 and the one whose account
        // BM_WardCashierReload reads.
        charge.bindAll(id, "P-" + std::to_string(19870 % 8000), at, "EV-" + id, at).run();
        charge.reset();
      }
      // Two stays in five name the deposit of the same number, the patient's own.
      db.prepare("UPDATE admissions SET deposit_id = 'DEP-' || substr(admission_id, 3) "
                 "WHERE CAST(substr(admission_id, 3) AS INTEGER) % 5 < 2")
          .run();
    });
  }
};

// Builds the fixture on the first call and returns the same one afterwards, because the library
// may call a benchmark function many times while it settles the iteration count. The benchmarks
// that share it must only read: a write in one would change what the others measure.
WardReadBench& readBench() {
  static WardReadBench b;
  return b;
}

// DoNotOptimize keeps the compiler from dropping a result that nothing uses. The counter comes
// from one more read after the loop, so it costs no measured time, and it shows whether the load
// still yields the rows expected.
void BM_WardWaitingList(benchmark::State& state) {
  WardReadBench& b = readBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.wards.waiting());
  state.counters["waiting"] = static_cast<double>(b.wards.waiting().size());
}
// Runs the benchmark five times and reports only the aggregates, such as mean, median and
// deviation, not the single runs.
BENCHMARK(BM_WardWaitingList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_WardOpenAdmissions(benchmark::State& state) {
  WardReadBench& b = readBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.wards.openAdmissions());
  state.counters["open"] = static_cast<double>(b.wards.openAdmissions().size());
}
BENCHMARK(BM_WardOpenAdmissions)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One iteration makes all four reads for the same stay, so the reported time is their sum and does
// not show which of them is slow.
void BM_WardChartReads(benchmark::State& state) {
  WardReadBench& b = readBench();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.wards.admission(b.chartAdmission));
    benchmark::DoNotOptimize(b.wards.drugChart(b.chartAdmission));
    benchmark::DoNotOptimize(b.wards.notesOf(b.chartAdmission));
    benchmark::DoNotOptimize(b.wards.fluidBalance(b.chartAdmission));
  }
}
BENCHMARK(BM_WardChartReads)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Moves to the next patient and ward in each iteration, so the time is not that of one pair read
// over and over. The ids wrap at 8000 and 12, which keeps them among those loaded.
void BM_WardDepositsAtPick(benchmark::State& state) {
  WardReadBench& b = readBench();
  int i = 0;
  for (auto _ : state) {
    const std::string patient = "P-" + std::to_string(i % 8000);
    benchmark::DoNotOptimize(b.wards.depositsFor(patient));
    benchmark::DoNotOptimize(b.wards.depositAsked("W-" + std::to_string(i % 12), false));
    ++i;
  }
  // A fixed patient keeps the counter independent of the iteration count. P-7 has seven deposits,
  // DEP-7, DEP-8007 and so on to DEP-48007. Each number leaves 2 when divided by 5, so no stay
  // names any of them.
  state.counters["deposits"] = static_cast<double>(b.wards.depositsFor("P-7").size());
}
BENCHMARK(BM_WardDepositsAtPick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Ten wards of thirty beds, two in three beds taken by one of 200 open stays
// among 20,000, each with its nights and a note on its visit.
struct WardBoardBench {
  // A separate engine, since this load reuses ids such as A-0 and W-1 with other contents than
  // WardReadBench gives them.
  BenchEngine engine{"BENCH-WARD-BOARD", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-WARD-BOARD", "MVH", [] { return kReadNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kReadNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kReadNow; }, "BENCH-WARD-BOARD"};
  WardService wards{*engine.db,        *engine.store,
                    numbers,           controlPlane,
                    UlidGenerator(),   [] { return kReadNow; },
                    "BENCH-WARD-BOARD", &billing,
                    [] { return std::optional<std::int64_t>(); },
                    {Capability::ward}};

  WardBoardBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      insertPlainPatientsAndStaff(db, 8000, 20);
      Statement ward = db.prepare(
          "INSERT INTO wards (ward_id, code, name, kind, deposit_kobo, review_hours, active, updated_at) "
          "VALUES (?, ?, ?, 'general', 5000000, 24, 1, '2026-01-01T00:00:00.000Z')");
      Statement bed = db.prepare("INSERT INTO ward_beds (bed_id, ward_id, label, position, in_use) VALUES (?, ?, ?, ?, ?)");
      for (int w = 0; w < 10; ++w) {
        const std::string wardId = "W-" + std::to_string(w);
        ward.bindAll(wardId, "W" + std::to_string(w), "Ward " + std::to_string(w)).run();
        ward.reset();
        for (int b = 0; b < 30; ++b) {
          // The label counts from 1 and the position from 0. Position 29, "Bed 30", is the one
          // marked out of use, which leaves 29 usable beds in a ward.
          bed.bindAll(wardId + "-B" + std::to_string(b), wardId, "Bed " + std::to_string(b + 1), b, b != 29).run();
          bed.reset();
        }
      }
      Statement admission = db.prepare(
          "INSERT INTO admissions (admission_id, admission_number, visit_id, patient_id, ward_id, bed_id, reason, "
          "admitted_at, admitted_by, status) VALUES (?, ?, ?, ?, ?, ?, 'Observation', ?, 'U-1', ?)");
      Statement night = db.prepare(
          "INSERT INTO bed_nights (event_id, admission_id, patient_id, night, kind, ward_id, bed_id, charge_id, "
          "service_id, price_kobo, hub_epoch, charged_at) VALUES (?, ?, 'P-1', ?, 'midnight', ?, ?, ?, 'SVC-BED', "
          "300000, 1, ?)");
      Statement note = db.prepare(
          "INSERT INTO clinical_notes (note_id, visit_id, patient_id, presenting_complaint, history, examination, "
          "assessment, plan, diagnoses, written_by, written_at, written_event_id, status, updated_at) "
          "VALUES (?, ?, 'P-1', '', '', '', '', '', '[]', 'U-1', ?, 'EV', 'current', ?)");
      for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i), a = "A-" + n;
        const bool open = i >= 19800;
        // The open stays fill two beds in three; the last bed of each ward is out of use and empty.
        const int slot = open ? (i - 19800) * 3 / 2 : i % 300;
        // A slot numbers the beds across all wards: slot 298 is bed W-9-B28.
        const std::string wardId = "W-" + std::to_string(slot / 30), bedId = wardId + "-B" + std::to_string(slot % 30);
        // Open stays began 1 to 200 hours ago, and the newest closed one 201 hours ago, so the
        // open ones are also the most recent.
        const Instant in = open ? kReadNow - std::chrono::hours(1 + i % 200) : kReadNow - std::chrono::hours(20000 - i);
        admission.bindAll(a, "MVH-ADM-" + n, "AV-" + n, "P-" + std::to_string(i % 8000), wardId, bedId,
                          formatTime(in), open ? "open" : "cleared")
            .run();
        admission.reset();
        for (int k = 0; k < (open ? 5 : 3); ++k) {
          const std::string id = n + "-" + std::to_string(k);
          night.bindAll("EV-N-" + id, a, "2026-05-" + std::to_string(10 + k), wardId, bedId, "CH-" + id,
                        formatTime(in))
              .run();
          night.reset();
        }
        // The youngest open stay is one hour old, so a delay of 30 minutes still puts its note
        // before kReadNow.
        const std::string at = formatTime(in + std::chrono::minutes(30));
        note.bindAll("NOTE-" + n, "AV-" + n, at, at).run();
        note.reset();
      }
    });
  }
};

// The fixture is local to this function because no other benchmark uses it; being static, it is
// loaded once however often the function is called.
void BM_WardBoard(benchmark::State& state) {
  static WardBoardBench b;
  for (auto _ : state) benchmark::DoNotOptimize(b.wards.board());
  std::size_t occupied = 0;
  // Adds up the occupied beds over the wards from one further read, outside the timing. The load
  // puts 200 open stays in 200 beds.
  for (const WardBoard& w : b.wards.board()) occupied += w.occupied();
  state.counters["occupied"] = static_cast<double>(occupied);
}
BENCHMARK(BM_WardBoard)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Times two reads in one iteration and splits them with a clock of its own, so the report gives
// the total and the share of each. The two counters add up to slightly less than the total, which
// also holds the clock calls and the release of the list.
void BM_WardCashierReload(benchmark::State& state) {
  WardReadBench& b = readBench();
  const std::string patient = "P-" + std::to_string(19870 % 8000);
  double listed = 0;
  double clearanceMs = 0, balanceMs = 0;
  for (auto _ : state) {
    const auto from = std::chrono::steady_clock::now();
    const std::vector<AdmissionItem> waiting = b.wards.awaitingClearance();
    const auto mid = std::chrono::steady_clock::now();
    // The span from mid to to covers building the whole account as well as reading the balance
    // from it.
    benchmark::DoNotOptimize(b.billing.account(patient).balanceKobo());
    const auto to = std::chrono::steady_clock::now();
    clearanceMs += std::chrono::duration<double, std::milli>(mid - from).count();
    balanceMs += std::chrono::duration<double, std::milli>(to - mid).count();
    listed = static_cast<double>(waiting.size());
  }
  state.counters["waiting"] = listed;
  // The sums run over all iterations, so dividing by their number gives milliseconds per
  // iteration, comparable with the reported time.
  state.counters["clearance_ms"] = clearanceMs / static_cast<double>(state.iterations());
  state.counters["balance_ms"] = balanceMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WardCashierReload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
