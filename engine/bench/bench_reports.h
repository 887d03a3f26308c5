#pragma once

// A device with billing, the ledger and the report engine, every clock
// stopped at one instant, for the report benchmarks to fill and read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "reports/report_engine.h"

namespace morvanta::bench {

struct ReportRig {
  Instant now;
  BenchEngine engine;
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers;
  Ledger ledger;
  BillingService billing;
  ReportEngine reports;

  ReportRig(const std::string& deviceId, Instant at)
      : now(at),
        engine(deviceId, nullptr),
        numbers(*engine.db, UlidGenerator(), deviceId, "MVH", [this] { return now; }),
        ledger(*engine.db, *engine.store, UlidGenerator(), [this] { return now; }),
        billing(*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(), [this] { return now; },
                deviceId),
        reports(*engine.db, *engine.store, billing, ledger, controlPlane, [this] { return now; }, deviceId,
                [] { return Duration{0}; }) {}
};

// What the outstanding balances cannot go below while each account is summed
// from its rows: the owing patients' open charges walked on their index with
// what pays and discounts each one, read as bare numbers, nothing built. The
// second form walks the charges alone, to show what the per-charge sums cost.
inline void outstandingFloor(benchmark::State& state, EngineDatabase& db, bool sums) {
  std::vector<std::string> patients;
  {
    Statement s = db.prepare("SELECT DISTINCT patient_id FROM owing_charges ORDER BY patient_id");
    while (s.step()) patients.push_back(s.text(0));
  }
  std::string marks;
  for (std::size_t i = 0; i < patients.size(); ++i) marks += i == 0 ? "?" : ", ?";
  const std::string paid =
      ", (SELECT COALESCE(SUM(a.amount_kobo), 0) FROM receipt_allocations a JOIN receipts r ON r.receipt_id = "
      "a.receipt_id WHERE a.charge_id = c.charge_id AND r.status = 'issued') + (SELECT COALESCE(SUM(d.amount_kobo), "
      "0) FROM deposit_drawdowns d WHERE d.charge_id = c.charge_id), (SELECT COALESCE(SUM(amount_kobo), 0) FROM "
      "discounts WHERE charge_id = c.charge_id AND status = 'authorised')";
  const std::string sql = "SELECT c.price_kobo, c.quantity, c.raised_at" + (sums ? paid : std::string()) +
                          " FROM charges c WHERE c.patient_id IN (" + marks +
                          ") AND c.status = 'open' AND c.raised_at <> '' ORDER BY c.patient_id, c.raised_at, "
                          "c.charge_id";
  std::int64_t items = 0;
  for (auto _ : state) {
    db.transaction([&] {
      Statement s = db.prepare(sql);
      for (std::size_t i = 0; i < patients.size(); ++i) s.bind(static_cast<int>(i) + 1, patients[i]);
      std::int64_t sum = 0;
      items = 0;
      while (s.step()) {
        sum += s.int64(0) * s.int64(1) - (sums ? s.int64(3) + s.int64(4) : 0);
        ++items;
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  state.counters["items"] = static_cast<double>(items);
}

}  // namespace morvanta::bench
