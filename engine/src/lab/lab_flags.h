#pragma once

// Flags of result values and the lines of a result, with the fixed-point
// reading of decimal texts that every comparison of a value with a limit
// goes through.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta::inline lab {

enum class LabFlag { normal, low, high, criticalLow, criticalHigh, abnormal, none };

// "normal", "low", "high", "critical_low", "critical_high", "abnormal", "none".
std::string_view wireOf(LabFlag flag);
// Any other text, and none, reads as LabFlag::none.
LabFlag labFlagFromWire(const std::optional<std::string>& wire);
inline bool isCritical(LabFlag flag) { return flag == LabFlag::criticalLow || flag == LabFlag::criticalHigh; }

// One line of a result, as result events and the `lines` column carry it.
struct LabLine {
  std::optional<std::string> componentId;  // none for a component without an id
  std::string name;
  std::string resultType = "text";
  std::string value;
  std::optional<std::string> unit;
  LabFlag flag = LabFlag::none;
  std::optional<std::string> range;
  bool rangeReviewed = false;
  bool operator==(const LabLine&) const = default;

  // All eight keys, in order, null for what is absent.
  Json toJson() const;
  // Lenient: a missing or mistyped key takes its default.
  static LabLine fromJson(const Json& object);
};

// A decimal text ("-12.5", "7", "0.0005") as a count of ten-thousandths:
// up to nine digits before the point and four after, nothing else. Blanks
// around it are allowed; a sign "+", a comma, an exponent or a bare point
// give none.
std::optional<std::int64_t> decimalUnits(const std::optional<std::string>& text);

// Whole days from the birth date to the day, each read as "YYYY-MM-DD" or a
// full date-time (its calendar date as written); none when either does not
// read or the birth date lies after the day.
std::optional<std::int64_t> ageInDays(const std::optional<std::string>& birthDate, std::string_view day);

}  // namespace morvanta::lab
