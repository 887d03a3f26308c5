#pragma once

#include <string>

#include "cloud/http_cloud_client.h"
#include "identity/device_identity.h"
#include "sync/sync_target.h"

namespace morvanta {

// The cloud as a tier of the sync pass: each operation is the client's, with
// CloudUnreachable turned into TierUnreachable and CloudError into
// TierRefused (the status is dropped). The client and the identity must
// outlive the target.
class CloudSyncTarget final : public SyncTarget {
 public:
  // deviceId: the "device_id" of this device's certificate.
  CloudSyncTarget(HttpCloudClient& client, const DeviceIdentity& identity, std::string deviceId);

  SyncTier tier() const override { return SyncTier::cloud; }
  Task<PullResult> pull(std::map<std::string, std::int64_t> watermarks) override;
  Task<PushResult> push(std::vector<EventEnvelope> events) override;
  Task<std::optional<BlobBytes>> getBlob(std::string sha256) override;
  Task<bool> putBlob(std::string sha256, Bytes bytes, std::string mediaType) override;
  Task<std::optional<IssuedBlock>> requestBlock(std::string series, std::int64_t size) override;

 private:
  HttpCloudClient& client_;
  const DeviceIdentity& identity_;
  std::string deviceId_;
};

}  // namespace morvanta
