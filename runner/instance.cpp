#include "instance.h"

#include <cstdlib>
#include <system_error>

namespace morvanta::runner {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::string normaliseInstance(std::string_view raw) {
  while (!raw.empty() && isBlank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
  std::string out(raw);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string instanceSuffix(std::optional<std::string_view> raw) {
  if (!raw) return {};
  std::string name = normaliseInstance(*raw);
  std::size_t length = codePoints(name);
  if (length < 1 || length > 63) return {};
  return "-" + name;
}

std::string fileSafe(std::string_view suffix) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : suffix) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

InstancePaths instancePaths(const std::filesystem::path& folder, std::string_view suffix) {
  std::string base = "morvanta-app" + fileSafe(suffix);
  return {folder / (base + ".lock"), folder / (base + ".sock")};
}

std::filesystem::path runtimeFolder() {
  std::error_code ec;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    if (std::filesystem::is_directory(runtime, ec)) return runtime;
  }
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::current_path();
  }
  std::filesystem::create_directories(base, ec);
  return base;
}

WindowGeometry scaledGeometry(WindowGeometry logical, double dpi) {
  double factor = dpi / 96.0;
  auto scale = [factor](int v) { return static_cast<int>(v * factor); };
  return {scale(logical.x), scale(logical.y), scale(logical.width), scale(logical.height)};
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    out.emplace_back(isValidUtf8(arg) ? std::string(arg) : std::string());
  }
  return out;
}

}  // namespace morvanta::runner
