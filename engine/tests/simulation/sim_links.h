#pragma once

#include "sim_world.h"
#include "sync/sync_target.h"

namespace morvanta::sim {

// The cloud as one device reaches it. Every answer teaches the device's
// clock the cloud's time, as the cloud client's Date header does.
class CloudTarget final : public SyncTarget {
 public:
  CloudTarget(World& world, int device, std::uint64_t salt);

  SyncTier tier() const override { return SyncTier::cloud; }
  Task<PullResult> pull(std::map<std::string, std::int64_t> watermarks) override;
  Task<PushResult> push(std::vector<EventEnvelope> events) override;
  Task<std::optional<BlobBytes>> getBlob(std::string sha256) override;
  Task<bool> putBlob(std::string sha256, Bytes bytes, std::string mediaType) override;
  Task<std::optional<IssuedBlock>> requestBlock(std::string series, std::int64_t size) override;

 private:
  SimDevice& self();
  // The request goes out, is served, and its answer comes back, each over
  // the link and its faults.
  template <class F>
  auto call(F serve) -> Task<decltype(serve())>;

  World& world_;
  int device_;
  Rng rng_;
};

// Another device's LAN server, as the LAN sync target reaches it: pulls from
// its local feed, pushes to it while it acts as hub. A peer takes no push.
class LanTarget final : public SyncTarget {
 public:
  LanTarget(World& world, int from, int to, SyncTier tier, std::uint64_t salt);

  SyncTier tier() const override { return tier_; }
  Task<PullResult> pull(std::map<std::string, std::int64_t> watermarks) override;
  Task<PushResult> push(std::vector<EventEnvelope> events) override;
  Task<std::optional<BlobBytes>> getBlob(std::string sha256) override;
  Task<bool> putBlob(std::string sha256, Bytes bytes, std::string mediaType) override;
  Task<std::optional<IssuedBlock>> requestBlock(std::string series, std::int64_t size) override;

 private:
  template <class F>
  auto call(F serve) -> Task<decltype(serve())>;

  World& world_;
  int from_;
  int to_;
  SyncTier tier_;
  Rng rng_;
};

}  // namespace morvanta::sim
