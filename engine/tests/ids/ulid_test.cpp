#include "ids/ulid.h"

#include <gtest/gtest.h>

#include <chrono>

namespace morvanta {
namespace {

using namespace std::chrono_literals;

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// A generator over a clock the test moves and a random source that counts its draws.
struct Harness {
  Instant now = Instant{1767225600000000us};  // 2026-01-01T00:00:00Z
  int draws = 0;
  std::uint8_t fill = 0x00;
  UlidGenerator gen{[this](std::span<std::uint8_t> out) {
                      ++draws;
                      for (auto& b : out) b = fill;
                    },
                    [this] { return now; }};
};

// Adds one to a base-32 text, carrying.
std::string plusOne(std::string s) {
  for (std::size_t i = s.size(); i-- > 0;) {
    std::size_t v = std::string(kAlphabet).find(s[i]);
    if (v < 31) {
      s[i] = kAlphabet[v + 1];
      return s;
    }
    s[i] = '0';
  }
  return s;
}

TEST(Ulid, EncodesTimeThenRandomInCrockfordBase32) {
  Harness h;
  h.fill = 0xFF;
  std::string id = h.gen.next();
  ASSERT_EQ(id.size(), 26u);
  EXPECT_EQ(id.substr(0, 10), "01KDVDNA00");  // 1767225600000 ms
  EXPECT_EQ(id.substr(10), "ZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(h.draws, 1);  // the first call always draws, never uses the zero bytes
}

TEST(Ulid, SameMillisecondCountsUpWithCarry) {
  Harness h;
  h.fill = 0x00;
  std::string first = h.gen.next();
  EXPECT_EQ(first.substr(10), "0000000000000000");
  std::string second = h.gen.next();
  EXPECT_EQ(second.substr(0, 10), first.substr(0, 10));
  EXPECT_EQ(second.substr(10), plusOne(first.substr(10)));
  EXPECT_EQ(h.draws, 1);

  // A random part ending in Z carries into the digit before it.
  Harness z;
  z.fill = 0x1F;  // ...binary 00011111 repeated: the last 5 bits are 11111
  std::string a = z.gen.next();
  ASSERT_EQ(a.back(), 'Z');
  std::string b = z.gen.next();
  EXPECT_EQ(b.substr(10), plusOne(a.substr(10)));
  EXPECT_EQ(b.back(), '0');
}

TEST(Ulid, KeepsRisingWhenTheClockGoesBack) {
  Harness h;
  std::string first = h.gen.next();
  h.now -= 1h;
  std::string second = h.gen.next();
  EXPECT_GT(second, first);
  EXPECT_EQ(second.substr(0, 10), first.substr(0, 10));
  h.now += 2h;
  std::string third = h.gen.next();
  EXPECT_GT(third, second);
  EXPECT_NE(third.substr(0, 10), first.substr(0, 10));
  EXPECT_EQ(h.draws, 2);
}

TEST(Ulid, WrapOfAllOnesAdvancesTheTime) {
  Harness h;
  h.fill = 0xFF;
  std::string first = h.gen.next();
  std::string second = h.gen.next();
  EXPECT_EQ(second.substr(0, 10), plusOne(first.substr(0, 10)));
  EXPECT_EQ(second.substr(10), "0000000000000000");
  EXPECT_GT(second, first);
}

TEST(Ulid, DefaultGeneratorMakesDistinctRisingIds) {
  UlidGenerator gen;
  std::string prev = gen.next();
  for (int i = 0; i < 1000; ++i) {
    std::string id = gen.next();
    ASSERT_GT(id, prev);
    for (char c : id) ASSERT_NE(std::string(kAlphabet).find(c), std::string::npos);
    prev = id;
  }
}

}  // namespace
}  // namespace morvanta
