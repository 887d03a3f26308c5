/*
 * Drives the visit service against a simulated reception device and checks the events it returns,
 * the stored state it leaves and the wording of its refusals. Tests set the clock with at(), feed
 * in events from elsewhere with receive(), then call the service and read visits, queue entries
 * and appointments back. Refusal tests take a written() snapshot before the refused calls and
 * compare it afterwards, so a refusal that stores something fails the test. State carries over
 * from step to step within a test, so ticket numbers, statuses and clock times depend on the calls
 * made above them.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "reception_fixture.h"

namespace morvanta {
namespace {

using test::kReception;
using test::visitRefusalOf;

// GoogleTest builds a new fixture for each TEST_F, so each of those tests starts with its own
// device and its first queued opening takes ticket 1. Tests that need a device without the ticket
// block or without a prefix build a second one locally.
struct VisitServiceTest : ::testing::Test {
  test::ReceptionDevice d;
  // Gives the device tickets 1 to 999 to hand out, which is why the first one reads ABC-T-000001.
  // Without a block, queued openings still work but get provisional numbers, as a later test
  // shows.
  void SetUp() override { d.numbers.addBlock("ticket", 1, 999, "HUB"); }

  // Builds a booking event without storing it; the appointment exists on the device after the
  // event is passed to receive(). Bookings share one event time, so tests vary only the
  // appointment, the patient and the start.
  EventEnvelope booking(const std::string& appointmentId, const std::string& patientId, const std::string& startsAt) {
    return d.event("appointment.booked", appointmentId,
                   {{"appointment_id", appointmentId}, {"patient_id", patientId}, {"clinician_user_id", "U-DOC"},
                    {"resource", nullptr}, {"starts_at", startsAt}, {"duration_minutes", 15}, {"type", "Review"},
                    {"notes", nullptr}},
                   "2026-03-01T09:00:00.000Z");
  }
};

TEST_F(VisitServiceTest, AReceptionDay) {
  const std::string ada = d.registered("Okafor");
  const std::string bola = d.registered("Bello");
  const std::string chi = d.registered("Eze");

  // An emergency is queued as one, whatever priority the desk chose.
  d.at("2026-03-04T08:00:00.000Z");
  // The department is given in lower case with spaces around it and must come out as OPD in both
  // payloads.
  const OpenedVisit emergency = d.open(ada, "emergency", "  opd ", "standard");
  ASSERT_EQ(emergency.events.size(), 2u);
  const EventEnvelope& opened = emergency.events[0];
  const EventEnvelope& entered = emergency.events[1];
  EXPECT_EQ(opened.eventType(), "visit.opened");
  // Comparing the serialised text, not single fields, also pins the key order and requires the
  // absent tariff and scheme values to be written as null instead of being left out.
  EXPECT_EQ(dumpJson(opened.payload()),
            R"({"visit_id":")" + emergency.visitId + R"(","patient_id":")" + ada +
                R"(","type":"emergency","tariff_schedule_id":null,"hmo_scheme_id":null,"hmo_enrollee_number":null,)"
                R"("department_code":"OPD","opened_at_device":"DEV-A-123456"})");
  // The opening starts the chain here, so it has no cause, and its correlation is the visit id.
  // The queue entry names the opening as its cause and shares that correlation, which ties both
  // events to one visit.
  EXPECT_EQ(opened.causationId(), std::nullopt);
  EXPECT_EQ(opened.correlationId(), emergency.visitId);
  EXPECT_EQ(entered.eventType(), "queue.entered");
  EXPECT_EQ(dumpJson(entered.payload()),
            R"({"entry_id":")" + emergency.entryId + R"(","visit_id":")" + emergency.visitId + R"(","patient_id":")" +
                ada + R"(","ticket_number":"ABC-T-000001","department_code":"OPD","priority":"emergency",)"
                R"("entered_at_device":"DEV-A-123456"})");
  EXPECT_EQ(entered.causationId(), opened.eventId());
  EXPECT_EQ(entered.correlationId(), emergency.visitId);
  EXPECT_EQ(emergency.ticketNumber, "ABC-T-000001");
  EXPECT_FALSE(emergency.provisional);
  // Opening with a queue entry leaves the visit queued; an opening without one leaves it
  // registered.
  EXPECT_EQ(d.visits.visit(emergency.visitId)->status, "queued");

  // Call order: priority, then entry time, then entry id.
  d.at("2026-03-04T08:05:00.000Z");
  const OpenedVisit standardEarly = d.open(bola);
  const OpenedVisit standardTwin = d.open(chi);  // the same instant, a later id
  d.at("2026-03-04T08:10:00.000Z");
  const OpenedVisit urgentLate = d.open(d.registered("Musa"), "outpatient", "OPD", "urgent");

  std::vector<std::string> called;
  // The loop ends because each call takes an entry out of the waiting ones, until callNext returns
  // an empty optional. No room is passed, so the payload must hold null and not an empty string.
  while (std::optional<EventEnvelope> next = d.visits.callNext(" opd", kReception)) {
    EXPECT_EQ(next->eventType(), "queue.called");
    EXPECT_TRUE(next->payload().at("room").is_null());
    called.push_back(next->aggregateId());
    d.visits.done(next->aggregateId(), kReception);
  }
  // The emergency comes first, then the urgent entry although it arrived five minutes after the
  // two standard ones. Those two share 08:05, so the lower entry id, from the earlier open(),
  // decides.
  EXPECT_EQ(called, (std::vector<std::string>{emergency.entryId, urgentLate.entryId, standardEarly.entryId, standardTwin.entryId}));

  // In the room the visit is in consultation: it may be completed, not cancelled.
  d.at("2026-03-04T09:00:00.000Z");
  const OpenedVisit seen = d.open(ada);
  // The room is trimmed before it is stored; the entry is read back below as "Room 2", still there
  // after the visit is completed.
  d.visits.call(seen.entryId, kReception, std::string("  Room 2 "));
  d.visits.inRoom(seen.entryId, kReception);
  EXPECT_EQ(d.visits.visit(seen.visitId)->status, "in_consultation");
  EXPECT_EQ(visitRefusalOf([&] { d.visits.cancel(seen.visitId, kReception, "wrong patient"); }),
            "The patient is with the clinician; complete the visit instead of cancelling it.");
  const EventEnvelope completed = d.visits.complete(seen.visitId, kReception, "completed");
  EXPECT_EQ(completed.correlationId(), seen.visitId);
  EXPECT_EQ(d.visits.visit(seen.visitId)->status, "completed");
  // Nothing called done() for this entry: completing the visit closed it.
  EXPECT_EQ(d.visits.entry(seen.entryId)->status, "done");
  EXPECT_EQ(d.visits.entry(seen.entryId)->room, "Room 2");

  // An arrival opens a follow-up visit caused by the booking, and the
  // arrival is caused by the opening.
  const EventEnvelope booked = booking("APT-1", bola, "2026-03-04T10:00:00.000Z");
  // The booking has to be received before arrive(), which looks the appointment up on this device
  // and takes the cause of the new visit from the stored booking event id.
  d.receive({booked});
  d.at("2026-03-04T09:50:00.000Z");
  const OpenedVisit arrived = d.visits.arrive("APT-1", kReception, "opd");
  ASSERT_EQ(arrived.events.size(), 3u);
  // The type is follow_up because this patient already had a visit opened earlier in the day. For
  // a patient with no earlier visit, the same call gives outpatient.
  EXPECT_EQ(arrived.events[0].payload().at("type"), "follow_up");
  EXPECT_EQ(arrived.events[0].causationId(), booked.eventId());
  EXPECT_EQ(arrived.events[1].eventType(), "queue.entered");
  // Both later events point at the opening, not at each other: the queue entry and the arrival are
  // siblings caused by events[0].
  EXPECT_EQ(arrived.events[1].causationId(), arrived.events[0].eventId());
  EXPECT_EQ(arrived.events[2].eventType(), "appointment.arrived");
  EXPECT_EQ(dumpJson(arrived.events[2].payload()),
            R"({"appointment_id":"APT-1","visit_id":")" + arrived.visitId + R"("})");
  EXPECT_EQ(arrived.events[2].causationId(), arrived.events[0].eventId());
  EXPECT_EQ(arrived.events[2].correlationId(), arrived.visitId);
  EXPECT_EQ(d.visits.appointment("APT-1")->status, "arrived");
  EXPECT_EQ(d.visits.appointment("APT-1")->visitId, arrived.visitId);
  // Five queued openings came before this one: the emergency, the two standard, the urgent and the
  // one seen in Room 2. The arrival therefore takes ticket 6, from the same sequence as walk-up
  // openings.
  EXPECT_EQ(d.visits.entry(arrived.entryId)->ticketNumber, "ABC-T-000006");

  // A no-show before the start is refused; at the start it is taken.
  d.receive({booking("APT-2", chi, "2026-03-04T11:00:00.000Z")});
  // One minute before the 11:00 start is refused, and exactly 11:00 is accepted, so the comparison
  // includes the start itself.
  d.at("2026-03-04T10:59:00.000Z");
  EXPECT_EQ(visitRefusalOf([&] { d.visits.markNoShow("APT-2", kReception); }),
            "The appointment time has not passed yet.");
  d.at("2026-03-04T11:00:00.000Z");
  EXPECT_EQ(d.visits.markNoShow("APT-2", kReception).eventType(), "appointment.no_show");
  EXPECT_EQ(d.visits.appointment("APT-2")->status, "no_show");
}

TEST_F(VisitServiceTest, OpeningRefusalsWriteNothing) {
  const std::string ada = d.registered("Okafor");
  const std::string survivor = d.registered("Okafor");
  const std::string duplicate = d.registered("Okafor");
  // The duplicate is merged into the survivor, and the refusal below must name the survivor's id
  // so that the desk knows which record to use.
  d.registry.merge(kReception, duplicate, "same person", survivor);
  // Only an update of this patient has arrived: a placeholder.
  d.receive({d.event("patient.updated", "P-ELSEWHERE", {{"patient_id", "P-ELSEWHERE"}, {"changes", {{"occupation", "Trader"}}}},
                     "2026-03-04T05:00:00.000Z")});
  // An empty registered_at marks a patient known only through a later change. The assertion proves
  // the row exists, so the P-ELSEWHERE refusal below comes from the placeholder check and not from
  // a missing row.
  ASSERT_EQ(d.count("SELECT COUNT(*) FROM patients WHERE patient_id = 'P-ELSEWHERE' AND registered_at = ''"), 1);

  struct Case {
    OpenVisitRequest request;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {{.patientId = ada, .departmentCode = "OPD", .type = "walk_in"},
       R"("walk_in" is not a visit type. [type: Choose a visit type.])"},
      // The type is checked before the department, the department before the patient.
      {{.patientId = "P-NOBODY", .departmentCode = "  ", .type = "outpatient"},
       "Choose the department to send the patient to. [department: Choose a department.]"},
      {{.patientId = "P-NOBODY", .departmentCode = "OPD", .type = "outpatient"},
       "That patient is not on this device yet. Wait for the registration to sync, then try again."},
      {{.patientId = "P-ELSEWHERE", .departmentCode = "OPD", .type = "outpatient"},
       "That patient is not on this device yet. Wait for the registration to sync, then try again."},
      {{.patientId = duplicate, .departmentCode = "OPD", .type = "outpatient"},
       "This record was merged into " + survivor + ". Open the visit on the surviving record."},
  };
  // One snapshot serves all the cases: none of them may write, so the state is the same before
  // each one and after the last.
  const std::string before = d.written();
  for (const Case& c : cases) {
    EXPECT_EQ(visitRefusalOf([&] { d.visits.open(c.request, kReception); }), c.refusal);
  }
  EXPECT_EQ(d.written(), before);

  // Without the prefix nothing opens, not even a visit without a queue.
  test::ReceptionDevice unprefixed("  ");
  // Registration works on this device because the hospital number is supplied. A prefix of spaces
  // counts as no prefix.
  const std::string patient =
      unprefixed.registry.registerPatient(test::validForm("Okafor"), kReception, {.hospitalNumber = "OLD/0042"})
          .patientId;
  const std::string unprefixedBefore = unprefixed.written();
  // With the queue turned off no ticket is needed, so the refusal shows that the prefix is checked
  // for the opening itself and not just when a ticket is issued.
  EXPECT_EQ(visitRefusalOf([&] {
              unprefixed.visits.open({.patientId = patient, .departmentCode = "OPD", .type = "outpatient", .queue = false},
                                     kReception);
            }),
            "This device has not learned the facility's number prefix yet. Sync once with the hub or the internet, "
            "then try again.");
  EXPECT_EQ(unprefixed.written(), unprefixedBefore);
}

TEST_F(VisitServiceTest, OpeningWithoutAQueueOrAFreeTicket) {
  const std::string ada = d.registered("Okafor");
  // A caller may supply the visit id and the cause. Without a queue there is one event, and the
  // entry id and ticket number come back as empty strings, so callers must not treat them as
  // usable ids.
  const OpenedVisit bare =
      d.visits.open({.patientId = ada, .departmentCode = "OPD", .type = "outpatient", .queue = false,
                     .causationId = "EV-CAUSE", .visitId = "V-CHOSEN"},
                    kReception);
  EXPECT_EQ(bare.visitId, "V-CHOSEN");
  EXPECT_EQ(bare.events.size(), 1u);
  EXPECT_EQ(bare.events[0].causationId(), "EV-CAUSE");
  EXPECT_EQ(bare.entryId, "");
  EXPECT_EQ(bare.ticketNumber, "");
  EXPECT_FALSE(bare.provisional);
  EXPECT_EQ(d.visits.visit("V-CHOSEN")->status, "registered");

  // This device never had addBlock called, so the ticket has to be provisional.
  test::ReceptionDevice noBlocks;
  const OpenedVisit provisional = noBlocks.open(noBlocks.registered("Okafor"));
  EXPECT_TRUE(provisional.provisional);
  // rfind with position 0 tests for a prefix. The part after PROV- is the tail of the device id
  // DEV-A-123456; the rest of the number is left unchecked.
  EXPECT_EQ(provisional.ticketNumber.rfind("PROV-123456-", 0), 0u) << provisional.ticketNumber;
}

TEST_F(VisitServiceTest, AFailedEntryUndoesTheOpening) {
  const std::string ada = d.registered("Okafor");
  // Makes the second of the two inserts fail: visit.opened is stored first, then queue.entered
  // hits the trigger. ABORT undoes just the failing statement, so the opening disappears only if
  // the service rolls back its whole transaction. A TEMP trigger belongs to its connection, so it
  // must be created on the one the service writes through.
  d.engine.db->exec(
      "CREATE TEMP TRIGGER refuse_entry BEFORE INSERT ON events WHEN NEW.event_type = 'queue.entered' "
      "BEGIN SELECT RAISE(ABORT, 'entry refused'); END");
  const std::string before = d.written();
  EXPECT_ANY_THROW(d.open(ada));
  EXPECT_EQ(d.written(), before);
  d.engine.db->exec("DROP TRIGGER refuse_entry");
  // Getting ticket 1 shows that the failed attempt gave its number back as well; if the counter
  // had moved outside the transaction, this would be ABC-T-000002.
  EXPECT_EQ(d.open(ada).ticketNumber, "ABC-T-000001");
}

TEST_F(VisitServiceTest, VisitAndQueueRefusals) {
  const std::string ada = d.registered("Okafor");
  const OpenedVisit cancelled = d.open(ada);
  // Cancelling the visit also takes its waiting entry out of the queue with status left, and the
  // reason is stored trimmed.
  d.visits.cancel(cancelled.visitId, kReception, "  came by mistake ");
  EXPECT_EQ(d.visits.visit(cancelled.visitId)->cancelReason, "came by mistake");
  EXPECT_EQ(d.visits.entry(cancelled.entryId)->status, "left");
  const OpenedVisit inRoom = d.open(ada);
  d.visits.inRoom(inRoom.entryId, kReception);  // straight in, never called
  const OpenedVisit transferred = d.open(ada);
  // The transfer closes the old entry and names E-NEW, but no entering event follows for E-NEW, so
  // the LAB queue has nobody waiting in it.
  d.receive({d.event("queue.transferred", transferred.entryId,
                     {{"entry_id", transferred.entryId}, {"to_department_code", "LAB"}, {"new_entry_id", "E-NEW"}},
                     "2026-03-04T05:30:00.000Z")});
  ASSERT_EQ(d.visits.entry(transferred.entryId)->status, "transferred");
  // Entries whose entering has not arrived: one known only by a call.
  d.receive({d.event("queue.called", "E-EARLY", {{"entry_id", "E-EARLY"}, {"room", nullptr}}, "2026-03-04T05:00:00.000Z")});
  // The entry exists, yet calling it below is refused with the same words as an unknown id: a
  // placeholder has no patient or department to act on.
  ASSERT_TRUE(d.visits.entry("E-EARLY"));

  // The lambdas capture by reference and run later in the loop, so the visits opened above must
  // stay in scope until then. Statuses are worded for people, so an entry in the room reads
  // "already in room".
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { d.visits.cancel(inRoom.visitId, kReception, "   "); },
       "Give a reason for cancelling the visit. [reason: Give a reason.]"},
      {[&] { d.visits.cancel("V-NOWHERE", kReception, "duplicate"); }, "That visit is not on this device yet."},
      {[&] { d.visits.cancel(cancelled.visitId, kReception, "again"); }, "This visit is already cancelled."},
      {[&] { d.visits.complete(inRoom.visitId, kReception, "discharged"); }, R"("discharged" is not an outcome.)"},
      {[&] { d.visits.complete(cancelled.visitId, kReception, "completed"); }, "This visit is already cancelled."},
      {[&] { d.visits.call(inRoom.entryId, kReception, std::nullopt); }, "This patient is already in room."},
      {[&] { d.visits.call("E-EARLY", kReception, std::nullopt); }, "That queue entry is not on this device yet."},
      {[&] { d.visits.done("E-NOWHERE", kReception); }, "That queue entry is not on this device yet."},
      {[&] { d.visits.done(transferred.entryId, kReception); }, "This queue entry is already transferred."},
      {[&] { d.visits.inRoom(cancelled.entryId, kReception); }, "This queue entry is already left."},
  };
  const std::string before = d.written();
  for (const auto& [operation, refusal] : cases) EXPECT_EQ(visitRefusalOf(operation), refusal);
  EXPECT_EQ(d.written(), before);

  // A called patient may be called again; nobody waiting means no call.
  const OpenedVisit waiting = d.open(ada, "outpatient", "LAB");
  d.visits.call(waiting.entryId, kReception, std::nullopt);
  // The second call is a new event with its own room and does not replace the first, hence the
  // count of 2 below.
  EXPECT_EQ(d.visits.call(waiting.entryId, kReception, std::string("Bay 3")).payload().at("room"), "Bay 3");
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM events WHERE event_type = 'queue.called' AND aggregate_id = '" +
                    waiting.entryId + "'"),
            2);
  const std::string quiet = d.written();
  // The one LAB entry opened here has already been called, so it no longer counts as waiting.
  // callNext passes over it and stores nothing.
  EXPECT_EQ(d.visits.callNext("LAB", kReception), std::nullopt);
  EXPECT_EQ(d.written(), quiet);
}

TEST_F(VisitServiceTest, AQueueEventWithoutAVisitCarriesNoCorrelation) {
  // The call arrived first; a waiting entry without its visit id is still a
  // placeholder, so the service works from one whose entering named none.
  d.receive({d.event("queue.entered", "E-LOOSE",
                     {{"entry_id", "E-LOOSE"}, {"visit_id", ""}, {"patient_id", "P-1"}, {"ticket_number", "ABC-T-000500"},
                      {"department_code", "OPD"}, {"priority", "standard"}},
                     "2026-03-04T05:00:00.000Z")});
  const EventEnvelope called = d.visits.call("E-LOOSE", kReception, std::nullopt);
  // The empty visit id must become an absent correlation. Passing "" through would tie together
  // unrelated events that have no visit.
  EXPECT_EQ(called.correlationId(), std::nullopt);
  EXPECT_EQ(called.causationId(), std::nullopt);
}

TEST_F(VisitServiceTest, AppointmentChanges) {
  const std::string ada = d.registered("Okafor");
  // Each id gets one state to test: APT-S stays scheduled, APT-C is confirmed, APT-N becomes a
  // no-show, APT-X is cancelled and APT-M is kept for the arrival at the end. The start lies an
  // hour before the clock set below, so the no-show is allowed.
  for (const char* id : {"APT-S", "APT-C", "APT-N", "APT-X", "APT-M"}) {
    d.receive({booking(id, ada, "2026-03-04T05:00:00.000Z")});
  }
  d.at("2026-03-04T06:00:00.000Z");
  d.visits.confirm("APT-C", kReception);
  d.visits.markNoShow("APT-N", kReception);
  d.visits.cancelAppointment("APT-X", kReception, " patient travelled ");
  // Only a change has arrived for this one: a placeholder.
  d.receive({d.event("appointment.confirmed", "APT-P", {{"appointment_id", "APT-P"}}, "2026-03-04T05:00:00.000Z")});

  // The stored status no_show is shown as "no show" in these messages. The bad reasons are paired
  // with an unknown appointment so that the message reveals which check runs first.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      // The reasons are checked before the appointment is read.
      {[&] { d.visits.reschedule("APT-NOWHERE", kReception, "  ", parseTime("2026-03-05T09:00:00Z")); },
       "Give a reason for moving the appointment. [reason: Give a reason.]"},
      {[&] { d.visits.cancelAppointment("APT-NOWHERE", kReception, ""); },
       "Give a reason for cancelling the appointment. [reason: Give a reason.]"},
      {[&] { d.visits.confirm("APT-NOWHERE", kReception); }, "That appointment is not on this device yet."},
      {[&] { d.visits.confirm("APT-P", kReception); }, "That appointment is not on this device yet."},
      {[&] { d.visits.arrive("APT-P", kReception, "OPD"); }, "That appointment is not on this device yet."},
      {[&] { d.visits.confirm("APT-C", kReception); },
       "This appointment is confirmed; only a scheduled one can be confirmed."},
      {[&] { d.visits.cancelAppointment("APT-N", kReception, "late"); },
       "This appointment is no show; it cannot be cancelled."},
      {[&] { d.visits.reschedule("APT-X", kReception, "later", parseTime("2026-03-05T09:00:00Z")); },
       "This appointment is cancelled; book a new one instead."},
      {[&] { d.visits.arrive("APT-N", kReception, "OPD"); }, "This appointment is no show; it cannot be arrived."},
      {[&] { d.visits.markNoShow("APT-X", kReception); }, "This appointment is cancelled; it cannot be a no-show."},
      // A refused opening undoes the arrival too.
      {[&] { d.visits.arrive("APT-S", kReception, " "); },
       "Choose the department to send the patient to. [department: Choose a department.]"},
  };
  const std::string before = d.written();
  for (const auto& [operation, refusal] : cases) EXPECT_EQ(visitRefusalOf(operation), refusal);
  EXPECT_EQ(d.written(), before);
  // The arrival with a blank department failed while opening its visit, and the appointment must
  // still be scheduled so that the desk can try again.
  EXPECT_EQ(d.visits.appointment("APT-S")->status, "scheduled");

  // Moving a confirmed appointment, into the past even, makes it scheduled again.
  const EventEnvelope moved =
      d.visits.reschedule("APT-C", kReception, " clinic closed ", parseTime("2026-03-01T10:30:00+01:00"));
  EXPECT_EQ(dumpJson(moved.payload()),
            R"({"appointment_id":"APT-C","starts_at":"2026-03-01T09:30:00.000Z","reason":"clinic closed"})");
  EXPECT_EQ(moved.correlationId(), std::nullopt);
  EXPECT_EQ(d.visits.appointment("APT-C")->status, "scheduled");
  EXPECT_EQ(d.visits.appointment("APT-X")->status, "cancelled");

  // After an arrival, the appointment's events are correlated with its visit.
  const OpenedVisit arrived = d.visits.arrive("APT-M", kReception, "OPD");
  // An arrived appointment cannot be confirmed directly, since only a scheduled one can. This
  // received move makes it scheduled again while keeping its visit id, and that id becomes the
  // correlation of the confirmation below.
  d.receive({d.event("appointment.rescheduled", "APT-M",
                     {{"appointment_id", "APT-M"}, {"starts_at", "2026-03-06T09:00:00.000Z"}, {"reason", "r"}},
                     "2026-03-04T06:30:00.000Z")});
  d.at("2026-03-04T07:00:00.000Z");
  EXPECT_EQ(d.visits.confirm("APT-M", kReception).correlationId(), arrived.visitId);

  // Lists: the patient's latest start first, the placeholder left out.
  std::vector<std::string> ofPatient;
  for (const Appointment& a : d.visits.appointmentsOf(ada)) ofPatient.push_back(a.appointmentId);
  // APT-M now starts on 6 March and comes first; APT-C was moved back to 1 March and comes last.
  // The other three share one start, so they fall in descending id order: X, S, N. Cancelled and
  // no-show appointments stay in the list.
  EXPECT_EQ(ofPatient, (std::vector<std::string>{"APT-M", "APT-X", "APT-S", "APT-N", "APT-C"}));
}

TEST_F(VisitServiceTest, ArrivingABookingWithoutItsEventIdHasNoCause) {
  const std::string ada = d.registered("Okafor");
  d.receive({booking("APT-1", ada, "2026-03-04T05:00:00.000Z")});
  // Blanks the stored id directly, since a received booking fills it in. An empty id must give a
  // visit with no cause, not one whose cause is an empty string.
  d.engine.db->exec("UPDATE appointments SET booked_event_id = '' WHERE appointment_id = 'APT-1'");
  const OpenedVisit arrived = d.visits.arrive("APT-1", kReception, "OPD");
  EXPECT_EQ(arrived.events[0].causationId(), std::nullopt);
}

TEST_F(VisitServiceTest, ABookedFirstVisitIsNotAFollowUp) {
  const std::string ada = d.registered("Okafor");
  for (const char* id : {"APT-1", "APT-2", "APT-3"}) d.receive({booking(id, ada, "2026-03-04T05:00:00.000Z")});
  d.at("2026-03-04T06:00:00.000Z");
  // Newly registered: the first arrival is an outpatient visit; a cancelled
  // visit is no earlier visit; once seen, the next arrival is a follow-up.
  const OpenedVisit first = d.visits.arrive("APT-1", kReception, "OPD");
  EXPECT_EQ(first.events[0].payload().at("type"), "outpatient");
  // The cancellation matters to the next step: had this visit counted as an earlier one, the
  // second arrival would be a follow-up.
  d.visits.cancel(first.visitId, kReception, "wrong clinic");
  const OpenedVisit second = d.visits.arrive("APT-2", kReception, "OPD");
  EXPECT_EQ(second.events[0].payload().at("type"), "outpatient");
  d.visits.complete(second.visitId, kReception, "completed");
  EXPECT_EQ(d.visits.arrive("APT-3", kReception, "OPD").events[0].payload().at("type"), "follow_up");
}

TEST(StartOfLocalDayTest, FollowsTheOffset) {
  test::ReceptionDevice d;
  // The device starts one hour ahead of UTC, and the expected values below rest on that until the
  // offset is changed.
  EXPECT_EQ(d.visits.utcOffsetMinutes(), 60);
  // The local day 2026-03-07 begins at 23:00 UTC the day before.
  EXPECT_EQ(d.visits.startOfLocalDay(parseTime("2026-03-07T12:00:00Z")), "2026-03-06T23:00:00.000Z");
  // At 23:30 UTC it is already 00:30 on 7 March locally, so the result is the same as for noon on
  // the 7th, although the UTC dates differ.
  EXPECT_EQ(d.visits.startOfLocalDay(parseTime("2026-03-06T23:30:00Z")), "2026-03-06T23:00:00.000Z");
  // One millisecond before local midnight still belongs to 6 March, which began at 23:00 UTC on
  // the 5th.
  EXPECT_EQ(d.visits.startOfLocalDay(parseTime("2026-03-06T22:59:59.999Z")), "2026-03-05T23:00:00.000Z");
  d.visits.setUtcOffsetMinutes(-90);
  // At 90 minutes behind, 01:00 UTC on the 7th is 23:30 on the 6th. That local day began at 00:00,
  // which is 01:30 UTC on the 6th, so negative offsets and part hours must both work.
  EXPECT_EQ(d.visits.startOfLocalDay(parseTime("2026-03-07T01:00:00Z")), "2026-03-06T01:30:00.000Z");
}

}  // namespace
}  // namespace morvanta
