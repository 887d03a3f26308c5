/*
 * Checks how fridge temperatures are recorded and how a day's readings are judged. Fridges arrive
 * as portal events, a nurse's readings go through recordTemperature, and the tests look at the
 * payload, the refusal text, the stored rows or the list that fridgesToday builds. The range
 * belongs to the fridge, while the slot and the day come from m.clock, so a test moves the clock
 * before it reads or lists. The last test stands apart and checks how tenths of a degree are
 * written as text.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "governance/equipment_service.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta::test {
namespace {

const Actor kFridgeNurse{"U-EPI", "nurse"};

struct ColdChainTest : ::testing::Test {
  MoneyEngine m;
  // m is declared first because members are built in order and this one takes references into it.
  // The last argument gives no hub epoch, which recording and listing temperatures do without.
  EquipmentService equipment{*m.db, *m.store, m.controlPlane, UlidGenerator(),
                             [this] { return m.clock.correctedNow(); }, &m.ledger,
                             [] { return std::optional<std::int64_t>(); }};

  void SetUp() override {
    m.role("R-EPI", {"immunisation.give"});
    m.staff(kFridgeNurse.userId, "Nurse Ada", {"R-EPI"});
    at("2024-06-01T08:00:00.000Z");
    // Registered a month earlier, so F-1 owes readings on the days tested, unlike a fridge
    // registered on the day itself.
    fridge("F-1", "A", {{"registered_on", "2024-05-01"}});
  }
  void at(const std::string& utc) { m.clock.set(parseTime(utc)); }
  // The id and tag overwrite whatever fields holds, but a kind given there stays, which is how a
  // test makes an item that is not a fridge.
  void fridge(const std::string& id, const std::string& tag, Json fields = Json::object()) {
    fields["equipment_id"] = id;
    fields["tag"] = tag;
    if (!fields.contains("kind")) fields["kind"] = "cold_chain";
    m.fromPortal("catalog.equipment_upserted", id, std::move(fields));
  }
  // "in" or "out" with the range kept, or the refusal.
  std::string read(const std::string& id, std::int64_t tenths) {
    std::string out;
    // out is filled only when the call goes through, and refusalOf then gives the marker tested
    // below. The action is padded with spaces so that the row count in the first test also proves
    // the trimming.
    const std::string refused = refusalOf<EquipmentRefused>([&] {
      const Json p = equipment.recordTemperature(id, "  moved the vaccines  ", kFridgeNurse, tenths).payload();
      out = std::string(p.at("in_range").get<bool>() ? "in " : "out ") + std::to_string(p.at("min_tenths_c").get<int>()) +
            ".." + std::to_string(p.at("max_tenths_c").get<int>()) + " " + p.at("slot").get<std::string>();
    });
    return refused == "(no refusal)" ? out : refused;
  }
  // The reference points into the list passed in, so that list must outlive its use; a temporary
  // one lasts to the end of the full expression. A fridge that is not listed throws, which fails
  // the test.
  const FridgeDay& dayOf(const std::vector<FridgeDay>& days, const std::string& id) {
    for (const FridgeDay& d : days) {
      if (d.fridge.equipmentId == id) return d;
    }
    throw std::logic_error("no fridge " + id);
  }
};

TEST_F(ColdChainTest, EachReadingIsCheckedThenTakenAgainstTheRangeAsAWhole) {
  fridge("F-LOW", "B");
  m.fromPortal("catalog.cold_chain_range_set", "F-LOW", {{"equipment_id", "F-LOW"}, {"min_tenths_c", 30}});
  // 55 is in under the default 20..80 but out under this fridge's 30..50, so the case shows which
  // range was used. F-LOW works the other way: 25 is below its lone bound of 30, yet in.
  fridge("F-OWN", "C");
  m.fromPortal("catalog.cold_chain_range_set", "F-OWN",
               {{"equipment_id", "F-OWN"}, {"min_tenths_c", 30}, {"max_tenths_c", 50}});
  fridge("F-IT", "D", {{"kind", "it"}});
  fridge("F-OLD", "E", {{"status", "retired"}});
  fridge("F-AWAY", "F", {{"status", "in_store"}});
  const std::string range = "Give the temperature the thermometer shows, between -40 and +60 \u00B0C. [temperature: Check it.]";
  struct Case {
    std::string id;
    std::int64_t tenths;
    std::string expected;
  };
  // Two limits apply in turn. Readings from -400 to 600 are accepted, both ends included, while
  // -401 and 601 are refused. An accepted one is then compared with the range, ends included: 80
  // is in 20..80 and 81 is out, yet both are recorded.
  const std::vector<Case> cases = {
      {"F-1", 80, "in 20..80 morning"},
      {"F-1", 81, "out 20..80 morning"},
      {"F-1", -400, "out 20..80 morning"},
      {"F-1", 600, "out 20..80 morning"},
      {"F-1", -401, range},
      {"F-1", 601, range},
      {"F-LOW", 25, "in 20..80 morning"},  // one bound alone is no range
      {"F-OWN", 55, "out 30..50 morning"},
      {"F-OWN", 30, "in 30..50 morning"},
      {"F-IT", 40, "Only a cold-chain fridge has its temperature recorded."},
      {"F-OLD", 40, "That fridge is retired."},
      {"F-AWAY", 40, "in 20..80 morning"},
      {"F-NONE", 40, "That equipment is not on this machine. Sync, then try again."},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.id, c.tenths), c.expected) << c.id << " " << c.tenths;
  EXPECT_EQ(refusalOf<EquipmentRefused>([&] { equipment.recordTemperature("F-1", "", {"U-GONE", "x"}, 40); }),
            "That member of staff is not on this machine yet. Sync, then try again.");
  // The payload in its order, the action trimmed; an empty one is null.
  const EventEnvelope e = equipment.recordTemperature("F-1", " \t", kFridgeNurse, 45);
  // The expected order is not alphabetical, so a payload that sorted its keys would fail here.
  std::vector<std::string> keys;
  for (const auto& [k, v] : e.payload().items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"reading_id", "equipment_id", "slot", "temperature_tenths_c", "min_tenths_c",
                                            "max_tenths_c", "in_range", "action_taken", "recorded_by"}));
  EXPECT_TRUE(e.payload().at("action_taken").is_null());
  EXPECT_EQ(e.aggregateType(), "equipment");
  // Eight cases above were accepted: four for F-1, one for F-LOW, two for F-OWN and one for
  // F-AWAY. The refused calls left no such row, and the last reading has a null action.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM temperature_readings WHERE action_taken = 'moved the vaccines'"), 8);
}

TEST_F(ColdChainTest, TheSlotAndTheDayFollowTheClockAnHourAheadOfUtc) {
  fridge("F-NEW", "B", {{"registered_on", "2024-06-02"}});
  // 11:59 UTC is 12:59 on the fridges' clock and 12:00 UTC is 13:00, so the afternoon slot starts
  // at 13:00 there.
  at("2024-06-01T11:59:00.000Z");
  EXPECT_EQ(read("F-1", 40), "in 20..80 morning");
  at("2024-06-01T12:00:00.000Z");
  EXPECT_EQ(read("F-1", 40), "in 20..80 afternoon");
  // 23:30 UTC is 00:30 the next day: yesterday's two readings are gone, the
  // new one counts, and the fridge registered "today" owes nothing.
  at("2024-06-01T23:30:00.000Z");
  EXPECT_EQ(read("F-1", 41), "in 20..80 morning");
  std::vector<FridgeDay> days = equipment.fridgesToday();
  ASSERT_EQ(dayOf(days, "F-1").readings.at("morning").size(), 1u);
  EXPECT_EQ(dayOf(days, "F-1").readings.at("morning").front().tenthsC, 41);
  EXPECT_TRUE(dayOf(days, "F-1").readings.at("afternoon").empty());

  struct Case {
    std::string utc;
    std::set<std::string> missedOld;
  };
  // 08:59, 09:00 and 15:00 UTC are 09:59, 10:00 and 16:00 on the fridges' clock.
  const std::vector<Case> cases = {{"2024-06-02T08:59:00.000Z", {}},
                                   {"2024-06-02T09:00:00.000Z", {}},  // its morning reading was at 00:30
                                   {"2024-06-02T15:00:00.000Z", {"afternoon"}}};
  // A slot is missed once its hour has come without a reading, the hour itself included: 10:00 for
  // the morning, 16:00 for the afternoon.
  for (const Case& c : cases) {
    at(c.utc);
    days = equipment.fridgesToday();
    EXPECT_EQ(dayOf(days, "F-1").missed, c.missedOld) << c.utc;
    EXPECT_TRUE(dayOf(days, "F-NEW").missed.empty()) << c.utc;
  }
  // Registered the day before and never read, so it owes both slots where F-NEW owes none.
  fridge("F-2", "C", {{"registered_on", "2024-06-01"}});
  for (const auto& [utc, missed] : std::vector<std::pair<std::string, std::set<std::string>>>{
           {"2024-06-02T08:59:00.000Z", {}},
           {"2024-06-02T09:00:00.000Z", {"morning"}},
           {"2024-06-02T15:00:00.000Z", {"morning", "afternoon"}}}) {
    at(utc);
    EXPECT_EQ(dayOf(equipment.fridgesToday(), "F-2").missed, missed) << utc;
  }
}

TEST_F(ColdChainTest, TodayListsFridgesInUseByTagWithEveryReadingOldestFirst) {
  fridge("F-0", "0-first", {{"registered_on", "2024-05-01"}});
  fridge("F-OLD", "B", {{"status", "retired"}});
  fridge("F-AWAY", "C", {{"status", "in_store"}});
  fridge("F-IT", "D", {{"kind", "it"}});
  at("2024-06-01T07:00:00.000Z");
  read("F-1", 40);
  at("2024-06-01T08:00:00.000Z");
  read("F-1", 90);
  // A fridge in store still accepts a reading, but that does not put it on today's list.
  read("F-AWAY", 40);
  std::vector<std::string> tags;
  const std::vector<FridgeDay> days = equipment.fridgesToday();
  for (const FridgeDay& d : days) tags.push_back(d.fridge.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"0-first", "A"}));
  const std::vector<TemperatureReading>& morning = dayOf(days, "F-1").readings.at("morning");
  ASSERT_EQ(morning.size(), 2u);
  EXPECT_EQ(morning[0].tenthsC, 40);
  EXPECT_EQ(morning[1].tenthsC, 90);
  EXPECT_FALSE(morning[1].inRange);
  // F-0 has no reading, yet both slots are there as keys, so at() on either one does not throw.
  EXPECT_EQ(dayOf(days, "F-0").readings.size(), 2u);
}

TEST(EquipmentDegrees, SignThenMagnitude) {
  // -5 is the case to watch: whole-number division by ten gives 0 and loses the sign, so the sign
  // has to come from the value itself. INT64_MIN has no positive counterpart in 64 bits, so plain
  // negation would overflow.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {45, "+4.5 \u00B0C"}, {0, "0.0 \u00B0C"},  {-15, "-1.5 \u00B0C"},
      {5, "+0.5 \u00B0C"},  {-5, "-0.5 \u00B0C"}, {INT64_MIN, "-922337203685477580.8 \u00B0C"},
  };
  for (const auto& [tenths, text] : cases) EXPECT_EQ(EquipmentService::degrees(tenths), text) << tenths;
}

}  // namespace
}  // namespace morvanta::test
