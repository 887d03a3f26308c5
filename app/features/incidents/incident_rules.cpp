/*
 * Turns incident records and codes into the text, colours and times the incidents pages show. Each
 * function is free of state: codes go through the service's choice lists, user ids through a map
 * of staff names, and typed minutes become an instant by subtraction from the caller's clock
 * reading. Codes and ids that are not found fall back to the code itself or a fixed phrase, so an
 * unknown value still gives a line to show.
 */
#include "features/incidents/incident_rules.h"

#include <charconv>
#include <chrono>

#include "core/format.h"
#include "core/text.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"

namespace morvanta::inline incidents {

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

// Critical and high share red. Low and a severity not listed here both come out slate, so an
// unknown code never looks urgent.
Argb severityColour(const std::string& severity) {
  if (severity == "critical" || severity == "high") return status::red;
  if (severity == "moderate") return status::amber;
  return status::slate;
}

// The whole trimmed text must be a number: " 15 " gives 15, while "15 min" stops early and gives
// 0. Empty text and a number too large for 64 bits fail in from_chars and also give 0, as does
// "+5", since from_chars takes no plus sign.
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
  // At noon on 2 January of year 1 the limit would be 2160 minutes: 2160 is kept and 2161 gives 0.
  // The check must come before the subtraction in occurredAt.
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

namespace {

std::string nameOf(const StaffNames& names, const std::string& userId) {
  const auto found = names.find(userId);
  return found == names.end() ? "A member of staff not on this machine yet" : found->second;
}

}  // namespace

std::string reporterLabel(const Incident& incident, const StaffNames& names) {
  return incident.anonymous ? "Anonymous" : nameOf(names, incident.reportedBy);
}

std::string incidentTimesLine(const Incident& incident) {
  return "Happened " + storedTime(incident.occurredAt, formatDateTime) + " \u00B7 reported " +
         storedTime(incident.reportedAt, formatDateTime);
}

std::vector<IncidentDetailLine> incidentDetailLines(const Incident& incident, const StaffNames& names,
                                                    const std::optional<std::string>& patient) {
  std::vector<IncidentDetailLine> out = {
      {"Reported by", reporterLabel(incident, names)},
      {"Happened", storedTime(incident.occurredAt, formatDateTime)},
      {"Reported", storedTime(incident.reportedAt, formatDateTime)},
  };
  // The line depends on the incident naming a patient, not on the name being found, so a patient
  // unknown here still shows as a phrase.
  if (incident.patientId) out.push_back({"Patient", patient.value_or("A patient not registered on this machine")});
  out.push_back({"What happened", incident.description});
  if (incident.immediateAction) out.push_back({"What was done at once", *incident.immediateAction});
  if (incident.rootCause) out.push_back({"Root cause", *incident.rootCause});
  if (incident.closedAt) out.push_back({"Closed", storedTime(*incident.closedAt, formatDateTime)});
  if (incident.outcome) out.push_back({"Outcome", *incident.outcome});
  return out;
}

std::string actionDetailLine(const IncidentAction& action, const StaffNames& names) {
  std::string line = nameOf(names, action.ownerUserId) + " \u00B7 due " + formatDateOnly(action.dueOn);
  if (action.doneAt) {
    line += " \u00B7 done " + storedTime(*action.doneAt, formatDateTime);
    // The doer is named only when it was somebody other than the owner, who already opens the
    // line.
    if (action.doneBy && *action.doneBy != action.ownerUserId) line += " by " + nameOf(names, *action.doneBy);
  } else {
    line += " \u00B7 not done yet";
  }
  return line;
}

}  // namespace morvanta::incidents
