#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"
#include "core/types.h"
#include "events/event_envelope.h"
#include "sync/issued_block.h"
#include "sync/sync_results.h"

namespace morvanta::inline sync {

// One tier a device syncs with. Its lower-case name is what the sync log,
// the outbox and received events record.
enum class SyncTier { hub, cloud, peer };

// "hub", "cloud", "peer".
std::string_view tierName(SyncTier tier);

// A blob's bytes as a tier hands them over.
struct BlobBytes {
  Bytes bytes;
  std::string mediaType;
};

// The tier could not be reached: no connection, a failed TLS handshake, a
// time-out. Text: "TierUnreachable(cloud: <cause>)".
class TierUnreachable : public std::runtime_error {
 public:
  TierUnreachable(SyncTier tier, std::string cause);
  SyncTier tier() const noexcept { return tier_; }
  const std::string& cause() const noexcept { return cause_; }

 private:
  SyncTier tier_;
  std::string cause_;
};

// The tier answered with an error. Text: "TierRefused(hub: <error> <message>)".
class TierRefused : public std::runtime_error {
 public:
  TierRefused(SyncTier tier, std::string error, std::string message);
  SyncTier tier() const noexcept { return tier_; }
  const std::string& error() const noexcept { return error_; }
  const std::string& message() const noexcept { return message_; }

 private:
  SyncTier tier_;
  std::string error_;
  std::string message_;
};

// One tier behind one face, for the sync pass. An implementation keeps no
// state of its own; an unreachable tier throws TierUnreachable, an error
// answer TierRefused, and anything else (an answer that cannot be read)
// passes unchanged. A peer is pull-only: its push returns an empty result
// without asking, putBlob false and requestBlock none.
//
// Arguments are taken by value: a call may be awaited after the caller's
// temporaries are gone.
class SyncTarget {
 public:
  virtual ~SyncTarget() = default;

  virtual SyncTier tier() const = 0;
  // watermarks: device id to the last sequence held.
  virtual Task<PullResult> pull(std::map<std::string, std::int64_t> watermarks) = 0;
  // At most 200 events.
  virtual Task<PushResult> push(std::vector<EventEnvelope> events) = 0;
  // None when the tier does not hold the blob.
  virtual Task<std::optional<BlobBytes>> getBlob(std::string sha256) = 0;
  // True when the tier stored it.
  virtual Task<bool> putBlob(std::string sha256, Bytes bytes, std::string mediaType) = 0;
  virtual Task<std::optional<IssuedBlock>> requestBlock(std::string series, std::int64_t size) = 0;
};

// How a pass ended, stored as "success", "partial", "failed", "skipped_offline".
enum class SyncOutcome { success, partial, failed, skippedOffline };

std::string_view outcomeName(SyncOutcome outcome);

// What one sync pass came to.
struct SyncPassResult {
  std::optional<SyncTier> tier;  // none when no target completed
  SyncOutcome outcome = SyncOutcome::success;
  int pushed = 0;    // events the target accepted
  int pulled = 0;    // events newly stored from the target
  int rejected = 0;  // pulled events whose signature did not verify
  std::optional<std::string> detail;
};

}  // namespace morvanta::sync
