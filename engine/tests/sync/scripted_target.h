#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/sync_target.h"

namespace morvanta::test {

// A tier that answers what the test tells it to and keeps what it was asked.
// Pulls are served from `pages` in turn, then an empty last page; pushes are
// accepted whole unless `onPush` says otherwise. An operation named in
// `failures` throws that failure every time. A peer keeps the peer's
// contract: it takes no push, no blob and hands out no block.
class ScriptedTarget final : public SyncTarget {
 public:
  explicit ScriptedTarget(SyncTier tier) : tier_(tier) {}

  SyncTier tier() const override { return tier_; }

  Task<PullResult> pull(std::map<std::string, std::int64_t> watermarks) override {
    fail("pull");
    pulledWith.push_back(std::move(watermarks));
    if (pages.empty()) co_return PullResult{};
    PullResult page = std::move(pages.front());
    pages.pop_front();
    co_return page;
  }

  Task<PushResult> push(std::vector<EventEnvelope> events) override {
    fail("push");
    if (tier_ == SyncTier::peer) co_return PushResult{};  // pull-only, as every peer target is
    pushed.push_back(events);
    if (onPush) co_return onPush(events);
    PushResult result;
    for (const EventEnvelope& e : events) result.accepted.emplace_back(e.eventId(), "2026-03-04T05:06:07.080Z");
    co_return result;
  }

  Task<std::optional<BlobBytes>> getBlob(std::string sha256) override {
    fail("getBlob");
    fetched.push_back(sha256);
    auto it = blobs.find(sha256);
    if (it == blobs.end()) co_return std::nullopt;
    co_return it->second;
  }

  Task<bool> putBlob(std::string sha256, Bytes bytes, std::string mediaType) override {
    fail("putBlob");
    if (tier_ == SyncTier::peer) co_return false;
    if (refuseUploads) throw TierRefused(tier_, *refuseUploads, "blob upload refused");
    uploaded.push_back(sha256);
    blobs[sha256] = BlobBytes{std::move(bytes), std::move(mediaType)};
    co_return true;
  }

  Task<std::optional<IssuedBlock>> requestBlock(std::string series, std::int64_t size) override {
    fail("requestBlock");
    if (tier_ == SyncTier::peer) co_return std::nullopt;
    blockRequests.emplace_back(series, size);
    const std::int64_t start = nextNumber;
    nextNumber += size;
    co_return IssuedBlock{series, start, start + size - 1, std::string(tierName(tier_))};
  }

  std::deque<PullResult> pages;
  std::function<PushResult(const std::vector<EventEnvelope>&)> onPush;
  std::map<std::string, BlobBytes> blobs;
  std::optional<std::string> refuseUploads;
  std::map<std::string, std::function<void()>> failures;
  std::int64_t nextNumber = 1;

  std::vector<std::map<std::string, std::int64_t>> pulledWith;
  std::vector<std::vector<EventEnvelope>> pushed;
  std::vector<std::string> fetched;
  std::vector<std::string> uploaded;
  std::vector<std::pair<std::string, std::int64_t>> blockRequests;

 private:
  void fail(const std::string& operation) {
    if (auto it = failures.find(operation); it != failures.end()) it->second();
  }

  SyncTier tier_;
};

// Failures for ScriptedTarget::failures.
inline std::function<void()> unreachable(SyncTier tier) {
  return [tier] { throw TierUnreachable(tier, "connection refused"); };
}
inline std::function<void()> refused(SyncTier tier, std::string error, std::string message) {
  return [=] { throw TierRefused(tier, error, message); };
}

}  // namespace morvanta::test
