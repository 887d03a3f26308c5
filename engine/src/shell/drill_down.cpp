/*
 * Turns the id of a tapped dashboard row or figure into a detail page: a title, a sentence, a list
 * of entries and a text for when there are none. Work runs in two steps: drillSourcesOf reads the
 * host into a plain DrillSources, then drillDownOf picks a builder by id and formats that copy
 * without touching the host again. Several sources are read only for the id that shows them, so
 * both steps must be given the same id.
 */
#include "shell/drill_down.h"

#include "core/format.h"
#include "host/engine_host.h"
#include "shell/dashboard.h"
#include "shell/shell_text.h"

namespace morvanta {

namespace {

// Fills the empty-list text of pages whose entries are never empty: update, lease, database and
// application.
const char* const kNoEvents = "No events yet.";

// The count in the sentence is the number of rows handed over, and the rows keep the host's order,
// so "newest first" holds only as long as recentSyncLog returns them that way.
DrillDown syncDrill(const DrillSources& s) {
  DrillDown d{"Sync passes",
              "The last " + std::to_string(s.syncLog.size()) +
                  " attempts to reach the hub, the cloud or a peer, newest first.",
              {},
              "No sync pass has run yet."};
  for (const SyncLogRow& row : s.syncLog) {
    // A row with tier "hub", outcome "ok", 3 pushed, 5 pulled and 120 ms reads "hub · ok · pushed
    // 3, pulled 5 in 120 ms".
    d.entries.push_back({row.tier + " · " + row.outcome + " · pushed " + std::to_string(row.pushed) + ", pulled " +
                             std::to_string(row.pulled) + " in " + std::to_string(row.durationMs) + " ms",
                         row.detail.value_or(""), storedInstant(row.startedAt)});
  }
  return d;
}

DrillDown outboxDrill(const DrillSources& s) {
  DrillDown d{"Outbox",
              "Events written on this device that have not yet been accepted by the hub or the cloud, oldest first.",
              {},
              "Every event has left this device."};
  for (const PendingEvent& row : s.outbox) {
    std::string detail = "attempts " + std::to_string(row.attemptCount);
    if (row.lastError) detail += " · " + *row.lastError;
    // Without an event type the event was not found by its id, so the bare event id is the title;
    // otherwise it is the type followed by the aggregate's type and id, joined with a slash.
    d.entries.push_back({row.eventType ? *row.eventType + " · " + row.aggregate : row.eventId, detail,
                         storedInstant(row.createdAt)});
  }
  return d;
}

DrillDown peersDrill(const DrillSources& s) {
  DrillDown d{"Devices", "Every device of the facility this device knows, from the peer directory.", {},
              "No other device has been approved for this facility yet."};
  for (const Peer& peer : s.peers) {
    std::string detail = peer.deviceId;
    if (peer.lastKnownAddress) detail += " · " + *peer.lastKnownAddress;
    if (peer.capabilities) detail += " · " + *peer.capabilities;
    // A peer without a hostname shows its device id in the title as well as in the detail.
    d.entries.push_back(
        {peer.hostname.value_or(peer.deviceId) + " · " + peer.role + " · " + peer.status, detail,
         storedInstant(peer.lastSeenAt)});
  }
  return d;
}

DrillDown updateDrill(const DrillSources& s) {
  DrillDown d{"Update", s.updateLine, {}, kNoEvents};
  d.entries.push_back({"Installed build " + std::to_string(kInstalledBuild), std::string("version ") + kAppVersion,
                       std::nullopt});
  // The installed build is listed even when no manifest is known; this entry is added only when a
  // check left one.
  if (s.manifest) {
    const ReleaseManifest& m = *s.manifest;
    std::string detail = m.channel() + " channel · " + formatBytes(m.size());
    if (const std::string notes = m.notes(); !notes.empty()) detail += " · " + notes;
    d.entries.push_back(
        {"Available: version " + m.versionName() + " (build " + std::to_string(m.build()) + ")", detail, std::nullopt});
  }
  if (s.lastUpdateCheckAt) d.entries.push_back({"Last check", "", s.lastUpdateCheckAt});
  return d;
}

// Without a host snapshot the issuer and expiry read "unknown" and the role reads "station".
DrillDown leaseDrill(const DrillSources& s) {
  return {"Lease",
          "This device opens its records only while its lease is valid. Without one, nothing on it can be read.",
          {{"Issuer", s.leaseIssuer.value_or("unknown"), std::nullopt},
           {"Expires", s.leaseExpiry ? formatDateTime(*s.leaseExpiry) : "unknown", s.leaseExpiry},
           {"Role", s.role.value_or("station"), std::nullopt},
           {"Capabilities", joinedWith(s.capabilities, ", "), std::nullopt}},
          kNoEvents};
}

DrillDown databaseDrill(const DrillSources& s) {
  return {"Database",
          s.databaseOpen ? "Encrypted on disk, opened with a key this device unwraps at sign-in."
                         : "The local database is closed.",
          {{"File", s.dbFile.string(), std::nullopt},
           {"Events", std::to_string(s.eventCount), std::nullopt},
           {"Outbox", std::to_string(s.outboxDepth) + " pending", std::nullopt}},
          kNoEvents};
}

DrillDown storageDrill(const DrillSources& s) {
  DrillDown d{"Storage", "The volume that holds " + s.dataFolder.string() + ".", {}, "Free space could not be read."};
  // An absent reading leaves the list empty, which is what brings up the "could not be read" text.
  if (s.disk) {
    d.entries.push_back({"Free", formatBytes(static_cast<std::int64_t>(s.disk->free)), std::nullopt});
    d.entries.push_back({"Total", formatBytes(static_cast<std::int64_t>(s.disk->total)), std::nullopt});
  }
  return d;
}

DrillDown applicationDrill(const DrillSources& s) {
  return {"Application",
          std::string("Morvanta v") + kAppVersion + " on " + s.hostName + ".",
          {{"Device", s.deviceId.value_or(""), std::nullopt},
           {"Operating system", s.osVersion, std::nullopt},
           {"Data directory", s.dataFolder.string(), std::nullopt}},
          kNoEvents};
}

}  // namespace

// The sync log, outbox, peers, disk space and machine details are fetched only for their own id;
// the remaining fields are filled for every id.
DrillSources drillSourcesOf(EngineHost& host, std::string_view id) {
  DrillSources s;
  if (id == "sync") s.syncLog = host.recentSyncLog();
  if (id == "outbox") {
    for (const OutboxRow& row : host.pendingOutbox()) {
      PendingEvent pending{row.eventId, row.attemptCount, row.lastError, row.createdAt, std::nullopt, {}};
      // Each outbox row costs one event lookup. A miss keeps the row, with its type unset, so a
      // pending event is still listed.
      if (std::optional<EventRow> event = host.eventById(row.eventId)) {
        pending.eventType = event->eventType;
        pending.aggregate = event->aggregateType + "/" + event->aggregateId;
      }
      s.outbox.push_back(std::move(pending));
    }
  }
  if (id == "peers") s.peers = host.peers();
  if (host.lastUpdateCheck()) s.manifest = host.lastUpdateCheck()->manifest;
  s.lastUpdateCheckAt = host.lastUpdateCheckAt();
  s.updateLine = host.updateLine();
  // Before a snapshot exists these fields stay empty, and the builders supply their own fallbacks.
  if (const auto& snapshot = host.snapshot()) {
    s.leaseIssuer = snapshot->leaseIssuer;
    s.leaseExpiry = snapshot->leaseExpiry;
    s.role = snapshot->role;
    s.capabilities = snapshot->capabilities.names();
    s.deviceId = snapshot->deviceId;
  }
  s.databaseOpen = host.isOpen();
  s.dbFile = host.dbFile();
  s.eventCount = host.eventCount();
  s.outboxDepth = host.outboxDepth();
  s.dataFolder = host.dataFolder();
  if (id == "storage") s.disk = host.diskSpace();
  if (id == "application") {
    s.hostName = machineName();
    s.osVersion = osVersionText();
  }
  return s;
}

// Expects sources gathered for this same id: sources read for "peers" but shown as "sync" would
// claim that no pass has run.
DrillDown drillDownOf(std::string_view id, const DrillSources& s) {
  if (id == "sync") return syncDrill(s);
  if (id == "outbox") return outboxDrill(s);
  if (id == "peers") return peersDrill(s);
  if (id == "update") return updateDrill(s);
  if (id == "lease") return leaseDrill(s);
  if (id == "database") return databaseDrill(s);
  if (id == "storage") return storageDrill(s);
  if (id == "application") return applicationDrill(s);
  if (id == "backup") return {"Backups", "Backups are encrypted before they leave this device.", {}, "No backup has run yet."};
  // Any other id lands here, figure ids included. A known figure gets its label as title, and an
  // unknown id is shown as it stands rather than refused.
  return {figureLabelOf(id).value_or(std::string(id)), "Every figure opens into the records it is the sum of.", {},
          "No events yet. This figure fills as its module lands in Phase 2 and after."};
}

DrillDown drillDown(EngineHost& host, std::string_view id) { return drillDownOf(id, drillSourcesOf(host, id)); }

}  // namespace morvanta
