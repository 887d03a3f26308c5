#pragma once

// The small HTML subset that page templates render to, read into blocks for
// the page layout. Lenient: unknown elements fall back to their text and bad
// attributes to defaults; only text that is not well-formed XML is refused.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "printing/print_page.h"

namespace morvanta::inline printing {

struct PrintRun {
  std::string text;
  bool bold = false;
  bool small = false;
  bool mono = false;
  bool muted = false;
  bool pageNumber = false;  // stands for the page label the layout substitutes

  PrintRun copyWith(std::string newText) const {
    PrintRun run = *this;
    run.text = std::move(newText);
    return run;
  }
  bool operator==(const PrintRun&) const = default;
};

struct PrintBlock;

struct PrintParagraph {
  std::vector<PrintRun> runs;
  int level = 0;  // 1 to 3 for headings
  PrintAlign align = PrintAlign::Left;
  bool small = false;
  bool large = false;
  bool bold = false;
  bool muted = false;
  bool mono = false;
  bool bullet = false;
};

struct PrintBox {
  std::vector<PrintBlock> blocks;
  bool boxed = false;
};

struct PrintCell {
  std::vector<PrintBlock> blocks;
  int colspan = 1;  // as written: 0 and below stay
  std::optional<double> width;
  std::optional<double> widthFraction;
  bool header = false;
};

struct PrintTableRow {
  std::vector<PrintCell> cells;
  bool header = false;
};

struct PrintTable {
  std::vector<PrintTableRow> rows;
  bool lines = false;
  bool grid = false;
};

struct PrintSvgRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct PrintSvgBlock {
  std::vector<PrintSvgRect> rects;
  double viewBoxWidth = 1;
  double viewBoxHeight = 1;
  double width = 1;
  double height = 1;
  PrintAlign align = PrintAlign::Left;
};

struct PrintImageBlock {
  std::string source;  // a key of the document's image map, never a path or address
  std::optional<double> width;
  std::optional<double> height;
  PrintAlign align = PrintAlign::Left;
};

struct PrintRule {};

struct PrintBlock {
  std::variant<PrintParagraph, PrintBox, PrintTable, PrintSvgBlock, PrintImageBlock, PrintRule> value;
};

struct DocumentTree {
  PrintPageKind kind = PrintPageKind::A4;
  std::vector<PrintBlock> blocks;
  std::vector<PrintBlock> footer;
  std::optional<std::string> watermark;
  std::string title;

  // Raises FormatError "The template is not well-formed HTML: " and the
  // parser's description when the text is not well-formed XML.
  static DocumentTree parse(std::string_view html);

  // Lines ending in "\n": the body, "[watermark]", then the footer.
  std::string plainText() const;
};

}  // namespace morvanta::printing
