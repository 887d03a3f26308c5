/*
 * Tests base64url coding, Ed25519 keys, and the signing and checking of whole documents.
 * signDocument works on a copy and places kid and signature in it; verifyDocument must accept the
 * result whatever the order of its members. Checking can end in three ways, which the tests keep
 * apart: true, false for a document that does not match, and an exception for input that cannot be
 * checked at all.
 */
#include "crypto/signing.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "crypto/b64.h"
#include "crypto/canonical_json.h"
#include "hex.h"

namespace morvanta {
namespace {

using test::fromHex;
using test::toHex;

// The published RFC 8032 test seed, so the key and signature made from it can be compared with
// known values.
const char* kSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";

TEST(B64, EncodesUnpaddedUrlSafe) {
  // The bits of FB FF split into 62, 63 and 60, the last filled up with zeros. The URL alphabet
  // writes these as "-", "_" and "8"; the standard one would give "+/8=".
  EXPECT_EQ(B64::encode(Bytes{0xFB, 0xFF}), "-_8");
  EXPECT_EQ(B64::decode("-_8"), (Bytes{0xFB, 0xFF}));
  // Correct padding is accepted when reading, though encode does not write it.
  EXPECT_EQ(B64::decode("-_8="), (Bytes{0xFB, 0xFF}));
  // Six bits go into each character: 256 bits need 43 and 512 need 86.
  EXPECT_EQ(B64::encode(Bytes(32, 7)).size(), 43u);
  EXPECT_EQ(B64::encode(Bytes(64, 7)).size(), 86u);
  EXPECT_EQ(B64::encode(Bytes{}), "");
  EXPECT_EQ(B64::decode(""), Bytes{});
  // Lengths 0 to 9 cover each remainder of a division by three, on which the form of the last
  // group depends.
  for (std::size_t n = 0; n < 10; ++n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 37 + 250));
    EXPECT_EQ(B64::decode(B64::encode(b)), b);
  }
}

TEST(B64, RefusesMalformedText) {
  // "a" and "abcde" leave a single character over, too little for a byte. "+" and "/" belong to
  // the standard alphabet, and the rest have a space or misplaced or surplus padding.
  for (const char* text : {"abcde", "a", "ab+c", "ab/c", "a==", "ab=c", "ab c", "====", "abc=="}) {
    EXPECT_THROW(B64::decode(text), FormatError) << text;
  }
}

TEST(SigningKey, MatchesRfc8032Test1) {
  SigningKey key = SigningKey::fromSeed("dev", fromHex(kSeed));
  EXPECT_EQ(toHex(key.verifyingKey().publicKey()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // Ed25519 signatures are deterministic, so even the signature of an empty message can be
  // compared byte for byte.
  Bytes sig = key.signBytes({});
  EXPECT_EQ(toHex(sig),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0"
            "595bbe24655141438e7a100b");
  EXPECT_TRUE(Verifier::verifyBytes({}, sig, key.verifyingKey()));
  Bytes other{1};
  EXPECT_FALSE(Verifier::verifyBytes(other, sig, key.verifyingKey()));
}

TEST(SigningKey, SeedRestoresTheSameKey) {
  SigningKey a = SigningKey::generate("dev-1");
  SigningKey b = SigningKey::fromSeed("dev-1", a.seedBytes());
  EXPECT_EQ(a.verifyingKey().publicKeyBase64(), b.verifyingKey().publicKeyBase64());
  EXPECT_EQ(a.verifyingKey().publicKeyBase64().size(), 43u);
  EXPECT_NE(SigningKey::generate("x").verifyingKey().publicKey(), a.verifyingKey().publicKey());
  EXPECT_THROW(SigningKey::fromSeed("x", Bytes(31)), ArgumentError);
}

TEST(Verifier, WrongSizesRaiseRatherThanAnswerFalse) {
  SigningKey key = SigningKey::generate("k");
  // A wrong length is a mistake by the caller; answering false would make it look like a signature
  // that does not match.
  EXPECT_THROW(Verifier::verifyBytes({}, Bytes(63), key.verifyingKey()), ArgumentError);
  EXPECT_THROW(Verifier::verifyBytes({}, Bytes(64), VerifyingKey("k", Bytes(31))), ArgumentError);
}

TEST(SignDocument, SignsACopyWithKidAndSignatureLast) {
  SigningKey key = SigningKey::fromSeed("hub-1", fromHex(kSeed));
  // The old kid is overwritten where it stands, while the old signature is taken out and a new one
  // added at the end: type, kid, signature, n becomes type, kid, n, signature.
  Json doc = {{"type", "lease"}, {"kid", "old"}, {"signature", "stale"}, {"n", 5}};
  Json signedDoc = key.signDocument(doc);
  EXPECT_EQ(doc["kid"], "old");  // the caller's document is unchanged
  std::vector<std::string> keys;
  for (auto it = signedDoc.begin(); it != signedDoc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "kid", "n", "signature"}));
  EXPECT_EQ(signedDoc["kid"], "hub-1");
  EXPECT_EQ(signedDoc, key.signDocument(doc));  // deterministic
  EXPECT_TRUE(Verifier::verifyDocument(signedDoc, key.verifyingKey()));
}

TEST(VerifyDocument, Verdicts) {
  SigningKey key = SigningKey::generate("hub-1");
  Json good = key.signDocument({{"type", "lease"}, {"issued_at", "2026-01-01T00:00:00.000Z"}, {"n", 1}});

  // Inserts the members back to front, which puts the signature first.
  Json reordered = Json::object();
  for (auto it = good.rbegin(); it != good.rend(); ++it) reordered[it.key()] = it.value();
  EXPECT_TRUE(Verifier::verifyDocument(reordered, key.verifyingKey()));

  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // Each change is made on a fresh copy of the good document. A signature that is missing, of the
  // wrong type or impossible to decode gives false, not an exception.
  std::vector<Case> falseCases = {
      {"kid changed", [](Json& d) { d["kid"] = "hub-2"; }},
      {"kid missing", [](Json& d) { d.erase("kid"); }},
      {"signature missing", [](Json& d) { d.erase("signature"); }},
      {"signature a number", [](Json& d) { d["signature"] = 7; }},
      {"signature not base64url", [](Json& d) { d["signature"] = "not*base64"; }},
      {"member changed", [](Json& d) { d["n"] = 2; }},
      {"member added", [](Json& d) { d["extra"] = "x"; }},
  };
  for (const auto& c : falseCases) {
    Json d = good;
    c.change(d);
    EXPECT_FALSE(Verifier::verifyDocument(d, key.verifyingKey())) << c.name;
  }
  // A missing signature is false without touching the key, even a broken one.
  Json unsignedDoc = {{"kid", "k"}};
  EXPECT_FALSE(Verifier::verifyDocument(unsignedDoc, VerifyingKey("k", Bytes(3))));

  // Errors other than a malformed signature reach the caller.
  Json withDouble = good;
  // Canonical encoding refuses doubles, so there are no bytes to check the signature against.
  withDouble["x"] = 0.5;
  EXPECT_THROW(Verifier::verifyDocument(withDouble, key.verifyingKey()), ArgumentError);
  Json shortSig = good;
  // Ten bytes decode without trouble but cannot be a signature, so this raises, unlike text that
  // does not decode.
  shortSig["signature"] = B64::encode(Bytes(10));
  EXPECT_THROW(Verifier::verifyDocument(shortSig, key.verifyingKey()), ArgumentError);
}

TEST(VerifyingKey, FromBase64PassesDecodingErrorsOn) {
  EXPECT_THROW(VerifyingKey::fromBase64("k", "abcde"), FormatError);
  SigningKey key = SigningKey::generate("k");
  VerifyingKey again = VerifyingKey::fromBase64("k", key.verifyingKey().publicKeyBase64());
  EXPECT_EQ(again.publicKey(), key.verifyingKey().publicKey());
}

}  // namespace
}  // namespace morvanta
