/*
 * Sends incident events to a receiving device and checks the rows the projector leaves in the
 * tables for incidents, actions, marks and notes. The device's store takes events in batches, its
 * database keeps the result, and small readers fetch single rows back as values to compare. The
 * tests cover order of arrival, missing or mistyped values, events that come before the report
 * they belong to, and a time of record that changes once the cloud has taken an event. Whole
 * tables are compared as well as single fields, so a stray change elsewhere in a row also fails a
 * test.
 */
#include "governance/incidents_projector.h"

#include <gtest/gtest.h>

#include "governance/incident_rows.h"
#include "receiving_device.h"

namespace morvanta::test {
namespace {

// Used wherever whole tables are compared. A projected table missing from this list would escape
// both the order test and the time-of-record test.
const std::vector<std::string> kIncidentTables = {"incidents", "incident_actions", "incident_action_marks",
                                                  "incident_notes"};
// Events sent by this actor take their author from it where the payload names none, which is how
// the note further down comes to be noted by U-MGR.
const Actor kPortalManager{"U-MGR", "admin"};

// A complete report. Because it carries its own reported_by and occurred_at, the projector has no
// need to fall back on the event's actor or time; the mistyped report for I-2 covers those
// fallbacks.
Json reportOf(const std::string& id) {
  return {{"incident_id", id},
          {"category", "fall"},
          {"severity", "moderate"},
          {"occurred_at", "2026-03-04T09:30:00.000Z"},
          {"location", "Ward 2"},
          {"description", "Slipped by the sink"},
          {"immediate_action", "Checked for injury"},
          {"patient_id", nullptr},
          {"anonymous", false},
          {"receipt_sha256", nullptr},
          {"reported_by", "U-NURSE"}};
}

// The result of find is dereferenced unchecked, so the row must already exist when this is called.
// What comes back is a copy: read it again after further events, since it does not follow the
// database.
Incident incidentOf(ReceivingDevice& d, const std::string& id) {
  return *rows::find<Incident>(*d.engine.db, id);
}
IncidentAction actionOf(ReceivingDevice& d, const std::string& id) {
  return *rows::find<IncidentAction>(*d.engine.db, id);
}

// Competing events are mixed in on purpose: two closings, and three marks on one action, two of
// them at the same time. The rows must depend on the events' times and ids, not on the order they
// came in.
TEST(IncidentsProjector, EveryOrderOfArrivalGivesTheSameRows) {
  ReceivingDevice d;
  // Shared by two of the marks and names U-OWNER as the one who did it. The third mark has no
  // done_by, so its actor, U-OTHER, is taken instead.
  const Json mark = {{"action_id", "A-1"}, {"incident_id", "I-1"}, {"note", nullptr}, {"done_by", "U-OWNER"}};
  // Positions matter here: the two marks of 10:01 are looked up below as events[5] and events[6],
  // so an event added before them shifts those indexes.
  const std::vector<EventEnvelope> events = {
      d.event("incident.reported", "I-1", reportOf("I-1"), "2026-03-04T10:00:00.000Z"),
      d.event("incident.reviewed", "I-1", {{"category", "medication"}, {"severity", "high"}},
              "2026-03-04T10:10:00.000Z", kPortalManager),
      d.event("incident.root_cause_recorded", "I-1", {{"root_cause", "Wet floor"}}, "2026-03-04T10:11:00.000Z",
              kPortalManager),
      d.event("incident.action_set", "I-1",
              {{"action_id", "A-1"}, {"description", "Mop rota"}, {"owner_user_id", "U-OWNER"},
               {"due_on", "2026-03-10"}},
              "2026-03-04T10:12:00.000Z", kPortalManager),
      d.event("incident.action_done", "I-1", mark, "2026-03-04T10:05:00.000Z", Actor{"U-OWNER", "nurse"}),
      d.event("incident.action_done", "I-1", mark, "2026-03-04T10:01:00.000Z", Actor{"U-OWNER", "nurse"}),
      d.event("incident.action_done", "I-1", {{"action_id", "A-1"}, {"note", "Same minute"}},
              "2026-03-04T10:01:00.000Z", Actor{"U-OTHER", "nurse"}),
      d.event("incident.noted", "I-1", {{"note_id", "N-1"}, {"text", "Thank you"}, {"to_reporter", true}},
              "2026-03-04T10:20:00.000Z", kPortalManager),
      d.event("incident.closed", "I-1", {{"outcome", "Rota in place"}}, "2026-03-04T11:00:00.000Z", kPortalManager),
      d.event("incident.closed", "I-1", {{"outcome", "Closed again"}}, "2026-03-04T11:30:00.000Z", kPortalManager),
  };
  // The device still holds the rows after this comparison, and the checks below read them to prove
  // that the common result is also the right one.
  expectSameInEveryOrder(d.replay({"incidents"}), events, kIncidentTables);

  const Incident i = incidentOf(d, "I-1");
  EXPECT_EQ(i.category, "medication");  // the review stands, whichever came first
  EXPECT_EQ(i.severity, "high");
  // The review names only category and severity, so the location from the report has to survive
  // it.
  EXPECT_EQ(i.location, "Ward 2");
  EXPECT_EQ(i.reportedAt, "2026-03-04T10:00:00.000Z");
  EXPECT_EQ(i.rootCause, "Wet floor");
  // The earliest closing wins with its own outcome: 11:00 stands against 11:30, and "Closed again"
  // changes nothing.
  EXPECT_EQ(i.closedAt, "2026-03-04T11:00:00.000Z");
  EXPECT_EQ(i.outcome, "Rota in place");

  // 10:01 beats 10:05; of the two at 10:01 the smaller event id.
  const std::string first = std::min(events[5].eventId(), events[6].eventId());
  const IncidentAction a = actionOf(d, "A-1");
  EXPECT_EQ(a.doneAt, "2026-03-04T10:01:00.000Z");
  // The test does not fix which of the two event ids is smaller, so the expected name and note are
  // worked out from the ids at hand. Both must come from the same winning mark.
  EXPECT_EQ(a.doneBy, first == events[5].eventId() ? "U-OWNER" : "U-OTHER");
  EXPECT_EQ(a.doneNote, first == events[5].eventId() ? std::nullopt : std::optional<std::string>("Same minute"));
  EXPECT_EQ(a.ownerUserId, "U-OWNER");
  // The marks that lost are kept too: three action_done events leave three rows, though only one
  // of them decides the action's done fields.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM incident_action_marks"), 3);
}

TEST(IncidentsProjector, ReadsOnlyValuesOfTheRightKindAndTakesTheDefaults) {
  ReceivingDevice d;
  // Every event here shares this time, so time alone cannot rank the two root causes or the two
  // notes. In both pairs the one listed second stands.
  const std::string t = "2026-03-04T10:00:00.000Z";
  d.receive({
      // Neither of the seven: not even a placeholder.
      d.event("incident.reported_again", "I-X", reportOf("I-X"), t),
      d.event("incidents.reported", "I-Y", reportOf("I-Y"), t),
      // Every value of the wrong kind, the id from the aggregate.
      d.event("incident.reported", "I-2",
              {{"category", 3}, {"anonymous", "true"}, {"location", nullptr}, {"receipt_sha256", 1}}, t,
              Actor{"U-AUTHOR", "nurse"}),
      d.event("incident.root_cause_recorded", "I-2", {{"root_cause", "First"}}, t),
      d.event("incident.root_cause_recorded", "I-2", Json::object(), t),
      d.event("incident.noted", "I-2", {{"note_id", "N-1"}, {"text", "One"}, {"to_reporter", "true"}}, t,
              kPortalManager),
      d.event("incident.noted", "I-2", {{"note_id", "N-1"}, {"text", "Two"}, {"to_reporter", true}}, t, kPortalManager),
      d.event("incident.action_set", "I-2", {{"owner_user_id", "U-OWNER"}}, t, kPortalManager),
  });
  // Only I-2 counts. The two unknown event types carried full, valid reports, yet I-X and I-Y left
  // no row.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM incidents"), 1);
  const Incident i = incidentOf(d, "I-2");
  // A number where text belongs counts as not given, so 3 becomes "other". The severity was not
  // sent at all and becomes "low".
  EXPECT_EQ(i.category, "other");
  EXPECT_EQ(i.severity, "low");
  EXPECT_EQ(i.occurredAt, t);  // none given: the time of record
  EXPECT_EQ(i.location, "");
  EXPECT_FALSE(i.anonymous);  // the text "true" is not a boolean
  EXPECT_EQ(i.receiptSha256, std::nullopt);
  EXPECT_EQ(i.immediateAction, std::nullopt);
  // With no reported_by in the payload, the event's actor is taken as the reporter.
  EXPECT_EQ(i.reportedBy, "U-AUTHOR");
  EXPECT_EQ(i.rootCause, std::nullopt);  // cleared by the root cause sent without one

  const IncidentNote n = *rows::find<IncidentNote>(*d.engine.db, std::string("N-1"));
  EXPECT_EQ(n.text, "Two");  // sent again: replaced
  EXPECT_TRUE(n.toReporter);
  EXPECT_EQ(n.notedBy, "U-MGR");
  // No action id: the event's own id names the action.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM incident_actions WHERE action_id = (SELECT event_id FROM events "
                            "WHERE event_type = 'incident.action_set') AND owner_user_id = 'U-OWNER' AND due_on = ''"),
            1);
}

// The closing and the mark arrive before the report and the action they refer to. Each must leave
// a placeholder row that holds its facts until the missing event fills in the rest.
TEST(IncidentsProjector, PlaceholdersKeepWhatCameFirst) {
  ReceivingDevice d;
  d.receive({
      d.event("incident.closed", "I-3", Json::object(), "2026-03-04T11:00:00.000Z", kPortalManager),
      d.event("incident.action_done", "I-3", {{"action_id", "A-3"}, {"done_by", "U-OWNER"}},
              "2026-03-04T10:30:00.000Z"),
  });
  Incident placeholder = incidentOf(d, "I-3");
  EXPECT_TRUE(placeholder.placeholder());
  EXPECT_EQ(placeholder.closedAt, "2026-03-04T11:00:00.000Z");
  // The closing had an empty payload, so the incident is closed without an outcome.
  EXPECT_EQ(placeholder.outcome, std::nullopt);
  IncidentAction early = actionOf(d, "A-3");
  EXPECT_TRUE(early.placeholder());
  EXPECT_EQ(early.doneAt, "2026-03-04T10:30:00.000Z");

  // The report is older than the closing and the action is set later than its mark, so
  // placeholders are filled from either side in time.
  d.receive({
      d.event("incident.reported", "I-3", reportOf("I-3"), "2026-03-04T10:00:00.000Z"),
      d.event("incident.action_set", "I-3",
              {{"action_id", "A-3"}, {"description", "Fix rail"}, {"owner_user_id", "U-OWNER"},
               {"due_on", "2026-03-09"}},
              "2026-03-04T12:00:00.000Z", kPortalManager),
  });
  const Incident i = incidentOf(d, "I-3");
  EXPECT_EQ(i.category, "fall");
  EXPECT_EQ(i.closedAt, "2026-03-04T11:00:00.000Z");  // still closed
  const IncidentAction a = actionOf(d, "A-3");
  EXPECT_EQ(a.description, "Fix rail");
  EXPECT_EQ(a.doneBy, "U-OWNER");  // and still done
}

TEST(IncidentsProjector, ANewTimeOfRecordMovesOnlyTheReportTimeAndTheMarks) {
  ReceivingDevice d;
  EngineFixture& here = d.engine;
  // The clock gives locally appended events their time of record, so it is set before each append:
  // 10:00 for the report, 10:02 for the mark.
  here.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
  NewEvent report;
  report.eventType = "incident.reported";
  report.aggregateType = "incident";
  report.aggregateId = "I-4";
  report.payload = reportOf("I-4");
  // Appended on this device rather than received, because it is the local events that markSynced
  // later gives the cloud's times.
  const EventEnvelope reported = here.store->append({report}, Actor{"U-NURSE", "nurse"}).front();
  d.receive({d.event("incident.action_set", "I-4",
                     {{"action_id", "A-4"}, {"description", "Rail"}, {"owner_user_id", "U-NURSE"},
                      {"due_on", "2026-03-09"}},
                     "2026-03-04T10:01:00.000Z", kPortalManager)});
  here.clock.set(parseTime("2026-03-04T10:02:00.000Z"));
  // Copied from the report to keep the same aggregate; only the type and the payload are replaced.
  NewEvent done = report;
  done.eventType = "incident.action_done";
  done.payload = {{"action_id", "A-4"}, {"incident_id", "I-4"}, {"note", nullptr}, {"done_by", "U-NURSE"}};
  const EventEnvelope marked = here.store->append({done}, Actor{"U-NURSE", "nurse"}).front();
  EXPECT_EQ(incidentOf(d, "I-4").reportedAt, "2026-03-04T10:00:00.000Z");  // the corrected device time

  // The columns allowed to change are left out of the dump. The done time is named twice because
  // the action repeats the time of its deciding mark.
  const std::set<std::string> moving = {"incidents.reported_at", "incident_actions.done_at",
                                        "incident_action_marks.done_at"};
  // Must be taken before markSynced, or the comparison would hold the new state against itself.
  const std::string before = dumpTables(*here.db, kIncidentTables, moving);
  // The cloud takes both and gives them its times.
  here.store->markSynced(
      {{reported.eventId(), "2026-03-04T10:00:09.000Z"}, {marked.eventId(), "2026-03-04T10:02:09.000Z"}}, "cloud");
  EXPECT_EQ(dumpTables(*here.db, kIncidentTables, moving), before);
  EXPECT_EQ(incidentOf(d, "I-4").reportedAt, "2026-03-04T10:00:09.000Z");
  // The time of the fall came from the payload, so it stays at 09:30 while the report time moves
  // by nine seconds.
  EXPECT_EQ(incidentOf(d, "I-4").occurredAt, "2026-03-04T09:30:00.000Z");
  // The action has to follow its mark: both go from 10:02:00 to 10:02:09.
  EXPECT_EQ(actionOf(d, "A-4").doneAt, "2026-03-04T10:02:09.000Z");
  EXPECT_EQ(here.scalar("SELECT COUNT(*) FROM incident_action_marks WHERE done_at = '2026-03-04T10:02:09.000Z'"), 1);
}

}  // namespace
}  // namespace morvanta::test
