#include "core/json.h"
#include "core/json_text.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace morvanta {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at text[i], or -1.
int escapedUnit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    int h = hexValue(text[i + k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Replaces every escape of an unpaired surrogate by "\ufffd". Backslashes occur
// only inside strings in valid JSON, so escapes are walked pairwise without
// tracking quotes; anything malformed is left for the parser to refuse.
std::string mendLoneSurrogates(std::string_view text, std::size_t first) {
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, first));
  std::size_t i = first;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    int unit = escapedUnit(text, i);
    if (unit < 0) {  // another escape, or a malformed one: copy both characters
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (isHigh(unit) && isLow(escapedUnit(text, i + 6))) {
      out.append(text.substr(i, 12));
      i += 12;
    } else if (isHigh(unit) || isLow(unit)) {
      out.append("\\ufffd");
      i += 6;
    } else {
      out.append(text.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

// Position of the first escape that needs mending, or npos.
std::size_t firstLoneSurrogate(std::string_view text) {
  std::size_t i = text.find('\\');
  while (i != std::string_view::npos && i + 1 < text.size()) {
    int unit = escapedUnit(text, i);
    if (unit < 0) {
      i = text.find('\\', i + 2);
      continue;
    }
    if (isHigh(unit) && isLow(escapedUnit(text, i + 6))) {
      i = text.find('\\', i + 12);
    } else if (isHigh(unit) || isLow(unit)) {
      return i;
    } else {
      i = text.find('\\', i + 6);
    }
  }
  return std::string_view::npos;
}

// Walks the brackets outside strings. For text the parser accepts this is the
// exact nesting; anything it miscounts is malformed and refused anyway.
bool textNestsTooDeep(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Recursion that stops one level past the bound.
bool deeperThan(const Json& value, std::size_t room) {
  if (!value.is_structured()) return false;
  if (room == 0) return true;
  for (const auto& item : value) {
    if (deeperThan(item, room - 1)) return true;
  }
  return false;
}

[[noreturn]] void tooDeep(std::string_view text) {
  throw FormatError("JSON nests deeper than 128 levels", std::string(text.substr(0, 200)));
}

// A reader of the plain texts that make up nearly every stored payload:
// objects, lists, numbers, true, false, null and strings of printable ASCII
// with the short escapes. It builds exactly what the full parser would and
// gives up on anything else (an escape by code point, a byte outside ASCII, a
// name given twice, deep nesting, malformed text), which then goes the full
// parser's way, with its checks and its errors.
class PlainJsonReader {
 public:
  explicit PlainJsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(Json& out) {
    if (!value(out, 0)) return false;
    space();
    return p_ == end_;
  }

 private:
  const char* p_;
  const char* end_;
  std::vector<std::pair<std::string, Json>> members_;

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool value(Json& out, std::size_t depth) {
    space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return list(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  // An object's members are gathered on a stack shared by every level and
  // moved into it at its end, so that it is sized once: a growing object
  // would copy its names, which it holds as constants, at every growth.
  bool object(Json& out, std::size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;
    const std::size_t first = members_.size();
    space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out = Json::object();
      return true;
    }
    while (true) {
      space();
      if (p_ == end_ || *p_ != '"') return false;
      std::string name;
      if (!string(name)) return false;
      for (std::size_t i = first; i < members_.size(); ++i) {
        if (members_[i].first == name) return false;
      }
      space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      // Read before it is stacked: an object within stacks its own members.
      Json item;
      if (!value(item, depth)) return false;
      members_.emplace_back(std::move(name), std::move(item));
      space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        break;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(members_.size() - first);
    for (std::size_t i = first; i < members_.size(); ++i) {
      members.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
    }
    members_.resize(first);
    return true;
  }

  bool list(Json& out, std::size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    while (true) {
      Json item;
      if (!value(item, depth)) return false;
      items.push_back(std::move(item));
      space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  // At the opening quote.
  bool string(std::string& out) {
    ++p_;
    const char* run = p_;
    while (true) {
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c < 0x20 || c >= 0x80) return false;
      if (c != '\\') {
        ++p_;
        continue;
      }
      out.append(run, p_);
      if (++p_ == end_) return false;
      switch (*p_) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return false;
      }
      run = ++p_;
    }
  }

  // Whole numbers of up to 18 digits typed as the full parser types them
  // (unsigned unless negative), and fractions read by strtod as it reads them.
  bool number(Json& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* first = p_;
    std::uint64_t magnitude = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p_++ - '0');
    const auto digits = p_ - first;
    if (digits == 0 || (*first == '0' && digits > 1)) return false;
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return fraction(start, out);
    if (digits > 18 || (negative && magnitude == 0)) return false;
    if (negative) {
      out = -static_cast<std::int64_t>(magnitude);
    } else {
      out = magnitude;
    }
    return true;
  }

  // After the whole part, at "." or an exponent.
  bool fraction(const char* start, Json& out) {
    auto digitsAhead = [&] {
      const char* from = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ != from;
    };
    if (*p_ == '.') {
      ++p_;
      if (!digitsAhead()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digitsAhead()) return false;
    }
    // As the full parser does: strtod reads the locale's decimal point.
    std::string token(start, p_);
    if (const lconv* locale = std::localeconv(); locale->decimal_point != nullptr && *locale->decimal_point != '.') {
      std::replace(token.begin(), token.end(), '.', *locale->decimal_point);
    }
    const double value = std::strtod(token.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
  }
};

}  // namespace

Json parseJson(std::string_view text) {
  {
    Json plain;
    if (PlainJsonReader(text).read(plain)) return plain;
  }
  // Counted before parsing: the values built would be copied, written and
  // compared recursively.
  if (textNestsTooDeep(text)) tooDeep(text);
  std::size_t first = firstLoneSurrogate(text);
  try {
    if (first == std::string_view::npos) return Json::parse(text);
    return Json::parse(mendLoneSurrogates(text, first));
  } catch (const Json::exception& e) {
    // Not only parse errors: a number beyond a double is an out_of_range.
    throw FormatError(e.what(), std::string(text.substr(0, 200)));
  }
}

std::string dumpJson(const Json& value) {
  if (deeperThan(value, kMaxJsonDepth)) tooDeep({});
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendJsonText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

Json textOrNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::optional<std::int64_t> wholeNumber(const Json& value) {
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_number_float()) return std::nullopt;
  const double whole = std::trunc(value.get<double>());
  // -2^63 and 2^63 are exact doubles; the range is the half-open one between.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

const Json* memberAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> textAt(const Json& object, std::string_view key) {
  const Json* v = memberAt(object, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  return dumpJson(*v);
}

std::optional<std::int64_t> wholeNumberAt(const Json& object, std::string_view key) {
  const Json* v = memberAt(object, key);
  return v == nullptr ? std::nullopt : wholeNumber(*v);
}

}  // namespace morvanta
