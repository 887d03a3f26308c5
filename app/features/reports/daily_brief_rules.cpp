/*
 * Turns a staff member's permissions into what the brief may show them, with a reason for each
 * withheld part, and picks the day's figures out of a finished brief.
 */
#include "features/reports/daily_brief_rules.h"

namespace morvanta::inline reports {

std::string briefBecause(const EffectivePermissions& permissions, const std::string& key) {
  // Any reason other than the device's, including none at all for a granted key, gives the role's
  // clause.
  if (permissions.denialReason(key) == DenialReason::device) {
    return "which this device does not carry: reports are shown on the hub and on administration devices, because "
           "only those hold every record a figure sums";
  }
  return "which your role does not carry";
}

BriefAccess briefAccessFor(const EffectivePermissions& permissions) {
  BriefAccess access{permissions.allows("reports.operational"), permissions.allows("reports.financial"),
                     briefBecause(permissions, "reports.operational"), briefBecause(permissions, "reports.financial")};
  // Set on its own, without a reason worked out beside it.
  access.clinical = permissions.allows("reports.clinical");
  return access;
}

std::optional<DayFigures> dayFiguresOfBrief(const DailyBrief& brief) {
  if (brief.refused) return std::nullopt;
  const ReportFigure* visits = brief.figure("visits");
  const ReportFigure* revenue = brief.figure("revenue_kobo");
  return DayFigures{visits ? visits->value : 0, revenue ? revenue->value : 0};
}

}  // namespace morvanta::reports
