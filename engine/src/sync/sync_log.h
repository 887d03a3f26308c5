#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "db/database.h"
#include "sync/sync_target.h"

namespace morvanta::inline sync {

// One row of `sync_log`: a target attempt that ended in a result or a
// refusal, or a pass that found no target (tier "none").
struct SyncLogRow {
  std::string id;
  std::string tier;     // "hub", "cloud", "peer" or "none"
  std::string outcome;  // "success", "partial", "failed" or "skipped_offline"
  std::int64_t pushed = 0;
  std::int64_t pulled = 0;
  std::int64_t durationMs = 0;
  std::optional<std::string> detail;
  std::string startedAt;  // the pass start, device time

  bool operator==(const SyncLogRow&) const = default;
};

enum class StalenessLevel { green, amber, red };

// How current this device's data is, from its last good pass and the writes
// a target refused for good.
struct Staleness {
  StalenessLevel level = StalenessLevel::red;
  std::optional<SyncTier> tier;
  std::optional<Duration> age;
  std::optional<Instant> lastSync;
  std::int64_t refusedWrites = 0;

  // One level worse: green to amber, anything else to red.
  Staleness escalated() const;
  bool operator==(const Staleness&) const = default;
};

// The device's only record of its syncing; rows are only ever added.
namespace SyncLog {

inline constexpr std::chrono::seconds kGreenFor{300};
inline constexpr std::chrono::seconds kAmberFor{3600};

void insert(Database& db, const SyncLogRow& row);
// The latest rows by started_at, newest first.
std::vector<SyncLogRow> latest(Database& db, int count);
// From the last "success" or "partial" row; its age is measured on the
// device clock, so a change of the learned offset does not move it.
Staleness staleness(Database& db, std::int64_t refusedWrites, Instant deviceNow);

}  // namespace SyncLog
}  // namespace morvanta::sync
