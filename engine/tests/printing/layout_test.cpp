/*
 * Lays out small HTML snippets and compares the coordinates of the resulting drawing operations
 * with sums written in the tests. Most tests go through lay, which parses and paginates, then
 * opsOf, which picks one kind of operation out of a page. Page lengths are in points, y grows
 * downwards and text is placed by its baseline. The expected values rest on the default measurer,
 * whose body text at size 10 has ascent 7.18, descent 2.07 and a line height of 13.2, so a change
 * to those metrics moves many of them.
 */
#include "printing/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

namespace morvanta {
namespace {

// A PNG signature and header, all the layout reads of an image.
Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
  // Signature, a chunk length of 13 and the chunk name. Width and height follow as big-endian
  // 32-bit numbers, so 1200 goes in as 00 00 04 B0.
  Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  // Depth 8, colour type 2, three zero fields and four zero bytes in the checksum's place bring
  // the header to 33 bytes. Cut to 24, just after the height, it counts as unreadable.
  b.insert(b.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

std::vector<PrintPage> lay(const std::string& html, PrintImages images = {}) {
  // Static, so a single measurer serves all calls and outlives each layout built on it.
  static const PdfMeasurer measurer;
  return PrintLayout(measurer, std::make_shared<const PrintImages>(std::move(images))).paginate(DocumentTree::parse(html));
}

// Copies the matching operations in drawing order. The copies matter: callers often pass a page of
// a temporary vector, which is gone at the end of their statement.
template <class Op>
std::vector<Op> opsOf(const PrintPage& page) {
  std::vector<Op> out;
  for (const PrintOp& op : page.ops) {
    if (const auto* o = std::get_if<Op>(&op)) out.push_back(*o);
  }
  return out;
}

std::vector<std::string> textsOf(const PrintPage& page) {
  std::vector<std::string> out;
  for (const PrintTextOp& op : opsOf<PrintTextOp>(page)) out.push_back(op.text);
  return out;
}

TEST(PrintLayoutTest, ColumnWidthsComeFromTheFirstRow) {
  // Percentages are of the full 515.28: 25% is 128.82, 33% is 170.0424, and the two open columns
  // share the remaining 216.4176. Widths that add up to too much shrink together, 400 + 400 by
  // 0.6441 to 257.64 each, while 100 + 100 is not stretched. A width on a cell spanning two
  // columns is ignored, which leaves (515.28 - 100) / 2 for each. With 600 asked for, nothing
  // remains for the open column.
  const struct {
    const char* rows;
    int columns;
    std::vector<double> widths;
  } cases[] = {
      {"<tr><td width='25%'/><td width='33%'/><td/><td/></tr>", 4, {128.82, 170.0424, 108.2088, 108.2088}},
      {"<tr><th width='400pt'/><th width='400'/></tr>", 2, {257.64, 257.64}},
      {"<tr><td width='100'/><td width='100'/></tr>", 2, {100, 100}},
      {"<tr><td/><td/></tr><tr><td width='400'/><td/></tr>", 2, {257.64, 257.64}},
      {"<tr><td colspan='2' width='300'/><td width='100'/></tr>", 3, {207.64, 207.64, 100}},
      {"<tr><td width='600'/><td/></tr>", 2, {515.28, 0}},
      // A negative span moves the index back: the next cell falls before the first column.
      {"<tr><td colspan='-1' width='50'/><td width='60'/><td/></tr>", 2, {257.64, 257.64}},
  };
  for (const auto& c : cases) {
    const DocumentTree tree = DocumentTree::parse(std::string("<body><table>") + c.rows + "</table></body>");
    const std::vector<double> widths =
        PrintLayout::columnWidths(std::get<PrintTable>(tree.blocks.at(0).value), c.columns, 515.28);
    ASSERT_EQ(widths.size(), c.widths.size()) << c.rows;
    for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], c.widths[i], 1e-9) << c.rows << " " << i;
  }
}

TEST(PrintLayoutTest, ImagesAndBarcodesAreSizedToTheContentWidth) {
  const PrintImages images{{"facility.logo", pngHeader(1200, 600)}, {"patient.photo", Bytes{1, 2, 3}}};
  // The 2:1 logo shrinks from 1200 to the content width of 515.28 and so to 257.64 high. One given
  // side sets the other, as 60 wide gives 30 high. With both given, 1000 by 100 keeps that ratio
  // when it shrinks, to 515.28 by 51.528. Class right measures back from the right margin at
  // 555.28.
  const struct {
    const char* html;
    double x, y, width, height;
  } cases[] = {
      {"<body><img src='facility.logo'/></body>", 40, 40, 515.28, 257.64},
      {"<body><img src='facility.logo' width='60'/></body>", 40, 40, 60, 30},
      {"<body><img src='facility.logo' height='60' class='right'/></body>", 555.28 - 120, 40, 120, 60},
      {"<body><img src='facility.logo' width='1000' height='100'/></body>", 40, 40, 515.28, 51.528},
      // An unreadable header: 100 points square.
      {"<body><img src='patient.photo' class='centre'/></body>", 40 + (515.28 - 100) / 2, 40, 100, 100},
  };
  for (const auto& c : cases) {
    const auto ops = opsOf<PrintImageOp>(lay(c.html, images).at(0));
    ASSERT_EQ(ops.size(), 1u) << c.html;
    EXPECT_NEAR(ops[0].x, c.x, 1e-9) << c.html;
    EXPECT_NEAR(ops[0].y, c.y, 1e-9) << c.html;
    EXPECT_NEAR(ops[0].width, c.width, 1e-9) << c.html;
    EXPECT_NEAR(ops[0].height, c.height, 1e-9) << c.html;
  }
  // A key missing from the map takes no space.
  const auto missing = opsOf<PrintTextOp>(lay("<body><img src='nothing'/><p>x</p></body>", images).at(0));
  const auto plain = opsOf<PrintTextOp>(lay("<body><p>x</p></body>", images).at(0));
  EXPECT_EQ(missing.at(0).y, plain.at(0).y);

  const auto bars = opsOf<PrintRectOp>(lay("<body data-page='label'><svg width='250' height='40' viewBox='0 0 125 40'>"
                                           "<rect x='0' y='0' width='2' height='40'/><rect x='10' width='1' height='20'/>"
                                           "</svg></body>")
                                           .at(0));
  ASSERT_EQ(bars.size(), 2u);
  // The viewBox is 125 units across a width of 250, so a unit is 2 wide, and the whole symbol is
  // then scaled by 0.663. The first bar is 2 × 2 × 0.663 = 2.652 wide; the second starts 13.26 in
  // from the label's margin of 5, and its missing y counts as the top.
  EXPECT_NEAR(bars[0].width, 2 * 2 * 0.663, 1e-9);
  EXPECT_NEAR(bars[0].height, 40 * 0.663, 1e-9);
  EXPECT_NEAR(bars[1].x, 5 + 10 * 2 * 0.663, 1e-9);
  EXPECT_NEAR(bars[1].height, 20 * 0.663, 1e-9);
}

TEST(PrintLayoutTest, WatermarkIsDrawnFirstAtTheSizeOfThePage) {
  const PrintPage page = lay("<body class='a5'><p>x</p><div class='watermark'> VOID </div></body>").at(0);
  // The watermark comes last in the HTML but must be the first operation, since later ones paint
  // over it. Its text is trimmed, and its size is 0.28 of the A5 width: 0.28 × 419.53 = 117.4684.
  const auto& mark = std::get<PrintTextOp>(page.ops.at(0));
  EXPECT_EQ(mark.text, "VOID");
  EXPECT_NEAR(mark.style.size, 117.4684, 1e-9);
  EXPECT_EQ(mark.style.colour, 0xE2E8F0u);
  EXPECT_TRUE(mark.style.bold);
  EXPECT_EQ(mark.style.family, PrintFontFamily::Heading);
  EXPECT_DOUBLE_EQ(mark.rotation, std::numbers::pi / 5);
  // The text rises to the right at 36 degrees, so its baseline has to start left of and below the
  // middle of the page for the word to sit across the centre.
  EXPECT_LT(mark.x, 419.53 / 2);
  EXPECT_GT(mark.y, 595.28 / 2);
  EXPECT_EQ(lay("<body><div class='watermark'>  </div></body>").at(0).ops.size(), 0u);
}

TEST(PrintLayoutTest, ThermalPagesGrowWithTheirContentAndFooter) {
  const std::vector<PrintPage> empty = lay("<body data-page='thermal'/>");
  ASSERT_EQ(empty.size(), 1u);
  // No content leaves just the top and bottom margins of 8. The page is still produced, not
  // dropped.
  EXPECT_EQ(empty[0].height, 16);
  EXPECT_NEAR(empty[0].width, 226.77, 1e-9);
  // A one-line footer is 1.32 × 10 + 4 high, 6 below the body.
  const PrintPage footed = lay("<body data-page='thermal'><footer><p>Thank you</p></footer></body>").at(0);
  EXPECT_NEAR(footed.height, 16 + 17.2 + 6, 1e-9);
  const auto text = opsOf<PrintTextOp>(footed);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_GT(text[0].y, 8 + 6);
}

TEST(PrintLayoutTest, FootersEndOnTheBottomMarginAndNumberTheirPages) {
  std::string html = "<body>";
  // A line takes 13.2 + 4 = 17.2, and the body has 721.49 of height above the footer, so 41 lines
  // fit on the first page and 70 need a second.
  for (int i = 0; i < 70; ++i) html += "<p>Line " + std::to_string(i) + "</p>";
  html += "<footer><p>Printed by Amina Bello</p><p class='right'><pagenumber/></p></footer><pagenumber/></body>";
  const std::vector<PrintPage> pages = lay(html);
  ASSERT_EQ(pages.size(), 2u);
  // Two footer lines: 2 × 17.2; the body stops 6 above them.
  const double bodyBottom = 841.89 - 40 - (2 * 17.2 + 6);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto ops = opsOf<PrintTextOp>(pages[i]);
    const std::string label = "Page " + std::to_string(i + 1) + " of 2";
    // Takes the first run with this label, so the position checks below also fail if a run from
    // the body carries the same label ahead of the footer's.
    const auto found = std::find_if(ops.begin(), ops.end(), [&](const PrintTextOp& op) { return op.text == label; });
    ASSERT_NE(found, ops.end()) << label;
    // The last footer line's box ends on the bottom margin.
    EXPECT_NEAR(found->y + 2.07 + (13.2 - 7.18 - 2.07) / 2 + 4, 841.89 - 40, 1e-9);
    EXPECT_NEAR(found->x, 40 + 515.28 - PdfMeasurer().width(label, PrintTextStyle{}), 1e-9);  // right-aligned
    for (const PrintTextOp& op : ops) {
      if (op.text.rfind("Line", 0) == 0) {
        EXPECT_LT(op.y, bodyBottom) << op.text;
      }
    }
  }
}

TEST(PrintLayoutTest, HeadingsParagraphsAndWords) {
  // A heading at the top of the page has no space before it; further down, 6.
  const auto top = opsOf<PrintTextOp>(lay("<body><h1>A</h1></body>").at(0));
  const auto lower = opsOf<PrintTextOp>(lay("<body><p>x</p><h1>A</h1></body>").at(0));
  // Size 16 gives ascent 11.488, descent 3.312 and a line of 21.12. Half of the spare 6.32 goes
  // above the text, so the baseline is 14.648 below the top of the line.
  const double headingBaseline = 11.488 + (21.12 - 11.488 - 3.312) / 2;
  EXPECT_NEAR(top.at(0).y, 40 + headingBaseline, 1e-9);
  EXPECT_NEAR(lower.at(1).y, 40 + 17.2 + 6 + headingBaseline, 1e-9);

  // A word wider than the line stands alone and overflows.
  const auto wide = opsOf<PrintTextOp>(
      lay("<body data-page='label'><p>Supercalifragilisticexpialidocious-and-then-some a b</p></body>").at(0));
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[0].text, "Supercalifragilisticexpialidocious-and-then-some");
  EXPECT_EQ(wide[1].text, "a b");  // one run on one line: one text operation
  EXPECT_NEAR(wide[1].y - wide[0].y, 13.2, 1e-9);

  // Two line breaks leave an empty line between; blanks at run joins survive once.
  const auto broken = opsOf<PrintTextOp>(lay("<body><p>a<br/><br/>b <b>c</b></p></body>").at(0));
  ASSERT_EQ(broken.size(), 3u);
  EXPECT_NEAR(broken[1].y - broken[0].y, 2 * 13.2, 1e-9);
  EXPECT_EQ(broken[1].text, "b");
  // The blank between the two runs goes with the second one, so "b" has none at its end and the
  // words are still one space apart.
  EXPECT_EQ(broken[2].text, " c");
  EXPECT_TRUE(broken[2].style.bold);

  // Bullets, and a paragraph longer than a page continuing on the next.
  const auto bullet = opsOf<PrintTextOp>(lay("<body><ul><li>item</li></ul></body>").at(0));
  ASSERT_EQ(bullet.size(), 2u);
  // The item's text is indented by 10 from the margin and comes before its bullet in the
  // operations, so the indexes here depend on that order.
  EXPECT_EQ(bullet[0].x, 50);
  EXPECT_EQ(bullet[1].text, "\u2022");
  EXPECT_EQ(bullet[1].x, 42);
  std::string words;
  for (int i = 0; i < 3000; ++i) words += "word ";
  const std::vector<PrintPage> long_ = lay("<body><p>" + words + "</p></body>");
  ASSERT_GT(long_.size(), 1u);
  // The continued paragraph starts at the top margin like any first line: 40 + 7.18 + 1.975 =
  // 49.155.
  EXPECT_NEAR(opsOf<PrintTextOp>(long_[1]).at(0).y, 40 + 7.18 + (13.2 - 7.18 - 2.07) / 2, 1e-9);
}

TEST(PrintLayoutTest, TableRowsSpansAndLines) {
  PdfMeasurer measurer;
  // Null images will do here, as the table holds none. layoutInto with no page height runs on
  // without breaking and returns the height used.
  const PrintLayout layout(measurer, nullptr);
  std::vector<PrintOp> ops;
  const DocumentTree empty = DocumentTree::parse("<body><table class='lines'><tr><td/></tr></table></body>");
  // An empty cell still gives a row of 15.2, and the table adds 6 below it. The long literal is
  // the exact sum in doubles, because the line's y1 is compared with == further down.
  EXPECT_DOUBLE_EQ(layout.layoutInto(empty.blocks, ops, std::nullopt, 500), 15.200000000000003 + 6);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(std::get<PrintLineOp>(ops[0]).y1, 15.200000000000003);

  // A span below 1 takes no column, at zero width; the row still runs the full width.
  const PrintPage page = lay(
      "<body><table class='grid'><tr><th colspan='0'>zero</th><th>one</th><th>two</th></tr>"
      "<tr><td>only</td></tr></table></body>")
      .at(0);
  const auto fills = opsOf<PrintRectOp>(page);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0].width, 0);
  EXPECT_EQ(fills[1].x, 40);
  // The zero-width heading leaves two columns of 257.64, the first of them still starting at the
  // margin of 40.
  EXPECT_NEAR(fills[1].width, 515.28 / 2, 1e-9);
  EXPECT_NEAR(fills[2].x, 40 + 515.28 / 2, 1e-9);
  const auto texts = opsOf<PrintTextOp>(page);
  const auto one = std::find_if(texts.begin(), texts.end(), [](const PrintTextOp& t) { return t.text == "one"; });
  ASSERT_NE(one, texts.end());
  // Cell text starts 3 points inside the left edge of its cell.
  EXPECT_EQ(one->x, 43);
  const auto lines = opsOf<PrintLineOp>(page);
  // Grid: a top line, per row a line at each cell's left, the right edge and the bottom.
  const auto rightEdges = std::count_if(lines.begin(), lines.end(), [](const PrintLineOp& l) {
    return l.x1 == 40 + 515.28 && l.x2 == l.x1;
  });
  // One for each row. The second row has a single cell, yet its edge stands at the full width.
  EXPECT_EQ(rightEdges, 2);
  // The top line comes ahead of the heading fills; std::get throws if another kind of operation is
  // first.
  EXPECT_EQ(std::get<PrintLineOp>(page.ops.at(0)).y1, 40);

  // A span as written can be any integer; the columns it makes stay few.
  const auto wide = textsOf(lay("<body><table><tr><td colspan='2000000000'>wide</td><td>past the end</td></tr>"
                                "<tr><td>a</td></tr></table></body>")
                                .at(0));
  // The cell after the huge span has no column left, so its words do not fit side by side and each
  // becomes a line, and an operation, of its own.
  EXPECT_EQ(wide, (std::vector<std::string>{"wide", "past", "the", "end", "a"}));
}

TEST(PrintLayoutTest, ImageSizeFromPngAndJpegHeaders) {
  // After the first segment, skipped by its length of 4, comes FF D0, a marker without a length.
  // The frame FF C2 then holds the height before the width: 0x0258 = 600 and 0x04B0 = 1200.
  Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD0, 0xFF, 0xC2, 0x00, 0x11, 0x08,
             0x02, 0x58, 0x04, 0xB0, 0x03, 0x00, 0x00, 0x00, 0x00};
  // FF C4 lies among the frame markers by number but holds Huffman tables, so it must not be read
  // as a size.
  Bytes noFrame{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x02, 0, 0, 0, 0, 0, 0};
  const struct {
    Bytes bytes;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  } cases[] = {
      {pngHeader(1200, 600), std::pair{1200u, 600u}},
      {pngHeader(0xFFFFFFFF, 1), std::pair{0xFFFFFFFFu, 1u}},
      {[] { Bytes b = pngHeader(1, 1); b.resize(24); return b; }(), std::nullopt},
      {jpeg, std::pair{1200u, 600u}},
      {noFrame, std::nullopt},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC0}, std::nullopt},
      {Bytes{'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto size = PrintImageSize::of(c.bytes);
    ASSERT_EQ(size.has_value(), c.size.has_value());
    if (size) {
      EXPECT_EQ(size->width, c.size->first);
      EXPECT_EQ(size->height, c.size->second);
    }
  }
}

}  // namespace
}  // namespace morvanta
