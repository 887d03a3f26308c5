/*
 * Feeds made-up visit, queue and appointment events to a receiving device and checks the rows they
 * leave behind. Events builds the envelopes, receive() stores and applies them, and the fixture's
 * lookups read the rows back. The rule behind most tests is that the rows depend on the times of
 * the events and not on the order in which they arrive. So events come early, late, twice or with
 * a changed time, and the outcome is compared with a rebuild, another order or a fresh device.
 */
#include "visits/visit_projector.h"

#include <gtest/gtest.h>

#include <functional>

#include "clinical/clinical_rows.h"
#include "visit_fixture.h"
#include "visits/visit_report_lines.h"
#include "visits/visit_rows.h"
#include "row_text.h"

namespace morvanta {
namespace {

using test::VisitDevice;

// Puts a clock time on the one day used here: "09:05" becomes "2026-03-04T09:05:00.000Z". The hour
// needs its leading zero.
std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

// The visits' report lines, kept as the visits and their entries are
// written, are those a plain read of them gives.
void expectReportLinesOfThePlainRead(VisitDevice& on) {
  const auto rowsOf = [&](const std::string& sql) { return test::rowsOf(*on.engine.db, sql); };
  // Both sides are sorted by the same three columns, so only the content can differ. A change to a
  // visit or an entry that failed to refresh its line would show up here.
  EXPECT_EQ(rowsOf("SELECT * FROM visit_report_lines ORDER BY 1, 2, 3"),
            rowsOf(VisitReportLines::plainSelect() + " ORDER BY 1, 2, 3"));
}

// Builds events without delivering them: nothing reaches a table until a device receives the
// event. Events made through one device may therefore be given to another, as the tests of arrival
// order do.
struct Events {
  VisitDevice& d;
  EventEnvelope opened(const std::string& visit, const std::string& patient, const std::string& clock,
                       const std::string& type = "outpatient") {
    return d.event("visit.opened", visit,
                   {{"visit_id", visit}, {"patient_id", patient}, {"type", type}, {"tariff_schedule_id", nullptr},
                    {"hmo_scheme_id", nullptr}, {"hmo_enrollee_number", nullptr}, {"department_code", "OPD"},
                    {"opened_at_device", "DEV-B-654321"}},
                   at(clock));
  }
  // The patient is P-1 whatever visit is named.
  EventEnvelope entered(const std::string& entry, const std::string& visit, const std::string& clock,
                        const std::string& priority = "standard", const std::string& department = "OPD",
                        const std::string& ticket = "MVH-T-000001") {
    return d.event("queue.entered", entry,
                   {{"entry_id", entry}, {"visit_id", visit}, {"patient_id", "P-1"}, {"ticket_number", ticket},
                    {"department_code", department}, {"priority", priority}, {"entered_at_device", "DEV-B-654321"}},
                   at(clock));
  }
  // Keys in extra are added to the payload and replace those of the same name. Without extra the
  // payload holds the entry id alone.
  EventEnvelope queue(const std::string& type, const std::string& entry, const std::string& clock, Json extra = {}) {
    Json p = {{"entry_id", entry}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return d.event("queue." + type, entry, p, at(clock));
  }
  EventEnvelope triaged(const std::string& visit, const std::string& category, const std::string& clock,
                        Json vitals = Json::object()) {
    return d.event("visit.triaged", visit, {{"visit_id", visit}, {"category", category}, {"vitals", vitals},
                                            {"notes", nullptr}},
                   at(clock));
  }
  EventEnvelope completed(const std::string& visit, const std::string& outcome, const std::string& clock) {
    return d.event("visit.completed", visit, {{"visit_id", visit}, {"outcome", outcome}}, at(clock));
  }
  EventEnvelope cancelled(const std::string& visit, const std::string& reason, const std::string& clock) {
    return d.event("visit.cancelled", visit, {{"visit_id", visit}, {"reason", reason}}, at(clock));
  }
  // No duration is set, which leaves the projector to supply its own; a caller that wants one
  // passes duration_minutes in extra.
  EventEnvelope booked(const std::string& id, const std::string& clock, Json extra = {}) {
    Json p = {{"appointment_id", id}, {"patient_id", "P-1"}, {"clinician_user_id", "U-DOC"}, {"resource", nullptr},
              {"starts_at", at("14:00")}, {"type", "Review"}, {"notes", nullptr}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return d.event("appointment.booked", id, p, at(clock));
  }
  EventEnvelope change(const std::string& type, const std::string& id, const std::string& clock, Json extra = {}) {
    Json p = {{"appointment_id", id}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return d.event("appointment." + type, id, p, at(clock));
  }
  // A recall has no id of its own. It is filed under its visit, so a second one for the same visit
  // competes with the first.
  EventEnvelope recall(const std::string& visit, const std::string& clock, const std::string& on = "2026-04-01") {
    return d.event("visit.recall_set", visit,
                   {{"visit_id", visit}, {"patient_id", "P-1"}, {"recall_on", on}, {"reason", "Review results"}},
                   at(clock));
  }
};

struct VisitProjectorTest : ::testing::Test {
  VisitDevice d;
  // Holds a reference to d, so d has to stay declared before it.
  Events ev{d};
  // The four lookups dereference the result unchecked; ask only for rows that the events received
  // so far must have made.
  Visit visit(const std::string& id) { return *rows::find<Visit>(*d.engine.db, id); }
  QueueEntry entry(const std::string& id) { return *rows::find<QueueEntry>(*d.engine.db, id); }
  Appointment appointment(const std::string& id) { return *rows::find<Appointment>(*d.engine.db, id); }
  Recall recall(const std::string& visitId) { return *rows::find<Recall>(*d.engine.db, visitId); }
};

TEST(VisitVocabularyTest, TerminalVisitsAndOpenEntries) {
  struct Case {
    const char* status;
    bool terminal;
    bool open;
  };
  // Every word goes through both predicates, so a closed visit's status must not pass for an open
  // entry, nor the reverse. Unknown and empty words are neither.
  for (const Case& c : std::vector<Case>{{"registered", false, false},
                                         {"in_consultation", false, false},
                                         {"completed", true, false},
                                         {"admitted", true, false},
                                         {"referred", true, false},
                                         {"cancelled", true, false},
                                         {"waiting", false, true},
                                         {"called", false, true},
                                         {"in_room", false, true},
                                         {"done", false, false},
                                         {"transferred", false, false},
                                         {"left", false, false},
                                         {"discharged", false, false},
                                         {"", false, false}}) {
    EXPECT_EQ(VisitProjector::isTerminalVisit(c.status), c.terminal) << c.status;
    EXPECT_EQ(VisitProjector::isOpenEntry(c.status), c.open) << c.status;
  }
}

TEST_F(VisitProjectorTest, CalledBeforeEnteredIsCompletedByTheEntry) {
  // The call arrives before the entry it belongs to. The row is made at once with what the call
  // knows, status and room, and the rest stays empty or at "standard".
  d.receive({ev.queue("called", "E-1", "09:05", {{"room", "Room 3"}})});
  QueueEntry early = entry("E-1");
  EXPECT_EQ(early.status, "called");
  EXPECT_EQ(early.enteredAt, "");
  EXPECT_EQ(early.ticketNumber, "");
  EXPECT_EQ(early.departmentCode, "");
  EXPECT_EQ(early.visitId, "");
  EXPECT_EQ(early.priority, "standard");
  EXPECT_EQ(early.room, "Room 3");

  // The entry was made at 09:01 but arrives after the 09:05 call. It fills in the empty columns
  // and leaves the status and the later update time alone.
  d.receive({ev.opened("V-1", "P-1", "09:00"), ev.entered("E-1", "V-1", "09:01")});
  QueueEntry full = entry("E-1");
  EXPECT_EQ(full.status, "called");
  EXPECT_EQ(full.enteredAt, at("09:01"));
  EXPECT_EQ(full.ticketNumber, "MVH-T-000001");
  EXPECT_EQ(full.departmentCode, "OPD");
  EXPECT_EQ(full.calledAt, at("09:05"));
  EXPECT_EQ(full.updatedAt, at("09:05"));
  EXPECT_EQ(visit("V-1").status, "queued");
}

TEST_F(VisitProjectorTest, PlaceholdersHoldEmptyCreatingColumns) {
  // Neither the visit's opening nor the booking has arrived. Both changes still make a row, so
  // that nothing is lost while the creating event is under way.
  d.receive({ev.triaged("V-9", "urgent", "09:05"), ev.change("confirmed", "A-9", "09:06")});
  Visit v = visit("V-9");
  EXPECT_EQ(v.status, "triaged");  // the triage still moves the status up
  EXPECT_EQ(v.openedAt, "");
  EXPECT_EQ(v.patientId, "");
  EXPECT_EQ(v.type, "");
  EXPECT_EQ(v.departmentCode, "");
  EXPECT_EQ(v.openedAtDevice, "");
  EXPECT_EQ(v.openedEventId, "");
  EXPECT_EQ(v.triageCategory, "urgent");
  EXPECT_EQ(v.updatedAt, at("09:05"));
  Appointment a = appointment("A-9");
  // Zero stands for a duration not known yet; the 15 minutes come only with the booking.
  EXPECT_EQ(a.durationMinutes, 0);
  EXPECT_EQ(a.status, "confirmed");
  EXPECT_EQ(a.patientId, "");
  EXPECT_EQ(a.startsAt, "");
  EXPECT_EQ(a.bookedAt, "");
  EXPECT_EQ(a.bookedEventId, "");

  // The booking completes the row; without a duration it takes 15 minutes.
  d.receive({ev.booked("A-9", "09:00")});
  // The booking is stamped 09:00, before the confirmation at 09:06. It supplies patient, start and
  // duration but doesn't take the status back.
  a = appointment("A-9");
  EXPECT_EQ(a.durationMinutes, 15);
  EXPECT_EQ(a.patientId, "P-1");
  EXPECT_EQ(a.startsAt, at("14:00"));
  EXPECT_EQ(a.status, "confirmed");
}

TEST_F(VisitProjectorTest, VisitEndings) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> endings;  // type and time
    const char* status;
    std::optional<std::string> outcome;
    std::optional<std::string> reason;
    const char* entryStatus;
  };
  // The ending with the later time wins, whichever arrives first, and replaces the other entirely:
  // a cancellation at 10:05 removes the outcome of the completion at 10:00, and the reverse
  // removes the cancel reason. An outcome such as "left" has no visit status of its own and gives
  // "completed".
  const std::vector<Case> cases = {
      {"completed then cancelled later", {{"completed", "10:00"}, {"cancelled", "10:05"}}, "cancelled",
       std::nullopt, "Wrong patient", "left"},
      {"cancelled later arriving first", {{"cancelled", "10:05"}, {"completed", "10:00"}}, "cancelled",
       std::nullopt, "Wrong patient", "left"},
      {"times swapped", {{"completed", "10:05"}, {"cancelled", "10:00"}}, "completed", "completed", std::nullopt,
       "done"},
      {"admitted", {{"admitted", "10:00"}}, "admitted", "admitted", std::nullopt, "done"},
      {"left gives completed", {{"left", "10:00"}}, "completed", "left", std::nullopt, "done"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string v = "V-" + std::to_string(++n), e = "E-" + std::to_string(n);
    d.receive({ev.opened(v, "P-1", "09:00"), ev.entered(e, v, "09:01")});
    // Received one by one, so the order in the table is the order of arrival.
    for (const auto& [type, clock] : c.endings) {
      d.receive({std::string(type) == "cancelled" ? ev.cancelled(v, "Wrong patient", clock)
                                                  : ev.completed(v, type, clock)});
    }
    Visit row = visit(v);
    EXPECT_EQ(row.status, c.status) << c.name;
    EXPECT_EQ(row.outcome, c.outcome) << c.name;
    EXPECT_EQ(row.cancelReason, c.reason) << c.name;
    QueueEntry q = entry(e);
    EXPECT_EQ(q.status, c.entryStatus) << c.name;
    // The visit's ending also ends its waiting entry. Time, event id and reason on the entry must
    // follow the ending that won, not the one that first closed it.
    EXPECT_EQ(q.doneAt, row.completedAt) << c.name;
    EXPECT_EQ(q.endedEventId, row.completedEventId) << c.name;
    EXPECT_EQ(q.leftReason, c.reason) << c.name;
  }
}

TEST_F(VisitProjectorTest, AClosedVisitOnlyMovesToALaterClosingAndEndsOnlyEarlierEntries) {
  // The visit closes at 10:00, and a triage at 10:10 and a second entry at 10:20 still follow.
  // They set the category and the update time but do not reopen the visit.
  d.receive({ev.opened("V-1", "P-1", "09:00"), ev.entered("E-1", "V-1", "09:01"), ev.completed("V-1", "completed", "10:00"),
             ev.triaged("V-1", "emergency", "10:10"), ev.entered("E-2", "V-1", "10:20")});
  EXPECT_EQ(visit("V-1").status, "completed");
  EXPECT_EQ(visit("V-1").triageCategory, "emergency");
  EXPECT_EQ(visit("V-1").updatedAt, at("10:20"));
  EXPECT_EQ(entry("E-1").status, "done");
  // Triaged after the entry ended: its entered priority stands.
  EXPECT_EQ(entry("E-1").priority, "standard");
  // Entered after the completion: not ended by it.
  EXPECT_EQ(entry("E-2").status, "waiting");
  // Entered as standard at 10:20, after the triage at 10:10: an entry takes over the visit's
  // earlier triage.
  EXPECT_EQ(entry("E-2").priority, "emergency");
}

TEST_F(VisitProjectorTest, TriagePriorities) {
  struct Case {
    const char* entered;
    std::vector<const char*> triages;  // one a minute from 09:05
    const char* priority;
  };
  // The last triage decides, not the most serious one: emergency followed by standard brings an
  // entry back to standard. The priority it was entered with is the floor, so an urgent entry
  // stays urgent after a standard triage. A word outside the known ones is kept.
  const std::vector<Case> cases = {
      {"standard", {"emergency"}, "emergency"},
      {"standard", {"emergency", "urgent"}, "urgent"},
      {"standard", {"emergency", "urgent", "standard"}, "standard"},
      {"urgent", {"standard"}, "urgent"},
      {"urgent", {"emergency"}, "emergency"},
      {"lowest", {}, "lowest"},  // kept as given
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string v = "V-" + std::to_string(++n), e = "E-" + std::to_string(n);
    d.receive({ev.opened(v, "P-1", "09:00"), ev.entered(e, v, "09:01", c.entered)});
    int minute = 5;
    // The minute is a single digit put behind "09:0", so a row can hold five triages at most, from
    // 09:05 to 09:09.
    for (const char* category : c.triages) d.receive({ev.triaged(v, category, "09:0" + std::to_string(minute++))});
    EXPECT_EQ(entry(e).priority, c.priority) << n;
    if (!c.triages.empty()) {
      // The visit records the category as given, even where the entry keeps a higher priority.
      EXPECT_EQ(visit(v).triageCategory, c.triages.back()) << n;
    }
  }
}

TEST_F(VisitProjectorTest, TriageVitalsAndStatusAfterTheRoom) {
  // The patient is in the room at 09:05, so the triage at 09:07 sets the category but must not
  // move the status back to triaged. Of the three readings one is a text.
  d.receive({ev.opened("V-1", "P-1", "09:00"), ev.entered("E-1", "V-1", "09:01"), ev.queue("in_room", "E-1", "09:05"),
             ev.triaged("V-1", "urgent", "09:07", {{"systolic", 120}, {"temperature_c", 368}, {"spo2", "97"}})});
  EXPECT_EQ(visit("V-1").status, "in_consultation");
  EXPECT_EQ(visit("V-1").triageCategory, "urgent");
  Statement s = d.engine.db->prepareOnce(Vital::table().select());
  ASSERT_TRUE(s.step());
  Vital row = Vital::table().read(s);
  // Ends the open read before further events are written to the same database.
  s.reset();
  EXPECT_EQ(row.visitId, "V-1");
  EXPECT_EQ(row.recordedAt, at("09:07"));
  EXPECT_EQ(row.recordedBy, "U-NURSE");
  EXPECT_EQ(row.category, "urgent");
  EXPECT_EQ(row.source, "triage");
  EXPECT_EQ(row.systolic, 120);
  EXPECT_EQ(row.temperatureTenths, 368);
  EXPECT_EQ(row.spo2, std::nullopt);  // a text is no reading
  EXPECT_EQ(row.diastolic, std::nullopt);
  EXPECT_EQ(row.notes, std::nullopt);

  // Signed events carry no fractions; a reader meets them all the same.
  Json loose = ev.triaged("V-2", "emergency", "09:30").toJson();
  loose["payload"]["vitals"] = {{"pulse", 88.9}, {"temperature_c", -36.8}, {"weight_g", 1e30}};
  // Handed straight to the projector, since the changed payload is not the one the device's event
  // was made with. 1e30 lies far beyond the 64-bit limit of about 9.2e18 and has to be caught
  // before it is converted.
  VisitProjector().apply(*d.engine.db, EventEnvelope::fromJson(loose));
  Statement s2 = d.engine.db->prepareOnce("SELECT pulse, temperature_tenths, weight_g FROM vitals WHERE visit_id = 'V-2'");
  ASSERT_TRUE(s2.step());
  EXPECT_EQ(s2.int64(0), 88);   // cut towards zero
  EXPECT_EQ(s2.int64(1), -36);
  EXPECT_TRUE(s2.isNull(2));    // past 64 bits: no reading
  s2.reset();

  // A triage without a category, and a vitals value that is no object.
  d.receive({d.event("visit.triaged", "V-3", {{"visit_id", "V-3"}, {"vitals", "high"}}, at("09:30"))});
  // The triage still gets its row: the category falls back to "standard" and every reading asked
  // for here is null.
  Statement s3 = d.engine.db->prepareOnce("SELECT category, systolic FROM vitals WHERE visit_id = 'V-3'");
  ASSERT_TRUE(s3.step());
  EXPECT_EQ(s3.text(0), "standard");
  EXPECT_TRUE(s3.isNull(1));
}

TEST_F(VisitProjectorTest, ATransferLeavesTwoEntries) {
  // The transfer and the new entry share the time 09:10. The old entry ends and points to the new
  // one, and each keeps its own department.
  d.receive({ev.opened("V-1", "P-1", "09:00"), ev.entered("E-1", "V-1", "09:01"),
             ev.queue("transferred", "E-1", "09:10", {{"to_department_code", "LAB"}, {"new_entry_id", "E-2"}}),
             ev.entered("E-2", "V-1", "09:10", "standard", "LAB", "MVH-T-000002")});
  EXPECT_EQ(entry("E-1").status, "transferred");
  EXPECT_EQ(entry("E-1").transferredTo, "E-2");
  EXPECT_EQ(entry("E-1").doneAt, at("09:10"));
  EXPECT_EQ(entry("E-2").status, "waiting");
  EXPECT_EQ(entry("E-2").departmentCode, "LAB");
}

TEST_F(VisitProjectorTest, AppointmentChangesAgainstTheBooking) {
  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, const char*>> events;  // type ("booked" or a change) and time
    const char* status;
  };
  // A change counts even when it is stamped before the booking, as two devices' clocks may
  // disagree: the booking at 10:00 does not undo the cancellation of 09:59. Between two changes
  // the later time wins, so a confirmation at 10:00 stands against a cancellation at 09:00 in
  // either order of arrival.
  const std::vector<Case> cases = {
      // A change stamped before the booking, whichever arrives first.
      {"cancel 09:59 after booking 10:00", {{"booked", "10:00"}, {"cancelled", "09:59"}}, "cancelled"},
      {"cancel 09:59 before booking 10:00", {{"cancelled", "09:59"}, {"booked", "10:00"}}, "cancelled"},
      {"cancel after the booking, arriving first", {{"cancelled", "10:30"}, {"booked", "10:00"}}, "cancelled"},
      {"confirm 10:00 then cancel 09:00", {{"booked", "08:00"}, {"confirmed", "10:00"}, {"cancelled", "09:00"}},
       "confirmed"},
      {"cancel 09:00 then confirm 10:00", {{"booked", "08:00"}, {"cancelled", "09:00"}, {"confirmed", "10:00"}},
       "confirmed"},
      {"no-show by the patient", {{"booked", "08:00"}, {"no_show", "15:00"}}, "no_show"},
      {"cancelled by the patient", {{"booked", "08:00"}, {"cancelled_by_patient", "09:00"}}, "cancelled"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "A-" + std::to_string(++n);
    for (const auto& [type, clock] : c.events) {
      d.receive({std::string(type) == "booked" ? ev.booked(id, clock) : ev.change(type, id, clock)});
    }
    EXPECT_EQ(appointment(id).status, c.status) << c.name;
  }

  // Moving the appointment changes its start alone; the 30 minutes and the time of booking stay.
  // The arrival adds the visit it led to.
  d.receive({ev.booked("A-R", "08:00", {{"duration_minutes", 30}}), ev.change("rescheduled", "A-R", "09:00", {{"starts_at", at("16:00")}}),
             ev.change("arrived", "A-R", "16:01", {{"visit_id", "V-7"}})});
  Appointment r = appointment("A-R");
  EXPECT_EQ(r.startsAt, at("16:00"));
  EXPECT_EQ(r.status, "arrived");
  EXPECT_EQ(r.visitId, "V-7");
  EXPECT_EQ(r.durationMinutes, 30);
  EXPECT_EQ(r.updatedAt, at("16:01"));
  EXPECT_EQ(r.bookedAt, at("08:00"));
}

TEST_F(VisitProjectorTest, Recalls) {
  // The patient's visits build up to V-0 at 07:00, V-1 at 08:00, V-2 at 10:00 and V-3 at 11:00. A
  // recall is satisfied by the first of them opened after the recall was set; the date it asks for
  // plays no part.
  d.receive({ev.opened("V-1", "P-1", "08:00"), ev.opened("V-0", "P-1", "07:00")});
  d.receive({ev.recall("V-1", "09:00")});
  // Only visit of the patient after the recall: none; an earlier one never satisfies it.
  EXPECT_EQ(recall("V-1").satisfiedByVisitId, std::nullopt);
  d.receive({ev.opened("V-3", "P-1", "11:00")});
  EXPECT_EQ(recall("V-1").satisfiedByVisitId, "V-3");
  // An earlier visit after the recall arriving late is the first one.
  d.receive({ev.opened("V-2", "P-1", "10:00")});
  EXPECT_EQ(recall("V-1").satisfiedByVisitId, "V-2");

  // A recall arriving after a later visit is satisfied at once.
  d.receive({ev.recall("V-0", "07:30")});
  EXPECT_EQ(recall("V-0").satisfiedByVisitId, "V-1");
  // A later recall of the same visit replaces it; an earlier one is ignored.
  d.receive({ev.recall("V-0", "10:30", "2026-05-01")});
  // Set at 10:30, the new recall is decided afresh: V-1 and V-2 were opened before it, so V-3 at
  // 11:00 now satisfies it.
  EXPECT_EQ(recall("V-0").recallOn, "2026-05-01");
  EXPECT_EQ(recall("V-0").satisfiedByVisitId, "V-3");
  // Stamped 07:45, before the recall of 10:30 that is already kept, so its date is not taken
  // although it arrives last.
  d.receive({ev.recall("V-0", "07:45", "2026-04-15")});
  EXPECT_EQ(recall("V-0").recallOn, "2026-05-01");
  d.receive({ev.recall("V-3", "12:00")});
  EXPECT_EQ(recall("V-3").satisfiedByVisitId, std::nullopt);
}

TEST_F(VisitProjectorTest, EdgeCaseSetsComeOutTheSameInEveryOrder) {
  // Each set is run alone on its own device, which is why ids such as V-6 may appear in more than
  // one. Keep new sets small: n events have n! orders, 120 for five and 720 for six.
  const std::vector<std::vector<EventEnvelope>> sets = {
      // A visit's whole day: six events, all 720 orders.
      {ev.opened("V-1", "P-1", "09:00"), ev.entered("E-1", "V-1", "09:01"), ev.triaged("V-1", "emergency", "09:05"),
       ev.queue("called", "E-1", "09:10", {{"room", "3"}}), ev.queue("in_room", "E-1", "09:12"),
       ev.completed("V-1", "completed", "09:30")},
      // Two entries for one entry id, a call, and a transfer.
      {ev.entered("E-2", "V-2", "09:00"), ev.entered("E-2", "V-2", "09:02", "urgent", "LAB", "MVH-T-000009"),
       ev.queue("called", "E-2", "09:05"),
       ev.queue("transferred", "E-2", "09:10", {{"to_department_code", "XRAY"}, {"new_entry_id", "E-3"}}),
       ev.entered("E-3", "V-2", "09:10", "standard", "XRAY")},
      // A completion and a later cancellation of a waiting patient's visit.
      {ev.opened("V-3", "P-1", "09:00"), ev.entered("E-4", "V-3", "09:01"), ev.completed("V-3", "completed", "10:00"),
       ev.cancelled("V-3", "Duplicate", "10:05")},
      // Three triages of one entry.
      {ev.entered("E-5", "V-5", "09:00"), ev.triaged("V-5", "emergency", "09:05"), ev.triaged("V-5", "urgent", "09:10"),
       ev.triaged("V-5", "standard", "09:15")},
      // Bookings with changes stamped before them.
      {ev.booked("A-1", "10:00"), ev.change("cancelled", "A-1", "09:59"), ev.booked("A-2", "08:00"),
       ev.change("confirmed", "A-2", "10:00"), ev.change("cancelled", "A-2", "09:00")},
      // A recall is satisfied by the first visit after it, whichever came first.
      {ev.opened("V-6", "P-1", "08:00"), ev.recall("V-6", "09:00"), ev.opened("V-7", "P-1", "10:00"),
       ev.opened("V-8", "P-1", "11:00")},
      // A later recall of the same visit, with no visit after it: open.
      {ev.opened("V-6", "P-1", "08:00"), ev.recall("V-6", "09:00"), ev.opened("V-7", "P-1", "10:00"),
       ev.recall("V-6", "10:30")},
      // The patient in the room before the entry arrived: in consultation.
      {ev.opened("V-10", "P-1", "09:00"), ev.entered("E-10", "V-10", "09:01"), ev.queue("in_room", "E-10", "09:05")},
      // Two desks apart: one moves the appointment twice, the other cancels it in between.
      {ev.booked("A-3", "08:00"), ev.change("rescheduled", "A-3", "09:00", {{"starts_at", at("16:00")}}),
       ev.change("cancelled", "A-3", "09:30"), ev.change("rescheduled", "A-3", "09:10", {{"starts_at", at("17:00")}})},
      // One marks the patient arrived, the other cancels after it.
      {ev.booked("A-4", "08:00"), ev.change("arrived", "A-4", "09:00", {{"visit_id", "V-11"}}),
       ev.change("cancelled", "A-4", "09:30")},
      // An entry entered on one visit and, earlier, on another, which takes
      // it over: the first visit's report line stands alone again.
      {ev.opened("V-12", "P-1", "08:00"), ev.opened("V-13", "P-1", "08:30", "emergency"),
       ev.entered("E-12", "V-12", "09:01"), ev.entered("E-12", "V-13", "09:00"), ev.queue("left", "E-12", "09:40")},
  };
  for (const auto& events : sets) {
    VisitDevice device;  // a log of this set alone, for the rebuild
    // The callback adds the check of the report lines to the comparison of the tables, as those
    // lines are kept up by the writes to visits and entries.
    test::expectSameInEveryOrder(device.replay(), events, test::kVisitTables, {}, {},
                                 [&] { expectReportLinesOfThePlainRead(device); });
    // Stops at the first set that fails, since one fault could otherwise be reported for hundreds
    // of orders.
    if (HasFailure()) return;
  }

  // Eight events of visits, queues and appointments together, in the rotations.
  VisitDevice device;
  // All orders of eight events would be 40,320. The rotations give each event a turn at arriving
  // first.
  test::expectSameInEveryOrder(
      device.replay(),
      {ev.opened("V-9", "P-2", "09:00"), ev.entered("E-9", "V-9", "09:01"), ev.queue("called", "E-9", "09:04"),
       ev.triaged("V-9", "urgent", "09:06"), ev.queue("done", "E-9", "09:20"), ev.booked("A-9", "10:00"),
       ev.change("cancelled", "A-9", "09:59"), ev.cancelled("V-9", "Left", "09:40")},
      test::kVisitTables);
}

TEST_F(VisitProjectorTest, ResetAndReplayKeepTheConsultationsReadings) {
  d.receive({ev.opened("V-1", "P-1", "09:00"), ev.triaged("V-1", "urgent", "09:05")});
  // Stands for a reading taken during the consultation. It has no event behind it here, so a
  // replay of the log could not bring it back.
  d.engine.db->exec(
      "INSERT INTO vitals (event_id, visit_id, recorded_at, recorded_by, category, source, pulse) "
      "VALUES ('EV-C', 'V-1', '2026-03-04T09:20:00.000Z', 'U-DOC', '', 'consultation', 80)");
  const std::string live = d.dump();
  VisitProjector().reset(*d.engine.db);
  // The one row left is the consultation's; the triage's reading goes, as the replay makes it
  // again.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM vitals"), 1);
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM visits"), 0);
  // Removes the mark of how far this projector has read. The rebuild then applies the log from its
  // beginning, and the rows must match those built live.
  d.engine.db->exec("DELETE FROM projection_cursors WHERE projector = 'visits'");
  d.engine.runner->rebuild();
  EXPECT_EQ(d.dump(), live);
}

TEST_F(VisitProjectorTest, AServerTimeMovesOnlyTheTimesTakenFromItsEvent) {
  const std::vector<EventEnvelope> events = {
      ev.opened("V-1", "P-1", "09:00"),          ev.entered("E-1", "V-1", "09:01"),
      ev.triaged("V-1", "urgent", "09:05"),      ev.queue("called", "E-1", "09:10"),
      ev.completed("V-1", "completed", "09:30"), ev.booked("A-1", "10:00"),
      ev.change("cancelled", "A-1", "09:59"),    ev.recall("V-1", "09:40")};
  d.receive(events);

  // Every event stamped two minutes after it was written: the rows are those
  // a device that only ever saw the stamped events holds.
  std::vector<EventEnvelope> later;
  for (const auto& e : events) {
    // Makes a copy of the event with a server time two minutes after the device's own corrected
    // time; the event id stays the same.
    later.push_back(VisitDevice::stamped(e, formatTime(parseTime(e.deviceTimeCorrected()) + std::chrono::minutes(2))));
  }
  // The same events a second time. They must not count as new ones, yet the times taken from them
  // move: the opening goes from 09:00 to 09:02.
  d.receive(later);
  EXPECT_EQ(visit("V-1").openedAt, at("09:02"));
  EXPECT_EQ(entry("E-1").enteredAt, at("09:03"));
  EXPECT_EQ(appointment("A-1").bookedAt, at("10:02"));
  VisitDevice fresh;
  fresh.receive(later);
  // Compares whole tables, so a time left behind in any column would show as well.
  EXPECT_EQ(d.dump(), fresh.dump());

  // A stamp earlier than the time first applied moves the opening, while
  // the visit's last change stays where it was.
  const std::string updated = visit("V-1").updatedAt;
  // Changes the time of the stored opening event alone, from 09:02 back to 08:50, without
  // receiving the event again.
  d.engine.store->adoptTimesOfRecord({{events[0].eventId(), at("08:50")}});
  EXPECT_EQ(visit("V-1").openedAt, at("08:50"));
  EXPECT_EQ(visit("V-1").updatedAt, updated);
}

TEST_F(VisitProjectorTest, OtherEventTypesChangeNothing) {
  d.receive({ev.opened("V-1", "P-1", "09:00")});
  const std::string before = d.dump();
  // Both types begin like known ones but mean nothing to the projector. E-1 has no row, and the
  // equal dump shows that none is made for it either.
  d.receive({d.event("visit.renamed", "V-1", {{"visit_id", "V-1"}}, at("09:10")),
             d.event("queue.shuffled", "E-1", {{"entry_id", "E-1"}}, at("09:10"))});
  EXPECT_EQ(d.dump(), before);
}

// Two reports of one fact whose order a time of record reverses, moving
// earlier: the latest stands, decided again whichever came first and
// whenever the time arrived.
TEST_F(VisitProjectorTest, TheLatestReportFollowsATimeOfRecordThatMoves) {
  struct Case {
    std::string label;
    std::vector<EventEnvelope> before;
    // The two competing events: a is the one whose time moves, b keeps its own.
    EventEnvelope a, b;
    // A function rather than a value, because the row can only be read once the events have been
    // applied.
    std::function<std::string()> kept;
    std::string expected;
  };
  // In every row a is stamped 09:40 and b 09:30, so a would win at first. Its time then moves to
  // 09:20 and b becomes the later one. The expected value is thus the outcome for b: the
  // cancellation at 09:30 stands against the referral, and a visit moved to 09:20 no longer comes
  // after the recall of 09:30.
  const std::vector<Case> cases = {
      {"a visit's ending", {ev.opened("V-1", "P-1", "08:00")}, ev.completed("V-1", "referred", "09:40"),
       ev.cancelled("V-1", "Opened twice", "09:30"),
       [&] { return visit("V-1").status + " " + visit("V-1").cancelReason.value_or(""); }, "cancelled Opened twice"},
      {"a recall", {ev.opened("V-1", "P-1", "08:00")}, ev.recall("V-1", "09:40", "2026-04-01"),
       ev.recall("V-1", "09:30", "2026-05-01"), [&] { return recall("V-1").recallOn; }, "2026-05-01"},
      {"an appointment's status", {ev.booked("AP-1", "08:00")}, ev.change("no_show", "AP-1", "09:40"),
       ev.change("confirmed", "AP-1", "09:30"), [&] { return appointment("AP-1").status; }, "confirmed"},
      // The first visit after a recall satisfies it as the times stand now.
      {"a visit that moves before the recall", {ev.opened("V-1", "P-1", "08:00")}, ev.opened("V-2", "P-1", "09:40"),
       ev.recall("V-1", "09:30"), [&] { return recall("V-1").satisfiedByVisitId.value_or("none"); }, "none"},
      {"a recall that moves before the visit", {ev.opened("V-1", "P-1", "08:00")}, ev.recall("V-1", "09:40"),
       ev.opened("V-2", "P-1", "09:30"), [&] { return recall("V-1").satisfiedByVisitId.value_or("none"); }, "V-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // visits.updated_at is named as the exception: it stays at the latest time once applied when a
    // stamp moves earlier, so it may depend on when the new time arrived.
    test::expectSameWhenATimeMoves(d.replay(), c.before, c.a, c.b, at("09:20"), test::kVisitTables,
                                   {"visits.updated_at"});
    EXPECT_EQ(c.kept(), c.expected);
    std::vector<EventEnvelope> all = c.before;
    all.insert(all.end(), {c.a, c.b});
    // The rows reuse ids such as V-1 on one device, so the events of this row have to go before
    // the next one starts.
    d.replay().forget(all);
  }
}

}  // namespace
}  // namespace morvanta
