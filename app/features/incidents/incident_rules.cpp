#include "features/incidents/incident_rules.h"

#include <charconv>
#include <chrono>

#include "core/format.h"
#include "core/text.h"
#include "shell/status_colours.h"

namespace morvanta {

std::string incidentLabel(const std::vector<IncidentChoice>& choices, const std::string& code) {
  for (const IncidentChoice& c : choices) {
    if (c.key == code) return c.label;
  }
  return code;
}

std::string incidentStatusLabel(const std::string& status) {
  if (status == "new") return "Reported";
  if (status == "investigating") return "Being investigated";
  if (status == "actions") return "Actions open";
  if (status == "ready") return "Ready to close";
  if (status == "closed") return "Closed";
  return status;
}

Argb severityColour(const std::string& severity) {
  if (severity == "critical" || severity == "high") return status::red;
  if (severity == "moderate") return status::amber;
  return status::slate;
}

std::int64_t minutesAgo(const std::string& typed, Instant now) {
  const std::string text = trimWhiteSpace(typed);
  std::int64_t minutes = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failed] = std::from_chars(text.data(), end, minutes);
  if (failed != std::errc() || stop != end || minutes < 0) return 0;
  // Further back than the first day of year 1 no time is written: such a
  // number is as unreadable as any other text.
  using namespace std::chrono;
  const Instant earliest = time_point_cast<Instant::duration>(sys_days(year{1} / January / 1));
  if (minutes > duration_cast<std::chrono::minutes>(now - earliest).count()) return 0;
  return minutes;
}

Instant occurredAt(const std::string& typed, Instant now) { return now - std::chrono::minutes(minutesAgo(typed, now)); }

std::string actionLine(const OwnedAction& action) {
  std::string line = "due " + formatDateOnly(action.action.dueOn);
  if (action.incident) {
    line += " · " + incidentLabel(IncidentService::kinds(), action.incident->category) + " · " +
            action.incident->location;
  }
  return line;
}

}  // namespace morvanta
