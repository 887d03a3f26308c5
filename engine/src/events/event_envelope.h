#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "crypto/signing.h"

namespace morvanta {

struct EventRow;

// One event of the log, as it is stored, projected and sent between devices.
// Immutable; made by fromJson, the reader every received event passes, by
// fromRow with the same checks, and by signing a draft of this device's own.
class EventEnvelope {
 public:
  // Reads the 21 members; any missing or mistyped member raises TypeError.
  // Nothing is converted: a "device_seq" of "7" or 7.0 is refused.
  static EventEnvelope fromJson(const Json& json);
  // A stored row, checked as fromJson checks the same members: the payload
  // must be a JSON object and the blob references a list of texts.
  static EventEnvelope fromRow(EventRow row);

  // What this device stamps on a new event before it signs it.
  struct Draft {
    std::string eventId;
    std::string tenantId;
    std::string facilityId;
    std::string deviceId;
    std::int64_t deviceSeq = 0;
    std::string eventType;
    std::int64_t schemaVersion = 0;
    std::string aggregateType;
    std::string aggregateId;
    Json payload;  // an object
    std::vector<std::string> blobRefs;
    std::optional<std::string> causationId;
    std::optional<std::string> correlationId;
    std::string actorUserId;
    std::string actorRole;
    std::string deviceTime;
    std::string deviceTimeCorrected;
    std::string idempotencyKey;
  };
  // The draft signed by the key: no time of record yet, and "station" as
  // its origin tier. A payload that is not an object raises TypeError.
  static EventEnvelope signDraft(Draft draft, const SigningKey& key);

  // Every member but "server_time", "signature" and "origin_tier"; the two
  // optional ids are present as null when absent.
  Json signedBody() const;
  // The canonical JSON of the signed body, written member by member: the
  // bytes every signature of the event covers.
  Bytes signedBytes() const;
  // The signed body, then "server_time", "signature", "origin_tier".
  Json toJson() const;

  // The B64 Ed25519 signature of the body's canonical JSON; no "kid" is added.
  static std::string sign(const Json& signedBody, const SigningKey& key);
  // False for a signature that does not match or is not base64url; other
  // failures (a double in the payload, a short signature or key) are raised.
  bool verify(const VerifyingKey& key) const;

  // A copy with another schema version and payload; the signature is kept, so
  // the copy no longer verifies. Upcast copies live only in memory.
  EventEnvelope upcastTo(std::int64_t schemaVersion, Json payload) const;
  // A copy as another holder records it (origin tier is not signed).
  EventEnvelope withOriginTier(std::string originTier) const&;
  EventEnvelope withOriginTier(std::string originTier) &&;
  // A copy with the time of record a hub or the cloud gave it (not signed either).
  EventEnvelope withServerTime(std::string serverTime) const;

  const std::string& eventId() const { return eventId_; }
  const std::string& tenantId() const { return tenantId_; }
  const std::string& facilityId() const { return facilityId_; }
  const std::string& deviceId() const { return deviceId_; }
  std::int64_t deviceSeq() const { return deviceSeq_; }
  const std::string& eventType() const { return eventType_; }
  std::int64_t schemaVersion() const { return schemaVersion_; }
  const std::string& aggregateType() const { return aggregateType_; }
  const std::string& aggregateId() const { return aggregateId_; }
  const Json& payload() const { return payload_; }
  const std::vector<std::string>& blobRefs() const { return blobRefs_; }
  const std::optional<std::string>& causationId() const { return causationId_; }
  const std::optional<std::string>& correlationId() const { return correlationId_; }
  const std::string& actorUserId() const { return actorUserId_; }
  const std::string& actorRole() const { return actorRole_; }
  const std::string& deviceTime() const { return deviceTime_; }
  const std::string& deviceTimeCorrected() const { return deviceTimeCorrected_; }
  const std::optional<std::string>& serverTime() const { return serverTime_; }
  const std::string& idempotencyKey() const { return idempotencyKey_; }
  const std::string& signature() const { return signature_; }
  const std::string& originTier() const { return originTier_; }
  // The time projectors order events by: the server's stamp once a hub or
  // the cloud has given one, else the corrected device time.
  const std::string& timeOfRecord() const { return serverTime_ ? *serverTime_ : deviceTimeCorrected_; }

 private:
  EventEnvelope() = default;
  // The signed members, or all 21 in their wire order.
  Json members(bool full) const;
  // Moves in the members a stored row and a draft share, by their names.
  template <class Members>
  void takeMembers(Members& members);

  std::string eventId_;
  std::string tenantId_;
  std::string facilityId_;
  std::string deviceId_;
  std::int64_t deviceSeq_ = 0;
  std::string eventType_;
  std::int64_t schemaVersion_ = 0;
  std::string aggregateType_;
  std::string aggregateId_;
  Json payload_;
  std::vector<std::string> blobRefs_;
  std::optional<std::string> causationId_;
  std::optional<std::string> correlationId_;
  std::string actorUserId_;
  std::string actorRole_;
  std::string deviceTime_;
  std::string deviceTimeCorrected_;
  std::optional<std::string> serverTime_;
  std::string idempotencyKey_;
  std::string signature_;
  std::string originTier_;
};

// What a service asks the event store to append.
struct NewEvent {
  std::string eventType;
  std::string aggregateType;
  std::string aggregateId;
  Json payload = Json::object();
  std::vector<std::string> blobRefs;
  std::optional<std::string> causationId;
  std::optional<std::string> correlationId;
  std::optional<std::string> idempotencyKey;  // the event id when none is given
};

// Who acts: a signed-in member (user id, first role or "staff") or the system.
struct Actor {
  std::string userId;
  std::string role;

  static Actor system() { return Actor{"system", "system"}; }
  bool operator==(const Actor&) const = default;
};

// The device that signs: its ids from the device certificate and its key.
struct DeviceContext {
  std::string tenantId;
  std::string facilityId;
  std::string deviceId;
  SigningKey key;
};

}  // namespace morvanta
