#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "clock/clock.h"
#include "core/task.h"
#include "core/types.h"
#include "identity/device_identity.h"
#include "ids/ulid.h"
#include "sync/sync_target.h"

namespace boost::asio::ssl {
class context;
}
namespace boost::system {
class system_error;
}

namespace morvanta::inline sync {

// How long a LAN request may take.
struct LanTimeouts {
  std::chrono::milliseconds connect{3'000};
  // From the start of the request until it has been sent.
  std::chrono::milliseconds open{8'000};
  // From sending until the answer's head arrives, and then between any two
  // pieces of its body.
  std::chrono::milliseconds answer{8'000};
};

// Another device of the facility seen through the hub's LAN interface: the
// current hub (tier hub) or any other device heard on the LAN (tier peer,
// pull-only). Every request is signed with this device's key. An unreachable
// device (no route, refused or reset, an HTTP failure, a TLS handshake that
// fails, a time-out) is TierUnreachable; an error answer TierRefused.
//
// The identity must outlive the target; the target holds nothing else but
// its nonce generator, so the host makes fresh ones before every pass.
class LanSyncTarget final : public SyncTarget {
 public:
  // The socket goes to the heard address, and the other device's certificate
  // must name hostName (its LAN host name) and chain to the facility's CA,
  // the only root `context` trusts; `context` also presents this device's
  // own chain. There is no plain HTTP: a device without TLS material does not
  // use the LAN tier.
  struct Tls {
    std::shared_ptr<boost::asio::ssl::context> context;
    std::string hostName;
  };

  // deviceId: the "device_id" of this device's certificate.
  LanSyncTarget(boost::asio::any_io_executor executor, SyncTier tier, std::string address, std::uint16_t port,
                const DeviceIdentity& identity, std::string deviceId, const Clock& clock, Tls tls,
                LanTimeouts timeouts = {});
  ~LanSyncTarget() override;

  // "https://<host name>:<port>".
  std::string baseAddress() const;

  SyncTier tier() const override { return tier_; }
  Task<PullResult> pull(std::map<std::string, std::int64_t> watermarks) override;
  Task<PushResult> push(std::vector<EventEnvelope> events) override;
  Task<std::optional<BlobBytes>> getBlob(std::string sha256) override;
  Task<bool> putBlob(std::string sha256, Bytes bytes, std::string mediaType) override;
  Task<std::optional<IssuedBlock>> requestBlock(std::string series, std::int64_t size) override;

  // The manifest the hub relays, unchecked; none when it has no release.
  Task<std::optional<Json>> releaseManifest();
  // The relayed installer; none when the hub does not hold it. Reading
  // stops once more than the expected size has arrived; the caller checks
  // size and hash.
  Task<std::optional<Bytes>> releaseFile(std::string fileName,
                                         std::function<void(std::int64_t soFar, std::int64_t expected)> progress,
                                         std::int64_t expectedSize);

  // A signed JSON request: the answer's object, or TierRefused for an error status.
  Task<Json> send(std::string method, std::string path, std::optional<Json> body = std::nullopt,
                  std::string query = {});

  struct RawAnswer {
    int status = 0;
    std::optional<std::string> contentType;
    Bytes body;
  };
  using ChunkSeen = std::function<bool(std::size_t received)>;  // false stops reading
  // A signed request with raw bytes; the answer undecoded.
  Task<RawAnswer> rawRequest(std::string method, std::string path, std::optional<Bytes> body = std::nullopt,
                             std::string contentType = {}, ChunkSeen chunkSeen = {});

 private:
  struct Outgoing;
  Outgoing signedRequest(std::string method, std::string path, const std::string& bodyHash);
  Task<RawAnswer> perform(Outgoing request, ChunkSeen chunkSeen);
  template <class Stream>
  Task<RawAnswer> exchange(Stream& stream, Outgoing& request, std::chrono::steady_clock::time_point openBy,
                           const ChunkSeen& chunkSeen);
  std::string hostHeader() const;
  TierUnreachable unreachable(const std::string& stage, const boost::system::system_error& e) const;

  boost::asio::any_io_executor executor_;
  SyncTier tier_;
  std::string address_;
  std::uint16_t port_;
  const DeviceIdentity& identity_;
  std::string deviceId_;
  const Clock& clock_;
  Tls tls_;
  LanTimeouts timeouts_;
  UlidGenerator nonces_;
};

}  // namespace morvanta::sync
