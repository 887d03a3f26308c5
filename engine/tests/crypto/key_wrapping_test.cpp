/*
 * Checks the HKDF derivation against a published vector, then the wrapping of a master key under a
 * key derived from an id and two 32-byte inputs. wrap gives a nonce, a ciphertext and a tag, which
 * travel through JSON and back to unwrap. unwrap must return the same master key when everything
 * matches and throw AuthenticationError for each change listed.
 */
#include "crypto/key_wrapping.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "crypto/b64.h"
#include "crypto/hkdf.h"
#include "hex.h"

namespace morvanta {
namespace {

using test::fromHex;
using test::toHex;

TEST(Hkdf, MatchesRfc5869TestCase1) {
  Bytes ikm = fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  Bytes salt = fromHex("000102030405060708090a0b0c");
  Bytes info = fromHex("f0f1f2f3f4f5f6f7f8f9");
  // The 42 bytes asked for exceed one SHA-256 block of 32, so the expansion has to run a second
  // round and cut it short.
  EXPECT_EQ(toHex(hkdfSha256(ikm, salt, info, 42)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

// Members are initialised in the order of declaration, so seed and secret must stand before kek.
// Each test gets a fixture of its own and with it a new master key.
struct Fixture : ::testing::Test {
  Bytes seed = Bytes(32, 0x11);
  Bytes secret = Bytes(32, 0x22);
  SecureBytes kek = KeyWrapping::deriveKek("DEV-1", seed, secret);
  SecureBytes master = KeyWrapping::newMasterKey();
  std::string issuedAt = "2026-03-04T05:06:07.000Z";
};

TEST_F(Fixture, WrapThenUnwrapThroughJson) {
  WrappedKey w = KeyWrapping::wrap(kek, issuedAt, master);
  EXPECT_EQ(w.nonce.size(), 12u);
  // The ciphertext is as long as a 32-byte key, since the tag is kept in mac and not appended.
  EXPECT_EQ(w.ct.size(), 32u);
  EXPECT_EQ(w.mac.size(), 16u);
  Json json = w.toJson();
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "lease_issued_at", "nonce", "ct", "mac"}));
  EXPECT_EQ(json["v"], 1);
  EXPECT_EQ(KeyWrapping::unwrap(kek, WrappedKey::fromJson(json)), master);

  // "v" is not read; unknown members are ignored.
  json.erase("v");
  json["extra"] = true;
  EXPECT_EQ(KeyWrapping::unwrap(kek, WrappedKey::fromJson(json)), master);
}

TEST_F(Fixture, EachWrapDrawsANewNonce) {
  // Key, time and plaintext are the same in both calls, so a fresh nonce is what must make the
  // ciphertexts differ.
  WrappedKey a = KeyWrapping::wrap(kek, issuedAt, master);
  WrappedKey b = KeyWrapping::wrap(kek, issuedAt, master);
  EXPECT_NE(a.nonce, b.nonce);
  EXPECT_NE(a.ct, b.ct);
  EXPECT_NE(KeyWrapping::newMasterKey(), master);
}

TEST_F(Fixture, AnythingElseFailsToAuthenticate) {
  WrappedKey w = KeyWrapping::wrap(kek, issuedAt, master);
  struct Case {
    const char* name;
    SecureBytes kek;
    std::function<void(WrappedKey&)> change;
  };
  // The issue time is authenticated as text: the same instant without its fraction fails. The two
  // inputs of the derivation are not interchangeable either.
  std::vector<Case> cases = {
      {"first and second swapped", KeyWrapping::deriveKek("DEV-1", secret, seed), nullptr},
      {"another salt", KeyWrapping::deriveKek("DEV-2", seed, secret), nullptr},
      {"another secret", KeyWrapping::deriveKek("DEV-1", seed, Bytes(32, 0x23)), nullptr},
      {"same instant written without fraction", kek, [](WrappedKey& k) { k.leaseIssuedAt = "2026-03-04T05:06:07Z"; }},
      {"ciphertext byte", kek, [](WrappedKey& k) { k.ct[0] ^= 1; }},
      {"nonce byte", kek, [](WrappedKey& k) { k.nonce[11] ^= 1; }},
      {"tag byte", kek, [](WrappedKey& k) { k.mac[0] ^= 1; }},
      {"short tag", kek, [](WrappedKey& k) { k.mac.pop_back(); }},
  };
  for (const auto& c : cases) {
    WrappedKey changed = w;
    // The rows that vary the key leave change empty, and calling an empty std::function would
    // throw.
    if (c.change) c.change(changed);
    EXPECT_THROW(KeyWrapping::unwrap(c.kek, changed), AuthenticationError) << c.name;
  }
}

TEST(WrappedKey, FromJsonRefusesMissingOrMistypedMembers) {
  Json good = {{"lease_issued_at", "t"}, {"nonce", "AAAA"}, {"ct", "AAAA"}, {"mac", "AAAA"}};
  for (const char* member : {"lease_issued_at", "nonce", "ct", "mac"}) {
    Json missing = good;
    missing.erase(member);
    EXPECT_THROW(WrappedKey::fromJson(missing), TypeError) << member;
    Json number = good;
    number[member] = 3;
    EXPECT_THROW(WrappedKey::fromJson(number), TypeError) << member;
  }
  Json bad = good;
  // The member has the right type but cannot be decoded: one base64 character carries six bits,
  // less than a byte. Hence FormatError and not TypeError.
  bad["mac"] = "a";
  EXPECT_THROW(WrappedKey::fromJson(bad), FormatError);
}

}  // namespace
}  // namespace morvanta
