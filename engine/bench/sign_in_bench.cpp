// One full sign-in against a password hash of a typical portal's cost
// (Argon2id, m=19456 KiB, t=2, p=1), over a real encrypted database.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "auth/engine_local_auth.h"
#include "clock/clock.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "projections/control_plane.h"
#include "projections/projection_runner.h"

namespace morvanta {
namespace {

// Made with Debian's `argon2` command:
//   printf '%s' 'Typical portal passphrase 7' | argon2 benchsalt16bytes -id -k 19456 -t 2 -p 1 -l 32 -e
constexpr const char* kPortalHash = "$argon2id$v=19$m=19456,t=2,p=1$YmVuY2hzYWx0MTZieXRlcw$BKURcNt6DQgxjkmiiZslsohD14FM3VGAxv7+ZECSpTo";
constexpr const char* kPassword = "Typical portal passphrase 7";

struct Device {
  std::filesystem::path dir;
  SystemClock clock;
  std::unique_ptr<EngineDatabase> db;
  std::unique_ptr<ProjectionRunner> runner;
  std::unique_ptr<EventStore> store;

  Device(const std::string& id, bool controlPlane) {
    dir = std::filesystem::temp_directory_path() / ("morvanta-bench-" + id + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = EngineDatabase::open(dir / "morvanta.db", Bytes(32, 3));
    std::vector<std::unique_ptr<Projector>> projectors;
    if (controlPlane) projectors.push_back(std::make_unique<ControlPlaneProjector>());
    runner = std::make_unique<ProjectionRunner>(*db, std::move(projectors), [this] { return clock.correctedNow(); });
    runner->rebuild();
    store = std::make_unique<EventStore>(*db, DeviceContext{"TEN", "FAC", id, SigningKey::fromSeed(id, Bytes(32, 6))},
                                         clock, *runner);
  }
  ~Device() {
    store.reset();
    runner.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
};

NewEvent staffEvent(std::string type, Json payload) {
  NewEvent e;
  e.eventType = std::move(type);
  e.aggregateType = "staff";
  e.aggregateId = "U-1";
  e.payload = std::move(payload);
  return e;
}

void BM_SignInTypicalPortalHash(benchmark::State& state) {
  Device portal("PORTAL-BENCH", false);
  Device device("DEVICE-BENCH", true);
  auto staff = portal.store->append(
      {staffEvent("staff.user_upserted", {{"user_id", "U-1"}, {"name", "Ada Obi"}, {"email", "ada@x.ng"}}),
       staffEvent("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", kPortalHash}})},
      Actor{"ADMIN-1", "admin"});
  device.store->receive(staff, true, "cloud");
  EngineLocalAuth auth(device.clock, nullptr, *device.db, *device.store);
  boost::asio::io_context io;
  for (auto _ : state) {
    bool ok = false;
    boost::asio::co_spawn(
        io, [&]() -> Task<void> { ok = (co_await auth.signIn("ada@x.ng", kPassword)).ok(); }, boost::asio::detached);
    io.restart();
    io.run();
    if (!ok) state.SkipWithError("sign-in refused");
  }
}
BENCHMARK(BM_SignInTypicalPortalHash)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace morvanta
