#pragma once

// What the incidents screen, its tile and the report dialog decide, as
// plain rules: toolkit-free, so they are tested without a screen.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "governance/incident_service.h"
#include "host/facility_branding.h"

namespace morvanta::inline incidents {

enum class IncidentsTab { mine, actions, open };

// The label of a code in one of the lists; the code itself when it has none.
std::string incidentLabel(const std::vector<IncidentChoice>& choices, const std::string& code);
std::string incidentStatusLabel(const std::string& status);
Argb severityColour(const std::string& severity);

// How many minutes ago, as typed: a whole number, or 0 for anything else, a
// negative number, or one that reaches back before the first year a time is
// written in.
std::int64_t minutesAgo(const std::string& typed, Instant now);
// When it happened: now less those minutes.
Instant occurredAt(const std::string& typed, Instant now);

// "due <date>", and the incident's kind and place when it is on this device.
std::string actionLine(const OwnedAction& action);

using StaffNames = std::map<std::string, std::string>;

// Who reported it, as the lists show it: "Anonymous" for an anonymous report
// (whose row names nobody), else the reporter's name.
std::string reporterLabel(const Incident& incident, const StaffNames& names);
// "Happened <date and time> · reported <date and time>".
std::string incidentTimesLine(const Incident& incident);

struct IncidentDetailLine {
  std::string label;
  std::string value;
  bool operator==(const IncidentDetailLine&) const = default;
};
// The incident's own values as its detail lists them, in order; those it
// does not have are left out. `patient` names the patient it concerns when
// that patient is registered here.
std::vector<IncidentDetailLine> incidentDetailLines(const Incident& incident, const StaffNames& names,
                                                    const std::optional<std::string>& patient);
// One corrective action's owner, due date and whether it is done.
std::string actionDetailLine(const IncidentAction& action, const StaffNames& names);

}  // namespace morvanta::incidents
