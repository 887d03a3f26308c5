/*
 * Saves PDF bytes to a file and returns what the pdftotext command prints for it.
 */
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/types.h"

namespace morvanta::test {

// A printed page's text, as pdftotext reads it.
inline std::string pdfText(const Bytes& pdf, const std::filesystem::path& file) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // pdftotext opens it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  std::string text;
  // Error messages join the returned text. If popen fails, the text stays empty.
  if (FILE* pipe = popen(("pdftotext -layout '" + file.string() + "' - 2>&1").c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    pclose(pipe);
  }
  return text;
}

}  // namespace morvanta::test
