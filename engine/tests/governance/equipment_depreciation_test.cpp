/*
 * Checks monthly equipment depreciation, from the sum for one item up to two devices that both act
 * as hub. depreciate() works through the months that have ended and have no run yet, and for each
 * returns a depreciation event followed by the journal it causes. The clock decides which months
 * have ended and the epoch whether the device may run them at all, so the tests set both before
 * the call. The later tests pass such events to another device or straight to the projection, and
 * check which run stands and which amounts are refused.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "governance/equipment_service.h"
#include "ids/deterministic_id.h"
#include "money_kit.h"
#include "refusals.h"
#include "replay_kit.h"

namespace morvanta::test {
namespace {

// A device that may hold the hub role, with its own equipment service.
struct DepreciationDevice {
  explicit DepreciationDevice(const std::string& id) : m(id) {}
  MoneyEngine m;
  // Empty means the device is not the hub, and depreciate() then does nothing. The service reads
  // the value through a lambda, so a test can change it between calls. The lambdas hold this, so
  // the struct must stay where it was built.
  std::optional<std::int64_t> epoch = 3;
  EquipmentService equipment{*m.db, *m.store, m.controlPlane, UlidGenerator(),
                             [this] { return m.clock.correctedNow(); }, &m.ledger, [this] { return epoch; }};

  void at(const std::string& utc) { m.clock.set(parseTime(utc)); }
  void item(const std::string& id, Json fields) {
    fields["equipment_id"] = id;
    if (!fields.contains("tag")) fields["tag"] = id;
    m.fromPortal("catalog.equipment_upserted", id, std::move(fields));
  }
  std::vector<std::string> months() {
    std::vector<std::string> out;
    // Months are YYYY-MM text, so ordering them as text also orders them by time.
    Statement s = m.db->prepare("SELECT month FROM depreciation_runs ORDER BY month");
    while (s.step()) out.push_back(s.text(0));
    return out;
  }
};

TEST(EquipmentMonthly, StraightLineWithTheRemainderLast) {
  struct Case {
    std::string what;
    std::int64_t cost;
    std::string bought;
    std::int64_t years;
    std::string month;
    std::int64_t kobo;
  };
  // The purchase month is month 1, whatever its day. 100,000 over 36 months is 2,777 rounded down;
  // 35 of those make 97,195, so month 36 takes the remaining 2,805. Input that gives no schedule,
  // such as a life of zero or less, one too long to count in months or an unreadable date, yields
  // 0 and not an error.
  const std::vector<Case> cases = {
      {"month 1", 100'000, "2024-01-15", 3, "2024-01", 2'777},
      {"month 35", 100'000, "2024-01-15", 3, "2026-11", 2'777},
      {"month 36 takes the remainder", 100'000, "2024-01-15", 3, "2026-12", 2'805},
      {"past the life", 100'000, "2024-01-15", 3, "2027-01", 0},
      {"before the purchase", 100'000, "2024-01-15", 3, "2023-12", 0},
      {"month 52 of five years", 6'000'000, "2020-01-01", 5, "2024-04", 100'000},
      {"a life of 0", 100'000, "2024-01-15", 0, "2024-02", 0},
      {"a negative life", 100'000, "2024-01-15", -2, "2024-02", 0},
      {"a life past any month count", 100'000, "2024-01-15", INT64_MAX, "2024-02", 0},
      {"cost 0", 0, "2024-01-15", 3, "2024-02", 0},
      {"a date that does not read", 100'000, "2024/01/15", 3, "2024-02", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(EquipmentService::monthly(c.cost, c.bought, c.years, c.month), c.kobo) << c.what;
  std::int64_t sum = 0;
  // The parts must add up to the cost to the kobo, or the item would keep a balance after its
  // life. Eight bytes hold the seven characters of YYYY-MM and the terminator.
  for (int month = 0; month < 36; ++month) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d-%02d", 2024 + month / 12, month % 12 + 1);
    sum += EquipmentService::monthly(100'000, "2024-01-15", 3, text);
  }
  EXPECT_EQ(sum, 100'000);
  // The id follows from the facility and the month alone, so two hubs that run the same month
  // produce the same id. The literal pins the derivation, since runs already stored carry ids made
  // this way.
  EXPECT_EQ(EquipmentService::runIdFor("FAC1", "2024-03"), "0B64WR6HHPT3S97A3HNNMHDZDG");
  EXPECT_EQ(deterministicId("morvanta-depreciation", "FAC1:2024-03"), "0B64WR6HHPT3S97A3HNNMHDZDG");
}

TEST(EquipmentDepreciation, TheHubRunsEachMissingMonthOnceWithItsJournal) {
  DepreciationDevice d("DEV-HUB");
  // Bought January 2020 for five years, registered March 2024: April to
  // December 2024, the last taking the remainder.
  d.item("EQ-OLD", {{"kind", "clinical"}, {"cost_kobo", 6'000'001}, {"purchased_on", "2020-01-10"},
                    {"registered_on", "2024-03-05"}});
  d.item("EQ-IT", {{"kind", "it"}, {"cost_kobo", 360'000}, {"purchased_on", "2024-11-01"},
                   {"registered_on", "2024-11-01"}});
  d.item("EQ-OWN", {{"kind", "scanner"}, {"cost_kobo", 600'000}, {"purchased_on", "2024-11-01"},
                    {"registered_on", "2024-11-20"}});
  d.item("EQ-BAD", {{"kind", "clinical"}, {"cost_kobo", 1'000}, {"purchased_on", "soon"},
                    {"registered_on", "2024-11-01"}});
  d.item("EQ-GONE", {{"kind", "clinical"}, {"cost_kobo", 1'000'000}, {"purchased_on", "2024-11-01"},
                     {"registered_on", "2024-11-01"}, {"status", "retired"}});
  d.item("EQ-FREE", {{"kind", "clinical"}, {"purchased_on", "2024-11-01"}, {"registered_on", "2024-11-01"}});

  // Months are already due at the date set next, so the empty result comes from the missing epoch
  // and not from the calendar.
  d.epoch.reset();
  d.at("2025-02-10T12:00:00.000Z");
  EXPECT_TRUE(d.equipment.depreciate().empty()) << "not the hub";
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'equipment.depreciated'"), 0);

  d.epoch = 7;
  // 23:30 UTC on 31 December is 1 January on the books' clock: December runs.
  d.at("2024-12-31T23:30:00.000Z");
  std::vector<EventEnvelope> run = d.equipment.depreciate();
  ASSERT_EQ(run.size(), 18u);  // April to December, each with its journal
  // Events come in pairs, so the month numbered n from zero sits at index 2n with its journal
  // right after it.
  for (std::size_t i = 0; i < run.size(); i += 2) {
    EXPECT_EQ(run[i].eventType(), "equipment.depreciated");
    EXPECT_EQ(run[i + 1].eventType(), "ledger.journal_posted");
    EXPECT_EQ(run[i + 1].causationId(), run[i].eventId());
  }
  EXPECT_EQ(run[0].payload().at("month"), "2024-04");
  EXPECT_EQ(run[0].aggregateType(), "facility");
  EXPECT_EQ(run[0].payload().at("hub_epoch"), 7);
  EXPECT_EQ(run[0].payload().at("run_id"), EquipmentService::runIdFor(d.m.store->device().facilityId, "2024-04"));
  EXPECT_EQ(run[16].payload().at("month"), "2024-12");
  EXPECT_EQ(d.months().back(), "2024-12");
  // December: the old item's remainder, the IT item's month 2 of 36 (never
  // month 1: it was registered in its purchase month), the scanner's own
  // default life of five years.
  EXPECT_EQ(d.m.scalar("SELECT amount_kobo FROM depreciation_lines WHERE equipment_id = 'EQ-OLD' AND run_id = '" +
                       EquipmentService::runIdFor(d.m.store->device().facilityId, "2024-12") + "'"),
            6'000'001 - 59 * 100'000);
  // Registered in November, the item starts in December: depreciation begins in the month after
  // registration, and earlier months are not made up.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM depreciation_lines WHERE equipment_id = 'EQ-IT'"), 1);
  EXPECT_EQ(d.m.scalar("SELECT amount_kobo FROM depreciation_lines WHERE equipment_id = 'EQ-IT'"), 10'000);
  EXPECT_EQ(d.m.scalar("SELECT amount_kobo FROM depreciation_lines WHERE equipment_id = 'EQ-OWN'"), 10'000);
  // One purchase date cannot be read, one item is retired and one has no cost. They are left out
  // without stopping the run for the others.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM depreciation_lines WHERE equipment_id IN ('EQ-BAD', 'EQ-GONE', "
                       "'EQ-FREE')"),
            0);
  EXPECT_EQ(d.m.scalar("SELECT SUM(total_kobo) FROM depreciation_runs"),
            d.m.scalar("SELECT SUM(amount_kobo) FROM depreciation_lines"));
  // For the old item 51 months lie before April 2024, which leaves 900,001 of its cost; the IT
  // item and the scanner add 10,000 each for December.
  EXPECT_EQ(d.m.scalar("SELECT SUM(total_kobo) FROM depreciation_runs"), 6'000'001 - 51 * 100'000 + 20'000);
  // The journal's day is the month's last.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM journals WHERE source_type = 'equipment.depreciated' AND "
                       "posted_on = '2024-04-30'"),
            1);
  expectMoneyInvariants(d.m);
  // The months up to December have their runs by now, so a repeated call adds no second charge.
  EXPECT_TRUE(d.equipment.depreciate().empty()) << "a second pass";

  // Three months missed while the hub was off run in order; a life the
  // portal sets counts from then on.
  d.m.fromPortal("catalog.depreciation_lives_set", "FAC", {{"lives_years", {{"it", 1}, {"clinical", "ten"}}}});
  d.at("2025-04-02T09:00:00.000Z");
  run = d.equipment.depreciate();
  // January to March make three pairs. April has begun but not ended, so it waits.
  ASSERT_EQ(run.size(), 6u);
  EXPECT_EQ(run[0].payload().at("month"), "2025-01");
  EXPECT_EQ(run[2].payload().at("month"), "2025-02");
  EXPECT_EQ(run[4].payload().at("month"), "2025-03");
  EXPECT_EQ(d.m.scalar("SELECT years FROM depreciation_lives WHERE kind = 'it'"), 1);
  // The life sent for clinical was a word and not a number. It is skipped without failing the
  // event, so the other kind in the same payload is still stored.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM depreciation_lives WHERE kind = 'clinical'"), 0);
  // January 2025 is month 3 for the IT item, inside its new life of 12 months, so it and the
  // scanner give the two lines.
  EXPECT_EQ(run[0].payload().at("lines").size(), 2u);  // the old item's life has ended
  expectMoneyInvariants(d.m);
}

TEST(EquipmentDepreciation, OfTwoHubsRunningOneMonthTheSmallerEventStands) {
  DepreciationDevice a("DEV-A");
  DepreciationDevice b("DEV-B");
  // On 1 April, an item registered in February has just March due. EQ-1 costs 600,000 over 60
  // months, so its line is 10,000.
  for (DepreciationDevice* d : {&a, &b}) {
    d->at("2024-04-01T10:00:00.000Z");
    d->item("EQ-1", {{"kind", "clinical"}, {"cost_kobo", 600'000}, {"purchased_on", "2024-01-01"},
                     {"registered_on", "2024-02-01"}});
  }
  // B's register lacks a second item A has: the two runs differ.
  a.item("EQ-2", {{"kind", "clinical"}, {"cost_kobo", 1'200'000}, {"purchased_on", "2024-01-01"},
                  {"registered_on", "2024-02-01"}});
  a.epoch = 4;
  b.epoch = 5;
  // Five seconds after A's clock, so that the time kept at the end can be traced to one of the two
  // runs.
  b.at("2024-04-01T10:00:05.000Z");
  std::vector<EventEnvelope> events = b.equipment.depreciate();
  std::vector<EventEnvelope> fromA = a.equipment.depreciate();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(fromA.size(), 2u);
  events.insert(events.end(), fromA.begin(), fromA.end());
  // The winner is not assumed: this comparison decides it, and the expectations below follow. A's
  // run has two lines, 10,000 and 20,000; B's has the first alone.
  const bool aFirst = fromA[0].eventId() < events[0].eventId();

  DepreciationDevice r("DEV-R");
  const std::vector<std::string> tables = {"depreciation_runs", "depreciation_lines", "journals", "journal_lines"};
  // A device may hear of the two hubs in either order, so the replay must end in the same rows
  // each time.
  expectSameInEveryOrder(ReplayDevice{*r.m.db, *r.m.runner, *r.m.store, {"equipment", "ledger"}}, events, tables);
  EXPECT_EQ(r.m.scalar("SELECT total_kobo FROM depreciation_runs"), aFirst ? 30'000 : 10'000);
  EXPECT_EQ(r.m.scalar("SELECT hub_epoch FROM depreciation_runs"), aFirst ? 4 : 5);
  EXPECT_EQ(r.m.scalar("SELECT COUNT(*) FROM depreciation_lines"), aFirst ? 2 : 1);
  // The earliest time of either, whichever stands.
  Statement posted = r.m.db->prepare("SELECT posted_at, event_id FROM depreciation_runs");
  ASSERT_TRUE(posted.step());
  // This is A's time even where B's amounts stand, so the time and the amounts may come from
  // different events.
  EXPECT_EQ(posted.text(0), "2024-04-01T10:00:00.000Z");
  EXPECT_EQ(posted.text(1), aFirst ? fromA[0].eventId() : events[0].eventId());
  // Both hubs posted a journal for March; keeping the two would charge the month twice.
  EXPECT_EQ(r.m.scalar("SELECT COUNT(*) FROM journals WHERE source_type = 'equipment.depreciated'"), 1);
  EXPECT_TRUE(r.m.ledger.trialBalance().balanced());
}

TEST(EquipmentDepreciation, AnAmountPastTheBoundIsRefusedByTheProjection) {
  DepreciationDevice d("DEV-A");
  Author hub("DEV-H");
  // The total and the line are separate arguments so that each bound can be broken on its own. In
  // the refused cases the two do not add up, but it is the bound that is under test.
  const auto run = [&](const std::string& id, std::int64_t total, std::int64_t line) {
    return d.m.store->receive({hub.sign("equipment.depreciated", "FAC",
                                        {{"run_id", id}, {"month", "2024-03"}, {"total_kobo", total},
                                         {"lines", Json::array({{{"equipment_id", "EQ-1"}, {"amount_kobo", line}}})},
                                         {"hub_epoch", 1}})},
                              false, "cloud");
  };
  EXPECT_TRUE(run("RUN-MAX", kMaxAmountKobo, kMaxAmountKobo).refusals.empty());
  for (const auto& [id, total, line] : std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
           {"RUN-TOTAL", kMaxAmountKobo + 1, 5}, {"RUN-LINE", 5, kMaxAmountKobo + 1}}) {
    const ReceiveOutcome over = run(id, total, line);
    ASSERT_EQ(over.refusals.size(), 1u) << id;
    EXPECT_EQ(over.refusals.front().projector, "equipment");
    // One amount past the bound refuses the run as a whole, so no run row stays behind.
    EXPECT_FALSE(rows::find<DepreciationRun>(*d.m.db, id)) << id;
  }
  // Past 64 bits, as only a log no signer checked holds it: refused the same.
  for (const auto& [id, line] : std::vector<std::pair<std::string, Json>>{{"RUN-HUGE", Json(1e300)},
                                                                          {"RUN-WIDE", Json(std::uint64_t{1} << 63)}}) {
    // 1 shifted by 63 is one more than a signed 64-bit number holds. The payload is swapped in
    // after signing, so the event goes straight to the runner, inside a transaction opened here,
    // and not through receive.
    Json e = hub.sign("equipment.depreciated", "FAC", {{"run_id", id}}).toJson();
    e["payload"] = {{"run_id", id}, {"month", "2024-03"}, {"total_kobo", 5},
                    {"lines", Json::array({{{"equipment_id", "EQ-1"}, {"amount_kobo", line}}})}, {"hub_epoch", 1}};
    std::vector<ProjectionRefusal> refusals;
    d.m.db->transaction([&] { refusals = d.m.runner->applyReceived({EventEnvelope::fromJson(e)}); });
    ASSERT_EQ(refusals.size(), 1u) << id;
    EXPECT_EQ(refusals.front().projector, "equipment");
    EXPECT_FALSE(rows::find<DepreciationRun>(*d.m.db, id)) << id;
  }
}

}  // namespace
}  // namespace morvanta::test
