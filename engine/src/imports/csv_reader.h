#pragma once

// Reads the bytes of a spreadsheet saved as CSV into a header of normalised
// column names and rows that know the line they began on. It knows nothing
// of patients.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/types.h"

namespace morvanta::inline imports {

class CsvRefused : public Refused {
 public:
  explicit CsvRefused(const std::string& message) : Refused(message) {}
};

// A quoted stretch that ran over more lines than a cell sensibly holds.
struct CsvLongQuote {
  int line = 0;        // where its quote opened
  std::string column;  // the header name of its cell
};

struct CsvRow {
  int line = 0;                                // of the record's first character, from 1
  std::map<std::string, std::string> cells;    // every header name, as read (not trimmed)
  std::optional<CsvLongQuote> longQuote;       // the first in the record

  // The cell trimmed, or the empty text when the header has no such column.
  // The name is looked up exactly: callers use the normalised form.
  std::string operator[](const std::string& column) const;
  bool has(const std::string& column) const { return cells.contains(column); }
};

struct CsvFile {
  std::vector<std::string> header;
  std::vector<CsvRow> rows;
  // What the reading went past without a word, for the caller to judge: the
  // line of a quote still open at the end of the text, and the first line
  // with a carriage return alone outside quotes (which joins two lines).
  std::optional<int> openQuoteLine;
  std::optional<int> loneCarriageReturnLine;
};

// A quoted stretch over more lines than this is noted on its row.
constexpr int kCsvLongQuoteLines = 20;

// Malformed UTF-8 becomes U+FFFD; the text is then read by parseCsv.
CsvFile readCsv(std::string_view bytes);
// The sentence for bytes that are not UTF-8 text at all (UTF-16, or a byte
// that is not UTF-8, as a file saved in a Windows code page has), naming the
// first line that holds one; none for UTF-8.
std::optional<std::string> unreadableCsvBytes(std::string_view bytes);
// Raises CsvRefused, and nothing else, for a file without a header or with
// two header names alike.
CsvFile parseCsv(std::string_view text);

}  // namespace morvanta::imports
