/*
 * Runs DeviceIdentity against a real FileSecureStore in a temporary folder. Each call to start()
 * builds another store over that folder, so whatever a later store reads has gone through the
 * files and not through memory. The tests follow the entries device.seed and device.id from first
 * creation through enrolment, a restart, a wipe and a damaged seed. The last test covers the
 * store's JSON entries alone.
 */
#include "identity/device_identity.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "crypto/b64.h"
#include "secure_store/file_secure_store.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

// GoogleTest builds a new fixture for each test, so the folder is shared by the starts within one
// test but not between tests.
class DeviceIdentityTest : public ::testing::Test {
 protected:
  // A start of the app: a new store over the same folder.
  FileSecureStore start(const std::string& instance = "") { return FileSecureStore(instance, dir_.path()); }

  test::TempDir dir_;
};

TEST_F(DeviceIdentityTest, KeepsOneKeyPairAcrossStartsAndOnePerInstance) {
  FileSecureStore first = start();
  DeviceIdentity identity = DeviceIdentity::loadOrCreate(first);
  EXPECT_EQ(identity.keyId(), "enrolling");
  EXPECT_EQ(identity.publicKey(), identity.signingKey().verifyingKey().publicKeyBase64());
  // A 32-byte key takes 43 base64 characters without padding: 30 bytes give 40, and the last 2
  // bytes give 3.
  EXPECT_EQ(identity.publicKey().size(), 43u);
  Bytes storedSeed = B64::decode(first.read("device.seed").value());
  EXPECT_EQ(SecureBytes(storedSeed.begin(), storedSeed.end()), identity.seedBytes());

  FileSecureStore second = start();
  EXPECT_EQ(DeviceIdentity::loadOrCreate(second).publicKey(), identity.publicKey());
  EXPECT_EQ(second.read("device.seed"), first.read("device.seed"));

  // Same folder, different instance name: the seed found must not be the one written above.
  FileSecureStore other = start("ward-2");
  EXPECT_NE(DeviceIdentity::loadOrCreate(other).publicKey(), identity.publicKey());
}

TEST_F(DeviceIdentityTest, TheAssignedDeviceIdBecomesTheKeyIdOfTheSameKeyPair) {
  FileSecureStore store = start();
  DeviceIdentity enrolling = DeviceIdentity::loadOrCreate(store);
  DeviceIdentity enrolled = enrolling.withDeviceId(store, "01JDEVICE");
  EXPECT_EQ(enrolled.keyId(), "01JDEVICE");
  EXPECT_EQ(enrolled.publicKey(), enrolling.publicKey());
  EXPECT_EQ(store.read("device.id"), "01JDEVICE");

  FileSecureStore next = start();
  DeviceIdentity reloaded = DeviceIdentity::loadOrCreate(next);
  EXPECT_EQ(reloaded.keyId(), "01JDEVICE");
  // Signed after the restart but checked against the public key from before enrolment, so this
  // fails if the new key id came with a new key pair.
  Json signed_ = reloaded.signingKey().signDocument({{"type", "lease"}});
  EXPECT_TRUE(Verifier::verifyDocument(signed_, VerifyingKey::fromBase64("01JDEVICE", enrolling.publicKey())));
}

TEST_F(DeviceIdentityTest, AWipedStoreStartsANewIdentity) {
  FileSecureStore store = start();
  DeviceIdentity old = DeviceIdentity::loadOrCreate(store).withDeviceId(store, "01JDEVICE");
  // Both entries must go: a surviving device.id would show in keyId(), a surviving seed in
  // publicKey().
  store.destroyAll();
  DeviceIdentity fresh = DeviceIdentity::loadOrCreate(store);
  EXPECT_EQ(fresh.keyId(), "enrolling");
  EXPECT_NE(fresh.publicKey(), old.publicKey());
}

TEST_F(DeviceIdentityTest, AStoredSeedThatDoesNotDecodeFailsTheStart) {
  // 31 and 33 bytes are valid base64 but lie just either side of the 32-byte seed length.
  for (std::string seed : {std::string("not base64!"), B64::encode(Bytes(31, 1)), B64::encode(Bytes(33, 1)),
                           std::string()}) {
    FileSecureStore store = start();
    store.write("device.seed", seed);
    try {
      DeviceIdentity::loadOrCreate(store);
      ADD_FAILURE() << seed;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "the stored device seed does not decode");
      EXPECT_EQ(e.source(), "");  // the seed is never quoted
    }
    // The broken seed is not silently replaced by a new identity.
    EXPECT_EQ(store.read("device.seed"), seed);
  }
}

TEST_F(DeviceIdentityTest, JsonEntriesMustBeObjects) {
  FileSecureStore store = start();
  EXPECT_EQ(store.readJson("device.lease"), std::nullopt);
  store.writeJson("device.lease", {{"type", "lease"}, {"secret", "c2VjcmV0"}});
  // The text is compared exactly, so members must keep insertion order; sorted keys would put
  // secret before type.
  EXPECT_EQ(store.read("device.lease"), R"({"type":"lease","secret":"c2VjcmV0"})");
  EXPECT_EQ(store.readJson("device.lease"), (Json{{"type", "lease"}, {"secret", "c2VjcmV0"}}));
  EXPECT_THROW(store.writeJson("device.lease", Json::array()), ArgumentError);

  // The first two are valid JSON but not objects; the third lacks its closing brace.
  for (const char* text : {R"(["a"])", "3", R"({"secret": "c2VjcmV0")"}) {
    store.write("device.lease", text);
    try {
      store.readJson("device.lease");
      ADD_FAILURE() << text;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.source(), "") << text;
    }
  }
}

}  // namespace
}  // namespace morvanta
