#include "printing/escpos.h"

#include <algorithm>

#include "core/text.h"

namespace morvanta {
namespace {

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

std::uint8_t clamp(std::int64_t value, std::int64_t low, std::int64_t high) {
  return static_cast<std::uint8_t>(std::clamp(value, low, high));
}

}  // namespace

Bytes EscPos::encodeText(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp, std::string_view) {
    if (cp == U'\u20A6') {
      out.push_back('N');
    } else {
      out.push_back(cp < 256 ? static_cast<std::uint8_t>(cp) : static_cast<std::uint8_t>('?'));
    }
  });
  return out;
}

Bytes EscPos::feed(std::int64_t lines) { return Bytes{27, 100, clamp(lines, 0, 255)}; }

Bytes EscPos::code128(std::string_view text, std::int64_t heightDots) {
  const Bytes data = encodeText(text);
  if (data.size() > 253) return {};
  Bytes out{29, 104, clamp(heightDots, 1, 255)};
  append(out, {29, 119, 2, 29, 72, 2, 29, 107, 73, static_cast<std::uint8_t>(data.size() + 2), 123, 66});
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes EscPos::qr(std::string_view text, std::int64_t moduleDots) {
  const Bytes data = encodeText(text);
  if (data.size() + 3 > 0xFFFF) return {};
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
  const Bytes encoded = EscPos::encodeText(fromValue ? EscPos::withoutControls(text) : std::string(text));
  bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
  // The mirror reads the bytes back one character per byte, so it shows what
  // the printer gets.
  for (const std::uint8_t b : encoded) {
    if (b == '\n') {
      flush();
    } else if (b != '\r') {
      pending_ += static_cast<char32_t>(b);
    }
  }
}

void EscPosOutput::raw(const RawFragment& fragment) {
  if (fragment.bytes) bytes_.insert(bytes_.end(), fragment.bytes->begin(), fragment.bytes->end());
  forEachCodePoint(fragment.text, [&](char32_t cp, std::string_view) { pending_ += cp; });
}

void EscPosOutput::style(std::string_view kind, bool on) {
  if (kind == "centre" || kind == "right") {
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
    append(bytes_, {27, 64});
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
    text(std::string(static_cast<std::size_t>(std::max(columns_, 0)), '-') + "\n");
  } else if (name == "drawer") {
    append(bytes_, {27, 112, 0, 25, 250});
  }
}

void EscPosOutput::flush() {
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

}  // namespace morvanta
