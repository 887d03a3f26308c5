/*
 * Builds, signs and checks the events of the log. An envelope comes from received JSON, a stored
 * row or a draft, and each route refuses a payload that is not an object. signDraft and verify
 * both work on signedBytes, which writes the canonical JSON straight from the members. The time of
 * record, the signature and the origin tier stay outside those bytes, so a copy may change the
 * first or the last and still verify.
 */
#include "events/event_envelope.h"

#include <limits>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "crypto/canonical_json.h"
#include "events/event_rows.h"

namespace morvanta {
namespace {

[[noreturn]] void badShape() { throw TypeError("not an event envelope"); }

// The pointer leads into the caller's document and holds only while that lives unchanged. Null
// means the name is absent, which differs from a member holding JSON null.
const Json* member(const Json& json, const char* name) {
  auto it = json.find(name);
  return it == json.end() ? nullptr : &*it;
}

std::string requiredText(const Json& json, const char* name) {
  const Json* v = member(json, name);
  if (v == nullptr || !v->is_string()) badShape();
  return v->get<std::string>();
}

// An absent member and a JSON null both read as none; an empty text stays a value.
std::optional<std::string> optionalText(const Json& json, const char* name) {
  const Json* v = member(json, name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) badShape();
  return v->get<std::string>();
}

std::int64_t requiredInteger(const Json& json, const char* name) {
  const Json* v = member(json, name);
  if (v == nullptr) badShape();
  // Parsed numbers that are not negative arrive as unsigned, so they are range-checked before the
  // cast: 9223372036854775807 passes, 9223372036854775808 is refused instead of turning negative.
  // A number such as -3 takes the signed path below.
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
  // An absent or null list leaves the references empty, while a single element that is not text
  // refuses the whole event.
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

// Serves both EventRow and Draft by member name, so a field renamed in only one of them stops the
// build. Payload and blob references stay out, since a row holds them as JSON text and a draft as
// values. The source is left moved-from.
template <class Members>
void EventEnvelope::takeMembers(Members& m) {
  eventId_ = std::move(m.eventId);
  tenantId_ = std::move(m.tenantId);
  facilityId_ = std::move(m.facilityId);
  deviceId_ = std::move(m.deviceId);
  deviceSeq_ = m.deviceSeq;
  eventType_ = std::move(m.eventType);
  schemaVersion_ = m.schemaVersion;
  aggregateType_ = std::move(m.aggregateType);
  aggregateId_ = std::move(m.aggregateId);
  causationId_ = std::move(m.causationId);
  correlationId_ = std::move(m.correlationId);
  actorUserId_ = std::move(m.actorUserId);
  actorRole_ = std::move(m.actorRole);
  deviceTime_ = std::move(m.deviceTime);
  deviceTimeCorrected_ = std::move(m.deviceTimeCorrected);
  idempotencyKey_ = std::move(m.idempotencyKey);
}

EventEnvelope EventEnvelope::fromRow(EventRow row) {
  // The checks fromJson makes of a row's members, in its order; the texts
  // are moved, not copied through a JSON document.
  EventEnvelope e;
  e.payload_ = EventStoreRows::json(row.payload);
  // toRow writes exactly this text for an event without references, so that case skips the parse;
  // an empty list spelled otherwise is parsed to the same result.
  if (row.blobRefs != "[]") {
    const Json refs = EventStoreRows::jsonList(row.blobRefs);
    e.blobRefs_.reserve(refs.size());
    for (const auto& r : refs) {
      if (!r.is_string()) badShape();
      e.blobRefs_.push_back(r.get<std::string>());
    }
  }
  // Takes only the shared members, so the row's remaining texts are still intact for the moves
  // below.
  e.takeMembers(row);
  e.serverTime_ = std::move(row.serverTime);
  e.signature_ = std::move(row.signature);
  e.originTier_ = std::move(row.originTier);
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
  // Given after the device has signed, so it must stay out of the signed form or the signature
  // would stop matching.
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

// Must give the same bytes as CanonicalJson::encode gives for signedBody, because sign takes that
// route and verify this one. A new signed member therefore belongs here, at its sorted place, as
// well as in members. A name that is a prefix of another sorts first, as device_time does before
// device_time_corrected.
Bytes EventEnvelope::signedBytes() const {
  // The members in the order of their names' UTF-16 code units (all ASCII).
  Bytes out;
  out.reserve(512);
  auto name = [&out](std::string_view key) {
    // The first name opens the object and later ones add the comma, so nothing may be written to
    // out before the first call.
    out.push_back(out.empty() ? '{' : ',');
    CanonicalJson::appendText(out, key);
    out.push_back(':');
  };
  auto text = [&out](std::string_view value) { CanonicalJson::appendText(out, value); };
  auto optional = [&](const std::optional<std::string>& value) {
    if (value) {
      text(*value);
    } else {
      out.insert(out.end(), {'n', 'u', 'l', 'l'});
    }
  };
  auto integer = [&out](std::int64_t value) {
    const std::string digits = std::to_string(value);
    out.insert(out.end(), digits.begin(), digits.end());
  };
  name("actor_role");
  text(actorRole_);
  name("actor_user_id");
  text(actorUserId_);
  name("aggregate_id");
  text(aggregateId_);
  name("aggregate_type");
  text(aggregateType_);
  name("blob_refs");
  out.push_back('[');
  for (std::size_t i = 0; i < blobRefs_.size(); ++i) {
    if (i > 0) out.push_back(',');
    text(blobRefs_[i]);
  }
  out.push_back(']');
  name("causation_id");
  optional(causationId_);
  name("correlation_id");
  optional(correlationId_);
  name("device_id");
  text(deviceId_);
  name("device_seq");
  integer(deviceSeq_);
  name("device_time");
  text(deviceTime_);
  name("device_time_corrected");
  text(deviceTimeCorrected_);
  name("event_id");
  text(eventId_);
  name("event_type");
  text(eventType_);
  name("facility_id");
  text(facilityId_);
  name("idempotency_key");
  text(idempotencyKey_);
  name("payload");
  CanonicalJson::append(out, payload_, 1);
  name("schema_version");
  integer(schemaVersion_);
  name("tenant_id");
  text(tenantId_);
  out.push_back('}');
  return out;
}

EventEnvelope EventEnvelope::signDraft(Draft draft, const SigningKey& key) {
  if (!draft.payload.is_object()) badShape();
  EventEnvelope e;
  e.takeMembers(draft);
  e.payload_ = std::move(draft.payload);
  e.blobRefs_ = std::move(draft.blobRefs);
  // Every member signedBytes reads must be in place by now; the origin tier, set afterwards, is
  // not covered.
  e.signature_ = B64::encode(key.signBytes(e.signedBytes()));
  e.originTier_ = "station";
  return e;
}

bool EventEnvelope::verify(const VerifyingKey& key) const {
  // Built outside the try, so a payload that cannot be encoded raises instead of passing for a bad
  // signature.
  Bytes message = signedBytes();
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

EventEnvelope EventEnvelope::withOriginTier(std::string originTier) const& {
  EventEnvelope copy = *this;
  // The cast to an rvalue selects the overload below; without it this one would call itself
  // without end.
  return std::move(copy).withOriginTier(std::move(originTier));
}

// Reuses this envelope's storage and leaves the object it is called on moved-from.
EventEnvelope EventEnvelope::withOriginTier(std::string originTier) && {
  originTier_ = std::move(originTier);
  return std::move(*this);
}

EventEnvelope EventEnvelope::withServerTime(std::string serverTime) const {
  EventEnvelope copy = *this;
  copy.serverTime_ = std::move(serverTime);
  return copy;
}

}  // namespace morvanta
