#pragma once

// Reads the bytes of a spreadsheet saved as CSV into a header of normalised
// column names and rows that know the line they began on. It knows nothing
// of patients.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/types.h"

namespace morvanta {

class CsvRefused : public Refused {
 public:
  explicit CsvRefused(const std::string& message) : Refused(message) {}
};

struct CsvRow {
  int line = 0;                                // of the record's first character, from 1
  std::map<std::string, std::string> cells;    // every header name, as read (not trimmed)

  // The cell trimmed, or the empty text when the header has no such column.
  // The name is looked up exactly: callers use the normalised form.
  std::string operator[](const std::string& column) const;
  bool has(const std::string& column) const { return cells.contains(column); }
};

struct CsvFile {
  std::vector<std::string> header;
  std::vector<CsvRow> rows;
};

// Malformed UTF-8 becomes U+FFFD; the text is then read by parseCsv.
CsvFile readCsv(std::string_view bytes);
// Raises CsvRefused, and nothing else, for a file without a header or with
// two header names alike.
CsvFile parseCsv(std::string_view text);

}  // namespace morvanta
