#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capabilities/capability.h"
#include "certificate_authority.h"
#include "core/types.h"
#include "crypto/signing.h"
#include "db/database.h"
#include "https_server.h"
#include "ids/ulid.h"

namespace morvanta::devcloud {

// All ten capabilities, as the demo and "--all-capabilities" grant them.
CapabilitySet everyCapability();
// The names of a "," joined list, without empty pieces.
std::vector<std::string> namesOf(const std::string& joined);

// One device as the platform knows it.
struct DeviceRecord {
  std::string deviceId;
  std::string publicKey;
  std::string status;  // pending, approved, rejected, suspended, blocked, retired
  std::optional<std::string> role;
  std::string capabilities;  // sorted names joined by ","
  std::string hostname;
  std::string enrolledAt;
};

struct CommandRecord {
  std::string commandId;
  std::string deviceId;
  std::string type;
  Json payload;
  std::optional<std::string> ackedAt;
  std::optional<std::string> result;
  std::optional<std::string> detail;
};

// The platform's side of enrolment and device status, kept in a data folder:
// its CA, its three signing keys ("enrol-", "lease-", "release-"), and its
// state in an encrypted database. Every signed request is checked: a known
// device, a timestamp within 300 s, a nonce not seen before, the signature.
// Errors answer {"error", "message", "server_time"}.
class DevCloud {
 public:
  static constexpr std::chrono::seconds kRequestWindow{300};
  static constexpr std::chrono::hours kLeaseLifetime{24 * 7};
  static constexpr std::chrono::hours kCertificateLifetime{24 * 365};
  static constexpr std::chrono::hours kDelegationLifetime{24 * 30};
  static constexpr std::chrono::hours kPairingCodeLifetime{24};

  using Now = std::function<Instant()>;

  // Makes what is missing in the folder on first use.
  explicit DevCloud(std::filesystem::path dataFolder, Now now = {});
  ~DevCloud();

  // Approves every enrolment at once with every capability: the first
  // device becomes the hub, the others stations.
  void setDemo(bool demo) { demo_ = demo; }

  HttpResponse handle(const HttpRequest& request);

  // Administration.
  std::string makePairingCode();
  std::vector<DeviceRecord> devices();
  // ArgumentError for an unknown device or role.
  void approve(const std::string& deviceId, const std::string& role, const CapabilitySet& capabilities);
  // "rejected", "suspended", "blocked" or "retired".
  void setStatus(const std::string& deviceId, const std::string& status);
  // "wipe", "rotate_lease", or "purge_slices" with {"capabilities": [...]}; the command id.
  std::string queueCommand(const std::string& deviceId, const std::string& type, Json payload = Json::object());
  std::vector<CommandRecord> commands(const std::string& deviceId);

  // The app release the platform publishes (releases.cpp). An empty installer
  // is the devcloud's own test installer.
  struct Release {
    std::string version;
    std::int64_t build = 1;
    std::string channel = "stable";
    std::optional<std::string> notes;
    std::optional<std::int64_t> minSupportedBuild;
    Bytes installer;
  };
  // Replaces the published release; its signed manifest.
  Json publishRelease(Release release);
  // The published release's manifest, signed as served, or none.
  std::optional<Json> releaseManifest() const;
  // The origin the installer's address is given under.
  void setOrigin(std::string origin) { origin_ = std::move(origin); }
  // A shell script standing in for the setup program: it installs nothing.
  static Bytes testInstaller();

  Json keyDirectory() const;
  // "facility": tenant_id, facility_id, name, prefix, cloud_device_id.
  Json facility();
  const CertificateAuthority& authority() const { return authority_; }
  // The devcloud's own HTTPS certificate, for 127.0.0.1 and localhost.
  IssuedCertificate serverCertificate() const;
  std::filesystem::path caFile() const { return folder_ / "ca.cert.pem"; }

 private:
  HttpResponse route(const HttpRequest& request);
  // The manifest and installer routes; none for other paths.
  std::optional<HttpResponse> routeRelease(const HttpRequest& request, const std::string& path);
  // Refuses a request that is unsigned, stale, replayed, for another device
  // or signed by a key other than the device's.
  void authenticate(const HttpRequest& request, const std::string& path, const std::string& pathDevice,
                    const Json* enrolBody);
  Json enrol(const Json& body);
  Json status(const std::string& deviceId);
  Json renew(const std::string& deviceId);
  void acknowledge(const std::string& deviceId, const std::string& commandId, const Json& body);
  std::optional<DeviceRecord> findDevice(const std::string& deviceId);
  // Issues certificate, lease, delegation and TLS material as needed.
  void issueApproval(const DeviceRecord& device);
  Json newLease(const DeviceRecord& device);
  std::optional<Json> newDelegation(const DeviceRecord& device);
  // What has been issued to a device; an empty text for what has not.
  struct IssuedDocuments {
    std::string certificate;
    std::string lease;
    std::string hubDelegation;
    std::string tlsCertPem;
    std::string tlsKeyPem;
  };
  IssuedDocuments issuedTo(const std::string& deviceId);
  void requireDevice(const std::string& deviceId);
  std::string nowText() const;

  std::filesystem::path folder_;
  Now now_;
  bool demo_ = false;
  std::string origin_ = "https://127.0.0.1:47480";
  CertificateAuthority authority_;
  std::unique_ptr<SigningKey> enrolKey_;
  std::unique_ptr<SigningKey> leaseKey_;
  std::unique_ptr<SigningKey> releaseKey_;
  std::unique_ptr<Database> db_;
  UlidGenerator ids_;
};

// The devcloud served over HTTPS on 127.0.0.1.
class DevCloudServer {
 public:
  DevCloudServer(boost::asio::any_io_executor executor, DevCloud& cloud, std::uint16_t port);
  std::uint16_t port() const { return server_.port(); }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port()); }
  void stop() { server_.stop(); }

 private:
  HttpsServer server_;
};

}  // namespace morvanta::devcloud
