/*
 * Runs the CSV reader over small texts held in the code. The grammar table compares the normalised
 * header and the rows, which rowsOf first turns into plain vectors; the refusal table expects a
 * CsvRefused with an exact sentence. The last two tests cover lookups on a row and the replacement
 * of malformed UTF-8, which goes through readCsv instead of parseCsv.
 */
#include "imports/csv_reader.h"

#include <gtest/gtest.h>

namespace morvanta {
namespace {

struct Expected {
  std::vector<std::string> header;
  // Each row: its line, then its cells in header order.
  std::vector<std::pair<int, std::vector<std::string>>> rows;
};

// Cells are stored by column name, so they are read back in header order. at() throws for an
// absent column, so a short row that was not padded with empty cells fails here.
std::vector<std::pair<int, std::vector<std::string>>> rowsOf(const CsvFile& f) {
  std::vector<std::pair<int, std::vector<std::string>>> rows;
  for (const CsvRow& r : f.rows) {
    std::vector<std::string> cells;
    for (const std::string& name : f.header) cells.push_back(r.cells.at(name));
    rows.emplace_back(r.line, cells);
  }
  return rows;
}

TEST(CsvReader, Grammar) {
  struct Case {
    const char* name;
    std::string text;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"CRLF", "surname,phone\r\nAde,0803\r\n", {{"surname", "phone"}, {{2, {"Ade", "0803"}}}}},
      {"LF", "surname,phone\nAde,0803\n", {{"surname", "phone"}, {{2, {"Ade", "0803"}}}}},
      {"no final line end", "surname,phone\nAde,0803", {{"surname", "phone"}, {{2, {"Ade", "0803"}}}}},
      {"CR only is one record", "surname,phone\rAde,0803\r", {{"surname", "phoneade", "0803"}, {}}},
      {"byte-order mark", "\xEF\xBB\xBFsurname\nAde\n", {{"surname"}, {{2, {"Ade"}}}}},
      {"quoted line feed moves the next row down", "a,b\n\"x\ny\",1\nz,2\n",
       {{"a", "b"}, {{2, {"x\ny", "1"}}, {4, {"z", "2"}}}}},
      {"doubled quotes", "a\n\"say \"\"hi\"\" \"\"twice\"\"\"\n", {{"a"}, {{2, {"say \"hi\" \"twice\""}}}}},
      {"quotes open anywhere", "a,b\nab\"c,d\"e,f\n", {{"a", "b"}, {{2, {"abc,de", "f"}}}}},
      {"cells kept untrimmed", "a\n  Ade  \n", {{"a"}, {{2, {"  Ade  "}}}}},
      {"ragged rows", "a,b\n1\n1,2,3\n", {{"a", "b"}, {{2, {"1", ""}}, {3, {"1", "2"}}}}},
      {"blank, comma-only and comment lines", "# exported\n\na,b\n,,\n   \n  #note,x\n\"#q\",y\n1,2\n",
       {{"a", "b"}, {{8, {"1", "2"}}}}},
      {"header normalised", " Date of  Birth ,next-of-kin name,E.Mail\n1,2,3\n",
       {{"date_of_birth", "next_of_kin_name", "e.mail"}, {{2, {"1", "2", "3"}}}}},
      {"one empty header name", "a,,b\n1,2,3\n", {{"a", "", "b"}, {{2, {"1", "2", "3"}}}}},
      {"one trailing comma on the header", "a,b,\n1,2\n", {{"a", "b", ""}, {{2, {"1", "2", ""}}}}},
      {"unterminated quote swallows the rest", "a,b\n1,\"open\n2,3\n",
       {{"a", "b"}, {{2, {"1", "open\n2,3\n"}}}}},
      {"semicolons and tabs are ordinary", "a;b\tc\n1;2\t3\n", {{"a;b_c"}, {{2, {"1;2\t3"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CsvFile f = parseCsv(c.text);
    EXPECT_EQ(f.header, c.expected.header);
    EXPECT_EQ(rowsOf(f), c.expected.rows);
  }
}

TEST(CsvReader, Refusals) {
  const std::string empty = "The file is empty.";
  const std::string header = "The first line of the file must be a header with distinct column names.";
  // Names must differ after normalising, so "date of birth" and "date-of-birth" collide. One empty
  // name is accepted by the grammar cases, but "a,b,," gives two, which clash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", empty},
      {"\xEF\xBB\xBF", empty},
      {"\n \n,,\n", empty},
      {"# one\n#two\n", empty},
      {"Surname,surname\n", header},
      {"date of birth,date-of-birth\n", header},
      {"a,b,,\n", header},
  };
  for (const auto& [text, message] : cases) {
    try {
      parseCsv(text);
      ADD_FAILURE() << "read: " << text;
    } catch (const CsvRefused& e) {
      EXPECT_EQ(e.what(), message) << text;
    }
  }
}

TEST(CsvReader, LookupsAreTrimmedAndExact) {
  const CsvFile f = parseCsv("surname,other_names\n  Ade \t,\n");
  ASSERT_EQ(f.rows.size(), 1u);
  EXPECT_EQ(f.rows[0]["surname"], "Ade");
  // A wrong case gives an empty string, the same as an empty cell. Only has() tells an absent
  // column from an empty one.
  EXPECT_EQ(f.rows[0]["Surname"], "");
  EXPECT_TRUE(f.rows[0].has("other_names"));
  EXPECT_FALSE(f.rows[0].has("phone"));
}

TEST(CsvReader, MalformedUtf8BecomesReplacementCharacters) {
  const CsvFile f = readCsv("name\nAd\xC3\xA9\xFF\xE0\x80z\n");
  ASSERT_EQ(f.rows.size(), 1u);
  // C3 A9 is a valid é. FF starts no sequence and 80 may not follow E0, so FF, E0 and 80 each
  // become one U+FFFD.
  EXPECT_EQ(f.rows[0].cells.at("name"), "Ad\u00e9\ufffd\ufffd\ufffdz");
  EXPECT_EQ(readCsv("\xEF\xBB\xBFname\nx\n").header, std::vector<std::string>{"name"});
}

}  // namespace
}  // namespace morvanta
