/*
 * Turns template source into a tree of nodes and writes that tree out against a JSON context,
 * either as HTML or as ESC/POS bytes with a text mirror. Parser reads the source once from left to
 * right, keeps a stack of open blocks and raises TemplateError at the first fault. Walker then
 * recurses through the finished tree, looks paths up in a list of scopes that gains an entry per
 * loop item, runs the formatter chains and hands the results to HtmlSink or EscPosSink. Names,
 * widths and nesting are checked while parsing, and the render relies on that instead of reporting
 * them again.
 */
#include "printing/template.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/format.h"
#include "core/json.h"
#include "core/text.h"
#include "printing/barcodes.h"

namespace morvanta::inline printing {
namespace {

// The parser accepts these names and no others, while Walker::format and writeValue branch on them
// one by one. A name added here without a branch there would fall through to padding with width 0
// and print nothing.
constexpr std::array<std::string_view, 11> kFormatters{"naira", "date",  "clock", "datetime", "upper", "lower",
                                                       "left",  "right", "centre", "qr",      "code128"};
constexpr std::array<std::string_view, 5> kDirectives{"init", "cut", "feed", "rule", "drawer"};
// renderSection treats a section that is neither "each" nor "if" as a style, so a new kind of
// block needs its own branch there.
constexpr std::array<std::string_view, 4> kStyles{"centre", "right", "bold", "double"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A template from outside must not make a render allocate without bound: no
// padded width and no fed stretch of the mirror is longer than this.
constexpr std::int64_t kLongestPrintedRun = 10000;
// The 256th nested block still opens; the 257th raises an error.
constexpr std::size_t kDeepestNesting = 256;

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A whole number of the template language: it must fit an int.
std::optional<int> wholeNumber(std::string_view text) {
  // Reading into 64 bits first lets the range be checked before the cast. 2147483648 reads as a
  // number but gives nullopt here, just as text that is no number does.
  const std::optional<std::int64_t> value = readSignedDigits(text);
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*value);
}

// Each dot-separated segment must start with a lower-case letter and go on with lower-case
// letters, digits or underscores. "patient.name_2" passes; "a..b", "a.", "Name" and an empty path
// fail. The three special names are tested first because "@" would fail the loop.
bool isPath(std::string_view path) {
  if (path == "@index" || path == "@number" || path == "this") return true;
  bool segmentStart = true;
  for (char c : path) {
    const bool lower = c >= 'a' && c <= 'z';
    if (segmentStart) {
      if (!lower) return false;
      segmentStart = false;
    } else if (c == '.') {
      segmentStart = true;
    } else if (!lower && !(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  return !path.empty() && !segmentStart;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  forEachCodePoint(text, [&](char32_t cp, std::string_view read) {
    if (isWhiteSpace(cp)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word.append(read);
    }
  });
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Returns at least one part, so callers may take front() unchecked. Empty parts are kept: "a||b"
// gives "a", "" and "b", which lets variable() report the empty formatter.
std::vector<std::string> splitParts(std::string_view content) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = content.find('|', start);
    parts.push_back(trimWhiteSpace(content.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) return parts;
    start = bar + 1;
  }
}

// The text before the first colon and the text after it, both trimmed.
std::pair<std::string, std::optional<std::string>> cutAtColon(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {trimWhiteSpace(text), std::nullopt};
  // A colon with nothing after it gives an empty argument, which is not the same as no argument:
  // "cut:" is therefore refused as a directive that takes none.
  return {trimWhiteSpace(text.substr(0, colon)), trimWhiteSpace(text.substr(colon + 1))};
}

// Only the part before the first bar counts, so "@number | left:3" is read as a variable and not
// as a directive.
bool isLoopVariable(std::string_view content) {
  const std::string first = trimWhiteSpace(content.substr(0, content.find('|')));
  return first == "@index" || first == "@number";
}

class Parser {
 public:
  Parser(std::string_view source, TemplateEngine engine) : source_(source), html_(engine == TemplateEngine::Html) {}

  Template run() {
    std::size_t pos = 0;
    while (true) {
      // Each round emits the text between consumed_ and the tag, then handles the tag. For
      // "a{{b}}c" the text "a" is added with the first tag, then the variable, and "c" after the
      // loop.
      const std::size_t open = source_.find("{{", pos);
      if (open == std::string_view::npos) break;
      const std::size_t close = source_.find("}}", open + 2);
      if (close == std::string_view::npos) break;  // an unclosed "{{" is text
      const std::string content = trimWhiteSpace(source_.substr(open + 2, close - open - 2));
      std::size_t from = open, to = close + 2;
      // Widening must come before the text is added, since it moves the start of the tag back over
      // the indentation, which would otherwise be printed.
      if (standaloneCandidate(content)) widenToLine(from, to);
      if (from > consumed_) addText(consumed_, from);
      classify(content, lineAt(open));
      consumed_ = to;
      pos = to;
    }
    if (consumed_ < source_.size()) addText(consumed_, source_.size());
    if (!open_.empty()) {
      const SectionNode& s = *open_.back().section;
      throw TemplateError("{{#" + s.kind + " " + s.path + "}} is never closed", open_.back().line);
    }
    return std::move(result_);
  }

 private:
  struct OpenBlock {
    SectionNode* section;
    int line;
  };

  // Tags that print no value themselves may take their whole line. A variable never does, since
  // its line break belongs to the printed text.
  static bool standaloneCandidate(const std::string& content) {
    if (content.empty()) return false;
    const char c = content.front();
    return c == '#' || c == '/' || c == '!' || (c == '@' && !isLoopVariable(content)) || content == "else";
  }

  // A tag alone on its line, blanks and tabs aside, takes the whole line and
  // its line break with it.
  void widenToLine(std::size_t& from, std::size_t& to) const {
    std::size_t left = from;
    while (left > 0 && (source_[left - 1] == ' ' || source_[left - 1] == '\t')) --left;
    // Anything but blanks before the tag on its line means it is not alone, and from and to stay
    // as they were.
    if (left > 0 && source_[left - 1] != '\n') return;
    std::size_t right = to;
    while (right < source_.size() && (source_[right] == ' ' || source_[right] == '\t')) ++right;
    std::size_t end;
    if (right == source_.size()) {
      end = right;
    } else if (source_[right] == '\n') {
      end = right + 1;
    } else if (source_[right] == '\r' && right + 1 < source_.size() && source_[right + 1] == '\n') {
      end = right + 2;
    } else {
      return;
    }
    from = std::max(left, consumed_);
    to = end;
  }

  // Carries on counting from the last position, which keeps the cost of all calls together to one
  // pass over the source. A call with an earlier position would return the line of the later one.
  int lineAt(std::size_t pos) {
    // Asked for in increasing positions only.
    for (; counted_ < pos; ++counted_) {
      if (source_[counted_] == '\n') ++line_;
    }
    return line_;
  }

  void add(TemplateNode node) {
    if (open_.empty()) {
      result_.nodes.push_back(std::move(node));
      return;
    }
    SectionNode& s = *open_.back().section;
    (s.inElse ? s.elseChildren : s.children).push_back(std::move(node));
  }

  // A block goes into the list current when it opens, then takes the nodes
  // that follow until it closes.
  void openBlock(std::string kind, std::string path, int line) {
    // The tree is walked (and freed) recursively: a template nesting tens of
    // thousands of blocks would exhaust the stack.
    if (open_.size() >= kDeepestNesting) {
      fail("{{#" + kind + (path.empty() ? "" : " " + path) + "}} nests blocks more than " +
               std::to_string(kDeepestNesting) + " deep",
           line);
    }
    add(TemplateNode{line, SectionNode{std::move(kind), std::move(path), {}, {}, false}});
    std::vector<TemplateNode>& list =
        open_.empty() ? result_.nodes
                      : (open_.back().section->inElse ? open_.back().section->elseChildren : open_.back().section->children);
    // The stored pointer stays valid although it points into a vector: while this block is open,
    // new nodes go into its own lists, so the list holding it cannot grow and move it. Adding a
    // sibling to an open block would break this.
    open_.push_back(OpenBlock{&std::get<SectionNode>(list.back().node), line});
  }

  void addText(std::size_t from, std::size_t to) {
    const int line = lineAt(from);
    add(TemplateNode{line, TextNode{std::string(source_.substr(from, to - from))}});
  }

  [[noreturn]] static void fail(const std::string& message, int line) { throw TemplateError(message, line); }

  void classify(const std::string& content, int line) {
    if (content.empty()) fail("An empty {{ }} tag", line);
    const char c = content.front();
    if (c == '!') return;
    // Tested before the variable case, because "else" is also a valid field name by isPath.
    if (content == "else") return elseTag(line);
    if (c == '#') return blockOpen(trimWhiteSpace(std::string_view(content).substr(1)), line);
    if (c == '/') return blockClose(trimWhiteSpace(std::string_view(content).substr(1)), line);
    if (c != '@' || isLoopVariable(content)) return variable(content, line);
    directive(std::string_view(content).substr(1), line);
  }

  void elseTag(int line) {
    // A style block between the {{else}} and its {{#if}} also raises this error, as only the
    // innermost block is looked at.
    if (open_.empty() || oneOf(kStyles, open_.back().section->kind)) fail("{{else}} outside {{#if}} or {{#each}}", line);
    SectionNode& s = *open_.back().section;
    if (s.inElse) fail("A second {{else}} in one block", line);
    // From here on add() and openBlock() put nodes into elseChildren until the block closes.
    s.inElse = true;
  }

  void blockOpen(const std::string& rest, int line) {
    const std::vector<std::string> words = splitWords(rest);
    const std::string kind = words.empty() ? std::string() : words.front();
    if (kind == "if" || kind == "each") {
      if (words.size() != 2) fail("{{#" + kind + "}} needs one field", line);
      checkPath(words[1], line);
      return openBlock(kind, words[1], line);
    }
    if (oneOf(kStyles, kind)) {
      if (html_) fail("{{#" + kind + "}} is an ESC/POS style block; on the HTML engine use HTML for layout", line);
      if (words.size() != 1) fail("{{#" + kind + "}} takes no field", line);
      return openBlock(kind, "", line);
    }
    fail("Unknown block {{#" + kind + "}}", line);
  }

  void blockClose(const std::string& name, int line) {
    if (open_.empty()) fail("{{/" + name + "}} closes nothing", line);
    const OpenBlock& innermost = open_.back();
    // The name must equal the kind alone, so "{{/if}}" closes "{{#if paid}}" but "{{/if paid}}"
    // does not.
    if (innermost.section->kind != name) {
      fail("{{/" + name + "}} closes {{#" + innermost.section->kind + " " + innermost.section->path + "}} opened on line " +
               std::to_string(innermost.line),
           line);
    }
    open_.pop_back();
  }

  static void checkPath(const std::string& path, int line) {
    if (!isPath(path)) fail("\"" + path + "\" is not a field name (letters, digits, _ and dots)", line);
  }

  void variable(const std::string& content, int line) {
    const std::vector<std::string> parts = splitParts(content);
    checkPath(parts.front(), line);
    VarNode node{parts.front(), {}};
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].empty()) fail("An empty formatter after |", line);
      auto [name, argument] = cutAtColon(parts[i]);
      if (!oneOf(kFormatters, name)) fail("Unknown formatter \"" + name + "\"", line);
      // Negative widths pass this check; padded() turns them into empty text.
      if ((name == "left" || name == "right" || name == "centre") && !(argument && wholeNumber(*argument))) {
        fail(name + ":n needs a width", line);
      }
      if ((name == "qr" || name == "code128") && argument && !wholeNumber(*argument)) {
        fail(name + ":n takes a size in modules", line);
      }
      // writeValue stops at the first barcode and sends it to the sink, so a later formatter would
      // never run. The check looks at the previous call, before the new one is appended.
      if (!node.formatters.empty() && (node.formatters.back().name == "qr" || node.formatters.back().name == "code128")) {
        fail("Nothing can follow " + node.formatters.back().name + " in a chain", line);
      }
      node.formatters.push_back(FormatterCall{std::move(name), std::move(argument)});
    }
    add(TemplateNode{line, std::move(node)});
  }

  void directive(std::string_view rest, int line) {
    auto [name, argument] = cutAtColon(trimWhiteSpace(rest));
    if (!oneOf(kDirectives, name)) fail("Unknown directive {{@" + name + "}}", line);
    // Comes after the name check, so a misspelt directive is reported as unknown on both engines.
    if (html_) fail("{{@" + name + "}} is an ESC/POS directive; the HTML engine has none", line);
    if (name == "feed") {
      if (!argument || !wholeNumber(*argument)) fail("{{@feed:n}} needs a number of lines", line);
    } else if (argument) {
      fail("{{@" + name + "}} takes no argument", line);
    }
    add(TemplateNode{line, DirectiveNode{std::move(name), std::move(argument)}});
  }

  std::string_view source_;
  bool html_;
  Template result_;
  // Innermost block last. It must be empty at the end of the source.
  std::vector<OpenBlock> open_;
  // Source before this position has been turned into nodes or dropped with a tag.
  std::size_t consumed_ = 0;
  // line_ is the line number, from 1, at this position.
  std::size_t counted_ = 0;
  int line_ = 1;
};

// --- rendering ---------------------------------------------------------------

std::string textForm(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // Unsigned values are read as such, so that those above the signed 64-bit maximum do not print
  // as negative numbers.
  if (value.is_number_integer()) return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                                                   : std::to_string(value.get<std::int64_t>());
  return dumpJson(value);
}

// A printed date and, when it has one, its time of day; a time that carried
// a zone is already moved to the facility's offset.
struct PrintedDate {
  std::chrono::year_month_day day;
  bool hasTime = false;
  int hour = 0;
  int minute = 0;
};

class DateReader {
 public:
  explicit DateReader(std::string_view text) : t_(text) {}

  // Reads 2026-03-05 or 20260305, then optionally a time and a zone, and gives nullopt if anything
  // is left over. With an offset of 60, "2026-03-05T23:30Z" becomes 6 March, 00:30: the day moves
  // with the time.
  std::optional<PrintedDate> read(int utcOffsetMinutes) {
    int y = 0, m = 0, d = 0;
    if (!digits(4, y)) return std::nullopt;
    // The dashes come as a pair: one after the year requires one after the month, and "202603-05"
    // fails at its dash.
    const bool dashed = accept('-');
    if (!digits(2, m) || (dashed && !accept('-')) || !digits(2, d)) return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                          std::chrono::day(static_cast<unsigned>(d))};
    if (!day.ok()) return std::nullopt;
    PrintedDate out{day};
    if (atEnd()) return out;
    if (!accept('T') && !accept(' ')) return std::nullopt;
    int hh = 0, mm = 0, ss = 0;
    if (!digits(2, hh)) return std::nullopt;
    // digits() and accept() advance even when the minutes turn out to be missing, so the position
    // is kept and restored. In "14+01" the hour stands alone and "+01" is then read as the zone.
    const std::size_t beforeMinutes = pos_;
    accept(':');
    if (digits(2, mm)) {
      const std::size_t beforeSeconds = pos_;
      accept(':');
      if (digits(2, ss)) {
        if (accept('.') || accept(',')) {
          // A fraction needs at least one digit; its digits are skipped and do not reach the
          // result.
          if (!isDigit()) return std::nullopt;
          while (isDigit()) ++pos_;
        }
      } else {
        pos_ = beforeSeconds;
      }
    } else {
      pos_ = beforeMinutes;
    }
    // The calendar arithmetic below would silently carry hour 24 into the next day, so such values
    // are refused first. Second 60 is refused as well.
    if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
    out.hasTime = true;
    out.hour = hh, out.minute = mm;
    // Without a zone there is nothing to convert from, and the time stays as written whatever the
    // facility's offset.
    if (atEnd()) return out;
    accept(' ');
    int zoneMinutes = 0;
    if (accept('Z') || accept('z')) {
      zoneMinutes = 0;
    } else if (peek() == '+' || peek() == '-') {
      const int sign = peek() == '-' ? -1 : 1;
      ++pos_;
      int zh = 0, zm = 0;
      if (!digits(2, zh)) return std::nullopt;
      const std::size_t beforeZoneMinutes = pos_;
      accept(':');
      if (!digits(2, zm)) pos_ = beforeZoneMinutes;
      if (zh > 23 || zm > 59) return std::nullopt;
      zoneMinutes = sign * (zh * 60 + zm);
    } else {
      return std::nullopt;
    }
    if (!atEnd()) return std::nullopt;
    using namespace std::chrono;
    // Subtracting the zone gives UTC, and adding the facility's offset gives its local time. For
    // 10:00+03:00 at offset 60 that is 07:00 UTC and 08:00 local.
    const sys_time<minutes> local =
        sys_days(day) + hours(hh) + minutes(mm) - minutes(zoneMinutes) + minutes(utcOffsetMinutes);
    // floor rounds towards the past even before 1970, which a plain cast would not, so inDay stays
    // between 0 and 1439 minutes.
    const sys_days localDay = floor<days>(local);
    const minutes inDay = local - localDay;
    out.day = year_month_day(localDay);
    out.hour = static_cast<int>(inDay.count() / 60);
    out.minute = static_cast<int>(inDay.count() % 60);
    return out;
  }

 private:
  bool atEnd() const { return pos_ == t_.size(); }
  // The zero returned at the end matches no digit and no character asked for in read(), so
  // accept() and isDigit() need no bounds check.
  char peek() const { return atEnd() ? '\0' : t_[pos_]; }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Digits read before a failure stay consumed; a caller that wants to try something else must
  // restore pos_ itself.
  bool digits(int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      if (!isDigit()) return false;
      out = out * 10 + (t_[pos_++] - '0');
    }
    return true;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
};

std::optional<PrintedDate> readPrintedDate(std::string_view text, int utcOffsetMinutes) {
  const std::string_view trimmed = trimWhiteSpaceView(text);
  if (trimmed.empty()) return std::nullopt;
  return DateReader(trimmed).read(utcOffsetMinutes);
}

// The month indexes the table directly, so the date must be a valid one. DateReader ensures this
// through ok() or by deriving the day from sys_days.
std::string writeDay(const std::chrono::year_month_day& day) {
  return std::to_string(static_cast<unsigned>(day.day())) + " " + std::string(kMonths[static_cast<unsigned>(day.month()) - 1]) +
         " " + std::to_string(static_cast<int>(day.year()));
}

// The clock the screens show, 2:05 PM, so that a print reads as the screen did.
std::string writeClock(const PrintedDate& date) { return clockOf(date.hour, date.minute); }

// Padding and cutting count UTF-16 code units, as the templates' widths do.
std::string padded(const std::string& text, std::string_view how, int width) {
  if (width < 0) return {};
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(width, kLongestPrintedRun));
  const std::u16string units = toUtf16(text);
  // Text too long for the width is cut: "ABCDE" gives "CDE" with right:3 and "ABC" with left:3 or
  // centre:3.
  if (units.size() >= n) return fromUtf16(how == "right" ? units.substr(units.size() - n) : units.substr(0, n));
  const std::size_t room = n - units.size();
  // An odd space left over goes to the right when centring: "ab" with centre:5 gets one blank
  // before it and two after.
  const std::size_t before = how == "right" ? room : how == "centre" ? room / 2 : 0;
  return std::string(before, ' ') + text + std::string(room - before, ' ');
}

struct HtmlSink {
  std::string buffer;
  // Values are escaped, while the template's own text goes through literal() untouched so that its
  // HTML takes effect.
  void text(std::string_view t, bool) { buffer += HtmlOutput::escapeHtml(t); }
  void literal(std::string_view t) { buffer += t; }
  void raw(const RawFragment& f) { buffer += f.text; }
  void barcode(PrintedBarcode, const RawFragment& f) { raw(f); }
  // The parser refuses styles and directives for HTML. If a tree parsed for ESC/POS is rendered
  // here, they vanish and the content of the style blocks still prints.
  void style(std::string_view, bool) {}
  void directive(std::string_view, const std::optional<std::string>&) {}
};

struct EscPosSink {
  EscPosOutput out;
  std::vector<PrintedBarcode> barcodes;
  void text(std::string_view t, bool fromValue) { out.text(t, fromValue); }
  void literal(std::string_view t) { out.text(t, false); }
  void raw(const RawFragment& f) { out.raw(f); }
  void barcode(PrintedBarcode printed, const RawFragment& f) {
    out.raw(f);
    if (!f.bytes) return;  // nothing went to the printer
    // Walker leaves the mirror empty; it is filled in here from the fragment, so it matches what
    // was sent to the output.
    printed.mirror = f.text;
    barcodes.push_back(std::move(printed));
  }
  void style(std::string_view kind, bool on) { out.style(kind, on); }
  void directive(std::string_view name, const std::optional<std::string>& argument) {
    if (name == "feed" && argument) {
      // The printer's command is clamped anyway; the mirror's run of empty lines is bounded.
      if (const auto n = wholeNumber(*argument); n && *n > kLongestPrintedRun) {
        return out.directive(name, std::to_string(kLongestPrintedRun));
      }
    }
    out.directive(name, argument);
  }
};

using Scopes = std::vector<const Json*>;  // innermost first

// The whole path is one key: "patient.name" looks for a member of exactly that name and does not
// descend into "patient". The first scope that has the key wins, even if its value is null. The
// result refers into a scope or to the static null, so it must not outlive the scopes.
const Json& lookup(const Scopes& scopes, const std::string& path) {
  static const Json kNull;
  for (const Json* scope : scopes) {
    if (!scope->is_object()) continue;
    const auto it = scope->find(path);
    if (it != scope->end()) return *it;
  }
  return kNull;
}

class Walker {
 public:
  Walker(const TemplateRenderer& renderer, bool html, int utcOffsetMinutes)
      : renderer_(renderer), html_(html), offset_(utcOffsetMinutes) {}

  template <class Sink>
  void render(const std::vector<TemplateNode>& nodes, const Scopes& scopes, Sink& sink) const {
    for (const TemplateNode& node : nodes) {
      if (const auto* text = std::get_if<TextNode>(&node.node)) {
        sink.literal(text->text);
      } else if (const auto* var = std::get_if<VarNode>(&node.node)) {
        writeValue(*var, lookup(scopes, var->path), sink);
      } else if (const auto* section = std::get_if<SectionNode>(&node.node)) {
        renderSection(*section, scopes, sink);
      } else {
        const auto& directive = std::get<DirectiveNode>(node.node);
        sink.directive(directive.name, directive.argument);
      }
    }
  }

 private:
  template <class Sink>
  void renderSection(const SectionNode& section, const Scopes& scopes, Sink& sink) const {
    if (section.kind == "each") {
      const Json& list = lookup(scopes, section.path);
      // A missing field, a value that is no array and an empty array all lead to the else part.
      if (!list.is_array() || list.empty()) return render(section.elseChildren, scopes, sink);
      for (std::size_t i = 0; i < list.size(); ++i) {
        Json scope = Json::object();
        scope["@index"] = i;
        scope["@number"] = i + 1;
        scope["this"] = list[i];
        // An object's members are copied beside the loop variables so that they can be named
        // directly. They are copied last, so an item with a member called "this" replaces the
        // loop's own.
        if (list[i].is_object()) {
          for (const auto& [k, v] : list[i].items()) scope[k] = v;
        }
        Scopes inner{&scope};
        // The outer scopes follow the item's, so a field the item lacks is taken from outside, and
        // a nested loop's "@index" hides the outer one. inner points at the local scope, which
        // lives until this item has been rendered.
        inner.insert(inner.end(), scopes.begin(), scopes.end());
        render(section.children, inner, sink);
      }
    } else if (section.kind == "if") {
      render(TemplateRenderer::truthy(lookup(scopes, section.path)) ? section.children : section.elseChildren, scopes, sink);
    } else {
      sink.style(section.kind, true);
      render(section.children, scopes, sink);
      sink.style(section.kind, false);
    }
  }

  template <class Sink>
  void writeValue(const VarNode& var, const Json& found, Sink& sink) const {
    // Works on a copy, as each formatter's result becomes the next one's input, from left to
    // right.
    Json value = found;
    for (const FormatterCall& call : var.formatters) {
      if (call.name == "qr" || call.name == "code128") {
        const std::string text = textForm(value);
        const RawFragment fragment = barcode(call, text);
        return sink.barcode(PrintedBarcode{call.name == "qr", text, barcodeSize(call), {}}, fragment);
      }
      value = format(call, value);
    }
    sink.text(textForm(value), true);
  }

  Json format(const FormatterCall& call, const Json& value) const {
    const std::string& name = call.name;
    // Gets the JSON value itself, because formatNaira treats integers, real numbers and texts
    // differently. The formatters below work on the text form.
    if (name == "naira") return TemplateRenderer::formatNaira(value);
    const std::string text = textForm(value);
    if (name == "date") return renderer_.formatDate(text);
    if (name == "clock") return renderer_.formatPrintedClock(text);
    if (name == "datetime") {
      // formatDate and formatPrintedClock both return unreadable text unchanged, so without this
      // check it would print twice, with a comma between.
      if (!readPrintedDate(text, offset_)) return text;
      const std::string clock = renderer_.formatPrintedClock(text);
      return renderer_.formatDate(text) + (clock.empty() ? "" : ", " + clock);
    }
    if (name == "upper") return upperCase(text);
    if (name == "lower") return lowerCase(text);
    // left, right, centre: the parser let only whole-number widths through.
    return padded(text, name, wholeNumber(call.argument.value_or("0")).value_or(0));
  }

  // The parser let only whole-number sizes through.
  int barcodeSize(const FormatterCall& call) const {
    if (call.argument) return wholeNumber(*call.argument).value_or(0);
    // The 0 for HTML means that no size was given; barcode() then uses its own defaults, one of
    // which is not a whole number.
    return call.name == "qr" ? (html_ ? 0 : 5) : (html_ ? 0 : 60);
  }

  RawFragment barcode(const FormatterCall& call, const std::string& text) const {
    // The empty fragment has no bytes, so EscPosSink does not list a barcode for an empty value.
    if (text.empty()) return {};
    const bool qr = call.name == "qr";
    const bool sized = call.argument.has_value();
    const int size = barcodeSize(call);
    if (html_) {
      return qr ? RawFragment{BarcodeSvg::qr(QrCode::encode(text), sized ? size : 2.5), std::nullopt}
                : RawFragment{BarcodeSvg::code128(Code128::encode(text), sized ? size : 36), std::nullopt};
    }
    // A text too long for the command's length bytes prints nothing, so the
    // mirror shows nothing either.
    Bytes command = qr ? EscPos::qr(text, size) : EscPos::code128(text, size);
    if (command.empty()) return {};
    // The mirror gets the text after withoutControls, while the command and PrintedBarcode::text
    // are made from the text as it came.
    const std::string shown = EscPos::withoutControls(text);
    return RawFragment{(qr ? "[QR " : "[|||| ") + shown + "]", std::move(command)};
  }

  const TemplateRenderer& renderer_;
  bool html_;
  int offset_;
};

}  // namespace

// The match is exact and case-sensitive. The error carries no line, as it concerns no place in a
// template.
TemplateEngine templateEngineOf(std::string_view word) {
  if (word == "html") return TemplateEngine::Html;
  if (word == "escpos") return TemplateEngine::EscPos;
  throw TemplateError("Unknown template engine \"" + std::string(word) + "\"; use html or escpos.", std::nullopt);
}

// what() includes the line number, message() does not. The base class is initialised before the
// members, so it reads message before message_ takes it over.
TemplateError::TemplateError(std::string message, std::optional<int> line)
    : std::runtime_error(line ? message + " (line " + std::to_string(*line) + ")" : message),
      message_(std::move(message)),
      line_(line) {}

Template Template::parse(std::string_view source, TemplateEngine engine) { return Parser(source, engine).run(); }

std::string TemplateRenderer::renderHtml(const Template& tmpl, const Json& context) const {
  HtmlSink sink;
  // Scopes holds the context by address, so the context must stay alive and unchanged during the
  // render.
  Walker(*this, true, utcOffsetMinutes_).render(tmpl.nodes, Scopes{&context}, sink);
  return sink.buffer;
}

EscPosRender TemplateRenderer::renderEscPos(const Template& tmpl, const Json& context) const {
  EscPosSink sink{EscPosOutput(columns_), {}};
  Walker(*this, false, utcOffsetMinutes_).render(tmpl.nodes, Scopes{&context}, sink);
  std::string mirror = sink.out.mirror();
  return EscPosRender{sink.out.bytes(), std::move(mirror), std::move(sink.barcodes)};
}

bool TemplateRenderer::truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  // An unsigned value too large for the signed type still converts to something other than 0, so
  // the test holds for it too.
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0;
  // Only blank text counts as false; "0" and "false" are true.
  if (value.is_string()) return !isBlank(value.get_ref<const std::string&>());
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

std::string TemplateRenderer::formatNaira(const Json& value) {
  std::optional<std::int64_t> kobo;
  if (value.is_number_integer()) {
    // Unsigned values beyond the signed range are left out, as they would turn negative; they
    // print as plain digits instead.
    kobo = value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
               ? std::nullopt
               : std::optional<std::int64_t>(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    const double rounded = std::round(value.get<double>());  // halves away from zero
    // The limits lie just inside the 64-bit range, since casting a double outside it is undefined.
    // 12.5 becomes 13 and -12.5 becomes -13.
    if (std::isfinite(rounded) && rounded >= -9.2e18 && rounded <= 9.2e18) kobo = static_cast<std::int64_t>(rounded);
  } else if (value.is_string()) {
    kobo = readSignedDigits(trimWhiteSpaceView(value.get_ref<const std::string&>()));
  }
  // The full qualification reaches the namespace function; the bare name would find this member
  // again.
  return kobo ? ::morvanta::formatNaira(*kobo) : textForm(value);
}

std::string TemplateRenderer::formatDate(std::string_view text) const {
  const std::optional<PrintedDate> date = readPrintedDate(text, utcOffsetMinutes_);
  return date ? writeDay(date->day) : std::string(text);
}

std::string TemplateRenderer::formatPrintedClock(std::string_view text) const {
  const std::optional<PrintedDate> date = readPrintedDate(text, utcOffsetMinutes_);
  if (!date) return std::string(text);
  // A date without a time gives empty text, which the datetime formatter uses to leave out the
  // comma.
  return date->hasTime ? writeClock(*date) : std::string();
}

std::string HtmlOutput::escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each source character is looked at once, so the ampersands written here are not escaped again.
  // The bytes of multi-byte UTF-8 characters match none of the cases and pass through unchanged.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace morvanta::printing
