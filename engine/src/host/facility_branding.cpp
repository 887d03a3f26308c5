/*
 * Turns the facility's branding document into a value, with defaults for what is absent. Two
 * readers decide how strict a member is: textOrNull throws on a wrong type, while optionalText
 * treats it as absent. fromDocument applies them member by member and takes the logo bytes from
 * its caller, since the document holds only a reference to them, which logoBlobOf reads.
 */
#include "host/facility_branding.h"

#include <cctype>
#include <sstream>

#include "core/errors.h"

namespace morvanta {
namespace {

bool blank(const std::string& text) {
  for (unsigned char c : text) {
    if (!std::isspace(c)) return false;
  }
  return true;
}

// Gives null alike for a document that is no object, an absent key and an explicit null, so
// callers need one test. The pointer leads into the document and is good only while that stays
// unchanged.
const Json* member(const Json& document, const char* key) {
  if (!document.is_object()) return nullptr;
  auto it = document.find(key);
  return it == document.end() || it->is_null() ? nullptr : &*it;
}

// A text or null; TypeError for any other kind.
std::optional<std::string> textOrNull(const Json& document, const char* key) {
  const Json* value = member(document, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) throw TypeError(std::string("branding \"") + key + "\" must be a text");
  return value->get<std::string>();
}

// A text that is not blank, kept untrimmed; anything else is none.
std::optional<std::string> optionalText(const Json& document, const char* key) {
  const Json* value = member(document, key);
  if (value == nullptr || !value->is_string() || blank(value->get_ref<const std::string&>())) return std::nullopt;
  return value->get<std::string>();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Argb> parseHexColour(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::size_t first = text->find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return std::nullopt;
  const std::string value = text->substr(first, text->find_last_not_of(" \t\r\n\f\v") - first + 1);
  // The length test bars "#abc" and eight-digit colours, and makes the indices 1 to 6 below valid.
  if (value.size() != 7 || value[0] != '#') return std::nullopt;
  // Starts as the alpha byte, which six shifts of four bits carry to the top: "#1E88E5" goes
  // through 0xFF1 and 0xFF1E to 0xFF1E88E5.
  Argb colour = 0xFF;
  for (std::size_t i = 1; i < 7; ++i) {
    const int digit = hexDigit(value[i]);
    if (digit < 0) return std::nullopt;
    colour = (colour << 4) | static_cast<Argb>(digit);
  }
  return colour;
}

std::string initialsOf(const std::string& text) {
  std::string cleaned = text;
  // An apostrophe splits a word too: "St. Mary's Clinic" becomes St, Mary, s and Clinic, which
  // gives "SMS".
  for (char& c : cleaned) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(u < 0x80 && std::isalnum(u))) c = ' ';
  }
  std::istringstream words(cleaned);
  std::string out;
  for (std::string word; out.size() < 3 && words >> word;) {
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "of" || lower == "and" || lower == "the" || lower == "for") continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(word.front()))));
  }
  return out;
}

FacilityBranding FacilityBranding::fromDocument(const Json& document, std::optional<Bytes> logo) {
  FacilityBranding b;
  b.name = textOrNull(document, "name").value_or("");
  b.shortName = textOrNull(document, "short_name").value_or("");
  b.motto = optionalText(document, "motto");
  // A text that is no colour falls back to the default, whereas a number here throws in
  // textOrNull.
  b.primaryColour = parseHexColour(textOrNull(document, "primary_colour")).value_or(kDefaultColour);
  if (const Json* lines = member(document, "letterhead_lines")) {
    if (!lines->is_array()) throw TypeError("branding \"letterhead_lines\" must be a list");
    for (const Json& line : *lines) {
      // Entries of other kinds are dropped without an error; the rest keep their order.
      if (line.is_string()) b.letterheadLines.push_back(line.get<std::string>());
    }
  }
  b.nhiaNumber = optionalText(document, "nhia_number");
  b.dailyQuote = optionalText(document, "daily_quote");
  b.logo = std::move(logo);
  return b;
}

std::optional<std::string> FacilityBranding::logoBlobOf(const Json& document) {
  return optionalText(document, "logo_blob");
}

std::string FacilityBranding::initials() const {
  if (!name.empty()) return initialsOf(name);
  if (!shortName.empty()) return initialsOf(shortName);
  return initialsOf("Morvanta");
}

}  // namespace morvanta
