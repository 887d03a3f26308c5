#pragma once

// One cell of a CSV file as every export writes it.
#include <string>
#include <string_view>
#include <vector>

namespace morvanta {

// Always quoted, inner quotes doubled. A cell that a spreadsheet would read
// as a formula ("=", "+", "-", "@", and TAB or CR before one) gets a leading
// apostrophe; the texts come from other devices and from users.
std::string csvCell(std::string_view text);

// Each line's cells through csvCell, joined by ",", every line ended by "\n".
std::string csvText(const std::vector<std::vector<std::string>>& lines);

}  // namespace morvanta
