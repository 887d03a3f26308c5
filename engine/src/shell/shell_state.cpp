/*
 * Turns what the host knows of sync and updates into the labels, colours and records that the
 * screens show. The functions work from their arguments and keep no state between calls.
 * syncViewOf puts the results of presentStaleness and tierLabelOf into one view, and updateLineOf
 * words the status that updateStatusOf makes.
 */
#include "shell/shell_state.h"

#include "core/format.h"
#include "shell/status_colours.h"

namespace morvanta {

StalenessPresentation presentStaleness(const std::optional<Staleness>& staleness) {
  if (!staleness) return {status::slate, "Sync state unknown", "The database is not open."};
  std::string via;
  if (staleness->tier == SyncTier::peer) {
    via = " via a peer";
  } else if (staleness->tier == SyncTier::hub) {
    via = " via the hub";
  } else if (staleness->tier == SyncTier::cloud) {
    via = " via the cloud";
  }
  // Refused writes are tested before the level, so a device that synced a moment ago still turns
  // red while some of its writes are held back.
  if (const std::int64_t refused = staleness->refusedWrites; refused > 0) {
    return {status::red, "Not all sent",
            std::to_string(refused) + " write" + (refused == 1 ? "" : "s") +
                " from this device were refused and are waiting. Show this screen to whoever supports the system."};
  }
  const std::string age = formatAge(staleness->age.value_or(Duration::zero()));
  switch (staleness->level) {
    case StalenessLevel::red:
      // Red covers two cases: a device that has never synced is "Alone" and has no age to show,
      // while one that has synced before is "Stale" and says when.
      if (!staleness->lastSync) return {status::red, "Alone", "Not synced yet; working from this device only"};
      return {status::red, "Stale", "Last synced " + age + via};
    case StalenessLevel::amber:
      return {status::amber, "May be behind", "Last synced " + age + via};
    case StalenessLevel::green:
      break;
  }
  return {status::green, "Online", "Synced " + age + via};
}

std::string tierLabelOf(const std::optional<Staleness>& staleness) {
  if (!staleness || !staleness->tier) return "Alone";
  switch (*staleness->tier) {
    case SyncTier::hub:
      return "Hub";
    case SyncTier::cloud:
      return "Cloud";
    case SyncTier::peer:
      break;
  }
  return "Peers";
}

SyncView syncViewOf(const SyncState& state) {
  SyncView view;
  view.presentation = presentStaleness(state.staleness);
  view.tierLabel = tierLabelOf(state.staleness);
  if (state.staleness) view.lastSuccess = state.staleness->lastSync;
  view.outboxDepth = state.outboxDepth;
  view.lastError = state.lastPassDetail;
  return view;
}

UpdateStatus updateStatusOf(const HostUpdateState& host, const std::string& version) {
  UpdateStatus s;
  // "1.4.2+57" gives "1.4.2". Without a plus sign find returns npos, which as a length takes the
  // whole text.
  s.installedVersion = version.substr(0, version.find('+'));
  s.installedBuild = installedBuildOf(version);
  // The available fields stay empty unless the manifest's build is above the installed one, so a
  // manifest of the same or an older build offers nothing.
  if (host.lastCheck && host.lastCheck->manifest && host.lastCheck->manifest->build() > s.installedBuild) {
    const ReleaseManifest& m = *host.lastCheck->manifest;
    s.availableVersion = m.versionName();
    s.availableBuild = m.build();
    s.notes = m.notes();
    s.size = m.size();
  }
  s.phase = host.phase;
  s.progress = host.progress;
  s.error = host.message;
  s.lastCheck = host.lastCheckAt;
  s.required = host.lastCheck && host.lastCheck->outcome == UpdateOutcome::forced;
  // Only a check that ended as unreachable clears this; before the first check the source counts
  // as reachable.
  s.reachable = !(host.lastCheck && host.lastCheck->outcome == UpdateOutcome::unreachable);
  return s;
}

UpdateLine updateLineOf(const UpdateStatus& status) {
  // All three conditions are needed because the version is dereferenced next and a status may be
  // filled in by other means than updateStatusOf.
  if (status.availableBuild && *status.availableBuild > status.installedBuild && status.availableVersion) {
    return {*status.availableVersion + " ready", true};
  }
  return {"v" + status.installedVersion, false};
}

std::string outboxLine(std::int64_t depth) {
  return std::to_string(depth) + (depth == 1 ? " event" : " events") + " waiting to leave this device";
}

}  // namespace morvanta
