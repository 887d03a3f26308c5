/*
 * Checks the equipment service as staff use it: recording services, reporting and ending
 * breakdowns, and listing what is due. Items come from the portal as events, and each operation
 * then checks the actor, the item and the input in a fixed order before it appends anything.
 * entries() and due() reflect what those events left behind, so a test acts first and reads the
 * lists afterwards. A breakdown writes an incident and a breakdown event together, and the last
 * tests hold it to writing both or neither.
 */
#include "governance/equipment_service.h"

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "core/money.h"
#include "money_kit.h"
#include "refusals.h"
#include "visits/local_day.h"

namespace morvanta::test {
namespace {

// SetUp gives each of these three a role: U-TECH may maintain equipment, U-ALL holds the wildcard
// that covers it, and U-NURSE has no equipment permission.
const Actor kEquipmentTech{"U-TECH", "technician"};
const Actor kAnyEquipment{"U-ALL", "admin"};
const Actor kWardNurse{"U-NURSE", "nurse"};
const std::string kEquipmentToday = "2024-06-01";

// Pass only dates that exist: the optional is opened without a check, and opening an empty one is
// undefined behaviour.
std::chrono::sys_days equipmentDay(const std::string& text) { return *parseDay(text); }

struct EquipmentServiceTest : ::testing::Test {
  MoneyEngine m;
  EquipmentService equipment{*m.db, *m.store, m.controlPlane, UlidGenerator(),
                             [this] { return m.clock.correctedNow(); }, &m.ledger, [] {
                               return std::optional<std::int64_t>();
                             }};

  void SetUp() override {
    m.role("R-TECH", {"equipment.maintain"});
    m.role("R-ALL", {"equipment.*"});
    m.role("R-NURSE", {"staff.attendance.record"});
    m.staff(kEquipmentTech.userId, "Tunde Tech", {"R-TECH"});
    m.staff(kAnyEquipment.userId, "Ada Admin", {"R-ALL"});
    m.staff(kWardNurse.userId, "Nurse Bola", {"R-NURSE"});
    // Noon is far from midnight, so the day is 1 June in UTC and on a clock an hour ahead alike.
    m.clock.set(parseTime(kEquipmentToday + "T12:00:00.000Z"));
    item("EQ-14", {{"tag", "EQ-014"}, {"name", "Vaccine fridge"}, {"kind", "cold_chain"}, {"location", "EPI room"}});
  }
  void item(const std::string& id, Json fields) {
    fields["equipment_id"] = id;
    m.fromPortal("catalog.equipment_upserted", id, std::move(fields));
  }
  EventEnvelope serviced(const std::string& id, const std::string& kind, const std::string& on) {
    return equipment.recordService(id, kEquipmentTech, std::nullopt, "Biomed Ltd", equipmentDay(on), kind, "");
  }
  std::string refusal(const std::function<void()>& f) { return refusalOf<EquipmentRefused>(f); }
  // Asks for the list anew on each call, so it shows the state after the latest event. An id that
  // is not listed throws and fails the test.
  EquipmentEntry entryOf(const std::string& id) {
    for (EquipmentEntry& e : equipment.entries()) {
      if (e.item.equipmentId == id) return e;
    }
    throw std::logic_error("no entry " + id);
  }
};

TEST(EquipmentNext, TheBaseDayPlusTheIntervalOrNone) {
  // Each case copies this item and changes what it needs, so one case cannot affect the next. It
  // starts with no interval, purchase day or service.
  EquipmentItem base;
  base.registeredOn = "2024-01-31";
  base.status = "in_use";
  struct Case {
    std::string what;
    std::function<void(EquipmentItem&)> change;
    std::optional<std::string> latest;
    std::optional<std::string> due;
  };
  // The base day is the latest service if there is one, else the purchase day, else the
  // registration day. From 2024-01-31, 30 days run past 29 February to 1 March; from 2023-12-01,
  // 90 days reach 29 February. A result past 9999-12-31 or before the first day gives none, and an
  // interval near the 64-bit limit has to be turned away before the addition can overflow.
  const std::vector<Case> cases = {
      {"registered, 30 days", [](EquipmentItem& i) { i.maintenanceEveryDays = 30; }, {}, "2024-03-01"},
      {"purchased before it was registered",
       [](EquipmentItem& i) { i.maintenanceEveryDays = 90; i.purchasedOn = "2023-12-01"; }, {}, "2024-02-29"},
      {"serviced on 2024-03-10", [](EquipmentItem& i) { i.maintenanceEveryDays = 90; }, "2024-03-10", "2024-06-08"},
      {"no interval", [](EquipmentItem&) {}, {}, std::nullopt},
      {"retired", [](EquipmentItem& i) { i.maintenanceEveryDays = 30; i.status = "retired"; }, {}, std::nullopt},
      {"a base day that does not read",
       [](EquipmentItem& i) { i.maintenanceEveryDays = 1; i.registeredOn = "2024-02-30"; }, {}, std::nullopt},
      {"to the last day", [](EquipmentItem& i) { i.maintenanceEveryDays = 1; }, "9999-12-30", "9999-12-31"},
      {"past the last day", [](EquipmentItem& i) { i.maintenanceEveryDays = 1; }, "9999-12-31", std::nullopt},
      {"10^15 days", [](EquipmentItem& i) { i.maintenanceEveryDays = 1'000'000'000'000'000; }, {}, std::nullopt},
      {"the largest interval", [](EquipmentItem& i) { i.maintenanceEveryDays = INT64_MAX; }, {}, std::nullopt},
      {"before the first day", [](EquipmentItem& i) { i.maintenanceEveryDays = -1'000'000; }, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EquipmentItem i = base;
    c.change(i);
    EXPECT_EQ(EquipmentService::next(i, "maintenance", c.latest), c.due);
    // No case sets a calibration interval, so this shows that the maintenance interval is not
    // borrowed for the other kind.
    EXPECT_EQ(EquipmentService::next(i, "calibration", c.latest), std::nullopt);
  }
}

TEST_F(EquipmentServiceTest, ServicesMoveTheirOwnKindAndDueListsTwoWeeksAhead) {
  item("EQ-M", {{"tag", "A-M"}, {"registered_on", "2024-01-01"}, {"maintenance_every_days", 90},
                {"calibration_every_days", 365}});
  // The day a service was done counts, not the order of recording. February is recorded after
  // March, yet the base stays 10 March, which gives 8 June and not 1 May.
  serviced("EQ-M", "maintenance", "2024-03-10");
  serviced("EQ-M", "maintenance", "2024-02-01");  // an older one does not count
  serviced("EQ-M", "calibration", "2024-05-30");
  EXPECT_EQ(entryOf("EQ-M").nextMaintenanceOn, "2024-06-08");
  EXPECT_EQ(entryOf("EQ-M").nextCalibrationOn, "2025-05-30");

  // Due 14 days ahead (in), 15 (out), yesterday (overdue), today (not), and
  // one item due on both kinds.
  item("EQ-14D", {{"tag", "B"}, {"registered_on", "2024-05-16"}, {"maintenance_every_days", 30}});
  item("EQ-15D", {{"tag", "C"}, {"registered_on", "2024-05-17"}, {"maintenance_every_days", 30}});
  item("EQ-LATE", {{"tag", "D"}, {"registered_on", "2024-05-01"}, {"calibration_every_days", 30}});
  // An item can be listed once for each kind. 2 May plus 20 days is 22 May and overdue; plus 30
  // days it is 1 June, today, and not overdue.
  item("EQ-NOW", {{"tag", "E"}, {"registered_on", "2024-05-02"}, {"maintenance_every_days", 30},
                  {"calibration_every_days", 20}});
  item("EQ-OLD", {{"tag", "F"}, {"registered_on", "2020-01-01"}, {"maintenance_every_days", 1},
                  {"status", "retired"}});
  std::vector<std::string> seen;
  // The last millisecond of 1 June in UTC still counts as 1 June here. On a clock an hour ahead it
  // would be 2 June, and then EQ-NOW's maintenance would be overdue and EQ-15D, due on 16 June,
  // would be listed.
  for (const EquipmentDue& d : equipment.due(parseTime(kEquipmentToday + "T23:59:59.999Z"))) {
    seen.push_back(d.dueOn + " " + d.entry.item.equipmentId + " " + d.kind + (d.overdue ? " overdue" : ""));
  }
  // The list runs by due day across items and kinds. EQ-M's calibration falls in 2025 and so stays
  // off it, and the retired item is absent however old its base day.
  EXPECT_EQ(seen, (std::vector<std::string>{"2024-05-22 EQ-NOW calibration overdue", "2024-05-31 EQ-LATE calibration overdue",
                                            "2024-06-01 EQ-NOW maintenance", "2024-06-08 EQ-M maintenance",
                                            "2024-06-15 EQ-14D maintenance"}));
}

TEST_F(EquipmentServiceTest, EntriesPutWhatIsDownFirstEachGroupByTag) {
  item("EQ-1", {{"tag", "T-3"}});
  item("EQ-2", {{"tag", "T-1"}});
  item("EQ-3", {{"tag", "T-2"}, {"maintenance_every_days", 10}, {"registered_on", "2024-05-25"}});
  item("EQ-4", {{"tag", "T-0"}, {"status", "retired"}});
  equipment.reportBreakdown("EQ-3", kWardNurse, "high", "Sparks");
  equipment.reportBreakdown("EQ-1", kWardNurse, "low", "Squeaks");
  std::vector<std::string> order;
  for (const EquipmentEntry& e : equipment.entries()) order.push_back(e.item.tag + " " + e.status());
  // Retired items stay in the list. They share the second group with those in service, ordered by
  // tag as text: EQ-014, T-0, T-1.
  EXPECT_EQ(order, (std::vector<std::string>{"T-2 down", "T-3 down", "EQ-014 in_service", "T-0 retired",
                                             "T-1 in_service"}));
  // Down, it is still due.
  ASSERT_EQ(equipment.due(m.clock.correctedNow()).size(), 1u);
  // 25 May plus 10 days is 4 June, within the two weeks. Being out of service does not take an
  // item off the list of what is due.
  EXPECT_EQ(equipment.due(m.clock.correctedNow()).front().entry.status(), "down");
}

TEST_F(EquipmentServiceTest, EachOperationChecksInTurn) {
  item("EQ-R", {{"tag", "R"}, {"status", "retired"}});
  const std::string who = "Only those who maintain the equipment record this.";
  const std::string notHere = "That equipment is not on this machine. Sync, then try again.";
  const auto service = [&](const Actor& a, const std::string& id, const std::string& kind, const std::string& on,
                           const std::string& by, std::optional<std::int64_t> cost) {
    return refusal([&] { equipment.recordService(id, a, cost, by, equipmentDay(on), kind, " "); });
  };
  // These calls are wrong in several ways at once, so the message shows which check comes first:
  // the permission, then the item, its retirement, the kind, the day, who did it and the cost.
  // Down the list one fault after another is put right until the next check answers. A change to
  // the order in recordService changes what staff are told and fails here.
  EXPECT_EQ(service(kWardNurse, "EQ-GONE", "x", "2099-01-01", "", -1), who);
  EXPECT_EQ(service(Actor::system(), "EQ-14", "maintenance", kEquipmentToday, "Me", 0), who);
  EXPECT_EQ(service(kEquipmentTech, "EQ-GONE", "x", "2099-01-01", "", -1), notHere);
  EXPECT_EQ(service(kEquipmentTech, "EQ-R", "x", "2099-01-01", "", -1), "That equipment is retired.");
  EXPECT_EQ(service(kEquipmentTech, "EQ-14", "repair", "2099-01-01", "", -1), "Say whether it was maintenance or calibration.");
  EXPECT_EQ(service(kEquipmentTech, "EQ-14", "calibration", "2024-06-02", "", -1),
            "Give the day it was done, not a day still to come. [done_on: Check the day.]");
  EXPECT_EQ(service(kEquipmentTech, "EQ-14", "calibration", kEquipmentToday, " \t", -1),
            "Say who did it: a person or a company. [done_by: Who did it?]");
  EXPECT_EQ(service(kEquipmentTech, "EQ-14", "calibration", kEquipmentToday, "Me", -1),
            "The cost cannot be negative. [cost: Check the cost.]");
  EXPECT_EQ(service(kEquipmentTech, "EQ-14", "calibration", kEquipmentToday, "Me", kMaxAmountKobo + 1),
            "No single amount may be more than ₦10,000,000,000.00. [cost: At most ₦10,000,000,000.00.]");
  // A cost of 0 and a service done today are both accepted, so the two limits include those
  // values.
  EXPECT_EQ(service(kAnyEquipment, "EQ-14", "calibration", kEquipmentToday, "Me", 0), "(no refusal)");

  const auto report = [&](const Actor& a, const std::string& id, const std::string& severity,
                          const std::string& what) {
    return refusal([&] { equipment.reportBreakdown(id, a, severity, what); });
  };
  const std::string staffMissing = "That member of staff is not on this machine yet. Sync, then try again.";
  // Reporting asks for a known member of staff where servicing asks for a permission, and it asks
  // before it looks at the item, which does not exist here either.
  EXPECT_EQ(report(Actor{"U-GHOST", "nurse"}, "EQ-GONE", "x", ""), staffMissing);
  EXPECT_EQ(report(Actor::system(), "EQ-14", "low", "Hot"), staffMissing);
  EXPECT_EQ(report(kWardNurse, "EQ-GONE", "x", ""), notHere);
  EXPECT_EQ(report(kWardNurse, "EQ-R", "x", ""), "That equipment is retired.");
  // The severity is matched exactly: with a capital letter it is not one of the choices.
  EXPECT_EQ(report(kWardNurse, "EQ-14", "Low", ""), "Choose how serious it is. [severity: Choose one.]");
  // A no-break space counts as blank, just as an ordinary space does.
  EXPECT_EQ(report(kWardNurse, "EQ-14", "critical", "\u00a0 "), "Say what is wrong. [what: What is wrong?]");
  EXPECT_EQ(report(kWardNurse, "EQ-14", "critical", "Hot"), "(no refusal)");  // no permission asked
  // The item is down by now, and that is checked before the severity and the description, which
  // are both wrong here.
  EXPECT_EQ(report(kEquipmentTech, "EQ-14", "x", ""), "It is already out of service.");

  const auto restore = [&](const Actor& a, const std::string& id) {
    return refusal([&] { equipment.restore(id, a, ""); });
  };
  EXPECT_EQ(restore(kWardNurse, "EQ-GONE"), who);
  EXPECT_EQ(restore(kEquipmentTech, "EQ-GONE"), notHere);
  // restore has no separate answer for a retired item: it is not down, and that is what the
  // message says.
  EXPECT_EQ(restore(kAnyEquipment, "EQ-R"), "It is not out of service.");
  EXPECT_EQ(restore(kAnyEquipment, "EQ-14"), "(no refusal)");
  EXPECT_EQ(entryOf("EQ-14").status(), "in_service");
  EXPECT_EQ(restore(kEquipmentTech, "EQ-14"), "It is not out of service.");
  // One service, one breakdown and one restoration went through. The incident has a type of its
  // own and does not match the pattern, and the refused calls appended nothing that does.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'equipment.%'"), 3);
}

TEST_F(EquipmentServiceTest, ABreakdownFilesItsIncidentFirstInTheSameAppend) {
  // The milliseconds are there to show that occurred_at is cut to whole seconds.
  m.clock.set(parseTime(kEquipmentToday + "T12:34:56.789Z"));
  item("EQ-14", {{"tag", "EQ-014"}, {"name", "Vaccine fridge"}, {"kind", "cold_chain"},
                 {"location", std::string(99, 'l') + "\U0001F600" + "x"}});
  const EquipmentBreakdownReport r = equipment.reportBreakdown("EQ-14", kWardNurse, "high", "  Not cooling \n");
  const Json& i = r.incident.payload();
  EXPECT_EQ(r.incident.eventType(), "incident.reported");
  // The text is built from the item's name, its tag and the trimmed report, so it can be
  // understood without looking up the item.
  EXPECT_EQ(i["description"], "Vaccine fridge (EQ-014) out of service: Not cooling");
  EXPECT_EQ(i["category"], "equipment");
  EXPECT_EQ(i["occurred_at"], kEquipmentToday + "T12:34:56.000Z");
  // The limit of 100 counts characters and not bytes: the emoji takes four bytes in UTF-8, and a
  // cut at byte 100 would split it.
  EXPECT_EQ(i["location"], std::string(99, 'l') + "\U0001F600");  // the emoji is the 100th character
  EXPECT_EQ(i["anonymous"], false);
  EXPECT_TRUE(i["immediate_action"].is_null() && i["patient_id"].is_null() && i["receipt_sha256"].is_null());
  const Json& b = r.breakdown.payload();
  // The breakdown carries the incident's id, so that id must exist before the breakdown's payload
  // is built.
  EXPECT_EQ(b["incident_id"], r.incident.aggregateId());
  EXPECT_EQ(b["note"], "Not cooling");
  EXPECT_LT(r.incident.aggregateId(), b["breakdown_id"].get<std::string>());  // the incident's id was taken first
  // Consecutive sequence numbers show that this device wrote nothing between the two.
  EXPECT_EQ(r.breakdown.deviceSeq(), r.incident.deviceSeq() + 1);
  // Both projected by the time the call returns.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM incidents WHERE category = 'equipment' AND reported_by = 'U-NURSE'"), 1);
  EXPECT_EQ(entryOf("EQ-14").openBreakdown->incidentId, r.incident.aggregateId());


  // The description and the note are cut, each to its own length.
  item("EQ-L", {{"tag", "T"}, {"name", std::string(1900, 'n')}});
  const EquipmentBreakdownReport l = equipment.reportBreakdown("EQ-L", kEquipmentTech, "low", std::string(600, 'x'));
  // The description stops at 2000 characters. The tag and the words between the name and the
  // report take 21, so 79 of the 600 x remain, while the note keeps 500 of them.
  EXPECT_EQ(l.incident.payload()["description"], std::string(1900, 'n') + " (T) out of service: " +
                                                     std::string(2000 - 1900 - 21, 'x'));
  EXPECT_EQ(l.breakdown.payload()["note"], std::string(500, 'x'));
}

TEST_F(EquipmentServiceTest, AFailingProjectorLeavesNeitherEvent) {
  // The trigger stops the breakdown's row from being stored. The incident comes first in the
  // append, so unless both share one transaction it would stay behind with no breakdown to match.
  m.db->exec("CREATE TRIGGER equipment_break_fails BEFORE INSERT ON equipment_breakdowns BEGIN "
             "SELECT RAISE(ABORT, 'disk on fire'); END");
  EXPECT_ANY_THROW(equipment.reportBreakdown("EQ-14", kWardNurse, "high", "Not cooling"));
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type IN ('incident.reported', 'equipment.broke_down')"),
            0);
  // The incident's row must be gone as well as its event, or the tables would show an incident the
  // event log does not hold.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM incidents"), 0);
}

}  // namespace
}  // namespace morvanta::test
