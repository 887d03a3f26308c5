/*
 * Runs the enrolment manager against a cloud on loopback and follows a device from pairing code to
 * approval, unlock, renewal, lock and wipe. An admin command changes only the platform's record,
 * and the manager learns of it when it next polls or renews. A restart is a second Workstation
 * over the same folder, so it knows just what the first one wrote to its store. Leases run out by
 * moving the manager's clock, not by waiting. Results are read in three places that must agree:
 * the snapshot, the store and the host's counters.
 */
#include "enrolment/enrolment_manager.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "db/engine_database.h"
#include "enrolment_fixture.h"

namespace morvanta {
namespace {

using test::EnrolmentTest;
using test::Workstation;
using std::chrono::hours;

TEST_F(EnrolmentTest, EnrolApproveUnlockRenewAndRestart) {
  auto w = workstation();
  EXPECT_EQ(w->manager.snapshot().state, EnrolmentState::unenrolled);
  EXPECT_FALSE(w->manager.snapshot().deviceId);
  // Nothing to ask while there is no device id.
  EXPECT_EQ(run(w->manager.poll()).state, EnrolmentState::unenrolled);
  EXPECT_FALSE(run(w->manager.unlock()));

  // The platform's device id, the stored one and the key id of the device's identity are one and
  // the same value.
  const std::string id = enrol(*w);
  EXPECT_EQ(w->store.read("device.id"), id);
  EXPECT_EQ(w->manager.identity().keyId(), id);
  try {
    // A second enrolment must be refused before it reaches the platform: the device count below
    // stays at 1, and the stored id is not replaced. FAIL() leaves the test if nothing is thrown.
    run(w->manager.enrol({}, "pc", "os", "CODE"));
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "already enrolled");
  }
  EXPECT_EQ(cloud_.cloud.devices().size(), 1u);

  EXPECT_EQ(run(w->manager.poll()).state, EnrolmentState::pending);
  EnrolmentSnapshot s = approve(*w, "pharmacy,lab");
  EXPECT_EQ(s.state, EnrolmentState::approved);
  EXPECT_EQ(s.role, "station");
  EXPECT_EQ(s.capabilities, (CapabilitySet{Capability::lab, Capability::pharmacy}));
  EXPECT_EQ(s.leaseIssuer, "cloud");
  EXPECT_TRUE(s.leaseExpiry);
  EXPECT_FALSE(s.message);
  // A first approval is neither a reduction nor an expansion.
  EXPECT_TRUE(w->host.reduced.empty() && w->host.expanded.empty());
  // Approved as "pharmacy,lab" but stored as "lab,pharmacy": the stored text does not keep the
  // order of the request, so compare it with the stored form and not with what the admin typed.
  EXPECT_EQ(w->store.read("device.capabilities"), "lab,pharmacy");
  EXPECT_EQ(w->store.read("device.role"), "station");
  for (const char* key : {"device.certificate", "device.lease", "db.wrapped_master_key", "tls.ca_root_pem",
                          "tls.cert_pem", "tls.key_pem"}) {
    EXPECT_TRUE(w->store.read(key)) << key;
  }

  const auto key = run(w->manager.unlock());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(run(w->manager.unlock()), key);

  // The setting written here under the first key is the proof used at the end: the restarted
  // workstation can read "MDH" back only if it unwraps that very key.
  const auto file = cloud_.dir / "morvanta.db";
  EngineDatabase::open(file, *key)->putSetting("facility.prefix", "MDH", "2026-01-01T00:00:00.000Z");

  const Json wrappedBefore = *w->store.readJson("db.wrapped_master_key");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a lease of a later millisecond
  EXPECT_EQ(run(w->manager.renewFromCloud()).state, EnrolmentState::approved);
  const Json wrappedAfter = *w->store.readJson("db.wrapped_master_key");
  // A renewal wraps the same master key again under a fresh nonce and notes the new lease's issue
  // time beside it. Wrapped key and lease therefore have to be replaced together; the restart
  // below depends on the pair matching.
  EXPECT_NE(wrappedAfter["nonce"], wrappedBefore["nonce"]);
  EXPECT_EQ(wrappedAfter["lease_issued_at"], w->store.readJson("device.lease")->at("issued_at"));

  // A new start unwraps the same key under the new lease.
  auto again = std::make_unique<Workstation>(clock_, client_, platformKeys(), cloud_.dir / "pc");
  // Loading alone brings back the approved state from the store, with no poll, and does not call
  // the host's lock callback.
  EXPECT_EQ(run(again->manager.load()).state, EnrolmentState::approved);
  EXPECT_EQ(again->host.locked, 0);
  const auto reopened = run(again->manager.unlock());
  EXPECT_EQ(reopened, key);
  EXPECT_EQ(EngineDatabase::open(file, *reopened)->setting("facility.prefix"), "MDH");
}

// The two faults are found at different moments. A damaged wrapped key goes unnoticed by load,
// which does not unwrap it, and locks the device at the first unlock; a lease with a bad signature
// locks it already at load.
TEST_F(EnrolmentTest, AKeyOrLeaseThatDoesNotHoldLocks) {
  auto w = approvedWorkstation("lab");
  // The wrapped key altered by one bit.
  Json wrapped = *w->store.readJson("db.wrapped_master_key");
  // The bit is flipped in the decoded bytes and the result encoded again, so the text stays valid
  // base64 and it is the unwrapping that fails, not the decoding.
  Bytes ct = B64::decode(wrapped["ct"].get<std::string>());
  ct[0] ^= 1;
  wrapped["ct"] = B64::encode(ct);
  w->store.writeJson("db.wrapped_master_key", wrapped);
  auto tampered = std::make_unique<Workstation>(clock_, client_, platformKeys(), cloud_.dir / "pc");
  EXPECT_EQ(run(tampered->manager.load()).state, EnrolmentState::approved);
  EXPECT_FALSE(run(tampered->manager.unlock()));
  EXPECT_EQ(tampered->manager.snapshot().state, EnrolmentState::locked);
  EXPECT_EQ(tampered->host.locked, 1);

  // A lease whose signature no longer covers it.
  Json lease = *w->store.readJson("device.lease");
  // The hash of the empty set is a well-formed value, but the lease was signed for "lab", so the
  // signature check is what refuses it.
  lease["capability_hash"] = CapabilitySet{}.hash();
  w->store.writeJson("device.lease", lease);
  auto forged = std::make_unique<Workstation>(clock_, client_, platformKeys(), cloud_.dir / "pc");
  EXPECT_EQ(run(forged->manager.load()).state, EnrolmentState::locked);
  EXPECT_FALSE(run(forged->manager.unlock()));
  // Still 1 after both load and unlock: refusing to unlock a device that is already locked does
  // not tell the host a second time.
  EXPECT_EQ(forged->host.locked, 1);
}

TEST_F(EnrolmentTest, TickLocksWhenTheLeaseRunsOut) {
  auto w = approvedWorkstation("lab");
  const auto key = run(w->manager.unlock());
  ASSERT_TRUE(key);
  // The held key is given again without the store.
  w->store.remove("db.wrapped_master_key");
  EXPECT_EQ(run(w->manager.unlock()), key);
  EXPECT_EQ(run(w->manager.tick()).state, EnrolmentState::approved);
  // Eight days take the manager's clock past the end of the lease. Nothing happens until tick
  // looks at the clock, which is why the lock is expected from the next call.
  clock_.advance(hours(24 * 8));
  EXPECT_EQ(run(w->manager.tick()).state, EnrolmentState::locked);
  EXPECT_EQ(w->host.locked, 1);
  // The key was held in memory a moment ago, yet it is no longer given out: the lock ends the use
  // of the held key too.
  EXPECT_FALSE(run(w->manager.unlock()));
}

// An approval brings a certificate, a lease, a wrapped key and TLS material, and one part that
// fails must leave none of them behind. In the second case the certificate passes and the lease
// fails, so a manager that stored each part as it was checked would leave device.certificate in
// the store.
TEST_F(EnrolmentTest, ApprovalIsAllOrNothing) {
  Json onlyEnrol = cloud_.cloud.keyDirectory();
  Json keys = Json::array();
  for (const Json& k : onlyEnrol["keys"]) {
    // rfind with position 0 can match only at the very start, so this is a prefix test: it keeps
    // the keys whose id begins with "enrol-" and drops those needed to check a lease.
    if (k["kid"].get<std::string>().rfind("enrol-", 0) == 0) keys.push_back(k);
  }
  onlyEnrol["keys"] = keys;
  const struct {
    const char* name;
    KeyDirectory keys;
    const char* message;
  } cases[] = {
      {"nokeys", KeyDirectory{}, "The device certificate did not verify."},
      {"nolease", KeyDirectory::fromDocument(onlyEnrol), "The lease did not verify: unknownKey."},
  };
  for (const auto& c : cases) {
    auto w = workstation(c.name, c.keys);
    enrol(*w);
    EnrolmentSnapshot s = approve(*w, "lab");
    EXPECT_EQ(s.state, EnrolmentState::pending) << c.name;
    EXPECT_EQ(s.message, c.message);
    EXPECT_TRUE(s.capabilities.empty());
    EXPECT_FALSE(s.leaseExpiry);
    for (const char* key : {"device.certificate", "device.capabilities", "device.lease", "db.wrapped_master_key",
                            "tls.cert_pem"}) {
      EXPECT_FALSE(w->store.read(key)) << c.name << " " << key;
    }
  }
}

TEST_F(EnrolmentTest, PlatformStatusesAndTheirEffects) {
  auto rejected = workstation("rejected");
  // enrol returns the device id, so the device is rejected while it is still pending and has never
  // held a lease.
  cloud_.admin({"reject", enrol(*rejected)});
  EnrolmentSnapshot s = run(rejected->manager.poll());
  EXPECT_EQ(s.state, EnrolmentState::rejected);
  EXPECT_EQ(s.message, "The platform rejected this device.");

  // Suspended with a valid lease: a warning only, until the lease runs out.
  auto suspended = approvedWorkstation("lab", "suspended");
  cloud_.admin({"suspend", *suspended->manager.snapshot().deviceId});
  s = run(suspended->manager.poll());
  EXPECT_EQ(s.state, EnrolmentState::approved);
  EXPECT_EQ(s.message, "This device is suspended. It will lock when its lease expires.");
  EXPECT_EQ(suspended->host.locked, 0);

  // Suspended without any lease.
  auto waiting = workstation("waiting");
  // With no lease to run out there is nothing to wait for, so the poll locks at once, unlike the
  // approved device above, whose lock count stays 0.
  cloud_.admin({"suspend", enrol(*waiting)});
  EXPECT_EQ(run(waiting->manager.poll()).state, EnrolmentState::locked);
  EXPECT_EQ(waiting->host.locked, 1);

  // The verb also names the workstation's folder, which gives each round a store of its own and
  // lets the restart below open the same one.
  for (const char* verb : {"block", "retire"}) {
    auto w = approvedWorkstation("lab", verb);
    cloud_.admin({verb, *w->manager.snapshot().deviceId});
    EXPECT_EQ(run(w->manager.poll()).state, EnrolmentState::destroyed) << verb;
    EXPECT_EQ(w->host.wiped, 1);
    EXPECT_FALSE(run(w->manager.unlock()));
    for (const char* key : {"device.id", "device.seed", "device.lease", "db.wrapped_master_key"}) {
      EXPECT_FALSE(w->store.read(key)) << verb << " " << key;
    }
    // The next start is a new device.
    auto next = std::make_unique<Workstation>(clock_, client_, platformKeys(), cloud_.dir / verb);
    EXPECT_EQ(run(next->manager.load()).state, EnrolmentState::unenrolled);
  }
}

// The host is told the difference between the old and the new set. From {lab, pharmacy} to
// {finance, lab, pharmacy} finance is added and nothing removed, so one callback is made and the
// other is not.
TEST_F(EnrolmentTest, ReapprovalReportsAddedAndRemovedCapabilities) {
  auto w = approvedWorkstation("lab,pharmacy");
  EXPECT_EQ(approve(*w, "finance,lab,pharmacy").state, EnrolmentState::approved);
  ASSERT_EQ(w->host.expanded.size(), 1u);
  EXPECT_EQ(w->host.expanded[0], CapabilitySet{Capability::finance});
  EXPECT_TRUE(w->host.reduced.empty());

  // A locked device that loses a capability is told of the loss only.
  clock_.advance(hours(24 * 8));
  EXPECT_EQ(run(w->manager.tick()).state, EnrolmentState::locked);
  // The manager's clock returns to the present before the new approval, so the fresh lease is
  // judged near its time of issue and not eight days on.
  clock_.set(SystemClock().deviceNow());
  EnrolmentSnapshot s = approve(*w, "lab,pharmacy,radiology");
  EXPECT_EQ(s.state, EnrolmentState::approved);
  ASSERT_EQ(w->host.reduced.size(), 1u);
  EXPECT_EQ(w->host.reduced[0], CapabilitySet{Capability::finance});
  // Radiology is new in this approval, yet the count stays at 1 from the first round: coming out
  // of a lock, the device reports no expansion.
  EXPECT_EQ(w->host.expanded.size(), 1u);
  EXPECT_EQ(w->store.read("device.capabilities"), "lab,pharmacy,radiology");
}

TEST_F(EnrolmentTest, RenewalRules) {
  auto w = approvedWorkstation("lab");
  const Json held = *w->store.readJson("device.lease");
  const Lease lease(held);
  // The same lease again: already covered, nothing written (a written lease
  // would re-wrap the master key under a fresh nonce).
  const Json wrapped = *w->store.readJson("db.wrapped_master_key");
  // True means that the device is covered, not that something was stored, so a caller must not
  // take it as a sign of a new lease.
  EXPECT_TRUE(run(w->manager.acceptRenewal(lease, std::nullopt)));
  EXPECT_EQ(*w->store.readJson("device.lease"), held);
  EXPECT_EQ(*w->store.readJson("db.wrapped_master_key"), wrapped);

  Json forged = held;
  // Only the expiry changes and the old signature stays. The later date would make this the better
  // lease, so the signature has to be checked before the dates count for anything.
  forged["expires_at"] = "2099-01-01T00:00:00.000Z";
  EXPECT_FALSE(run(w->manager.acceptRenewal(Lease(forged), std::nullopt)));
  EXPECT_EQ(w->manager.snapshot().message, "Renewal refused: badSignature.");

  // Refused with 403 once the lease has run out: the poll finds the device
  // suspended and it locks.
  cloud_.admin({"suspend", *w->manager.snapshot().deviceId});
  clock_.advance(hours(24 * 8));
  EnrolmentSnapshot s = run(w->manager.renewFromCloud());
  EXPECT_EQ(s.state, EnrolmentState::locked);
  EXPECT_EQ(s.message, "This device is suspended. It will lock when its lease expires.");
  // The test requires that the host hears of the lock but leaves open how often, since a renewal
  // and the poll it leads to both run here.
  EXPECT_GE(w->host.locked, 1);
}

}  // namespace
}  // namespace morvanta
