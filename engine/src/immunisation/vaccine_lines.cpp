/*
 * Decodes the stored JSON list of a session's issue or return into typed lines in their stored
 * order, raising TypeError for the whole list when a field it reads is of the wrong kind.
 */
#include "immunisation/vaccine_lines.h"

#include <optional>

#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"

namespace morvanta::inline immunisation {
namespace {

// An absent key gives an empty text, so only the batch id is required of a line.
std::string storedText(const Json& line, const char* key) {
  const Json* v = memberAt(line, key);
  if (v == nullptr) return "";
  if (!v->is_string()) throw TypeError(std::string("a session line's ") + key + " is not a text");
  return v->get<std::string>();
}

}  // namespace

std::vector<VaccineLine> decodeVaccineLines(std::string_view stored) {
  Json list;
  try {
    list = parseJson(stored);
  } catch (const std::exception&) {
    throw TypeError("a session's lines are not JSON");
  }
  if (!list.is_array()) throw TypeError("a session's lines are not a list");
  std::vector<VaccineLine> out;
  for (const Json& line : list) {
    // Entries that are not objects are passed over: [1, {"batch_id": "b"}] gives one line, with
    // quantity 0 and its other texts empty.
    if (!line.is_object()) continue;
    const Json* batch = memberAt(line, "batch_id");
    if (batch == nullptr || !batch->is_string()) throw TypeError("a session line has no batch id");
    VaccineLine decoded{batch->get<std::string>(), storedText(line, "batch_number"), storedText(line, "drug_id"),
                        storedText(line, "expires_on"), 0};
    if (const Json* q = memberAt(line, "quantity")) {
      const std::optional<std::int64_t> n = wholeNumber(*q);
      // Both limits are themselves accepted, and a negative quantity within them is kept, so a
      // caller summing lines cannot count on positive numbers.
      if (!n || *n > kMaxUnits || *n < -kMaxUnits) throw TypeError("a session line's quantity is not a number of doses");
      decoded.quantity = *n;
    }
    out.push_back(std::move(decoded));
  }
  return out;
}

}  // namespace morvanta::immunisation
