/*
 * Validates and records work on equipment, and reads back what state each item is in. Reads go
 * through load, which joins the register with breakdowns, restorations and services and works out
 * the next due days; entries orders that result and due narrows it to what is coming. Recording
 * methods look the item up through held, refuse by throwing, and only then append events. They do
 * not touch the equipment tables themselves, so a change shows in a later read once its event has
 * been projected.
 */
#include "governance/equipment_service.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/money.h"
#include "core/text.h"
#include "events/single_event.h"
#include "visits/local_day.h"

namespace morvanta::inline governance {
namespace {

// These texts are also the stored kind of a service record: load binds them into its query and
// recordService accepts no others.
constexpr const char* kMaintenance = "maintenance";
constexpr const char* kCalibration = "calibration";
constexpr std::size_t kBreakdownLocationMost = 100;
constexpr std::size_t kBreakdownDescriptionMost = 2000;

// The day of the time's own fields, no zone applied.
std::string equipmentDayOf(Instant at) { return localDayOf(at, 0); }

// Trimming comes first, so a note of spaces alone becomes null and leading blanks do not use up
// the length allowed.
Json equipmentNoteOrNull(const std::string& note) {
  const std::string trimmed = trimWhiteSpace(note);
  return trimmed.empty() ? Json(nullptr) : Json(leadingCodePoints(trimmed, EquipmentService::kNoteMost));
}

}  // namespace

// Retired wins over down: a retired item with an unrestored breakdown still answers "retired".
std::string EquipmentEntry::status() const {
  if (item.status == "retired") return "retired";
  return openBreakdown ? "down" : "in_service";
}

EquipmentService::EquipmentService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                   UlidGenerator ids, Now correctedNow, Ledger* ledger, HubEpoch hubEpoch)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      ledger_(ledger),
      hubEpoch_(std::move(hubEpoch)) {}

const std::vector<IncidentChoice>& EquipmentService::severities() { return IncidentService::severities(); }

// The day the next service of this kind falls due, or nothing when there is no interval, the item
// is retired or the base day cannot be read. Last done on 2024-01-31 with an interval of 30 days
// gives 2024-03-01.
std::optional<std::string> EquipmentService::next(const EquipmentItem& item, const std::string& kind,
                                                  const std::optional<std::string>& latestDoneOn) {
  const std::optional<std::int64_t> every =
      kind == kMaintenance ? item.maintenanceEveryDays : item.calibrationEveryDays;
  if (!every || item.status == "retired") return std::nullopt;
  // The interval counts from the latest service, else from the purchase, else from registration.
  // Only a missing value moves on to the next choice; one that cannot be parsed ends with no due
  // day.
  const std::string base = latestDoneOn ? *latestDoneOn : item.purchasedOn ? *item.purchasedOn : item.registeredOn;
  const std::optional<std::chrono::sys_days> day = parseDay(base);
  if (!day) return std::nullopt;
  // Any interval the portal sends: past the last day a day can be written
  // on (or before the first) there is no due day, never a wrapped one.
  static const std::int64_t kFirst =
      std::chrono::sys_days{std::chrono::year{0} / 1 / 1}.time_since_epoch().count();
  static const std::int64_t kLast =
      std::chrono::sys_days{std::chrono::year{9999} / 12 / 31}.time_since_epoch().count();
  std::int64_t serial = 0;
  // The sum is made and checked in 64 bits before it becomes a day count, because the calendar's
  // own day type may be narrower.
  if (__builtin_add_overflow(static_cast<std::int64_t>(day->time_since_epoch().count()), *every, &serial) ||
      serial < kFirst || serial > kLast) {
    return std::nullopt;
  }
  return formatDay(std::chrono::sys_days{std::chrono::days{serial}});
}

// The where text is pasted into queries on both the item and the breakdown tables, so it must
// start with a space and name only columns they share. The id itself is always bound, as ?1.
std::vector<EquipmentEntry> EquipmentService::load(const std::string& where, const std::optional<std::string>& id) {
  const auto bindId = [&id](Statement& s) {
    if (id) s.bind(1, *id);
  };
  std::vector<EquipmentEntry> out;
  std::unordered_map<std::string, std::size_t> byId;
  {
    Statement count = db_.prepare("SELECT COUNT(*) FROM equipment_items" + where);
    bindId(count);
    if (count.step()) out.reserve(static_cast<std::size_t>(count.int64(0)));
    byId.reserve(out.capacity());
    Statement s = db_.prepare(EquipmentItem::table().select() + where + " ORDER BY tag, equipment_id");
    bindId(s);
    while (s.step()) {
      out.emplace_back().item = EquipmentItem::table().read(s);
      // The position stays valid because nothing reorders the list inside this method; entries
      // sorts only after load has returned.
      byId.emplace(out.back().item.equipmentId, out.size() - 1);
    }
  }
  if (out.empty()) return out;
  std::unordered_set<std::string> restored;
  {
    // Restorations carry no equipment id, so the where text cannot narrow this query and the
    // restored ids are read for all items.
    Statement s = db_.prepare("SELECT DISTINCT breakdown_id FROM equipment_restorations");
    while (s.step()) restored.insert(s.text(0));
  }
  {
    // The earliest open one per item; a tie in time goes to the id.
    Statement s = db_.prepare(EquipmentBreakdown::table().select() + where +
                              " ORDER BY equipment_id, broke_at, breakdown_id");
    bindId(s);
    while (s.step()) {
      EquipmentBreakdown b = EquipmentBreakdown::table().read(s);
      auto it = byId.find(b.equipmentId);
      // A breakdown can be here before its item's register event, so one with no matching item is
      // passed over.
      if (it == byId.end() || restored.contains(b.breakdownId)) continue;
      std::optional<EquipmentBreakdown>& open = out[it->second].openBreakdown;
      // Rows come oldest first, so the first unrestored one stays. With breakdowns on 1 and 3
      // March, restoring the first leaves the item down on account of the second.
      if (!open) open = std::move(b);
    }
  }
  // The latest service of each kind, kept where the next day goes until it
  // is worked out below.
  // Two seeks of the index per item: cheaper than grouping every record.
  {
    // The kinds take ?2 and ?3 so that ?1 stays free for the id even when the where text is empty.
    // Days are YYYY-MM-DD text, so MAX picks the latest, and it is null when there is no such
    // service.
    Statement s = db_.prepare(
        "SELECT equipment_id, (SELECT MAX(done_on) FROM equipment_service_records r "
        "WHERE r.equipment_id = i.equipment_id AND r.kind = ?2), (SELECT MAX(done_on) FROM "
        "equipment_service_records r WHERE r.equipment_id = i.equipment_id AND r.kind = ?3) FROM equipment_items i" +
        where);
    bindId(s);
    s.bind(2, std::string_view(kMaintenance));
    s.bind(3, std::string_view(kCalibration));
    while (s.step()) {
      auto it = byId.find(s.text(0));
      if (it == byId.end()) continue;
      out[it->second].nextMaintenanceOn = s.optText(1);
      out[it->second].nextCalibrationOn = s.optText(2);
    }
  }
  // Each field goes in holding the last day done and comes out holding the next day due. A second
  // pass would add the interval again.
  for (EquipmentEntry& e : out) {
    e.nextMaintenanceOn = next(e.item, kMaintenance, e.nextMaintenanceOn);
    e.nextCalibrationOn = next(e.item, kCalibration, e.nextCalibrationOn);
  }
  return out;
}

std::vector<EquipmentEntry> EquipmentService::entries() {
  std::vector<EquipmentEntry> out = load("", std::nullopt);
  // Those down to the front, each group keeping its order by tag: the
  // places worked out first, then each entry swapped into its own.
  std::vector<std::size_t> placeOf(out.size());
  // The number of items down is also the first place of all the others, so it has to be known
  // before places are given out.
  std::size_t downs = 0;
  for (const EquipmentEntry& e : out) downs += e.status() == "down" ? 1 : 0;
  // For in service, down, in service, down the count is 2 and the places are 2, 0, 3, 1.
  for (std::size_t i = 0, down = 0, other = downs; i < out.size(); ++i) {
    placeOf[i] = out[i].status() == "down" ? down++ : other++;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Each swap puts one entry in its final place, so the loop ends. With places 2, 0, 3, 1 three
    // swaps at the first position settle all four, and the order becomes second, fourth, first,
    // third.
    while (placeOf[i] != i) {
      const std::size_t to = placeOf[i];
      std::swap(out[i], out[to]);
      std::swap(placeOf[i], placeOf[to]);
    }
  }
  return out;
}

// Overdue items stay in the list however old they are; the horizon limits only how far ahead it
// looks.
std::vector<EquipmentDue> EquipmentService::due(Instant now) {
  const std::string today = equipmentDayOf(now);
  // 1,209,600 seconds are 14 days of 86,400.
  const std::string horizon = equipmentDayOf(now + std::chrono::seconds(1'209'600));
  std::vector<EquipmentDue> out;
  for (const EquipmentEntry& e : entries()) {
    for (const auto& [kind, day] : {std::pair{kMaintenance, &e.nextMaintenanceOn},
                                    std::pair{kCalibration, &e.nextCalibrationOn}}) {
      // With today 10 March, 9 March is overdue, 10 March is due but not overdue, 24 March is
      // still listed and 25 March is not.
      if (*day && **day <= horizon) out.push_back({**day, e, kind, **day < today});
    }
  }
  // Stability matters: items due on one day keep the order of entries, those down first and then
  // by tag, with maintenance before calibration for the same item.
  std::stable_sort(out.begin(), out.end(), [](const EquipmentDue& a, const EquipmentDue& b) { return a.dueOn < b.dueOn; });
  return out;
}

EquipmentEntry EquipmentService::held(const std::string& equipmentId) {
  std::vector<EquipmentEntry> found = load(" WHERE equipment_id = ?1", equipmentId);
  if (found.empty()) throw EquipmentRefused("That equipment is not on this machine. Sync, then try again.");
  return std::move(found.front());
}

void EquipmentService::mayMaintain(const Actor& actor) {
  // The screens' rule ("equipment.*" maintains too); the system actor is no
  // exception.
  const std::optional<StaffUser> user = controlPlane_.user(actor.userId);
  // A user this machine does not know is refused just like one without the grant.
  if (!user || !rolesGrant(controlPlane_, *user, kMaintain)) {
    throw EquipmentRefused("Only those who maintain the equipment record this.");
  }
}

// An item that is down can still be serviced; only a retired one is refused. An older day may be
// entered late, and since load takes the latest day done, it does not pull the next due day back.
EventEnvelope EquipmentService::recordService(const std::string& equipmentId, const Actor& actor,
                                              std::optional<std::int64_t> costKobo, const std::string& doneBy,
                                              std::chrono::sys_days doneOn, const std::string& kind,
                                              const std::string& note) {
  mayMaintain(actor);
  const EquipmentEntry entry = held(equipmentId);
  if (entry.status() == "retired") throw EquipmentRefused("That equipment is retired.");
  if (kind != kMaintenance && kind != kCalibration) {
    throw EquipmentRefused("Say whether it was maintenance or calibration.");
  }
  const std::string day = formatDay(doneOn);
  // Both sides are YYYY-MM-DD text, so this compares days: today is accepted, tomorrow is not.
  if (day > equipmentDayOf(now_())) {
    throw EquipmentRefused("Give the day it was done, not a day still to come.", {{"done_on", "Check the day."}});
  }
  const std::string by = trimWhiteSpace(doneBy);
  if (by.empty()) throw EquipmentRefused("Say who did it: a person or a company.", {{"done_by", "Who did it?"}});
  // No cost at all is allowed and recorded as null, which stays distinct from a cost of 0. The
  // upper limit itself is accepted.
  if (costKobo && *costKobo < 0) throw EquipmentRefused("The cost cannot be negative.", {{"cost", "Check the cost."}});
  if (costKobo && *costKobo > kMaxAmountKobo) throw EquipmentRefused(kAmountTooLarge, {{"cost", kAmountTooLargeHint}});

  Json payload = Json::object();
  payload["service_id"] = ids_.next();
  payload["equipment_id"] = equipmentId;
  payload["kind"] = kind;
  payload["done_on"] = day;
  payload["done_by"] = leadingCodePoints(by, kDoneByMost);
  payload["cost_kobo"] = costKobo ? Json(*costKobo) : Json(nullptr);
  payload["note"] = equipmentNoteOrNull(note);
  payload["recorded_by"] = actor.userId;
  return appendSingle(events_, actor, "equipment.serviced", "equipment", equipmentId, std::move(payload));
}

// Being a known member of staff is enough to report; the grant to maintain is asked for services
// and restorations, not here.
EquipmentBreakdownReport EquipmentService::reportBreakdown(const std::string& equipmentId, const Actor& actor,
                                                           const std::string& severity, const std::string& what) {
  if (!controlPlane_.user(actor.userId)) {
    throw EquipmentRefused("That member of staff is not on this machine yet. Sync, then try again.");
  }
  const EquipmentEntry entry = held(equipmentId);
  if (entry.status() == "retired") throw EquipmentRefused("That equipment is retired.");
  // This sees only what has reached this machine. Two devices may each record a breakdown of one
  // item, which is why load copes with several open ones.
  if (entry.openBreakdown) throw EquipmentRefused("It is already out of service.");
  const auto& choices = severities();
  if (std::none_of(choices.begin(), choices.end(), [&](const IncidentChoice& c) { return c.key == severity; })) {
    throw EquipmentRefused("Choose how serious it is.", {{"severity", "Choose one."}});
  }
  const std::string wrong = trimWhiteSpace(what);
  if (wrong.empty()) throw EquipmentRefused("Say what is wrong.", {{"what", "What is wrong?"}});

  // Both ids are drawn before either event is built, because the breakdown's payload has to name
  // the incident.
  const std::string incidentId = ids_.next();
  const std::string breakdownId = ids_.next();
  // Cut down to whole seconds, then cast back to the duration that formatTime takes.
  const Instant occurred =
      std::chrono::time_point_cast<Instant::duration>(std::chrono::floor<std::chrono::seconds>(now_()));
  NewEvent incident;
  incident.eventType = "incident.reported";
  incident.aggregateType = "incident";
  incident.aggregateId = incidentId;
  incident.payload["incident_id"] = incidentId;
  incident.payload["category"] = "equipment";
  incident.payload["severity"] = severity;
  incident.payload["occurred_at"] = formatTime(occurred);
  incident.payload["location"] = leadingCodePoints(entry.item.location, kBreakdownLocationMost);
  // The item's name and tag come first and count towards the limit, so a long account loses its
  // end and not the words that say which item it concerns.
  incident.payload["description"] =
      leadingCodePoints(entry.item.name + " (" + entry.item.tag + ") out of service: " + wrong, kBreakdownDescriptionMost);
  incident.payload["immediate_action"] = nullptr;
  incident.payload["patient_id"] = nullptr;
  incident.payload["anonymous"] = false;
  incident.payload["receipt_sha256"] = nullptr;
  incident.payload["reported_by"] = actor.userId;
  NewEvent breakdown;
  breakdown.eventType = "equipment.broke_down";
  breakdown.aggregateType = "equipment";
  breakdown.aggregateId = equipmentId;
  breakdown.payload["breakdown_id"] = breakdownId;
  breakdown.payload["equipment_id"] = equipmentId;
  breakdown.payload["incident_id"] = incidentId;
  breakdown.payload["note"] = leadingCodePoints(wrong, kNoteMost);
  breakdown.payload["reported_by"] = actor.userId;
  // One append: the incident and the breakdown stand or fall together.
  std::vector<EventEnvelope> appended = events_.append({incident, breakdown}, actor);
  // Envelopes are taken by the order of the append, incident at 0 and breakdown at 1, while the
  // report holds the breakdown first. Changing one order means changing the other.
  return {std::move(appended.at(1)), std::move(appended.at(0))};
}

// Closes the one breakdown load chose, the earliest still open. If another is open behind it, the
// item stays down and needs a further restoration.
EventEnvelope EquipmentService::restore(const std::string& equipmentId, const Actor& actor, const std::string& note) {
  mayMaintain(actor);
  const EquipmentEntry entry = held(equipmentId);
  if (!entry.openBreakdown) throw EquipmentRefused("It is not out of service.");
  Json payload = Json::object();
  payload["breakdown_id"] = entry.openBreakdown->breakdownId;
  payload["equipment_id"] = equipmentId;
  payload["note"] = equipmentNoteOrNull(note);
  payload["restored_by"] = actor.userId;
  return appendSingle(events_, actor, "equipment.restored", "equipment", equipmentId, std::move(payload));
}

}  // namespace morvanta::governance
