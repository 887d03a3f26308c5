#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta {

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
};

// One result component of a laboratory test, as the catalogue describes it.
struct LabComponent {
  std::string componentId;
  std::string name;
  std::string resultType;  // "text" when the catalogue gives none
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
};

}  // namespace morvanta
