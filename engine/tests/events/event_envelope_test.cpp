/*
 * Fixes the wire form of an event envelope and what its signature covers. body() supplies the 18
 * signed members, signedEnvelope() signs them and adds the three that lie outside the signature,
 * and the tests change single members of the JSON and read it back through fromJson. Whether a
 * change is made before or after signing decides what is tested: before, the envelope must verify;
 * after, it must fail unless the member is one of those three. The envelope's own byte writer is
 * also held against the canonical JSON encoder, since both must give the same bytes.
 */
#include "events/event_envelope.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "crypto/canonical_json.h"

namespace morvanta {
namespace {

// The seed is fixed, so each call gives the same key pair and a signature made through one call
// verifies with the key from another.
SigningKey deviceKey() { return SigningKey::fromSeed("DEV-1", Bytes(32, 5)); }

// Exactly the members under the signature, 18 of them. server_time, signature and origin_tier are
// left out on purpose, because sign takes this object as the whole signed body.
Json body() {
  return {{"event_id", "01J0000000000000000000000A"},
          {"tenant_id", "TEN"},
          {"facility_id", "FAC"},
          {"device_id", "DEV-1"},
          {"device_seq", 7},
          {"event_type", "patient.registered"},
          {"schema_version", 1},
          {"aggregate_type", "patient"},
          {"aggregate_id", "P-1"},
          {"payload", {{"surname", "Okafor"}, {"age", 30}}},
          {"blob_refs", Json::array()},
          {"causation_id", nullptr},
          {"correlation_id", nullptr},
          {"actor_user_id", "U-1"},
          {"actor_role", "clerk"},
          {"device_time", "2026-03-04T05:06:07.080Z"},
          {"device_time_corrected", "2026-03-04T05:06:08.080Z"},
          {"idempotency_key", "01J0000000000000000000000A"}};
}

// The signature is taken before the other three members are added. b is a copy, so a caller's body
// stays as it was, and the default argument builds a new body for each call.
EventEnvelope signedEnvelope(Json b = body()) {
  std::string sig = EventEnvelope::sign(b, deviceKey());
  b["server_time"] = nullptr;
  b["signature"] = sig;
  b["origin_tier"] = "station";
  return EventEnvelope::fromJson(b);
}

// Gives the names in the order the JSON object holds them, without sorting, so that the comparison
// below tests order as well as presence.
std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(EventEnvelope, ToJsonCarriesAll21MembersInWireOrder) {
  EventEnvelope e = signedEnvelope();
  EXPECT_EQ(keysOf(e.toJson()),
            (std::vector<std::string>{"event_id", "tenant_id", "facility_id", "device_id", "device_seq", "event_type",
                                      "schema_version", "aggregate_type", "aggregate_id", "payload", "blob_refs",
                                      "causation_id", "correlation_id", "actor_user_id", "actor_role", "device_time",
                                      "device_time_corrected", "server_time", "idempotency_key", "signature",
                                      "origin_tier"}));
  // A missing time is written as null and not left out, which keeps the member count at 21 whether
  // or not a server has stamped the event.
  EXPECT_TRUE(e.toJson()["server_time"].is_null());
  Json signedBody = e.signedBody();
  // 21 members on the wire less server_time, signature and origin_tier leaves 18. The null ids
  // count among them: dropping a null member would change the signed bytes.
  EXPECT_EQ(signedBody.size(), 18u);
  EXPECT_TRUE(signedBody.contains("causation_id") && signedBody["causation_id"].is_null());
  EXPECT_FALSE(signedBody.contains("server_time") || signedBody.contains("signature") ||
               signedBody.contains("origin_tier"));
  EXPECT_EQ(EventEnvelope::fromJson(e.toJson()).toJson(), e.toJson());
}

TEST(EventEnvelope, OptionalMembersMayBeAbsent) {
  // The four members are erased after signing. Reading fills them in again, an empty array for
  // blob_refs and null for the rest, which are the very values body() signed, so the signature
  // still holds.
  Json j = signedEnvelope().toJson();
  for (const char* m : {"blob_refs", "causation_id", "correlation_id", "server_time"}) j.erase(m);
  EventEnvelope e = EventEnvelope::fromJson(j);
  EXPECT_TRUE(e.blobRefs().empty());
  EXPECT_TRUE(e.signedBody()["blob_refs"].is_array());
  EXPECT_EQ(e.toJson().size(), 21u);
  EXPECT_TRUE(e.verify(deviceKey().verifyingKey()));  // absent ids sign as null
}

TEST(EventEnvelope, FromJsonRefusesMistypedMembers) {
  struct Case {
    const char* member;
    Json value;
  };
  // Types are matched strictly, without conversion: 7.0 is refused although it is a whole number.
  // The last case, 18446744073709551615, fits an unsigned 64-bit integer but lies above the signed
  // limit of 9223372036854775807; a plain cast would turn it into -1.
  std::vector<Case> cases = {
      {"device_seq", "7"},       {"device_seq", 7.0},         {"schema_version", nullptr},
      {"payload", "x"},          {"payload", Json::array()},  {"blob_refs", "x"},
      {"blob_refs", {1}},        {"causation_id", 5},         {"server_time", false},
      {"event_id", nullptr},     {"actor_role", 1},           {"device_seq", parseJson("18446744073709551615")},
  };
  for (const auto& c : cases) {
    Json j = signedEnvelope().toJson();
    j[c.member] = c.value;
    EXPECT_THROW(EventEnvelope::fromJson(j), TypeError) << c.member << " " << c.value.dump();
  }
  // A required member that is absent gives the same TypeError as one of the wrong type, so callers
  // have one error to handle.
  for (const char* m : {"event_id", "device_seq", "payload", "signature", "origin_tier", "idempotency_key"}) {
    Json j = signedEnvelope().toJson();
    j.erase(m);
    EXPECT_THROW(EventEnvelope::fromJson(j), TypeError) << m;
  }
  Json extra = signedEnvelope().toJson();
  // A member the reader does not know is passed over, so a sender that adds one does not make its
  // events unreadable here.
  extra["unknown"] = 1;
  EXPECT_NO_THROW(EventEnvelope::fromJson(extra));
}

TEST(EventEnvelope, TextWhosePayloadNestsTooDeepIsRefusedBeforeReading) {
  std::string text = dumpJson(signedEnvelope().toJson());
  // The searched text is 11 characters long, so at points just behind the payload's opening brace.
  // What is inserted there becomes the first member, and the comma after it joins it to the ones
  // already present.
  std::size_t at = text.find(R"("payload":{)") + 11;
  std::string deep = text.substr(0, at) + R"("x":)" + std::string(100000, '[') + std::string(100000, ']') + "," +
                     text.substr(at);
  // The refusal comes from parseJson, before an envelope or a tree of that depth exists; code that
  // walks the payload recursively can rely on the bound.
  EXPECT_THROW(parseJson(deep), FormatError);
  // At the bound it reads, and the check covers the payload.
  std::string fits = text.substr(0, at) + R"("x":)" + std::string(126, '[') + std::string(126, ']') + "," +
                     text.substr(at);
  // 126 arrays inside the payload object inside the envelope object make 128 levels. The text
  // reads, but the added member "x" was never signed, so verification gives false.
  EXPECT_FALSE(EventEnvelope::fromJson(parseJson(fits)).verify(deviceKey().verifyingKey()));
}

TEST(EventEnvelope, VerifyCoversEverySignedMember) {
  EventEnvelope e = signedEnvelope();
  VerifyingKey key = deviceKey().verifyingKey();
  ASSERT_TRUE(e.verify(key));

  struct Case {
    const char* member;
    Json value;
    bool stillVerifies;
  };
  // The first two members may be set on the way by another tier without the device's key, so they
  // must not disturb the signature. Each of the others must break it, even where the change is one
  // second or one version.
  std::vector<Case> cases = {
      {"server_time", "2026-03-04T05:07:00.000Z", true},
      {"origin_tier", "hub", true},
      {"payload", {{"surname", "Okafor"}, {"age", 31}}, false},
      {"schema_version", 2, false},
      {"idempotency_key", "other", false},
      {"causation_id", "01J0000000000000000000000B", false},
      {"device_time_corrected", "2026-03-04T05:06:09.080Z", false},
      {"signature", "***", false},
  };
  for (const auto& c : cases) {
    Json j = e.toJson();
    j[c.member] = c.value;
    EXPECT_EQ(EventEnvelope::fromJson(j).verify(key), c.stillVerifies) << c.member;
  }
  Json j = e.toJson();
  j["signature"] = "AAAA";
  // Two kinds of bad signature end differently. "***" is not base64 and verifies as false, while
  // "AAAA" decodes to three bytes, a length no signature has, and throws; a caller of verify must
  // expect both.
  EXPECT_THROW(EventEnvelope::fromJson(j).verify(key), ArgumentError);
  Json withDouble = body();
  withDouble["payload"] = {{"t", 36.6}};
  // A number with a fraction cannot be signed at all: 36.6 is refused at signing, so measured
  // values have to be carried in another form.
  EXPECT_THROW(EventEnvelope::sign(withDouble, deviceKey()), ArgumentError);
}

// The signed bytes are written member by member; they must be the very
// bytes of the canonical body, which every stored signature covers.
TEST(EventEnvelope, SignedBytesAreTheCanonicalSignedBody) {
  struct Case {
    const char* member;
    Json value;
  };
  // Values on which two encoders could easily differ: quotes, backslashes and control characters,
  // ill-formed text, the largest signed 64-bit number, empty strings and objects, and nested
  // members given out of sorted order.
  const std::vector<Case> cases = {
      {"event_id", "01J0000000000000000000000A"},
      {"aggregate_id", "Ọkàfọ́r \"quoted\" \\ back\tslash\n\x01\x1f"},
      {"actor_role", "\xff\xfe ill-formed \xed\xa0\x80 surrogate \xc3"},
      {"device_seq", std::int64_t{9223372036854775807}},
      {"schema_version", 0},
      {"blob_refs", Json::array({"B-1", "b\xe2\x82\xac", ""})},
      {"causation_id", "01J0000000000000000000000B"},
      {"correlation_id", ""},
      {"payload", Json::object()},
      {"payload",
       {{"\xef\xac\x81", 1}, {"\xf0\x9f\x98\x80", {{"z", nullptr}, {"a", true}}}, {"a", Json::array({-1, "x"})}}},
  };
  const VerifyingKey key = deviceKey().verifyingKey();
  for (const auto& c : cases) {
    Json b = body();
    b[c.member] = c.value;
    // The member is replaced before signing, so each case is a properly signed envelope and has to
    // verify.
    const EventEnvelope e = signedEnvelope(b);
    EXPECT_EQ(e.signedBytes(), CanonicalJson::encode(e.signedBody())) << c.member;
    EXPECT_TRUE(e.verify(key)) << c.member;
  }
  // A draft signed member by member verifies over the canonical body.
  const EventEnvelope e = signedEnvelope();
  // The draft is filled by position, so the order must follow its declaration. Two neighbours of
  // the same type, such as the two ids, could change places without a compile error; comparing the
  // whole JSON below catches that.
  EventEnvelope::Draft draft{e.eventId(),    e.tenantId(),      e.facilityId(),  e.deviceId(),
                             e.deviceSeq(),  e.eventType(),     e.schemaVersion(), e.aggregateType(),
                             e.aggregateId(), e.payload(),      e.blobRefs(),    e.causationId(),
                             e.correlationId(), e.actorUserId(), e.actorRole(),  e.deviceTime(),
                             e.deviceTimeCorrected(), e.idempotencyKey()};
  const EventEnvelope drafted = EventEnvelope::signDraft(draft, deviceKey());
  // The comparison includes the signature, a null server_time and the origin tier "station", so
  // both ways of signing must agree on these as well.
  EXPECT_EQ(drafted.toJson(), e.toJson());
  EXPECT_TRUE(
      Verifier::verifyBytes(CanonicalJson::encode(drafted.signedBody()), B64::decode(drafted.signature()), key));
  draft.payload = Json::array();
  // signDraft applies the rule fromJson has: a payload must be an object, and an array is refused
  // before anything is signed.
  EXPECT_THROW(EventEnvelope::signDraft(draft, deviceKey()), TypeError);
}

TEST(EventEnvelope, UpcastChangesOnlyVersionAndPayload) {
  EventEnvelope e = signedEnvelope();
  // The signature is carried over unchanged although it covers version 1 and the old payload. An
  // upcast envelope therefore no longer verifies, and any check of the signature has to come
  // before the upcast. The original is left as it was.
  EventEnvelope up = e.upcastTo(3, {{"y", 5}});
  EXPECT_EQ(up.schemaVersion(), 3);
  EXPECT_EQ(up.payload(), (Json{{"y", 5}}));
  EXPECT_EQ(up.eventId(), e.eventId());
  EXPECT_EQ(up.deviceSeq(), e.deviceSeq());
  EXPECT_EQ(up.deviceTime(), e.deviceTime());
  EXPECT_EQ(up.signature(), e.signature());
  EXPECT_EQ(e.schemaVersion(), 1);
  EXPECT_FALSE(up.verify(deviceKey().verifyingKey()));
}

}  // namespace
}  // namespace morvanta
