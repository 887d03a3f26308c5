#pragma once

// ESC/POS printer commands, and the output that collects a thermal render's
// bytes together with a plain-text mirror of what the printer prints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta::inline printing {

namespace EscPos {
// Text goes out in PC437, selected after every reset (ESC t 0).
inline constexpr std::uint8_t kCodePage = 0;
// One byte per code point in PC437; what the page lacks by a stand-in
// ("₦" as "N", dashes as "-", curly quotes straight), else "?".
Bytes encodeText(std::string_view text);
// The character the printer prints for a byte of that page.
char32_t printedAs(std::uint8_t byte);
Bytes feed(std::int64_t lines);  // ESC d n, n clamped to 0..255
// GS k with code set B; empty for a text of more than 253 bytes, which the
// command's length byte cannot carry.
Bytes code128(std::string_view text, std::int64_t heightDots);
// GS ( k, model 2, level M; empty for a text the two length bytes cannot carry.
Bytes qr(std::string_view text, std::int64_t moduleDots);
// A value from a record must not become a printer command (ESC p opens the
// cash drawer): C0 controls other than line feed, carriage return and tab,
// DEL and the C1 controls become "?".
std::string withoutControls(std::string_view text);
}  // namespace EscPos

// What a barcode formatter yields: SVG markup on the HTML engine; on ESC/POS
// the printer's command bytes and the text that stands for it in the mirror.
struct RawFragment {
  std::string text;
  std::optional<Bytes> bytes;
};

class EscPosOutput {
 public:
  explicit EscPosOutput(int columns) : columns_(columns) {}

  // `fromValue`: the text came from the document's context, not the template.
  void text(std::string_view text, bool fromValue = false);
  void raw(const RawFragment& fragment);
  void style(std::string_view kind, bool on);
  void directive(std::string_view name, const std::optional<std::string>& argument);

  const Bytes& bytes() const { return bytes_; }
  // Flushes a pending line first.
  std::string mirror();

 private:
  void flush();

  int columns_;
  Bytes bytes_;
  std::string mirror_;
  std::u32string pending_;
  enum class Align { Left, Centre, Right } align_ = Align::Left;
};

}  // namespace morvanta::printing
