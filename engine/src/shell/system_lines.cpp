/*
 * Reads the host into plain records and turns them into the device card's lines, its buttons and
 * the notices shown after an action. systemStateOf gathers everything in one go, using lanStateOf
 * and syncStateOf for their parts, and systemLines then formats that record without going back to
 * the host. The shorter sync and LAN lines are worded on the way and carried in the record as
 * finished text.
 */
#include "shell/system_lines.h"

#include "core/format.h"
#include "host/engine_host.h"
#include "shell/shell_text.h"

namespace morvanta {

namespace {

// Red is returned after the switch, so a value that matches no case also reads as the worst level.
const char* levelName(StalenessLevel level) {
  switch (level) {
    case StalenessLevel::green:
      return "green";
    case StalenessLevel::amber:
      return "amber";
    case StalenessLevel::red:
      break;
  }
  return "red";
}

const char* assignedName(AssignedRole role) {
  switch (role) {
    case AssignedRole::hub:
      return "hub";
    case AssignedRole::standby:
      return "standby";
    case AssignedRole::station:
      break;
  }
  return "station";
}

}  // namespace

LanState lanStateOf(EngineHost& host) {
  LanState lan;
  // Without a failover the role fields keep their defaults, and lanLine says "off" whatever the
  // server and beacon fields hold.
  if (HubFailover* failover = host.services().failover.get()) {
    lan.failover = true;
    lan.assigned = failover->assignedRole();
    // The assigned and the effective role are read separately, because lanLine names the assigned
    // one only while the device is not acting as hub.
    lan.actingHub = failover->effectiveRole() == EffectiveRole::hub;
    lan.epoch = failover->epoch();
  }
  lan.tlsMaterial = host.tls().has_value();
  // The port is taken only from a running server, since lanLine treats a port as the sign that one
  // is serving.
  if (EmbeddedServer* server = host.server(); server != nullptr && server->running()) {
    lan.serverPort = server->boundPort();
  }
  if (Beacon* beacon = host.beacon()) {
    lan.beacon = true;
    // A beacon may be present without a current hub; the address then stays empty while the
    // devices heard are still counted.
    if (std::optional<BeaconInfo> hub = beacon->currentHub()) lan.heardHubAddress = hub->address;
    lan.devicesHeard = beacon->table().size();
  }
  return lan;
}

std::string lanLine(const LanState& lan) {
  if (!lan.failover) return "off";
  // An acting hub at epoch 3, serving on port 47443 without TLS material and with no beacon, reads
  // "acting hub (epoch 3) · serving on 47443 (in the clear, no certificate held) · no hub heard ·
  // 0 device(s) heard".
  std::string role = lan.actingHub ? "acting hub (epoch " + std::to_string(lan.epoch) + ")" : assignedName(lan.assigned);
  std::string server = "no server";
  if (lan.serverPort) {
    server = "serving on " + std::to_string(*lan.serverPort) + " (" +
             (lan.tlsMaterial ? "mutual TLS" : "in the clear, no certificate held") + ")";
  }
  std::string hub = lan.heardHubAddress ? "hub " + *lan.heardHubAddress : "no hub heard";
  return role + " · " + server + " · " + hub + " · " + std::to_string(lan.beacon ? lan.devicesHeard : 0) +
         " device(s) heard";
}

std::string syncLine(const SyncState& sync) {
  // Parts that are not known are left out, except the tier and the waiting count: with no
  // staleness, no pass detail and an empty outbox the line is "none yet · 0 waiting".
  std::string line = sync.staleness && sync.staleness->tier ? std::string(tierName(*sync.staleness->tier)) : "none yet";
  if (sync.staleness && sync.staleness->age) line += " · " + formatAge(*sync.staleness->age);
  line += " · " + std::to_string(sync.outboxDepth) + " waiting";
  if (sync.staleness) line += std::string(" · ") + levelName(sync.staleness->level);
  if (sync.lastPassDetail) line += " · " + *sync.lastPassDetail;
  return line;
}

SyncState syncStateOf(EngineDatabase* db, EventStore* events, Instant deviceNow, std::int64_t outboxDepth) {
  SyncState state;
  state.outboxDepth = outboxDepth;
  // Both the database and the event store are needed. Otherwise the staleness stays empty, which
  // presentStaleness shows as an unknown sync state, while the outbox depth is still reported.
  if (db && events) state.staleness = SyncLog::staleness(*db, events->refusedWriteCount(), deviceNow);
  return state;
}

SyncState syncStateOf(EngineHost& host) {
  const EngineServices& open = host.services();
  SyncState state = syncStateOf(open.database.get(), open.events.get(), host.clock().deviceNow(), host.outboxDepth());
  if (const std::optional<SyncPassResult>& pass = host.lastPass()) state.lastPassDetail = pass->detail;
  return state;
}

std::string lanLine(EngineHost& host) { return lanLine(lanStateOf(host)); }

SystemState systemStateOf(EngineHost& host) {
  SystemState s;
  // Without a snapshot the device, role and lease fields stay empty, and systemLines puts its own
  // words in their place.
  if (const auto& snapshot = host.snapshot()) {
    s.deviceId = snapshot->deviceId;
    s.role = snapshot->role;
    s.capabilities = snapshot->capabilities.names();
    s.leaseIssuer = snapshot->leaseIssuer;
    s.leaseExpiry = snapshot->leaseExpiry;
  }
  s.databaseOpen = host.isOpen();
  s.eventCount = host.eventCount();
  s.dbFile = host.dbFile();
  // The sync state must be read before the next step, which words the line from it; record and
  // line then agree because they come from one reading.
  s.sync = syncStateOf(host);
  s.syncLine = syncLine(s.sync);
  s.lanLine = lanLine(host);
  s.updateLine = host.updateLine();
  if (std::optional<Session> session = host.session()) {
    s.signedInName = session->displayName();
    s.signedInRoles = session->roleNames();
    s.signedInAt = session->signedInAt();
  }
  s.instance = host.instance();
  s.lanPort = host.lanPort();
  return s;
}

std::vector<SystemLine> systemLines(const SystemState& s) {
  std::vector<SystemLine> lines;
  lines.push_back({"Device", s.deviceId.value_or("")});
  lines.push_back({"Role", s.role.value_or("station")});
  lines.push_back({"Capabilities", s.capabilities.empty() ? "none" : joinedWith(s.capabilities, ", ")});
  lines.push_back({"Lease", s.leaseIssuer.value_or("no issuer") + " · expires " +
                                (s.leaseExpiry ? formatDateTime(*s.leaseExpiry) : "unknown")});
  lines.push_back({"Database", s.databaseOpen ? "open (encrypted), " + std::to_string(s.eventCount) + " events, " +
                                                    s.dbFile.string()
                                              : "closed"});
  lines.push_back({"Sync", s.syncLine});
  lines.push_back({"LAN", s.lanLine});
  lines.push_back({"Update", s.updateLine});
  std::string signedIn = "nobody";
  if (s.signedInName) {
    // systemStateOf sets the name and the time together, so the default instant is used only for a
    // record filled in some other way.
    signedIn = *s.signedInName + " (" + joinedWith(s.signedInRoles, ", ") + ") since " +
               formatClock(s.signedInAt.value_or(Instant{}));
  }
  lines.push_back({"Signed in", signedIn});
  if (!s.instance.empty()) {
    lines.push_back({"Test instance", s.instance + " · LAN port " + std::to_string(s.lanPort) +
                                          " · this is not a hospital installation"});
  }
  return lines;
}

// The first three buttons and the update check are present in every case. The optional ones are
// added at their place in the order, so the test event comes before the update check and the
// install button last.
std::vector<SystemButton> systemButtons(bool installerDownloaded, bool testActions) {
  std::vector<SystemButton> buttons = {
      {SystemAction::refresh, "Refresh from cloud", true},
      {SystemAction::renew, "Renew lease", false},
      {SystemAction::syncNow, "Sync now", false},
  };
  if (testActions) buttons.push_back({SystemAction::testEvent, "Write a test event", false});
  buttons.push_back({SystemAction::checkUpdates, "Check for updates", false});
  if (installerDownloaded) buttons.push_back({SystemAction::install, "Install update and restart", false});
  return buttons;
}

std::string runningLabel(const SystemButton& button) {
  // Only these two actions have a running text; for the others the button's label does not change
  // while they run.
  switch (button.action) {
    case SystemAction::syncNow: return "Syncing\u2026";
    case SystemAction::checkUpdates: return "Checking\u2026";
    default: return button.label;
  }
}

std::string syncedNotice(const std::optional<std::string>& lastError, const std::string& syncLine) {
  return lastError ? *lastError : "Synced: " + syncLine;
}

std::string updateCheckedNotice(const std::string& updateLine) { return "Checked for updates: " + updateLine; }

}  // namespace morvanta
