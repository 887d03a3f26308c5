// A badge scan at an attendance point that holds 500,000 scans of 10,000
// staff, 50 each: the badge looked up, the owner's latest scan and one of
// today read on the owner's index, the event appended and folded.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "host/engine_projectors.h"
#include "workforce/workforce_rows.h"
#include "workforce/workforce_service.h"

namespace morvanta::bench {
namespace {

constexpr int kScanStaff = 10000;
constexpr int kScansEach = 50;

struct ScanBench {
  BenchEngine engine{"DEV-GATE", engineProjectors()};
  ControlPlane controlPlane{*engine.db};
  Instant now = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{7};
  WorkforceService service{*engine.db, *engine.store, controlPlane, UlidGenerator(), [this] { return now; },
                           "DEV-GATE", nullptr};

  ScanBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      rows::upsert(db, AttendancePoint{"DEV-GATE"});
      Statement user = db.prepare(
          "INSERT INTO staff_users (user_id, name, email, status, facility_ids, role_ids, updated_at) "
          "VALUES (?, ?, ?, 'active', '[]', '[\"R-NURSE\"]', '2026-01-01T00:00:00.000Z')");
      for (int u = 0; u < kScanStaff; ++u) {
        const std::string id = "U-" + std::to_string(u);
        user.bindAll(id, "Staff " + std::to_string(u), id + "@example.org").run();
        user.reset();
        rows::upsert(db, StaffBadge{id, "BD-" + std::to_string(u), WorkforceService::hashOf(code(u)),
                                    "2026-01-01T00:00:00.000Z"});
      }
      // Two scans a working day, from January on.
      for (int n = 0; n < kScansEach; ++n) {
        const Instant day = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1} + std::chrono::days{n / 2};
        for (int u = 0; u < kScanStaff; ++u) {
          const Instant at = day + std::chrono::hours{n % 2 == 0 ? 7 : 15} + std::chrono::seconds{u};
          rows::upsert(db, AttendanceScan{"SC-" + std::to_string(n) + "-" + std::to_string(u), "U-" + std::to_string(u),
                                          WorkforceService::iso(at), std::nullopt, "DEV-OTHER"});
        }
      }
    });
  }
  static std::string code(int u) { return "BADGE-" + std::to_string(u); }
};

void BM_ScanWith500kScansHeld(benchmark::State& state) {
  static ScanBench b;
  int u = 0;
  for (auto _ : state) {
    b.now += std::chrono::seconds{7};
    benchmark::DoNotOptimize(b.service.scan(ScanBench::code(u), std::nullopt));
    u = (u + 7919) % kScanStaff;
  }
}
BENCHMARK(BM_ScanWith500kScansHeld)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
