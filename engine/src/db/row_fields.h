#pragma once

// A row's columns read straight into the fields of a value that already
// stands where it is kept, reusing the room its texts have: a list made of
// thousands of rows then makes no whole row to move in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

namespace morvanta {

// A view without data (as a NULL reads) as none, any other as its text.
inline void assignText(std::optional<std::string>& to, std::string_view text) {
  if (text.data() == nullptr) {
    to.reset();
  } else if (to) {
    to->assign(text);
  } else {
    to.emplace(text);
  }
}

// NULL reads as "" into a plain text and as none into an optional one.
inline void readField(std::string& to, const Statement& s, int column) { to.assign(s.textView(column)); }
inline void readField(std::optional<std::string>& to, const Statement& s, int column) {
  // A NULL gives no text at all, an empty text "": one call tells both.
  assignText(to, s.textView(column));
}
inline void readField(std::int64_t& to, const Statement& s, int column) { to = s.int64(column); }
inline void readField(std::optional<std::int64_t>& to, const Statement& s, int column) { to = s.optInt64(column); }
inline void readField(std::optional<bool>& to, const Statement& s, int column) {
  to = s.isNull(column) ? std::nullopt : std::optional<bool>(s.int64(column) != 0);
}

// The fields in column order from `first`.
template <class... Fields>
void readFields(const Statement& s, int first, Fields&... fields) {
  int column = first;
  (readField(fields, s, column++), ...);
}

}  // namespace morvanta
