// The pharmacy's reads: the open queue over 100,000 prescriptions with 300
// open, and the alerts with the stock levels over 20,000 batches, 400,000
// movements and 1,500 drugs. The rows are written straight into the tables,
// and the levels the projector keeps summed from them.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "bench_pharmacy_stock.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "pharmacy/pharmacy_projector.h"
#include "pharmacy/pharmacy_service.h"
#include "registry/patient_registry.h"
#include "registry/patient_summary.h"

namespace morvanta::bench {
namespace {

const Instant kPharmacyReadNow = parseTime("2026-06-15T10:00:00.000Z");

struct PharmacyReadBench {
  BenchEngine engine{"BENCH-PHARM-READ", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-PHARM-READ", "MVH", [] { return kPharmacyReadNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kPharmacyReadNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kPharmacyReadNow; }, "BENCH-PHARM-READ"};
  PharmacyService pharmacy{*engine.db, *engine.store, billing, controlPlane, UlidGenerator(),
                           [] { return kPharmacyReadNow; }};

  PharmacyReadBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      Statement patient = db.prepare(
          "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
          "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
          "VALUES (?, ?, 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', '', 'active', 'D', "
          "'2026-01-01T08:00:00.000Z', '2026-01-01T08:00:00.000Z')");
      for (int i = 0; i < 20000; ++i) {
        patient.bindAll("P-" + std::to_string(i), "MVH/26/" + std::to_string(100000 + i)).run();
        patient.reset();
      }
      insertPharmacyStock(db, 20000);
    });
  }
};

PharmacyReadBench& pharmacyReadFixture() {
  static PharmacyReadBench b;
  return b;
}

// A reload follows a change: one row written, untimed, before each look,
// so that no look is served by what the one before it summed.
void changeBeforeLook(benchmark::State& state, PharmacyReadBench& b) {
  state.PauseTiming();
  b.engine.db->exec("UPDATE stock_batches SET received_at = received_at WHERE batch_id = 'B-0'");
  state.ResumeTiming();
}

void BM_PharmacyOpenQueue(benchmark::State& state) {
  PharmacyReadBench& b = pharmacyReadFixture();
  std::size_t found = 0;
  for (auto _ : state) found = b.pharmacy.queue("open").size();
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_PharmacyOpenQueue)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PharmacyAlertsAndLevels(benchmark::State& state) {
  PharmacyReadBench& b = pharmacyReadFixture();
  for (auto _ : state) {
    changeBeforeLook(state, b);
    benchmark::DoNotOptimize(b.pharmacy.alerts());
    benchmark::DoNotOptimize(b.pharmacy.stockLevels());
  }
}
BENCHMARK(BM_PharmacyAlertsAndLevels)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench

namespace morvanta::bench {
namespace {

void BM_PharmacyBatchLevels(benchmark::State& state) {
  PharmacyReadBench& b = pharmacyReadFixture();
  for (auto _ : state) {
    changeBeforeLook(state, b);
    benchmark::DoNotOptimize(b.pharmacy.batchLevels());
  }
}
BENCHMARK(BM_PharmacyBatchLevels)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench

namespace morvanta::bench {
namespace {

// What the dispense dialog asks at every keystroke: the plan of one drug in
// one store, and that drug's batches there, among all 400,000 movements.
void BM_PharmacyDispensePlan(benchmark::State& state) {
  PharmacyReadBench& b = pharmacyReadFixture();
  std::size_t picks = 0;
  for (auto _ : state) {
    picks = b.pharmacy.plan("DR-7", 30, "ST-DISP").picks.size();
    benchmark::DoNotOptimize(b.pharmacy.batchLevels(std::string("DR-7"), std::string("ST-DISP")));
  }
  state.counters["picks"] = static_cast<double>(picks);
}
BENCHMARK(BM_PharmacyDispensePlan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench

namespace morvanta::bench {
namespace {

// The count page's reload: the lines of a count of 300 batches, each
// counted, with what the store held of it at its counting moment.
void BM_PharmacyCountLines(benchmark::State& state) {
  PharmacyReadBench& b = pharmacyReadFixture();
  static const bool counted = [&] {
    EngineDatabase& db = *b.engine.db;
    db.transaction([&] {
      db.prepare("INSERT INTO stock_counts (count_id, store_id, blind, status, opened_by, opened_at) "
                 "VALUES ('C-BENCH', 'ST-DISP', 0, 'open', 'U', '2026-06-15T08:00:00.000Z')")
          .run();
      Statement line = db.prepare(
          "INSERT INTO stock_count_lines (count_id, batch_id, drug_id, snapshot_quantity, counted_quantity, "
          "counted_by, counted_at, counted_happened_at, counted_event_id) VALUES ('C-BENCH', ?, ?, 10, 12, 'U', "
          "'2026-06-15T09:00:00.000Z', '2026-06-15T09:00:00.000Z', 'E')");
      for (int i = 0; i < 300; ++i) {
        line.bindAll("B-" + std::to_string(i), "DR-" + std::to_string(i % kPharmacyReadDrugs)).run();
        line.reset();
      }
    });
    return true;
  }();
  std::size_t lines = 0;
  for (auto _ : state) lines = b.pharmacy.countLines("C-BENCH").size();
  state.counters["lines"] = static_cast<double>(lines) + (counted ? 0 : 1);
}
BENCHMARK(BM_PharmacyCountLines)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench

namespace morvanta::bench {
namespace {

// One reload of the pharmacy screen on its History tab, read as the screen
// reads it: stores, drugs, alerts, the open queue, every store's levels,
// the counts, the dispensing history and the store documents, the staff's
// names, and the names of the first 200 history rows' patients (all new to
// the screen, as on its first reload), read in one go as the screen reads them.
void BM_PharmacyScreenReload(benchmark::State& state) {
  PharmacyReadBench& b = pharmacyReadFixture();
  static PatientRegistry registry(*b.engine.db, *b.engine.store, b.numbers, UlidGenerator(),
                                  [] { return kPharmacyReadNow; }, "BENCH-PHARM-READ");
  static const bool seeded = [&] {
    EngineDatabase& db = *b.engine.db;
    db.transaction([&] {
      for (const char* store : {"ST-MAIN", "ST-DISP"}) {
        db.prepare("INSERT INTO stores (store_id, facility_id, name, kind, updated_at) VALUES (?, 'F', ?, ?, '')")
            .bindAll(std::string(store), std::string(store), std::string(store) == "ST-MAIN" ? "main" : "dispensary")
            .run();
      }
      for (int u = 0; u < 40; ++u) {
        db.prepare("INSERT INTO staff_users (user_id, name, email, status, facility_ids, role_ids, updated_at) "
                   "VALUES (?, ?, '', 'active', '[]', '[]', '')")
            .bindAll("U-" + std::to_string(u), "Staff " + std::to_string(u))
            .run();
      }
      Statement dispense = db.prepare(
          "INSERT INTO dispenses (dispense_id, patient_id, drug_id, store_id, quantity, lines, dispensed_by, "
          "dispensed_at) VALUES (?, ?, ?, 'ST-DISP', 10, '[]', 'U-1', ?)");
      char at[32];
      for (int i = 0; i < 5000; ++i) {
        std::snprintf(at, sizeof at, "2026-0%d-%02dT%02d:00:00.000Z", 1 + i / 1000, 1 + (i / 24) % 28, i % 24);
        dispense.bindAll("DS-" + std::to_string(i), "P-" + std::to_string(i % 20000),
                         "DR-" + std::to_string(i % kPharmacyReadDrugs), std::string(at))
            .run();
        dispense.reset();
      }
      Statement document = db.prepare(
          "INSERT INTO stock_documents (document_id, kind, store_id, actor_user_id, line_count, total_quantity, "
          "total_cost_kobo, recorded_at) VALUES (?, 'receipt', 'ST-MAIN', 'U-2', 5, 500, 75000, ?)");
      for (int i = 0; i < 2000; ++i) {
        std::snprintf(at, sizeof at, "2026-0%d-%02dT%02d:30:00.000Z", 1 + i / 400, 1 + (i / 24) % 28, i % 24);
        document.bindAll("GR-" + std::to_string(i), std::string(at)).run();
        document.reset();
      }
      for (int c = 0; c < 60; ++c) {
        db.prepare("INSERT INTO stock_counts (count_id, store_id, blind, status, opened_by, opened_at) "
                   "VALUES (?, 'ST-MAIN', 1, 'signed_off', 'U-3', '2026-05-01T08:00:00.000Z')")
            .bindAll("C-" + std::to_string(c))
            .run();
      }
    });
    return true;
  }();
  std::size_t shown = 0;
  for (auto _ : state) {
    changeBeforeLook(state, b);
    benchmark::DoNotOptimize(b.controlPlane.stores());
    benchmark::DoNotOptimize(b.controlPlane.drugs());
    benchmark::DoNotOptimize(b.pharmacy.alerts());
    benchmark::DoNotOptimize(b.pharmacy.queue("open"));
    benchmark::DoNotOptimize(b.pharmacy.stockLevels());
    benchmark::DoNotOptimize(b.pharmacy.counts());
    const std::vector<Dispense> history = b.pharmacy.dispensingHistory();
    benchmark::DoNotOptimize(b.pharmacy.documents());
    benchmark::DoNotOptimize(b.controlPlane.namesByUserId());
    std::map<std::string, std::string> names;
    std::vector<std::string> unnamed;
    for (std::size_t i = 0; i < history.size() && i < 200; ++i) {
      if (names.emplace(history[i].patientId, "").second) unnamed.push_back(history[i].patientId);
    }
    const std::vector<std::optional<PatientSummary>> found = registry.summariesAt(unnamed);
    for (std::size_t i = 0; i < unnamed.size(); ++i) {
      if (found[i]) names[unnamed[i]] = found[i]->fullName();
    }
    shown = names.size();
  }
  state.counters["names"] = static_cast<double>(shown) + (seeded ? 0 : 1);
}
BENCHMARK(BM_PharmacyScreenReload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
