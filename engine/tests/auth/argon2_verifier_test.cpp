/*
 * Checks password verification against hashes made by a separate tool, so an error in the
 * implementation cannot hide by agreeing with itself. The tests go from known answers to accepted
 * spellings, then to parse failures and cost bounds, and end with the byte comparison. Those that
 * verify a secret go through the fixture, which runs the asynchronous call to its end and hands
 * back a plain bool.
 */
#include "auth/argon2_verifier.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/errors.h"
#include "run_task.h"

namespace morvanta {
namespace {

// Made offline with Debian's `argon2` command, for example
//   printf '%s' 'correct horse' | argon2 saltsalt01 -id -m 3 -t 1 -p 1 -l 32 -e
const std::string kCorrectHorse =
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwMQ$TaPdhnqwS0qSSGhs939ddBa4CmyIlYKuRGZ9b6oiYEY";
// 'pässwörd ✓' (UTF-8), salt 'naïve-salt-16b', -m 4 -t 2 -p 2 -l 16.
const std::string kNonAscii = "$argon2id$v=19$m=16,t=2,p=2$bmHDr3ZlLXNhbHQtMTZi$vMn22O7Kxmd7z2RPTEfVFA";
// 'correct horse', salt 'saltsalt05', -l 64.
const std::string kLong =
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwNQ$loLyOewEkfwY4BvzFPeOd8lEugdyH67m/"
    "V21XgpUux5NoiSMLJjsfxsr7waYRJilvrEsvxfOJsGf2ueg8VhEYw";

// GoogleTest builds a new fixture for each test, so no test shares an `io_context` with another.
struct Argon2Test : ::testing::Test {
  boost::asio::io_context io;
  bool verify(const std::string& phc, const std::string& secret) {
    return test::runTask(io, Argon2Verifier::verify(phc, secret));
  }
};

// The three hashes differ in salt and output length, and one also in its costs. The wrong secrets
// are near misses, such as one changed letter or a trailing space, so trimming or case folding
// would show up here.
TEST_F(Argon2Test, KnownAnswersFromTheArgon2Tool) {
  EXPECT_TRUE(verify(kCorrectHorse, "correct horse"));
  EXPECT_FALSE(verify(kCorrectHorse, "correct horsE"));
  EXPECT_FALSE(verify(kCorrectHorse, ""));
  // The escapes have to compile to UTF-8, because those are the bytes the tool hashed.
  EXPECT_TRUE(verify(kNonAscii, "p\u00e4ssw\u00f6rd \u2713"));
  EXPECT_FALSE(verify(kNonAscii, "passwords \u2713"));
  EXPECT_TRUE(verify(kLong, "correct horse"));
  EXPECT_FALSE(verify(kLong, "correct horse "));
}

TEST_F(Argon2Test, PaddedAndUrlSafeFieldsAreAccepted) {
  // Salt "c2FsdHNhbHQwMQ==" padded; the hash's "/" and "+" written "_" and "-".
  std::string padded = kCorrectHorse;
  // The 10-byte salt takes 14 base64 characters, two short of a multiple of four, hence two "=".
  padded.replace(padded.find("c2FsdHNhbHQwMQ"), 14, "c2FsdHNhbHQwMQ==");
  EXPECT_TRUE(verify(padded, "correct horse"));
  std::string urlSafe = kLong;
  for (char& c : urlSafe) c = c == '/' ? '_' : c == '+' ? '-' : c;
  // Makes sure the swap changed something; otherwise the next check would only repeat the known
  // answer.
  ASSERT_NE(urlSafe, kLong);
  EXPECT_TRUE(verify(urlSafe, "correct horse"));
}

TEST_F(Argon2Test, ParseErrorsInTheirOrder) {
  // The rows follow the parser's stages: shape, version, parameters, base64, then empty fields.
  // The "missing version" row ends in "$" to keep the number of fields right, so it passes the
  // shape check and fails at the version.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not an argon2id PHC string"},
      {"$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "not an argon2id PHC string"},
      {"$argon2d$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "not an argon2id PHC string"},
      {"$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g$x", "not an argon2id PHC string"},
      {"x$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "not an argon2id PHC string"},
      {"$argon2id$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g$", "missing version"},
      {"$argon2id$v=16$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "unsupported argon2 version"},
      {"$argon2id$v=19x$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "unsupported argon2 version"},
      {"$argon2id$v=19$t=1,m=8,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "bad argon2 parameters"},
      {"$argon2id$v=19$m=8,t=1$c2FsdHNhbHQ$aGFzaGhhc2g", "bad argon2 parameters"},
      {"$argon2id$v=19$m=8,t=-1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", "bad argon2 parameters"},
      {"$argon2id$v=19$m=8,t=1,p=1,k=2$c2FsdHNhbHQ$aGFzaGhhc2g", "bad argon2 parameters"},
      {"$argon2id$v=16$t=1$c2FsdHNhbHQ$aGFzaGhhc2g", "unsupported argon2 version"},  // first failure wins
      {"$argon2id$v=19$m=8,t=1,p=1$c2Fs*HNhbHQ$aGFzaGhhc2g", "bad base64 in PHC string"},
      {"$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2gxy", "bad base64 in PHC string"},  // 1 mod 4
      {"$argon2id$v=19$m=8,t=1,p=1$$aGFzaGhhc2g", "empty salt or hash"},
      {"$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$", "empty salt or hash"},
  };
  for (const auto& [text, message] : cases) {
    try {
      Argon2Phc::parse(text);
      ADD_FAILURE() << "parsed: " << text;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.what(), message) << text;
    }
    // The same text that makes parse() throw must make verify() answer false, not throw.
    EXPECT_FALSE(verify(text, "secret")) << text;
  }

  Argon2Phc phc = Argon2Phc::parse(kNonAscii);
  EXPECT_EQ(phc.memoryKib, 16u);
  EXPECT_EQ(phc.iterations, 2u);
  EXPECT_EQ(phc.parallelism, 2u);
  EXPECT_EQ(std::string(phc.salt.begin(), phc.salt.end()), "na\u00efve-salt-16b");
  // The 22 base64 characters of this hash decode to 16 bytes.
  EXPECT_EQ(phc.hash.size(), 16u);
}

// Outside these bounds nothing is derived: the answer is false at once,
// however costly the parameters ask to be.
TEST_F(Argon2Test, ParametersOutsideTheBoundsAnswerFalseWithoutDeriving) {
  const std::string salt = "c2FsdHNhbHQwMQ";
  const std::string hash32 = "TaPdhnqwS0qSSGhs939ddBa4CmyIlYKuRGZ9b6oiYEY";
  // The defaults are the salt and hash of `kCorrectHorse`, so a case changes only the field it is
  // about.
  auto phc = [&](const std::string& params, const std::string& s = "c2FsdHNhbHQwMQ",
                 const std::string& h = "TaPdhnqwS0qSSGhs939ddBa4CmyIlYKuRGZ9b6oiYEY") {
    return "$argon2id$v=19$" + params + "$" + s + "$" + h;
  };
  // Most limits are tried from both sides: 1048576 KiB is in and one more is out, as are 16 and 17
  // passes. For 17 lanes the memory is 136, which is 8 × 17, so the lane count alone is at fault;
  // 15 KiB for 2 lanes falls short of the 16 they need.
  const std::vector<std::pair<std::string, bool>> cases = {
      {phc("m=1048576,t=1,p=1"), true},
      {phc("m=1048577,t=1,p=1"), false},
      {phc("m=99999999999999999999999,t=1,p=1"), false},  // beyond 64 bits
      {phc("m=8,t=16,p=1"), true},
      {phc("m=8,t=17,p=1"), false},
      {phc("m=8,t=4294967296,p=1"), false},
      {phc("m=8,t=0,p=1"), false},
      {phc("m=8,t=1,p=0"), false},
      {phc("m=128,t=1,p=16"), true},
      {phc("m=136,t=1,p=17"), false},
      {phc("m=15,t=1,p=2"), false},  // under Argon2's 8 KiB a lane
      {phc("m=8,t=1,p=1", salt, "AAAAAAAAAAAAAAAAAAAAAA"), true},           // 16 bytes
      {phc("m=8,t=1,p=1", salt, "AAAAAAAAAAAAAAAAAAAA"), false},            // 15 bytes
      {phc("m=8,t=1,p=1", salt, std::string(86, 'A')), true},               // 64 bytes
      {phc("m=8,t=1,p=1", salt, std::string(88, 'A')), false},              // 66 bytes
      {phc("m=8,t=1,p=1", "c2FsdHNh", hash32), false},                      // 6-byte salt
  };
  for (const auto& [text, within] : cases) {
    // Parsing must succeed for every row, even the number beyond 64 bits; it is withinBounds()
    // that turns it down.
    EXPECT_EQ(Argon2Phc::parse(text).withinBounds(), within) << text;
    // Rows within the bounds are not verified, as the largest would fill a full GiB of memory.
    if (!within) {
      EXPECT_FALSE(verify(text, "correct horse")) << text;
    }
  }
  // A wrong cost within the bounds derives something else.
  EXPECT_FALSE(verify(phc("m=8,t=2,p=1"), "correct horse"));
  // Shows that the string built from the defaults does verify, so the false above comes from the
  // changed cost alone.
  EXPECT_TRUE(verify(phc("m=8,t=1,p=1"), "correct horse"));
}

TEST(ConstantTimeEqual, LengthsAndBytes) {
  const std::uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
  EXPECT_TRUE(constantTimeEqual(a, 3, a, 3));
  EXPECT_FALSE(constantTimeEqual(a, 3, b, 3));
  // The same bytes with a shorter length: a matching prefix is not enough.
  EXPECT_FALSE(constantTimeEqual(a, 3, a, 2));
  // Two empty ranges are equal even though their pointers differ.
  EXPECT_TRUE(constantTimeEqual(a, 0, b, 0));
}

}  // namespace
}  // namespace morvanta
