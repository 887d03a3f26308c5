/*
 * Converts column names and values for the row templates: JSON field names, statement parameters,
 * JSON or text output, and the byte strings that key a connection's kept rows.
 */
#include "db/table_rows.h"

namespace morvanta::rows {

std::string fieldName(std::string_view column) {
  std::string out;
  bool upper = false;
  for (char c : column) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // The flag lasts for one character, and a digit passes unchanged: "a__b" gives "aB", "line_2"
    // gives "line2".
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

void bindValue(Statement& s, int index, const Value& v) {
  std::visit([&](const auto& x) { s.bind(index, x); }, v);
}

void appendKeyPart(std::string& out, std::string_view text) {
  // SQLite holds no text of 2^31 bytes or more.
  const auto size = static_cast<std::uint32_t>(text.size());
  // Without the length, the keys ("a", "tb") and ("at", "b") would both give "tattb".
  out.push_back('t');
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(text);
}

void appendKeyPart(std::string& out, std::int64_t number) {
  // Eight raw bytes follow the mark, so no length is needed.
  out.push_back('i');
  out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void appendKeyPart(std::string& out, std::nullptr_t) { out.push_back('n'); }

Json jsonOf(const Value& v) {
  return std::visit(
      [](const auto& x) -> Json {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::nullptr_t>) return nullptr;
        else return x;
      },
      v);
}

std::string textOf(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        // A null and the text "null" come out alike, so this form cannot tell them apart.
        if constexpr (std::is_same_v<X, std::nullptr_t>) return "null";
        else if constexpr (std::is_same_v<X, std::string>) return x;
        else return std::to_string(x);
      },
      v);
}

}  // namespace morvanta::rows
