// What the dashboard and the System screen compute on every refresh, on a
// device whose log holds 100,000 events, all still in its outbox, with a
// month of sync passes in its log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "clock/clock.h"
#include "events/event_store.h"
#include "host/host_environment.h"
#include "shell/dashboard.h"
#include "shell/system_lines.h"
#include "sync/sync_log.h"

namespace morvanta {
namespace {

// Must stay a multiple of 1,000: the constructor appends in batches of 1,000 and a remainder would
// be dropped, while both benchmarks report this figure as the event count.
constexpr int kShellLogSize = 100000;
constexpr int kSyncPasses = 5000;

// Fills the log in the constructor body, by which time the base class has made the db, store and
// clock used here.
struct Device : bench::BenchEngine {
  Device() : BenchEngine("DEV-SHELL", nullptr) {
    for (int batch = 0; batch < kShellLogSize / 1000; ++batch) {
      std::vector<NewEvent> requests;
      for (int i = 0; i < 1000; ++i) {
        NewEvent e;
        e.eventType = "sim.ping";
        e.aggregateType = "sim";
        e.aggregateId = "front-desk";
        e.payload = {{"at", formatTime(clock.correctedNow())}, {"n", batch * 1000 + i}};
        requests.push_back(std::move(e));
      }
      store->append(requests, Actor{"system", "system"});
    }
    const Instant start = clock.deviceNow() - std::chrono::hours(24 * 30);
    for (int i = 0; i < kSyncPasses; ++i) {
      // Passes lie 8 minutes apart, so the last is dated 39,992 minutes (27 days 18 hours) after
      // the first and still lies in the past. The two remainders overlap: pass 35 is a failed
      // cloud pass, pass 7 a successful one, pass 5 a failed hub pass.
      SyncLog::insert(*db, {"SL-" + std::to_string(i), i % 7 == 0 ? "cloud" : "hub", i % 5 == 0 ? "failed" : "success",
                            3, 4, 120, std::nullopt,
                            formatTime(start + std::chrono::minutes(i * 8))});
    }
    // Counted once after the last append. The benchmarks hand this number to syncStateOf, so it
    // must be read again if anything is appended later.
    outboxDepth = store->outboxDepth();
  }
  std::int64_t outboxDepth = 0;
};

Device& device() {
  static Device d;
  return d;
}

void BM_DashboardFigures(benchmark::State& state) {
  Device& d = device();
  const DashboardCounts counts{12, 40, 7, {}, {}, {}, {}, {}};
  // Read before the loop, so the timing leaves out the disk query.
  const std::optional<DiskSpace> disk = diskSpaceOf(d.dir);
  for (auto _ : state) {
    DashboardState s;
    s.now = d.clock.correctedNow();
    s.databaseOpen = true;
    s.eventCount = kShellLogSize;
    const SyncState sync = syncStateOf(d.db.get(), d.store.get(), d.clock.deviceNow(), d.outboxDepth);
    s.staleness = sync.staleness;
    s.outboxDepth = sync.outboxDepth;
    // A fixed age of two hours in place of a look-up in the outbox.
    s.oldestPendingAt = s.now - std::chrono::hours(2);
    s.deviceId = "DEV-SHELL";
    s.lan = true;
    s.disk = disk;
    DashboardData data = dashboardData(s, counts);
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_DashboardFigures)->Unit(benchmark::kMicrosecond);

void BM_SystemLines(benchmark::State& state) {
  Device& d = device();
  for (auto _ : state) {
    SystemState s;
    s.deviceId = "DEV-SHELL";
    s.capabilities = {"lab", "pharmacy"};
    s.databaseOpen = true;
    s.eventCount = kShellLogSize;
    s.dbFile = d.dir / "morvanta.db";
    // The sync state is worked out again in each pass and so is timed; the LAN and update lines
    // come from fixed values.
    s.syncLine = syncLine(syncStateOf(d.db.get(), d.store.get(), d.clock.deviceNow(), d.outboxDepth));
    s.lanLine = lanLine(LanState{true, AssignedRole::station, false, 0, std::nullopt, false, true, "192.0.2.1", 4});
    s.updateLine = "not checked yet";
    std::vector<SystemLine> lines = systemLines(s);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_SystemLines)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvanta
