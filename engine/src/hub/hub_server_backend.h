#pragma once

#include <functional>
#include <optional>
#include <string>

#include "capabilities/capability.h"
#include "db/database.h"
#include "hub/hub_authority.h"
#include "hub/server_backend.h"
#include "numbering/number_blocks.h"
#include "sync/blob_store.h"
#include "sync/local_feed.h"
#include "update/release_source.h"

namespace morvanta::inline hub {

// The LAN server's backend on a device that holds a hub delegation: the
// facility log, blobs, number blocks and the relayed release of this engine,
// and its hub authority. Every part but the authority may be missing.
class HubServerBackend final : public ServerBackend {
 public:
  using KeyLookup = std::function<std::optional<VerifyingKey>(const std::string& deviceId)>;
  using CapabilityLookup = std::function<std::optional<CapabilitySet>(const std::string& deviceId)>;
  // Appends the admission's event with the system actor; returns once committed.
  using EnrolmentCallback = std::function<void(const NewEvent& event)>;

  struct Parts {
    explicit Parts(HubAuthority& a) : authority(a) {}

    HubAuthority& authority;  // also the facility id and the clock
    BlobStore* blobs = nullptr;
    const ReleaseRelay* updater = nullptr;
    LocalFeed* feed = nullptr;
    NumberBlockStore* numbers = nullptr;
    KeyLookup keyOf;
    CapabilityLookup capabilitiesOf;
    std::string deviceId;  // of this device's certificate
    std::string capabilityHash;
    std::string appVersion = "0.1.0+1";
    EnrolmentCallback appendEnrolment;
  };

  // Starts as "station" at epoch 0 until the host sets the failover's decision.
  explicit HubServerBackend(Parts parts) : parts_(std::move(parts)) {}

  // "hub" while this device is the effective hub, else "station".
  void setRole(std::string role, std::int64_t hubEpoch);

  // The key of the device certificate the peer directory trusts: an approved
  // device only, so that a blocked or retired device is unknown here.
  static KeyLookup trustedKeys(Database& db);
  // The capabilities the peer directory records for a device.
  static CapabilityLookup peerCapabilities(Database& db);

  Instant now() const override { return parts_.authority.clock().correctedNow(); }
  std::string deviceId() const override { return parts_.deviceId; }
  std::string role() const override { return role_; }
  std::string facilityId() const override { return parts_.authority.facilityId(); }
  std::string capabilityHash() const override { return parts_.capabilityHash; }
  std::string appVersion() const override { return parts_.appVersion; }
  std::int64_t hubEpoch() const override { return epoch_; }

  std::optional<VerifyingKey> keyOf(const std::string& deviceId) override;
  PullResult feedEvents(const std::string& caller, int limit,
                        const std::map<std::string, std::int64_t>& since) override;
  PushResult acceptEvents(const std::vector<EventEnvelope>& envelopes, const std::string& caller) override;
  std::optional<IssuedBlock> issueBlock(const std::string& caller, const std::string& series,
                                        std::int64_t size) override;
  Json renewLease(const std::string& deviceId) override;
  Json enrolWithVoucher(const Json& body) override;

  bool holdsBlobStore() const override { return parts_.blobs != nullptr; }
  bool hasBlob(const std::string& sha256) override;
  std::optional<ServedBlob> readBlob(const std::string& sha256) override;
  void receiveBlob(const std::string& sha256, const Bytes& bytes, const std::string& mediaType) override;

  std::optional<Json> releaseManifest() const override;
  std::optional<std::filesystem::path> releaseFile(const std::string& fileName) const override;

 private:
  Parts parts_;
  std::string role_ = "station";
  std::int64_t epoch_ = 0;
};

}  // namespace morvanta::hub
