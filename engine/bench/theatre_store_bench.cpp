// The theatre store's levels, read at each consumables dialog and each use:
// a store of 250 batches with 5,000 supply movements of two lines and
// 20,000 uses over 2,000 cases, beside another store as large; and what a
// case of ten uses lies beyond its package, read at the note dialog. The
// rows are written straight into the tables, and the levels the projector
// keeps summed from them.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "core/json.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "theatre/theatre_projector.h"
#include "theatre/theatre_service.h"

namespace morvanta::bench {
namespace {

// The fixture writes supplies, uses and cases for two stores, has the projector's own summing step
// turn them into levels, and then serves two read benchmarks. One reads the levels of a single
// store; the other reads a case and compares its uses with the package of its procedure. Times are
// counted back from this fixed instant, which is also the services' clock.
const Instant kStoreNow = parseTime("2026-06-15T10:00:00.000Z");

// Drug, lot and expiry are derived from the batch number alone, so a batch looks the same in each
// movement that names it. Batch 37 gives D-12 and 2027-02-01. The 250 batches spread over 25
// drugs, ten to each, and months 1 to 9 get a leading zero.
Json stockLine(int batch, int quantity) {
  const std::string b = std::to_string(batch);
  return {{"batch_id", "B-" + b}, {"drug_id", "D-" + std::to_string(batch % 25)}, {"batch_number", "LOT-" + b},
          {"expires_on", "2027-" + std::string(batch % 12 < 9 ? "0" : "") + std::to_string(batch % 12 + 1) + "-01"},
          {"quantity", quantity}};
}

struct TheatreStoreBench {
  BenchEngine engine{"BENCH-THEATRE-STORE", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-THEATRE-STORE", "MVH", [] { return kStoreNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kStoreNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kStoreNow; }, "BENCH-THEATRE-STORE"};
  TheatreService theatre{*engine.db, *engine.store, controlPlane, billing, UlidGenerator(), [] { return kStoreNow; },
                         "BENCH-THEATRE-STORE"};

  TheatreStoreBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      // The package that the uses are measured against: four of D-1 and two of D-2.
      db.exec(
          "INSERT INTO procedures (procedure_id, code, name, category, default_consumables, updated_at) VALUES "
          "('PR-1', 'PR-1', 'Hernia repair', 'major', '[{\"drug_id\":\"D-1\",\"quantity\":4},"
          "{\"drug_id\":\"D-2\",\"quantity\":2}]', '')");
      Statement supply = db.prepare(
          "INSERT INTO theatre_supplies (event_id, transfer_id, store_id, direction, lines, moved_by, moved_at) "
          "VALUES (?, ?, ?, ?, ?, 'U-1', ?)");
      Statement used = db.prepare(
          "INSERT INTO theatre_consumables (usage_id, case_id, patient_id, store_id, lines, used_by, used_at) "
          "VALUES (?, ?, 'P-1', ?, ?, 'U-2', ?)");
      Statement c = db.prepare(
          "INSERT INTO theatre_cases (case_id, patient_id, procedure_id, procedure_name, theatre_id, scheduled_for, "
          "surgeon_id, booked_by, booked_at, status) VALUES (?, 'P-1', 'PR-1', 'Hernia repair', 'TH-1', ?, 'U-1', "
          "'U-1', '2026-01-01T08:00:00.000Z', 'in_theatre')");
      // Both stores get the same rows, and the store name inside the event and usage ids keeps
      // them apart.
      for (const char* store : {"ST-TH", "ST-OTHER"}) {
        for (int i = 0; i < 5000; ++i) {
          const std::string at = formatTime(kStoreNow - std::chrono::minutes(5000 - i));
          supply.bindAll("SM-" + std::string(store) + std::to_string(i), "TR-" + std::to_string(i), std::string(store),
                         std::string(i % 10 == 9 ? "out" : "in"),
                         Json::array({stockLine(i % 250, 8), stockLine((i + 7) % 250, 5)}).dump(), at)
              .run();
          supply.reset();
        }
        for (int i = 0; i < 20000; ++i) {
          const std::string at = formatTime(kStoreNow - std::chrono::seconds(20000 - i));
          Json lines = Json::array({stockLine(i % 250, 1)});
          // A quarter of the uses carry a second line, so lists of one and of two lines are both
          // present.
          if (i % 4 == 0) lines.push_back(stockLine((i + 3) % 250, 2));
          // Each case gets ten uses in each store, 2,000 apart. As 2,000 is a multiple of 250, the
          // first line of all of them names the same batch.
          used.bindAll("TU-" + std::string(store) + std::to_string(i), "C-" + std::to_string(i % 2000),
                       std::string(store), lines.dump(), at)
              .run();
          used.reset();
        }
      }
      for (int i = 0; i < 2000; ++i) {
        c.bindAll("C-" + std::to_string(i), formatTime(kStoreNow - std::chrono::hours(i))).run();
        c.reset();
      }
      // Must come after the last supply and use: the engine has no projector to add later rows to
      // the levels.
      TheatreProjector::sumStoreLevels(db);
    });
  }
};

// Shared by both benchmarks, so the rows are written and summed once, before the first timed loop.
TheatreStoreBench& storeBench() {
  static TheatreStoreBench b;
  return b;
}

void BM_TheatreStoreLevels(benchmark::State& state) {
  TheatreStoreBench& b = storeBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.theatre.storeLevels("ST-TH"));
  state.counters["batches"] = static_cast<double>(b.theatre.storeLevels("ST-TH").size());
}
BENCHMARK(BM_TheatreStoreLevels)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The case read as the note dialog reads it, then what lies beyond.
void BM_TheatreBeyondPackage(benchmark::State& state) {
  TheatreStoreBench& b = storeBench();
  // The case is read inside the loop, so the time covers both steps. C-17 drew only from batch 17,
  // which is D-17 and not in the package. value() throws if the case is not found.
  for (auto _ : state) benchmark::DoNotOptimize(b.theatre.beyondPackage(b.theatre.caseItem("C-17").value()));
  state.counters["drugs"] = static_cast<double>(b.theatre.beyondPackage(b.theatre.caseItem("C-17").value()).size());
}
BENCHMARK(BM_TheatreBeyondPackage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
