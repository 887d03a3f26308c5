/*
 * Holds the control plane's text and date helpers, none of which touch the database. Search text
 * is decoded one code point at a time, reduced to lower-case ASCII words and then split on the
 * spaces that reduction leaves.
 */
#include "control_plane/control_plane.h"

#include <algorithm>
#include <cstdio>

#include "core/json.h"

namespace morvanta::inline control_plane {
namespace {

// One code point of UTF-8, or none for a malformed byte (taken as one byte).
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  // Needs i inside the text. Bytes E2 84 AA give length 3 and mask 0x0F, so cp goes 0x2, 0x84,
  // 0x212A, the Kelvin sign, and i moves on by 3.
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return std::nullopt;
  }
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((c >> 6) != 0x2) {
      // Skips only the lead byte, so a valid character right after a broken sequence is still
      // read.
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

}  // namespace

std::string normaliseSearch(std::string_view text) {
  std::string out;
  // A separator is only remembered, and its space is written when the next kept character arrives.
  // Runs therefore collapse and neither end gets a space: " Co--Amoxiclav 625mg!" becomes "co
  // amoxiclav 625mg".
  bool separated = false;
  auto keep = [&](char c) {
    if (separated && !out.empty()) out += ' ';
    separated = false;
    out += c;
  };
  for (std::size_t i = 0; i < text.size();) {
    std::optional<char32_t> cp = decode(text, i);
    // Only these lower-case into "a" to "z": ASCII capitals, the Kelvin sign,
    // and the dotted capital I (to "i" and a combining dot, which separates).
    if (cp && *cp >= U'A' && *cp <= U'Z') {
      keep(static_cast<char>(*cp - U'A' + U'a'));
    } else if (cp && ((*cp >= U'a' && *cp <= U'z') || (*cp >= U'0' && *cp <= U'9'))) {
      keep(static_cast<char>(*cp));
    } else if (cp && *cp == U'\u212A') {
      keep('k');
    } else if (cp && *cp == U'\u0130') {
      keep('i');
      separated = true;
    } else {
      separated = true;
    }
  }
  return out;
}

std::vector<std::string> searchWords(std::string_view text) {
  std::vector<std::string> words;
  const std::string normalised = normaliseSearch(text);
  // A plain split: the fuzzing build's clang cannot compile views over this library.
  std::size_t start = 0;
  while (start <= normalised.size()) {
    // With no space left, find returns npos and min brings it down to the size; start then passes
    // the size and the loop ends.
    const std::size_t end = std::min(normalised.find(' ', start), normalised.size());
    if (end > start) words.emplace_back(normalised, start, end - start);
    start = end + 1;
  }
  return words;
}

std::vector<std::string> ControlPlane::list(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  Json value = parseJson(text);
  if (!value.is_array()) return out;
  // Elements that are not strings are kept as their JSON text, so [1,"a"] gives "1" and "a".
  for (const auto& element : value) out.push_back(element.is_string() ? element.get<std::string>() : dumpJson(element));
  return out;
}

namespace {
std::string formatDate(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}
}  // namespace

std::string ControlPlane::isoDate(std::chrono::sys_time<std::chrono::microseconds> at) {
  // Floor rounds towards the past, so a moment just before 1970 gives 1969-12-31, where truncation
  // would give 1970-01-01.
  return formatDate(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(at)});
}

std::string ControlPlane::isoDate(std::chrono::local_time<std::chrono::microseconds> at) {
  return formatDate(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(at)});
}

}  // namespace morvanta::control_plane
