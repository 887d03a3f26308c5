/*
 * Turns a template's HTML into a tree of print blocks, and such a tree into plain text. parse()
 * loads the text with pugixml, checks its depth, finds the body and sends its children through
 * appendBlocksOf(), which walks containers and leaves inline content to runsOf(). Table cells and
 * boxes lead back into the same block walk, so blocks nest as the elements do. The depth check has
 * to precede these walks, because they recurse once per level. Texts are copied into the tree,
 * since the pugixml document is gone once parse() returns.
 */
#include "printing/document_tree.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include <pugixml.hpp>

#include "core/errors.h"

namespace morvanta::inline printing {
namespace {

constexpr std::string_view kNotWellFormed = "The template is not well-formed HTML: ";
// The walk below recurses once per level; deeper input is refused rather than
// let it exhaust the stack.
constexpr int kMaxDepth = 256;

// A fixed list rather than std::isspace, which depends on the locale and is undefined for negative
// char values such as the bytes of UTF-8 text.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the caller's text, so the result must not outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Each stretch of white space becomes one blank, also at the ends: " a \n b " gives " a b ". The
// outer blanks stay because they may separate this text from a neighbouring inline element;
// runsOf() trims the ends of the whole paragraph.
std::string collapse(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inSpace = false;
  for (char c : text) {
    if (isSpace(c)) {
      if (!inSpace) out += ' ';
      inSpace = true;
    } else {
      out += c;
      inSpace = false;
    }
  }
  return out;
}

std::string withoutPt(std::string_view text) {
  std::string out(text);
  // The search starts again from the front after each removal, so a "pt" formed by closing the gap
  // is removed too.
  for (std::size_t at; (at = out.find("pt")) != std::string::npos;) out.erase(at, 2);
  return out;
}

std::optional<double> decimal(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: "12.5" gives 12.5, while "12px" stops at the p and gives
  // nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An attribute's number of points: trimmed, every "pt" removed.
std::optional<double> num(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute attr = node.attribute(name);
  if (!attr) return std::nullopt;
  // The string from withoutPt() lives until the end of this statement, long enough for the view
  // decimal() takes; "12 pt" becomes "12 " and then 12.
  return decimal(withoutPt(trimmed(attr.value())));
}

// Splits the class attribute at white space; a missing attribute reads as empty text and gives an
// empty set. The transparent comparison lets names be looked up without building a string.
std::set<std::string, std::less<>> classesOf(const pugi::xml_node& node) {
  std::set<std::string, std::less<>> out;
  std::string_view text = node.attribute("class").value();
  while (!text.empty()) {
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !isSpace(text[end])) ++end;
    // After trailing blanks start and end meet at the end of the text, so no empty name is added
    // and the loop finishes.
    if (end > start) out.emplace(text.substr(start, end - start));
    text.remove_prefix(end);
  }
  return out;
}

PrintAlign alignOf(const std::set<std::string, std::less<>>& classes) {
  // Right wins when an element carries both right and a centre class.
  if (classes.contains("right")) return PrintAlign::Right;
  if (classes.contains("centre") || classes.contains("center")) return PrintAlign::Centre;
  return PrintAlign::Left;
}

bool isText(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}
bool named(const pugi::xml_node& node, const char* name) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// Gathers the text of all descendants in document order, with no blank added between elements.
void appendTextContent(const pugi::xml_node& node, std::string& out) {
  for (const pugi::xml_node& child : node.children()) {
    if (isText(child)) {
      out += child.value();
    } else if (child.type() == pugi::node_element) {
      appendTextContent(child, out);
    }
  }
}
std::string textContent(const pugi::xml_node& node) {
  std::string out;
  appendTextContent(node, out);
  return out;
}

struct RunFlags {
  bool bold = false, small = false, mono = false, muted = false;
};

// Flattens inline content into runs of uniform style. The flags are passed by value, so a style
// set inside an element ends with it, and nested styles add up: small within strong gives a run
// that is both.
void collectRuns(const pugi::xml_node& element, RunFlags flags, std::vector<PrintRun>& out) {
  const auto run = [&](std::string text, bool pageNumber = false) {
    out.push_back(PrintRun{std::move(text), flags.bold, flags.small, flags.mono, flags.muted, pageNumber});
  };
  for (const pugi::xml_node& child : element.children()) {
    if (isText(child)) {
      std::string text = collapse(child.value());
      if (!text.empty()) run(std::move(text));
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name == "br") {
      run("\n");
    } else if (name == "pagenumber") {
      // A page number is a run with empty text and its own mark, to be filled in when the pages
      // are known.
      run("", true);
    } else if (name == "strong" || name == "b") {
      RunFlags inner = flags;
      inner.bold = true;
      collectRuns(child, inner, out);
    } else if (name == "small") {
      RunFlags inner = flags;
      inner.small = true;
      collectRuns(child, inner, out);
    } else if (name == "code") {
      RunFlags inner = flags;
      inner.mono = true;
      collectRuns(child, inner, out);
    } else if (name == "img" || name == "svg" || name == "table") {
      // These have no form as a run of text, so they and their contents are left out of the
      // paragraph.
      continue;
    } else {
      // Any other element, such as a span, passes its content through, with classes that can
      // switch styles on but not off.
      const auto classes = classesOf(child);
      RunFlags inner{flags.bold || classes.contains("bold"), flags.small || classes.contains("small"),
                     flags.mono || classes.contains("mono"), flags.muted || classes.contains("muted")};
      collectRuns(child, inner, out);
    }
  }
}

std::vector<PrintRun> runsOf(const pugi::xml_node& element, RunFlags flags = {}) {
  std::vector<PrintRun> runs;
  collectRuns(element, flags, runs);
  // front() and back() below need at least one run.
  if (runs.empty()) return runs;
  const auto trimStart = [](std::string_view t) {
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    return std::string(t);
  };
  const auto trimEnd = [](std::string_view t) {
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    return std::string(t);
  };
  // Only the outer ends are trimmed, so blanks between runs survive: " Total ", a bold "5" and " "
  // become "Total ", "5" and an empty run, which is then removed. A line break at either end goes
  // the same way, as it is white space.
  runs.front() = runs.front().copyWith(trimStart(runs.front().text));
  runs.back() = runs.back().copyWith(trimEnd(runs.back().text));
  // Page number runs have no text by design and must be kept.
  std::erase_if(runs, [](const PrintRun& r) { return r.text.empty() && !r.pageNumber; });
  return runs;
}

// Declared ahead because tableOf() and the block walk call each other for blocks inside cells.
std::vector<PrintBlock> blocksOfChildren(const pugi::xml_node& element);

// Looks at direct children only. It decides whether a cell is read as blocks or as a single
// paragraph.
bool hasBlockChildren(const pugi::xml_node& element) {
  static const std::set<std::string, std::less<>> kBlockNames{"h1",  "h2",  "h3", "p",  "li",     "hr",      "table", "img",
                                                                "svg", "div", "ul", "ol", "footer", "section", "header"};
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_element && kBlockNames.contains(std::string_view(child.name()))) return true;
  }
  return false;
}

PrintTable tableOf(const pugi::xml_node& element, const std::set<std::string, std::less<>>& classes) {
  PrintTable table;
  table.lines = classes.contains("lines");
  table.grid = classes.contains("grid");

  const auto cellOf = [](const pugi::xml_node& node) {
    PrintCell cell;
    cell.header = named(node, "th");
    if (const pugi::xml_attribute widthAttr = node.attribute("width")) {
      const std::string_view w = trimmed(widthAttr.value());
      if (!w.empty() && w.back() == '%') {
        // A share of the whole: "25%" becomes 0.25. Unreadable digits before the sign give 0,
        // whereas an unreadable plain width below is left unset.
        cell.widthFraction = decimal(withoutPt(trimmed(w.substr(0, w.size() - 1)))).value_or(0) / 100;
      } else {
        cell.width = decimal(withoutPt(w));
      }
    }
    const std::string_view span = trimmed(node.attribute("colspan").value());
    int colspan = 1;
    if (!span.empty()) {
      std::string_view digits = span;
      if (digits.front() == '+') digits.remove_prefix(1);
      int value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // The new value is taken only when the whole text is a whole number; "2" or "+2" gives 2,
      // while "two" or "2x" leaves the span at 1.
      if (ec == std::errc() && end == digits.data() + digits.size()) colspan = value;
    }
    cell.colspan = colspan;
    if (hasBlockChildren(node)) {
      cell.blocks = blocksOfChildren(node);
    } else {
      const auto cellClasses = classesOf(node);
      PrintParagraph p;
      p.runs = runsOf(node);
      p.align = alignOf(cellClasses);
      p.small = cellClasses.contains("small");
      p.muted = cellClasses.contains("muted");
      p.mono = cellClasses.contains("mono");
      // A header cell is bold without needing the class.
      p.bold = cell.header || cellClasses.contains("bold");
      cell.blocks.push_back(PrintBlock{std::move(p)});
    }
    return cell;
  };

  // A lambda cannot name itself, so it receives itself as an argument to recurse. It descends only
  // into the table's sections, so the rows of a table nested in a cell stay with that inner table.
  const auto walk = [&](const pugi::xml_node& parent, auto& self) -> void {
    for (const pugi::xml_node& child : parent.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = child.name();
      if (name == "thead" || name == "tbody" || name == "tfoot") {
        self(child, self);
      } else if (name == "tr") {
        PrintTableRow row;
        for (const pugi::xml_node& c : child.children()) {
          if (named(c, "td") || named(c, "th")) row.cells.push_back(cellOf(c));
        }
        // all_of() is true for an empty range, so a row without cells is ruled out first. A single
        // td makes the row an ordinary one.
        row.header = !row.cells.empty() &&
                     std::all_of(row.cells.begin(), row.cells.end(), [](const PrintCell& c) { return c.header; });
        table.rows.push_back(std::move(row));
      }
    }
  };
  walk(element, walk);
  return table;
}

// Finds rectangles at any depth, in document order. Only the four numbers of each rect are kept,
// so a position or transform on an enclosing group has no effect.
void collectRects(const pugi::xml_node& element, std::vector<PrintSvgRect>& out) {
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "rect") == 0) {
      out.push_back(PrintSvgRect{num(child, "x").value_or(0), num(child, "y").value_or(0),
                                 num(child, "width").value_or(0), num(child, "height").value_or(0)});
    }
    collectRects(child, out);
  }
}

PrintSvgBlock svgOf(const pugi::xml_node& element, PrintAlign align) {
  std::vector<double> box;
  const pugi::xml_attribute viewBox = element.attribute("viewBox");
  std::string_view text = viewBox ? viewBox.value() : "0 0 1 1";
  // The numbers of a viewBox may be parted by blanks, commas or both.
  const auto separator = [](char c) { return isSpace(c) || c == ','; };
  while (!text.empty()) {
    std::size_t start = 0;
    while (start < text.size() && separator(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !separator(text[end])) ++end;
    // An unreadable entry counts as 0 rather than being skipped, so the later entries keep their
    // places.
    if (end > start) box.push_back(decimal(text.substr(start, end - start)).value_or(0));
    text.remove_prefix(end);
  }
  // The third and fourth entries are the size: "0 0 120 40" gives 120 by 40. A list that is too
  // short gives 1 for the missing side.
  const double boxWidth = box.size() >= 3 ? box[2] : 1;
  const double boxHeight = box.size() >= 4 ? box[3] : 1;
  PrintSvgBlock svg;
  collectRects(element, svg.rects);
  // Kept above zero so that the drawing can be scaled by dividing by it.
  svg.viewBoxWidth = boxWidth > 0 ? boxWidth : 1;
  svg.viewBoxHeight = boxHeight > 0 ? boxHeight : 1;
  svg.width = num(element, "width").value_or(boxWidth);
  svg.height = num(element, "height").value_or(boxHeight);
  svg.align = align;
  return svg;
}

// Adds the blocks of one node to the end of out, so blocks keep document order. Comments and other
// nodes that are neither text nor element add nothing.
void appendBlocksOf(const pugi::xml_node& node, std::vector<PrintBlock>& out) {
  if (isText(node)) {
    // trimmed() returns a view into the temporary from collapse(), so it is copied into a string
    // within the same statement. White space between two blocks ends up empty here and makes no
    // paragraph.
    std::string text(trimmed(collapse(node.value())));
    if (text.empty()) return;
    PrintParagraph p;
    p.runs.push_back(PrintRun{std::move(text)});
    out.push_back(PrintBlock{std::move(p)});
    return;
  }
  if (node.type() != pugi::node_element) return;
  const std::string_view name = node.name();
  const auto classes = classesOf(node);
  const PrintAlign align = alignOf(classes);
  if (name == "h1" || name == "h2" || name == "h3") {
    PrintParagraph p;
    p.runs = runsOf(node);
    // The digit of the name is the level: "h2" gives 2. The branch admits only h1 to h3.
    p.level = name[1] - '0';
    p.align = align;
    p.muted = classes.contains("muted");
    out.push_back(PrintBlock{std::move(p)});
  } else if (name == "p" || name == "li") {
    PrintParagraph p;
    p.runs = runsOf(node);
    p.align = align;
    p.small = classes.contains("small");
    p.large = classes.contains("large");
    p.bold = classes.contains("bold");
    p.muted = classes.contains("muted");
    p.mono = classes.contains("mono");
    p.bullet = name == "li";
    out.push_back(PrintBlock{std::move(p)});
  } else if (name == "ul" || name == "ol" || name == "section" || name == "header") {
    // These containers leave no block of their own; their children join the surrounding list, and
    // a list item keeps its bullet through its own branch.
    for (const pugi::xml_node& child : node.children()) appendBlocksOf(child, out);
  } else if (name == "hr") {
    out.push_back(PrintBlock{PrintRule{}});
  } else if (name == "img") {
    out.push_back(PrintBlock{PrintImageBlock{node.attribute("src").value(), num(node, "width"), num(node, "height"), align}});
  } else if (name == "svg") {
    out.push_back(PrintBlock{svgOf(node, align)});
  } else if (name == "table") {
    out.push_back(PrintBlock{tableOf(node, classes)});
  } else if (name == "div") {
    out.push_back(PrintBlock{PrintBox{blocksOfChildren(node), classes.contains("box")}});
  } else if (name == "br") {
    // Between blocks a line break has nothing to break; within a paragraph collectRuns() handles
    // it.
    return;
  } else {
    // An inline element standing directly among blocks becomes a paragraph of its own, unless it
    // holds nothing to print.
    PrintParagraph p;
    p.runs = runsOf(node);
    if (p.runs.empty()) return;
    p.align = align;
    out.push_back(PrintBlock{std::move(p)});
  }
}

std::vector<PrintBlock> blocksOfChildren(const pugi::xml_node& element) {
  std::vector<PrintBlock> out;
  for (const pugi::xml_node& child : element.children()) appendBlocksOf(child, out);
  return out;
}

// Counts levels below root, text nodes included. From the document itself, html is 1, body 2, a
// paragraph 3 and its text 4, so 255 nested elements around a text reach 256 and still pass.
int depthOf(const pugi::xml_node& root) {
  int deepest = 0;
  int depth = 0;
  pugi::xml_node node = root;
  // Walks the whole tree without recursion.
  while (node) {
    deepest = std::max(deepest, depth);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    // Climbs until a node has a next sibling, taking one off the depth for each level. Stopping at
    // root keeps the walk inside its subtree.
    while (node && node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return deepest;
}

// Text of a paragraph's runs, joined and trimmed.
std::string paragraphText(const PrintParagraph& p) {
  // A page number adds nothing here, as its run has no text.
  std::string text;
  for (const PrintRun& run : p.runs) text += run.text;
  return std::string(trimmed(text));
}

// Writes blocks as lines of text, going into boxes without marking them. Empty paragraphs leave no
// line.
void writePlain(const std::vector<PrintBlock>& blocks, std::string& out) {
  for (const PrintBlock& block : blocks) {
    std::visit(
        [&](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, PrintParagraph>) {
            const std::string text = paragraphText(b);
            if (text.empty()) return;
            out += (b.bullet ? "- " : "") + text + "\n";
          } else if constexpr (std::is_same_v<T, PrintBox>) {
            writePlain(b.blocks, out);
          } else if constexpr (std::is_same_v<T, PrintTable>) {
            for (const PrintTableRow& row : b.rows) {
              std::string line;
              for (std::size_t i = 0; i < row.cells.size(); ++i) {
                std::string cell;
                for (std::size_t k = 0; k < row.cells[i].blocks.size(); ++k) {
                  if (k > 0) cell += ' ';
                  const auto* p = std::get_if<PrintParagraph>(&row.cells[i].blocks[k].value);
                  // Only paragraphs directly in a cell are written, joined by blanks; other blocks
                  // there add just the blank. Two cells give a line such as "Item | 2".
                  if (p) cell += paragraphText(*p);
                }
                if (i > 0) line += " | ";
                line += trimmed(cell);
              }
              out += line + "\n";
            }
          } else if constexpr (std::is_same_v<T, PrintRule>) {
            out += "----\n";
          } else if constexpr (std::is_same_v<T, PrintSvgBlock>) {
            out += "[barcode]\n";
          } else {
            out += "[image " + b.source + "]\n";
          }
        },
        block.value);
  }
}

}  // namespace

DocumentTree DocumentTree::parse(std::string_view html) {
  pugi::xml_document doc;
  // Whitespace-only text is kept: the blank between two inline elements matters.
  // Without parse_doctype a DOCTYPE is skipped unread, so no entity it declares
  // is ever expanded.
  const pugi::xml_parse_result result =
      doc.load_buffer(html.data(), html.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!result) throw FormatError(std::string(kNotWellFormed) + result.description());
  if (depthOf(doc) > kMaxDepth) {
    throw FormatError(std::string(kNotWellFormed) + "elements are nested more than " + std::to_string(kMaxDepth) +
                      " deep");
  }
  // A successful load guarantees a root element, because pugixml reports a document without one as
  // an error.
  const pugi::xml_node root = doc.document_element();

  DocumentTree tree;
  pugi::xml_node body = root;
  // The root itself serves as the body when it is one or has none. Its children are then read, not
  // the root: a lone div as root yields its contents without a box.
  if (std::strcmp(root.name(), "body") != 0) {
    if (const pugi::xml_node inner = root.child("body")) body = inner;
  }
  if (const pugi::xml_node head = root.child("head")) {
    if (const pugi::xml_node title = head.child("title")) tree.title = std::string(trimmed(textContent(title)));
  }
  std::optional<std::string_view> kind;
  // data-page wins over class whenever it is present, even if empty. With neither, kind stays
  // unset and printPageKindOf() settles the default.
  if (const pugi::xml_attribute page = body.attribute("data-page")) {
    kind = page.value();
  } else if (const pugi::xml_attribute cls = body.attribute("class")) {
    kind = cls.value();
  }
  tree.kind = printPageKindOf(kind);

  // Footer and watermark are recognised only as direct children of the body. Several footers add
  // up in order, while a later watermark replaces an earlier one.
  for (const pugi::xml_node& child : body.children()) {
    if (named(child, "footer")) {
      for (const pugi::xml_node& inner : child.children()) appendBlocksOf(inner, tree.footer);
    } else if (named(child, "div") && classesOf(child).contains("watermark")) {
      tree.watermark = std::string(trimmed(textContent(child)));
    } else {
      appendBlocksOf(child, tree.blocks);
    }
  }
  return tree;
}

std::string DocumentTree::plainText() const {
  std::string out;
  writePlain(blocks, out);
  // The watermark stands between body and footer, in brackets, wherever it stood in the template.
  if (watermark) out += "[" + *watermark + "]\n";
  writePlain(footer, out);
  return out;
}

}  // namespace morvanta::printing
