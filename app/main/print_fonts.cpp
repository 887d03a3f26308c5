/*
 * Reads the first usable candidate file for each print font into memory and keeps one process-wide
 * set that printing reads. Loading only returns a set; it is setPrintFonts that makes it the one
 * printFonts() hands out.
 */
#include "main/print_fonts.h"

#include <fstream>
#include <iterator>

namespace morvanta {
namespace {

std::optional<Bytes> firstReadable(const std::vector<std::filesystem::path>& candidates) {
  for (const std::filesystem::path& path : candidates) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file counts as unreadable, so the next candidate gets its turn.
    if (in.bad() || bytes.empty()) continue;
    return bytes;
  }
  return std::nullopt;
}

// Until setPrintFonts is called all three fonts are absent. A reference from printFonts() sees a
// later replacement.
PrintFonts& heldFonts() {
  static PrintFonts fonts;
  return fonts;
}

}  // namespace

const PrintFontFiles& installedPrintFontFiles() {
  static const PrintFontFiles files{
      {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", "/usr/share/fonts/truetype/inter/Inter-Regular.ttf"},
      {"/usr/local/share/fonts/plus-jakarta-sans/PlusJakartaSans_700Bold.ttf",
       "/usr/local/share/fonts/plus-jakarta-sans/PlusJakartaSans_400Regular.ttf"},
      {"/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"},
  };
  return files;
}

PrintFonts loadPrintFonts(const PrintFontFiles& files) {
  return PrintFonts{firstReadable(files.body), firstReadable(files.heading), firstReadable(files.monospace)};
}

const PrintFonts& printFonts() { return heldFonts(); }
void setPrintFonts(PrintFonts fonts) { heldFonts() = std::move(fonts); }

}  // namespace morvanta
