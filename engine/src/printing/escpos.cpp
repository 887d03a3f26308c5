/*
 * Turns rendered text and directives into a thermal printer's bytes, and keeps a readable copy of
 * the lines in step with them. Text passes through encodeText into bytes_, then back through
 * printedAs into pending_, which flush() pads to the current alignment and moves to the mirror.
 * Styles and directives write their commands straight to bytes_. The "init" directive has to run
 * before any text, since it selects the code page that the encoding assumes.
 */
#include "printing/escpos.h"

#include <algorithm>

#include "core/text.h"

namespace morvanta::inline printing {
namespace {

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

// Limits before narrowing, so that 300 with a high of 255 gives 255, where a bare cast would wrap
// to 44. Callers keep both bounds within 0 to 255.
std::uint8_t clamp(std::int64_t value, std::int64_t low, std::int64_t high) {
  return static_cast<std::uint8_t>(std::clamp(value, low, high));
}

// The upper half of PC437, the page a thermal printer starts in and the one
// ESC t 0 selects: byte 0x80 + i prints kPc437[i].
constexpr std::u32string_view kPc437 =
    U"\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4\u00C5"
    U"\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7\u0192"
    U"\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB\u00BB"
    U"\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B\u2510"
    U"\u2514\u2534\u252C\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C\u2567"
    U"\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590\u2580"
    U"\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E\u03C6\u03B5\u2229"
    U"\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0\u00A0";
// encodeText adds an index to 0x80 and printedAs subtracts it again, so exactly 128 entries keep
// both within a byte and within the table.
static_assert(kPc437.size() == 128);

// What the page lacks, in the nearest letters it has.
std::string_view standIn(char32_t cp) {
  switch (cp) {
    case U'\u20A6': return "N";    // naira
    case U'\u2212':                // minus
    case U'\u2010':
    case U'\u2011':
    case U'\u2013':
    case U'\u2014': return "-";
    case U'\u2018':
    case U'\u2019': return "'";
    case U'\u201C':
    case U'\u201D': return "\"";
    case U'\u2026': return "...";
    case U'\u00D7': return "x";
    case U'\u2022': return "\xFA";  // a bullet as the page's middle dot
    default: return "?";
  }
}

}  // namespace

Bytes EscPos::encodeText(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp, std::string_view) {
    if (cp < 0x80) {
      out.push_back(static_cast<std::uint8_t>(cp));
    } else if (const std::size_t at = kPc437.find(cp); at != std::u32string_view::npos) {
      out.push_back(static_cast<std::uint8_t>(0x80 + at));
    } else {
      for (const char c : standIn(cp)) out.push_back(static_cast<std::uint8_t>(c));
    }
  });
  return out;
}

char32_t EscPos::printedAs(std::uint8_t byte) { return byte < 0x80 ? byte : kPc437[byte - 0x80U]; }

Bytes EscPos::feed(std::int64_t lines) { return Bytes{27, 100, clamp(lines, 0, 255)}; }

Bytes EscPos::code128(std::string_view text, std::int64_t heightDots) {
  const Bytes data = encodeText(text);
  if (data.size() > 253) return {};
  Bytes out{29, 104, clamp(heightDots, 1, 255)};
  // The length byte counts the two bytes of the code set prefix (123, 66) as well as the data, so
  // 253 bytes of text give 255, the most it can hold.
  append(out, {29, 119, 2, 29, 72, 2, 29, 107, 73, static_cast<std::uint8_t>(data.size() + 2), 123, 66});
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes EscPos::qr(std::string_view text, std::int64_t moduleDots) {
  const Bytes data = encodeText(text);
  if (data.size() + 3 > 0xFFFF) return {};
  // The length includes the three bytes 49, 80, 48 that precede the data. For 300 bytes of text it
  // is 303, sent low byte first as 47 and 1.
  const std::size_t length = data.size() + 3;
  Bytes out{29, 40, 107, 4, 0, 49, 65, 50, 0};
  append(out, {29, 40, 107, 3, 0, 49, 67, clamp(moduleDots, 1, 16)});
  append(out, {29, 40, 107, 3, 0, 49, 69, 49});
  append(out, {29, 40, 107, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8), 49, 80, 48});
  out.insert(out.end(), data.begin(), data.end());
  append(out, {29, 40, 107, 3, 0, 49, 81, 48});
  return out;
}

std::string EscPos::withoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp, std::string_view read) {
    const bool control = (cp < 0x20 && cp != '\n' && cp != '\r' && cp != '\t') || (cp >= 0x7F && cp <= 0x9F);
    if (control) {
      out += '?';
    } else {
      out.append(read);
    }
  });
  return out;
}

void EscPosOutput::text(std::string_view text, bool fromValue) {
  // Filtering runs before encoding and only for values: an ESC in a value becomes "?" and the
  // letter after it prints as text, while the template's own text keeps its control characters.
  const Bytes encoded = EscPos::encodeText(fromValue ? EscPos::withoutControls(text) : std::string(text));
  bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
  // The mirror reads the bytes back one character per byte, so it shows what
  // the printer gets.
  for (const std::uint8_t b : encoded) {
    if (b == '\n') {
      flush();
    } else if (b != '\r') {
      pending_ += EscPos::printedAs(b);
    }
  }
}

void EscPosOutput::raw(const RawFragment& fragment) {
  if (fragment.bytes) bytes_.insert(bytes_.end(), fragment.bytes->begin(), fragment.bytes->end());
  // The text goes to the mirror's pending line alone, without the PC437 round trip, so a fragment
  // without bytes sends nothing to the printer.
  forEachCodePoint(fragment.text, [&](char32_t cp, std::string_view) { pending_ += cp; });
}

void EscPosOutput::style(std::string_view kind, bool on) {
  if (kind == "centre" || kind == "right") {
    // Switching off either alignment returns to left, not to the one before it, and align_ follows
    // so that flush() pads the mirror the same way.
    append(bytes_, {27, 97, static_cast<std::uint8_t>(on ? (kind == "centre" ? 1 : 2) : 0)});
    align_ = !on ? Align::Left : kind == "centre" ? Align::Centre : Align::Right;
  } else if (kind == "bold") {
    append(bytes_, {27, 69, static_cast<std::uint8_t>(on ? 1 : 0)});
  } else if (kind == "double") {
    append(bytes_, {29, 33, static_cast<std::uint8_t>(on ? 17 : 0)});
  }
}

void EscPosOutput::directive(std::string_view name, const std::optional<std::string>& argument) {
  if (name == "init") {
    // Reset, then the page the text is sent in.
    append(bytes_, {27, 64, 27, 116, EscPos::kCodePage});
  } else if (name == "cut") {
    append(bytes_, {29, 86, 66, 0});
    flush();
    mirror_ += '\n';
  } else if (name == "feed") {
    const std::int64_t lines = (argument ? readSignedDigits(*argument) : std::nullopt).value_or(1);
    const Bytes command = EscPos::feed(lines);
    bytes_.insert(bytes_.end(), command.begin(), command.end());
    // Feeding moves the paper, not the pending line.
    if (lines > 0) mirror_.append(static_cast<std::size_t>(lines), '\n');
  } else if (name == "rule") {
    // Going through text() ends the line in the bytes and the mirror alike. A negative column
    // count is raised to 0, as it would otherwise convert to a huge length.
    text(std::string(static_cast<std::size_t>(std::max(columns_, 0)), '-') + "\n");
  } else if (name == "drawer") {
    append(bytes_, {27, 112, 0, 25, 250});
  }
}

void EscPosOutput::flush() {
  // With 32 columns and 5 pending characters, room is 27, so a centred line is indented by 13 and
  // a right-aligned one by 27. A line wider than the columns makes room negative and gets no
  // indent.
  const int room = columns_ - static_cast<int>(pending_.size());
  int indent = 0;
  if (align_ == Align::Centre && room > 1) indent = room / 2;
  if (align_ == Align::Right && room > 0) indent = room;
  mirror_.append(static_cast<std::size_t>(indent), ' ');
  for (const char32_t c : pending_) appendUtf8(mirror_, c);
  mirror_ += '\n';
  pending_.clear();
}

std::string EscPosOutput::mirror() {
  if (!pending_.empty()) flush();
  return mirror_;
}

}  // namespace morvanta::printing
