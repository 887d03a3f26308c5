#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta {

// An opaque colour as 0xAARRGGBB.
using Argb = std::uint32_t;

// "#" and six hexadecimal digits of either case, blanks around allowed;
// none for anything else.
std::optional<Argb> parseHexColour(const std::optional<std::string>& text);

// Up to three upper-case initials of the words of a text, leaving out "of",
// "and", "the" and "for"; anything but ASCII letters and digits splits words.
std::string initialsOf(const std::string& text);

// The facility as the portal brands it. A value: the host replaces it at
// every facility refresh.
struct FacilityBranding {
  static constexpr Argb kDefaultColour = 0xFF1E88E5;

  std::string name;
  std::string shortName;
  std::optional<std::string> motto;
  Argb primaryColour = kDefaultColour;
  std::optional<Bytes> logo;
  std::vector<std::string> letterheadLines;
  std::optional<std::string> nhiaNumber;
  std::optional<std::string> dailyQuote;

  // TypeError when "name", "short_name" or "primary_colour" is neither a text
  // nor null, or "letterhead_lines" neither an array nor null.
  static FacilityBranding fromDocument(const Json& document, std::optional<Bytes> logo);
  // The "logo_blob" reference, when it is a text that is not blank.
  static std::optional<std::string> logoBlobOf(const Json& document);

  bool unnamed() const { return name.empty() && shortName.empty(); }
  // Of the name, else the short name, else "Morvanta".
  std::string initials() const;

  bool operator==(const FacilityBranding&) const = default;
};

}  // namespace morvanta
