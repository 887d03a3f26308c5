/*
 * Turns lines of text cells into CSV, quoting each cell before the commas and line ends go in.
 */
#include "core/csv.h"

namespace morvanta {

std::string csvCell(std::string_view text) {
  std::string out = "\"";
  // The apostrophe goes inside the quotes, and a negative number gets one too: -5 becomes "'-5".
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csvText(const std::vector<std::vector<std::string>>& lines) {
  std::string text;
  for (const std::vector<std::string>& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i) text += ',';
      text += csvCell(line[i]);
    }
    text += '\n';
  }
  return text;
}

}  // namespace morvanta
