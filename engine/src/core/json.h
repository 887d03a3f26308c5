#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta {

// The deepest nesting of lists and objects read or written. No document of the
// system comes near it; a deeper one would only exhaust the stack.
constexpr std::size_t kMaxJsonDepth = 128;

// Reads JSON text from outside (the wire, the secure store, a table column).
// A "\u" escape of a lone surrogate is read as U+FFFD, so that such a text
// behaves as it does on the other platforms: its canonical bytes carry EF BF BD.
// Any text refused (malformed, a number beyond a double, nesting deeper than
// kMaxJsonDepth) raises FormatError and nothing else.
Json parseJson(std::string_view text);

// Compact JSON text. Invalid UTF-8 in a text is written as U+FFFD. A value
// nested deeper than kMaxJsonDepth raises FormatError.
std::string dumpJson(const Json& value);

// The text, or JSON null when there is none.
Json textOrNull(const std::optional<std::string>& value);

// A number as a 64-bit whole number, a fraction cut; none when the value is no
// number or lies outside 64 bits.
std::optional<std::int64_t> wholeNumber(const Json& value);

// Readers of an event's payload, lenient as projectors must be with another
// device's events: a member that is missing or null is none, as is anything
// when `object` is no object.
// The member's text, or the text form of any other value (12 reads "12").
std::optional<std::string> textAt(const Json& object, std::string_view key);
// wholeNumber of the member.
std::optional<std::int64_t> wholeNumberAt(const Json& object, std::string_view key);
// The member itself, or null when missing or null.
const Json* memberAt(const Json& object, std::string_view key);

}  // namespace morvanta
