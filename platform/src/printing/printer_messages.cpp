/*
 * Turns a kind of refusal and its facts into one sentence, by picking a template and filling its
 * braced fields from left to right.
 */
#include "printing/printer_messages.h"

#include <array>
#include <string_view>

namespace morvanta {
namespace {

// Indexed by the numeric value of QueueRefusal, so the order must match the enum's, and a kind
// added there needs its sentence at the same position.
constexpr std::array<std::string_view, 6> kSentences{
    "CUPS could not open \"{name}\" for printing. Check the printer in the system's printer settings.",
    "CUPS could not open the printer \"{name}\" (error {code}). Check the name in the system's printer settings.",
    "CUPS refused the print job on \"{name}\" (error {code}).",
    "CUPS refused a page on \"{name}\" (error {code}).",
    "CUPS refused the page on \"{name}\" (error {code}).",
    "Only {written} of {total} bytes reached \"{name}\". Check the printer and print again.",
};

}  // namespace

std::string queueRefusal(QueueRefusal kind, const QueueRefusalFacts& facts) {
  const std::string_view sentence = kSentences[static_cast<std::size_t>(kind)];
  std::string out;
  // Inserted text is not scanned again, so a brace in a queue name stays as it is. Job with the
  // name till and code 1280 gives: CUPS refused the print job on "till" (error 1280).
  for (std::size_t at = 0; at < sentence.size();) {
    const std::size_t open = sentence.find('{', at);
    if (open == std::string_view::npos) {
      out += sentence.substr(at);
      break;
    }
    out += sentence.substr(at, open - at);
    const std::size_t close = sentence.find('}', open);
    const std::string_view field = sentence.substr(open + 1, close - open - 1);
    if (field == "name") {
      out += facts.name;
    } else if (field == "code") {
      out += std::to_string(facts.code);
    } else if (field == "written") {
      out += std::to_string(facts.written);
    } else {
      // Every other field name lands here, so a misspelt one would print the total.
      out += std::to_string(facts.total);
    }
    at = close + 1;
  }
  return out;
}

}  // namespace morvanta
