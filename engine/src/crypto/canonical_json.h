#pragma once

#include <cstddef>
#include <string_view>

#include "core/types.h"

namespace morvanta::CanonicalJson {

// The one byte form that every signature covers: no whitespace, object members
// sorted by their UTF-16 code units, texts escaped only below U+0020, integers
// in plain decimal. Doubles and other non-JSON values raise ArgumentError;
// nesting deeper than kMaxJsonDepth, or two keys of one object that write the
// same text, raise FormatError.
Bytes encode(const Json& document);
// Appends what encode writes for `value` when it stands `depth` levels deep
// inside an enclosing document (those levels count towards kMaxJsonDepth),
// for a document written member by member.
void append(Bytes& out, const Json& value, std::size_t depth);
// Appends a text as encode writes it.
void appendText(Bytes& out, std::string_view text);

// Orders two texts as the UTF-16 code units of what encode writes for them
// (ill-formed UTF-8 and surrogates as U+FFFD). Negative, zero or positive like
// strcmp; zero for texts that write the same. A total order on every byte string.
int compareUtf16(std::string_view a, std::string_view b);

}  // namespace morvanta::CanonicalJson
