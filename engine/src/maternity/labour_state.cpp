/*
 * Judges a labour in two passes over its entries: one gathers the points for the partograph lines,
 * the other finds the latest fetal heart.
 */
#include "maternity/labour_state.h"

#include "clock/clock.h"
#include "core/errors.h"
#include "maternity/maternity_rules.h"

namespace morvanta::inline maternity {

namespace {

std::optional<Instant> timeOf(const std::string& at) {
  try {
    return parseTime(at);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

LabourState labourState(const std::vector<PartographEntry>& entries) {
  std::vector<PartographPoint> points;
  for (const PartographEntry& e : entries) {
    if (const std::optional<Instant> at = timeOf(e.at)) points.push_back({*at, e.cervixCm});
  }
  if (points.empty()) return {};
  std::optional<Instant> heardAt;
  std::optional<std::int64_t> heart;
  for (const PartographEntry& e : entries) {
    const std::optional<Instant> at = timeOf(e.at);
    // An equal time is not earlier, so of two readings at one time the later in the list wins. A
    // 170 heard at 09:00 does not replace a 150 heard at 10:00.
    if (!at || !e.fetalHeartRate || (heardAt && *at < *heardAt)) continue;
    heardAt = at;
    heart = e.fetalHeartRate;
  }
  const PartographLines lines = partographLines(std::move(points));
  // Both ends count as normal: 110 and 160 give no value, 109 and 161 do.
  const bool outside = heart && (*heart < kLowestFetalHeart || *heart > kHighestFetalHeart);
  return {lines.alertCrossed, lines.actionCrossed, outside ? heart : std::nullopt};
}

}  // namespace morvanta::maternity
