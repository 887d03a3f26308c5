/*
 * Checks that the equipment projector turns events into the same rows in whatever order they
 * arrive, and what it does with keys that are missing, mistyped or too large. Events go in through
 * a ReceivingDevice and the tests then read the rows or a dump of the tables; a payload no signer
 * would take is given to the projector directly. The last test works without events: it builds a
 * database of an earlier version by hand, opens it through EngineDatabase and compares the
 * upgraded register with its declared columns.
 */
#include "governance/equipment_projector.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/money.h"
#include "governance/equipment_rows.h"
#include "receiving_device.h"
#include "temp_dir.h"

namespace morvanta::test {
namespace {

// These tables are compared after the replays and printed by the dump, so a table left out here
// would go unchecked in both.
const std::vector<std::string> kEquipmentTables = {"equipment_items", "equipment_service_records",
                                                   "equipment_breakdowns", "equipment_restorations",
                                                   "temperature_readings"};
const Actor kPortalAdmin{"ADMIN-1", "admin"};

std::int64_t equipmentCount(ReceivingDevice& d, const std::string& table) {
  // A table name cannot be a bound parameter, so it is joined into the SQL; pass fixed names.
  Statement s = d.engine.db->prepareOnce("SELECT COUNT(*) FROM " + table);
  s.step();
  return s.int64(0);
}

// The name is the one thing that varies, so the name in the final row tells which upsert it came
// from. The temperature range is not part of it and arrives by an event of its own.
Json fridgeOf(const std::string& name) {
  return {{"equipment_id", "EQ-14"}, {"tag", "EQ-014"},   {"name", name},
          {"kind", "cold_chain"},    {"location", "EPI"}, {"registered_on", "2024-01-02"},
          {"maintenance_every_days", 90}, {"cost_kobo", 45000000}};
}

TEST(EquipmentProjector, EveryOrderOfArrivalGivesTheSameRowsAndARebuildAgrees) {
  ReceivingDevice d;
  const std::vector<EventEnvelope> events = {
      d.event("catalog.equipment_upserted", "EQ-14", fridgeOf("Fridge"), "2024-03-01T08:00:00.000Z", kPortalAdmin),
      d.event("catalog.equipment_upserted", "EQ-14", fridgeOf("Vaccine fridge"), "2024-03-01T09:00:00.000Z",
              kPortalAdmin),
      d.event("catalog.cold_chain_range_set", "EQ-14", {{"min_tenths_c", 20}, {"max_tenths_c", 80}},
              "2024-03-01T08:30:00.000Z", kPortalAdmin),
      d.event("equipment.broke_down", "EQ-14",
              {{"breakdown_id", "B-1"}, {"equipment_id", "EQ-14"}, {"incident_id", "I-1"}, {"note", "Warm"}},
              "2024-03-02T10:00:00.000Z"),
      d.event("equipment.restored", "EQ-14", {{"breakdown_id", "B-1"}, {"note", "Gas refilled"}},
              "2024-03-02T12:00:00.000Z"),
      d.event("equipment.restored", "EQ-14", {{"breakdown_id", "B-1"}, {"restored_by", "U-TECH"}},
              "2024-03-02T12:05:00.000Z"),
  };
  // The portal is the register's one author: its upserts come in order.
  std::vector<std::vector<std::size_t>> orders;
  for (auto& o : replayOrders(events.size())) {
    // Index 0 is the older upsert and 1 the newer. Orders that reverse these two are dropped, but
    // the range, the breakdown and the restorations may still come before the item they refer to.
    if (std::find(o.begin(), o.end(), 0) < std::find(o.begin(), o.end(), 1)) orders.push_back(o);
  }
  expectSameInEveryOrder(d.replay({"equipment"}), events, kEquipmentTables, {}, orders);

  const EquipmentItem item = *rows::find<EquipmentItem>(*d.engine.db, "EQ-14");
  EXPECT_EQ(item.name, "Vaccine fridge");
  // The range was set at a time between the two upserts, and neither of them may clear it.
  EXPECT_EQ(item.minTenthsC, 20);
  EXPECT_EQ(item.maxTenthsC, 80);
  // Both restorations of B-1 are kept as rows of their own, so a second report does not overwrite
  // the first.
  EXPECT_EQ(equipmentCount(d, "equipment_restorations"), 2);
}

TEST(EquipmentProjector, AStampedCopyMovesOnlyTheTimesOfRecord) {
  ReceivingDevice d;
  const EventEnvelope up = d.event("catalog.equipment_upserted", "EQ-1", {{"tag", "T"}}, "2024-03-01T23:59:00.000Z",
                                   kPortalAdmin);
  // No breakdown_id is given, so the event's own id becomes the row's key, and the lookups below
  // rely on that.
  const EventEnvelope broke =
      d.event("equipment.broke_down", "EQ-1", {{"note", "Smoke"}}, "2024-03-02T10:00:00.000Z");
  d.receive({up, broke});
  const EquipmentBreakdown before = *rows::find<EquipmentBreakdown>(*d.engine.db, broke.eventId());
  // The copies keep their event ids and carry a later time. They must update the rows already
  // there; a copy taken for a new event would add a second breakdown.
  d.receive({ReceivingDevice::stamped(up, "2024-03-02T00:00:01.000Z"),
             ReceivingDevice::stamped(broke, "2024-03-02T10:00:07.000Z")});
  EquipmentBreakdown after = *rows::find<EquipmentBreakdown>(*d.engine.db, broke.eventId());
  EXPECT_EQ(after.brokeAt, "2024-03-02T10:00:07.000Z");
  // With the time put back, one comparison covers the rest of the row.
  after.brokeAt = before.brokeAt;
  EXPECT_EQ(after, before);
  const EquipmentItem item = *rows::find<EquipmentItem>(*d.engine.db, "EQ-1");
  EXPECT_EQ(item.updatedAt, "2024-03-02T00:00:01.000Z");
  EXPECT_EQ(item.registeredOn, "2024-03-02");  // the default follows the day of record
  EXPECT_EQ(equipmentCount(d, "equipment_breakdowns"), 1);
}

TEST(EquipmentProjector, MissingOrMistypedKeysTakeTheirDefaults) {
  ReceivingDevice d;
  const std::string at = "2024-05-06T07:08:09.000Z";
  // Two ranges come before any upsert, so the projector makes placeholder rows of kind cold_chain
  // to hold them. For EQ-R the second event gives 30 and no upper bound: the range is replaced as
  // a pair, so the earlier 75 becomes null. An equipment.calibrated event leaves no row, whatever
  // its payload.
  d.receive({
      d.event("catalog.cold_chain_range_set", "EQ-P", {{"min_tenths_c", 25}, {"max_tenths_c", 75}}, at, kPortalAdmin),
      d.event("catalog.cold_chain_range_set", "EQ-R", {{"min_tenths_c", 25}, {"max_tenths_c", 75}}, at, kPortalAdmin),
      d.event("catalog.cold_chain_range_set", "EQ-R", {{"min_tenths_c", 30}}, at, kPortalAdmin),
      d.event("equipment.serviced", "EQ-A", {{"service_id", "S-1"}, {"cost_kobo", 5000}}, at),
      d.event("equipment.temperature_read", "EQ-P",
              {{"reading_id", "R-1"}, {"temperature_tenths_c", 95}, {"in_range", "true"}}, at),
      d.event("equipment.temperature_read", "EQ-P",
              {{"reading_id", "R-2"}, {"temperature_tenths_c", 95}, {"in_range", true}}, at),
      d.event("equipment.broke_down", "EQ-A", {{"breakdown_id", "B-1"}}, at, Actor{"U-PORTER", "porter"}),
      d.event("equipment.restored", "EQ-A", {{"equipment_id", "EQ-A"}}, at, Actor{"U-TECH", "nurse"}),
      d.event("equipment.calibrated", "EQ-A", {{"service_id", "S-2"}}, at),
  });
  // Fractions no signer takes reach the projector only unsigned: 90.0 is 90,
  // and 1e30 lies past 64 bits, so no cost rather than a wrapped one.
  Json upsert = d.event("catalog.equipment_upserted", "EQ-A", {{"tag", 14}, {"calibration_every_days", "30"}}, at,
                        kPortalAdmin)
                    .toJson();
  // The payload already holds a tag that is a number and an interval that is text. The dump shows
  // the first as empty and the second as null, with no attempt to convert either.
  upsert["payload"]["maintenance_every_days"] = 90.0;
  upsert["payload"]["cost_kobo"] = 1e30;
  EquipmentProjector projector;
  // The store is not in the path here, so the test supplies the transaction around the writes
  // itself.
  d.engine.db->transaction([&] { projector.apply(*d.engine.db, EventEnvelope::fromJson(upsert)); });
  // in_range is taken as sent and not worked out again: 95 lies above 80, yet R-2 is stored as in
  // range, while the text in R-1 is no boolean and counts as false. Without bounds in the payload
  // both readings get 20 and 80, not EQ-P's own 25 and 75. People left out of a payload are filled
  // in from the event's actor. The restoration's event id is not known beforehand, so it is
  // masked.
  EXPECT_EQ(dumpTables(*d.engine.db, kEquipmentTables, {"equipment_restorations.event_id"}),
            "[equipment_items]\n"
            "EQ-A|||other||<null>|<null>|<null>|<null>|2024-05-06|90|<null>|in_use|" + at + "|<null>|<null>|<null>|\n"
            "EQ-P|||cold_chain||<null>|<null>|<null>|<null>|2024-05-06|<null>|<null>|in_use||<null>|25|75|\n"
            "EQ-R|||cold_chain||<null>|<null>|<null>|<null>|2024-05-06|<null>|<null>|in_use||<null>|30|<null>|\n"
            "[equipment_service_records]\n"
            "S-1|EQ-A|maintenance|2024-05-06||<null>|" + at + "|\n"
            "[equipment_breakdowns]\n"
            "B-1|EQ-A||<null>|U-PORTER|" + at + "|\n"
            "[equipment_restorations]\n"
            "~||U-TECH|<null>|" + at + "|\n"
            "[temperature_readings]\n"
            "R-1|EQ-P|morning|95|20|80|0|<null>|U-NURSE|" + at + "|\n"
            "R-2|EQ-P|morning|95|20|80|1|<null>|U-NURSE|" + at + "|\n");
  // A later upsert fills the placeholder in and keeps its range.
  d.receive({d.event("catalog.equipment_upserted", "EQ-P", {{"tag", "EQ-P"}, {"name", "Fridge"}, {"kind", "cold_chain"}},
                     "2024-05-07T00:00:00.000Z", kPortalAdmin)});
  const EquipmentItem p = *rows::find<EquipmentItem>(*d.engine.db, "EQ-P");
  EXPECT_EQ(p.name, "Fridge");
  // The placeholder's 2024-05-06 was a default. The upsert names no day either, so its own time
  // sets the new one.
  EXPECT_EQ(p.registeredOn, "2024-05-07");
  EXPECT_EQ(p.minTenthsC, 25);
  EXPECT_EQ(p.maxTenthsC, 75);
}

TEST(EquipmentProjector, ACostPastTheBoundIsRefusedAndTheBoundItselfIsKept) {
  ReceivingDevice d;
  const auto upsert = [&](const std::string& id, std::int64_t cost) {
    return d.engine.store->receive(
        {d.event("catalog.equipment_upserted", id, {{"cost_kobo", cost}}, "2024-05-06T07:08:09.000Z", kPortalAdmin)},
        false, "cloud");
  };
  EXPECT_TRUE(upsert("EQ-MAX", kMaxAmountKobo).refusals.empty());
  EXPECT_EQ(rows::find<EquipmentItem>(*d.engine.db, "EQ-MAX")->costKobo, kMaxAmountKobo);
  // A cost just over the bound refuses the event and leaves no item, whereas 1e30 in the test
  // above, which does not fit 64 bits, left the cost null and kept the item.
  const ReceiveOutcome over = upsert("EQ-OVER", kMaxAmountKobo + 1);
  ASSERT_EQ(over.refusals.size(), 1u);
  EXPECT_EQ(over.refusals.front().projector, "equipment");
  EXPECT_FALSE(rows::find<EquipmentItem>(*d.engine.db, "EQ-OVER"));
}

}  // namespace
}  // namespace morvanta::test

namespace morvanta::test {
namespace {

TEST(EquipmentTables, AnUpgradeAddsTheRangeAndCostToAVersion26RegisterAndKeepsItsRows) {
  const Bytes key(32, 0x5A);
  // The old table below is made from the current definition without these columns. A column added
  // to the register later has to be listed here too, or the old table would already have it.
  const std::string added[] = {"cost_kobo", "min_tenths_c", "max_tenths_c"};
  // The file made for 25 has no register table, so the upgrade must create it; the one for 26 has
  // the table and a row that must survive.
  for (const int from : {25, 26}) {
    SCOPED_TRACE(from);
    TempDir dir;
    {
      // The enclosing block closes this connection before EngineDatabase opens the same file.
      auto old = Database::open(dir / "old.db", key);
      if (from == 26) {
        // The register as the step to 26 left it.
        TableDef t = EquipmentItem::table().definition();
        std::erase_if(t.columns, [&](const ColumnDef& c) { return std::ranges::find(added, c.name) != std::end(added); });
        old->exec(t.createStatement());
        old->exec("INSERT INTO equipment_items (equipment_id, tag, name, kind, location, registered_on, status, "
                  "updated_at) VALUES ('EQ-1', 'T-1', 'Autoclave', 'clinical', 'CSSD', '2024-01-01', 'in_use', '')");
      }
      // SQLite keeps this number in the file, and a new file reads 0, so it has to be set for the
      // upgrade to start from the right step.
      old->exec("PRAGMA user_version = " + std::to_string(from));
    }
    auto db = EngineDatabase::open(dir / "old.db", key);
    std::vector<std::string> columns;
    // table_info returns a row per column, with the column's name in field 1.
    Statement info = db->prepareOnce("PRAGMA table_info(equipment_items)");
    while (info.step()) columns.push_back(info.text(1));
    std::vector<std::string> declared;
    for (const ColumnDef& c : EquipmentItem::table().definition().columns) declared.push_back(c.name);
    // Order counts as well as names. SQLite puts a column added by ALTER TABLE last, so new
    // columns belong at the end of the declaration.
    EXPECT_EQ(columns, declared);
    // Preparing this fails if the upgrade did not create the readings table; the count itself does
    // not matter.
    Statement readings = db->prepareOnce("SELECT COUNT(*) FROM temperature_readings");
    ASSERT_TRUE(readings.step());
    const std::optional<EquipmentItem> kept = rows::find<EquipmentItem>(*db, "EQ-1");
    EXPECT_EQ(kept.has_value(), from == 26);
    if (kept) {
      EXPECT_EQ(kept->name, "Autoclave");
      // The old row has no values for the new columns, and they must read as absent. A 0 would be
      // a real cost or a real bound.
      EXPECT_FALSE(kept->costKobo || kept->minTenthsC || kept->maxTenthsC);
    }
  }
}

}  // namespace
}  // namespace morvanta::test
