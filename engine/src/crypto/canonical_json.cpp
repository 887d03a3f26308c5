#include "crypto/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json.h"

namespace morvanta::CanonicalJson {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one code point at text[i], advancing i. Ill-formed UTF-8 gives
// U+FFFD; the three-byte form of a surrogate (as a lone surrogate is held in
// UTF-8) gives that surrogate, which the caller turns into U+FFFD when writing.
char32_t decodeAt(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t k = 1;
  for (; k < len; ++k) {
    if (i + k >= text.size() || !isContinuation(byte(i + k))) break;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (k < len || cp < min || cp > 0x10FFFF) {
    i += k;  // skip the ill-formed prefix as one unit
    return kReplacement;
  }
  i += len;
  return cp;
}

bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Walks a UTF-8 text as the UTF-16 code units the writer writes for it: an
// ill-formed sequence or a surrogate as U+FFFD.
class WrittenUnits {
 public:
  explicit WrittenUnits(std::string_view text, std::size_t from = 0) : text_(text), i_(from) {}
  bool next(char16_t& unit) {
    if (pendingLow_ != 0) {
      unit = pendingLow_;
      pendingLow_ = 0;
      return true;
    }
    if (i_ >= text_.size()) return false;
    char32_t cp = decodeAt(text_, i_);
    if (isSurrogate(cp)) cp = kReplacement;
    if (cp >= 0x10000) {
      unit = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      pendingLow_ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit = static_cast<char16_t>(cp);
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t i_;
  char16_t pendingLow_ = 0;
};

class Writer {
 public:
  explicit Writer(Bytes& out, std::size_t depth = 0) : out_(out), depth_(depth) {}

  void value(const Json& v) {
    if (v.is_structured() && depth_ == kMaxJsonDepth) {
      throw FormatError("JSON nests deeper than 128 levels");
    }
    switch (v.type()) {
      case Json::value_t::null:
        raw("null");
        return;
      case Json::value_t::boolean:
        raw(v.get<bool>() ? "true" : "false");
        return;
      case Json::value_t::number_integer:
        integer(v.get<std::int64_t>());
        return;
      case Json::value_t::number_unsigned: {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          throw ArgumentError("unsupported type integer above 9223372036854775807");
        }
        integer(static_cast<std::int64_t>(u));
        return;
      }
      case Json::value_t::number_float:
        throw ArgumentError("doubles are not allowed in canonical documents");
      case Json::value_t::string:
        string(v.get_ref<const std::string&>());
        return;
      case Json::value_t::array: {
        ++depth_;
        out_.push_back('[');
        bool first = true;
        for (const auto& item : v) {
          if (!first) out_.push_back(',');
          first = false;
          value(item);
        }
        out_.push_back(']');
        --depth_;
        return;
      }
      case Json::value_t::object:
        ++depth_;
        object(v);
        --depth_;
        return;
      default:
        throw ArgumentError(std::string("unsupported type ") + v.type_name());
    }
  }

  void text(std::string_view s) { string(s); }

 private:
  void raw(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }

  void integer(std::int64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.insert(out_.end(), buf, r.ptr);
  }

  void object(const Json& v) {
    // Keys of a JSON object are always texts here, so "map keys must be
    // strings" cannot arise from a Json value.
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return compareUtf16(*a.first, *b.first) < 0; });
    // Distinct keys can still write the same text (ill-formed UTF-8 and U+FFFD);
    // writing both would give a document with a duplicate member.
    for (std::size_t k = 1; k < members.size(); ++k) {
      if (compareUtf16(*members[k - 1].first, *members[k].first) == 0) {
        throw FormatError("two object keys write the same text");
      }
    }
    out_.push_back('{');
    bool first = true;
    for (const auto& [key, item] : members) {
      if (!first) out_.push_back(',');
      first = false;
      string(*key);
      out_.push_back(':');
      value(*item);
    }
    out_.push_back('}');
  }

  void string(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        // Copy a run of plain ASCII at once.
        std::size_t j = i + 1;
        while (j < s.size()) {
          auto d = static_cast<unsigned char>(s[j]);
          if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
          ++j;
        }
        out_.insert(out_.end(), s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
        continue;
      }
      if (c < 0x80) {
        ++i;
        switch (c) {
          case 0x08: raw("\\b"); break;
          case 0x09: raw("\\t"); break;
          case 0x0A: raw("\\n"); break;
          case 0x0C: raw("\\f"); break;
          case 0x0D: raw("\\r"); break;
          case '"': raw("\\\""); break;
          case '\\': raw("\\\\"); break;
          default: {
            char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out_.insert(out_.end(), esc, esc + 6);
          }
        }
        continue;
      }
      std::size_t start = i;
      char32_t cp = decodeAt(s, i);
      if (cp == kReplacement || isSurrogate(cp)) {
        raw("\xEF\xBF\xBD");
      } else {
        out_.insert(out_.end(), s.begin() + static_cast<std::ptrdiff_t>(start), s.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    out_.push_back('"');
  }

  Bytes& out_;
  std::size_t depth_ = 0;
};

}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return 0;
  // A byte that is not a continuation byte always starts a unit of its own, so
  // decoding may start at the last such place both texts share.
  auto startsUnit = [](std::string_view s, std::size_t k) {
    return k == s.size() || !isContinuation(static_cast<unsigned char>(s[k]));
  };
  while (i > 0 && !(startsUnit(a, i) && startsUnit(b, i))) --i;
  WrittenUnits ua(a, i), ub(b, i);
  for (;;) {
    char16_t x = 0, y = 0;
    bool hx = ua.next(x), hy = ub.next(y);
    if (!hx || !hy) return hx == hy ? 0 : (hx ? 1 : -1);
    if (x != y) return x < y ? -1 : 1;
  }
}

Bytes encode(const Json& document) {
  Bytes out;
  out.reserve(256);
  Writer(out).value(document);
  return out;
}

void append(Bytes& out, const Json& value, std::size_t depth) { Writer(out, depth).value(value); }

void appendText(Bytes& out, std::string_view text) { Writer(out).text(text); }

}  // namespace morvanta::CanonicalJson
