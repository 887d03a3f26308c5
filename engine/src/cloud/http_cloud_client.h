#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "clock/clock.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_records.h"
#include "cloud/cloud_settings.h"
#include "core/task.h"
#include "core/types.h"
#include "events/event_envelope.h"
#include "identity/device_identity.h"
#include "identity/hardware_fingerprint.h"
#include "ids/ulid.h"
#include "sync/sync_results.h"

namespace boost::asio::ssl {
class context;
}

namespace morvanta {

// The device's way to the cloud platform. Every request but the key
// directory is signed with the device's key; every answer's Date header, and
// an error answer's "server_time", teach the clock its offset. Transport
// failures, time-outs and TLS failures are CloudUnreachable; error answers
// are CloudError. Each request opens its own connection, so several may be
// in flight at once on the engine's io_context.
//
// Arguments are taken by value: a call may be awaited after the caller's
// temporaries are gone. The identity must outlive the call.
class HttpCloudClient {
 public:
  HttpCloudClient(boost::asio::any_io_executor executor, CloudSettings settings, SystemClock& clock,
                  CloudTimeouts timeouts = {});
  ~HttpCloudClient();
  HttpCloudClient(const HttpCloudClient&) = delete;
  HttpCloudClient& operator=(const HttpCloudClient&) = delete;

  const CloudSettings& settings() const { return settings_; }

  Task<EnrolResult> enrol(const DeviceIdentity& identity, std::string pairingCode, HardwareFingerprint fingerprint,
                          std::string hostname, std::string osBuild, std::string appVersion);
  Task<DeviceStatus> status(const DeviceIdentity& identity, std::string deviceId);
  Task<LeaseRenewal> renewLease(const DeviceIdentity& identity, std::string deviceId);
  // result: "done" or "failed"
  Task<void> ackCommand(const DeviceIdentity& identity, std::string deviceId, std::string commandId,
                        std::optional<std::string> detail, std::string result);
  // Unsigned; does not teach the clock.
  Task<Json> keyDirectory();
  Task<Bootstrap> bootstrap(const DeviceIdentity& identity, std::string deviceId);
  // Pages of 200; the cloud sends no restamps.
  Task<PullResult> pullEvents(const DeviceIdentity& identity, std::string deviceId,
                              std::map<std::string, std::int64_t> watermarks);
  Task<PushResult> pushEvents(const DeviceIdentity& identity, std::string deviceId,
                              std::vector<EventEnvelope> envelopes);
  // None when the platform does not hold it (404).
  Task<std::optional<BlobBytes>> getBlob(const DeviceIdentity& identity, std::string deviceId, std::string sha256);
  Task<bool> putBlob(const DeviceIdentity& identity, std::string deviceId, std::string sha256, Bytes bytes,
                     std::string mediaType);
  Task<IssuedBlock> requestNumberBlock(const DeviceIdentity& identity, std::string deviceId, std::string series,
                                       std::int64_t size);
  Task<Json> releaseManifest(const DeviceIdentity& identity, std::string deviceId);

  // A signed JSON request; the answer's object (empty for 204).
  Task<Json> send(const DeviceIdentity& identity, std::string method, std::string path, std::string device,
                  std::optional<Json> body = std::nullopt, std::string query = {});

  struct RawAnswer {
    int status = 0;
    std::optional<std::string> contentType;
    Bytes body;
  };
  // A signed request with raw bytes; the answer is handed back undecoded.
  Task<RawAnswer> raw(const DeviceIdentity& identity, std::string method, std::string path, std::string device,
                      std::optional<Bytes> body = std::nullopt, std::string contentType = {});

 private:
  struct Outgoing;
  struct Answer;

  Outgoing signedRequest(const DeviceIdentity& identity, std::string method, std::string path, std::string device,
                         const std::string& bodyHash);
  Task<Answer> perform(Outgoing request);
  // Body to JSON object; CloudError "bad_response" otherwise.
  static Json decode(const Answer& answer);

  boost::asio::any_io_executor executor_;
  CloudSettings settings_;
  SystemClock& clock_;
  CloudTimeouts timeouts_;
  UlidGenerator nonces_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace morvanta
