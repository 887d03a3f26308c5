#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine_database.h"
#include "documents/documents.h"
#include "projections/projector.h"

namespace morvanta::inline sync {

// One row of `peers`: another device of the facility as this device knows it.
struct Peer {
  std::string deviceId;
  std::string role;  // "hub", "standby" or "station"
  std::optional<std::string> hostname;
  std::optional<std::string> lastKnownAddress;
  std::optional<std::string> certificate;  // JSON text
  std::optional<std::string> capabilityHash;
  std::optional<std::string> lastSeenAt;
  bool verified = false;
  std::string status = "unknown";
  std::optional<std::string> capabilities;  // names joined by ","

  bool operator==(const Peer&) const = default;
};

// The peer directory's table. Device-local bookkeeping: written directly by
// its projector and by the sync pass, never synced.
namespace PeersTable {

std::optional<Peer> find(Database& db, std::string_view deviceId);
// Every row, by device id.
std::vector<Peer> all(Database& db);

// The certificate stored for the device, or none. A stored document of
// another kind is a FormatError "not a device_certificate".
std::optional<DeviceCertificate> certificate(Database& db, std::string_view deviceId);
// The same, but only while the device's status is "approved": a blocked,
// suspended, retired, pending or unknown device is trusted with nothing.
std::optional<DeviceCertificate> trustedCertificate(Database& db, std::string_view deviceId);

// The device key of the certificate kept for the device. None without one, or
// when what is kept is not a certificate of that very device.
std::optional<VerifyingKey> deviceKey(Database& db, std::string_view deviceId);
// Whether the platform approved the device as hub or standby, and it is still
// approved.
bool approvedAsHub(Database& db, std::string_view deviceId);

// Records a certificate the sync pass verified: its JSON, when it was seen
// and verified; a device not yet known becomes a "station" row.
void storeVerifiedCertificate(Database& db, const DeviceCertificate& certificate, std::string_view seenAt);

}  // namespace PeersTable

// Folds the facility's device events into `peers`. The platform's events
// (approval, capabilities, status) count only when the facility's cloud device
// wrote them: anyone else's would let a device plant a certificate or lift a
// block. While the cloud device is not known they wait; learnCloudDevice
// replays them once it is.
class PeerDirectoryProjector final : public Projector {
 public:
  static constexpr const char* kName = "peer_directory";
  static constexpr const char* kCloudDeviceSetting = "facility.cloud_device_id";

  std::string name() const override { return kName; }
  int version() const override { return 1; }
  // Every row's status goes back to "unknown"; the replay restores it.
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  bool reappliesOnTimeOfRecord() const override { return false; }

  // Keeps the facility's cloud device id; when it changes, the directory is
  // rebuilt from the log at the runner's next batch or rebuild.
  static void learnCloudDevice(EngineDatabase& db, std::string_view cloudDeviceId, std::string_view at);
};

}  // namespace morvanta::sync
