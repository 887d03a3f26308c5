// Devices that receive the maternity events in different orders, or learn
// their server times at different moments, end with the same rows, every
// column compared; and the readers of the payload, row by row.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "clock/clock.h"
#include "events/payload_readers.h"
#include "maternity/maternity_projector.h"
#include "maternity_kit.h"

namespace morvanta {
namespace {

using test::at;
using test::kMaternityTables;
using test::maternityRows;
using test::pregnancy;
using test::ReceivingDevice;

using Opt = std::optional<std::string>;

// Picks the closing with the lower event id, which is the one these tests expect to stand. The
// times of the two events play no part. The result refers to one of the arguments, so both must
// outlive it; every caller here passes named locals.
const EventEnvelope& firstWritten(const EventEnvelope& a, const EventEnvelope& b) {
  return a.eventId() < b.eventId() ? a : b;
}

// The fixture binds ev to d, so d has to be declared first. machineB and machineC are engines of
// their own with different device ids, so a test can hold closings of the same pregnancy written
// on separate machines.
struct MaternityReplayTest : ::testing::Test {
  ReceivingDevice d;
  test::MaternityEvents ev{d};
  test::EngineFixture machineB{{}, "DEV-B-111111"};
  test::EngineFixture machineC{{}, "DEV-C-222222"};

  // Writes a closing of PG-1 on the given machine at that clock time and returns its envelope.
  // Nothing reaches d until a test hands the envelope over.
  EventEnvelope closedOn(test::EngineFixture& machine, const std::string& reason, const std::string& clock) {
    return test::MaternityEvents::onMachine(machine, "maternity.pregnancy_closed", "PG-1",
                                            test::MaternityEvents::closing("PG-1", reason), at(clock));
  }
};

TEST_F(MaternityReplayTest, DevicesEndTheSameWhateverCameFirst) {
  // One set of events, and the rows it must end in. The events are replayed in different orders
  // first; check then reads the device that took them, so its expectations may not depend on the
  // order in which the list is written.
  struct Set {
    std::string label;
    std::vector<EventEnvelope> events;
    std::function<void(ReceivingDevice&)> check;
  };
  // The closing written second carries the earlier time, 09:00 against 10:00. Which of the two
  // event ids is lower is not fixed by the test, so the expected row is worked out from the
  // envelopes through standing rather than spelled out.
  const EventEnvelope closeB = closedOn(machineB, "transferred", "10:00");
  const EventEnvelope closeC = closedOn(machineC, "miscarriage", "09:00");
  const EventEnvelope& standing = firstWritten(closeB, closeC);
  const std::vector<Set> sets = {
      {"a contact before its booking",
       {ev.antenatal("AC-1", "PG-1", at("09:00"), "2026-03-11", Json::array({"pre_eclampsia", "anaemia"})),
        ev.booked("PG-1", at("08:00"))},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         EXPECT_EQ(std::tie(p.patientId, p.edd, p.bookedAt, p.status, p.bookingRisks),
                   std::make_tuple("P-MUM", "2026-10-08", at("08:00"), "open", "[\"previous_caesarean\"]"));
         // The pregnancy's risks are the union of the booking's and the contact's, sorted: the
         // contact gave pre_eclampsia then anaemia, the booking previous_caesarean. bookingRisks
         // above keeps the booking's own list apart from that union.
         EXPECT_EQ(p.risks, "[\"anaemia\",\"pre_eclampsia\",\"previous_caesarean\"]");
         EXPECT_EQ(std::tie(p.lastContactAt, p.nextContactOn), std::make_tuple(Opt(at("09:00")), Opt("2026-03-11")));
         EXPECT_EQ(std::tie(p.gravida, p.para, p.heightCm), std::make_tuple(3, 2, std::optional<std::int64_t>(160)));
       }},
      {"a closing before the delivery",
       {ev.booked("PG-1", at("08:00")), ev.closed("PG-1", "transferred", at("12:00")),
        ev.delivered("D-1", "PG-1", at("11:00"), at("11:05"))},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // A delivery that belongs before the closing fills in deliveryId and deliveredAt but must
         // not reopen the pregnancy: the status stays closed in whichever order the two arrive.
         EXPECT_EQ(std::tie(p.status, p.deliveryId, p.deliveredAt, p.closedAt, p.closeReason),
                   std::make_tuple("closed", Opt("D-1"), Opt(at("11:00")), Opt(at("12:00")), Opt("transferred")));
       }},
      {"two deliveries",
       {ev.booked("PG-1", at("08:00")), ev.delivered("D-2", "PG-1", at("10:00"), at("10:01")),
        ev.delivered("D-1", "PG-1", at("10:00"), at("10:02")), ev.delivered("D-0", "PG-1", at("10:30"), at("10:31"))},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // The earliest delivery time stands, and a tie goes to the lower id. D-0 has the lowest
         // id but 10:30, so it loses; D-1 and D-2 share 10:00, so D-1 stands although D-2 was
         // given the earlier second time, 10:01 against 10:02.
         EXPECT_EQ(std::tie(p.status, p.deliveryId, p.deliveredAt),
                   std::make_tuple("delivered", Opt("D-1"), Opt(at("10:00"))));
         // The deliveries that do not stand keep their rows too; the pregnancy merely points at
         // one of the three. The size is asserted before indexing, and a failed ASSERT leaves this
         // lambda, not the whole test.
         const auto deliveries = maternityRows<Delivery>(on, "deliveries");
         ASSERT_EQ(deliveries.size(), 3u);
         EXPECT_EQ(parseJson(deliveries[1].babies)[1]["baby_patient_id"], nullptr);
         EXPECT_EQ(std::tie(deliveries[1].complications, deliveries[1].attendedBy),
                   std::make_tuple("[\"pph\"]", "[\"U-MID\"]"));
       }},
      {"the latest contact names no next date",
       {ev.booked("PG-1", at("08:00")), ev.antenatal("AC-1", "PG-1", at("09:00"), "2026-04-01"),
        ev.antenatal("AC-2", "PG-1", at("10:00"), nullptr)},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // The next date comes from the latest contact even when that contact names none. AC-2 at
         // 10:00 therefore empties the field; falling back to 2026-04-01 from AC-1 would keep a
         // date that the later visit no longer gave.
         EXPECT_EQ(std::tie(p.lastContactAt, p.nextContactOn), std::make_tuple(Opt(at("10:00")), Opt()));
       }},
      {"an antenatal and a postnatal contact at one time",
       {ev.booked("PG-1", at("08:00")), ev.antenatal("AC-1", "PG-1", at("11:00"), "2026-04-01"),
        ev.postnatal("PN-1", "PG-1", at("11:00"), "2026-03-11"), ev.antenatal("AC-0", "PG-1", at("10:00"), nullptr)},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // AC-1 and PN-1 share 11:00, so time alone cannot choose between their dates. The
         // postnatal 2026-03-11 must win in each order. AC-0 at 10:00 names no date, and arriving
         // last it must not clear the field.
         EXPECT_EQ(std::tie(p.lastContactAt, p.nextContactOn), std::make_tuple(Opt(at("11:00")), Opt("2026-03-11")));
       }},
      {"a postnatal contact after the last antenatal one",
       {ev.booked("PG-1", at("08:00")), ev.antenatal("AC-1", "PG-1", at("09:00"), "2026-04-01"),
        ev.delivered("D-1", "PG-1", at("11:00"), at("11:00")), ev.postnatal("PN-1", "PG-1", at("13:00"), nullptr)},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // PN-1 at 13:00 is the latest contact and names no next date, so the field is empty; the
         // antenatal 2026-04-01 must not come back through it.
         EXPECT_EQ(std::tie(p.status, p.lastContactAt, p.nextContactOn),
                   std::make_tuple("delivered", Opt(at("13:00")), Opt()));
         const auto postnatal = maternityRows<PostnatalContact>(on, "postnatal_contacts");
         ASSERT_EQ(postnatal.size(), 1u);
         EXPECT_EQ(std::tie(postnatal[0].daysAfter, postnatal[0].recordedAt), std::make_tuple(1, at("13:00")));
         // The delivery's babies as rows, in their order.
         const std::vector<BabyRow> babies = babiesNewestFirst(*on.engine.db);
         ASSERT_EQ(babies.size(), 2u);
         EXPECT_EQ(std::tie(babies[0].position, babies[0].babyPatientId, babies[0].sex, babies[0].weightGrams,
                            babies[0].outcome),
                   std::make_tuple(0, Opt("P-BABY1"), "female", 3100, "live"));
         // The second baby has no patient id, and its row must still appear, at position 1, with
         // an empty id. Positions count from zero.
         EXPECT_EQ(std::tie(babies[1].position, babies[1].babyPatientId, babies[1].outcome),
                   std::make_tuple(1, Opt(), "fresh_stillbirth"));
         EXPECT_EQ(babies[1].delivery.deliveryId, "D-1");
       }},
      {"a delivery ends the antenatal next date; a postnatal contact names the next",
       {ev.booked("PG-1", at("08:00")), ev.antenatal("AC-1", "PG-1", at("09:00"), "2026-04-01"),
        ev.delivered("D-1", "PG-1", at("11:00"), at("11:00"))},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // The delivery at 11:00 clears the date that AC-1 gave, but it is not a contact itself:
         // lastContactAt stays at 09:00.
         EXPECT_EQ(std::tie(p.status, p.lastContactAt, p.nextContactOn),
                   std::make_tuple("delivered", Opt(at("09:00")), Opt()));
       }},
      {"a postnatal contact's next date after the delivery",
       {ev.booked("PG-1", at("08:00")), ev.postnatal("PN-1", "PG-1", at("13:00"), "2026-03-11"),
        ev.antenatal("AC-1", "PG-1", at("09:00"), "2026-04-01"), ev.delivered("D-1", "PG-1", at("11:00"), at("11:00"))},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // Clearing at delivery is limited to the antenatal date. The 2026-03-11 from PN-1 must
         // survive even when the delivery is the last event to arrive.
         EXPECT_EQ(std::tie(p.status, p.lastContactAt, p.nextContactOn),
                   std::make_tuple("delivered", Opt(at("13:00")), Opt("2026-03-11")));
       }},
      {"risks that are no list, and a number among a contact's",
       {ev.booked("PG-1", at("08:00"), Json("hiv")),
        ev.antenatal("AC-1", "PG-1", at("09:00"), nullptr, Json::array({7, "anaemia", "anaemia"}))},
       [](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // A booking whose risks are a bare text counts as having none, hence the empty list. Of
         // the contact's [7, anaemia, anaemia], the number is dropped and the repeat folded,
         // leaving a single anaemia on the pregnancy.
         EXPECT_EQ(std::tie(p.bookingRisks, p.risks), std::make_tuple("[]", "[\"anaemia\"]"));
         // The contact's own row keeps the list as it was sent, number and repeat included; the
         // filtering applies to the pregnancy's combined risks.
         EXPECT_EQ(maternityRows<AntenatalContact>(on, "antenatal_contacts")[0].risks, "[7,\"anaemia\",\"anaemia\"]");
       }},
      {"an examination of a pregnancy not here yet",
       {ev.partograph("PE-1", "PG-1", at("09:00"), 5, true)},
       [](ReceivingDevice& on) {
         // A partograph entry for an unknown pregnancy creates its row with just the two ids.
         // Comparing whole structs also proves that every other compared field still has its
         // default, so the examination does not count as a contact.
         Pregnancy placeholder;
         placeholder.pregnancyId = "PG-1";
         placeholder.patientId = "P-MUM";
         EXPECT_EQ(pregnancy(on), placeholder);
         const auto entries = maternityRows<PartographEntry>(on, "partograph_entries");
         ASSERT_EQ(entries.size(), 1u);
         EXPECT_EQ(std::tie(entries[0].cervixCm, entries[0].contractionsPer10, entries[0].alertCrossed,
                            entries[0].activeSince, entries[0].oxytocin),
                   std::make_tuple(std::optional<std::int64_t>(5), std::optional<std::int64_t>(4), true,
                                   Opt(at("08:00")), Opt()));
         for (const char* t : {"antenatal_contacts", "deliveries", "postnatal_contacts"}) {
           EXPECT_EQ(on.engine.scalar(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
         }
       }},
      {"two closings from two machines",
       {ev.booked("PG-1", at("08:00")), closeB, closeC, ev.delivered("D-1", "PG-1", at("08:30"), at("08:30"))},
       [&](ReceivingDevice& on) {
         const Pregnancy p = pregnancy(on);
         // The expected time, reason and id are all read from the one standing envelope, so a row
         // mixing the two closings fails. The delivery at 08:30 must not turn the status back to
         // delivered.
         EXPECT_EQ(std::tie(p.status, p.closedAt, p.closeReason, p.closedEventId),
                   std::make_tuple("closed", Opt(standing.timeOfRecord()), payload::text(standing.payload(), "reason"),
                                   Opt(standing.eventId())));
       }},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.label);
    // Each set gets a fresh device, because the sets reuse ids such as PG-1 and AC-1 and would
    // otherwise see each other's rows.
    ReceivingDevice device;
    test::expectSameInEveryOrder(device.replay({"maternity"}), s.events, kMaternityTables);
    // When the orders disagree, checking the final rows would add nothing, so the test stops.
    // HasFailure covers the whole test so far, which means a failed check in one set also ends the
    // run here, after the next set's replay.
    if (HasFailure()) return;
    s.check(device);
  }
}

// The placeholder a contact makes before its booking, and what the booking
// leaves of it; an event applied twice leaves what one application left.
TEST_F(MaternityReplayTest, APlaceholderIsFilledInByItsBooking) {
  const EventEnvelope contact = ev.antenatal("AC-1", "PG-1", at("09:00"), "2026-03-11", Json::array({"anaemia"}));
  d.receive({contact});
  // What a contact alone can tell about the pregnancy: patient, risks, last contact and next date.
  // The remaining fields stay at their defaults until the booking arrives, which is what
  // placeholder() must recognise.
  Pregnancy placeholder;
  placeholder.pregnancyId = "PG-1";
  placeholder.patientId = "P-MUM";
  placeholder.risks = "[\"anaemia\"]";
  placeholder.lastContactAt = at("09:00");
  placeholder.nextContactOn = "2026-03-11";
  EXPECT_EQ(pregnancy(d), placeholder);
  EXPECT_TRUE(pregnancy(d).placeholder());

  const EventEnvelope booking = ev.booked("PG-1", at("08:00"));
  d.receive({booking});
  const std::string once = d.dump(kMaternityTables);
  MaternityProjector projector;
  // The contact and the booking are already in the rows, so here they are applied a second and
  // third time; the closing is applied for the first and second time. Calling the projector
  // directly makes sure it really sees each repeat.
  for (const EventEnvelope& e : {contact, booking, ev.closed("PG-1", "other", at("12:00"))}) {
    d.engine.db->transaction([&] {
      projector.apply(*d.engine.db, e);
      const std::string after = d.dump(kMaternityTables);
      projector.apply(*d.engine.db, e);
      EXPECT_EQ(d.dump(kMaternityTables), after) << e.eventType();
    });
  }
  EXPECT_NE(d.dump(kMaternityTables), once);  // the closing was taken
}

// The standing closing follows its own time of record wherever it moves,
// whichever came first and whenever the time arrived.
TEST_F(MaternityReplayTest, TheStandingClosingFollowsItsTimeOfRecord) {
  const EventEnvelope booking = ev.booked("PG-1", at("08:00"));
  const EventEnvelope closeB = closedOn(machineB, "transferred", "09:00");
  const EventEnvelope closeC = closedOn(machineC, "miscarriage", "09:01");
  const EventEnvelope& first = firstWritten(closeB, closeC);
  // Ids are compared because first is a reference to one of the two closings; second becomes the
  // other one, whichever way the ids fell.
  const EventEnvelope& second = first.eventId() == closeB.eventId() ? closeC : closeB;
  // The standing closing moves to 09:30, later than either original time. It must go on standing,
  // since the id decides, while closedAt follows it to the new time. A rule based on the earliest
  // time would switch to the other closing here.
  test::expectSameWhenATimeMoves(d.replay({"maternity"}), {booking}, first, second, at("09:30"), kMaternityTables);
  const Pregnancy p = pregnancy(d);
  EXPECT_EQ(std::tie(p.closedAt, p.closeReason, p.closedEventId),
            std::make_tuple(Opt(at("09:30")), payload::text(first.payload(), "reason"), Opt(first.eventId())));
}

// The machine that closes a pregnancy holds the closing at its own time until
// the server's lands; then it reads as every other machine does, though
// another machine's closing came between.
TEST_F(MaternityReplayTest, TheClosingMachineEndsAsAReceiver) {
  const EventEnvelope booking = ev.booked("PG-1", at("08:00"));
  ReceivingDevice& closing = d;
  closing.receive({booking});
  // Writes an event on the closing device's own engine, so it shows in that device's rows without
  // a receive; the check of closedAt at 09:00 below relies on this.
  auto own = [&](const std::string& type, Json payload) {
    return test::MaternityEvents::onMachine(closing.engine, type, "PG-1", std::move(payload), at("09:00"));
  };
  const EventEnvelope close = own("maternity.pregnancy_closed", test::MaternityEvents::closing("PG-1", "transferred"));
  const EventEnvelope contact = own("maternity.postnatal_visit_recorded", {{"pregnancy_id", "PG-1"}});
  EXPECT_EQ(pregnancy(closing).closedAt, at("09:00"));

  // The other closing's 09:01 lies between the device's own 09:00 and the 09:02 the server will
  // give, so ordering by time would give different answers before and after the sync.
  const EventEnvelope other = closedOn(machineB, "lost_to_follow_up", "09:01");
  closing.receive({other});
  closing.engine.store->markSynced({{close.eventId(), at("09:02")}, {contact.eventId(), at("09:02")}}, "cloud");

  // The receiver gets the same events with 09:02 already stamped on them and never sees 09:00.
  // Equal dumps then show that no trace of the provisional time is left on the closing machine.
  ReceivingDevice receiver("DEV-R-444444");
  receiver.receive({booking, other, ReceivingDevice::stamped(close, at("09:02")),
                    ReceivingDevice::stamped(contact, at("09:02"))});
  EXPECT_EQ(closing.dump(kMaternityTables), receiver.dump(kMaternityTables));
  const Pregnancy p = pregnancy(receiver);
  // Either closing may have the lower id, so the expectation has two branches: 09:02 with
  // transferred, or 09:01 with lost_to_follow_up. The contact reads 09:02 in both.
  const bool ownFirst = close.eventId() < other.eventId();
  EXPECT_EQ(std::tie(p.closedAt, p.closeReason, p.lastContactAt),
            std::make_tuple(Opt(ownFirst ? at("09:02") : at("09:01")), Opt(ownFirst ? "transferred" : "lost_to_follow_up"),
                            Opt(at("09:02"))));
}

// The payload's values as the rows keep them: numbers cut toward zero, flags
// only from JSON booleans; a text or a number past 64 bits at a number's key
// is a malformed event, which the device refuses whole.
TEST_F(MaternityReplayTest, ThePayloadReadersAsRows) {
  d.receive({ev.booked("PG-1", at("08:00"))});
  // An empty storedWeeks means the event must be refused. An empty storedOedema in an accepted
  // case means the row holds no value for the flag, which differs from false.
  struct Case {
    const char* label;
    Json weeks;
    Json oedema;
    std::optional<std::int64_t> storedWeeks;
    std::optional<bool> storedOedema;
  };
  // Cutting toward zero makes -0.5 into 0, where rounding down would give -1. A null week count is
  // stored as 0 and a text flag as no value, neither being refused. 2^63 is one more than the
  // largest signed 64-bit number.
  const std::vector<Case> cases = {
      {"23.9 and true", 23.9, true, 23, true},
      {"-0.5 and false", -0.5, false, 0, false},
      {"null and \"true\"", nullptr, "true", 0, std::nullopt},
      {"\"23\"", "23", true, std::nullopt, std::nullopt},
      {"2^63", Json(std::uint64_t{1} << 63), true, std::nullopt, std::nullopt},
      {"1e300", 1e300, true, std::nullopt, std::nullopt},
  };
  // The counter runs on through both loops, giving AC-1 to AC-6 and then PE-7 to PE-9, so every
  // case looks up a row of its own on the shared device.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "AC-" + std::to_string(++n);
    // No signer takes a fraction: such a payload reaches the projectors
    // only from a log that was not checked.
    Json j = ev.event("maternity.antenatal_visit_recorded", "PG-1",
                      test::MaternityEvents::contact(id, "PG-1", nullptr, Json::array()), at("09:00"))
                 .toJson();
    // The values are swapped in on the JSON after the event was made, and the envelope is rebuilt
    // from it, so the odd payload gets past the step that would not take it.
    j["payload"]["gestation_weeks"] = c.weeks;
    j["payload"]["oedema"] = c.oedema;
    std::vector<ProjectionRefusal> refusals;
    d.engine.db->transaction([&] { refusals = d.engine.runner->applyReceived({EventEnvelope::fromJson(j)}); });
    const auto stored = maternityRows<AntenatalContact>(d, "antenatal_contacts", "contact_id = '" + id + "'");
    if (!c.storedWeeks) {
      // A refusal must leave no row at all, not a row with the bad number blanked. The continue
      // also guarantees that storedWeeks holds a value where it is dereferenced below.
      ASSERT_EQ(refusals.size(), 1u);
      EXPECT_EQ(refusals[0].projector, "maternity");
      EXPECT_TRUE(stored.empty());
      continue;
    }
    EXPECT_TRUE(refusals.empty());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::tie(stored[0].gestationWeeks, stored[0].oedema), std::make_tuple(*c.storedWeeks, c.storedOedema));
  }

  // The crossing flags: only the boolean true is 1.
  for (const auto& [value, stored] : std::vector<std::pair<Json, bool>>{{true, true}, {"true", false}, {1, false}}) {
    const std::string id = "PE-" + std::to_string(++n);
    Json p{{"entry_id", id}, {"pregnancy_id", "PG-1"}, {"alert_crossed", value}, {"action_crossed", value}};
    d.receive({ev.event("maternity.partograph_recorded", "PG-1", p, at("10:00"))});
    const auto entries = maternityRows<PartographEntry>(d, "partograph_entries", "entry_id = '" + id + "'");
    ASSERT_EQ(entries.size(), 1u);
    // Unlike oedema, a crossing flag has no empty state: the text true and the number 1 are both
    // stored as false.
    EXPECT_EQ(std::make_pair(entries[0].alertCrossed, entries[0].actionCrossed), std::make_pair(stored, stored))
        << value.dump();
    // With nothing else given, the entry falls back to the envelope.
    EXPECT_EQ(std::tie(entries[0].at, entries[0].recordedBy, entries[0].patientId),
              std::make_tuple(at("10:00"), "U-MID", ""));
  }
}

}  // namespace
}  // namespace morvanta
