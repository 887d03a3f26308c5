// A badge scan at an attendance point that holds 500,000 scans of 10,000
// staff, 50 each: the badge looked up, the owner's latest scan and one of
// today read on the owner's index, the event appended and folded. And the
// staff screen's day view, read at every reload, of a date with 300 shifts
// rostered among 500,000 scans: 300 staff scanning in and out every day for
// more than two years.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "host/engine_projectors.h"
#include "visits/local_day.h"
#include "workforce/workforce_rows.h"
#include "workforce/workforce_service.h"

namespace morvanta::bench {
namespace {

// Measures two calls of WorkforceService over large attendance tables: scan(), which writes, and
// day(), which reads. Each has its own fixture, filled directly through rows::upsert in one
// transaction and kept static in its benchmark function. ScanBench has the engine's projectors,
// since its scans append events that must be folded, and a clock that the benchmark moves forward.
// DayViewBench is given no projector and its clock stands still.
constexpr int kScanStaff = 10000;
constexpr int kScansEach = 50;

struct ScanBench {
  // The device id is the same as the one given to the service and the one stored as an attendance
  // point, so the timed scans come from a registered point.
  BenchEngine engine{"DEV-GATE", engineProjectors()};
  ControlPlane controlPlane{*engine.db};
  Instant now = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{7};
  // The clock lambda holds this and reads now at each call, so moving b.now moves the service's
  // time. The fixture must therefore stay at one address, which the static in the benchmark
  // ensures.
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
        // The badge row holds only the hash of the code, while the benchmark passes the plain code
        // to scan(). Both come from code(u), so they match.
        rows::upsert(db, StaffBadge{id, "BD-" + std::to_string(u), WorkforceService::hashOf(code(u)),
                                    "2026-01-01T00:00:00.000Z"});
      }
      // Two scans a working day, from January on.
      for (int n = 0; n < kScansEach; ++n) {
        // Two values of n make one day, so 50 scans cover 1 to 25 January, months before the
        // clock's start on 1 June.
        const Instant day = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1} + std::chrono::days{n / 2};
        for (int u = 0; u < kScanStaff; ++u) {
          // Staff scan one second apart. The last of 10,000 comes 2 h 46 min 39 s after the first,
          // so the morning round ends well before the one at 15:00.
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
    // The clock and the added scans carry over from one call of this function to the next, so the
    // table grows a little as the benchmark runs.
    b.now += std::chrono::seconds{7};
    benchmark::DoNotOptimize(b.service.scan(ScanBench::code(u), std::nullopt));
    // 7919 shares no factor with 10000, so the steps 0, 7919, 5838, 3757 and so on reach all the
    // staff before anyone returns. With seven seconds per scan, a full round takes 70,000 seconds,
    // over 19 hours.
    u = (u + 7919) % kScanStaff;
  }
}
BENCHMARK(BM_ScanWith500kScansHeld)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

constexpr int kDayStaff = 300;
constexpr int kDayScans = 500000;

struct DayViewBench {
  BenchEngine engine{"DEV-DESK", nullptr};
  ControlPlane controlPlane{*engine.db};
  WorkforceService service{*engine.db, *engine.store, controlPlane, UlidGenerator(),
                           [] { return parseTime("2026-06-01T12:00:00Z"); }, "DEV-DESK", nullptr};

  DayViewBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      rows::upsert(db, Shift{"SH-D", "D", "Day", "08:00", "16:00", true});
      rows::upsert(db, Shift{"SH-N", "N", "Night", "20:00", "08:00", true});
      const std::chrono::sys_days last = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1};
      // Two scans per person make 600 a day, and the division truncates to 833 days, so 499,800
      // scans are written.
      const int days = kDayScans / (2 * kDayStaff);
      for (int d = 0; d < days; ++d) {
        const std::chrono::sys_days day = last - std::chrono::days{d};
        for (int u = 0; u < kDayStaff; ++u) {
          const bool night = u % 5 == 0;
          // One in five works nights. Arrivals vary by person: from 06:50 to 07:14 UTC for days
          // and from 18:50 to 19:10 for nights.
          const Instant in = day + std::chrono::hours{night ? 18 : 6} + std::chrono::minutes{50 + u % 25};
          // A night worker leaves on the next date: user 5 comes in at 18:55 and goes out at
          // 03:00.
          const Instant out = in + std::chrono::hours{8} + std::chrono::minutes{u % 40};
          for (const Instant at : {in, out}) {
            // The suffix keeps a person's two scans of a day apart; without it they would share
            // one id.
            rows::upsert(db, AttendanceScan{"SC-" + std::to_string(d) + "-" + std::to_string(u) + (at == in ? "i" : "o"),
                                            "U-" + std::to_string(u), WorkforceService::iso(at), std::nullopt,
                                            "DEV-GATE"});
          }
          // Only the latest 60 days are rostered, back to 3 April 2026. The date the benchmark
          // asks for must lie among them, or it would find no shifts.
          if (d < 60) {
            rows::upsert(db, RosterAssignment{"W", "U-" + std::to_string(u), formatDay(day), night ? "N" : "D"});
          }
        }
      }
    });
  }
};

void BM_DayViewOf300ShiftsAmong500kScans(benchmark::State& state) {
  static DayViewBench b;
  std::size_t shifts = 0;
  for (auto _ : state) {
    // 20 May is twelve days before the last one, so it has all 300 assignments and a full day of
    // scans on either side.
    const AttendanceDay day = b.service.day("2026-05-20");
    shifts = day.shifts.size();
    benchmark::DoNotOptimize(day.unrostered.data());
  }
  state.counters["shifts"] = static_cast<double>(shifts);
}
BENCHMARK(BM_DayViewOf300ShiftsAmong500kScans)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
