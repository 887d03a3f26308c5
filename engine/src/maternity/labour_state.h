#pragma once

// Where a labour stands by its examinations: a line crossed, and the fetal
// heart when it is outside its normal band. The labour list, the record
// and the dashboard read it alike.
#include <cstdint>
#include <optional>
#include <vector>

#include "maternity/maternity_rows.h"

namespace morvanta::inline maternity {

// The normal band of the fetal heart, in bpm.
inline constexpr std::int64_t kLowestFetalHeart = 110;
inline constexpr std::int64_t kHighestFetalHeart = 160;

// The lines from every examination of the pregnancy on this machine, as
// the chart draws them: an examination from another machine that arrives
// after a later one still counts; rows whose time does not read are left
// out. The fetal heart is the latest one heard, kept only when it is
// outside the normal 110 to 160 bpm.
struct LabourState {
  bool alertCrossed = false;
  bool actionCrossed = false;
  std::optional<std::int64_t> fetalHeartOutside = std::nullopt;
  bool pastALine() const { return alertCrossed || actionCrossed; }
  bool onCourse() const { return !pastALine() && !fetalHeartOutside; }
  bool operator==(const LabourState&) const = default;
};
LabourState labourState(const std::vector<PartographEntry>& entries);

}  // namespace morvanta::maternity
