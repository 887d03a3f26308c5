#pragma once

// The three fonts printed documents are set in, read once at start.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/types.h"

namespace morvanta {

struct PrintFonts {
  std::optional<Bytes> body;     // Inter
  std::optional<Bytes> heading;  // Plus Jakarta Sans
  std::optional<Bytes> monospace;  // JetBrains Mono
};

// Where the font packages put their regular faces; the first file that
// reads wins. A font that cannot be read is absent and stops nothing.
struct PrintFontFiles {
  std::vector<std::filesystem::path> body;
  std::vector<std::filesystem::path> heading;
  std::vector<std::filesystem::path> monospace;
};
const PrintFontFiles& installedPrintFontFiles();

PrintFonts loadPrintFonts(const PrintFontFiles& files = installedPrintFontFiles());

// What the last loadPrintFonts of the app's start found, for printing.
const PrintFonts& printFonts();
void setPrintFonts(PrintFonts fonts);

}  // namespace morvanta
