#pragma once

// A file written whole or not at all.
#include <filesystem>
#include <string_view>

namespace morvanta {

// Writes the text beside the file, syncs it and renames it over the file:
// a full disk or a crash leaves the earlier file as it was and no temporary.
// Throws std::runtime_error naming the path and the reason.
void saveWholeFile(const std::filesystem::path& path, std::string_view text);

}  // namespace morvanta
