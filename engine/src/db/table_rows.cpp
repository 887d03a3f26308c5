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
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

void bindValue(Statement& s, int index, const Value& v) {
  std::visit([&](const auto& x) { s.bind(index, x); }, v);
}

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
        if constexpr (std::is_same_v<X, std::nullptr_t>) return "null";
        else if constexpr (std::is_same_v<X, std::string>) return x;
        else return std::to_string(x);
      },
      v);
}

}  // namespace morvanta::rows
