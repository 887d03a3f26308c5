/*
 * Folds device events into the peers table and answers look-ups on it.
 * PeerDirectoryProjector::apply picks a fold by event type, and each fold is an insert that, for a
 * device already known, changes no more than the columns its event speaks for. The sync pass
 * writes to the same rows through storeVerifiedCertificate, which leaves status alone.
 * trustedCertificate and approvedAsHub depend on status, so after a reset they answer no until the
 * log has been replayed. learnCloudDevice brings on such a replay by dropping the projector's
 * cursor.
 */
#include "sync/peer_directory.h"

#include "core/errors.h"
#include "core/json.h"

namespace morvanta::inline sync {
namespace {

// readPeer reads these by position, so a column added or moved here must move there and in Peer
// too: verified, for one, is index 7.
constexpr const char* kPeerColumns =
    "device_id, role, hostname, last_known_address, certificate, capability_hash, last_seen_at, verified, status, "
    "capabilities";

Peer readPeer(const Statement& s) {
  return Peer{s.text(0),    s.text(1),    s.optText(2),      s.optText(3), s.optText(4),
              s.optText(5), s.optText(6), s.int64(7) != 0,   s.text(8),    s.optText(9)};
}

DeviceCertificate certificateFromText(std::string_view text) {
  Json json = parseJson(text);
  // Text that parses to something other than an object, such as [1], takes the end() branch and
  // ends in the same FormatError as a wrong type.
  auto type = json.is_object() ? json.find("type") : json.end();
  if (type == json.end() || *type != DeviceCertificate::kType) throw FormatError("not a device_certificate");
  return DeviceCertificate(std::move(json));
}

// The reference points into the event's payload, so it is good only while the event lives. A
// missing or non-text member throws, and the fold stops before it writes anything.
const std::string& requiredText(const EventEnvelope& e, const char* key) {
  auto it = e.payload().find(key);
  if (it == e.payload().end() || !it->is_string()) {
    throw FormatError(e.eventType() + " needs a text " + key);
  }
  return it->get_ref<const std::string&>();
}

// A member of the wrong type counts as absent, so a malformed optional field does not stop the
// fold.
std::optional<std::string> optionalText(const Json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The names of "capability_set" joined by ","; empty when there is no list.
std::string joinedCapabilities(const Json& payload) {
  std::string out;
  auto it = payload.find("capability_set");
  if (it == payload.end() || !it->is_array()) return out;
  for (const Json& name : *it) {
    // Entries that are not text are skipped without leaving an empty place: ["a", 7, "b"] gives
    // "a,b".
    if (!name.is_string()) continue;
    if (!out.empty()) out += ",";
    out += name.get_ref<const std::string&>();
  }
  return out;
}

bool fromCloudDevice(EngineDatabase& db, const EventEnvelope& e) {
  std::optional<std::string> cloud = db.setting(PeerDirectoryProjector::kCloudDeviceSetting);
  return cloud && !cloud->empty() && *cloud == e.deviceId();
}

// An approval without a certificate object takes the second statement, which leaves certificate
// and verified out, so a certificate already kept for the device survives.
void applyApproved(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string& deviceId = requiredText(e, "device_id");
  const std::string& role = requiredText(e, "role");
  auto certificate = p.find("certificate");
  if (certificate != p.end() && certificate->is_object()) {
    db.prepare(
          "INSERT INTO peers (device_id, role, capability_hash, capabilities, status, certificate, verified) "
          "VALUES (?, ?, ?, ?, 'approved', ?, 1) ON CONFLICT (device_id) DO UPDATE SET role = excluded.role, "
          "capability_hash = excluded.capability_hash, capabilities = excluded.capabilities, status = 'approved', "
          "certificate = excluded.certificate, verified = 1")
        .bindAll(deviceId, role, optionalText(p, "capability_hash"), joinedCapabilities(p), dumpJson(*certificate))
        .run();
    return;
  }
  db.prepare(
        "INSERT INTO peers (device_id, role, capability_hash, capabilities, status) VALUES (?, ?, ?, ?, 'approved') "
        "ON CONFLICT (device_id) DO UPDATE SET role = excluded.role, capability_hash = excluded.capability_hash, "
        "capabilities = excluded.capabilities, status = 'approved'")
      .bindAll(deviceId, role, optionalText(p, "capability_hash"), joinedCapabilities(p))
      .run();
}

// For a known device the update leaves status out: new capabilities for a blocked device do not
// lift its block. Only a row created here starts as approved.
void applyCapabilitiesChanged(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare(
        "INSERT INTO peers (device_id, role, capability_hash, capabilities, status) VALUES (?, ?, ?, ?, 'approved') "
        "ON CONFLICT (device_id) DO UPDATE SET role = excluded.role, capability_hash = excluded.capability_hash, "
        "capabilities = excluded.capabilities")
      .bindAll(requiredText(e, "device_id"), requiredText(e, "role"), optionalText(p, "capability_hash"),
               joinedCapabilities(p))
      .run();
}

// The role "station" merely fills a new row. A known device keeps its role, and a later approval
// or capability change overwrites the filler.
void applyStatusChanged(EngineDatabase& db, const EventEnvelope& e) {
  db.prepare(
        "INSERT INTO peers (device_id, role, status) VALUES (?, 'station', ?) "
        "ON CONFLICT (device_id) DO UPDATE SET status = excluded.status")
      .bindAll(requiredText(e, "device_id"), requiredText(e, "to"))
      .run();
}

void applyEnrolled(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string& deviceId = requiredText(e, "device_id");
  // A hub's admission carries the certificate it issued under the voucher,
  // the platform's pre-approval: the device is approved with it. The log
  // holds this kind only from this device or the cloud's.
  auto certificate = p.find("certificate");
  // The certificate must name the enrolled device itself. One without a text device_id compares as
  // none, fails the test and leads to the pending row below.
  if (certificate != p.end() && certificate->is_object() &&
      optionalText(*certificate, "device_id") == std::optional<std::string>(deviceId)) {
    // The closing WHERE lets an admission raise only unknown or pending rows, so an enrolment
    // cannot bring back a blocked or retired device. Reset puts rows at unknown, which lets a
    // replay pass here again. Role and hostname are written only for a new row.
    db.prepare(
          "INSERT INTO peers (device_id, role, hostname, capability_hash, capabilities, status, certificate, verified) "
          "VALUES (?, ?, ?, ?, ?, 'approved', ?, 1) ON CONFLICT (device_id) DO UPDATE SET "
          "capability_hash = excluded.capability_hash, capabilities = excluded.capabilities, status = 'approved', "
          "certificate = excluded.certificate, verified = 1 WHERE peers.status IN ('unknown', 'pending')")
        .bindAll(deviceId, optionalText(p, "role").value_or("station"), optionalText(p, "hostname"),
                 optionalText(p, "capability_hash"), joinedCapabilities(p), dumpJson(*certificate))
        .run();
    return;
  }
  // A repeated enrolment must not turn an approved or blocked device back to pending, hence DO
  // NOTHING.
  db.prepare(
        "INSERT INTO peers (device_id, role, hostname, status) VALUES (?, 'station', ?, 'pending') "
        "ON CONFLICT (device_id) DO NOTHING")
      .bindAll(requiredText(e, "device_id"), optionalText(e.payload(), "hostname"))
      .run();
}

}  // namespace

std::optional<Peer> PeersTable::find(Database& db, std::string_view deviceId) {
  Statement s = db.prepare(std::string("SELECT ") + kPeerColumns + " FROM peers WHERE device_id = ?");
  s.bind(1, deviceId);
  if (!s.step()) return std::nullopt;
  return readPeer(s);
}

std::vector<Peer> PeersTable::all(Database& db) {
  Statement s = db.prepare(std::string("SELECT ") + kPeerColumns + " FROM peers ORDER BY device_id");
  std::vector<Peer> out;
  while (s.step()) out.push_back(readPeer(s));
  return out;
}

std::optional<DeviceCertificate> PeersTable::certificate(Database& db, std::string_view deviceId) {
  Statement s = db.prepare("SELECT certificate FROM peers WHERE device_id = ?");
  s.bind(1, deviceId);
  if (!s.step() || s.isNull(0)) return std::nullopt;
  return certificateFromText(s.textView(0));
}

// The status test sits in the query, so a device that is not approved looks the same to the caller
// as one without a certificate. LocalFeed::accept turns both into "unknown_device".
std::optional<DeviceCertificate> PeersTable::trustedCertificate(Database& db, std::string_view deviceId) {
  Statement s = db.prepare("SELECT certificate FROM peers WHERE device_id = ? AND status = 'approved'");
  s.bind(1, deviceId);
  if (!s.step() || s.isNull(0)) return std::nullopt;
  return certificateFromText(s.textView(0));
}

// Unlike certificate(), this turns an unreadable document into none instead of throwing. It does
// not look at status.
std::optional<VerifyingKey> PeersTable::deviceKey(Database& db, std::string_view deviceId) {
  try {
    std::optional<DeviceCertificate> kept = certificate(db, deviceId);
    if (!kept || kept->deviceId() != deviceId) return std::nullopt;
    return kept->deviceKey();
  } catch (const std::exception&) {  // not JSON, not a certificate, or missing its members
    return std::nullopt;
  }
}

bool PeersTable::approvedAsHub(Database& db, std::string_view deviceId) {
  Statement s = db.prepare(
      "SELECT 1 FROM peers WHERE device_id = ? AND status = 'approved' AND role IN ('hub', 'standby')");
  s.bind(1, deviceId);
  return s.step();
}

// Verified here does not mean approved: a known device keeps its status and role, so
// trustedCertificate still gives nothing for a blocked one.
void PeersTable::storeVerifiedCertificate(Database& db, const DeviceCertificate& certificate,
                                          std::string_view seenAt) {
  db.prepare(
        "INSERT INTO peers (device_id, role, certificate, last_seen_at, verified) VALUES (?, 'station', ?, ?, 1) "
        "ON CONFLICT (device_id) DO UPDATE SET certificate = excluded.certificate, "
        "last_seen_at = excluded.last_seen_at, verified = 1")
      .bindAll(certificate.deviceId(), dumpJson(certificate.toJson()), seenAt)
      .run();
}

// Rows are kept, not deleted, because certificates and last-seen times stored by the sync pass are
// not in the log and a replay could not restore them.
void PeerDirectoryProjector::reset(EngineDatabase& db) { db.exec("UPDATE peers SET status = 'unknown'"); }

void PeerDirectoryProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  const std::string& type = e.eventType();
  if (type == "device.enrolled") {
    applyEnrolled(db, e);
    return;
  }
  const bool platform =
      type == "device.approved" || type == "device.capabilities_changed" || type == "device.status_changed";
  // Platform events from another author are passed over without an error, so the fold carries on
  // with the next event.
  if (!platform || !fromCloudDevice(db, e)) return;
  if (type == "device.approved") {
    applyApproved(db, e);
  } else if (type == "device.capabilities_changed") {
    applyCapabilitiesChanged(db, e);
  } else {
    applyStatusChanged(db, e);
  }
}

void PeerDirectoryProjector::learnCloudDevice(EngineDatabase& db, std::string_view cloudDeviceId,
                                              std::string_view at) {
  // Setting and cursor change together. If the id were kept but the cursor stayed, the next call
  // would find the id equal, return early and never cause the replay.
  db.transaction([&] {
    if (db.setting(kCloudDeviceSetting) == std::optional<std::string>(cloudDeviceId)) return;
    db.putSetting(kCloudDeviceSetting, cloudDeviceId, at);
    // A missing cursor makes the runner rebuild the directory from the whole log.
    db.prepare("DELETE FROM projection_cursors WHERE projector = ?").bind(1, kName).run();
  });
}

}  // namespace morvanta::sync
