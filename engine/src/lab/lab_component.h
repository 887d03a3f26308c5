#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "lab/lab_flags.h"

namespace morvanta::inline lab {

// One reference range of a result component, for a sex and an age band.
struct LabRange {
  std::string sex;  // "any" when the catalogue gives none
  std::int64_t ageFromDays = 0;
  std::optional<std::int64_t> ageToDays;
  std::optional<std::string> low;
  std::optional<std::string> high;
  bool operator==(const LabRange&) const = default;

  // Raises TypeError for a value of the wrong kind.
  static LabRange fromJson(const Json& map);

  // For this sex ("any" fits every one) and age in days, the band being
  // half-open; without an age only a band from birth with no end fits.
  bool fits(const std::optional<std::string>& sex, std::optional<std::int64_t> ageDays) const;
  // "low - high", "up to high", "at least low", or "" without limits.
  std::string text() const;
};

// One result component of a laboratory test, as the catalogue describes it.
struct LabComponent {
  std::string componentId;
  std::string name;
  std::string resultType = "text";  // also when the catalogue gives none
  std::optional<std::string> unit;
  std::vector<std::string> codes;
  std::vector<std::string> normalCodes;
  std::vector<LabRange> ranges;
  std::optional<std::string> criticalLow;
  std::optional<std::string> criticalHigh;
  bool operator==(const LabComponent&) const = default;

  // Raises TypeError for a value of the wrong kind; elements of "ranges"
  // that are not objects are passed over.
  static LabComponent fromJson(const Json& map);

  // The range of the patient's own sex first, else an "any" range; none
  // when none fits.
  std::optional<LabRange> rangeFor(const std::optional<std::string>& sex, std::optional<std::int64_t> ageDays) const;
  // Critical limits first, whatever the range; every comparison strict.
  LabFlag flag(std::string_view value, std::optional<std::int64_t> ageDays,
               const std::optional<std::string>& sex) const;
  // What is shown beside a value: the numeric range, or the normal answers
  // of a coded component; none otherwise.
  std::optional<std::string> rangeText(const std::optional<std::string>& sex,
                                       std::optional<std::int64_t> ageDays) const;
  // The sentence that refuses the value, or none.
  std::optional<std::string> problemWith(std::string_view value) const;
};

}  // namespace morvanta::lab
