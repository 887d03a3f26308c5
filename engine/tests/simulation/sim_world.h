#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "sim_cloud.h"
#include "sim_device.h"
#include "sim_rng.h"
#include "temp_dir.h"

namespace morvanta::sim {

// One step of a schedule. Each step draws its own choices from its salt, so
// that leaving steps out (to shrink a failing schedule) changes the others
// as little as possible.
struct Step {
  enum class Kind : std::uint8_t {
    append,    // device writes `arg` business events
    portal,    // the portals write `arg` events
    passes,    // the devices of the mask `arg` run a pass each, at once
    advance,   // `arg` seconds go by; hubs announce themselves
    cut,       // device loses its LAN (arg 0), its internet (1) or both (2)
    heal,      // device's links come back
    restart,   // device's engine is closed and opened again
    rebuild,   // device rebuilds every projection from its log
    loseHub,   // the acting hub goes dark after serving `arg` more requests
    skew,      // device's clock jumps by `arg` seconds
  };
  Kind kind;
  int device = 0;
  int arg = 0;
  std::uint64_t salt = 0;
};

std::string describe(const Step& step);

// How often the links misbehave during a run.
struct Faults {
  int dropRequest = 0;  // percent of requests that never arrive
  int dropAnswer = 0;   // percent of answers lost after the request was served
  int maxDelay = 0;     // turns of the event loop a request or answer may wait
};

// The figures of one run, added up over a soak.
struct Figures {
  std::int64_t schedules = 0;
  std::int64_t steps = 0;
  std::int64_t appended = 0;   // events written by devices
  std::int64_t portal = 0;     // events written by the cloud
  std::int64_t refused = 0;    // business writes a service refused
  std::int64_t passes = 0;
  std::int64_t faults = 0;     // dropped requests and answers, cuts, lost hubs
  std::int64_t restarts = 0;
  std::int64_t rebuilds = 0;
  std::int64_t promotions = 0;
  std::int64_t demotions = 0;
  std::int64_t quiescenceRounds = 0;
  std::int64_t apartVoids = 0;  // receipts voided apart from a refund named to them
  std::int64_t apartNotices = 0;  // IDSR tasks notified on two devices
  std::int64_t apartDeaths = 0;   // deaths certified on two devices
  std::int64_t splitTimes = 0;  // copies whose time of record is not the cloud's
  std::chrono::milliseconds widestSplit{0};  // the most such a copy is off by
  std::map<std::string, std::int64_t> appendedByType;  // of `appended`
  std::map<std::string, std::int64_t> portalByType;    // of `portal`
  std::map<std::string, std::int64_t> refusedBySource;  // of `refused`

  Figures& operator+=(const Figures& other);
  std::string summary() const;
  // The device and portal events by type and the refused writes by source,
  // a line each.
  std::string counts() const;
};

class World;

// A refund, void or draw-down a device made, with those it held then: two
// of which neither held the other were made apart.
struct MoneyDecision {
  std::string patientId;
  std::set<std::string> eventIds;  // the decision's own
  std::set<std::string> held;
};

// What a device may write, for the generator. Each area adds its own: a
// source that cannot act now (nothing to act on, a refusal) says so.
struct EventSource {
  std::string name;
  int weight;
  CapabilitySet needs;  // any one of them; none means every device
  // True when something was appended.
  std::function<bool(World&, SimDevice&, Rng&)> write;
  // What each able device did before the schedule began.
  std::function<void(World&, SimDevice&, Rng&)> setUp = [](World&, SimDevice&, Rng&) {};
};
const std::vector<EventSource>& deviceSources();

// What the portals write. Facility-wide and department events alike.
struct PortalSource {
  std::string name;
  int weight;
  std::function<void(World&, Rng&)> write;
  // What the portal had written before the devices were installed.
  std::function<void(World&, Rng&)> setUp = [](World&, Rng&) {};
};
const std::vector<PortalSource>& portalSources();

// The facility: a cloud, devices of every role, the links between them and
// the world's clock. Devices 0 and 1 are the hub and its standby.
class World {
 public:
  World(std::uint64_t seed, Faults faults);
  ~World();

  // Runs the schedule, brings the world to rest and checks it; the
  // divergences found, none when all is well.
  std::vector<std::string> run(const std::vector<Step>& schedule);

  SimCloud& cloud() { return cloud_; }
  std::vector<std::unique_ptr<SimDevice>>& devices() { return devices_; }
  Instant now() const { return now_; }
  Figures& figures() { return figures_; }
  // A portal event, written now.
  EventEnvelope portal(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                       Json payload);
  // Everything a device appended and was told was stored.
  void appended(const std::vector<EventEnvelope>& events);
  // Runs a service's asynchronous write to its end on the world's loop.
  template <typename T>
  T finish(Task<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, T value) {
      failure = e;
      if (!e) result = std::move(value);
    });
    io_.restart();
    io_.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }

  // --- The links, as the in-memory targets use them ---
  // Throws TierUnreachable unless the request gets through.
  void sendRequest(int from, int to, SyncTier tier, Rng& rng);
  // Throws TierUnreachable unless the answer gets back.
  void sendAnswer(int from, int to, SyncTier tier, Rng& rng);
  // A request or answer waits a few turns of the loop, while other passes go on.
  Task<void> delay(Rng& rng);
  bool lanUp(int device) const { return !lanDown_.contains(device); }
  bool cloudUp(int device) const { return !cloudDown_.contains(device); }
  // Counts down a hub that is about to go dark.
  void served(int device);
  // A server failed a request for a reason other than its role.
  void serverFailed(int device, const std::string& what);
  // A write left what must always hold broken.
  void broken(const std::string& what) { failures_.push_back(what); }
  void decided(MoneyDecision decision) { decisions_.push_back(std::move(decision)); }

  static constexpr int kCloud = -1;

 private:
  // Over the link, or TierUnreachable: cut, or lost by chance.
  void cross(int from, int to, SyncTier tier, int dropChance, const char* cut, const char* lost, Rng& rng);
  void step(const Step& step);
  void setTime(Instant now);
  void advance(std::chrono::seconds by);
  // Every acting hub on the LAN announces itself to the devices that hear it.
  void beacons();
  void record(const FailoverDecision& decision, SimDevice& device);
  // The host's target list: the hub it hears, the cloud, then the other
  // servers heard on the LAN as peers.
  SyncEngine::Targets targetsFor(int device, std::uint64_t salt);
  void passes(int mask, std::uint64_t salt, const Faults& faults);
  Task<void> pass(int device, std::uint64_t salt);
  // What the host does after a pass: the hub journals what came without a
  // journal, and a pass that went through numbers the provisional receipts.
  void afterPass(SimDevice& device, bool passed);
  // Passes until a whole round moves nothing; false when it never settles.
  bool quiesce();
  std::vector<std::string> check();
  // A patient below zero on the device is one whose money was moved apart.
  void checkAccounts(SimDevice& device, std::vector<std::string>& out);
  // Whether neither decision was made holding an event of the other.
  static bool apart(const MoneyDecision& x, const MoneyDecision& y);
  // The decision that wrote the event, when one did.
  const MoneyDecision* decisionOf(const std::string& eventId) const;

  std::uint64_t seed_;
  Faults faults_;
  Faults active_;
  test::TempDir folder_;
  SimCloud cloud_;
  std::vector<std::unique_ptr<SimDevice>> devices_;
  boost::asio::io_context io_;
  Instant now_;
  std::set<int> lanDown_;
  std::set<int> cloudDown_;
  std::map<int, int> hubCountdown_;
  std::set<std::string> acknowledged_;
  std::vector<std::string> failures_;  // what went wrong during the schedule
  std::vector<MoneyDecision> decisions_;
  Figures figures_;
};

// --- Schedules ---

// A schedule of `length` steps for the world's devices, drawn from the seed.
std::vector<Step> scheduleFor(std::uint64_t seed, int length);

struct Verdict {
  std::vector<std::string> divergences;
  Figures figures;
};
Verdict runSchedule(std::uint64_t seed, const std::vector<Step>& schedule, const Faults& faults);

// Leaves out steps while the run still fails, at most `tries` runs; the
// shortest failing schedule found.
std::vector<Step> shrink(std::uint64_t seed, std::vector<Step> schedule, const Faults& faults, int tries);

// The faults a seed runs with: some seeds run clean, most do not.
Faults faultsFor(std::uint64_t seed);

}  // namespace morvanta::sim
