#include "events/event_envelope.h"

#include <limits>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "crypto/canonical_json.h"

namespace morvanta {
namespace {

[[noreturn]] void badShape() { throw TypeError("not an event envelope"); }

const Json* member(const Json& json, const char* name) {
  auto it = json.find(name);
  return it == json.end() ? nullptr : &*it;
}

std::string requiredText(const Json& json, const char* name) {
  const Json* v = member(json, name);
  if (v == nullptr || !v->is_string()) badShape();
  return v->get<std::string>();
}

std::optional<std::string> optionalText(const Json& json, const char* name) {
  const Json* v = member(json, name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) badShape();
  return v->get<std::string>();
}

std::int64_t requiredInteger(const Json& json, const char* name) {
  const Json* v = member(json, name);
  if (v == nullptr) badShape();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) badShape();
    return static_cast<std::int64_t>(u);
  }
  if (!v->is_number_integer()) badShape();
  return v->get<std::int64_t>();
}

}  // namespace

EventEnvelope EventEnvelope::fromJson(const Json& json) {
  if (!json.is_object()) badShape();
  EventEnvelope e;
  e.eventId_ = requiredText(json, "event_id");
  e.tenantId_ = requiredText(json, "tenant_id");
  e.facilityId_ = requiredText(json, "facility_id");
  e.deviceId_ = requiredText(json, "device_id");
  e.deviceSeq_ = requiredInteger(json, "device_seq");
  e.eventType_ = requiredText(json, "event_type");
  e.schemaVersion_ = requiredInteger(json, "schema_version");
  e.aggregateType_ = requiredText(json, "aggregate_type");
  e.aggregateId_ = requiredText(json, "aggregate_id");
  const Json* payload = member(json, "payload");
  if (payload == nullptr || !payload->is_object()) badShape();
  e.payload_ = *payload;
  if (const Json* refs = member(json, "blob_refs"); refs != nullptr && !refs->is_null()) {
    if (!refs->is_array()) badShape();
    e.blobRefs_.reserve(refs->size());
    for (const auto& r : *refs) {
      if (!r.is_string()) badShape();
      e.blobRefs_.push_back(r.get<std::string>());
    }
  }
  e.causationId_ = optionalText(json, "causation_id");
  e.correlationId_ = optionalText(json, "correlation_id");
  e.actorUserId_ = requiredText(json, "actor_user_id");
  e.actorRole_ = requiredText(json, "actor_role");
  e.deviceTime_ = requiredText(json, "device_time");
  e.deviceTimeCorrected_ = requiredText(json, "device_time_corrected");
  e.serverTime_ = optionalText(json, "server_time");
  e.idempotencyKey_ = requiredText(json, "idempotency_key");
  e.signature_ = requiredText(json, "signature");
  e.originTier_ = requiredText(json, "origin_tier");
  return e;
}

Json EventEnvelope::members(bool full) const {
  Json body = Json::object();
  body["event_id"] = eventId_;
  body["tenant_id"] = tenantId_;
  body["facility_id"] = facilityId_;
  body["device_id"] = deviceId_;
  body["device_seq"] = deviceSeq_;
  body["event_type"] = eventType_;
  body["schema_version"] = schemaVersion_;
  body["aggregate_type"] = aggregateType_;
  body["aggregate_id"] = aggregateId_;
  body["payload"] = payload_;
  body["blob_refs"] = blobRefs_;
  body["causation_id"] = textOrNull(causationId_);
  body["correlation_id"] = textOrNull(correlationId_);
  body["actor_user_id"] = actorUserId_;
  body["actor_role"] = actorRole_;
  body["device_time"] = deviceTime_;
  body["device_time_corrected"] = deviceTimeCorrected_;
  if (full) body["server_time"] = textOrNull(serverTime_);
  body["idempotency_key"] = idempotencyKey_;
  if (full) {
    body["signature"] = signature_;
    body["origin_tier"] = originTier_;
  }
  return body;
}

Json EventEnvelope::signedBody() const { return members(false); }

Json EventEnvelope::toJson() const { return members(true); }

std::string EventEnvelope::sign(const Json& signedBody, const SigningKey& key) {
  return B64::encode(key.signBytes(CanonicalJson::encode(signedBody)));
}

bool EventEnvelope::verify(const VerifyingKey& key) const {
  Bytes message = CanonicalJson::encode(signedBody());
  Bytes signature;
  try {
    signature = B64::decode(signature_);
  } catch (const FormatError&) {
    return false;
  }
  return Verifier::verifyBytes(message, signature, key);
}

EventEnvelope EventEnvelope::upcastTo(std::int64_t schemaVersion, Json payload) const {
  EventEnvelope copy = *this;
  copy.schemaVersion_ = schemaVersion;
  copy.payload_ = std::move(payload);
  return copy;
}

EventEnvelope EventEnvelope::withOriginTier(std::string originTier) const {
  EventEnvelope copy = *this;
  copy.originTier_ = std::move(originTier);
  return copy;
}

}  // namespace morvanta
