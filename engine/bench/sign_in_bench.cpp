// One full sign-in against a password hash of a typical portal's cost
// (Argon2id, m=19456 KiB, t=2, p=1), over a real encrypted database.
#include <benchmark/benchmark.h>

#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "auth/engine_local_auth.h"
#include "bench_engine.h"
#include "control_plane/control_plane_projector.h"

namespace morvanta {
namespace {

// Made with Debian's `argon2` command:
//   printf '%s' 'Typical portal passphrase 7' | argon2 benchsalt16bytes -id -k 19456 -t 2 -p 1 -l 32 -e
constexpr const char* kPortalHash = "$argon2id$v=19$m=19456,t=2,p=1$YmVuY2hzYWx0MTZieXRlcw$BKURcNt6DQgxjkmiiZslsohD14FM3VGAxv7+ZECSpTo";
constexpr const char* kPassword = "Typical portal passphrase 7";

NewEvent staffEvent(std::string type, Json payload) {
  NewEvent e;
  e.eventType = std::move(type);
  e.aggregateType = "staff";
  e.aggregateId = "U-1";
  e.payload = std::move(payload);
  return e;
}

void BM_SignInTypicalPortalHash(benchmark::State& state) {
  bench::BenchEngine portal("PORTAL-BENCH", nullptr);
  bench::BenchEngine device("DEVICE-BENCH", std::make_unique<ControlPlaneProjector>());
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
