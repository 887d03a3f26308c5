#pragma once

#include <string>
#include <string_view>

namespace morvanta {

// One path segment as sent: ids, hashes and file names from other devices
// may hold any character, so all but the unreserved ones are %-escaped.
std::string pathSegment(std::string_view text);

// The inverse of pathSegment: each "%" and two hex digits becomes its byte;
// anything else, a stray "%" included, is kept as it stands.
std::string percentDecoded(std::string_view text);

}  // namespace morvanta
