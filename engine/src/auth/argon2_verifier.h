#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/task.h"
#include "core/types.h"

namespace morvanta::inline auth {

// An Argon2id hash in PHC string form, as the portal sets it:
// "$argon2id$v=19$m=<KiB>,t=<iterations>,p=<lanes>$<salt>$<hash>".
struct Argon2Phc {
  std::uint64_t memoryKib = 0;
  std::uint64_t iterations = 0;
  std::uint64_t parallelism = 0;
  Bytes salt;
  Bytes hash;

  // Raises FormatError naming the first thing wrong with the text.
  static Argon2Phc parse(std::string_view text);

  // False for parameters no sane portal hash has: one such string would
  // otherwise hang or exhaust the workstation at every attempt.
  bool withinBounds() const;

  // True when the secret's UTF-8 bytes derive the stored hash. Derives on a
  // worker thread of its own; the caller's thread only awaits the result.
  Task<bool> verify(std::string_view secret) const;
};

class Argon2Verifier {
 public:
  // False for a string that does not parse.
  static Task<bool> verify(std::string_view phc, std::string_view secret);
};

// Compares in constant time: never stops at the first difference.
bool constantTimeEqual(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize);

}  // namespace morvanta::auth
