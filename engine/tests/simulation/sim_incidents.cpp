// Incidents: reports on any device, some anonymous, some refused (a time
// ahead of the clock, a member not on the device yet), and marks of the
// corrective actions by their owners or by the quality lead; the portal
// reviews, records root causes, sets actions, writes notes and closes, and
// now and then names the quality lead.
#include <chrono>
#include <string>

#include "clock/clock.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kReporters = {"USR-1", "USR-2", "USR-3", "USR-QUALITY"};
const std::vector<std::string> kIncidentKinds = {"clinical", "fall", "near_miss", "safety", "other"};
const std::vector<std::string> kSeverityKeys = {"low", "moderate", "high", "critical"};

IncidentReport reportFrom(SimDevice& device, Rng& rng) {
  const Instant now = device.clock().correctedNow();
  // Now and then ahead of the clock, which the service refuses.
  const Instant when =
      rng.percent(10) ? now + std::chrono::minutes(10) : now - std::chrono::minutes(rng.between(0, 600));
  return {rng.pick(kIncidentKinds), rng.percent(90) ? "Something went wrong" : " ",
          rng.percent(50) ? "Made safe" : "", rng.percent(95) ? "Ward " + std::to_string(rng.between(1, 3)) : "",
          when, rng.pick(kSeverityKeys)};
}

bool reportIncident(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  const IncidentReport r = reportFrom(device, rng);
  if (rng.percent(30)) return attempt(world, [&] { return device.incidents().reportAnonymously(r).event; });
  const std::string who = rng.percent(10) ? "USR-NEW" : rng.pick(kReporters);
  return attempt(world, [&] { return device.incidents().report(Actor{who, "Staff"}, r); });
}

bool markAction(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  const std::vector<std::string> open = idsWhere(device,
                                                 "SELECT action_id FROM incident_actions WHERE owner_user_id <> '' "
                                                 "AND done_at IS NULL ORDER BY action_id");
  if (open.empty()) return false;
  const std::string action = rng.pick(open);
  const std::vector<std::string> owner =
      idsWhere(device, "SELECT owner_user_id FROM incident_actions WHERE action_id = ?", action);
  const std::string who = rng.percent(70) ? owner.front() : rng.pick(kReporters);
  return attempt(world, [&] { return device.incidents().markDone(action, Actor{who, "Staff"}); });
}

// --- The portal ---

std::vector<std::string> reportedIncidents(World& world) {
  std::vector<std::string> out;
  for (const auto& [author, events] : world.cloud().log()) {
    for (const EventEnvelope& e : events) {
      if (e.eventType() == "incident.reported") out.push_back(e.aggregateId());
    }
  }
  return out;
}

// The quality lead, who manages incidents through the key or its module.
void qualityLead(World& world, Rng& rng) {
  world.portal("role.upserted", "role", "ROLE-QUALITY",
               {{"role_id", "ROLE-QUALITY"}, {"name", "Quality"},
                {"permissions", Json::array({rng.percent(50) ? "staff.incidents.manage" : "staff.*"})},
                {"is_system", false}});
  world.portal("staff.user_upserted", "staff", "USR-QUALITY",
               {{"user_id", "USR-QUALITY"}, {"name", "Quality lead"}, {"email", "quality@sim.example"},
                {"status", "active"}, {"facility_ids", Json::array({kFacility})},
                {"role_ids", Json::array({"ROLE-QUALITY"})}});
}

void incidentDecision(World& world, Rng& rng) {
  if (!rng.percent(40)) return;
  if (rng.percent(5)) {
    qualityLead(world, rng);
    return;
  }
  const std::vector<std::string> reported = reportedIncidents(world);
  if (reported.empty()) return;
  // Now and then one that has not reached the cloud: a placeholder everywhere.
  const std::string incident = rng.percent(5) ? "INC-UNSEEN" : rng.pick(reported);
  Json p = {{"incident_id", incident}};
  switch (rng.below(5)) {
    case 0:
      p["category"] = rng.pick(kIncidentKinds);
      p["severity"] = rng.pick(kSeverityKeys);
      world.portal("incident.reviewed", "incident", incident, p);
      break;
    case 1:
      if (rng.percent(80)) p["root_cause"] = "Cause " + std::to_string(rng.below(5));
      world.portal("incident.root_cause_recorded", "incident", incident, p);
      break;
    case 2:
      // Sent again for the same action, it rewrites it.
      p["action_id"] = "ACT-" + incident + "-" + std::to_string(rng.below(2));
      p["description"] = "Put it right";
      p["owner_user_id"] = rng.pick(kReporters);
      p["due_on"] = formatTime(world.now() + std::chrono::hours(24 * rng.between(1, 20))).substr(0, 10);
      world.portal("incident.action_set", "incident", incident, p);
      break;
    case 3:
      p["note_id"] = "NOTE-" + incident + "-" + std::to_string(rng.below(3));
      p["text"] = "Looked into it";
      p["to_reporter"] = rng.percent(50);
      world.portal("incident.noted", "incident", incident, p);
      break;
    default:
      if (rng.percent(70)) p["outcome"] = "Resolved";
      world.portal("incident.closed", "incident", incident, p);
      break;
  }
}

}  // namespace

// Of no weight: each writes now and then from a stream of its own, so that
// the seeds' other histories stay as they were.
std::vector<EventSource> incidentSources() {
  return {
      {"incident reported", 0, {}, reportIncident},
      {"incident action marked", 0, {}, markAction},
  };
}

std::vector<PortalSource> incidentPortalSources() {
  return {{"incident decision", 0, incidentDecision}};
}

}  // namespace morvanta::sim
