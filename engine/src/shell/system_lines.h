#pragma once

// The System screen's device card, free of the UI toolkit: what this device
// is as the platform granted it and how it reaches the rest of the facility.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "hub/hub_failover.h"
#include "shell/shell_state.h"

namespace morvanta {

class EngineDatabase;
class EngineHost;
class EventStore;

// The LAN side as the host holds it; `failover` is false while the engine is
// not open.
struct LanState {
  bool failover = false;
  AssignedRole assigned = AssignedRole::station;
  bool actingHub = false;
  std::int64_t epoch = 0;
  std::optional<std::uint16_t> serverPort;  // none when no LAN server runs
  bool tlsMaterial = false;
  bool beacon = false;
  std::optional<std::string> heardHubAddress;
  std::size_t devicesHeard = 0;
};
LanState lanStateOf(EngineHost& host);

// "hub · acting hub (epoch 3) · serving on 47443 (mutual TLS) · no hub heard ·
// 2 device(s) heard", or "off" without a failover.
std::string lanLine(const LanState& lan);
// "hub · 2 mins ago · 0 waiting · green"; "none yet" in front while nothing
// has synced.
std::string syncLine(const SyncState& sync);
std::string lanLine(EngineHost& host);
// The sync state: the staleness from the indexed sync log and the count of
// refused outbox rows while the engine is open, and the outbox depth the host
// keeps; nothing here reads the event log. The host's reading adds the detail
// of its last sync pass.
SyncState syncStateOf(EngineDatabase* db, EventStore* events, Instant deviceNow, std::int64_t outboxDepth);
SyncState syncStateOf(EngineHost& host);

struct SystemLine {
  std::string label;
  std::string value;
  bool operator==(const SystemLine&) const = default;
};

// Everything the device card's lines are made of.
struct SystemState {
  std::optional<std::string> deviceId;
  std::optional<std::string> role;
  std::vector<std::string> capabilities;
  std::optional<std::string> leaseIssuer;
  std::optional<Instant> leaseExpiry;
  bool databaseOpen = false;
  std::int64_t eventCount = 0;
  std::filesystem::path dbFile;
  SyncState sync;
  std::string syncLine;
  std::string lanLine;
  std::string updateLine;
  std::optional<std::string> signedInName;
  std::vector<std::string> signedInRoles;
  std::optional<Instant> signedInAt;
  std::string instance;  // empty unless the app runs as a named instance
  std::uint16_t lanPort = 0;
};
SystemState systemStateOf(EngineHost& host);

// Device, Role, Capabilities, Lease, Database, Sync, LAN, Update, Signed in
// and, for a named instance, Test instance.
std::vector<SystemLine> systemLines(const SystemState& state);

// The screen's buttons, in order; the test event only for whoever may run the
// system's tests, the last one only while the host holds a downloaded
// installer.
enum class SystemAction { refresh, renew, syncNow, testEvent, checkUpdates, install };
struct SystemButton {
  SystemAction action;
  std::string label;
  bool emphasised;
  bool operator==(const SystemButton&) const = default;
};
std::vector<SystemButton> systemButtons(bool installerDownloaded, bool testActions);
// The label of a button while its action runs; the button's own otherwise.
std::string runningLabel(const SystemButton& button);

// The key of the system's test actions (the test event, the test instance's
// line): an administrator's.
inline constexpr const char* kSystemTestsKey = "administration.settings.manage";

// What a finished pass or update check says at the foot of the window: the
// pass's failure, else the sync line; the update line.
std::string syncedNotice(const std::optional<std::string>& lastError, const std::string& syncLine);
std::string updateCheckedNotice(const std::string& updateLine);

}  // namespace morvanta
