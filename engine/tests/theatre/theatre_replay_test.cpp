// Devices that receive the theatre's events in different orders, or learn
// their server times at different moments, end with the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "clock/clock.h"
#include "events/event_rows.h"
#include "events/payload_readers.h"
#include "money_kit.h"
#include "pharmacy/pharmacy_service.h"
#include "theatre/theatre_projector.h"
#include "theatre_kit.h"
#include "theatre_service_kit.h"

namespace morvanta {
namespace {

using test::at;
using test::kTheatreTables;
using test::ReceivingDevice;
using test::rows;
using test::theatreCase;

// The theatre store's notices of two real transfers on a pharmacy's
// machine: stock into the theatre from the main store, then part of it back.
std::vector<EventEnvelope> theatreStoreNotices() {
  // Declared before the pharmacy, which works on its database, store and clock and so must be
  // destroyed first.
  test::MoneyEngine m("DEV-PH-333333");
  PharmacyService pharmacy{*m.db,           *m.store, m.billing, m.controlPlane,
                           UlidGenerator(), [&m] { return m.clock.correctedNow(); }};
  m.clock.set(parseTime(at("07:00")));
  m.standardCatalogue();
  // Both stores and the drug must be known on this machine before the receipt and the transfers
  // name them.
  for (const auto& [id, kind] : {std::pair{"ST-MAIN", "main"}, std::pair{"ST-TH1", "theatre"}}) {
    m.fromPortal("catalog.store_upserted", id, {{"store_id", id}, {"name", id}, {"kind", kind}, {"active", true}});
  }
  m.fromPortal("catalog.drug_upserted", "D-SUT",
               {{"drug_id", "D-SUT"}, {"service_id", "SVC-PCM"}, {"generic_name", "Suture"}, {"strength", "2-0"},
                {"form", "pack"}, {"unit", "pack"}, {"controlled", false}});
  const Actor pharmacist{"U-PHARM", "pharmacist"};
  // Twenty packs of a single batch: 6 go to the theatre store and 2 come back, which leaves 4
  // there and one batch level.
  pharmacy.receive(pharmacist, "ST-MAIN", std::nullopt, std::nullopt, std::nullopt,
                   {{"D-SUT", "lot-1", "2027-01-01", 20, 900}});
  m.clock.set(parseTime(at("07:10")));
  pharmacy.transfer(pharmacist, "D-SUT", "ST-MAIN", "ST-TH1", 6, std::nullopt);
  m.clock.set(parseTime(at("12:30")));
  pharmacy.transfer(pharmacist, "D-SUT", "ST-TH1", "ST-MAIN", 2, std::string("Not used"));
  // Picks out just the two notices the transfers wrote, in the order this device wrote them.
  Statement s = m.db->prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                              " FROM events WHERE event_type = 'theatre.supplies_moved' ORDER BY device_seq");
  std::vector<EventEnvelope> out;
  while (s.step()) out.push_back(EventStoreRows::currentFromStatement(s));
  return out;
}

// A case as the theatre service writes it, on stock a real transfer moved
// into the theatre store: every theatre event of the machine, in its order.
std::vector<EventEnvelope> serviceWrittenCase() {
  test::TheatreDevice d("DEV-TH-555555");
  test::MoneyEngine& m = d.m;
  d.stockedTheatre();
  PharmacyService& pharmacy = d.pharmacy;
  const Actor& pharmacist = test::kPharmacist;
  // The 8 packs moved next are more than the 4 of S-1, and the test that replays this case expects
  // the theatre store to hold a level for both batches.
  pharmacy.receive(pharmacist, "ST-MAIN", std::nullopt, std::nullopt, std::nullopt,
                   {{"D-SUT", "S-1", "2026-03-31", 4, 900}, {"D-SUT", "S-2", "2026-06-30", 10, 900}});
  pharmacy.transfer(pharmacist, "D-SUT", "ST-MAIN", "ST-TH", 8, std::nullopt);
  const std::string id = d.book(d.request());
  // Every item has to be ticked, or the checklist would be refused and its event would be missing
  // from the list.
  std::map<std::string, bool> ticks;
  for (const auto& [key, label] : checklistItems("pre_op")) ticks[key] = true;
  d.theatre.recordChecklist(id, test::kScrubNurse, ticks, std::string("Fasted"), "pre_op");
  d.theatre.start(id, test::kScrubNurse);
  d.theatre.recordAnaesthesia(id, Actor::system(), {{parseTime(at("09:05")), "Propofol", "200 mg"}}, std::nullopt, 2,
                              std::nullopt, "general", {{parseTime(at("09:06")), 80, 120, 80, 98}});
  d.theatre.useConsumables(id, test::kScrubNurse, {{"D-SUT", 5}});
  // The note and the first recovery report fall at 10:30. The second report, written at 11:30,
  // must still show 10:30 as the arrival.
  d.at(at("10:30"));
  d.note(id);
  pharmacy.transfer(pharmacist, "D-SUT", "ST-TH", "ST-MAIN", 1, std::string("Not used"));
  d.theatre.recordRecovery(id, test::kScrubNurse, "Drowsy", "ward", std::nullopt);
  d.at(at("11:30"));
  d.theatre.recordRecovery(id, test::kScrubNurse, "Awake", "home", parseTime(at("11:20")));
  // The pattern also takes in the supply notices that the two pharmacy transfers wrote, so they
  // are replayed along with the case's own events.
  Statement s = m.db->prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                              " FROM events WHERE event_type LIKE 'theatre.%' ORDER BY device_seq");
  std::vector<EventEnvelope> out;
  while (s.step()) out.push_back(EventStoreRows::currentFromStatement(s));
  return out;
}

// The levels kept event by event are those the plain sum over the stored
// movements gives.
void expectLevelsOfThePlainSum(ReceivingDevice& on, const std::string& storeId, std::size_t batches) {
  // Taken before the recount, which writes its result into the database and would otherwise hide a
  // level that had drifted.
  const std::string kept = on.dump({"theatre_store_lines", "theatre_store_levels"});
  TheatreProjector::sumStoreLevels(*on.engine.db);
  EXPECT_EQ(on.dump({"theatre_store_lines", "theatre_store_levels"}), kept);
  // Two empty dumps would also be equal, so the number of level rows is checked as well.
  Statement s = on.engine.db->prepare("SELECT COUNT(*) FROM theatre_store_levels WHERE store_id = ?");
  s.bind(1, storeId);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(static_cast<std::size_t>(s.int64(0)), batches);
}

// The event maker is built on d and has to be declared after it. The two further machines let
// cancellations of one case come from different devices.
struct TheatreReplayTest : ::testing::Test {
  ReceivingDevice d;
  test::TheatreEvents ev{d};
  test::EngineFixture machineB{{}, "DEV-B-111111"};
  test::EngineFixture machineC{{}, "DEV-C-222222"};

  EventEnvelope cancelledOn(test::EngineFixture& machine, const std::string& reason, bool charge,
                            const std::string& clock) {
    return ev.onMachine(machine, "theatre.case_cancelled", "K-1", ev.cancellation("K-1", reason, charge), clock);
  }
};

TEST_F(TheatreReplayTest, DevicesEndTheSameWhateverCameFirst) {
  struct Set {
    std::string label;
    std::vector<EventEnvelope> events;
    std::function<void(ReceivingDevice&)> check;
  };
  // Both moves bear the same time, 08:30, so time cannot settle which one stands; the greater
  // event id does.
  const EventEnvelope sameAtA = ev.rescheduled("K-1", "TH-3", "2026-03-05T13:00:00Z", "08:30");
  const EventEnvelope sameAtB = ev.rescheduled("K-1", "TH-4", "2026-03-05T14:00:00Z", "08:30");
  const EventEnvelope onB = cancelledOn(machineB, "Patient unwell", false, "09:00");
  // Its clock is ten minutes before the other cancellation's although it is made after it. The
  // checks go by the lower event id, so a projector that chose by time could fail here.
  const EventEnvelope onC = cancelledOn(machineC, "List overran", true, "08:50");
  const EventEnvelope voidA = ev.reversed("RC-1", "Wrong patient", "13:00");
  // Likewise a minute earlier than the void made before it, while the lower event id is again what
  // decides.
  const EventEnvelope voidB = ev.reversed("RC-1", "Duplicate", "12:59");
  std::vector<EventEnvelope> wholeCase = {
      ev.booked("K-1", "TH-1", "08:00"),
      ev.rescheduled("K-1", "TH-2", "2026-03-05T11:00:00Z", "07:30"),  // before the booking
      sameAtA, sameAtB, onB, onC,
      ev.started("K-1", "10:00", "2026-03-04T09:40:00Z"), ev.started("K-1", "10:05", std::nullopt),
      ev.checklist("K-1", "09:35"), ev.noted("K-1", "11:00"), ev.recovery("K-1", "11:10", std::nullopt),
      ev.recovery("K-1", "12:00", at("11:55")),
      ev.paid("RC-1", Json::array({{{"charge_id", "CH-PKG"}, {"amount_kobo", 300000}},
                                   {{"charge_id", "CH-PKG"}, {"amount_kobo", 200000}}}), "12:10"),
      voidA, voidB};
  for (const EventEnvelope& notice : theatreStoreNotices()) wholeCase.push_back(notice);
  // Fifteen events made above and the two store notices.
  ASSERT_EQ(wholeCase.size(), 17u);

  // Refers to one of the two events above without copying it; the checks below capture it by
  // reference and run before this test returns.
  const EventEnvelope& firstCancel = std::min(onB, onC, [](auto& a, auto& b) { return a.eventId() < b.eventId(); });
  const EventEnvelope& firstVoid = std::min(voidA, voidB, [](auto& a, auto& b) { return a.eventId() < b.eventId(); });
  const std::vector<Set> sets = {
      {"a whole case", wholeCase,
       [&](ReceivingDevice& on) {
         const TheatreCase k = theatreCase(on);
         const bool aLast = sameAtA.eventId() > sameAtB.eventId();
         // The case was started and noted, so it reads as done although two cancellations are
         // among its events; their details are still kept on the row.
         EXPECT_EQ(std::tie(k.theatreId, k.scheduledFor, k.status),
                   std::make_tuple(aLast ? "TH-3" : "TH-4",
                                   aLast ? "2026-03-05T13:00:00.000Z" : "2026-03-05T14:00:00.000Z", "done"));
         // The first start carries its own time, 09:40, which is earlier than 10:05, the time of
         // record that stands in for the second start's missing one.
         EXPECT_EQ(k.startedAt, at("09:40"));
         EXPECT_EQ(k.cancelledEventId, firstCancel.eventId());
         EXPECT_EQ(std::tie(k.cancelledAt, k.cancelReason),
                   std::make_tuple(std::optional<std::string>(firstCancel.timeOfRecord()),
                                   payload::text(firstCancel.payload(), "reason")));
         // Just one of the two cancellations cancels the charge, and that is enough, whichever of
         // them gives the row its reason and time.
         EXPECT_TRUE(k.chargeCancelled);
         // One row for the booking and one for each of the three moves, including the move dated
         // before the booking.
         EXPECT_EQ(rows<TheatreCaseMove>(on).size(), 4u);
         const auto recovery = rows<TheatreRecovery>(on);
         ASSERT_EQ(recovery.size(), 2u);
         // Both allocations of the notice count towards the charge.
         const auto paid = rows<TheatrePayment>(on);
         ASSERT_EQ(paid.size(), 1u);
         // 300000 and 200000 name the same charge on one receipt, so they add up in one row;
         // neither replaces the other.
         EXPECT_EQ(paid[0].amountKobo, 500000);
         const auto voids = rows<TheatrePaymentReversal>(on);
         // A second void of the same receipt adds no row; reason, time and event id all come from
         // the void with the lower event id.
         ASSERT_EQ(voids.size(), 1u);
         EXPECT_EQ(std::tie(voids[0].reason, voids[0].reversedAt, voids[0].reversedEventId),
                   std::make_tuple(firstVoid.payload()["reason"].get<std::string>(), firstVoid.timeOfRecord(),
                                   std::optional<std::string>(firstVoid.eventId())));
         const auto supplies = rows<TheatreSupply>(on);
         ASSERT_EQ(supplies.size(), 2u);
         std::vector<std::string> directions;
         for (const auto& s : supplies) {
           EXPECT_EQ(s.storeId, "ST-TH1");
           directions.push_back(s.direction + ":" + std::to_string(parseJson(s.lines)[0]["quantity"].get<int>()));
         }
         // Sorted because the order in which the rows are read is not what is being tested.
         std::sort(directions.begin(), directions.end());
         EXPECT_EQ(directions, (std::vector<std::string>{"in:6", "out:2"}));
         expectLevelsOfThePlainSum(on, "ST-TH1", 1);
       }},
      {"two cancellations alone",
       {onB, onC},
       [&](ReceivingDevice& on) {
         // No booking is in this set, so the cancellations alone must be enough to make the row.
         // With no start or note beside them the status is cancelled.
         const TheatreCase k = theatreCase(on);
         EXPECT_EQ(std::tie(k.status, k.cancelledBy, k.cancelledEventId),
                   std::make_tuple("cancelled", std::optional<std::string>("U-SURG"),
                                   std::optional<std::string>(firstCancel.eventId())));
         EXPECT_TRUE(k.chargeCancelled);
       }},
      {"two notices of one charge and a void of one",
       {ev.paid("RC-1", Json::array({{{"charge_id", "CH-PKG"}, {"amount_kobo", 300000}},
                                     {{"charge_id", "CH-PKG"}, {"amount_kobo", 200000}}}), "12:10"),
        ev.paid("RC-2", Json::array({{{"charge_id", "CH-PKG"}, {"amount_kobo", 100000}}}), "12:20"),
        ev.reversed("RC-2", "Wrong till", "12:30")},
       [](ReceivingDevice& on) {
         // Leaves out voided receipts: 300000 + 200000 from RC-1 count, and the 100000 of RC-2
         // does not.
         Statement s = on.engine.db->prepare(
             "SELECT SUM(amount_kobo) FROM theatre_payments WHERE charge_id = 'CH-PKG' "
             "AND receipt_id NOT IN (SELECT receipt_id FROM theatre_payment_reversals)");
         ASSERT_TRUE(s.step());
         EXPECT_EQ(s.int64(0), 500000);
       }},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.label);
    // A new device for each set, because the sets share the case K-1 and the receipt RC-1.
    ReceivingDevice device;
    test::expectSameInEveryOrder(device.replay({"theatre"}), s.events, kTheatreTables);
    // When the orders disagree, the rows left on the device depend on the last order tried and
    // checking their values would tell nothing. A failed check in an earlier set also stops the
    // run here.
    if (HasFailure()) return;
    s.check(device);
  }
}

TEST_F(TheatreReplayTest, WhatTheServiceWritesEndsTheSameInEveryOrder) {
  const std::vector<EventEnvelope> events = serviceWrittenCase();
  // Two supply notices, the booking, the checklist, the start, the anaesthesia record, the
  // consumables, the note and two recovery reports.
  ASSERT_EQ(events.size(), 10u);
  test::expectSameInEveryOrder(d.replay({"theatre"}), events, kTheatreTables);
  expectLevelsOfThePlainSum(d, "ST-TH", 2);
  const auto booking = std::find_if(events.begin(), events.end(),
                                    [](const EventEnvelope& e) { return e.eventType() == "theatre.case_booked"; });
  // The service chose the case id itself, so it is read back from the booking event.
  const TheatreCase k = theatreCase(d, booking->aggregateId());
  EXPECT_EQ(k.status, "done");
  const auto recoveries = rows<TheatreRecovery>(d);
  ASSERT_EQ(recoveries.size(), 2u);
  for (const TheatreRecovery& r : recoveries) EXPECT_EQ(r.arrivedAt, at("10:30"));
  // Opens up the lines of each entry and adds their quantities, so the total is 5 however the
  // issue was split over batches.
  Statement s = d.engine.db->prepare(
      "SELECT SUM(CAST(j.value ->> '$.quantity' AS INTEGER)) FROM theatre_consumables c, json_each(c.lines) j");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.int64(0), 5);
  EXPECT_EQ(rows<TheatreSupply>(d).size(), 2u);
}

// The earliest start and the first written cancellation are decided again
// when a time of record moves, whichever came first and whenever the time
// arrived.
TEST_F(TheatreReplayTest, TheStandingReportFollowsATimeOfRecordThatMoves) {
  const EventEnvelope booking = ev.booked("K-1", "TH-1", "08:00");
  {
    SCOPED_TRACE("two starts without their own times");
    // Hides the fixture's device so that each part starts from empty tables; ev still makes its
    // events with the fixture's own.
    ReceivingDevice d;
    const EventEnvelope first = ev.started("K-1", "10:00", std::nullopt);
    const EventEnvelope second = ev.started("K-1", "10:05", std::nullopt);
    // The first start moves from 10:00 to 10:20, which leaves the second, at 10:05, as the
    // earliest.
    test::expectSameWhenATimeMoves(d.replay({"theatre"}), {booking}, first, second, at("10:20"), kTheatreTables);
    EXPECT_EQ(theatreCase(d).startedAt, at("10:05"));
  }
  {
    SCOPED_TRACE("two cancellations");
    ReceivingDevice d;
    const EventEnvelope onB = cancelledOn(machineB, "Patient unwell", false, "09:00");
    const EventEnvelope onC = cancelledOn(machineC, "List overran", true, "09:01");
    // The cancellation with the lower event id is the one whose time is moved. It goes on standing
    // at 09:02 although the other is then the earlier of the two, so the row has to take over the
    // new time without changing which event it names.
    const bool bFirst = onB.eventId() < onC.eventId();
    test::expectSameWhenATimeMoves(d.replay({"theatre"}), {booking}, bFirst ? onB : onC, bFirst ? onC : onB,
                                   at("09:02"), kTheatreTables);
    const TheatreCase k = theatreCase(d);
    EXPECT_EQ(std::tie(k.cancelledAt, k.cancelledEventId),
              std::make_tuple(std::optional<std::string>(at("09:02")),
                              std::optional<std::string>(std::min(onB.eventId(), onC.eventId()))));
  }
  {
    SCOPED_TRACE("two voids of one receipt");
    ReceivingDevice d;
    const EventEnvelope paid = ev.paid("RC-1", Json::array({{{"charge_id", "CH-PKG"}, {"amount_kobo", 1}}}), "12:00");
    const EventEnvelope a = ev.reversed("RC-1", "Wrong patient", "13:00");
    const EventEnvelope b = ev.reversed("RC-1", "Duplicate", "13:01");
    // Again the void that stands is the one that moves; the row must end the same whether 13:05
    // came with the event or after it.
    test::expectSameWhenATimeMoves(d.replay({"theatre"}), {paid}, a.eventId() < b.eventId() ? a : b,
                                   a.eventId() < b.eventId() ? b : a, at("13:05"), kTheatreTables);
  }
}

// The machine that cancels a case holds the cancellation at its own time
// until the server's lands; then it reads as every other machine does,
// though another machine's later cancellation came between.
TEST_F(TheatreReplayTest, TheCancellingMachineEndsAsAReceiver) {
  const EventEnvelope booking = ev.booked("K-1", "TH-1", "08:00");
  ReceivingDevice& cancelling = d;
  cancelling.receive({booking});
  cancelling.engine.clock.set(parseTime(at("09:00")));
  // Appends to the device's own store, so the event starts with the local clock's time and gets
  // the server's only through markSynced below.
  auto own = [&](const std::string& type, Json payload) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = "theatre";
    e.aggregateId = "K-1";
    e.payload = std::move(payload);
    return cancelling.engine.store->append({std::move(e)}, test::kSurgeon).front();
  };
  const EventEnvelope cancel = own("theatre.case_cancelled", ev.cancellation("K-1", "Patient unwell", false));
  // The payload gives no start time, so the start is dated by its time of record and must follow
  // when that moves.
  const EventEnvelope start = own("theatre.case_started", {{"case_id", "K-1"}});
  const EventEnvelope recovery = own("theatre.recovery_recorded", {{"case_id", "K-1"}});
  // Before the sync the row shows the machine's own clock.
  EXPECT_EQ(theatreCase(cancelling).cancelledAt, at("09:00"));

  const EventEnvelope other = cancelledOn(machineB, "List overran", true, "09:01");
  // Arrives before the server's times do, so the machine has to choose between the two
  // cancellations once now and again when its own is restamped.
  cancelling.receive({other});
  // Moves all three local events from 09:00 to 09:02, past the other machine's 09:01.
  cancelling.engine.store->markSynced(
      {{cancel.eventId(), at("09:02")}, {start.eventId(), at("09:02")}, {recovery.eventId(), at("09:02")}}, "cloud");

  ReceivingDevice receiver("DEV-R-444444");
  // Gets the same events already bearing 09:02 and never sees the 09:00 that the cancelling
  // machine first held.
  receiver.receive({booking, other, ReceivingDevice::stamped(cancel, at("09:02")),
                    ReceivingDevice::stamped(start, at("09:02")), ReceivingDevice::stamped(recovery, at("09:02"))});
  EXPECT_EQ(cancelling.dump(kTheatreTables), receiver.dump(kTheatreTables));
  const TheatreCase k = theatreCase(receiver);
  const bool ownFirst = cancel.eventId() < other.eventId();
  // The lower event id decides, so the answer is 09:02 if the machine's own cancellation has it
  // and 09:01 if the other's does.
  EXPECT_EQ(k.cancelledAt, ownFirst ? at("09:02") : at("09:01"));
  // The machine's own cancellation leaves the charge alone; the flag comes from the other one even
  // when that one does not stand.
  EXPECT_EQ(std::tie(k.startedAt, k.chargeCancelled), std::make_tuple(std::optional<std::string>(at("09:02")), true));
}

}  // namespace
}  // namespace morvanta
