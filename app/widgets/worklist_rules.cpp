/*
 * Rules for a worklist's tab labels, colours and typed cost, each worked out from its arguments
 * alone.
 */
#include "widgets/worklist_rules.h"

#include <cctype>

#include "core/format.h"
#include "shell/status_colours.h"

namespace morvanta::inline ui {

// A filter missing from the map counts as 0, and the lookup adds no entry.
std::int64_t countOf(const std::map<std::string, std::int64_t>& counts, const std::string& filter) {
  const auto found = counts.find(filter);
  return found == counts.end() ? 0 : found->second;
}

std::string tabLabel(std::string_view label, const std::map<std::string, std::int64_t>& counts,
                     const std::string& filter, bool counted) {
  std::string out(label);
  if (counted) out += " (" + std::to_string(countOf(counts, filter)) + ")";
  return out;
}

Argb warningColour(std::int64_t count, Argb colour) { return count != 0 ? colour : status::green; }

// The order matters: a row for which both hold is red, not amber.
std::optional<Argb> rowTint(bool awaitingAcknowledgement, bool urgentAndWaiting) {
  if (awaitingAcknowledgement) return status::red;
  if (urgentAndWaiting) return status::amber;
  return std::nullopt;
}

// The colour's own alpha is ignored and the result is opaque. A channel of 0 at opacity 0.12 gives
// 255 - 30.6 + 0.5, cut to 224. Opacity has to lie within 0 to 1 for a channel to stay in its
// byte.
Argb overWhite(Argb colour, double opacity) {
  auto channel = [&](int shift) {
    const double c = static_cast<double>((colour >> shift) & 0xFFu);
    return static_cast<Argb>(255.0 - opacity * (255.0 - c) + 0.5) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

std::optional<std::int64_t> referralCost(std::string_view typed) {
  std::string text(typed);
  // The unsigned char matters, as std::isspace is undefined for negative values.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && blank(static_cast<unsigned char>(text[first]))) ++first;
  // An empty or all-blank entry is parsed as "0"; " 250 " is parsed as "250".
  return parseNaira(first == text.size() ? std::string_view("0") : std::string_view(text).substr(first));
}

}  // namespace morvanta::ui
