#pragma once

// A prefilter for rows whose text is judged in C++ after reading.
#include <cstddef>
#include <string>
#include <string_view>

namespace morvanta {

// An SQL condition true for every row whose `column` may hold one of `count`
// ASCII texts (bound in order, one "?" each) once read and upper-cased: the
// column upper-cased contains one, or it holds an escape, which only the
// reading can judge, or "ß", the one character beyond ASCII whose upper
// case ("SS") is ASCII, so that SQL's ASCII upper() misses none. False for
// no texts.
inline std::string mayHoldUpperCased(std::string_view column, std::size_t count) {
  if (count == 0) return "0";
  const std::string c(column);
  std::string out = "(instr(" + c + ", '\\') > 0 OR instr(" + c + ", '\u00DF') > 0";
  for (std::size_t i = 0; i < count; ++i) out += " OR instr(upper(" + c + "), ?) > 0";
  return out + ")";
}

}  // namespace morvanta
