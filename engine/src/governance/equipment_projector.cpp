/*
 * Turns equipment, fridge and depreciation events into table rows. An event enters through apply,
 * which hands it to the handler listed for its type; the handler reads the payload, fills gaps
 * from the envelope and writes its rows. Most rows are written by upsert under an id taken from
 * the event, so applying an event again replaces its row instead of adding another. Items and
 * fridge ranges share one row and each handler leaves the other's part alone. Depreciation alone
 * also reads the event log, because its posting time depends on every event of the run.
 */
#include "governance/equipment_projector.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/money.h"
#include "events/event_dispatch.h"
#include "events/event_rows.h"
#include "events/payload_readers.h"
#include "governance/equipment_rows.h"

namespace morvanta::inline governance {
namespace {

// The fallback stands in only when the reader yields no value; an empty string in the payload is a
// value and is kept.
std::string equipmentTextOr(const Json& p, std::string_view key, const std::string& fallback) {
  return payload::string(p, key).value_or(fallback);
}

// An event whose payload names no equipment still lands on its item through the aggregate id.
std::string equipmentIdOf(const EventEnvelope& e) { return equipmentTextOr(e.payload(), "equipment_id", e.aggregateId()); }
// Keeps the leading YYYY-MM-DD of the time of record, the form in which days are compared
// elsewhere.
std::string dayOfRecord(const EventEnvelope& e) { return e.timeOfRecord().substr(0, 10); }

// The item is built afresh from the payload, so a field the event leaves out goes back to its
// default or to empty and does not keep the earlier row's value. The two range bounds are the
// exception.
void equipmentUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = equipmentIdOf(e);
  EquipmentItem item;
  // The range is the fridge's own event's: an upsert keeps it.
  if (const std::optional<EquipmentItem> before = rows::find<EquipmentItem>(db, id)) {
    // Without these copies the fresh item would be written with no range, and the fridge would
    // fall back to the default one at the next reading.
    item.minTenthsC = before->minTenthsC;
    item.maxTenthsC = before->maxTenthsC;
  }
  item.equipmentId = id;
  item.tag = equipmentTextOr(p, "tag", "");
  item.name = equipmentTextOr(p, "name", "");
  item.kind = equipmentTextOr(p, "kind", "other");
  item.location = equipmentTextOr(p, "location", "");
  item.make = payload::string(p, "make");
  item.model = payload::string(p, "model");
  item.serial = payload::string(p, "serial");
  item.purchasedOn = payload::string(p, "purchased_on");
  // This day matters later: a fridge owes no readings on it, and service intervals count from it
  // when there is neither an earlier service nor a purchase day.
  item.registeredOn = equipmentTextOr(p, "registered_on", dayOfRecord(e));
  item.maintenanceEveryDays = payload::integer(p, "maintenance_every_days");
  item.calibrationEveryDays = payload::integer(p, "calibration_every_days");
  item.status = equipmentTextOr(p, "status", "in_use");
  item.updatedAt = e.timeOfRecord();
  // A cost past any amount this system takes is broken data, not a price.
  item.costKobo = boundedAmount(payload::integer(p, "cost_kobo"), "cost_kobo");
  rows::upsert(db, item);
}

// The insert does nothing when the item is already there, and the update then touches only the two
// bounds, so the register's fields survive. A bound missing from the payload is written as null,
// which clears the one held before.
void coldChainRangeSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = equipmentIdOf(e);
  EquipmentItem placeholder;
  placeholder.equipmentId = id;
  // Kind and status are what the fridge queries select on, so a placeholder is listed and can take
  // readings before its register event arrives.
  placeholder.kind = "cold_chain";
  placeholder.status = "in_use";
  placeholder.registeredOn = dayOfRecord(e);
  rows::insertIfAbsent(db, placeholder);
  db.prepare("UPDATE equipment_items SET min_tenths_c = ?, max_tenths_c = ? WHERE equipment_id = ?")
      .bindAll(payload::integer(p, "min_tenths_c"), payload::integer(p, "max_tenths_c"), id)
      .run();
}

// Without a service_id the event's own id is the key, so a second pass over the same event finds
// the same row. The cost in the payload is not kept in this table.
void equipmentServiced(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, EquipmentServiceRecord{equipmentTextOr(p, "service_id", e.eventId()), equipmentIdOf(e),
                                          equipmentTextOr(p, "kind", "maintenance"),
                                          equipmentTextOr(p, "done_on", dayOfRecord(e)),
                                          equipmentTextOr(p, "done_by", ""), payload::string(p, "note"),
                                          e.timeOfRecord()});
}

// The row is never marked as closed. A breakdown is open as long as no restoration names its id,
// so a restoration that arrives first still closes it.
void equipmentBrokeDown(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, EquipmentBreakdown{equipmentTextOr(p, "breakdown_id", e.eventId()), equipmentIdOf(e),
                                      equipmentTextOr(p, "incident_id", ""), payload::string(p, "note"),
                                      equipmentTextOr(p, "reported_by", e.actorUserId()), e.timeOfRecord()});
}

void equipmentRestored(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, EquipmentRestoration{e.eventId(), equipmentTextOr(p, "breakdown_id", ""),
                                        equipmentTextOr(p, "restored_by", e.actorUserId()),
                                        payload::string(p, "note"), e.timeOfRecord()});
}

// A reading without bounds gets 20 and 80, the same defaults the service uses when it records one.
void temperatureRead(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  TemperatureReading r;
  r.readingId = equipmentTextOr(p, "reading_id", e.eventId());
  r.equipmentId = equipmentIdOf(e);
  r.slot = equipmentTextOr(p, "slot", "morning");
  r.tenthsC = payload::integer(p, "temperature_tenths_c").value_or(0);
  r.minTenthsC = payload::integer(p, "min_tenths_c").value_or(20);
  r.maxTenthsC = payload::integer(p, "max_tenths_c").value_or(80);
  // As the reader judged it, never recomputed from the bounds.
  r.inRange = payload::isTrue(p, "in_range");
  r.actionTaken = payload::string(p, "action_taken");
  r.recordedBy = equipmentTextOr(p, "recorded_by", e.actorUserId());
  r.readAt = e.timeOfRecord();
  rows::upsert(db, r);
}

// Kinds are merged one by one: a kind the event does not name keeps the life it had, and a value
// that is not a number is passed over without stopping the others.
void depreciationLivesSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const auto lives = p.find("lives_years");
  if (lives == p.end() || !lives->is_object()) return;
  for (const auto& [kind, years] : lives->items()) {
    if (!years.is_number()) continue;
    // The integer reader looks a value up by key, so the bare number is wrapped in a small object
    // of its own.
    const Json one = {{"years", years}};
    if (const std::optional<std::int64_t> whole = payload::integer(one, "years")) {
      rows::upsert(db, DepreciationLive{kind, *whole});
    }
  }
}

// Malformed lines and bad amounts are treated differently: a line with no item, or whose amount is
// missing or is text, is skipped, while a numeric amount that cannot be held throws and stops the
// whole run.
std::vector<DepreciationLine> depreciationLinesOf(const Json& p, const std::string& runId) {
  std::vector<DepreciationLine> out;
  const auto lines = p.find("lines");
  if (lines == p.end() || !lines->is_array()) return out;
  for (const Json& line : *lines) {
    if (!line.is_object()) continue;
    const std::optional<std::string> item = payload::string(line, "equipment_id");
    const auto amount = line.find("amount_kobo");
    if (!item || amount == line.end() || !amount->is_number()) continue;
    // A number past 64 bits (1e300, 2^64) refuses the run as one past the bound does.
    const std::optional<std::int64_t> kobo = boundedAmount(payload::integer(line, "amount_kobo"), "amount_kobo");
    if (!kobo) throw FormatError("amount_kobo is not a number that fits 64 bits");
    out.push_back({runId, *item, *kobo});
  }
  return out;
}

// The earliest time of record of the run's events in the log, this one's
// included, each as it stands now: every order of arrival, and every time a
// copy's time moves, ends the same.
std::string earliestRunTime(EngineDatabase& db, const EventEnvelope& e, const std::string& runId) {
  // The query leaves this event out by its id, so its own time is the starting point and is taken
  // from the envelope in hand, not from the log.
  std::string earliest = e.timeOfRecord();
  Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                           " FROM events WHERE event_type = 'equipment.depreciated' AND event_id <> ? AND "
                           "json_extract(payload, '$.run_id') = ?");
  s.bindAll(e.eventId(), runId);
  while (s.step()) earliest = std::min(earliest, EventStoreRows::currentFromStatement(s).timeOfRecord());
  return earliest;
}

// Two hubs may run one month before failover settles. The event with the
// smaller id stands, row and lines, in whatever order the two arrive: an id
// never moves, a time of record may.
void equipmentDepreciated(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  DepreciationRun run;
  run.runId = payload::string(p, "run_id").value_or(e.eventId());
  run.month = payload::string(p, "month").value_or("");
  run.totalKobo = boundedAmount(payload::integer(p, "total_kobo"), "total_kobo").value_or(0);
  run.hubEpoch = payload::integer(p, "hub_epoch");
  run.eventId = e.eventId();
  // Lines are read before anything is written, so a bad amount throws while the run already held
  // is still untouched.
  std::vector<DepreciationLine> lines = depreciationLinesOf(p, run.runId);
  run.postedAt = earliestRunTime(db, e, run.runId);

  // With "01A" held, an arriving "01B" changes only posted_at; with "01B" held, "01A" replaces row
  // and lines. The comparison is strict, so the same event applied again rewrites itself.
  const std::optional<DepreciationRun> held = rows::find<DepreciationRun>(db, run.runId);
  if (held && held->eventId && *held->eventId < e.eventId()) {
    db.prepare("UPDATE depreciation_runs SET posted_at = ? WHERE run_id = ?").bindAll(run.postedAt, run.runId).run();
    return;
  }
  rows::upsert(db, run);
  // The replaced run may have lines for items the new one lacks. Left in place, they would no
  // longer add up to the total just written.
  db.prepare("DELETE FROM depreciation_lines WHERE run_id = ?").bind(1, run.runId).run();
  for (const DepreciationLine& line : lines) rows::insertIfAbsent(db, line);
}

// The size is written out and has to grow with each handler added: one entry too many does not
// compile, and a size too large leaves an empty entry at the end.
constexpr std::array<EventHandler, 8> kEquipmentHandlers = {{
    {"catalog.equipment_upserted", equipmentUpserted},
    {"catalog.cold_chain_range_set", coldChainRangeSet},
    {"equipment.serviced", equipmentServiced},
    {"equipment.broke_down", equipmentBrokeDown},
    {"equipment.restored", equipmentRestored},
    {"equipment.temperature_read", temperatureRead},
    {"catalog.depreciation_lives_set", depreciationLivesSet},
    {"equipment.depreciated", equipmentDepreciated},
}};

}  // namespace

// Lists every table the handlers write. A table added to a handler but not here would keep its old
// rows through a reset.
void EquipmentProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"equipment_items", "equipment_service_records", "equipment_breakdowns", "equipment_restorations",
                     "temperature_readings", "depreciation_lives", "depreciation_runs", "depreciation_lines"});
}

void EquipmentProjector::apply(EngineDatabase& db, const EventEnvelope& e) { dispatchByType(kEquipmentHandlers, db, e); }

}  // namespace morvanta::governance
