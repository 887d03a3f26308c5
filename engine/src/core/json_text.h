#pragma once

#include <string>
#include <string_view>

namespace morvanta {

// The text as a JSON string, appended to `out`. Written directly rather than
// through a tree: a list of thousands of ids bound to a query costs more as a
// tree than the look-up it feeds. Bytes above 0x7f are copied as they are, so
// SQLite's json_each gives each text back unchanged.
void appendJsonText(std::string& out, std::string_view text);

}  // namespace morvanta
