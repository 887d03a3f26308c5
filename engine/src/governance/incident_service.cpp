/*
 * Checks incident reports and marks on actions, then appends them as events; it writes no table
 * itself. The reading methods query the incident tables, which the incidents projector fills from
 * those events. Named and anonymous reports share one path through append, and an anonymous one
 * adds the hash of a receipt code that later finds it again. Rows still waiting for their report
 * have an empty reported_at, and the queries for incidents leave them out.
 */
#include "governance/incident_service.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/text.h"
#include "events/single_event.h"
#include "governance/receipt_code.h"

namespace morvanta::inline governance {
namespace {

// How far ahead of this device's clock a report may put the time it happened:
// the reporter's watch may run a little ahead.
constexpr std::chrono::seconds kFutureSlack{300};

// Goes into anonymous reports as actor and as reported_by, so nothing in the event names the
// person.
const Actor kAnonymousReporter{"system", "system.anonymous"};

// Compares keys exactly: "fall" passes, the label "Fall" does not.
bool isIncidentChoice(const std::vector<IncidentChoice>& choices, const std::string& key) {
  return std::any_of(choices.begin(), choices.end(), [&](const IncidentChoice& c) { return c.key == key; });
}

// Parameters count from 1, so params[0] fills ?1. An empty list binds nothing.
void bindIncidentParams(Statement& s, const std::vector<std::string>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
}

}  // namespace

// The order of the tests decides the answer. A closed incident is "closed" even with actions left
// undone. With two actions and one done it is "actions", with both done "ready"; with no actions
// it is "new" until a root cause is recorded, then "investigating".
std::string IncidentFile::status() const {
  if (incident.closedAt) return "closed";
  if (std::any_of(actions.begin(), actions.end(), [](const IncidentAction& a) { return !a.doneAt; })) return "actions";
  if (!actions.empty()) return "ready";
  if (!incident.rootCause) return "new";
  return "investigating";
}

// The database, event store and control plane are kept by reference, so they must outlive the
// service.
IncidentService::IncidentService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                 UlidGenerator ids, Now correctedNow, RandomSource random)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      random_(std::move(random)) {}

const std::vector<IncidentChoice>& IncidentService::kinds() {
  static const std::vector<IncidentChoice> kKinds = {
      {"clinical", "Clinical"}, {"medication", "Medication"},       {"fall", "Fall"},       {"near_miss", "Near miss"},
      {"equipment", "Equipment failure"}, {"safety", "Safety"}, {"security", "Security"}, {"other", "Other"},
  };
  return kKinds;
}

const std::vector<IncidentChoice>& IncidentService::severities() {
  static const std::vector<IncidentChoice> kSeverities = {
      {"low", "Low"}, {"moderate", "Moderate"}, {"high", "High"}, {"critical", "Critical"}};
  return kSeverities;
}

std::string IncidentService::hashOf(std::string_view code) { return receiptHashOf(code); }

// The system actor needs no user record; other actors must be known to the control plane on this
// machine.
EventEnvelope IncidentService::report(const Actor& actor, const IncidentReport& report) {
  if (actor != Actor::system() && !controlPlane_.user(actor.userId)) {
    throw IncidentRefused("That member of staff is not on this machine yet. Sync, then try again.");
  }
  return append(actor, report, std::nullopt);
}

// Goes straight to append, since the anonymous actor has no user record for report to find. If
// append refuses, the exception leaves before the code is returned, and another try draws a new
// one.
AnonymousIncident IncidentService::reportAnonymously(const IncidentReport& report) {
  const std::string code = drawReceiptCode(random_);
  EventEnvelope event = append(kAnonymousReporter, report, code);
  return {std::move(event), groupedReceiptCode(code)};
}

// Shared by both kinds of report. The checks run in order and the first failure throws, so a
// refused report uses up no id and appends no event. A receipt makes the report anonymous.
EventEnvelope IncidentService::append(const Actor& actor, const IncidentReport& r,
                                      const std::optional<std::string>& receipt) {
  if (!isIncidentChoice(kinds(), r.category)) {
    throw IncidentRefused("Choose what kind of incident it was.", {{"category", "Choose one."}});
  }
  if (!isIncidentChoice(severities(), r.severity)) {
    throw IncidentRefused("Choose how serious it was.", {{"severity", "Choose one."}});
  }
  // Trimmed before the test, so a location of blanks alone counts as empty.
  const std::string location = trimWhiteSpace(r.location);
  if (location.empty()) throw IncidentRefused("Say where it happened.", {{"location", "Where?"}});
  const std::string description = trimWhiteSpace(r.description);
  if (description.empty()) throw IncidentRefused("Say what happened.", {{"description", "What happened?"}});
  // The limit itself is allowed: with the clock at 10:00:00, 10:05:00 passes and 10:05:01 is
  // refused.
  if (r.occurredAt - now_() > kFutureSlack) {
    throw IncidentRefused("An incident cannot have happened in the future.", {{"occurred_at", "Check the time."}});
  }
  const std::string immediate = trimWhiteSpace(r.immediateAction);
  // Drops fractions of a second by rounding down, so 10:00:59.8 is recorded as 10:00:59.
  const Instant occurred =
      std::chrono::time_point_cast<Instant::duration>(std::chrono::floor<std::chrono::seconds>(r.occurredAt));

  // The same id goes into the payload and names the event's aggregate.
  const std::string id = ids_.next();
  Json payload = Json::object();
  payload["incident_id"] = id;
  payload["category"] = r.category;
  payload["severity"] = r.severity;
  payload["occurred_at"] = formatTime(occurred);
  // Texts over the limit are shortened here, not refused. The cut counts code points, so it does
  // not split a UTF-8 character.
  payload["location"] = leadingCodePoints(location, kLocationMost);
  payload["description"] = leadingCodePoints(description, kDescriptionMost);
  payload["immediate_action"] =
      immediate.empty() ? Json(nullptr) : Json(leadingCodePoints(immediate, kImmediateActionMost));
  payload["patient_id"] = nullptr;
  payload["anonymous"] = receipt.has_value();
  // Only the hash leaves this call: the code itself is the reporter's alone.
  payload["receipt_sha256"] = receipt ? Json(receiptHashOf(*receipt)) : Json(nullptr);
  payload["reported_by"] = actor.userId;
  return appendSingle(events_, actor, "incident.reported", "incident", id, std::move(payload));
}

// Works from this machine's copy of the action, so two devices can each append a mark before
// either sees the other's. The projector settles that by letting the earliest stand.
EventEnvelope IncidentService::markDone(const std::string& actionId, const Actor& actor) {
  const std::optional<IncidentAction> action = rows::find<IncidentAction>(db_, actionId);
  if (!action || action->placeholder()) throw IncidentRefused("That action is not on this machine.");
  if (action->doneAt) throw IncidentRefused("That action is already done.");
  // The owner and the system actor skip the role check; anyone else needs a user record and a role
  // that grants kManage.
  if (action->ownerUserId != actor.userId && actor != Actor::system()) {
    // The screens' rule: a role granting "staff.*" manages incidents there,
    // so it may mark another's action here too.
    const std::optional<StaffUser> user = controlPlane_.user(actor.userId);
    if (!user || !rolesGrant(controlPlane_, *user, kManage)) {
      throw IncidentRefused("Only its owner or a manager of incidents marks an action done.");
    }
  }
  Json payload = Json::object();
  payload["action_id"] = action->actionId;
  payload["incident_id"] = action->incidentId;
  payload["note"] = nullptr;
  payload["done_by"] = actor.userId;
  return appendSingle(events_, actor, "incident.action_done", "incident", action->incidentId, std::move(payload));
}

// `where` and `order` are pasted into the SQL, so they must be fixed text from this class; values
// from callers go through `params`. The condition is used again inside the subqueries for actions
// and notes, so it must use numbered parameters and name only columns of incidents.
std::vector<IncidentFile> IncidentService::files(const std::string& where, const std::string& order,
                                                 const std::vector<std::string>& params) {
  std::vector<IncidentFile> out;
  // Holds positions in `out` rather than pointers, because push_back may move the elements while
  // the list grows.
  std::map<std::string, std::size_t> byId;
  {
    Statement s = db_.prepare(Incident::table().select() + " WHERE " + where + " ORDER BY " + order);
    bindIncidentParams(s, params);
    while (s.step()) {
      out.push_back({Incident::table().read(s), {}, {}});
      byId.emplace(out.back().incident.incidentId, out.size() - 1);
    }
  }
  // With no incidents picked, the queries for actions and notes are skipped.
  if (out.empty()) return out;
  const std::string picked = " WHERE incident_id IN (SELECT incident_id FROM incidents WHERE " + where + ")";
  {
    Statement s = db_.prepare(IncidentAction::table().select() + picked + " ORDER BY due_on, action_id");
    bindIncidentParams(s, params);
    while (s.step()) {
      IncidentAction a = IncidentAction::table().read(s);
      // Rows arrive sorted over all incidents, and appending them keeps that order within each
      // incident. One whose incident is not in the list is dropped.
      if (auto it = byId.find(a.incidentId); it != byId.end()) out[it->second].actions.push_back(std::move(a));
    }
  }
  {
    Statement s =
        db_.prepare(IncidentNote::table().select() + picked + " AND to_reporter = 1 ORDER BY noted_at, note_id");
    bindIncidentParams(s, params);
    while (s.step()) {
      IncidentNote n = IncidentNote::table().read(s);
      if (auto it = byId.find(n.incidentId); it != byId.end()) out[it->second].notes.push_back(std::move(n));
    }
  }
  return out;
}

std::vector<IncidentFile> IncidentService::mine(const std::string& userId) {
  // Anonymous reports are left out by their flag as well as by their reporter.
  return files("reported_by = ?1 AND anonymous = 0 AND reported_at <> ''", "reported_at DESC, incident_id DESC",
               {userId});
}

std::vector<IncidentFile> IncidentService::open() {
  return files("closed_at IS NULL AND reported_at <> ''", "reported_at DESC, incident_id DESC", {});
}

// Hashes the typed code and compares it with the stored hash, as the plain code is not in the
// event. Ordering by incident_id makes the choice repeatable if several rows match.
std::optional<IncidentFile> IncidentService::byReceipt(const std::string& typed) {
  std::vector<IncidentFile> found =
      files("receipt_sha256 = ?1 AND reported_at <> ''", "incident_id", {receiptHashOf(typed)});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// Reads the actions first, then their incidents in one query, and joins the two in memory. An
// action whose incident is still a placeholder stays in the list without one.
std::vector<OwnedAction> IncidentService::myActions(const std::string& userId) {
  std::vector<OwnedAction> out;
  if (userId.empty()) return out;  // placeholders have no owner
  // Shared by both queries, so the incidents fetched are those of the actions listed.
  const std::string owned = "owner_user_id = ?1 AND done_at IS NULL";
  {
    Statement s = db_.prepare(IncidentAction::table().select() + " WHERE " + owned + " ORDER BY due_on, action_id");
    s.bind(1, userId);
    while (s.step()) out.push_back({IncidentAction::table().read(s), std::nullopt});
  }
  if (out.empty()) return out;
  std::map<std::string, Incident> incidents;
  Statement s = db_.prepare(Incident::table().select() +
                            " WHERE reported_at <> '' AND incident_id IN (SELECT incident_id FROM incident_actions "
                            "WHERE " + owned + ")");
  s.bind(1, userId);
  while (s.step()) {
    Incident i = Incident::table().read(s);
    std::string id = i.incidentId;
    incidents.emplace(std::move(id), std::move(i));
  }
  for (OwnedAction& a : out) {
    // Copied, not moved, since several actions may belong to the same incident.
    if (auto it = incidents.find(a.action.incidentId); it != incidents.end()) a.incident = it->second;
  }
  return out;
}

}  // namespace morvanta::governance
