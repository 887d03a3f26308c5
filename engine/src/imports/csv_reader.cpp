/*
 * Reads CSV in one pass over the bytes. parseCsv tracks quotes and line numbers and hands cells
 * and record ends to a Reader, which takes the first record that is neither blank nor a "#"
 * comment as the header and fits later records to it. readCsv replaces malformed UTF-8 before
 * parsing, so unreadableCsvBytes has to be given the raw bytes, where the fault can still be seen.
 */
#include "imports/csv_reader.h"

#include <set>
#include <utility>

#include "core/text.h"

namespace morvanta::inline imports {
namespace {

// Lower case, with every run of white space and "-" made one "_".
std::string headerName(std::string_view cell) {
  const std::string lower = lowerCase(trimWhiteSpaceView(cell));
  std::string out;
  bool inRun = false;
  forEachCodePoint(lower, [&](char32_t cp, std::string_view read) {
    const bool separator = isWhiteSpace(cp) || cp == '-';
    // The first separator of a run writes the "_" and the rest write nothing: " Date - of  Birth "
    // becomes "date_of_birth". A "_" already in the name is an ordinary character here.
    if (separator && !inRun) out += '_';
    if (!separator) out.append(read);
    inRun = separator;
  });
  return out;
}

// Gathers one record at a time: cell_ is the cell being read, cells_ the finished ones before it.
// Both are empty again after endRecord.
class Reader {
 public:
  // Moves the result out, so it is the last call on a Reader. A file of nothing but blank lines
  // and comments is refused as empty too.
  CsvFile finish() {
    if (!haveHeader_) throw CsvRefused("The file is empty.");
    return std::move(file_);
  }

  // Closes the last cell, which no comma ended, and clears the record's state before any early
  // return, so a skipped record leaves nothing behind for the next.
  void endRecord(int line) {
    cells_.push_back(std::move(cell_));
    cell_.clear();
    std::vector<std::string> cells = std::move(cells_);
    cells_.clear();
    const std::optional<std::pair<int, std::size_t>> longQuote = longQuote_;
    longQuote_.reset();
    bool allBlank = true;
    for (const std::string& c : cells) allBlank = allBlank && isBlank(c);
    if (allBlank) return;
    // Applies before the header as well as after it, so notes may stand above the column names.
    if (trimLeadingWhiteSpace(cells.front()).starts_with('#')) return;
    if (!haveHeader_) {
      std::set<std::string> seen;
      for (const std::string& c : cells) {
        std::string name = headerName(c);
        // Names are compared once normalised: "Other Names" and "other-names" clash, and so do two
        // blank header cells.
        if (!seen.insert(name).second) {
          throw CsvRefused("The first line of the file must be a header with distinct column names.");
        }
        file_.header.push_back(std::move(name));
      }
      haveHeader_ = true;
      return;
    }
    CsvRow row;
    row.line = line;
    // A short record gets "" for its missing cells and cells past the header are dropped, so a row
    // holds exactly the header's names.
    for (std::size_t i = 0; i < file_.header.size(); ++i) {
      row.cells.emplace(file_.header[i], i < cells.size() ? std::move(cells[i]) : std::string());
    }
    // A cell beyond the header has no column name to report, so its long quote is not noted.
    if (longQuote && longQuote->second < file_.header.size()) {
      row.longQuote = CsvLongQuote{longQuote->first, file_.header[longQuote->second]};
    }
    file_.rows.push_back(std::move(row));
  }

  // The current cell's quoted stretch, opened on `openLine`, closed on `line`.
  void quoteClosed(int openLine, int line) {
    if (line - openLine >= kCsvLongQuoteLines && !longQuote_) longQuote_ = std::pair{openLine, cells_.size()};
  }
  void openQuoteAtEnd(int openLine) { file_.openQuoteLine = openLine; }
  void loneCarriageReturn(int line) {
    if (!file_.loneCarriageReturnLine) file_.loneCarriageReturnLine = line;
  }

  void endCell() {
    cells_.push_back(std::move(cell_));
    cell_.clear();
  }
  std::string& cell() { return cell_; }
  bool holdsSomething() const { return !cell_.empty() || !cells_.empty(); }

 private:
  CsvFile file_;
  bool haveHeader_ = false;
  std::vector<std::string> cells_;
  std::string cell_;
  std::optional<std::pair<int, std::size_t>> longQuote_;  // opening line, cell
};

}  // namespace

std::string CsvRow::operator[](const std::string& column) const {
  const auto it = cells.find(column);
  return it == cells.end() ? std::string() : trimWhiteSpace(it->second);
}

CsvFile readCsv(std::string_view bytes) { return parseCsv(sanitiseUtf8(bytes)); }

CsvFile parseCsv(std::string_view text) {
  // Every character the grammar acts on is ASCII, so the bytes of the UTF-8
  // text can be read one at a time.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Reader reader;
  int line = 1, recordLine = 1, quoteLine = 0;
  bool quoted = false, started = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Until a record's first character is read its line follows the counter; then it stays, so a
    // record with line breaks inside quotes reports where it began.
    if (!started) recordLine = line;
    if (quoted) {
      started = true;
      if (c == '"') {
        // A doubled quote inside quotes stands for one: "say ""hi""" reads as say "hi". The extra
        // step keeps the second from closing the stretch.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          reader.cell() += '"';
          ++i;
        } else {
          quoted = false;
          reader.quoteClosed(quoteLine, line);
        }
      } else {
        reader.cell() += c;
        if (c == '\n') ++line;
      }
      continue;
    }
    switch (c) {
      // A quote opens a stretch anywhere in a cell, not just at its start: ab"c,d" reads as abc,d.
      case '"': quoted = true, started = true, quoteLine = line; break;
      case ',': reader.endCell(), started = true; break;
      case '\r':
        // The "\r" of a "\r\n" pair is dropped silently. One that stands alone, or ends the text,
        // is dropped as well but its line is noted.
        if (i + 1 == text.size() || text[i + 1] != '\n') reader.loneCarriageReturn(line);
        started = true;
        break;
      case '\n':
        reader.endRecord(recordLine);
        started = false;
        ++line;
        break;
      default: reader.cell() += c, started = true;
    }
  }
  if (quoted) reader.openQuoteAtEnd(quoteLine);
  // Keeps a last record that has no line break after it, even one cut off inside quotes. Text that
  // ends with a line break adds no further record.
  if (started || reader.holdsSomething()) reader.endRecord(recordLine);
  return reader.finish();
}

std::optional<std::string> unreadableCsvBytes(std::string_view bytes) {
  // Excel's "Unicode text" starts with the mark of UTF-16; without it, an
  // ASCII letter beside a NUL.
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                     (bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0'));
  if (utf16) return "The file is UTF-16; save it as CSV UTF-8 and choose it again.";
  int line = 1;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const DecodedCodePoint d = decodeUtf8At(bytes, pos);
    // A U+FFFD properly written in the file is valid text; the same code point decoded from any
    // other bytes marks a malformed sequence.
    if (d.codePoint == kReplacementCharacter && bytes.substr(pos, d.length) != "\xEF\xBF\xBD") {
      return "Line " + std::to_string(line) +
             " of the file holds a character that is not UTF-8, as a spreadsheet saved as plain CSV on Windows "
             "writes accented letters. Save the file as \"CSV UTF-8\" and choose it again.";
    }
    if (d.codePoint == '\n') ++line;
    pos += d.length;
  }
  return std::nullopt;
}

}  // namespace morvanta::imports
