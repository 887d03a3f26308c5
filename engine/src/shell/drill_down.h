#pragma once

// The records behind a dashboard figure, exception or health row: a title,
// one sentence that explains them, the entries and the sentence shown when
// there are none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "host/host_environment.h"
#include "sync/peer_directory.h"
#include "sync/sync_log.h"
#include "update/updater.h"

namespace morvanta {

class EngineHost;

struct DrillEntry {
  std::string title;
  std::string detail;
  std::optional<Instant> time;
  bool operator==(const DrillEntry&) const = default;
};

struct DrillDown {
  std::string title;
  std::string explanation;
  std::vector<DrillEntry> entries;
  std::string emptyText;
  bool operator==(const DrillDown&) const = default;
};

// A pending outbox row and what the event log says of its event: its type
// and aggregate, or none when the log does not hold it.
struct PendingEvent {
  std::string eventId;
  std::int64_t attemptCount = 0;
  std::optional<std::string> lastError;
  std::string createdAt;
  std::optional<std::string> eventType;
  std::string aggregate;  // "<type>/<id>" when the event is held
};

// What the drill-downs are built from; each id reads only its own part.
struct DrillSources {
  std::vector<SyncLogRow> syncLog;
  std::vector<PendingEvent> outbox;
  std::vector<Peer> peers;
  std::optional<ReleaseManifest> manifest;  // of the last update check
  std::optional<Instant> lastUpdateCheckAt;
  std::string updateLine;
  std::optional<std::string> leaseIssuer;
  std::optional<Instant> leaseExpiry;
  std::optional<std::string> role;
  std::vector<std::string> capabilities;
  bool databaseOpen = false;
  std::filesystem::path dbFile;
  std::int64_t eventCount = 0;
  std::int64_t outboxDepth = 0;
  std::filesystem::path dataFolder;
  std::optional<DiskSpace> disk;
  std::optional<std::string> deviceId;
  std::string hostName;
  std::string osVersion;
};

// The host's state that the drill-down of `id` needs; the sync log and the
// outbox (with one event lookup per row) are read only for their own ids.
DrillSources drillSourcesOf(EngineHost& host, std::string_view id);
DrillDown drillDownOf(std::string_view id, const DrillSources& sources);
// Both in one: what the shell asks for when a tap opens a drill-down page.
DrillDown drillDown(EngineHost& host, std::string_view id);

}  // namespace morvanta
