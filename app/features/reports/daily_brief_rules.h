#pragma once

// Who may see which part of the daily brief and why not, and the two day
// figures the dashboard takes from it. Toolkit-free.
#include <optional>
#include <string>

#include "auth/effective_permissions.h"
#include "reports/report_types.h"
#include "shell/dashboard.h"

namespace morvanta::inline reports {

// The clause the brief puts in the text standing in for a withheld part:
// the device's when the device lacks the capability, else the role's.
std::string briefBecause(const EffectivePermissions& permissions, const std::string& key);
// Both reasons are worked out even when granted; the engine reads only a refused one's.
BriefAccess briefAccessFor(const EffectivePermissions& permissions);
// "visits" and "revenue_kobo", 0 when the brief has no such figure; none for
// a refused brief.
std::optional<DayFigures> dayFiguresOfBrief(const DailyBrief& brief);

}  // namespace morvanta::reports
