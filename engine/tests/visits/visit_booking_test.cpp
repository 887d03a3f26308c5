/*
 * Drives the visit service of a reception device through booking, sending on, leaving, triage and
 * the lookup of events by id. Several tests first run a table of refused calls, comparing the
 * exact message and, for booking and sending on, that nothing was written. They then make the
 * accepted call and check the event's payload, the ids that tie it to its visit and cause, and the
 * row that follows from it. The fixture gives each test a new device, so ticket numbers start
 * afresh.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "reception_fixture.h"

namespace morvanta {
namespace {

using test::kReception;
using test::visitRefusalOf;

struct VisitBookingTest : ::testing::Test {
  test::ReceptionDevice d;
  // Tickets are drawn from this block. SendingOn counts on it when it expects the number
  // ABC-T-000004 and a ticket that is not provisional.
  void SetUp() override { d.numbers.addBlock("ticket", 1, 999, "HUB"); }

  // A request that is valid as it stands for a known patient, so a caller changes just the part
  // under test. The start carries an offset of +01:00 on purpose: the payload has to hold it as
  // 09:00 UTC.
  BookingRequest booking(const std::string& patientId, std::int64_t minutes = 15, const std::string& type = "Review") {
    return {.patientId = patientId,
            .startsAt = parseTime("2026-03-05T10:00:00+01:00"),
            .durationMinutes = minutes,
            .type = type};
  }
};

TEST_F(VisitBookingTest, Booking) {
  const std::string ada = d.registered("Okafor");
  // An update for a patient whose registration has not arrived. The device has then heard of
  // P-ELSEWHERE, yet a booking is refused just as for P-NOBODY.
  d.receive({d.event("patient.updated", "P-ELSEWHERE", {{"patient_id", "P-ELSEWHERE"}, {"changes", {{"occupation", "Trader"}}}},
                     "2026-03-04T05:00:00.000Z")});
  const std::vector<std::pair<BookingRequest, std::string>> refusals = {
      // The type is looked at before the duration, the duration before the patient.
      {booking("P-NOBODY", 4, "   "), "Say what the appointment is for. [type: Enter the appointment type.]"},
      {booking("P-NOBODY", 4), "The duration must be between 5 minutes and 8 hours. [duration: Between 5 and 480 minutes.]"},
      {booking(ada, 481), "The duration must be between 5 minutes and 8 hours. [duration: Between 5 and 480 minutes.]"},
      {booking("P-NOBODY"), "That patient is not on this device yet."},
      {booking("P-ELSEWHERE"), "That patient is not on this device yet."},
  };
  const std::string before = d.written();
  // The init capture hands the lambda an ordinary reference, because request is a structured
  // binding and not every compiler lets a lambda capture one directly.
  for (const auto& [request, refusal] : refusals) EXPECT_EQ(visitRefusalOf([&, &request = request] { d.visits.book(request, kReception); }), refusal);
  EXPECT_EQ(d.written(), before);

  // The longest duration allowed, with text that needs tidying: type and clinician lose their
  // outer spaces, while a blank resource and blank notes become null rather than empty text.
  BookingRequest full = booking(ada, 480, "  Antenatal review ");
  full.clinicianUserId = " U-DOC ";
  full.resource = "   ";
  full.notes = "  ";
  const EventEnvelope booked = d.visits.book(full, kReception);
  const std::string id = booked.aggregateId();
  // Compared as text, so the order of the keys counts too, and resource and notes must be present
  // as null.
  EXPECT_EQ(dumpJson(booked.payload()),
            R"({"appointment_id":")" + id + R"(","patient_id":")" + ada +
                R"(","clinician_user_id":"U-DOC","resource":null,"starts_at":"2026-03-05T09:00:00.000Z",)"
                R"("duration_minutes":480,"type":"Antenatal review","notes":null})");
  EXPECT_EQ(booked.causationId(), std::nullopt);
  EXPECT_EQ(booked.correlationId(), std::nullopt);
  EXPECT_EQ(d.visits.appointment(id)->status, "scheduled");
  // The same clinician at the same start twice, and the shortest booking.
  d.visits.book(full, kReception);
  d.visits.book(booking(ada, 5), kReception);
  // The full booking twice and the 5-minute one. An equal clinician and start are neither refused
  // nor merged.
  EXPECT_EQ(d.visits.appointmentsOf(ada).size(), 3u);
}

TEST_F(VisitBookingTest, SendingOn) {
  const std::string ada = d.registered("Okafor");
  // The three visits opened here take tickets 1 to 3. The transfer below must get number 4, which
  // also shows that the refused calls in between used none up.
  const OpenedVisit emergency = d.open(ada, "emergency");
  d.visits.call(emergency.entryId, kReception, std::nullopt);
  const OpenedVisit lab = d.open(ada, "outpatient", "LAB");
  const OpenedVisit ended = d.open(ada);
  d.visits.done(ended.entryId, kReception);

  const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
      // The department is looked at before the entry.
      {[&] { d.visits.sendTo("E-NOWHERE", "  ", kReception); },
       "Choose the department to send the patient to. [department: Choose a department.]"},
      {[&] { d.visits.sendTo("E-NOWHERE", "LAB", kReception); }, "That queue entry is not on this device yet."},
      {[&] { d.visits.sendTo(ended.entryId, "LAB", kReception); }, "This queue entry is already done."},
      {[&] { d.visits.sendTo(lab.entryId, " lab ", kReception); }, "The patient is already in the LAB queue."},
  };
  const std::string before = d.written();
  for (const auto& [operation, refusal] : refusals) EXPECT_EQ(visitRefusalOf(operation), refusal);
  EXPECT_EQ(d.written(), before);

  // The entry has already been called, and the department is given in lower case with spaces
  // around it. The code is tidied to LAB before it is compared or written.
  const TransferredEntry sent = d.visits.sendTo(emergency.entryId, " lab ", kReception);
  ASSERT_EQ(sent.events.size(), 2u);
  const EventEnvelope& transfer = sent.events[0];
  EXPECT_EQ(dumpJson(transfer.payload()), R"({"entry_id":")" + emergency.entryId +
                                              R"(","to_department_code":"LAB","new_entry_id":")" + sent.newEntryId + R"("})");
  // The transfer is the start of the chain and has no cause; the new entry names the transfer as
  // its cause. Both carry the visit's id as correlation.
  EXPECT_EQ(transfer.causationId(), std::nullopt);
  EXPECT_EQ(transfer.correlationId(), emergency.visitId);
  const EventEnvelope& entered = sent.events[1];
  EXPECT_EQ(entered.aggregateId(), sent.newEntryId);
  EXPECT_EQ(entered.causationId(), transfer.eventId());
  EXPECT_EQ(entered.correlationId(), emergency.visitId);
  EXPECT_EQ(entered.payload().at("priority"), "emergency");
  EXPECT_EQ(sent.ticketNumber, "ABC-T-000004");
  EXPECT_FALSE(sent.provisional);
  const QueueEntry old = *d.visits.entry(emergency.entryId);
  EXPECT_EQ(old.status, "transferred");
  EXPECT_EQ(old.transferredTo, sent.newEntryId);
  // The new entry starts as waiting although the old one was called, and it keeps the emergency
  // priority.
  const QueueEntry now = *d.visits.entry(sent.newEntryId);
  EXPECT_EQ(now.status, "waiting");
  EXPECT_EQ(now.departmentCode, "LAB");
  EXPECT_EQ(now.priority, "emergency");
  // In the room a patient may still be sent on.
  d.visits.inRoom(lab.entryId, kReception);
  EXPECT_EQ(d.visits.sendTo(lab.entryId, "XRAY", kReception).events.size(), 2u);
}

TEST_F(VisitBookingTest, ATransferWhoseTicketFailsKeepsNothing) {
  const OpenedVisit opened = d.open(d.registered("Okafor"));
  // Makes the draw of a ticket number fail inside the database. The transfer event comes before
  // the new entry, so it must be undone along with the ticket. A TEMP trigger belongs to this
  // connection and goes away with it.
  d.engine.db->exec(
      "CREATE TEMP TRIGGER refuse_ticket BEFORE UPDATE ON number_blocks "
      "BEGIN SELECT RAISE(ABORT, 'ticket refused'); END");
  // The highest device sequence is added to the snapshot, so a leftover event would show there
  // too.
  const std::string before = d.written() + ", sequence " + std::to_string(d.count("SELECT MAX(device_seq) FROM events"));
  EXPECT_ANY_THROW(d.visits.sendTo(opened.entryId, "LAB", kReception));
  EXPECT_EQ(d.written() + ", sequence " + std::to_string(d.count("SELECT MAX(device_seq) FROM events")), before);
  EXPECT_EQ(d.visits.entry(opened.entryId)->status, "waiting");
}

TEST_F(VisitBookingTest, SendingOnWithoutThePrefix) {
  test::ReceptionDevice unprefixed("");
  // The entry comes from another device's event, with a ticket already on it. It is known, open
  // and in a different department, so the missing prefix is the one thing left to refuse.
  unprefixed.receive({unprefixed.event("queue.entered", "E-1",
                                       {{"entry_id", "E-1"}, {"visit_id", "V-1"}, {"patient_id", "P-1"},
                                        {"ticket_number", "ABC-T-000001"}, {"department_code", "OPD"},
                                        {"priority", "standard"}},
                                       "2026-03-04T05:00:00.000Z")});
  EXPECT_EQ(visitRefusalOf([&] { unprefixed.visits.sendTo("E-1", "LAB", kReception); }),
            "This device has not learned the facility's number prefix yet. Sync once, then try again.");
}

TEST_F(VisitBookingTest, Leaving) {
  const OpenedVisit opened = d.open(d.registered("Okafor"));
  // A blank reason is refused before the entry is looked up, which is why the first row can name
  // an entry that does not exist.
  const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
      {[&] { d.visits.left("E-NOWHERE", kReception, " "); }, "Say why the patient left. [reason: Give a reason.]"},
      {[&] { d.visits.left("E-NOWHERE", kReception, "tired"); }, "That queue entry is not on this device yet."},
  };
  for (const auto& [operation, refusal] : refusals) EXPECT_EQ(visitRefusalOf(operation), refusal);
  const EventEnvelope left = d.visits.left(opened.entryId, kReception, "  tired of waiting ");
  EXPECT_EQ(dumpJson(left.payload()), R"({"entry_id":")" + opened.entryId + R"(","reason":"tired of waiting"})");
  EXPECT_EQ(left.correlationId(), opened.visitId);
  EXPECT_EQ(d.visits.entry(opened.entryId)->leftReason, "tired of waiting");
  EXPECT_EQ(visitRefusalOf([&] { d.visits.left(opened.entryId, kReception, "again"); }),
            "This queue entry is already left.");
}

TEST_F(VisitBookingTest, EventsById) {
  // Two devices' first events at one instant: equal time and sequence.
  test::EngineFixture other{{}, "DEV-C-777777"};
  // Sets the device's clock to a fixed instant and appends one event. Called once on each of two
  // devices, it gives two events that differ in their ids but not in time or sequence.
  auto firstOf = [](test::EngineFixture& device, const std::string& aggregate) {
    device.clock.set(parseTime("2026-03-04T07:00:00Z"));
    return device.store->append({test::newEvent("patient.photo_set", aggregate, {{"patient_id", aggregate}})},
                                Actor{"U-X", "nurse"})
        .front();
  };
  const EventEnvelope b = firstOf(d.author, "P-B");
  const EventEnvelope c = firstOf(other, "P-C");
  // Stored greater id first, so that only the id can put them in order.
  d.receive(b.eventId() > c.eventId() ? std::vector<EventEnvelope>{b, c} : std::vector<EventEnvelope>{c, b});
  // Received last but an hour earlier, so it must come first in the result: time decides before
  // the id does.
  const EventEnvelope earlier = d.event("patient.photo_set", "P-A", {{"patient_id", "P-A"}}, "2026-03-04T06:00:00.000Z");
  d.receive({earlier});
  const std::string low = std::min(b.eventId(), c.eventId()), high = std::max(b.eventId(), c.eventId());

  std::vector<std::string> got;
  // The request is out of order, repeats one id and names one that isn't stored. The answer holds
  // each stored event once and says nothing of the missing one.
  for (const EventEnvelope& e : d.visits.eventsById({high, "EV-MISSING", low, earlier.eventId(), high})) {
    got.push_back(e.eventId());
  }
  EXPECT_EQ(got, (std::vector<std::string>{earlier.eventId(), low, high}));
  EXPECT_TRUE(d.visits.eventsById({}).empty());

  // Long lists go in several statements.
  std::vector<std::string> many(1200, "EV-MISSING");
  many[1100] = low;
  EXPECT_EQ(d.visits.eventsById(many).size(), 1u);
  std::vector<std::string> distinct;
  // The list before repeats one id and would shrink to two if repeats were dropped first. These
  // 1200 ids all differ, so the one stored id, late in the list, is found only if the later
  // statements run as well.
  for (int i = 0; i < 1200; ++i) distinct.push_back("EV-" + std::to_string(i));
  distinct[1100] = high;
  ASSERT_EQ(d.visits.eventsById(distinct).size(), 1u);
}

TEST_F(VisitBookingTest, Triage) {
  const std::string ada = d.registered("Okafor");
  const OpenedVisit opened = d.open(ada);
  const OpenedVisit cancelled = d.open(ada);
  d.visits.cancel(cancelled.visitId, kReception, "duplicate");
  VitalSigns vitals;
  vitals.pulse = 130;
  vitals.temperatureTenths = 390;
  EXPECT_EQ(visitRefusalOf([&] { d.visits.triage("V-NOWHERE", kReception, TriageCategory::urgent, {}, vitals); }),
            "That visit is not on this device yet.");
  EXPECT_EQ(visitRefusalOf([&] { d.visits.triage(cancelled.visitId, kReception, TriageCategory::urgent, {}, vitals); }),
            "This visit is already cancelled.");

  // Readings not taken are left out of the payload, while blank notes are written as null. The
  // temperature stays in tenths, 390 for 39.0 °C, although its key is temperature_c.
  const EventEnvelope triaged = d.visits.triage(opened.visitId, kReception, TriageCategory::urgent, std::string("   "), vitals);
  EXPECT_EQ(dumpJson(triaged.payload()), R"({"visit_id":")" + opened.visitId +
                                             R"(","category":"urgent","vitals":{"pulse":130,"temperature_c":390},"notes":null})");
  EXPECT_EQ(triaged.correlationId(), opened.visitId);
  EXPECT_EQ(triaged.causationId(), std::nullopt);
  EXPECT_EQ(d.visits.visit(opened.visitId)->triageCategory, "urgent");
  EXPECT_EQ(d.visits.entry(opened.entryId)->priority, "urgent");
  // A visit may be triaged again, even without any reading, and the notes are trimmed.
  EXPECT_EQ(d.visits.triage(opened.visitId, kReception, TriageCategory::standard, std::string(" calmer "), {})
                .payload()
                .at("notes"),
            "calmer");
}

TEST(SlotsOnTest, ReadsTheSettingsGiven) {
  const Json settings = {{"appointment_slots", {{"default", {{"start", "09:00"}, {"end", "09:30"}}}}}};
  // No slot_minutes is given, so the half hour splits into two slots of 15 minutes.
  EXPECT_EQ(VisitService::slotsOn(parseTime("2026-03-02T12:00:00Z"), std::nullopt, std::nullopt, settings).size(), 2u);
}

}  // namespace
}  // namespace morvanta
