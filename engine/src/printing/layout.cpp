/*
 * Turns a document tree into pages of drawing operations by pushing blocks through one mutable
 * cursor, the Flow, which holds the operation list being filled, the current height and the page's
 * lower limit. A paragraph breaks pages between its lines, while boxes, table rows and pictures
 * ask for their whole height first and move to a new page as a unit. Boxes and cells are laid out
 * from (0, 0) into a list of their own, because their height must be known before they are placed,
 * and then translated. Footers are set once the page count is known, and watermarks after that,
 * when page heights are final.
 */
#include "printing/layout.h"

// GCC 12 sees the string inside a moved drawing operation as maybe
// uninitialised when the operation is put into the page's list; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <numbers>

#include "core/text.h"

namespace morvanta::inline printing {

namespace {

// As a page bottom this switches breaking off: no height, however large, compares greater than
// infinity.
constexpr double kUnlimited = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kRuleColour = 0xCBD5E1;
constexpr std::uint32_t kHeaderLineColour = 0x94A3B8;
constexpr std::uint32_t kHeaderFill = 0xF1F5F9;
constexpr std::uint32_t kWatermarkColour = 0xE2E8F0;
// The height of a table row that holds nothing, as the layout has always made it.
constexpr double kEmptyRowHeight = 15.200000000000003;
constexpr long long kMaxColumns = 1000;

struct Word {
  std::string text;
  double width = 0;
  PrintTextStyle style;
  std::size_t run = 0;  // words of one run share one style
  // A blank came before this word, perhaps at the end of an earlier run. Its width is not part of
  // `width`, since a word that starts a line drops it.
  bool spaceBefore = false;
  // Marks an entry with no text that ends the current line instead of standing on it.
  bool lineBreak = false;
};

// Neighbouring words of one run joined with their blanks; it becomes a single text operation.
struct PlacedWord {
  std::string text;
  double width = 0;
  PrintTextStyle style;
  std::size_t run = 0;
};

// The size, ascent and descent are the largest of the line's words, so mixed sizes share one
// baseline.
struct Line {
  std::vector<PlacedWord> words;
  double width = 0;
  double size = 0;
  double ascent = 0;
  double descent = 0;
};

// Big-endian, as PNG stores its numbers. The caller must have checked that four bytes exist from
// `at`; nothing is checked here.
std::uint32_t readBe32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
std::uint32_t readBe16(const Bytes& b, std::size_t at) { return static_cast<std::uint32_t>(b[at]) << 8 | b[at + 1]; }

// The distance to move content right: with 100 available and 60 used it is 20 when centred and 40
// when right-aligned. Content wider than the space gives a negative offset there, so it sticks out
// to the left.
double alignOffset(PrintAlign align, double available, double used) {
  switch (align) {
    case PrintAlign::Centre:
      return (available - used) / 2;
    case PrintAlign::Right:
      return available - used;
    case PrintAlign::Left:
      break;
  }
  return 0;
}

}  // namespace

// The cursor that the block methods share and advance. `x` and `width` stay fixed during a layout,
// while `y`, and on a page break `ops`, change. It does not own the list behind `ops`, which must
// outlive it.
struct PrintLayout::Flow {
  std::vector<PrintOp>* ops;
  double x = 0;
  double width = 0;
  double y = 0;
  double bottom = kUnlimited;
  // Where `y` starts on a page. `y` equal to `top` is how the code tells that the page is still
  // empty.
  double top = 0;
  std::function<std::vector<PrintOp>*()> newPage;
  std::optional<std::string> pageLabel;
  double textScale = 1;  // below 1 in a table too wide for its text

  // Replaces `ops`, so a caller must read `ops` and `y` after a call that may break the page, not
  // before.
  void breakPage() {
    ops = newPage();
    y = top;
  }
  // Keeps a block of height h together: it moves to a new page unless the
  // page holds nothing yet, where it is placed even though it overflows.
  void ensure(double h) {
    if (y + h > bottom && y > top) breakPage();
  }
  void line(double x1, double y1, double x2, double y2, std::uint32_t colour) {
    ops->push_back(PrintLineOp{x1, y1, x2, y2, 0.6, colour});
  }
};

std::optional<PrintImageSize> PrintImageSize::of(const Bytes& bytes) {
  // A PNG begins with its IHDR chunk, which puts the width at byte 16 and the height at byte 20.
  // The size check keeps both reads inside the data.
  if (bytes.size() >= 25 && bytes[0] == 137 && bytes[1] == 80 && bytes[2] == 78 && bytes[3] == 71) {
    return PrintImageSize{readBe32(bytes, 16), readBe32(bytes, 20)};
  }
  if (bytes.size() >= 5 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    // Walks the JPEG segments from just behind the two-byte start marker until a frame header
    // gives the size. The loop's bound covers the furthest read, the byte at `at + 8`.
    std::size_t at = 2;
    while (at + 9 < bytes.size()) {
      if (bytes[at] != 0xFF) {
        at += 1;
        continue;
      }
      const std::uint8_t marker = bytes[at + 1];
      // These markers stand alone with no length field, so reading one after them would jump to a
      // wrong place.
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        at += 2;
        continue;
      }
      // C4, C8 and CC lie within the range of frame markers but do not begin a frame, so their
      // bytes hold no picture size.
      const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (startOfFrame) return PrintImageSize{readBe16(bytes, at + 7), readBe16(bytes, at + 5)};
      // The stored length counts its own two bytes but not the marker's two: a length of 16 moves
      // on by 18.
      at += readBe16(bytes, at + 2) + 2;
    }
  }
  return std::nullopt;
}

PrintLayout::PrintLayout(const PdfMeasurer& measurer, std::shared_ptr<const PrintImages> images)
    : measurer_(measurer), images_(images ? std::move(images) : std::make_shared<const PrintImages>()) {}

PrintTextStyle PrintLayout::styleOf(const PrintParagraph& p, const PrintRun& run) {
  PrintTextStyle style;
  const bool heading = p.level >= 1 && p.level <= 3;
  // The first match decides the size: a heading level beats `small`, and `small` on the paragraph
  // or the run beats `large`. A heading also keeps its family when the run is mono, but it can
  // still be muted.
  if (p.level == 1) {
    style.size = 16;
  } else if (p.level == 2) {
    style.size = 13;
  } else if (p.level == 3) {
    style.size = 11;
  } else if (p.small || run.small) {
    style.size = 8;
  } else if (p.large) {
    style.size = 12;
  } else {
    style.size = 10;
  }
  style.family = heading ? PrintFontFamily::Heading : (p.mono || run.mono) ? PrintFontFamily::Mono : PrintFontFamily::Body;
  style.bold = heading || p.bold || run.bold;
  style.colour = (p.muted || run.muted) ? 0x64748B : 0x0F172A;
  return style;
}

std::vector<double> PrintLayout::columnWidths(const PrintTable& t, int columns, double available) {
  const auto n = static_cast<std::size_t>(std::max(columns, 0));
  // Widths the first row asks for; an empty entry shares what is left over. A cell spanning
  // several columns sets none of them, as its width could not be split.
  std::vector<std::optional<double>> set(n);
  if (!t.rows.empty()) {
    long long index = 0;
    for (const PrintCell& cell : t.rows.front().cells) {
      if (cell.colspan == 1 && index >= 0 && index < static_cast<long long>(n)) {
        auto& column = set[static_cast<std::size_t>(index)];
        if (cell.width) column = *cell.width;
        // Runs after the plain width, so a cell that gives both gets the fraction.
        if (cell.widthFraction) column = *cell.widthFraction * available;
      }
      index += cell.colspan;
    }
  }
  double fixed = 0;
  std::size_t unset = 0;
  for (const auto& w : set) {
    if (w) {
      fixed += *w;
    } else {
      ++unset;
    }
  }
  // With 200 available, three columns and one asking 50, the other two get 75 each. When the asked
  // widths already use up the space, the rest get 0.
  const double share = unset > 0 && available - fixed > 0 ? (available - fixed) / static_cast<double>(unset) : 0;
  std::vector<double> widths;
  widths.reserve(n);
  double sum = 0;
  for (const auto& w : set) {
    widths.push_back(w.value_or(share));
    sum += widths.back();
  }
  // Asked widths that are too wide shrink in proportion: 150 and 150 in 200 become 100 and 100.
  // Widths that add up to less are not stretched.
  if (sum > available && sum > 0) {
    for (double& w : widths) w *= available / sum;
  }
  return widths;
}

// Measures what blocks would take if nothing wrapped, and the longest piece that cannot wrap, at
// the unscaled text size. Its splitting at blanks and line breaks, its bullet indent and its box
// padding must match paragraph() and box(), or columns come out too narrow for their text.
PrintLayout::Extent PrintLayout::extentOf(const std::vector<PrintBlock>& blocks,
                                          const std::optional<std::string>& pageLabel) const {
  Extent out;
  for (const PrintBlock& block : blocks) {
    if (const auto* p = std::get_if<PrintParagraph>(&block.value)) {
      const double indent = p->bullet ? 10 : 0;
      double line = 0;
      bool blank = false;  // a blank waits before the next word
      for (const PrintRun& run : p->runs) {
        const PrintTextStyle style = styleOf(*p, run);
        const std::string_view text = !run.pageNumber ? std::string_view(run.text)
                                      : pageLabel     ? std::string_view(*pageLabel)
                                                      : std::string_view();
        std::size_t start = 0;
        while (start <= text.size()) {
          const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
          if (end > start) {
            const double word = measurer_.width(text.substr(start, end - start), style);
            // Several blanks in a row count as one, and a blank at the start of a line counts as
            // none, as when the line is placed.
            if (blank && line > 0) line += measurer_.width(" ", style);
            line += word;
            blank = false;
            out.longestWord = std::max(out.longestWord, indent + word);
            out.widestLine = std::max(out.widestLine, indent + line);
          }
          if (end >= text.size()) break;
          if (text[end] == '\n') {
            line = 0;
            blank = false;
          } else {
            blank = true;
          }
          start = end + 1;
        }
      }
    } else if (const auto* svg = std::get_if<PrintSvgBlock>(&block.value)) {
      // Counts towards the wished width but not the least width, since svg() shrinks a drawing to
      // the space it gets.
      out.widestLine = std::max(out.widestLine, svg->width);
    } else if (const auto* box = std::get_if<PrintBox>(&block.value)) {
      const Extent inner = extentOf(box->blocks, pageLabel);
      const double padding = box->boxed ? 12 : 0;
      out.longestWord = std::max(out.longestWord, inner.longestWord + padding);
      out.widestLine = std::max(out.widestLine, inner.widestLine + padding);
    }
  }
  return out;
}

PrintLayout::TableWidths PrintLayout::measuredWidths(const PrintTable& t, int columns, double available,
                                                    const std::optional<std::string>& pageLabel) const {
  std::vector<double> widths = columnWidths(t, columns, available);
  const std::size_t n = widths.size();
  // A cell's text stands 3 in from each side; a hair more keeps a text of
  // exactly the width on one line.
  constexpr double kPadding = 6.01;
  // Per column, the width below which a word would stick out and the width at which nothing wraps,
  // both with padding. A column without measured text stays at 0, and cells that span several
  // columns are left out.
  std::vector<double> least(n, 0);
  std::vector<double> natural(n, 0);
  for (const PrintTableRow& row : t.rows) {
    std::size_t column = 0;
    for (const PrintCell& cell : row.cells) {
      if (cell.colspan == 1 && column < n) {
        const Extent e = extentOf(cell.blocks, pageLabel);
        if (e.longestWord > 0) least[column] = std::max(least[column], e.longestWord + kPadding);
        if (e.widestLine > 0) natural[column] = std::max(natural[column], e.widestLine + kPadding);
      }
      column += cell.colspan < 1 ? 0 : static_cast<std::size_t>(cell.colspan);
    }
  }
  bool fits = true;
  for (std::size_t c = 0; c < n; ++c) fits = fits && least[c] <= widths[c];
  if (fits) return {std::move(widths), 1};

  // Too many long words side by side: the table's text is set smaller, its
  // words and lines measured at the smaller size.
  double text = 0;
  double padding = 0;
  for (std::size_t c = 0; c < n; ++c) {
    if (least[c] > 0) {
      text += least[c] - kPadding;
      padding += kPadding;
    }
  }
  double scale = 1;
  if (padding + text > available && text > 0) {
    // Chosen so that the least widths just fill the table. Two columns with longest words of 100
    // in 150 give (150 - 12.02) / 200 = 0.6899, and each least width becomes 68.99 + 6.01 = 75.
    scale = std::max(0.0, available - padding) / text;
    for (std::size_t c = 0; c < n; ++c) {
      if (least[c] > 0) least[c] = (least[c] - kPadding) * scale + kPadding;
      if (natural[c] > 0) natural[c] = (natural[c] - kPadding) * scale + kPadding;
    }
  }

  // Which columns the template gave a width.
  std::vector<std::optional<double>> asked(n);
  if (!t.rows.empty()) {
    std::size_t column = 0;
    for (const PrintCell& cell : t.rows.front().cells) {
      if (cell.colspan == 1 && column < n) {
        if (cell.width) asked[column] = *cell.width;
        if (cell.widthFraction) asked[column] = *cell.widthFraction * available;
      }
      column += cell.colspan < 1 ? 0 : static_cast<std::size_t>(cell.colspan);
    }
  }
  std::vector<double> wanted(n);
  double leastSum = 0;
  double wantedSum = 0;
  std::size_t free = 0;
  for (std::size_t c = 0; c < n; ++c) {
    // A column that asks for a width starts from that, another from its unwrapped text. Neither
    // may fall below the longest word, which the next step ensures.
    const double asks = asked[c] ? std::max(0.0, *asked[c]) : natural[c];
    wanted[c] = std::max(asks, least[c]);
    leastSum += least[c];
    wantedSum += wanted[c];
    if (!asked[c]) ++free;
  }
  if (wantedSum <= available) {
    // What is left goes to the columns that asked no width, as it always has.
    const double share = free > 0 ? (available - wantedSum) / static_cast<double>(free) : 0;
    for (std::size_t c = 0; c < n; ++c) widths[c] = wanted[c] + (asked[c] ? 0 : share);
  } else if (leastSum <= available) {
    // Each column gets the same share of the way from least to wanted. Least widths of 40 and 60,
    // wanted 100 and 200, in 200 give k = 0.5 and widths of 70 and 130. The divisor is above zero,
    // as wantedSum exceeds available here and leastSum does not.
    const double k = (available - leastSum) / (wantedSum - leastSum);
    for (std::size_t c = 0; c < n; ++c) widths[c] = least[c] + (wanted[c] - least[c]) * k;
  } else {
    // Reached when the padding alone exceeds the table, or when rounding leaves the scaled least
    // widths a hair too wide. The widths then add up to the available width again.
    for (std::size_t c = 0; c < n; ++c) widths[c] = least[c] * available / leastSum;
  }
  return {std::move(widths), scale};
}

std::vector<PrintPage> PrintLayout::paginate(const DocumentTree& tree) const {
  const PrintPageGeometry& k = geometryOf(tree.kind);
  const double m = k.margin;
  const double w = k.contentWidth();

  double footerHeight = 0;
  if (!tree.footer.empty()) {
    std::vector<PrintOp> scratch;
    footerHeight = layoutInto(tree.footer, scratch, std::string("Page 1 of 1"), w);
  }
  double bottom = kUnlimited;
  if (!k.continuous) bottom = k.height - m - (footerHeight != 0 ? footerHeight + 6 : 0);

  // A deque, since adding a page leaves earlier pages where they are, so a pointer to a page's
  // operations stays valid. A vector could move them.
  std::deque<PrintPage> pages;
  const auto addPage = [&]() -> std::vector<PrintOp>* {
    pages.push_back(PrintPage{k.width, k.continuous ? 0 : k.height, {}, images_});
    return &pages.back().ops;
  };
  // A card or a label is one piece of stock: content that runs past it is set
  // again in smaller text until it fits, down to about half its size.
  const bool onePiece = tree.kind == PrintPageKind::Card || tree.kind == PrintPageKind::Label;
  // Runs at scales 1, 0.9 and so on to about 0.5, at most six passes, each from an empty page
  // list. The last pass is kept even if it still needs several pages. Other page kinds leave after
  // the first.
  for (double scale = 1;; scale -= 0.1) {
    pages.clear();
    // The label is left empty, so a page-number run in the body yields no text; the page count
    // does not exist yet.
    Flow flow{addPage(), m, w, m, bottom, m, addPage, std::nullopt, scale};
    layoutBlocks(tree.blocks, flow);
    if (k.continuous) pages.back().height = flow.y + m;
    if (!onePiece || pages.size() == 1 || scale < 0.55) break;
  }

  const std::size_t count = pages.size();
  if (!tree.footer.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      PrintPage& page = pages[i];
      std::vector<PrintOp> footer;
      const std::string label = "Page " + std::to_string(i + 1) + " of " + std::to_string(count);
      const double e = layoutInto(tree.footer, footer, label, w);
      // On a growing page the footer starts 6 below the content. With content ending at 200 and a
      // margin of 10 the height is 210 and the footer starts at 206. A footer of 12 makes the
      // height 228, leaving 10 below it. The offset must be taken before the height grows.
      const double dy = k.continuous ? page.height - m + 6 : k.height - m - e;
      if (k.continuous) page.height += e + 6;
      for (const PrintOp& op : footer) page.ops.push_back(translate(op, m, dy));
    }
  }

  if (tree.watermark && !trimWhiteSpaceView(*tree.watermark).empty()) {
    // An angle of 36 degrees, with the text rising to the right.
    const double a = std::numbers::pi / 5;
    for (PrintPage& page : pages) {
      const double s = 0.28 * std::min(page.width, page.height);
      const PrintTextStyle style{PrintFontFamily::Heading, s, true, kWatermarkColour};
      const double t = measurer_.width(*tree.watermark, style);
      // Goes back half the text's length along the slope from the page's centre, so the text is
      // centred on it. The 0.35 of the size in `y` moves the baseline down so that the letters,
      // not their feet, lie on the diagonal.
      const double x = page.width / 2 - (t / 2) * std::cos(a);
      const double y = page.height / 2 + (t / 2) * std::sin(a) + 0.35 * s;
      // Operations are drawn in list order, so the watermark goes first to lie beneath the
      // content.
      page.ops.insert(page.ops.begin(), PrintTextOp{x, y, *tree.watermark, style, a});
    }
  }
  return std::vector<PrintPage>(std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
}

double PrintLayout::layoutInto(const std::vector<PrintBlock>& blocks, std::vector<PrintOp>& ops,
                               const std::optional<std::string>& pageLabel, double width) const {
  return layoutScaled(blocks, ops, pageLabel, width, 1);
}

double PrintLayout::layoutScaled(const std::vector<PrintBlock>& blocks, std::vector<PrintOp>& ops,
                                 const std::optional<std::string>& pageLabel, double width, double textScale) const {
  // With no lower limit the page callback is not reached; it hands back the same list to keep the
  // Flow complete.
  Flow flow{&ops, 0, width, 0, kUnlimited, 0, [&ops] { return &ops; }, pageLabel, textScale};
  layoutBlocks(blocks, flow);
  return flow.y;
}

void PrintLayout::layoutBlocks(const std::vector<PrintBlock>& blocks, Flow& flow) const {
  for (const PrintBlock& block : blocks) {
    std::visit(
        [&](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, PrintParagraph>) {
            paragraph(b, flow);
          } else if constexpr (std::is_same_v<T, PrintBox>) {
            box(b, flow);
          } else if constexpr (std::is_same_v<T, PrintTable>) {
            table(b, flow);
          } else if constexpr (std::is_same_v<T, PrintSvgBlock>) {
            svg(b, flow);
          } else if constexpr (std::is_same_v<T, PrintImageBlock>) {
            image(b, flow);
          } else {
            // What remains is a horizontal rule: 8 high, with its line in the middle.
            flow.ensure(8);
            flow.line(flow.x, flow.y + 4, flow.x + flow.width, flow.y + 4, kRuleColour);
            flow.y += 8;
          }
        },
        block.value);
  }
}

void PrintLayout::paragraph(const PrintParagraph& p, Flow& flow) const {
  const double indent = p.bullet ? 10 : 0;
  const double maxWidth = flow.width - indent;
  const auto scaled = [&flow](PrintTextStyle style) {
    style.size *= flow.textScale;
    return style;
  };
  const PrintTextStyle baseStyle = scaled(styleOf(p, PrintRun{}));

  // Words, each measured in its run's style.
  std::vector<Word> words;
  // Lives across runs, so a blank at the end of one run still separates it from the next. Runs
  // that meet without a blank are set against each other, though a line may still wrap between
  // them.
  bool blankSeen = false;
  for (std::size_t r = 0; r < p.runs.size(); ++r) {
    const PrintRun& run = p.runs[r];
    const PrintTextStyle style = scaled(styleOf(p, run));
    static const std::string kNoLabel;
    const std::string& label = flow.pageLabel ? *flow.pageLabel : kNoLabel;
    const std::string_view text = run.pageNumber ? std::string_view(label) : std::string_view(run.text);
    std::size_t lineStart = 0;
    for (bool firstLine = true;; firstLine = false) {
      const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
      if (!firstLine) {
        words.push_back(Word{"", 0, style, r, false, true});
        blankSeen = false;
      }
      const std::string_view piece = text.substr(lineStart, lineEnd - lineStart);
      std::size_t start = 0;
      for (bool firstWord = true;; firstWord = false) {
        const std::size_t end = std::min(piece.find(' ', start), piece.size());
        if (!firstWord) blankSeen = true;
        if (end > start) {
          const bool space = blankSeen && !words.empty() && !words.back().lineBreak;
          const std::string_view token = piece.substr(start, end - start);
          // Measured at the scaled size, so wrapping matches the text as it will be drawn.
          words.push_back(Word{std::string(token), measurer_.width(token, style), style, r, space, false});
          blankSeen = false;
        }
        if (end >= piece.size()) break;
        start = end + 1;
      }
      if (lineEnd >= text.size()) break;
      lineStart = lineEnd + 1;
    }
  }

  // Lines.
  std::vector<Line> lines;
  // Turns a list of words into a line. The pointers lead into `words`, which must not grow from
  // here on.
  const auto endLine = [&](const std::vector<const Word*>& current) {
    Line line;
    for (std::size_t i = 0; i < current.size(); ++i) {
      const Word& word = *current[i];
      std::string text = word.text;
      double width = word.width;
      if (i > 0 && word.spaceBefore) {
        text.insert(text.begin(), ' ');
        width += measurer_.width(" ", word.style);
      }
      // Joining words of one run gives one text operation with its blanks inside, rather than one
      // for each word.
      if (!line.words.empty() && line.words.back().run == word.run) {
        line.words.back().text += text;
        line.words.back().width += width;
      } else {
        line.words.push_back(PlacedWord{std::move(text), width, word.style, word.run});
      }
      line.width += width;
      line.size = std::max(line.size, word.style.size);
      line.ascent = std::max(line.ascent, measurer_.ascent(word.style));
      line.descent = std::max(line.descent, measurer_.descent(word.style));
    }
    // An empty line between two line breaks has no words to take a height from, so it uses the
    // paragraph's own style.
    if (current.empty()) {
      line.size = baseStyle.size;
      line.ascent = measurer_.ascent(baseStyle);
      line.descent = measurer_.descent(baseStyle);
    }
    lines.push_back(std::move(line));
  };
  std::vector<const Word*> current;
  double currentWidth = 0;
  for (const Word& word : words) {
    if (word.lineBreak) {
      endLine(current);
      current.clear();
      currentWidth = 0;
      continue;
    }
    const double blank = !current.empty() && word.spaceBefore ? measurer_.width(" ", word.style) : 0;
    // A word wider than the whole line is not split: it gets a line to itself and sticks out.
    if (!current.empty() && currentWidth + blank + word.width > maxWidth) {
      endLine(current);
      current.assign(1, &word);
      currentWidth = word.width;
    } else {
      current.push_back(&word);
      currentWidth += blank + word.width;
    }
  }
  // A line break at the end adds no empty line: "a\\n" makes one line, while "a\\n\\nb" makes
  // three.
  if (!current.empty() || (lines.empty() && !words.empty())) endLine(current);
  // A paragraph without words takes no room, not even the gaps around it.
  if (lines.empty()) return;

  // Placing.
  const bool heading = p.level >= 1 && p.level <= 3;
  const double spaceBefore = p.level == 1 ? 6 : heading ? 4 : 0;
  // The gap before a heading is left out at the top of a page or cell.
  if (flow.y > flow.top) flow.y += spaceBefore;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const double height = 1.32 * line.size;
    if (flow.y + height > flow.bottom && flow.y > flow.top) flow.breakPage();
    // Centres ascent plus descent in the line's height. At size 10 the height is 13.2; with an
    // ascent of 9 and a descent of 2 the spare 2.2 is halved, which puts the baseline 10.1 below
    // the line's top.
    const double baseline = flow.y + line.ascent + (height - line.ascent - line.descent) / 2;
    double x = flow.x + indent + alignOffset(p.align, maxWidth, line.width);
    for (const PlacedWord& word : line.words) {
      flow.ops->push_back(PrintTextOp{x, baseline, word.text, word.style, 0});
      x += word.width;
    }
    if (p.bullet && i == 0) flow.ops->push_back(PrintTextOp{flow.x + 2, baseline, "\u2022", baseStyle, 0});
    flow.y += height;
  }
  flow.y += heading ? 3 : 4;
}

void PrintLayout::box(const PrintBox& b, Flow& flow) const {
  const double p = b.boxed ? 6 : 0;
  std::vector<PrintOp> inner;
  // The inner blocks get the width less the padding on both sides, and the padding is added back
  // to the height. The label and text scale are passed on so that nested text matches its
  // surroundings.
  const double height = layoutScaled(b.blocks, inner, flow.pageLabel, flow.width - 2 * p, flow.textScale) + 2 * p;
  flow.ensure(height);
  // Read after ensure(), which may have moved the cursor to a new page.
  const double x = flow.x;
  const double y = flow.y;
  if (b.boxed) {
    flow.line(x, y, x + flow.width, y, kRuleColour);
    flow.line(x, y + height, x + flow.width, y + height, kRuleColour);
    flow.line(x, y, x, y + height, kRuleColour);
    flow.line(x + flow.width, y, x + flow.width, y + height, kRuleColour);
  }
  for (const PrintOp& op : inner) flow.ops->push_back(translate(op, x + p, y + p));
  flow.y += height + (b.boxed ? 6 : 0);
}

void PrintLayout::table(const PrintTable& t, Flow& flow) const {
  if (t.rows.empty()) return;
  long long columns = 0;
  for (const PrintTableRow& row : t.rows) {
    long long sum = 0;
    for (const PrintCell& cell : row.cells) sum += cell.colspan;
    columns = std::max(columns, sum);
  }
  if (columns <= 0) return;
  // A span comes from the template as written: a huge one must not make a
  // column list of that size. Past this many, columns are thinner than a hair.
  const int n = static_cast<int>(std::min<long long>(columns, kMaxColumns));
  const TableWidths measured = measuredWidths(t, n, flow.width, flow.pageLabel);
  const std::vector<double>& widths = measured.widths;
  const double textScale = flow.textScale * measured.textScale;

  struct LaidCell {
    std::vector<PrintOp> ops;
    double offset = 0;
    double width = 0;
    bool header = false;
  };
  bool first = true;
  for (const PrintTableRow& row : t.rows) {
    std::vector<LaidCell> cells;
    std::size_t column = 0;
    double offset = 0;
    double tallest = 0;
    for (const PrintCell& cell : row.cells) {
      // A span below 1 takes no column, and a cell past the last column none:
      // either is laid out at zero width where the row has got to.
      const std::size_t free = widths.size() - column;
      // A span is cut to the columns still free: in a table of 3 columns, spans of 2 and 5 take 2
      // and 1.
      const std::size_t span = cell.colspan < 1 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(cell.colspan), free);
      double width = 0;
      for (std::size_t c = column; c < column + span; ++c) width += widths[c];
      column += span;
      LaidCell laid{{}, offset, width, cell.header};
      // The text keeps 3 clear on both sides, which is why measuredWidths() adds about 6 to a
      // text's width.
      tallest = std::max(tallest, layoutScaled(cell.blocks, laid.ops, flow.pageLabel, std::max(0.0, width - 6), textScale));
      offset += width;
      cells.push_back(std::move(laid));
    }
    // The height is known once the row's last cell is laid out, and the row then stays whole. A
    // single line of size 10 takes 13.2 plus its gap of 4, so the row is 19.2 high; with the text
    // starting 3 down, 3 is left below it.
    const double height = std::max(tallest + 2, kEmptyRowHeight);
    flow.ensure(height);
    const double x = flow.x;
    const double y = flow.y;
    const double w = flow.width;
    if (t.grid && first) flow.line(x, y, x + w, y, kRuleColour);
    for (const LaidCell& cell : cells) {
      // Comes before the cell's content, which would otherwise be painted over.
      if (row.header || cell.header) flow.ops->push_back(PrintRectOp{x + cell.offset, y, cell.width, height, kHeaderFill});
      for (const PrintOp& op : cell.ops) flow.ops->push_back(translate(op, x + cell.offset + 3, y + 3));
      if (t.grid) flow.line(x + cell.offset, y, x + cell.offset, y + height, kRuleColour);
    }
    if (t.grid) flow.line(x + w, y, x + w, y + height, kRuleColour);
    if (t.lines || t.grid || row.header) {
      flow.line(x, y + height, x + w, y + height, row.header ? kHeaderLineColour : kRuleColour);
    }
    flow.y += height;
    first = false;
  }
  flow.y += 6;
}

void PrintLayout::svg(const PrintSvgBlock& s, Flow& flow) const {
  double width = s.width;
  double height = s.height;
  // Too wide a drawing shrinks with its proportions kept. The height must be scaled first, while
  // `width` still holds the old value.
  if (width > flow.width) {
    height *= flow.width / width;
    width = flow.width;
  }
  flow.ensure(height);
  const double x = flow.x + alignOffset(s.align, flow.width, width);
  // Two factors, one per axis: the view box is stretched to the block's size even if their
  // proportions differ.
  const double sx = width / s.viewBoxWidth;
  const double sy = height / s.viewBoxHeight;
  for (const PrintSvgRect& r : s.rects) {
    flow.ops->push_back(PrintRectOp{x + r.x * sx, flow.y + r.y * sy, r.width * sx, r.height * sy, 0x000000});
  }
  flow.y += height + 4;
}

void PrintLayout::image(const PrintImageBlock& block, Flow& flow) const {
  const auto found = images_->find(block.source);
  // A picture whose source is not among the images takes no room at all.
  if (found == images_->end()) return;
  const std::optional<PrintImageSize> size = PrintImageSize::of(found->second);
  // A zero width would make the height infinite: such a header counts as unreadable.
  const bool readable = size && size->height != 0 && size->width != 0;
  const double ratio = readable ? static_cast<double>(size->width) / size->height : 1;
  double width = 0;
  double height = 0;
  if (!block.width && !block.height) {
    // With no size asked, the picture's pixel width is used as the width, limited to the flow: 300
    // by 150 in a width of 200 becomes 200 by 100. With an unrecognised header it is a square of
    // up to 100.
    width = std::min(flow.width, size ? static_cast<double>(size->width) : 100.0);
    height = width / ratio;
  } else if (!block.width) {
    height = *block.height;
    width = ratio * height;
  } else {
    // An asked width with an asked height may distort the picture; with either one alone the ratio
    // gives the other.
    width = *block.width;
    height = block.height ? *block.height : width / ratio;
  }
  if (width > flow.width) {
    height *= flow.width / width;
    width = flow.width;
  }
  flow.ensure(height);
  const double x = flow.x + alignOffset(block.align, flow.width, width);
  // Holds the source key, not the bytes; the renderer looks them up through the page, which shares
  // `images_`.
  flow.ops->push_back(PrintImageOp{x, flow.y, width, height, block.source});
  flow.y += height + 4;
}

}  // namespace morvanta::printing
