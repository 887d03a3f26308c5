// The workforce events folded as the portal and the stations write them:
// each branch's fallbacks, the malformed numbers and lists a received batch
// or a rebuild records as refused, the rosters, badges and decisions that
// come out the same in every order, and a server time moving only what came
// from the time of record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>

#include "core/errors.h"
#include "receiving_device.h"
#include "row_text.h"
#include "workforce_kit.h"

namespace morvanta {
namespace {

using test::kWorkforceTables;
using test::ReceivingDevice;

// The origin time for events whose case doesn't turn on time. In the expected rows below it shows
// up wherever a time column falls back to the event's own time.
const std::string kAt = "2026-03-04T09:00:00.000Z";

// The event with a payload no signer took (a fraction, a number past 64
// bits), applied as a received batch; the projectors that refused it.
std::set<std::string> applyForeign(ReceivingDevice& d, const EventEnvelope& signedOne, const Json& payload) {
  // The payload is swapped in the event's JSON form, after the event was made, so everything else
  // in it stays as signedOne has it.
  Json j = signedOne.toJson();
  j["payload"] = payload;
  std::set<std::string> refusers;
  d.engine.db->transaction([&] {
    // A refusal comes back as a value and isn't thrown, so the lambda ends normally and the
    // transaction isn't undone by it. The set folds repeated refusals by one projector into one
    // name.
    for (const ProjectionRefusal& r : d.engine.runner->applyReceived({EventEnvelope::fromJson(j)})) {
      refusers.insert(r.projector);
    }
  });
  return refusers;
}

// One payload and the rows it should leave. The rows of the listed tables are joined in the order
// of the list without table headings; each column ends in a bar, each row in a line break, and an
// SQL null reads <null>, which keeps it apart from an empty text.
struct FoldCase {
  std::string label;
  std::string type;
  Json payload;
  std::vector<std::string> tables;
  std::string rows;  // the tables' rows after the event alone; "<event>" is its id, "refused" none at all
};

// All cases share one device, and each starts from emptied workforce tables. The expected rows
// tell three outcomes apart: a fallback filling a column, an element passed over, and the whole
// event refused. The choice differs by type: entitlements that are not a list leave no rows and no
// refusal, while points that are not a list are refused.
TEST(WorkforceProjectorTest, EachBranchFoldsItsPayloadWithItsFallbacks) {
  ReceivingDevice d;
  const std::string t = kAt;
  // The start of a leave_requests row made by a decision or withdrawal that came before its
  // request: the id, four empty texts, 0 days and a null reason. The cases append a further bar,
  // which leaves requested_at empty. Its kind is empty too, whereas a request that names no kind
  // gets "annual".
  const std::string placeholderRequest = "AGG-1|||||0|<null>|";
  // Numbers are cut toward zero: 12.9 days give 12, -3.7 give -3 and 3.9 working days give 3. A
  // role_id of 5 is not text and becomes an empty key, and its null days become 0, hence the row
  // "|0|". Entitlement days may be negative, but working days must lie from 0 to 100000, so 100000
  // folds while 100001 and -1 are refused. For shifts, a start of 700 is not text and falls back
  // to 00:00, while an empty end is text and is kept empty.
  const std::vector<FoldCase> cases = {
      {"a shift of nothing", "catalog.shift_upserted", Json::object(), {"shifts"}, "AGG-1|||00:00|00:00|1|\n"},
      {"a shift out of use by the boolean false alone", "catalog.shift_upserted",
       {{"shift_id", "SH-1"}, {"code", "M"}, {"name", "Morning"}, {"starts", "07:00"}, {"ends", "15:00"},
        {"active", false}},
       {"shifts"}, "SH-1|M|Morning|07:00|15:00|0|\n"},
      {"a shift's active as text, its start a number, its end an empty text", "catalog.shift_upserted",
       {{"shift_id", "SH-2"}, {"active", "false"}, {"starts", 700}, {"ends", ""}}, {"shifts"},
       "SH-2|||00:00||1|\n"},
      {"entitlements: a fraction cut, the later of a role, other elements passed by",
       "catalog.leave_entitlements_set",
       {{"entitlements", Json::array({{{"role_id", "R-NURSE"}, {"days", 12.9}}, {{"role_id", "R-DOC"}, {"days", 30}},
                                      {{"role_id", "R-DOC"}, {"days", 28}}, "R-LAB",
                                      {{"role_id", "R-LAB"}, {"days", -3.7}},
                                      {{"role_id", 5}, {"days", nullptr}}})}},
       {"leave_entitlements"}, "|0|\nR-DOC|28|\nR-LAB|-3|\nR-NURSE|12|\n"},
      {"entitlements not a list", "catalog.leave_entitlements_set", {{"entitlements", {{"R-NURSE", 12}}}},
       {"leave_entitlements"}, ""},
      {"days past 64 bits", "catalog.leave_entitlements_set",
       {{"entitlements", Json::array({{{"role_id", "R-NURSE"}, {"days", 1e300}}})}}, {"leave_entitlements"},
       "refused"},
      {"days as text", "catalog.leave_entitlements_set",
       {{"entitlements", Json::array({{{"role_id", "R-NURSE"}, {"days", "12"}}})}}, {"leave_entitlements"},
       "refused"},
      {"points: texts only, a repeat once", "catalog.attendance_points_set",
       {{"device_ids", Json::array({"DEV-GATE", 7, "DEV-WARD", "DEV-GATE", nullptr})}}, {"attendance_points"},
       "DEV-GATE|\nDEV-WARD|\n"},
      {"points an object", "catalog.attendance_points_set", {{"device_ids", {{"a", "DEV-GATE"}}}},
       {"attendance_points"}, "refused"},
      {"a roster without assignments", "staff.roster_published", {{"week_of", "2026-W10"}},
       {"roster_weeks", "roster_assignments"}, "2026-W10|" + t + "|\n"},
      {"a roster's entries: objects only, a repeat once, missing keys empty", "staff.roster_published",
       {{"assignments", Json::array({{{"user_id", "U-1"}, {"date", "2026-03-02"}, {"shift_code", "M"}},
                                     {{"user_id", "U-1"}, {"date", "2026-03-02"}, {"shift_code", "M"}}, "U-2",
                                     {{"user_id", 5}}})}},
       {"roster_weeks", "roster_assignments"}, "AGG-1|" + t + "|\nAGG-1||||\nAGG-1|U-1|2026-03-02|M|\n"},
      {"a badge of nothing", "staff.badge_issued", Json::object(), {"staff_badges"}, "AGG-1|<event>||" + t + "|\n"},
      {"a scan of nothing", "attendance.scanned", Json::object(), {"attendance_scans"},
       "AGG-1|U-NURSE|" + t + "|<null>|DEV-B-654321|\n"},
      {"a scan's code is not kept", "attendance.scanned",
       {{"scan_id", "SC-1"}, {"user_id", "U-1"}, {"scanned_at", "2026-03-04T07:55:00.000Z"}, {"photo_sha256", "ff00"},
        {"point_device_id", "DEV-GATE"}, {"code_sha256", "ab12"}},
       {"attendance_scans"}, "SC-1|U-1|2026-03-04T07:55:00.000Z|ff00|DEV-GATE|\n"},
      {"a request of nothing", "staff.leave_requested", Json::object(), {"leave_requests"},
       "AGG-1||annual|||0|<null>|" + t + "|<null>|<null>|<null>|<null>|0|\n"},
      {"a request's own columns, its days cut", "staff.leave_requested",
       {{"leave_id", "LV-1"}, {"user_id", "U-1"}, {"kind", "sick"}, {"first_day", "2026-03-09"},
        {"last_day", "2026-03-11"}, {"working_days", 3.9}, {"reason", "Malaria"}, {"requested_by", "U-X"},
        {"decision", "approved"}, {"withdrawn", true}},
       {"leave_requests"}, "LV-1|U-1|sick|2026-03-09|2026-03-11|3|Malaria|" + t + "|<null>|<null>|<null>|<null>|0|\n"},
      {"working days at the bound", "staff.leave_requested", {{"working_days", 100000}}, {"leave_requests"},
       "AGG-1||annual|||100000|<null>|" + t + "|<null>|<null>|<null>|<null>|0|\n"},
      {"working days past the bound", "staff.leave_requested", {{"working_days", 100001}}, {"leave_requests"},
       "refused"},
      {"working days below zero", "staff.leave_requested", {{"working_days", -1}}, {"leave_requests"}, "refused"},
      {"working days as text", "staff.leave_requested", {{"working_days", "3"}}, {"leave_requests"}, "refused"},
      {"working days a boolean", "staff.leave_requested", {{"working_days", true}}, {"leave_requests"}, "refused"},
      {"a decision before its request: a placeholder carrying it", "staff.leave_decided", Json::object(),
       {"leave_requests", "leave_decisions"},
       placeholderRequest + "|refused|U-NURSE|" + t + "|<null>|0|\n<event>|AGG-1|refused|U-NURSE|" + t + "|<null>|\n"},
      {"a withdrawal before its request", "staff.leave_withdrawn", {{"withdrawn", false}, {"reason", "Better"}},
       {"leave_requests"}, placeholderRequest + "|<null>|<null>|<null>|<null>|1|\n"},
  };
  for (const FoldCase& c : cases) {
    // Without the reset, rows of the case before would still be in the tables, and cases sharing
    // AGG-1 would fold onto each other.
    d.engine.db->transaction([&] { d.replay({"workforce"}).projector("workforce").reset(*d.engine.db); });
    // The event is made with an empty payload, since the case's own may hold values that can't be
    // signed; applyForeign puts it in afterwards. AGG-1 then stands in the rows wherever the
    // payload names no id of its own, and the event's user and device fill a scan that names
    // neither.
    const EventEnvelope e = d.event(c.type, "AGG-1", Json::object(), kAt);
    const std::set<std::string> refusers = applyForeign(d, e, c.payload);
    std::string dump;
    // Each table is dumped by itself so that its heading can be cut off: the name plus two
    // brackets and a line break, so 6 + 3 = 9 characters for "[shifts]".
    for (const std::string& table : c.tables) dump += test::dumpTables(*d.engine.db, {table}).substr(table.size() + 3);
    // A refused event must name the workforce projector alone and leave the tables empty. The
    // continue keeps the word "refused" from being compared with the dump as if it were rows.
    if (c.rows == "refused") {
      EXPECT_EQ(refusers, std::set<std::string>{"workforce"}) << c.label;
      EXPECT_EQ(dump, "") << c.label;
      continue;
    }
    std::string expected = c.rows;
    // The id exists only once the event is made, so it is filled in here. The 7 is the length of
    // "<event>". Each pass searches from the start until no mark is left, since a decision's row
    // may hold it anywhere.
    for (auto at = expected.find("<event>"); at != std::string::npos; at = expected.find("<event>")) {
      expected.replace(at, 7, e.eventId());
    }
    // Needed beside the rows: for entitlements that are not a list the expected rows are empty,
    // and only this check tells that from a refusal.
    EXPECT_TRUE(refusers.empty()) << c.label;
    EXPECT_EQ(dump, expected) << c.label;
  }
}

TEST(WorkforceProjectorTest, EveryOtherTypeTouchesNothing) {
  ReceivingDevice d;
  // The payload carries keys the real branches read, so a type folded by mistake would have
  // something to write.
  const Json payload = {{"shift_id", "SH-1"}, {"leave_id", "LV-1"}, {"scan_id", "SC-1"}, {"user_id", "U-1"},
                        {"device_ids", Json::array({"DEV-GATE"})}, {"week_of", "2026-W10"}};
  // These are near misses: a shortened name such as "attendance.scan" for "attendance.scanned", a
  // known prefix with another ending, and a known ending under another prefix. A match on part of
  // the type would leave a row.
  for (const char* type : {"staff.leave_cancelled", "staff.roster_withdrawn", "attendance.scan",
                           "catalog.shift_deleted",
                           "staff.user_upserted", "workforce.leave_requested"}) {
    d.receive({d.event(type, "AGG-1", payload, kAt)});
  }
  std::string empty;
  // An untouched dump is the heading of each table and nothing below it.
  for (const std::string& table : kWorkforceTables) empty += "[" + table + "]\n";
  EXPECT_EQ(d.dump(kWorkforceTables), empty);
}

// The Part's "the event fails": a received batch and a rebuild store the
// event and record the refusal; this device's own append refuses whole.
TEST(WorkforceProjectorTest, AMalformedValueIsRefusedAndRecordedWhileTheEventIsKept) {
  ReceivingDevice d;
  // A good list goes in first, so the later checks can show that the refused event neither cleared
  // nor replaced it.
  d.receive({d.event("catalog.attendance_points_set", "FAC-1", {{"device_ids", Json::array({"DEV-GATE"})}}, kAt)});
  // Five minutes later than the good one and on the same aggregate, so nothing about its time
  // would keep it from replacing the list if it were folded.
  const EventEnvelope broken =
      d.event("catalog.attendance_points_set", "FAC-1", {{"device_ids", "x"}}, "2026-03-04T09:05:00.000Z");
  const ReceiveOutcome outcome = d.engine.store->receive({broken}, false, "cloud");
  // Stored and refused are counted apart: the event is kept even though its projector would not
  // take it.
  EXPECT_EQ(outcome.stored, 1);
  ASSERT_EQ(outcome.refusals.size(), 1u);
  EXPECT_EQ(outcome.refusals.front().projector, "workforce");
  EXPECT_EQ(outcome.refusals.front().eventId, broken.eventId());
  EXPECT_EQ(d.dump({"attendance_points"}), "[attendance_points]\nDEV-GATE|\n");

  // The rebuild meets the kept event again and must pass over it, leaving the good list as it was.
  d.replay({"workforce"}).rebuild();
  EXPECT_EQ(d.dump({"attendance_points"}), "[attendance_points]\nDEV-GATE|\n");
  // Each match adds true as 1. The event has been refused twice by now, on receipt and in the
  // rebuild, yet it must stand recorded once.
  std::size_t recorded = 0;
  for (const ProjectionRefusal& r : d.engine.runner->refusals()) recorded += r.eventId == broken.eventId();
  EXPECT_EQ(recorded, 1u);

  // Counted in a lambda so that the statement is destroyed before the append below opens its own
  // work on the database.
  const std::int64_t events = [&] {
    Statement s = d.engine.db->prepareOnce("SELECT COUNT(*) FROM events");
    s.step();
    return s.int64(0);
  }();
  NewEvent own;
  own.eventType = "catalog.attendance_points_set";
  own.aggregateType = "catalog";
  own.aggregateId = "FAC-1";
  own.payload = {{"device_ids", "x"}};
  // The same malformed payload that a received batch keeps makes the device's own append throw.
  // The unchanged count and the unchanged list below show that neither the event nor a row stayed
  // behind.
  EXPECT_THROW(d.engine.store->append({own}, Actor{"U-ADMIN", "admin"}), TypeError);
  Statement s = d.engine.db->prepareOnce("SELECT COUNT(*) FROM events");
  s.step();
  EXPECT_EQ(s.int64(0), events);
  EXPECT_EQ(d.dump({"attendance_points"}), "[attendance_points]\nDEV-GATE|\n");
}

// Working days are summed into a person's leave balance: a request of
// 2^62 days is malformed, so two of them never overflow that sum.
TEST(WorkforceProjectorTest, WorkingDaysPastTheBoundNeverReachTheBalance) {
  ReceivingDevice d;
  const auto request = [&](const std::string& id, Json days) {
    return d.event("staff.leave_requested", id,
                   {{"leave_id", id}, {"user_id", "U-1"}, {"kind", "annual"}, {"working_days", std::move(days)}}, kAt);
  };
  // Two requests of 2^62 days add up to 2^63, one past the largest signed 64-bit number. The
  // third, of 5 days, is well formed and shares their batch, so it also shows that a refusal
  // doesn't stop the events after it.
  const ReceiveOutcome outcome = d.engine.store->receive(
      {request("LV-1", std::int64_t{1} << 62), request("LV-2", std::int64_t{1} << 62), request("LV-3", 5)}, false,
      "cloud");
  EXPECT_EQ(outcome.stored, 3);
  EXPECT_EQ(outcome.refusals.size(), 2u);
  // The same kind of sum a balance takes. Only LV-3 has a row, so it counts 1 request and 5 days.
  Statement sum = d.engine.db->prepareOnce(
      "SELECT COUNT(*), SUM(working_days) FROM leave_requests WHERE user_id = 'U-1' AND kind = 'annual'");
  ASSERT_TRUE(sum.step());
  EXPECT_EQ(sum.int64(0), 1);
  EXPECT_EQ(sum.int64(1), 5);
}

TEST(WorkforceProjectorTest, ARosterOrBadgeIsReplacedOnlyByOneAtLeastAsRecent) {
  ReceivingDevice d;
  // The payload has no week_of, so the week in the rows comes from the aggregate id.
  const auto roster = [&](const std::string& shift, const std::string& at) {
    return d.event("staff.roster_published", "2026-W10",
                   {{"assignments",
                     Json::array({{{"user_id", "U-1"}, {"date", "2026-03-02"}, {"shift_code", shift}}})}},
                   at);
  };
  // The badge's owner is likewise taken from the aggregate id, U-1, since the payload names no
  // user.
  const auto badge = [&](const std::string& id, const std::string& at) {
    return d.event("staff.badge_issued", "U-1", {{"badge_id", id}, {"code_sha256", id + "-hash"}}, at);
  };
  // The 10:00 events arrive first and the 09:00 ones after them. Time decides and not arrival, so
  // shift N and badge BD-2 stay.
  d.receive({roster("N", "2026-03-01T10:00:00.000Z"), badge("BD-2", "2026-03-01T10:00:00.000Z")});
  d.receive({roster("M", "2026-03-01T09:00:00.000Z"), badge("BD-1", "2026-03-01T09:00:00.000Z")});
  EXPECT_EQ(d.dump({"roster_weeks", "roster_assignments", "staff_badges"}),
            "[roster_weeks]\n2026-W10|2026-03-01T10:00:00.000Z|\n[roster_assignments]\n2026-W10|U-1|2026-03-02|N|\n"
            "[staff_badges]\nU-1|BD-2|BD-2-hash|2026-03-01T10:00:00.000Z|\n");
  // At an equal time, 10:00 against 10:00, the roster and badge made and received later take over.
  // The single assignment row shows that N was removed and not merely joined by E.
  d.receive({roster("E", "2026-03-01T10:00:00.000Z"), badge("BD-3", "2026-03-01T10:00:00.000Z")});
  EXPECT_EQ(d.dump({"roster_assignments", "staff_badges"}),
            "[roster_assignments]\n2026-W10|U-1|2026-03-02|E|\n"
            "[staff_badges]\nU-1|BD-3|BD-3-hash|2026-03-01T10:00:00.000Z|\n");
}

// Events whose outcome must not depend on order. The names in fromT are written as table.column;
// every other column must hold still when the events gain server times.
struct ReplaySet {
  std::string name;
  std::vector<EventEnvelope> events;
  std::set<std::string> fromT;  // the columns a server time moves
};

TEST(WorkforceProjectorTest, EachSetComesOutTheSameInEveryOrderAndAServerTimeMovesOnlyItsColumns) {
  ReceivingDevice d;
  const auto assignment = [](const char* user, const char* shift) {
    return Json{{"user_id", user}, {"date", "2026-03-02"}, {"shift_code", shift}};
  };
  // Each set has rivals for one row: two decisions, two rosters or two badges. The second roster
  // leaves out U-2, so a leftover assignment in one order would show as a difference. The scan has
  // no scanned_at, so its time comes from the event and can move with the server time.
  const std::vector<ReplaySet> sets = {
      {"a leave request, two decisions and a withdrawal",
       {d.event("staff.leave_requested", "LV-1",
                {{"leave_id", "LV-1"}, {"user_id", "U-1"}, {"first_day", "2026-03-09"}, {"last_day", "2026-03-13"},
                 {"working_days", 5}, {"reason", "Family"}},
                "2026-03-04T08:00:00.000Z"),
        d.event("staff.leave_decided", "LV-1",
                {{"leave_id", "LV-1"}, {"decision", "approved"}, {"decided_by", "U-MGR"}}, "2026-03-04T10:00:00.000Z"),
        d.event("staff.leave_decided", "LV-1",
                {{"leave_id", "LV-1"}, {"decision", "refused"}, {"decided_by", "U-HEAD"}, {"note", "Short-staffed"}},
                "2026-03-04T10:05:00.000Z"),
        d.event("staff.leave_withdrawn", "LV-1", {{"leave_id", "LV-1"}}, "2026-03-04T11:00:00.000Z")},
       {"leave_requests.requested_at", "leave_requests.decided_at", "leave_decisions.decided_at"}},
      {"two roster publications of one week",
       {d.event("staff.roster_published", "2026-W10",
                {{"week_of", "2026-W10"},
                 {"assignments", Json::array({assignment("U-1", "M"), assignment("U-2", "N")})}},
                "2026-03-01T09:00:00.000Z"),
        d.event("staff.roster_published", "2026-W10",
                {{"week_of", "2026-W10"}, {"assignments", Json::array({assignment("U-1", "N")})}},
                "2026-03-01T09:30:00.000Z")},
       {"roster_weeks.published_at"}},
      {"two badges of one person and a scan without its time",
       {d.event("staff.badge_issued", "U-1", {{"badge_id", "BD-1"}, {"code_sha256", "aa"}}, "2026-03-01T08:00:00.000Z"),
        d.event("staff.badge_issued", "U-1", {{"badge_id", "BD-2"}, {"code_sha256", "bb"}}, "2026-03-01T08:30:00.000Z"),
        d.event("attendance.scanned", "SC-1", {{"user_id", "U-1"}, {"point_device_id", "DEV-GATE"}},
                "2026-03-02T06:58:00.000Z")},
       {"staff_badges.issued_at", "attendance_scans.scanned_at"}},
  };
  for (const ReplaySet& set : sets) {
    SCOPED_TRACE(set.name);
    test::expectSameInEveryOrder(d.replay({"workforce"}), set.events, kWorkforceTables);
    // Two pictures are taken before any stamp arrives: the whole tables, and the tables without
    // the columns a server time may move.
    const std::string all = d.dump(kWorkforceTables);
    const std::string rest = test::dumpTables(*d.engine.db, kWorkforceTables, set.fromT);
    // The same events are made again with server times and received a second time, as when a
    // server hands a device its own events back.
    const std::vector<EventEnvelope> stamped = ReceivingDevice::stampedLater(set.events, std::chrono::minutes(3));
    std::set<std::string> times;
    for (const EventEnvelope& e : stamped) times.insert(*e.serverTime());
    d.receive(stamped);
    const std::string live = d.dump(kWorkforceTables);
    // If the stamps changed nothing, the checks after this one would prove little, so the dump
    // must differ first.
    EXPECT_NE(live, all);
    EXPECT_EQ(test::dumpTables(*d.engine.db, kWorkforceTables, set.fromT), rest);
    for (const std::string& c : set.fromT) {
      // Each value in a moved column must be one of the stamped times; an origin time left in a
      // single row fails here.
      for (const std::string& v : test::columnTexts(*d.engine.db, c)) EXPECT_TRUE(times.contains(v)) << c << " " << v;
    }
    // Folding the stamps as they arrived and folding the stored events from the start must give
    // the same rows.
    d.replay({"workforce"}).rebuild();
    EXPECT_EQ(d.dump(kWorkforceTables), live);
    // The sets share one device and one group of tables, so this set's events are taken out before
    // the next is replayed.
    d.replay({"workforce"}).forget(set.events);
  }
}

// The earliest decision is the one in force, so a server time that moves one decision past the
// other changes the request's row. The three parts take a plain order, a time that moves, and a
// tie.
TEST(WorkforceProjectorTest, ADecisionsServerTimeCanHandTheRequestToTheOther) {
  ReceivingDevice d;
  const EventEnvelope request =
      d.event("staff.leave_requested", "LV-1", {{"user_id", "U-1"}, {"working_days", 2}}, "2026-03-04T08:00:00.000Z");
  const EventEnvelope approved =
      d.event("staff.leave_decided", "LV-1", {{"decision", "approved"}}, "2026-03-04T10:00:00.000Z");
  const EventEnvelope refused = d.event("staff.leave_decided", "LV-1", {{"decision", "refused"}, {"note", "No cover"}},
                                        "2026-03-04T10:05:00.000Z");
  // The approval at 10:00 is earlier than the refusal at 10:05, so the request reads approved and
  // carries no note, though the refusal came last.
  d.receive({request, approved, refused});
  EXPECT_EQ(test::rowText(*d.engine.db, "leave_requests", "LV-1"),
            "LV-1|U-1|annual|||2|<null>|2026-03-04T08:00:00.000Z|approved|U-NURSE|2026-03-04T10:00:00.000Z|<null>|0|");
  // At equal times the smaller event id is in force.
  d.receive({ReceivingDevice::stamped(refused, "2026-03-04T10:00:00.000Z")});
  {
    Statement s = d.engine.db->prepareOnce("SELECT decision FROM leave_requests");
    ASSERT_TRUE(s.step());
    // The expected word is worked out from the two ids, so this check holds whichever of them is
    // smaller.
    EXPECT_EQ(s.text(0), approved.eventId() < refused.eventId() ? "approved" : "refused");
  }

  // The approval's server time lands after the refusal's time: the refusal
  // is in force, however the stamp arrives.
  test::expectSameWhenATimeMoves(d.replay({"workforce"}), {request}, approved, refused, "2026-03-04T10:20:00.000Z",
                                 kWorkforceTables);
  // The approval has moved from 10:00 to 10:20, which leaves the refusal at 10:05 the earlier.
  // Decision, time and note must change together; a row mixing the two decisions would fail.
  EXPECT_EQ(test::rowText(*d.engine.db, "leave_requests", "LV-1"),
            "LV-1|U-1|annual|||2|<null>|2026-03-04T08:00:00.000Z|refused|U-NURSE|2026-03-04T10:05:00.000Z|No cover|0|");

  // Two decisions at one time, the one with the smaller id arriving last.
  const EventEnvelope first = d.event("staff.leave_decided", "LV-2", {{"decision", "approved"}}, kAt);
  const EventEnvelope second = d.event("staff.leave_decided", "LV-2", {{"decision", "refused"}}, kAt);
  // The tie below tests a late smaller id only if the first event has it, so the test stops here
  // otherwise.
  ASSERT_LT(first.eventId(), second.eventId());
  d.receive({second});
  d.receive({first});
  // The first decision displaces the second although it arrived last. LV-2 never had a request, so
  // its row is a placeholder with empty texts and 0 days around the decision.
  EXPECT_EQ(test::rowText(*d.engine.db, "leave_requests", "LV-2"),
            "LV-2|||||0|<null>||approved|U-NURSE|" + kAt + "|<null>|0|");
}

}  // namespace
}  // namespace morvanta
