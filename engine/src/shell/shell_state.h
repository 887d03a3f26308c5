#pragma once

// The values the shell's model hands its screens: plain records made on each
// call and owned by the caller.

#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"
#include "host/facility_branding.h"
#include "host/engine_host.h"
#include "host/host_environment.h"
#include "sync/sync_log.h"
#include "update/updater.h"

namespace morvanta {

// How current this device's data is, as the screens say it.
struct StalenessPresentation {
  Argb colour;
  std::string label;
  std::string detail;
  bool operator==(const StalenessPresentation&) const = default;
};

// Its colour, short label and sentence; none is a closed database.
StalenessPresentation presentStaleness(const std::optional<Staleness>& staleness);
// "Hub", "Cloud" or "Peers" by the tier of the last good sync; "Alone"
// without one.
std::string tierLabelOf(const std::optional<Staleness>& staleness);

// The sync state as the shell model reads it from the host.
struct SyncState {
  std::optional<Staleness> staleness;
  std::int64_t outboxDepth = 0;
  std::optional<std::string> lastPassDetail;
};

// What the top bar's sync indicator and the footer show.
struct SyncView {
  StalenessPresentation presentation;
  std::string tierLabel;  // "Hub", "Cloud", "Peers" or "Alone"
  std::optional<Instant> lastSuccess;
  std::int64_t outboxDepth = 0;
  std::optional<std::string> lastError;
};

struct UpdateStatus {
  std::string installedVersion;
  std::int64_t installedBuild = 0;
  UpdatePhase phase = UpdatePhase::idle;
  std::optional<std::string> availableVersion;
  std::optional<std::int64_t> availableBuild;
  std::string notes;
  std::int64_t size = 0;
  std::optional<double> progress;
  bool required = false;
  std::optional<Instant> lastCheck;
  bool reachable = true;
  std::optional<std::string> error;
};

// What the host knows of software updates.
struct HostUpdateState {
  UpdatePhase phase = UpdatePhase::idle;
  std::optional<UpdateCheck> lastCheck;
  std::optional<Instant> lastCheckAt;
  std::optional<double> progress;
  std::optional<std::string> message;
};
// The status the update chip, dialog and user menu show: a newer release is
// one whose build is above the installed one.
UpdateStatus updateStatusOf(const HostUpdateState& host, const std::string& version = kAppVersion);

// The user menu's choices, in order.
enum class UserAction { update, switchUser, lock, signOut };

// The right end of the menu's "Software update" entry: the available version
// and " ready" in blue when a newer build is known, else "v" and the installed
// version in grey.
struct UpdateLine {
  std::string text;
  bool newer;
};
UpdateLine updateLineOf(const UpdateStatus& status);

SyncView syncViewOf(const SyncState& state);

// "1 event" or "N events", then " waiting to leave this device".
std::string outboxLine(std::int64_t depth);

}  // namespace morvanta
