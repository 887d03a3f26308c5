/*
 * Pins the exact text that a request signature covers and the signature it yields, then checks
 * what verification turns down. The text is method, path, timestamp, nonce and the body's hash in
 * hex, joined by newlines with none at the end.
 */
#include "cloud/request_signing.h"

#include <gtest/gtest.h>

#include "core/types.h"

namespace morvanta {
namespace {

// Signatures worked out independently (Python's cryptography, seed 32 x 0x07).
TEST(RequestSigning, GoldenStringsAndSignatures) {
  SigningKey key = SigningKey::fromSeed("DEV-1", Bytes(32, 7));
  const std::string ts = "2026-03-04T05:06:07.080Z";
  // Includes 0 and 255, so the hash must be taken over raw bytes and not over text.
  const Bytes raw = {0, 1, 2, 3, 255};
  struct Case {
    std::string text;
    std::string expected;
    std::string signature;
  };
  std::vector<Case> cases = {
      {RequestSigning::stringToSign("POST", "/api/v1/enrol", ts, "01JNQ4Y0AAAAAAAAAAAAAAAAAA",
                                    R"({"pairing_code":"ABCD2345","size":500})"),
       "POST\n/api/v1/enrol\n" + ts +
           "\n01JNQ4Y0AAAAAAAAAAAAAAAAAA\n679d00d8dfe504519413bb97a64110be124c8ec233673220435dde0b0b5e6fce",
       "ffbNGsbKWP-B9IpmWQmOB6HHCIR3VKafO2h7GMaQTbw8TikLc5inQzAuY3h0tpH8ibfOBDfl9qK3QxAfvTqVAw"},
      // No body: the hash of empty input.
      {RequestSigning::stringToSign("GET", "/api/v1/devices/DEV-1/status", ts, "01JNQ4Y0AAAAAAAAAAAAAAAAAB", ""),
       "GET\n/api/v1/devices/DEV-1/status\n" + ts +
           "\n01JNQ4Y0AAAAAAAAAAAAAAAAAB\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "CaQnVGIhgY0QkbERal6Sfql23LZ9KshejHb0ztQhNM_1TORsd100S3ZzSop9M_yupObeK29HlngL1f1Lz_DRDg"},
      // A raw upload: the hash of its bytes, put in place of the empty body's.
      {RequestSigning::stringToSignWithHash("PUT", "/api/v1/devices/DEV-1/blobs/abc", ts,
                                            "01JNQ4Y0AAAAAAAAAAAAAAAAAC", RequestSigning::bodyHash(raw)),
       "PUT\n/api/v1/devices/DEV-1/blobs/abc\n" + ts +
           "\n01JNQ4Y0AAAAAAAAAAAAAAAAAC\nff5d8507b6a72bee2debce2c0054798deaccdc5d8a1b945b6280ce8aa9cba52e",
       "cXzS0a8QLrgAlVglzYlDdck5eicTnnKhxthTNVaEk0sjvD3jfXa-c7MUSYLRF6jhb5pxstgUwgSHrR4VFULRBQ"},
  };
  for (const Case& c : cases) {
    // Comparing the text as well as the signature shows whether a failure lies in the layout or in
    // the signing.
    EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(RequestSigning::sign(key, c.text), c.signature) << c.expected;
    EXPECT_TRUE(RequestSigning::verify(key.verifyingKey(), c.text, c.signature));
  }
}

TEST(RequestSigning, VerifyRefusesAlteredOrMalformedSignatures) {
  SigningKey key = SigningKey::fromSeed("DEV-1", Bytes(32, 7));
  const std::string text = RequestSigning::stringToSign("GET", "/x", "t", "n", "");
  const std::string good = RequestSigning::sign(key, text);
  // One extra character in the text, and on the next line another key, are each enough to void a
  // good signature.
  EXPECT_FALSE(RequestSigning::verify(key.verifyingKey(), text + "x", good));
  EXPECT_FALSE(RequestSigning::verify(SigningKey::fromSeed("k", Bytes(32, 8)).verifyingKey(), text, good));
  // Malformed input must give false and not throw. "AAAA" is well-formed Base64 but decodes to
  // three bytes, far too short for a signature.
  for (const char* bad : {"", "!!!", "AAAA", "a"}) EXPECT_FALSE(RequestSigning::verify(key.verifyingKey(), text, bad));
}

}  // namespace
}  // namespace morvanta
