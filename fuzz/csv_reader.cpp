// CSV bytes: readCsv throws nothing but CsvRefused; every row has a cell for
// each header name, lines rise with the rows, and the header is never empty.
#include <cstdint>
#include <string_view>

#include "imports/csv_reader.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CsvFile file;
  try {
    file = readCsv(bytes);
  } catch (const CsvRefused&) {
    return 0;
  }
  if (file.header.empty()) __builtin_trap();
  int line = 1;
  for (const CsvRow& row : file.rows) {
    if (row.line <= line || row.cells.size() != file.header.size()) __builtin_trap();
    line = row.line;
  }
  return 0;
}
