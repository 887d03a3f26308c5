/*
 * Checks the wrappers around the platform's signed JSON documents: leases, device certificates and
 * hub delegations. Construction looks at the type member alone, and every other member is read
 * when its accessor is called, so a missing or malformed one raises only then. Small builders give
 * a complete document of each kind, which the tests alter before wrapping it. Signing comes in
 * only at the end, where a wrapped document must still verify.
 */
#include "documents/documents.h"

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "core/errors.h"
#include "crypto/b64.h"

namespace morvanta {
namespace {

Json lease(Json extra = Json::object()) {
  Json doc = {{"type", "lease"},
              {"v", 1},
              {"kid", "platform-1"},
              {"issued_at", "2026-03-04T12:00:00.000Z"},
              {"expires_at", "2026-03-04T13:00:00.000Z"},
              {"device_id", "DEV"},
              {"facility_id", "FAC"},
              {"issuer", "cloud"},
              {"capability_hash", "abc"},
              {"secret", B64::encode(Bytes(32, 9))}};
  // Members in extra replace those of the same name or are added. A null is stored as null and
  // does not remove the member, so a test that needs it absent erases it.
  doc.update(extra);
  return doc;
}

// Has neither an issuer nor a delegation, so the defaults for both can be tested before a test
// adds them.
Json certificate() {
  return {{"type", "device_certificate"}, {"kid", "platform-1"},   {"issued_at", "2026-03-04T12:00:00.000Z"},
          {"expires_at", "2027-03-04T12:00:00.000Z"}, {"device_id", "DEV"}, {"tenant_id", "TEN"},
          {"facility_id", "FAC"}, {"public_key", B64::encode(Bytes(32, 1))}};
}

Json delegation() {
  return {{"type", "hub_delegation"}, {"kid", "platform-1"}, {"issued_at", "2026-03-04T12:00:00.000Z"},
          {"expires_at", "2026-04-04T12:00:00.000Z"}, {"hub_device_id", "HUB"},
          {"hub_public_key", B64::encode(Bytes(32, 2))}, {"role", "standby"}, {"facility_id", "FAC"}};
}

// The start is inclusive and the end exclusive. With issue at 12:00 and expiry at 13:00,
// 11:50:00.000 is current and a millisecond earlier is not; 12:59:59.999 is current and
// 13:00:00.000 is not.
TEST(SignedDocument, IsCurrentFromTenMinutesBeforeIssueUntilExpiry) {
  Lease doc(lease());
  struct Case {
    const char* now;
    bool current;
  };
  std::vector<Case> cases = {
      {"2026-03-04T11:50:00.000Z", true},  {"2026-03-04T11:49:59.999Z", false},
      {"2026-03-04T12:59:59.999Z", true},  {"2026-03-04T13:00:00.000Z", false},
      {"2026-03-04T12:30:00.000Z", true},
  };
  for (const auto& c : cases) EXPECT_EQ(doc.isCurrent(parseTime(std::string_view(c.now))), c.current) << c.now;
  EXPECT_EQ(formatTime(doc.issuedAt()), "2026-03-04T12:00:00.000Z");
  EXPECT_EQ(doc.kid(), "platform-1");
}

TEST(SignedDocument, ConstructorChecksTheTypeOnly) {
  Json wrong = lease();
  try {
    DeviceCertificate cert(wrong);
    FAIL();
  } catch (const FormatError& e) {
    // The message names the type that was wanted, while source() carries the document that was
    // found.
    EXPECT_EQ(std::string(e.what()), "not a device_certificate");
    EXPECT_NE(e.source().find("\"lease\""), std::string::npos);
  }
  EXPECT_THROW(HubDelegation{lease()}, FormatError);
  EXPECT_THROW(Lease{certificate()}, FormatError);
  Json noType = lease();
  noType.erase("type");
  // A type that is absent, null or not a string raises TypeError; a string naming another kind of
  // document raises FormatError.
  EXPECT_THROW(Lease{noType}, TypeError);
  EXPECT_THROW(Lease{lease({{"type", nullptr}})}, TypeError);
  EXPECT_THROW(Lease{lease({{"type", 3}})}, TypeError);
  // Nothing but the type is read at construction.
  EXPECT_NO_THROW((Lease{Json{{"type", "lease"}}}));
}

TEST(SignedDocument, AccessorsRaiseForMissingMembers) {
  Lease bare(Json{{"type", "lease"}});
  EXPECT_THROW(bare.deviceId(), TypeError);
  EXPECT_THROW(bare.issuer(), TypeError);  // a lease's issuer has no default
  EXPECT_THROW(bare.issuedAt(), TypeError);
  EXPECT_THROW(bare.isCurrent(Instant{}), TypeError);
  Lease badTime(lease({{"expires_at", "soon"}}));
  EXPECT_THROW(badTime.expiresAt(), FormatError);
  // A single character cannot be valid base64, so the lease constructs and only secretBytes()
  // raises.
  Lease badSecret(lease({{"secret", "a"}}));
  EXPECT_THROW(badSecret.secretBytes(), FormatError);
  EXPECT_EQ(Lease(lease()).secretBytes(), Bytes(32, 9));
}

TEST(DeviceCertificate, IssuerAndDelegation) {
  Json base = certificate();
  EXPECT_EQ(DeviceCertificate(base).issuer(), "cloud");
  // A null issuer counts as a missing one, and both mean the cloud.
  base["issuer"] = nullptr;
  EXPECT_EQ(DeviceCertificate(base).issuer(), "cloud");
  base["issuer"] = "hub";
  EXPECT_EQ(DeviceCertificate(base).issuer(), "hub");

  // Anything but an object counts as no delegation. An object is taken as one, so the lease set
  // below must raise for its type instead of being ignored.
  for (Json notObject : {Json("text"), Json::array({1}), Json(nullptr)}) {
    base["delegation"] = notObject;
    EXPECT_FALSE(DeviceCertificate(base).delegation().has_value());
  }
  base["delegation"] = lease();
  EXPECT_THROW(DeviceCertificate(base).delegation(), FormatError);
  base["delegation"] = delegation();
  auto d = DeviceCertificate(base).delegation();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->role(), "standby");
  EXPECT_EQ(d->hubKey().keyId(), "HUB");
  EXPECT_EQ(d->hubKey().publicKey(), Bytes(32, 2));

  VerifyingKey key = DeviceCertificate(certificate()).deviceKey();
  EXPECT_EQ(key.keyId(), "DEV");
  EXPECT_EQ(key.publicKey(), Bytes(32, 1));
}

TEST(SignedDocument, ToJsonIsTheSignedObjectUnchanged) {
  SigningKey platform = SigningKey::generate("platform-1");
  Json signedLease = platform.signDocument(lease({{"voucher_id", "V-1"}}));
  Lease doc(signedLease);
  // The text is compared and not the parsed value, so a change in member order would be caught
  // too.
  EXPECT_EQ(doc.toJson().dump(), signedLease.dump());  // same members, same order
  EXPECT_TRUE(Verifier::verifyDocument(doc.toJson(), platform.verifyingKey()));
}

}  // namespace
}  // namespace morvanta
