// The sync targets of the simulation: the cloud and the LAN servers in the
// same process, reached through links that lose, delay and cut.
#include "sim_links.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/errors.h"
#include "sync/peer_directory.h"

namespace morvanta::sim {
namespace {

// What the server's peer list says the caller may hold; nothing when the
// caller is not on it, which the server refuses before serving anything.
std::optional<CapabilitySet> capabilitiesKnownTo(SimDevice& server, const std::string& caller) {
  std::optional<Peer> peer = PeersTable::find(server.db(), caller);
  if (!peer) return std::nullopt;
  if (!peer->capabilities) return CapabilitySet::none();
  std::vector<std::string> names;
  std::string name;
  for (char c : *peer->capabilities + ",") {
    if (c != ',') {
      name.push_back(c);
    } else if (!name.empty()) {
      names.push_back(std::move(name));
      name.clear();
    }
  }
  return CapabilitySet::fromNames(names);
}

}  // namespace

// --- The cloud ---

CloudTarget::CloudTarget(World& world, int device, std::uint64_t salt)
    : world_(world), device_(device), rng_(salt) {}

SimDevice& CloudTarget::self() { return *world_.devices()[static_cast<std::size_t>(device_)]; }

template <class F>
auto CloudTarget::call(F serve) -> Task<decltype(serve())> {
  co_await world_.delay(rng_);
  world_.sendRequest(device_, World::kCloud, SyncTier::cloud, rng_);
  auto answer = serve();
  const Instant answeredAt = world_.now();
  co_await world_.delay(rng_);
  world_.sendAnswer(device_, World::kCloud, SyncTier::cloud, rng_);
  self().learnFrom(answeredAt);
  co_return answer;
}

Task<PullResult> CloudTarget::pull(std::map<std::string, std::int64_t> watermarks) {
  co_return co_await call([&] { return world_.cloud().pull(self().id(), watermarks, 200); });
}

Task<PushResult> CloudTarget::push(std::vector<EventEnvelope> events) {
  co_return co_await call([&] { return world_.cloud().push(self().id(), events, world_.now()); });
}

Task<std::optional<BlobBytes>> CloudTarget::getBlob(std::string) { co_return std::nullopt; }

Task<bool> CloudTarget::putBlob(std::string, Bytes, std::string) { co_return false; }

Task<std::optional<IssuedBlock>> CloudTarget::requestBlock(std::string series, std::int64_t size) {
  co_return co_await call([&] { return std::optional<IssuedBlock>(world_.cloud().block(series, size)); });
}

// --- A LAN server: the hub, or a standby heard as a peer ---

LanTarget::LanTarget(World& world, int from, int to, SyncTier tier, std::uint64_t salt)
    : world_(world), from_(from), to_(to), tier_(tier), rng_(salt) {}

template <class F>
auto LanTarget::call(F serve) -> Task<decltype(serve())> {
  co_await world_.delay(rng_);
  world_.sendRequest(from_, to_, tier_, rng_);
  SimDevice& server = *world_.devices()[static_cast<std::size_t>(to_)];
  if (!server.isOpen()) throw TierUnreachable(tier_, "connection refused");
  // As the LAN server's signed-request check: a caller it has not heard of
  // by the platform's events is refused.
  const std::string& caller = world_.devices()[static_cast<std::size_t>(from_)]->id();
  if (!capabilitiesKnownTo(server, caller)) throw TierRefused(tier_, "device_unknown", "unknown device");
  world_.served(to_);
  std::optional<decltype(serve())> answer;
  try {
    answer.emplace(serve());
  } catch (const StateError&) {
    // A push to a device that stopped being the hub since the list was made.
    throw TierRefused(tier_, "http_500", "request failed");
  } catch (const std::exception& e) {
    // The server answers 500 and the caller moves on; the harness keeps it,
    // since nothing the simulation sends should make a server fail.
    world_.serverFailed(to_, e.what());
    throw TierRefused(tier_, "http_500", "request failed");
  }
  co_await world_.delay(rng_);
  world_.sendAnswer(from_, to_, tier_, rng_);
  co_return std::move(*answer);
}

Task<PullResult> LanTarget::pull(std::map<std::string, std::int64_t> watermarks) {
  co_return co_await call([&] {
    SimDevice& server = *world_.devices()[static_cast<std::size_t>(to_)];
    const std::string& caller = world_.devices()[static_cast<std::size_t>(from_)]->id();
    return server.feed().feed(watermarks, caller, *capabilitiesKnownTo(server, caller), 200);
  });
}

Task<PushResult> LanTarget::push(std::vector<EventEnvelope> events) {
  if (tier_ == SyncTier::peer) co_return PushResult{};
  co_return co_await call([&] {
    SimDevice& server = *world_.devices()[static_cast<std::size_t>(to_)];
    return server.feed().accept(events, world_.devices()[static_cast<std::size_t>(from_)]->id());
  });
}

Task<std::optional<BlobBytes>> LanTarget::getBlob(std::string) { co_return std::nullopt; }

Task<bool> LanTarget::putBlob(std::string, Bytes, std::string) { co_return false; }

// The simulated hub keeps no numbers to hand out; the cloud supplies them.
Task<std::optional<IssuedBlock>> LanTarget::requestBlock(std::string, std::int64_t) { co_return std::nullopt; }

}  // namespace morvanta::sim
