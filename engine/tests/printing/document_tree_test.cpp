/*
 * Parses short HTML strings with DocumentTree::parse and checks the tree of typed blocks, page
 * settings and footer that comes back. Each block holds a variant, so the tests take a value out
 * with std::get, which throws when the block has another type and so fails the test. Two tests
 * loop over tables of cases and print the input on a mismatch. The later tests also check
 * plainText, the flat rendering of the same tree, and the FormatError thrown for input that is
 * refused. Every test parses its own strings, so none depends on the order in which they run.
 */
#include "printing/document_tree.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace morvanta {
namespace {

// Both steps throw, at() for an index past the end and std::get for a block that is no paragraph,
// so a wrong tree fails the test instead of reading a wrong object. The result points into the
// vector, so the tree must outlive it.
const PrintParagraph& paragraphAt(const std::vector<PrintBlock>& blocks, std::size_t i) {
  return std::get<PrintParagraph>(blocks.at(i).value);
}

// Drops the flags so that one comparison covers the number, order and text of the runs; flags are
// checked by index afterwards.
std::vector<std::string> texts(const std::vector<PrintRun>& runs) {
  std::vector<std::string> out;
  for (const PrintRun& r : runs) out.push_back(r.text);
  return out;
}

// The data-page value is trimmed and compared without regard to case, so ' Receipt ' gives
// Thermal. A class must match as a whole: 'a5' gives A5, but 'a5 wide' matches nothing and falls
// back to A4, as the unknown 'letter' does.
TEST(DocumentTreeTest, PageKindComesFromDataPageElseTheWholeClassValue) {
  const struct {
    const char* html;
    PrintPageKind kind;
  } cases[] = {
      {"<body data-page=' Receipt '/>", PrintPageKind::Thermal},
      {"<body data-page='THERMAL'/>", PrintPageKind::Thermal},
      {"<body class='a5'/>", PrintPageKind::A5},
      {"<body class='a5 wide'/>", PrintPageKind::A4},
      {"<body data-page='label' class='a5'/>", PrintPageKind::Label},
      {"<body class='card'/>", PrintPageKind::Card},
      {"<body data-page='letter'/>", PrintPageKind::A4},
      {"<body/>", PrintPageKind::A4},
      {"<html><head><title>x</title></head><body class='label'/></html>", PrintPageKind::Label},
      // No body anywhere: the root itself is read.
      {"<div data-page='card'><p>x</p></div>", PrintPageKind::Card},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentTree::parse(c.html).kind, c.kind) << c.html;
}

// A percent sign sends the value to widthFraction, divided by 100, so ' 12.5 % ' gives 0.125; a
// bare number or one in pt goes to width. The sign alone decides: 'x%' is a fraction of 0, not an
// absent one, while '40px' sets neither. A colspan of 0 or -3 is kept as read, so whoever lays out
// the table receives those values.
TEST(DocumentTreeTest, CellWidthsAndSpansFallBackWhenTheyDoNotParse) {
  const struct {
    const char* attrs;
    std::optional<double> width;
    std::optional<double> fraction;
    int colspan;
  } cases[] = {
      {"width='25%'", std::nullopt, 0.25, 1},
      {"width=' 12.5 % '", std::nullopt, 0.125, 1},
      {"width='x%'", std::nullopt, 0.0, 1},
      {"width='40pt'", 40.0, std::nullopt, 1},
      {"width='40'", 40.0, std::nullopt, 1},
      {"width=' 40 pt '", 40.0, std::nullopt, 1},
      {"width='40px'", std::nullopt, std::nullopt, 1},
      {"colspan='2'", std::nullopt, std::nullopt, 2},
      {"colspan='0'", std::nullopt, std::nullopt, 0},
      {"colspan='-3'", std::nullopt, std::nullopt, -3},
      {"colspan='1.5'", std::nullopt, std::nullopt, 1},
      {"colspan='two'", std::nullopt, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    // The row sits directly under the table, without a tbody, and is still found.
    const std::string html = std::string("<body><table><tr><td ") + c.attrs + ">a</td></tr></table></body>";
    const DocumentTree tree = DocumentTree::parse(html);
    const auto& table = std::get<PrintTable>(tree.blocks.at(0).value);
    const PrintCell& cell = table.rows.at(0).cells.at(0);
    // These compare optionals, so an absent width is not equal to a width of 0.
    EXPECT_EQ(cell.width, c.width) << c.attrs;
    EXPECT_EQ(cell.widthFraction, c.fraction) << c.attrs;
    EXPECT_EQ(cell.colspan, c.colspan) << c.attrs;
  }
}

// Blanks and line breaks inside text collapse to one space, so "paid\n  in cash" becomes "paid in
// cash". The blank at the start of the paragraph and the one after the last element vanish, but
// the single space between strong and span survives as a run of its own, since without it the
// amount and "paid" would touch.
TEST(DocumentTreeTest, RunsKeepTheBlanksAtTheirJoinsAndTakeFlagsFromInlineElements) {
  const DocumentTree tree = DocumentTree::parse(
      "<body><p class='right small'>\n  Total: <strong>&#8358;1,500.00</strong> <span class='muted mono'>paid\n"
      "  in cash</span><br/><b><small>x</small></b>  </p></body>");
  const PrintParagraph& p = paragraphAt(tree.blocks, 0);
  // The br becomes a run holding just a line feed, which is why "x" has index 5 below. The
  // character reference 8358 is U+20A6.
  EXPECT_EQ(texts(p.runs), (std::vector<std::string>{"Total: ", "\u20A61,500.00", " ", "paid in cash", "\n", "x"}));
  EXPECT_EQ(p.align, PrintAlign::Right);
  EXPECT_TRUE(p.small);
  EXPECT_TRUE(p.runs[1].bold);
  EXPECT_FALSE(p.runs[2].bold);
  EXPECT_TRUE(p.runs[3].muted && p.runs[3].mono);
  // Flags add up through nesting: the small inside the b carries both.
  EXPECT_TRUE(p.runs[5].bold && p.runs[5].small);
}

TEST(DocumentTreeTest, BlocksOfTheSubset) {
  const DocumentTree tree = DocumentTree::parse(R"(<body>
    <h2 class='centre muted'>Heading</h2>
    <strong class='bold'>stray</strong>
    <p><img src='facility.logo'/></p>
    <p>Text <svg width='10' height='5'><rect width='1' height='1'/></svg> kept</p>
    <ol><li>one</li><li>two</li></ol>
    <hr/>
    <img src='patient.photo' width='60pt' height='x' class='center'/>
    <div class='box'><p>in a box</p></div>
    <br/>
    <!-- a comment -->
    <div><footer><p>not a footer</p></footer></div>
    <pagenumber/>
  </body>)");
  // Ten blocks come from the heading, the stray strong, two paragraphs, two list items, the rule,
  // the image and two divs. The br, the comment and the pagenumber between blocks yield nothing.
  // The check is an ASSERT because the lines below index the blocks directly.
  ASSERT_EQ(tree.blocks.size(), 10u);
  const PrintParagraph& heading = paragraphAt(tree.blocks, 0);
  EXPECT_EQ(heading.level, 2);
  EXPECT_EQ(heading.align, PrintAlign::Centre);
  EXPECT_TRUE(heading.muted);
  // A stray inline element in the body is a plain paragraph.
  const PrintParagraph& stray = paragraphAt(tree.blocks, 1);
  // Neither the strong element nor its class 'bold' has an effect here, on the paragraph or on its
  // run.
  EXPECT_FALSE(stray.bold);
  EXPECT_FALSE(stray.runs.at(0).bold);
  // An image or barcode inside a paragraph is dropped with its content.
  EXPECT_TRUE(paragraphAt(tree.blocks, 2).runs.empty());
  // The svg is cut out but its neighbours are not joined, so both blanks around it remain.
  EXPECT_EQ(texts(paragraphAt(tree.blocks, 3).runs), (std::vector<std::string>{"Text ", " kept"}));
  // Each li is a block of its own at the top level, and items of an ol are bullets too.
  EXPECT_TRUE(paragraphAt(tree.blocks, 4).bullet);
  EXPECT_TRUE(paragraphAt(tree.blocks, 5).bullet);
  EXPECT_TRUE(std::holds_alternative<PrintRule>(tree.blocks[6].value));
  const auto& image = std::get<PrintImageBlock>(tree.blocks[7].value);
  EXPECT_EQ(image.source, "patient.photo");
  EXPECT_EQ(image.width, 60.0);
  EXPECT_EQ(image.height, std::nullopt);
  // Both spellings, 'centre' on the heading and 'center' here, give the same alignment.
  EXPECT_EQ(image.align, PrintAlign::Centre);
  EXPECT_TRUE(std::get<PrintBox>(tree.blocks[8].value).boxed);
  // A footer below the body's own children is ordinary content.
  const auto& plain = std::get<PrintBox>(tree.blocks[9].value);
  // A div without the class 'box' is still a PrintBox, told apart by this flag alone.
  EXPECT_FALSE(plain.boxed);
  EXPECT_TRUE(tree.footer.empty());
}

TEST(DocumentTreeTest, TableCellsRowsAndNesting) {
  const DocumentTree tree = DocumentTree::parse(R"(<body><table class='grid lines'>
      <thead><tr><th>Item</th><th class='right'>Amount</th></tr></thead>
      <tbody>
        <tr><td class='muted'>Consultation</td><td>x<p>para</p></td></tr>
        <tr></tr>
        <tr><td></td><td><table><tr><td>inner</td></tr></table></td><span>ignored</span></tr>
      </tbody>
      <caption>ignored</caption>
    </table></body>)");
  // The four rows are the header, the consultation row, the empty tr and the row with the inner
  // table; the caption adds none. A class on a cell reaches the paragraph made from its bare text,
  // as 'right' and 'muted' show.
  const auto& table = std::get<PrintTable>(tree.blocks.at(0).value);
  EXPECT_TRUE(table.grid && table.lines);
  ASSERT_EQ(table.rows.size(), 4u);
  EXPECT_TRUE(table.rows[0].header);
  EXPECT_TRUE(paragraphAt(table.rows[0].cells[0].blocks, 0).bold);
  EXPECT_EQ(paragraphAt(table.rows[0].cells[1].blocks, 0).align, PrintAlign::Right);
  EXPECT_FALSE(table.rows[1].header);
  EXPECT_TRUE(paragraphAt(table.rows[1].cells[0].blocks, 0).muted);
  // Bare text beside a block element becomes a paragraph of its own.
  ASSERT_EQ(table.rows[1].cells[1].blocks.size(), 2u);
  EXPECT_EQ(texts(paragraphAt(table.rows[1].cells[1].blocks, 0).runs), std::vector<std::string>{"x"});
  // An empty tr keeps its place as a row without cells. It must not count as a header, although
  // "every cell is a th" would hold for it trivially.
  EXPECT_TRUE(table.rows[2].cells.empty());
  EXPECT_FALSE(table.rows[2].header);
  // An empty cell still holds one empty paragraph.
  ASSERT_EQ(table.rows[3].cells.size(), 2u);
  ASSERT_EQ(table.rows[3].cells[0].blocks.size(), 1u);
  EXPECT_TRUE(paragraphAt(table.rows[3].cells[0].blocks, 0).runs.empty());
  EXPECT_TRUE(std::holds_alternative<PrintTable>(table.rows[3].cells[1].blocks.at(0).value));
}

// The viewBox numbers may be split by commas or by runs of blanks: '0,0 10  5' gives 10 by 5. With
// no height attribute the height is taken from the box, hence 5. Rectangles are found inside a g
// as well, the circle is passed over, and the unreadable y becomes 0.
TEST(DocumentTreeTest, SvgReadsTheViewBoxAndEveryRectangle) {
  const DocumentTree tree = DocumentTree::parse(
      "<body><svg viewBox='0,0 10  5' width='20pt' class='right'><g><rect x='1' y='x' width='2pt' height='5'/></g>"
      "<circle r='3'/><rect/></svg><svg viewBox='0 0 -4'/></body>");
  const auto& svg = std::get<PrintSvgBlock>(tree.blocks.at(0).value);
  EXPECT_EQ(svg.viewBoxWidth, 10);
  EXPECT_EQ(svg.viewBoxHeight, 5);
  EXPECT_EQ(svg.width, 20);
  EXPECT_EQ(svg.height, 5);
  EXPECT_EQ(svg.align, PrintAlign::Right);
  ASSERT_EQ(svg.rects.size(), 2u);
  EXPECT_EQ(svg.rects[0].x, 1);
  EXPECT_EQ(svg.rects[0].y, 0);
  EXPECT_EQ(svg.rects[0].width, 2);
  // Three numbers with a negative width make no usable box, so both sides become 1.
  const auto& odd = std::get<PrintSvgBlock>(tree.blocks.at(1).value);
  EXPECT_EQ(odd.viewBoxWidth, 1);
  EXPECT_EQ(odd.viewBoxHeight, 1);
  EXPECT_EQ(odd.width, -4);  // the size as read, though the box itself is replaced
}

TEST(DocumentTreeTest, FooterWatermarkTitleAndPlainText) {
  const DocumentTree tree = DocumentTree::parse(R"(<html><head><title>  Receipt R-1 </title></head><body>
    <h1>Morvanta &#183; General</h1>
    <div class='watermark'>DRAFT</div>
    <ul><li>first</li></ul>
    <ol><li>second</li></ol>
    <table><tr><th>A</th><th>B</th></tr><tr><td>1<p>x</p><hr/></td><td></td></tr></table>
    <hr/>
    <svg width='10' height='10'/>
    <img src='facility.logo'/>
    <p>line one<br/>line two</p>
    <div class='watermark'>COPY</div>
    <footer><p>Page <pagenumber/></p></footer>
    <footer><p>Thank you</p></footer>
  </body></html>)");
  EXPECT_EQ(tree.title, "Receipt R-1");
  // A later watermark replaces an earlier one, so DRAFT is gone, whereas footers accumulate: two
  // footers of one paragraph each give two blocks.
  EXPECT_EQ(tree.watermark, "COPY");
  EXPECT_EQ(tree.footer.size(), 2u);
  // Cells are joined by " | " and the blocks in a cell by a space; the hr inside the cell adds
  // nothing, so the second row reads "1 x | " with an empty last cell. The watermark follows the
  // body and precedes the footer, and the page number leaves no text, which turns "Page " into
  // "Page".
  EXPECT_EQ(tree.plainText(),
            "Morvanta \u00B7 General\n- first\n- second\nA | B\n1 x | \n----\n[barcode]\n[image facility.logo]\n"
            "line one\nline two\n[COPY]\nPage\nThank you\n");
  // A blank watermark still counts as present and prints its brackets.
  EXPECT_EQ(DocumentTree::parse("<body><div class='watermark'>  </div></body>").plainText(), "[]\n");
}

TEST(DocumentTreeTest, RefusesTextThatIsNotWellFormed) {
  // The inputs are an unclosed element, a mismatched end tag, nothing at all, text without an
  // element and a tag cut short.
  for (const char* html : {"<body><p>unclosed</body>", "<body><p>a</q></body>", "", "just text", "<body"}) {
    try {
      DocumentTree::parse(html);
      ADD_FAILURE() << html;
    } catch (const FormatError& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The next check requires some detail after the prefix.
      EXPECT_EQ(message.rfind("The template is not well-formed HTML: ", 0), 0u) << message;
      EXPECT_GT(message.size(), std::string("The template is not well-formed HTML: ").size()) << html;
    }
  }
}

// Expanded, &b; would give five times ten letters. The built-in &amp; and the numeric &#65; must
// still be decoded, which the "& A" below shows.
TEST(DocumentTreeTest, DeclaredEntitiesAreNeverExpandedAndDeepNestingIsRefused) {
  const DocumentTree tree = DocumentTree::parse(
      "<!DOCTYPE body [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><body><p>&b; &amp; &#65;</p></body>");
  const std::string text = tree.plainText();
  EXPECT_EQ(text.find("aaaaaaaaaa"), std::string::npos) << text;
  EXPECT_NE(text.find("& A"), std::string::npos) << text;

  // The tags are balanced, so the depth of 20000 is the only reason to refuse this text.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  for (int i = 0; i < 20000; ++i) deep += "</div>";
  EXPECT_THROW(DocumentTree::parse("<body>" + deep + "</body>"), FormatError);
}

}  // namespace
}  // namespace morvanta
