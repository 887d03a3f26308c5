/*
 * Maps flags to and from their wire texts, carries result lines through JSON, and turns decimal
 * texts and dates into whole numbers that compare exactly. One table serves both directions of the
 * flag mapping. LabLine writes through wireOf and reads through labFlagFromWire, so a line's flag
 * survives the round trip, while ageInDays takes both its dates through calendarDate.
 */
#include "lab/lab_flags.h"

#include <array>

#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "visits/local_day.h"

namespace morvanta::inline lab {
namespace {

// Each flag needs its row here: one without would be written as "none" and read back as
// LabFlag::none.
constexpr std::array<std::pair<LabFlag, std::string_view>, 7> kWires = {{
    {LabFlag::normal, "normal"},
    {LabFlag::low, "low"},
    {LabFlag::high, "high"},
    {LabFlag::criticalLow, "critical_low"},
    {LabFlag::criticalHigh, "critical_high"},
    {LabFlag::abnormal, "abnormal"},
    {LabFlag::none, "none"},
}};

std::optional<std::string> stringOrNone(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The calendar date a text names: "YYYY-MM-DD" as it stands, or the date of
// a full date-time as written, once the whole text reads as one.
std::optional<std::chrono::sys_days> calendarDate(std::string_view text) {
  if (text.size() == 10) return parseDay(text);
  if (text.size() < 10) return std::nullopt;
  try {
    (void)parseTime(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Cut from the text rather than taken from the parsed time, so an offset in the text cannot move
  // it to a neighbouring day.
  return parseDay(text.substr(0, 10));
}

}  // namespace

std::string_view wireOf(LabFlag flag) {
  for (const auto& [f, wire] : kWires) {
    if (f == flag) return wire;
  }
  return "none";
}

LabFlag labFlagFromWire(const std::optional<std::string>& wire) {
  if (!wire) return LabFlag::none;
  for (const auto& [f, w] : kWires) {
    if (w == *wire) return f;
  }
  return LabFlag::none;
}

Json LabLine::toJson() const {
  return Json{{"component_id", textOrNull(componentId)}, {"name", name},
              {"result_type", resultType},                {"value", value},
              {"unit", textOrNull(unit)},                 {"flag", std::string(wireOf(flag))},
              {"range", textOrNull(range)},               {"range_reviewed", rangeReviewed}};
}

LabLine LabLine::fromJson(const Json& object) {
  LabLine line;
  if (!object.is_object()) return line;
  line.componentId = stringOrNone(object, "component_id");
  line.name = stringOrNone(object, "name").value_or("");
  line.resultType = stringOrNone(object, "result_type").value_or("text");
  line.value = stringOrNone(object, "value").value_or("");
  line.unit = stringOrNone(object, "unit");
  line.flag = labFlagFromWire(stringOrNone(object, "flag"));
  line.range = stringOrNone(object, "range");
  auto reviewed = object.find("range_reviewed");
  // Only a JSON true counts; 1 or "true" reads as not reviewed.
  line.rangeReviewed = reviewed != object.end() && reviewed->is_boolean() && reviewed->get<bool>();
  return line;
}

std::optional<std::int64_t> decimalUnits(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = trimWhiteSpaceView(*text);
  std::size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  std::int64_t whole = 0;
  std::size_t digits = 0;
  for (; i < t.size() && isDigit(t[i]); ++i, ++digits) whole = whole * 10 + (t[i] - '0');
  // Leading zeros count towards the nine digits, and ".5" fails for having none before the point.
  if (digits < 1 || digits > 9) return std::nullopt;
  std::int64_t fraction = 0;
  if (i < t.size()) {
    if (t[i] != '.') return std::nullopt;
    ++i;
    std::size_t decimals = 0;
    for (; i < t.size() && isDigit(t[i]); ++i, ++decimals) fraction = fraction * 10 + (t[i] - '0');
    // Refuses "12.", "1.23456" and anything trailing, as in "12.5 mg".
    if (decimals < 1 || decimals > 4 || i != t.size()) return std::nullopt;
    // Scales the fraction to ten-thousandths: "12.5" gives 5, then 5000, and 125000 in all; "0.05"
    // gives 500.
    for (; decimals < 4; ++decimals) fraction *= 10;
  }
  const std::int64_t units = whole * 10000 + fraction;
  // The sign waits until here because a whole part of 0 cannot carry it: "-0.5" gives -5000.
  return negative ? -units : units;
}

std::optional<std::int64_t> ageInDays(const std::optional<std::string>& birthDate, std::string_view day) {
  if (!birthDate) return std::nullopt;
  const std::optional<std::chrono::sys_days> born = calendarDate(trimWhiteSpaceView(*birthDate));
  const std::optional<std::chrono::sys_days> on = calendarDate(trimWhiteSpaceView(day));
  if (!born || !on || *born > *on) return std::nullopt;
  // Calendar days, leap days included: born 2024-02-28, the age on 2024-03-01 is 2, and on the day
  // of birth 0.
  return (*on - *born).count();
}

}  // namespace morvanta::lab
