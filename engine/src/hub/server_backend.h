#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "crypto/signing.h"
#include "events/event_envelope.h"
#include "sync/issued_block.h"
#include "sync/sync_results.h"

namespace morvanta::inline hub {

// A blob as the LAN server hands it out.
struct ServedBlob {
  Bytes bytes;
  std::string mediaType;
};

// What the LAN server asks of the engine. Refusals are ServerRefusal.
class ServerBackend {
 public:
  virtual ~ServerBackend() = default;

  // The corrected time; every server_time the server writes.
  virtual Instant now() const = 0;
  virtual std::string deviceId() const = 0;
  // "hub" or "station".
  virtual std::string role() const = 0;
  virtual std::string facilityId() const = 0;
  virtual std::string capabilityHash() const = 0;
  virtual std::string appVersion() const = 0;
  virtual std::int64_t hubEpoch() const = 0;

  // The key of a device trusted here, or none.
  virtual std::optional<VerifyingKey> keyOf(const std::string& deviceId) = 0;
  virtual PullResult feedEvents(const std::string& caller, int limit,
                                const std::map<std::string, std::int64_t>& since) = 0;
  virtual PushResult acceptEvents(const std::vector<EventEnvelope>& envelopes, const std::string& caller) = 0;
  virtual std::optional<IssuedBlock> issueBlock(const std::string& caller, const std::string& series,
                                                std::int64_t size) = 0;
  virtual Json renewLease(const std::string& deviceId) = 0;
  // The answer of an admission, once its event is in the log.
  virtual Json enrolWithVoucher(const Json& body) = 0;

  // Blobs: whether one is held here at all is the store's; no store holds none.
  virtual bool holdsBlobStore() const = 0;
  virtual bool hasBlob(const std::string& sha256) = 0;
  virtual std::optional<ServedBlob> readBlob(const std::string& sha256) = 0;
  // Stores the bytes (already checked against the name) and queues them for
  // the cloud.
  virtual void receiveBlob(const std::string& sha256, const Bytes& bytes, const std::string& mediaType) = 0;

  virtual std::optional<Json> releaseManifest() const = 0;
  virtual std::optional<std::filesystem::path> releaseFile(const std::string& fileName) const = 0;
};

}  // namespace morvanta::hub
