/*
 * Pins down the verdict a lease gets, and whether device certificates and enrolment vouchers
 * verify, at one fixed moment. The fixture's builders start from a body that passes, lay a case's
 * changes over it and sign last, so a changed value still carries a good signature; tampered()
 * edits afterwards, which breaks it. Hub documents carry a delegation signed with the enrol key,
 * and that delegation is the verifier's source for the hub's public key, since the directory lists
 * just the two platform keys. GoogleTest builds a new fixture for each test, so keys and
 * signatures differ from test to test.
 */
#include "identity/lease_verifier.h"

#include <gtest/gtest.h>

#include <set>

#include "clock/clock.h"
#include "core/errors.h"
#include "crypto/b64.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;
using V = LeaseVerdict;

// Document times are offsets from this instant, and it is also the time handed to the verifier, so
// no outcome depends on the real clock.
const Instant kNow = parseTime("2026-03-04T12:00:00.000Z");

std::string at(Instant instant) { return formatTime(instant); }

// Changes a member after signing, so the signature no longer covers the document.
Json tampered(Json document, const char* member = "expires_at") {
  // With the default member the expiry moves further ahead, past the 720 h a delegation normally
  // has left, so the time checks still pass and the broken signature alone decides the outcome.
  document[member] = at(kNow + 1000h);
  return document;
}

// The body with the changes laid over it.
Json changed(Json body, const Json& changes) {
  // update() replaces whole top-level members. A null in the changes therefore leaves the member
  // present with a null value; it does not remove it, which is why the tests call erase() for a
  // member that must be absent.
  if (!changes.is_null()) body.update(changes);  // {} arrives as null
  return body;
}

// The platform's keys, a hub's, and documents signed with them.
class LeaseVerifierTest : public ::testing::Test {
 protected:
  // Signs delegations, platform certificates and vouchers, while leaseKey_ signs cloud leases.
  // Several cases swap the two to show that a key listed in the directory is still refused for the
  // other's documents.
  SigningKey enrolKey_ = SigningKey::generate("enrol-1");
  SigningKey leaseKey_ = SigningKey::generate("lease-1");
  // Its key id equals the hub_device_id in delegation(). The two must stay the same, or the hub
  // documents that should pass would name a different hub from the one that signed them.
  SigningKey hubKey_ = SigningKey::generate("HUB-1");
  // Members are initialised in the order they are declared, so the keys must stand above the
  // directory and the directory above the verifier. hubKey_ is left out on purpose.
  KeyDirectory directory_ = KeyDirectory::fromDocument(
      {{"keys",
        {{{"kid", "enrol-1"}, {"public_key", enrolKey_.verifyingKey().publicKeyBase64()}},
         {{"kid", "lease-1"}, {"public_key", leaseKey_.verifyingKey().publicKeyBase64()}}}}});
  LeaseVerifier verifier_{directory_};

  // Valid from a day ago until 720 h ahead, for the same facility as the lease and certificate
  // bodies. A key passed in replaces the enrol key as signer.
  Json delegation(const Json& changes = Json::object(), const SigningKey* key = nullptr) const {
    Json body = {{"type", "hub_delegation"},     {"facility_id", "FAC"},
                 {"role", "hub"},                {"hub_device_id", "HUB-1"},
                 {"hub_public_key", hubKey_.verifyingKey().publicKeyBase64()},
                 {"issued_at", at(kNow - 24h)}, {"expires_at", at(kNow + 720h)}};
    // The changes go in before signing. A delegation with the role "station" is thus properly
    // signed, and the role check itself has to turn it down.
    return (key ? *key : enrolKey_).signDocument(changed(std::move(body), changes));
  }

  // Returns the body unsigned, so that callers can add or replace members before the one signature
  // is made.
  Json leaseBody(const char* issuer, const Json& changes) const {
    Json body = {{"type", "lease"},
                 {"issuer", issuer},
                 {"device_id", "DEV"},
                 {"facility_id", "FAC"},
                 {"capability_hash", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                 {"secret", B64::encode(Bytes(32, 7))},
                 {"issued_at", at(kNow - 1h)},
                 {"expires_at", at(kNow + 24h)}};
    return changed(std::move(body), changes);
  }
  Json cloudLease(const Json& changes = Json::object(), const SigningKey* key = nullptr) const {
    return (key ? *key : leaseKey_).signDocument(leaseBody("cloud", changes));
  }
  Json hubLease(const Json& changes = Json::object(), const SigningKey* key = nullptr) const {
    // The good delegation goes in first and the case's changes second, so a case can swap it for a
    // bad one. The hub then signs the result, delegation included.
    Json body = leaseBody("hub", {{"delegation", delegation()}});
    return (key ? *key : hubKey_).signDocument(changed(std::move(body), changes));
  }

  // Has no issuer member, and that counts as a platform certificate. Each call makes a new device
  // key, so two certificates are never identical.
  Json certificate(const Json& changes = Json::object(), const SigningKey* key = nullptr) const {
    Json body = {{"type", "device_certificate"},
                 {"device_id", "DEV"},
                 {"tenant_id", "TEN"},
                 {"facility_id", "FAC"},
                 {"public_key", SigningKey::generate("DEV").verifyingKey().publicKeyBase64()},
                 {"issued_at", at(kNow - 24h)},
                 {"expires_at", at(kNow + 8760h)}};
    return (key ? *key : enrolKey_).signDocument(changed(std::move(body), changes));
  }
  Json hubCertificate(const Json& changes = Json::object()) const {
    // Runs from 24 h ago to 29 days ahead, exactly 30 days in all. That is the longest span
    // accepted from a hub, so any later expiry with the same issue time is refused.
    Json body = {{"issuer", "hub"},
                 {"delegation", delegation()},
                 {"issued_at", at(kNow - 24h)},
                 {"expires_at", at(kNow + 24h * 29)}};
    return certificate(changed(std::move(body), changes), &hubKey_);
  }

  Json voucher(const Json& changes = Json::object(), const SigningKey* key = nullptr) const {
    Json body = {{"type", "enrolment_voucher"}, {"voucher_id", "VOU-1"},
                 {"tenant_id", "TEN"},          {"facility_id", "FAC"},
                 {"role", "station"},           {"capability_set", {"pharmacy", "lab"}},
                 {"issued_at", at(kNow - 1h)},  {"expires_at", at(kNow + 48h)}};
    return (key ? *key : enrolKey_).signDocument(changed(std::move(body), changes));
  }

  // Device, facility and time are fixed here, so a case can vary only the lease. The verifier is a
  // parameter because the last test passes one with an empty directory.
  LeaseVerdict verdictOf(const Json& lease, const LeaseVerifier& verifier) const {
    return verifier.verify(Lease(lease), "DEV", "FAC", kNow);
  }
};

TEST_F(LeaseVerifierTest, GivesTheFirstFailingCheckAsTheVerdict) {
  // Same key id as the real hub but another key pair: the id matches the delegation, and only the
  // signature check can tell the two apart.
  SigningKey stranger = SigningKey::generate("HUB-1");
  SigningKey unlisted = SigningKey::generate("lease-9");
  // Still readable base64, but 10 bytes long. The verifier must answer with a verdict here and not
  // throw.
  Json shortSignature = cloudLease();
  shortSignature["signature"] = B64::encode(Bytes(10, 1));
  struct Case {
    const char* name;
    Json lease;
    LeaseVerdict verdict;
  };
  // Cases with several faults fix the order of the checks: a lease for DEV-2 that is also expired
  // and altered gives wrongDevice, so the device is judged before signature and time. The last
  // rows fix the time limits. An issue time may lie up to 600 s ahead, that second included, and
  // 601 s is notYetValid. Expiry excludes its own instant: expires_at equal to now is expired, one
  // millisecond later is valid.
  std::vector<Case> cases = {
      {"cloud lease", cloudLease(), V::valid},
      {"hub lease", hubLease(), V::valid},
      {"standby's lease", hubLease({{"delegation", delegation({{"role", "standby"}})}}), V::valid},
      {"other device, also expired and badly signed",
       tampered(cloudLease({{"device_id", "DEV-2"}, {"expires_at", at(kNow - 1h)}}), "secret"), V::wrongDevice},
      {"other facility, also badly signed", tampered(cloudLease({{"facility_id", "FAC-2"}})), V::wrongFacility},
      {"cloud lease under an enrol- key", cloudLease({}, &enrolKey_), V::unknownKey},
      {"cloud lease under a kid not in the directory", cloudLease({}, &unlisted), V::unknownKey},
      {"issuer neither cloud nor hub", leaseKey_.signDocument(leaseBody("portal", {})), V::issuerMismatch},
      {"hub lease without delegation", hubLease({{"delegation", nullptr}}), V::delegationMissing},
      {"hub lease whose delegation is a text", hubLease({{"delegation", "HUB-1"}}), V::delegationMissing},
      {"delegation under a lease- key", hubLease({{"delegation", delegation({}, &leaseKey_)}}), V::unknownKey},
      {"delegation altered", hubLease({{"delegation", tampered(delegation())}}), V::delegationInvalid},
      {"delegation for another facility", hubLease({{"delegation", delegation({{"facility_id", "FAC-2"}})}}),
       V::delegationWrongFacility},
      {"delegation to a station", hubLease({{"delegation", delegation({{"role", "station"}})}}),
       V::delegationRoleNotHub},
      {"delegation expired", hubLease({{"delegation", delegation({{"expires_at", at(kNow)}})}}),
       V::delegationExpired},
      {"delegation names another hub", hubLease({{"delegation", delegation({{"hub_device_id", "HUB-2"}})}}),
       V::issuerMismatch},
      {"hub lease signed by another key under the hub's id", hubLease({}, &stranger), V::badSignature},
      {"cloud lease altered", tampered(cloudLease()), V::badSignature},
      {"signature of the wrong length", shortSignature, V::badSignature},
      {"issued 599 s ahead", cloudLease({{"issued_at", at(kNow + 599s)}}), V::valid},
      {"issued 600 s ahead", cloudLease({{"issued_at", at(kNow + 600s)}}), V::valid},
      {"issued 601 s ahead", cloudLease({{"issued_at", at(kNow + 601s)}}), V::notYetValid},
      {"expiring now", cloudLease({{"expires_at", at(kNow)}}), V::expired},
      {"expiring a millisecond from now", cloudLease({{"expires_at", at(kNow + 1ms)}}), V::valid},
      {"hub lease expired", hubLease({{"expires_at", at(kNow - 1s)}}), V::expired},
  };
  // Collects the verdicts actually returned, not the expected ones. The count below is written by
  // hand, so a case that brings in a new verdict must raise it.
  std::set<LeaseVerdict> seen;
  for (const Case& c : cases) {
    LeaseVerdict verdict = verdictOf(c.lease, verifier_);
    EXPECT_EQ(nameOf(verdict), nameOf(c.verdict)) << c.name;
    seen.insert(verdict);
  }
  EXPECT_EQ(seen.size(), 13u);  // every verdict is reachable
}

TEST_F(LeaseVerifierTest, RaisesForMissingMembersAndUnreadableTimes) {
  // Erasing the member also breaks the signature, yet a TypeError is expected and not
  // badSignature: the issuer has to be read before the signature can give a verdict.
  Json noIssuer = cloudLease();
  noIssuer.erase("issuer");
  EXPECT_THROW(verdictOf(noIssuer, verifier_), TypeError);
  Json roleless = delegation();
  roleless.erase("role");
  // Signed again after the erase; otherwise the delegation's broken signature could give the
  // answer before the missing role is met.
  EXPECT_THROW(verdictOf(hubLease({{"delegation", enrolKey_.signDocument(roleless)}}), verifier_), TypeError);
  EXPECT_THROW(verdictOf(cloudLease({{"issued_at", "yesterday"}}), verifier_), FormatError);
}

TEST_F(LeaseVerifierTest, VerifiesCertificatesFromThePlatformAndFromHubs) {
  struct Case {
    const char* name;
    Json certificate;
    bool valid;
  };
  // The result is only true or false, so each refused case should have a single fault, or the
  // wrong check could be the one that refuses. That is why the altered hub certificate changes
  // device_id: the default change would move the expiry to 1000 h ahead, a span of 1024 h, and
  // break the 720 h limit as well. The platform's own certificate spans 366 days and passes, so
  // that limit binds hubs alone. An unknown issuer such as "portal" passes here, whereas a lease
  // gets issuerMismatch for it.
  std::vector<Case> cases = {
      {"platform certificate", certificate(), true},
      {"issuer neither cloud nor hub counts as the platform", certificate({{"issuer", "portal"}}), true},
      {"platform certificate under a lease- key", certificate({}, &leaseKey_), false},
      {"platform certificate altered", tampered(certificate()), false},
      {"platform certificate expired", certificate({{"expires_at", at(kNow)}}), false},
      {"platform certificate not yet valid", certificate({{"issued_at", at(kNow + 601s)}}), false},
      {"hub certificate", hubCertificate(), true},
      {"hub certificate for exactly 30 days", hubCertificate({{"expires_at", at(kNow - 24h + 720h)}}), true},
      {"hub certificate for 30 days and 1 ms", hubCertificate({{"expires_at", at(kNow - 24h + 720h + 1ms)}}),
       false},
      {"standby's certificate", hubCertificate({{"delegation", delegation({{"role", "standby"}})}}), true},
      {"hub certificate without delegation", hubCertificate({{"delegation", nullptr}}), false},
      {"delegation under a lease- key", hubCertificate({{"delegation", delegation({}, &leaseKey_)}}), false},
      {"delegation altered", hubCertificate({{"delegation", tampered(delegation())}}), false},
      {"delegation for another facility", hubCertificate({{"delegation", delegation({{"facility_id", "X"}})}}),
       false},
      {"delegation to a station", hubCertificate({{"delegation", delegation({{"role", "station"}})}}), false},
      {"delegation expired", hubCertificate({{"delegation", delegation({{"expires_at", at(kNow)}})}}), false},
      {"delegation names another hub", hubCertificate({{"delegation", delegation({{"hub_device_id", "HUB-2"}})}}),
       false},
      {"hub certificate altered", tampered(hubCertificate(), "device_id"), false},
      {"hub certificate expired", hubCertificate({{"expires_at", at(kNow)}}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verifier_.verifyCertificate(DeviceCertificate(c.certificate), kNow), c.valid) << c.name;
  }
}

TEST_F(LeaseVerifierTest, VerifiesVouchers) {
  EnrolmentVoucher good(voucher());
  EXPECT_TRUE(verifier_.verifyVoucher(good, kNow));
  EXPECT_EQ(good.voucherId(), "VOU-1");
  EXPECT_EQ(good.tenantId(), "TEN");
  EXPECT_EQ(good.facilityId(), "FAC");
  EXPECT_EQ(good.role(), "station");
  // The document lists pharmacy before lab, so the order of the names must not matter.
  EXPECT_EQ(good.capabilitySet(), (CapabilitySet{Capability::lab, Capability::pharmacy}));

  EXPECT_FALSE(verifier_.verifyVoucher(EnrolmentVoucher(voucher({}, &leaseKey_)), kNow));
  EXPECT_FALSE(verifier_.verifyVoucher(EnrolmentVoucher(tampered(voucher())), kNow));
  EXPECT_FALSE(verifier_.verifyVoucher(EnrolmentVoucher(voucher({{"expires_at", at(kNow)}})), kNow));
  // The same 600 s allowance for an issue time ahead of now as leases have.
  EXPECT_TRUE(verifier_.verifyVoucher(EnrolmentVoucher(voucher({{"issued_at", at(kNow + 600s)}})), kNow));

  // Written as try and catch because the message is checked too. ADD_FAILURE is reached only if
  // the constructor accepts the certificate.
  try {
    // The braces matter: with parentheses this line would declare a function named certificate and
    // construct nothing.
    EnrolmentVoucher{certificate()};
    ADD_FAILURE();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "not an enrolment_voucher");
  }
  // The constructor is content with the type alone. Other members are read when asked for, so a
  // missing one throws from its accessor.
  EnrolmentVoucher bare(Json{{"type", "enrolment_voucher"}});
  EXPECT_THROW(bare.voucherId(), TypeError);
  EXPECT_THROW(bare.capabilitySet(), TypeError);
  // A capability name must match in case as well. A wrong name is a FormatError, while the missing
  // list above is a TypeError.
  EXPECT_THROW(EnrolmentVoucher(voucher({{"capability_set", {"Lab"}}})).capabilitySet(), FormatError);
}

TEST_F(LeaseVerifierTest, UnderAnEmptyDirectoryNothingVerifies) {
  LeaseVerifier empty{KeyDirectory()};
  EXPECT_EQ(verdictOf(cloudLease(), empty), V::unknownKey);
  // The hub's key travels inside the lease, but the enrol key that signed the delegation is not
  // listed, so the hub lease fails with the same verdict as the cloud one.
  EXPECT_EQ(verdictOf(hubLease(), empty), V::unknownKey);
  EXPECT_FALSE(empty.verifyCertificate(DeviceCertificate(certificate()), kNow));
  EXPECT_FALSE(empty.verifyCertificate(DeviceCertificate(hubCertificate()), kNow));
  EXPECT_FALSE(empty.verifyVoucher(EnrolmentVoucher(voucher()), kNow));
}

}  // namespace
}  // namespace morvanta
