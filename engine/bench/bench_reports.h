#pragma once

// A device with billing, the ledger and the report engine, every clock
// stopped at one instant, for the report benchmarks to fill and read.
#include <string>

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

}  // namespace morvanta::bench
