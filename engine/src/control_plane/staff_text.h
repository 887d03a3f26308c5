#pragma once

// Text rules the staff events and lookups share, so that an address is
// stored and looked up the same way.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace morvanta::inline control_plane::staff_text {

inline std::string trimmed(std::string_view s) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A sign-in address: trimmed and lower-cased.
inline std::string emailKey(std::string_view address) {
  std::string s = trimmed(address);
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return s;
}

}  // namespace morvanta::control_plane::staff_text
