/*
 * Checks how the report engine turns local days into time bounds, selects and orders events,
 * refuses bad requests and puts names to ids. Tests append events through the real store and then
 * overwrite their times in the events table, because the engine reads that same database. An
 * event's time of record is its server time when it has one, else its corrected device time; it
 * decides the day, while the device time decides the order of a type's events. Expected instants
 * assume the kit's offset of 60 minutes unless a test applies another one.
 */
#include "reports/report_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock/clock.h"
#include "money_kit.h"
#include "report_kit.h"
#include "refusals.h"
#include "sync/peer_directory.h"

namespace morvanta {
namespace {

using test::refusalOf;

// The report engine over a device with billing and the ledger, whose log the
// tests write with chosen times of record.
struct ReportEngineTest : test::ReportKit {
  // An event of the type with that corrected device time and, when given,
  // that server time.
  std::string logged(const std::string& type, const std::string& deviceTime,
                     const std::optional<std::string>& serverTime = std::nullopt) {
    // Declaring logged here hides the kit's function of the same name, so in this fixture the
    // third argument is a server time and not an actor.
    NewEvent e;
    e.eventType = type;
    e.aggregateType = "probe";
    // The counter goes up here and is reused in the payload below, so n is the event's place in
    // the writing order of its test, counted from 1. Tests recognise events by it.
    e.aggregateId = "A-" + std::to_string(++written_);
    e.payload = {{"n", written_}};
    const std::string id = m.store->append({e}, test::kCashier).front().eventId();
    // The new event carries no time, so the chosen ones are written over the stored row
    // afterwards. An absent server time leaves the device time as the time of record.
    m.db->prepare("UPDATE events SET device_time_corrected = ?, server_time = ? WHERE event_id = ?")
        .bindAll(deviceTime, serverTime, id)
        .run();
    return id;
  }
  std::vector<std::string> idsOf(const std::vector<EventEnvelope>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.eventId());
    return out;
  }
};

TEST_F(ReportEngineTest, BoundsAreLocalMidnightsInTheFacilityClock) {
  struct Case {
    int offset;
    std::string from, to, start, end;
  };
  // The end is the midnight after the last day and does not belong to the period. At offset 60,
  // midnight on 7 March is 23:00Z on the 6th; at -300 it is 05:00Z on the 7th. With the days
  // reversed by one, the start and the end meet at the same instant.
  const std::vector<Case> cases = {
      {60, "2026-03-07", "2026-03-07", "2026-03-06T23:00:00.000Z", "2026-03-07T23:00:00.000Z"},
      {-300, "2026-03-07", "2026-03-07", "2026-03-07T05:00:00.000Z", "2026-03-08T05:00:00.000Z"},
      {0, "2026-02-01", "2026-02-28", "2026-02-01T00:00:00.000Z", "2026-03-01T00:00:00.000Z"},
      {60, "2024-02-28", "2024-02-29", "2024-02-27T23:00:00.000Z", "2024-02-29T23:00:00.000Z"},
      {60, "2026-12-31", "2026-12-31", "2026-12-30T23:00:00.000Z", "2026-12-31T23:00:00.000Z"},
      // `from` after `to`: the period starts after it ends and holds nothing.
      {60, "2026-03-08", "2026-03-07", "2026-03-07T23:00:00.000Z", "2026-03-07T23:00:00.000Z"},
      {60, "2026-03-10", "2026-03-07", "2026-03-09T23:00:00.000Z", "2026-03-07T23:00:00.000Z"},
  };
  for (const Case& c : cases) {
    // The engine is shared by all the cases, so each one must set its own offset before asking for
    // bounds.
    engine.applySettings({{"utc_offset_minutes", c.offset}});
    EXPECT_EQ(engine.bounds(ReportQuery{c.from, c.to}), (ReportEngine::Bounds{c.start, c.end})) << c.offset << c.from;
  }
  // nextDay is plain calendar arithmetic with no offset: it has to carry over the year, and over
  // February in a common year and in a leap year.
  EXPECT_EQ(ReportEngine::nextDay("2026-12-31"), "2027-01-01");
  EXPECT_EQ(ReportEngine::nextDay("2026-02-28"), "2026-03-01");
  EXPECT_EQ(ReportEngine::nextDay("2024-02-28"), "2024-02-29");
}

TEST_F(ReportEngineTest, AMalformedDayFailsAsAFormatErrorNotARefusal) {
  // Each text breaks a different rule: no zero padding, a day February lacks, nothing at all, a
  // full time, another order of parts, a leading space. Each is tried as the first day and as the
  // last, since both have to be read.
  for (const std::string day : {"2026-3-7", "2026-02-30", "", "2026-03-07T00:00:00Z", "07/03/2026", " 2026-03-07"}) {
    EXPECT_THROW(engine.bounds(ReportQuery{day, "2026-03-07"}), FormatError) << day;
    EXPECT_THROW(engine.bounds(ReportQuery{"2026-03-07", day}), FormatError) << day;
  }
  // Real days whose bounds fall off the calendar that times are written in.
  EXPECT_THROW(engine.startOfLocalDay("0000-01-01"), FormatError);
  // The end needs the day after 9999-12-31, which has no four-digit year. In the same way,
  // midnight of 0000-01-01 at UTC+1 is 23:00Z in the year before year 0.
  EXPECT_THROW(engine.bounds(ReportQuery{"9999-12-30", "9999-12-31"}), FormatError);
  // A bad day also throws through the event query, so a caller cannot mistake it for a period
  // without events.
  EXPECT_THROW(engine.eventsOfType("probe.seen", ReportQuery{"2026-3-7", "2026-03-07"}), FormatError);
}

TEST_F(ReportEngineTest, EventsOfATypeArePlacedByTheirTimeOfRecord) {
  // Exactly the first instant of 7 March local time, which belongs to that day.
  const std::string first = logged("probe.seen", "2026-03-06T23:00:00.000Z");
  // Exactly the end bound of the 7th, so it counts on the 8th.
  const std::string late = logged("probe.seen", "2026-03-07T23:00:00.000Z");
  // The device time is on the 5th, but the server time puts it on the 7th.
  const std::string accepted = logged("probe.seen", "2026-03-05T10:00:00.000Z", "2026-03-07T12:00:00.000Z");
  // The reverse case: made on the 7th by its device, recorded at 01:30 local time on the 8th.
  const std::string acceptedLater = logged("probe.seen", "2026-03-07T09:00:00.000Z", "2026-03-08T00:30:00.000Z");
  const std::string early = logged("probe.seen", "2026-03-07T06:00:00.000Z");
  logged("probe.other", "2026-03-07T06:00:00.000Z");
  // One millisecond before the 7th begins, so it appears in neither of the days asked for below.
  logged("probe.seen", "2026-03-06T22:59:59.999Z");

  // Ordered by the corrected device time, whatever the time of record.
  EXPECT_EQ(idsOf(engine.eventsOfType("probe.seen", ReportQuery{"2026-03-07", "2026-03-07"})),
            (std::vector<std::string>{accepted, first, early}));
  EXPECT_EQ(idsOf(engine.eventsOfType("probe.seen", ReportQuery{"2026-03-08", "2026-03-08"})),
            (std::vector<std::string>{acceptedLater, late}));
  EXPECT_TRUE(engine.eventsOfType("probe.seen", ReportQuery{"2026-03-08", "2026-03-07"}).empty());
  EXPECT_TRUE(engine.eventsOfType("probe.none", ReportQuery{"2026-03-01", "2026-03-31"}).empty());

  const std::vector<EventEnvelope> day = engine.eventsOfType("probe.seen", ReportQuery{"2026-03-07", "2026-03-07"});
  // The accepted event was the third one written, and the rewritten server time comes back on the
  // envelope.
  EXPECT_EQ(day.front().payload().at("n"), 3);
  EXPECT_EQ(day.front().serverTime(), "2026-03-07T12:00:00.000Z");

  // Accepted upstream in the reverse of the order they were written: still
  // handed back in the order they were written.
  std::vector<std::string> written;
  // Device times run from 08:10 up to 08:18 while server times run from 20:50 down to 20:42. Rows
  // left in order of time of record would come back reversed.
  for (int i = 0; i < 9; ++i) {
    const std::string minute = std::to_string(10 + i);
    written.push_back(logged("probe.turned", "2026-03-07T08:" + minute + ":00.000Z",
                             "2026-03-07T20:" + std::to_string(50 - i) + ":00.000Z"));
  }
  EXPECT_EQ(idsOf(engine.eventsOfType("probe.turned", ReportQuery{"2026-03-07", "2026-03-07"})), written);

  // At UTC-5 the 7th starts at five in the morning.
  engine.applySettings({{"utc_offset_minutes", -300}});
  // The day now runs from 05:00Z on the 7th to 05:00Z on the 8th. The event at 23:00Z on the 6th
  // drops out, while those at 23:00Z on the 7th and 00:30Z on the 8th come in.
  EXPECT_EQ(idsOf(engine.eventsOfType("probe.seen", ReportQuery{"2026-03-07", "2026-03-07"})),
            (std::vector<std::string>{accepted, early, acceptedLater, late}));
}

TEST_F(ReportEngineTest, TheTypeAndTimeOfRecordFilterIsReadFromItsIndex) {
  // SQLite uses an index on an expression only when the query writes the same expression, so the
  // COALESCE here has to keep the form the index was built with.
  Statement plan = m.db->prepareOnce(
      "EXPLAIN QUERY PLAN SELECT event_id FROM events WHERE event_type = ? AND "
      "COALESCE(server_time, device_time_corrected) >= ? AND COALESCE(server_time, device_time_corrected) < ? "
      "ORDER BY device_time_corrected, event_id");
  plan.bindAll("probe.seen", "2026-03-06T23:00:00.000Z", "2026-03-07T23:00:00.000Z");
  std::string detail;
  while (plan.step()) detail += plan.text(3) + "; ";
  // SQLite prints an indexed expression as <expr>. The text asks for all three constraints, so a
  // plan that used the index for the type alone would fail.
  EXPECT_NE(detail.find("ix_events_type_record (event_type=? AND <expr>>? AND <expr><?)"), std::string::npos)
      << detail;
}

TEST_F(ReportEngineTest, ByRecordOrdersByTimeOfRecordThenEventId) {
  logged("probe.seen", "2026-03-07T10:00:00.000Z", "2026-03-07T08:00:00.000Z");
  logged("probe.seen", "2026-03-07T09:00:00.000Z");
  logged("probe.seen", "2026-03-07T08:00:00.000Z");
  std::vector<EventEnvelope> events = engine.eventsOfType("probe.seen", ReportQuery{"2026-03-07", "2026-03-07"});
  ASSERT_EQ(events.size(), 3u);
  // The list is ordered by device time: 08:00, 09:00, 10:00. The event recorded at eight by the
  // server was made at ten, so it comes last here although byRecord puts it before nine.
  const EventEnvelope &serverEight = events[2], &deviceEight = events[0], &nine = events[1];
  EXPECT_EQ(serverEight.payload().at("n"), 1);
  EXPECT_LT(ReportEngine::byRecord(serverEight, nine), 0);
  EXPECT_GT(ReportEngine::byRecord(nine, deviceEight), 0);
  EXPECT_EQ(ReportEngine::byRecord(nine, nine), 0);
  // The same time of record: the event ids decide.
  const int byId = serverEight.eventId() < deviceEight.eventId() ? -1 : 1;
  // Ids are generated afresh, so the expected sign is worked out from them. Only the sign is
  // compared, and swapping the arguments must turn it round.
  EXPECT_EQ(ReportEngine::byRecord(serverEight, deviceEight) < 0 ? -1 : 1, byId);
  EXPECT_EQ(ReportEngine::byRecord(deviceEight, serverEight) < 0 ? -1 : 1, -byId);
}

TEST_F(ReportEngineTest, DefinitionsListsTheTwelveTheDeviceRuns) {
  const std::vector<ReportDefinition> listed = engine.definitions();
  ASSERT_EQ(listed.size(), 12u);
  EXPECT_EQ(listed.front().id, "daily-brief");
  EXPECT_EQ(listed.back().id, "ledger-vs-hub");
  EXPECT_EQ(listed, reportDefinitions());
  // Addresses are compared because definition hands out a reference to the shared entry, not to a
  // copy.
  EXPECT_EQ(&engine.definition("receipt-continuity"), findReportDefinition("receipt-continuity"));
}

TEST_F(ReportEngineTest, EveryResultCarriesItsDefinitionsNameTitleAndSummary) {
  at("2026-03-07T09:00:00.000Z");
  for (const ReportDefinition& d : engine.definitions()) {
    // The daily brief is composed elsewhere and run refuses it, so it would throw here.
    if (d.id == "daily-brief") continue;
    SCOPED_TRACE(d.id);
    const ReportResult r = engine.run(d.id, ReportQuery{"2026-03-07", "2026-03-07"});
    EXPECT_EQ(r.name, d.id);
    EXPECT_EQ(r.title, d.title);
    // A result's description is filled from the definition's summary. The next check makes sure
    // the two texts differ, or this one could not tell which was used.
    EXPECT_EQ(r.description, d.summary);
    EXPECT_NE(d.summary, d.description);
  }
}

TEST_F(ReportEngineTest, TheThreeRefusals) {
  // refusalOf gives back the message of the exception type it is asked for, so the exact wording
  // is part of what is held. Ids are matched with their case.
  auto refusal = [this](const std::string& id) {
    return refusalOf<ReportRefused>([&] { engine.run(id, ReportQuery{"2026-03-07", "2026-03-07"}); });
  };
  EXPECT_EQ(refusal("no-such-report"), "There is no report called \"no-such-report\" in contracts/reports.");
  EXPECT_EQ(refusal(""), "There is no report called \"\" in contracts/reports.");
  EXPECT_EQ(refusal("Daily-Brief"), "There is no report called \"Daily-Brief\" in contracts/reports.");
  EXPECT_EQ(refusal("daily-brief"), "The daily brief is composed, not run: ask for dailyBrief(day).");
  EXPECT_EQ(refusalOf<ReportRefused>([&] { engine.definition("nope"); }),
            "There is no report called \"nope\" in contracts/reports.");
  // Every refusal is one the screens catch as the system's refusals.
  EXPECT_EQ(refusalOf<Refused>([&] { engine.definition("nope"); }),
            "There is no report called \"nope\" in contracts/reports.");

  // A copy, so that changing runsOn leaves the shared definition as it was for other tests.
  ReportDefinition portalOnly = engine.definition("ledger-vs-hub");
  portalOnly.runsOn = {"cloud"};
  EXPECT_FALSE(portalOnly.runsOnDevice());
  EXPECT_EQ(refusalOf<ReportRefused>([&] { requireRunsOnDevice(portalOnly); }),
            "Ledger reconciliation is a cloud report; the portal runs it.");
  EXPECT_EQ(refusalOf<ReportRefused>([&] { requireRunsOnDevice(engine.definition("ledger-vs-hub")); }),
            "(no refusal)");
}

TEST_F(ReportEngineTest, NamesAreLookedUpOnceARun) {
  m.staff("U-ADA", "Ada Obi", {});
  // A stored user with the id "system" shows that the fixed wording wins over the users table.
  m.staff("system", "Not the system", {});
  // One peer with a hostname, one with NULL and one with an empty text. The last two must fall
  // back to the device id, as an unknown device does.
  m.db->prepare("INSERT INTO peers (device_id, role, hostname, status) VALUES ('DEV-HUB', 'hub', 'front-desk', "
                "'approved'), ('DEV-BARE', 'station', NULL, 'approved'), ('DEV-BLANK', 'station', '', 'approved')")
      .run();

  ReportEngine::Names names = engine.names();
  EXPECT_EQ(names.user(""), "");
  EXPECT_EQ(names.user("system"), "the system");
  EXPECT_EQ(names.user("U-ADA"), "Ada Obi");
  EXPECT_EQ(names.user("U-GONE"), "U-GONE");
  EXPECT_EQ(names.device("DEV-A"), "this device");
  EXPECT_EQ(names.device("DEV-HUB"), "front-desk");
  EXPECT_EQ(names.device("DEV-BARE"), "DEV-BARE");
  EXPECT_EQ(names.device("DEV-BLANK"), "DEV-BLANK");
  EXPECT_EQ(names.device("DEV-GONE"), "DEV-GONE");

  // A run keeps what it read; the next run reads afresh.
  m.staff("U-ADA", "Ada Obi-Eze", {});
  m.db->exec("UPDATE peers SET hostname = 'ward-3' WHERE device_id = 'DEV-HUB'");
  EXPECT_EQ(names.user("U-ADA"), "Ada Obi");
  EXPECT_EQ(names.device("DEV-HUB"), "front-desk");
  ReportEngine::Names next = engine.names();
  EXPECT_EQ(next.user("U-ADA"), "Ada Obi-Eze");
  EXPECT_EQ(next.device("DEV-HUB"), "ward-3");
}

TEST_F(ReportEngineTest, EventsBehindAFigure) {
  const std::string late = logged("probe.seen", "2026-03-07T10:00:00.000Z");
  const std::string early = logged("probe.seen", "2026-03-07T11:00:00.000Z", "2026-03-07T09:00:00.000Z");
  EXPECT_TRUE(engine.eventsBehind({}).empty());
  // Blank and unknown ids are passed over without an error, so a figure can name events this
  // device does not hold.
  EXPECT_TRUE(engine.eventsBehind({"", "EV-NOT-HERE", "EV-NOR-THIS"}).empty());
  EXPECT_EQ(idsOf(engine.eventsBehind({late, late})), (std::vector<std::string>{late}));
  // Repeats collapse to one event and the order is by time of record, not by the order asked:
  // 09:00 from the server comes before 10:00 from the device, though its own device time is 11:00.
  EXPECT_EQ(idsOf(engine.eventsBehind({late, "EV-NOT-HERE", early, "", late})),
            (std::vector<std::string>{early, late}));
}

}  // namespace
}  // namespace morvanta
