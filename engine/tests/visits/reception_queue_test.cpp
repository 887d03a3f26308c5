/*
 * Checks how the waiting queue is timed, ordered and summed up, first with pure functions over
 * hand-made entries and then through the visit service on a full reception device. The device
 * tests set the clock, open visits and receive events from a second device, then read the queue, a
 * patient's visits and the dashboard back. Much depends on the local day, which at the +60 offset
 * used here begins at 23:00 UTC.
 */
#include <gtest/gtest.h>

#include "control_plane/control_plane.h"
#include "money_kit.h"
#include "reception_fixture.h"
#include "registry/card_service.h"
#include "visits/wait_times.h"

namespace morvanta {
namespace {

using std::chrono::seconds;
using test::kReception;

// Leaves the called, in-room and done times unset, which is also how an entry looks when its
// status has changed but no time came with it.
QueueEntry entry(const std::string& id, const std::string& status, const std::string& enteredAt,
                 const std::string& priority = "standard", const std::string& department = "OPD") {
  QueueEntry e;
  e.entryId = id;
  e.departmentCode = department;
  e.priority = priority;
  e.status = status;
  e.enteredAt = enteredAt;
  return e;
}

Instant instantAt(const std::string& time) { return parseTime(time); }

// While an entry is waiting, its wait runs to now. Otherwise it ends at the call, failing that at
// the room, failing that at the end, and with none of these it runs to now.
TEST(WaitTimesTest, WaitedByStatus) {
  const Instant now = instantAt("2026-03-04T10:05:00Z");
  auto with = [](QueueEntry e, std::optional<std::string> called, std::optional<std::string> inRoom,
                 std::optional<std::string> done) {
    e.calledAt = std::move(called);
    e.inRoomAt = std::move(inRoom);
    e.doneAt = std::move(done);
    return e;
  };
  const std::string entered = "2026-03-04T10:00:00.000Z";
  struct Case {
    const char* name;
    QueueEntry entry;
    seconds waited;
  };
  // All but two entries start at 10:00 and now is 10:05, so a wait to now is 300 s. A call at
  // 10:02 gives 120 s even if the room at 10:03 and the end at 10:04 are known too. An earlier
  // call does not stop the clock for someone waiting again, and an entry time ahead of now gives
  // 0, not a negative wait.
  const std::vector<Case> cases = {
      {"waiting runs to now", entry("E", "waiting", entered), seconds(300)},
      {"waiting again after a call still runs to now",
       with(entry("E", "waiting", entered), "2026-03-04T10:01:00.000Z", {}, {}), seconds(300)},
      {"called ends at the call", with(entry("E", "called", entered), "2026-03-04T10:02:00.000Z", {}, {}), seconds(120)},
      {"the call ends it even after the room",
       with(entry("E", "done", entered), "2026-03-04T10:02:00.000Z", "2026-03-04T10:03:00.000Z",
            "2026-03-04T10:04:00.000Z"),
       seconds(120)},
      {"in the room without a call", with(entry("E", "in_room", entered), {}, "2026-03-04T10:03:00.000Z", {}),
       seconds(180)},
      {"ended without either", with(entry("E", "left", entered), {}, {}, "2026-03-04T10:04:00.000Z"), seconds(240)},
      {"ended with no time set", entry("E", "transferred", entered), seconds(300)},
      {"a clock behind the entry", entry("E", "waiting", "2026-03-04T10:06:00.000Z"), seconds(0)},
      {"not entered yet", entry("E", "waiting", ""), seconds(0)},
  };
  for (const Case& c : cases) EXPECT_EQ(waitedBy(c.entry, now), c.waited) << c.name;
}

TEST(WaitTimesTest, PositionsAndCallOrderPerDepartment) {
  const Instant now = instantAt("2026-03-04T10:10:00Z");
  // Chosen so that each rule decides one place. Urgent E-B passes E-A although it came three
  // minutes later. E-C and E-D entered at the same time and rank alike, so the id decides,
  // although E-D is listed first. E-F is no longer waiting and E-G has no entry time, so neither
  // gets a position despite being emergencies.
  const std::vector<QueueEntry> entries = {
      entry("E-A", "waiting", "2026-03-04T10:00:00.000Z"),
      entry("E-B", "waiting", "2026-03-04T10:03:00.000Z", "urgent"),
      entry("E-D", "waiting", "2026-03-04T10:01:00.000Z", "vip"),  // ranks with standard
      entry("E-C", "waiting", "2026-03-04T10:01:00.000Z"),
      entry("E-L", "waiting", "2026-03-04T10:05:00.000Z", "standard", "LAB"),
      entry("E-F", "called", "2026-03-04T09:00:00.000Z", "emergency"),
      entry("E-G", "waiting", "", "emergency"),
  };
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> positions;
  // The result keeps the order of the input, and only the position tells the calling order. That
  // is why E-F can be picked by its index below.
  for (const WaitTime& w : waitTimes(entries, now)) positions.emplace_back(w.entry.entryId, w.position);
  using P = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;
  EXPECT_EQ(positions, (P{{"E-A", 2}, {"E-B", 1}, {"E-D", 4}, {"E-C", 3}, {"E-L", 1}, {"E-F", std::nullopt},
                          {"E-G", std::nullopt}}));
  // E-F entered at 09:00 and has no call time in spite of its status, so its wait runs to 10:10.
  EXPECT_EQ(waitTimes(entries, now)[5].waited, std::chrono::minutes(70));  // no position, still a wait

  std::vector<std::string> order;
  for (const QueueEntry& e : waitingInOrder(entries, "OPD")) order.push_back(e.entryId);
  // The same order as the positions 1 to 4, with the called entry, the entry without a time and
  // the other department left out.
  EXPECT_EQ(order, (std::vector<std::string>{"E-B", "E-A", "E-C", "E-D"}));
  EXPECT_EQ(nextToCall(entries, "LAB")->entryId, "E-L");
  EXPECT_EQ(nextToCall(entries, "XRAY"), std::nullopt);
}

// Only waiting entries count, so the one called two hours ago changes neither the mean nor the
// longest wait.
TEST(WaitTimesTest, Statistics) {
  const Instant now = instantAt("2026-03-04T10:00:00Z");
  auto waitingFor = [&](const std::string& id, Duration d) {
    return entry(id, "waiting", formatTime(now - d));
  };
  struct Case {
    const char* name;
    std::vector<QueueEntry> entries;
    QueueStatistics expected;
  };
  // The mean is cut to whole seconds twice. 10 + 10 + 11 = 31 s over 3 gives 10, and 1.6 + 1.6 =
  // 3.2 s becomes 3, which over 2 gives 1. The longest wait keeps its milliseconds. With nobody
  // waiting the mean is 0, with no division by zero.
  const std::vector<Case> cases = {
      {"10, 10 and 11 s",
       {waitingFor("A", seconds(10)), waitingFor("B", seconds(10)), waitingFor("C", seconds(11)),
        entry("D", "called", "2026-03-04T08:00:00.000Z")},
       {3, seconds(10), seconds(11)}},
      {"1.6 and 1.6 s make 3 whole seconds",
       {waitingFor("A", std::chrono::milliseconds(1600)), waitingFor("B", std::chrono::milliseconds(1600))},
       {2, seconds(1), std::chrono::milliseconds(1600)}},
      {"nobody waiting", {entry("D", "done", "2026-03-04T08:00:00.000Z")}, {0, seconds(0), seconds(0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(queueStatistics(c.entries, now), c.expected) << c.name;
}

// A reception device that also issues hospital cards, priced by the portal.
struct QueueTodayTest : ::testing::Test {
  // Declared first because the control plane and the card service below are built on its database,
  // store and registry.
  test::ReceptionDevice d;
  test::Author portal;
  ControlPlane controlPlane{*d.engine.db};
  CardService cards{*d.engine.db, *d.engine.store, controlPlane, d.registry, UlidGenerator(), nullptr, d.now()};

  void SetUp() override {
    d.numbers.addBlock("ticket", 1, 999, "HUB");
    // Connects the card service to the queue. Without it no row is marked as having an unpaid
    // card.
    d.visits.setCardService(&cards);
    // Sent one at a time in this order: the price list and the service come first, then the price
    // that names both, then the choice of that service as the personal card fee. The price is
    // 100000 kobo, which is 1,000 naira.
    for (const EventEnvelope& e :
         {portal.sign("catalog.tariff_schedule_upserted", test::kSelfPay,
                      {{"schedule_id", test::kSelfPay}, {"name", "Self pay"}, {"kind", "self_pay"}}),
          portal.sign("catalog.service_upserted", "SVC-CARD",
                      {{"service_id", "SVC-CARD"}, {"code", "CARD"}, {"name", "Hospital card"}, {"module", "records"},
                       {"pay_before_service", true}, {"active", true}}),
          portal.sign("catalog.tariff_published", "T-CARD",
                      {{"schedule_id", test::kSelfPay}, {"service_id", "SVC-CARD"}, {"price_kobo", 100000},
                       {"effective_from", "2026-02-01"}}),
          portal.sign("catalog.card_fees_set", "fees", {{"personal_service_id", "SVC-CARD"}})}) {
      d.receive({e});
    }
  }
};

// An entry is on today's queue if it entered since the local day began, or if it is older but
// still waiting, called or in a room. Yesterday's done, cancelled and transferred entries drop
// out.
TEST_F(QueueTodayTest, TodaysWorkAndWhatIsStillOpen) {
  const std::string ada = d.registered("Okafor");
  // Registered with a card that has a price and is never paid for here, so this patient's row must
  // carry the flag.
  const std::string carded =
      cards.registerWithCard(test::validForm("Bello"), CardChoice{"personal"}, kReception).patient.patientId;

  d.at("2026-03-03T15:00:00.000Z");  // yesterday, local time
  const OpenedVisit stillWaiting = d.open(ada);
  const OpenedVisit stillCalled = d.open(carded, "outpatient", "LAB");
  d.visits.call(stillCalled.entryId, kReception, std::nullopt);
  const OpenedVisit stillInRoom = d.open(ada);
  d.visits.inRoom(stillInRoom.entryId, kReception);
  const OpenedVisit ended = d.open(ada);
  d.visits.done(ended.entryId, kReception);
  const OpenedVisit cancelled = d.open(ada);
  d.visits.cancel(cancelled.visitId, kReception, "went home");
  const OpenedVisit transferred = d.open(ada);
  // The transfer ends the old entry, but the event that would enter E-X in LAB never arrives, so
  // E-X has no row either.
  d.receive({d.event("queue.transferred", transferred.entryId,
                     {{"entry_id", transferred.entryId}, {"to_department_code", "LAB"}, {"new_entry_id", "E-X"}},
                     "2026-03-03T16:00:00.000Z")});
  // Today began at 23:00 UTC; an entry done since then is still today's.
  d.at("2026-03-03T23:30:00.000Z");
  const OpenedVisit doneToday = d.open(ada);
  d.visits.done(doneToday.entryId, kReception);
  // A call whose entering has not arrived, and an entry of an unknown visit and patient.
  d.receive({d.event("queue.called", "E-EARLY", {{"entry_id", "E-EARLY"}, {"room", nullptr}}, "2026-03-04T05:00:00.000Z"),
             d.event("queue.entered", "E-STRANGER",
                     {{"entry_id", "E-STRANGER"}, {"visit_id", "V-STRANGER"}, {"patient_id", "P-STRANGER"},
                      {"ticket_number", "ABC-T-000900"}, {"department_code", "OPD"}, {"priority", "standard"}},
                     "2026-03-04T06:00:00.000Z")});
  d.at("2026-03-04T10:00:00.000Z");

  std::vector<std::string> ids;
  const std::vector<QueueRow> rows = d.visits.queueToday();
  for (const QueueRow& r : rows) ids.push_back(r.entry.entryId);
  // E-EARLY is absent: a call alone does not put an entry on the list until its entering is known.
  EXPECT_EQ(ids, (std::vector<std::string>{stillWaiting.entryId, stillCalled.entryId, stillInRoom.entryId,
                                           doneToday.entryId, "E-STRANGER"}));
  EXPECT_EQ(rows[0].wait.position, 1);
  // From 15:00 on the 3rd to 10:00 on the 4th.
  EXPECT_EQ(rows[0].wait.waited, std::chrono::hours(19));
  EXPECT_EQ(rows[0].visit->visitId, stillWaiting.visitId);
  EXPECT_EQ(rows[0].patient->patientId, ada);
  EXPECT_FALSE(rows[0].cardUnpaid);
  EXPECT_TRUE(rows[1].cardUnpaid);
  EXPECT_EQ(rows[1].wait.position, std::nullopt);
  EXPECT_EQ(rows[4].visit, std::nullopt);  // only a placeholder of it
  EXPECT_EQ(rows[4].patient, std::nullopt);
  // Second in OPD, because yesterday's waiting entry is ahead and the ones in the room or done
  // hold no place.
  EXPECT_EQ(rows[4].wait.position, 2);

  ids.clear();
  for (const QueueRow& r : d.visits.queueToday({.departmentCode = "LAB"})) ids.push_back(r.entry.entryId);
  EXPECT_EQ(ids, (std::vector<std::string>{stillCalled.entryId}));
  // Measured from the day before, every entry entered since it began is on it.
  EXPECT_EQ(d.visits.queueToday({.at = parseTime("2026-03-03T18:00:00Z")}).size(), 8u);

  // Without a card service nobody is flagged.
  d.visits.setCardService(nullptr);
  EXPECT_FALSE(d.visits.queueToday().at(1).cardUnpaid);
}

TEST_F(QueueTodayTest, AVisitsEntriesAndAPatientsVisits) {
  const std::string ada = d.registered("Okafor");
  d.at("2026-03-04T08:00:00.000Z");
  const OpenedVisit first = d.open(ada);
  // Moves the first visit to LAB as another device would report it: the old entry ends and a new
  // one with its own id and ticket joins the same visit.
  d.receive({d.event("queue.transferred", first.entryId,
                     {{"entry_id", first.entryId}, {"to_department_code", "LAB"}, {"new_entry_id", "E-LAB"}},
                     "2026-03-04T08:10:00.000Z"),
             d.event("queue.entered", "E-LAB",
                     {{"entry_id", "E-LAB"}, {"visit_id", first.visitId}, {"patient_id", ada},
                      {"ticket_number", "ABC-T-000500"}, {"department_code", "LAB"}, {"priority", "standard"}},
                     "2026-03-04T08:10:00.000Z")});
  d.at("2026-03-04T09:00:00.000Z");
  const OpenedVisit second = d.open(ada);
  std::vector<std::string> entries, visits;
  for (const QueueEntry& e : d.visits.entriesOf(first.visitId)) entries.push_back(e.entryId);
  for (const Visit& v : d.visits.visitsOf(ada)) visits.push_back(v.visitId);
  EXPECT_EQ(entries, (std::vector<std::string>{first.entryId, "E-LAB"}));
  // Visits come newest first, while the entries within a visit come oldest first.
  EXPECT_EQ(visits, (std::vector<std::string>{second.visitId, first.visitId}));

  // Many visits' entries in one read match each visit's own; a repeated, a
  // blank or an unknown id adds nothing.
  const auto byVisit = d.visits.entriesOfVisits({second.visitId, first.visitId, first.visitId, "", "V-NONE"});
  // The result has a key for each known visit asked for. An id without entries gets no empty list,
  // so looking it up with at() would throw.
  ASSERT_EQ(byVisit.size(), 2u);
  for (const std::string& id : {first.visitId, second.visitId}) {
    std::vector<std::string> one, many;
    for (const QueueEntry& e : d.visits.entriesOf(id)) one.push_back(e.entryId);
    for (const QueueEntry& e : byVisit.at(id)) many.push_back(e.entryId);
    EXPECT_EQ(many, one) << id;
  }
  EXPECT_TRUE(d.visits.entriesOfVisits({}).empty());
}

TEST_F(QueueTodayTest, TheDashboardOfTheLocalDay) {
  // At +60 the local day of 23:30 UTC on the 4th is the 5th, which began at 23:00 UTC.
  d.at("2026-03-04T22:59:00.000Z");
  // Registered at 23:59 local time on the 4th, one minute before the day under test, so neither
  // this patient nor the visit may count until the offset changes at the end.
  const std::string yesterday = d.registered("Garba");
  d.visits.done(d.open(yesterday).entryId, kReception);
  std::vector<std::string> registered;
  for (int i = 0; i < 10; ++i) {
    // The first registration falls exactly on 23:00 UTC, the start of the local day, and has to be
    // counted in.
    d.at("2026-03-04T23:0" + std::to_string(i) + ":00.000Z");
    registered.push_back(d.registered("Patient" + std::string(1, static_cast<char>('a' + i))));
  }
  d.at("2026-03-04T23:10:00.000Z");
  const OpenedVisit followUp = d.open(registered[0], "follow_up");
  d.at("2026-03-04T23:15:00.000Z");
  const OpenedVisit admission = d.open(registered[0], "admission");
  d.visits.call(admission.entryId, kReception, std::nullopt);
  d.at("2026-03-04T23:20:00.000Z");
  const OpenedVisit antenatal = d.open(registered[1], "antenatal");
  // Cancelled on the day itself: the visit drops out of the visit count, but its ended entry stays
  // among the queue rows.
  d.visits.cancel(antenatal.visitId, kReception, "wrong day");
  d.at("2026-03-04T23:25:00.000Z");
  const OpenedVisit emergency = d.open(registered[2], "emergency");

  // The booking event is dated 1 March for each appointment, so only starts_at can place it on a
  // day.
  auto book = [&](const std::string& id, const std::string& startsAt) {
    const EventEnvelope e = d.event("appointment.booked", id,
                                    {{"appointment_id", id}, {"patient_id", registered[3]}, {"starts_at", startsAt},
                                     {"type", "Review"}},
                                    "2026-03-01T09:00:00.000Z");
    d.receive({e});
    return e.eventId();
  };
  const std::string seen = book("APT-1", "2026-03-04T23:45:00.000Z");
  const std::string pending = book("APT-2", "2026-03-05T10:00:00.000Z");
  const std::string confirmed = book("APT-3", "2026-03-05T12:00:00.000Z");
  const std::string cancelledApt = book("APT-4", "2026-03-05T13:00:00.000Z");
  // Exactly at the end of the local day, which therefore does not include its last boundary.
  book("APT-5", "2026-03-05T23:00:00.000Z");  // the next local day
  book("APT-6", "2026-03-04T22:30:00.000Z");  // the day before
  d.receive({d.event("appointment.arrived", "APT-1", {{"appointment_id", "APT-1"}, {"visit_id", "V-ELSEWHERE"}},
                     "2026-03-04T23:01:00.000Z")});
  d.visits.confirm("APT-3", kReception);
  d.visits.cancelAppointment("APT-4", kReception, "travelled");

  d.at("2026-03-04T23:30:00.000Z");
  const ReceptionDashboard board = d.visits.dashboard();
  // The figure counts patients, while the event ids and the breakdown count visits: registered[0]
  // came twice, so 2 patients stand beside 3 visits.
  EXPECT_EQ(board.visits.value, 2);  // one patient twice, the cancelled visit not at all
  EXPECT_EQ(board.visits.eventIds,
            (std::vector<std::string>{followUp.events[0].eventId(), admission.events[0].eventId(),
                                      emergency.events[0].eventId()}));
  // Grouped by the type of visit and not by department, as each was opened in OPD by default. The
  // follow-up counts under OPD and the admission under IPD.
  EXPECT_EQ(board.visits.breakdown,
            (std::vector<std::pair<std::string, std::int64_t>>{{"OPD", 1}, {"IPD", 1}, {"Emergency", 1}}));

  EXPECT_EQ(board.registrations.value, 10);
  ASSERT_EQ(board.registrations.eventIds.size(), 10u);
  // Registrations are listed newest first, so the tenth patient leads, unlike the visits above,
  // which run oldest first.
  EXPECT_EQ(board.registrations.eventIds.front(),
            d.text("SELECT event_id FROM events WHERE event_type = 'patient.registered' AND aggregate_id = '" +
                   registered[9] + "'"));
  EXPECT_TRUE(board.registrations.breakdown.empty());
  std::vector<std::string> recent;
  for (const Patient& p : board.recentPatients) recent.push_back(p.patientId);
  // At most the eight latest patients are shown, although ten registered.
  EXPECT_EQ(recent, (std::vector<std::string>(registered.rbegin(), registered.rbegin() + 8)));

  // The cancelled appointment counts in the total but in no group, so the breakdown adds up to 3.
  // The confirmed one still counts as pending until the patient arrives.
  EXPECT_EQ(board.appointments.value, 4);
  EXPECT_EQ(board.appointments.eventIds, (std::vector<std::string>{seen, pending, confirmed, cancelledApt}));
  EXPECT_EQ(board.appointments.breakdown,
            (std::vector<std::pair<std::string, std::int64_t>>{{"Seen", 1}, {"Pending", 2}}));
  EXPECT_EQ(board.appointmentRows.front().patient->patientId, registered[3]);

  // Waiting: the follow-up 20 minutes and the emergency 5; the called admission is not.
  EXPECT_EQ(board.queue.value, 2);
  EXPECT_EQ(board.queue.eventIds,
            (std::vector<std::string>{followUp.events[1].eventId(), emergency.events[1].eventId()}));
  // 1200 s and 300 s make 1500 s, halved to 750 s.
  EXPECT_EQ(board.meanWait, std::chrono::seconds(750));
  EXPECT_EQ(board.longestWait, std::chrono::minutes(20));
  EXPECT_EQ(board.queueRows.size(), 4u);  // the cancelled visit's ended entry too

  // At UTC the same instant is still the 4th.
  d.visits.setUtcOffsetMinutes(0);
  const ReceptionDashboard utc = d.visits.dashboard();
  EXPECT_EQ(utc.visits.value, 3);
  EXPECT_EQ(utc.registrations.value, 11);
}

}  // namespace
}  // namespace morvanta
