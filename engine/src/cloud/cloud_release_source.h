#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "cloud/http_cloud_client.h"
#include "identity/device_identity.h"
#include "update/release_source.h"

namespace boost::asio::ssl {
class context;
}

namespace morvanta {

// The cloud as a source of releases: the signed manifest request, and the
// installer fetched unsigned from the manifest's "url", resumed from the
// partial file when it holds a part. The client and the identity must
// outlive the source.
class CloudReleaseSource final : public ReleaseSource {
 public:
  static constexpr std::chrono::seconds kConnectTimeout{10};

  // deviceId: the "device_id" of this device's certificate.
  CloudReleaseSource(HttpCloudClient& client, const DeviceIdentity& identity, std::string deviceId,
                     boost::asio::any_io_executor executor);
  ~CloudReleaseSource() override;

  // None when the platform answers "no_release".
  Task<std::optional<Json>> fetchManifest() override;
  // None when the answer is neither a fresh 200 nor a 206 resuming what the
  // partial file holds; a 416 also deletes the partial file.
  Task<std::optional<Bytes>> download(ReleaseManifest manifest, DownloadProgress progress,
                                      std::filesystem::path partialFile) override;
  std::string label() const override { return "cloud"; }

 private:
  HttpCloudClient& client_;
  const DeviceIdentity& identity_;
  std::string deviceId_;
  boost::asio::any_io_executor executor_;
  // Its own: the installer's address may name another host than the platform's.
  std::unique_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace morvanta
