#pragma once

#include <string>
#include <string_view>

namespace morvanta {

// An id that every device works out alike from what it stands for: "0" and
// 25 Crockford base-32 characters of the SHA-256 of "<prefix>:<key>", each
// from a digest byte's low five bits. It has a ULID's length and alphabet.
std::string deterministicId(std::string_view prefix, std::string_view key);

}  // namespace morvanta
