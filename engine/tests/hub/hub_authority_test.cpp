// Admissions with vouchers and the leases a hub issues, checked the way a
// device checks them: with LeaseVerifier against the delegation they carry.
#include "hub/hub_authority.h"

#include <gtest/gtest.h>

#include "../sync/sync_support.h"
#include "lan_fixture.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

// Each test gets its own clock, keys, ledger and list of appended events. Within one test the
// state carries over from call to call, so a voucher admitted once stays spent for the calls after
// it.
class HubAuthorityTest : public ::testing::Test {
 protected:
  Instant now() const { return clock.correctedNow(); }
  // The changes are laid over an otherwise current delegation for hubKey, and the default empty
  // object leaves it as it is. The key directory is taken from the platform at this call, so a
  // test that replaces the directory does so first.
  std::unique_ptr<HubAuthority> authority(const Json& delegationChanges = Json::object()) {
    return std::make_unique<HubAuthority>(hubKey, HubDelegation(platform.delegation(hubKey, now(), delegationChanges)),
                                          HubAuthority::Settings{"TEN-1", "FAC-1", {}},
                                          LeaseVerifier(platform.directory), clock, ledger);
  }
  // Cases about a missing or empty public key can't use this helper, since it always adds
  // stationKey; they write their bodies by hand.
  Json request(Json voucher) const { return {{"voucher", std::move(voucher)}, {"public_key", stationKey}}; }
  // The error of the refusal, or "admitted".
  std::string outcome(HubAuthority& hub, const Json& body) {
    // Only a ServerRefusal becomes text, its status and error joined by a space, as in "409
    // voucher_spent". Any other exception leaves the helper and fails the test.
    try {
      hub.admitWithVoucher(body, [this](const NewEvent& e) { appended.push_back(e); });
      return "admitted";
    } catch (const ServerRefusal& e) {
      return std::to_string(e.status()) + " " + e.error();
    }
  }

  test::ManualClock clock;
  test::Platform platform;
  SigningKey hubKey = SigningKey::generate("HUB");
  HubLedger ledger;
  std::string stationKey = SigningKey::generate("new").verifyingKey().publicKeyBase64();
  std::vector<NewEvent> appended;
};

// All cases run in turn against one hub, so their order matters. V-1 is refused many times and
// must still be unspent when the case issued 600 s ahead is admitted; only then can the last case
// be told "409 voucher_spent".
TEST_F(HubAuthorityTest, VoucherRefusalsInTheirOrder) {
  SigningKey otherKind = SigningKey::generate("lease-1");
  // The second key is listed in the directory under a lease id. A voucher signed with it is
  // therefore refused for the kind of its key, not because the key is unknown.
  platform.directory = KeyDirectory::fromDocument(
      {{"keys",
        {{{"kid", "enrol-1"}, {"public_key", platform.enrolKey.verifyingKey().publicKeyBase64()}},
         {{"kid", "lease-1"}, {"public_key", otherKind.verifyingKey().publicKeyBase64()}}}}});
  auto hub = authority();
  // The role is changed after signing, so the signature no longer covers what the document says.
  Json tampered = platform.voucher("V-T", now());
  tampered["role"] = "hub";
  struct Case {
    const char* what;
    Json body;
    std::string expected;
  };
  // The rows follow the order of the checks: form, signature and dates, facility, public key, then
  // whether the voucher is spent. An issue time may lie up to 600 s ahead, that second included;
  // 601 s is refused.
  const std::vector<Case> cases = {
      {"no voucher", Json::object(), "400 no_voucher"},
      {"voucher as text", {{"voucher", "V-1"}}, "400 no_voucher"},
      {"another document", request(platform.voucher("V-1", now(), {{"type", "lease"}})), "400 bad_voucher"},
      {"capabilities of the wrong kind", request(platform.voucher("V-1", now(), {{"capability_set", {1}}})),
       "400 bad_voucher"},
      {"an unknown capability", request(platform.voucher("V-1", now(), {{"capability_set", {"x-ray"}}})),
       "400 bad_voucher"},
      {"no voucher id", request([&] {
         // Removing the id also spoils the signature, yet the expected answer is bad_voucher and
         // not voucher_invalid: the form is looked at before the signature.
         Json v = platform.voucher("V-1", now());
         v.erase("voucher_id");
         return v;
       }()),
       "400 bad_voucher"},
      {"signed by a key that is not an enrolment key", request(platform.voucher("V-1", now(), {}, &otherKind)),
       "403 voucher_invalid"},
      {"altered after signing", request(tampered), "403 voucher_invalid"},
      {"expired", request(platform.voucher("V-1", now(), {{"expires_at", formatTime(now() - 1s)}})),
       "403 voucher_invalid"},
      {"issued 601 s ahead", request(platform.voucher("V-1", now(), {{"issued_at", formatTime(now() + 601s)}})),
       "403 voucher_invalid"},
      {"another tenant", request(platform.voucher("V-1", now(), {{"tenant_id", "TEN-2"}})),
       "403 voucher_wrong_facility"},
      {"another facility", request(platform.voucher("V-1", now(), {{"facility_id", "FAC-2"}})),
       "403 voucher_wrong_facility"},
      {"no public key", {{"voucher", platform.voucher("V-1", now())}}, "400 no_public_key"},
      {"an empty public key", {{"voucher", platform.voucher("V-1", now())}, {"public_key", ""}}, "400 no_public_key"},
      {"issued 600 s ahead", request(platform.voucher("V-1", now(), {{"issued_at", formatTime(now() + 600s)}})),
       "admitted"},
      {"the same voucher again", request(platform.voucher("V-1", now())), "409 voucher_spent"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(*hub, c.body), c.expected) << c.what;
  // One admission, one event: none of the refusals handed anything to the append callback.
  ASSERT_EQ(appended.size(), 1u);
  EXPECT_EQ(appended[0].idempotencyKey, std::optional<std::string>("device.enrolled:V-1"));
}

TEST_F(HubAuthorityTest, WithoutACurrentDelegationOfItsOwnTheHubRefusesFirst) {
  // Three ways not to be current: run out a second ago, made out to another hub, or issued one
  // second beyond the 600 allowed.
  for (const Json& changes : {Json{{"expires_at", formatTime(now() - 1s)}}, Json{{"hub_device_id", "HUB-2"}},
                              Json{{"issued_at", formatTime(now() + 601s)}}}) {
    auto hub = authority(changes);
    EXPECT_FALSE(hub->delegationCurrent()) << changes;
    // An empty body alone would give "400 no_voucher", so the 503 shows that the delegation is
    // checked before the request is read.
    EXPECT_EQ(outcome(*hub, Json::object()), "503 delegation_expired") << changes;
    // The device is put in the ledger first, so that the renewal has a known device to refuse.
    ledger.saveDevice({"ST-1", CapabilitySet{}});
    EXPECT_THROW(hub->renewLease("ST-1"), ServerRefusal);
  }
}

TEST_F(HubAuthorityTest, TheIssuedDocumentsVerifyAgainstTheDelegationTheyCarry) {
  auto hub = authority();
  Json body = request(platform.voucher("V-1", now()));
  body["hostname"] = "ward-3";
  body["fingerprint"] = {{"machine", "m-1"}};
  VoucherAdmission admission = hub->admitWithVoucher(body, [](const NewEvent&) {});
  const Json& answer = admission.answer;
  const std::string id = answer["device_id"];
  // Built from the platform's directory alone, as on a device: what the hub issued has to prove
  // itself through the delegation inside it.
  const LeaseVerifier verifier(platform.directory);

  DeviceCertificate certificate(answer["certificate"]);
  EXPECT_TRUE(verifier.verifyCertificate(certificate, now()));
  EXPECT_EQ(certificate.issuer(), "hub");
  EXPECT_EQ(certificate.publicKey(), stationKey);
  EXPECT_EQ(certificate.expiresAt() - certificate.issuedAt(), std::chrono::hours(30 * 24));
  // The names are compared in the order they are written, which is not alphabetical, so adding,
  // dropping or moving a member fails here.
  std::vector<std::string> members;
  for (const auto& [name, value] : answer["certificate"].items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"type", "v", "issuer", "delegation", "voucher_id", "device_id",
                                               "tenant_id", "facility_id", "public_key", "issued_at", "expires_at",
                                               "kid", "signature"}));

  Lease lease(answer["lease"]);
  EXPECT_EQ(verifier.verify(lease, id, "FAC-1", now()), LeaseVerdict::valid);
  // The lease carries a hash of the granted capabilities and not their list, so the expected set
  // is hashed for the comparison.
  EXPECT_EQ(lease.capabilityHash(), (CapabilitySet{Capability::reception, Capability::lab}.hash()));
  members.clear();
  for (const auto& [name, value] : answer["lease"].items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"type", "v", "device_id", "facility_id", "issuer", "issued_at",
                                               "expires_at", "secret", "capability_hash", "delegation", "kid",
                                               "signature"}));

  const Json& payload = admission.event.payload;
  EXPECT_EQ(admission.event.eventType, "device.enrolled");
  EXPECT_EQ(admission.event.aggregateId, id);
  EXPECT_EQ(payload["hostname"], "ward-3");
  // The request sent no os_build; the event records it as empty text and does not leave it out.
  EXPECT_EQ(payload["os_build"], "");
  EXPECT_EQ(payload["fingerprint"], body["fingerprint"]);
  EXPECT_EQ(payload["enrolled_via"], "voucher");
  EXPECT_EQ(payload["certificate"], answer["certificate"]);

  // Two renewals: two leases, each with its own secret and its own seven days.
  Json first = hub->renewLease(id);
  // The hour between the renewals shows where a lease's time starts. Each runs seven days from its
  // own issue, so the second ends exactly one hour after the first and is not added to the end of
  // it.
  clock.advance(1h);
  Json second = hub->renewLease(id);
  Lease a(first["lease"]), b(second["lease"]);
  EXPECT_NE(a.secret(), b.secret());
  EXPECT_EQ(a.secret().size(), 43u);
  EXPECT_EQ(b.expiresAt() - a.expiresAt(), 1h);
  EXPECT_EQ(b.expiresAt() - b.issuedAt(), std::chrono::hours(7 * 24));
  EXPECT_EQ(verifier.verify(b, id, "FAC-1", now()), LeaseVerdict::valid);
  // Renewing a lease does not change the delegation that goes with it.
  EXPECT_EQ(second["hub_delegation"], answer["hub_delegation"]);
}

}  // namespace
}  // namespace morvanta
