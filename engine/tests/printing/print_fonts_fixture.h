/*
 * Loads three font files from fixed system paths into a PdfFontSet. A file that cannot be opened
 * gives an empty optional instead of an error, so a caller can tell which face is missing.
 */
#pragma once

// The installed print faces, read as the app reads them at start.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "printing/pdf_writer.h"

namespace morvanta::test {

inline std::optional<Bytes> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::optional<Bytes> interFile() { return readFile("/usr/share/fonts/opentype/inter/Inter-Regular.otf"); }
inline std::optional<Bytes> jakartaFile() {
  return readFile("/usr/local/share/fonts/plus-jakarta-sans/PlusJakartaSans_700Bold.ttf");
}
inline std::optional<Bytes> monoFile() {
  return readFile("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf");
}

// The order matters: the three values have the same type, so the compiler would not notice a swap.
inline PdfFontSet installedFontSet() { return PdfFontSet{interFile(), jakartaFile(), monoFile()}; }

}  // namespace morvanta::test
