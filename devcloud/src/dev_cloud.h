#pragma once

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capabilities/capability.h"
#include "certificate_authority.h"
#include "core/types.h"
#include "crypto/signing.h"
#include "db/database.h"
#include "events/event_envelope.h"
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
  // Eleven characters, valid for a day, shown grouped as "VTL-3MWR-26PC";
  // taken with or without the dashes, in any case.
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

  // One event written by the platform itself, as the facility's cloud
  // device: signed with the "enrol-" key, stamped and kept in the log. The
  // envelope as stored.
  Json authorEvent(const std::string& eventType, const std::string& aggregateType, const std::string& aggregateId,
                   Json payload, std::vector<std::string> blobRefs = {});
  std::int64_t eventCount();

  // A demo member as the seed made them; the password and PIN are kept so
  // that every start can print them.
  struct DemoMember {
    std::string userId;
    std::string name;
    std::string email;
    std::string role;
    std::string password;
    std::string pin;
    std::string badge;  // the code behind the badge the portal issued
  };
  // Writes the demo facility's portal events once: settings and branding,
  // a role and a member with credentials for each kind of work, and the
  // catalogues of a general hospital. A second call writes nothing. The demo
  // members either way.
  std::vector<DemoMember> seed();
  // The demo stores' opening stock, written once after the seed: a delivery
  // into the pharmacy, the main, theatre and vaccine stores of what each
  // keeps, in two batches of different expiry.
  void seedOpeningStock();
  // The demo facility's day, written once after the stock: patients whose
  // visits today are on an HMO or NHIA scheme, remote bookings and portal
  // appointment requests for them, the equipment register and the document
  // library with its files.
  void seedDemoDay();
  // What the seed's password and PIN hashes cost to derive. The default is
  // what a workstation derives in a few tens of milliseconds; tests that seed
  // a fresh facility for every case lower it, and a workstation verifies any.
  struct HashCost {
    std::uint32_t iterations = 2;
    std::uint32_t memoryKib = 19 * 1024;
  };
  void setDemoHashCost(HashCost cost) { hashCost_ = cost; }
  // The least Argon2id allows.
  static constexpr HashCost kCheapestHashes{1, 8};
  std::vector<DemoMember> demoMembers();

  // The demo facility's roles, granting keys of the system's module table.
  struct DemoRole {
    std::string name;
    std::vector<std::string> permissions;
  };
  static const std::vector<DemoRole>& demoRoles();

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

  // Events, blobs and number blocks.
  void createDataTables();
  // Refuses a device that is not approved.
  DeviceRecord approvedCaller(const std::string& deviceId);
  Json dataRoute(const HttpRequest& request, const std::string& deviceId, const std::string& what, const Json& body);
  HttpResponse blobRoute(const HttpRequest& request, const std::string& deviceId, const std::string& sha256,
                         const std::string& date);
  Json pushEvents(const DeviceRecord& caller, const Json& body);
  Json pullEvents(const DeviceRecord& caller, const std::map<std::string, std::int64_t>& since, std::size_t limit);
  Json issueBlock(const DeviceRecord& caller, const Json& body);
  void storeEvent(const EventEnvelope& envelope, const std::string& serverTime, const std::string& from);
  void answerMessage(const EventEnvelope& request);
  // Device id to the last sequence held.
  std::map<std::string, std::int64_t> watermarks();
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
  // The payloads of the platform's events of one type, oldest first.
  std::vector<Json> portalPayloads(const std::string& eventType);
  // Keeps a file among the platform's blobs under its name; whether it is new.
  bool storeBlob(const std::string& sha256, std::string_view bytes, const std::string& mediaType);

  std::filesystem::path folder_;
  Now now_;
  bool demo_ = false;
  HashCost hashCost_;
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
