// The hub's bed-night pass when nothing is due: 20,000 stays (19,000 cleared
// after a week, 1,000 still on the ward for 17 nights) with their 150,000
// nights charged, one in fifty also charged once more and cancelled. The
// rows are written straight into the tables, and the stays the projector
// keeps unsettled worked out from them; the pass runs after every sync.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "wards/ward_projector.h"
#include "wards/ward_service.h"

namespace morvanta::bench {
namespace {

// Cleared stays take indexes 0 to 18,999 and open ones 19,000 to 19,999; the seeding loop tells
// them apart by index alone.
constexpr int kCleared = 19000;
constexpr int kOpenStays = 1000;
// The services' clocks and the seeding share this one instant. With the real clock the open stays
// would gain nights as days went by, and the pass would find some due.
const Instant kWardAccrualNow = parseTime("2026-06-15T10:00:00.000Z");

struct WardAccrualBench {
  // No projector is given, so the tables hold just what the constructor writes. The members below
  // borrow from those above them, so their order here is also the order in which they must be
  // built.
  BenchEngine engine{"BENCH-WARD-PASS", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-WARD-PASS", "MVH", [] { return kWardAccrualNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kWardAccrualNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kWardAccrualNow; }, "BENCH-WARD-PASS"};
  WardService wards{*engine.db,       *engine.store,
                    numbers,          controlPlane,
                    UlidGenerator(),  [] { return kWardAccrualNow; },
                    "BENCH-WARD-PASS", &billing,
                    [] { return std::optional<std::int64_t>(1); },
                    {Capability::ward, Capability::reception}};
  // Numbers the night rows, cancelled ones included, and so keeps their ids unique.
  std::int64_t nights = 0;

  WardAccrualBench() {
    EngineDatabase& db = *engine.db;
    // One transaction holds the whole seed, so the rows are committed once rather than one by one.
    // The four statements are prepared once and reset after a run, ready for the next row's
    // values.
    db.transaction([&] {
      Statement admission = db.prepare(
          "INSERT INTO admissions (admission_id, admission_number, visit_id, patient_id, ward_id, bed_id, reason, "
          "admitted_at, admitted_by, status, discharged_at, cleared_at) VALUES (?, ?, ?, ?, 'W-1', ?, 'Observation', "
          "?, 'U-NUR', ?, ?, ?)");
      Statement move = db.prepare(
          "INSERT INTO admission_moves (event_id, admission_id, at, kind, ward_id, bed_id, moved_by) "
          "VALUES (?, ?, ?, 'admitted', 'W-1', ?, 'U-NUR')");
      Statement night = db.prepare(
          "INSERT INTO bed_nights (event_id, admission_id, patient_id, night, kind, ward_id, bed_id, charge_id, "
          "service_id, price_kobo, hub_epoch, charged_at) VALUES (?, ?, ?, ?, ?, 'W-1', ?, ?, 'SVC-BED', 300000, 1, ?)");
      Statement charge = db.prepare(
          "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, "
          "status, raised_by, raised_at, raised_event_id, updated_at) VALUES (?, ?, ?, 'SVC-BED', 300000, 1, "
          "'Bed night', ?, 'system', ?, ?, ?)");
      // Writes a charge and the night that points at it. Both carry the same event id: the first
      // call gives charge CH-N-1 and event EV-N-1.
      auto addNight = [&](const std::string& a, const std::string& visit, const std::string& patient,
                          const std::string& bed, const DueNight& n, const std::string& status) {
        const std::string id = "N-" + std::to_string(++nights), at = formatTime(n.at);
        charge.bindAll("CH-" + id, visit, patient, status, at, "EV-" + id, at).run();
        charge.reset();
        night.bindAll("EV-" + id, a, patient, n.night, n.kind, bed, "CH-" + id, at).run();
        night.reset();
      };
      for (int i = 0; i < kCleared + kOpenStays; ++i) {
        const bool open = i >= kCleared;
        const std::string n = std::to_string(i), a = "A-" + n, visit = "V-" + n, patient = "P-" + std::to_string(i % 8000);
        const std::string bed = "B-" + std::to_string(i % 200);
        // Cleared stays start 20 minutes apart. The last, 18,999, comes in 379,980 minutes after
        // the first, on 20 February 2026, and is out a week later, well before the fixed now.
        const Instant in = open ? parseTime("2026-05-29T09:00:00.000Z")
                                : parseTime("2025-06-01T09:00:00.000Z") + std::chrono::minutes(20 * i);
        // 167 hours is one short of seven days. An open stay has no end, so its discharge and
        // clearing times are both bound as null.
        const std::optional<Instant> out = open ? std::nullopt : std::optional<Instant>(in + std::chrono::hours(167));
        const std::optional<std::string> outText = out ? std::optional<std::string>(formatTime(*out)) : std::nullopt;
        admission.bindAll(a, "MVH-ADM-" + n, visit, patient, bed, formatTime(in), open ? "open" : "cleared", outText,
                          outText)
            .run();
        admission.reset();
        move.bindAll("EV-MOVE-" + n, a, formatTime(in), bed).run();
        move.reset();
        // The nights come from nightsDue with the same now that the service's clock returns,
        // rather than from a list kept here. A change to that rule changes the seed with it.
        const std::vector<DueNight> due = nightsDue(in, out, kWardAccrualNow);
        for (std::size_t k = 0; k < due.size(); ++k) {
          // One stay in 50 has its first night written twice, first with a cancelled charge and
          // then with an open one: 400 extra rows over 20,000 stays. The night still stands
          // charged, so the pass must not take the cancelled row as a reason to charge again.
          if (i % 50 == 0 && k == 0) addNight(a, visit, patient, bed, due[k], "cancelled");
          addNight(a, visit, patient, bed, due[k], "open");
        }
      }
      // Works from the rows above, so it must come after the last of them.
      keepUnsettledStays(db);
    });
  }
};

// Built at the first call and shared by both cases, so that the pass and its floor are measured
// over the same rows.
WardAccrualBench& wardAccrualBench() {
  static WardAccrualBench b;
  return b;
}

void BM_WardHubPassNothingDue(benchmark::State& state) {
  WardAccrualBench& b = wardAccrualBench();
  for (auto _ : state) {
    const std::vector<EventEnvelope> events = b.wards.accrue();
    // Any event here means that the seed and the service disagree on what is due. The case then
    // reports an error, since its time would include charging.
    if (!events.empty()) state.SkipWithError("the pass found something due");
    benchmark::DoNotOptimize(events);
  }
  state.counters["nights"] = static_cast<double>(b.nights);
}
BENCHMARK(BM_WardHubPassNothingDue)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What any pass over every stay must read, with nothing parsed, compared or
// kept: each stay's times, the cancelled nights and every night in order.
void BM_WardHubPassFloor(benchmark::State& state) {
  WardAccrualBench& b = wardAccrualBench();
  EngineDatabase& db = *b.engine.db;
  std::int64_t rows = 0;
  for (auto _ : state) {
    // Started again at each iteration, so the counter gives the rows of one pass however many
    // iterations run.
    rows = 0;
    for (const char* sql :
         {"SELECT admission_id, admitted_at, discharged_at FROM admissions WHERE admitted_at <> ''",
          "SELECT n.admission_id, n.night FROM charges c JOIN bed_nights n ON n.charge_id = c.charge_id "
          "WHERE c.status = 'cancelled'",
          "SELECT admission_id, night FROM bed_nights ORDER BY admission_id, night"}) {
      // Prepared inside the timed loop, so the floor includes the cost of preparing its three
      // queries.
      Statement s = db.prepare(sql);
      while (s.step()) {
        // Keeps the compiler from dropping reads whose values are not used.
        benchmark::DoNotOptimize(s.textView(0));
        benchmark::DoNotOptimize(s.textView(1));
        ++rows;
      }
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_WardHubPassFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
