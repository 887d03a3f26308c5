/*
 * Checks the service that takes incident reports, named or anonymous, lists them, and lets people
 * mark follow-up actions done. Reports go through the service, while actions, notes, reviews and
 * closings are fed in as portal events, and the results are read from payloads, rows and lists.
 * The clock and the byte source are both fixed, so times and receipt codes are known beforehand.
 * The tests need a set-up order: staff and their roles exist before anyone acts, and the clock
 * stands no more than 300 seconds before a report's occurrence. For anonymous reports, the stored
 * data is searched to show that the receipt code itself is not kept.
 */
#include "governance/incident_service.h"

#include <gtest/gtest.h>

#include <array>

#include "clock/clock.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta::test {
namespace {

const Actor kNurse{"U-NURSE", "nurse"};
// Shares the role word "nurse" with the reporter above but is given no roles in SetUp, so only
// ownership can let this person mark an action done.
const Actor kOwner{"U-OWNER", "nurse"};
const Actor kManager{"U-MGR", "matron"};
const Actor kAllStaff{"U-ALL", "admin"};
const std::string kNoon = "2026-03-04T12:00:00.000Z";

// Each byte's low five bits count 0 to 11; the high bits must not matter.
constexpr std::array<std::uint8_t, 12> kFixedBytes = {0x20, 0x41, 0x62, 0x83, 0xA4, 0xC5,
                                                      0xE6, 0x07, 0x28, 0x49, 0x6A, 0x8B};
// The text the bytes above give. The last one, 0x8B, has the low five bits 01011, which is 11 and
// so B; 0x41 gives 1 in the same way.
const std::string kFixedCode = "0123456789AB";

// A report that is accepted as it stands while the clock is at noon. The spaces round the location
// and the immediate action are deliberate, so that each use also passes through trimming.
IncidentReport aFall() {
  return {"fall", "Slipped by the sink", "  Checked for injury ", " Ward 2 ", parseTime(kNoon), "moderate"};
}

// The engine is declared before the service because the service is built from its parts. The
// service reads the time through the fixture's clock, so setting that clock moves the limit on
// future incidents too.
struct IncidentServiceTest : ::testing::Test {
  MoneyEngine m;
  IncidentService incidents{*m.db,
                            *m.store,
                            m.controlPlane,
                            UlidGenerator(),
                            [this] { return m.clock.correctedNow(); },
                            [](std::span<std::uint8_t> out) {
                              for (std::size_t i = 0; i < out.size(); ++i) out[i] = kFixedBytes[i % kFixedBytes.size()];
                            }};

  // Three of the four have a role: one with an unrelated key, one with the key for managing
  // incidents and one with the wildcard over it.
  void SetUp() override {
    m.role("R-NURSE", {"staff.attendance.record"});
    m.role("R-MGR", {"staff.incidents.manage"});
    m.role("R-ALL", {"staff.*"});
    m.staff(kNurse.userId, "Nurse Ada", {"R-NURSE"});
    m.staff(kOwner.userId, "Nurse Bola", {});
    m.staff(kManager.userId, "Matron Chi", {"R-MGR"});
    m.staff(kAllStaff.userId, "Admin Dayo", {"R-ALL"});
    m.clock.set(parseTime(kNoon));
  }
  std::string refusal(const std::function<void()>& f) { return refusalOf<IncidentRefused>(f); }
  // The event belongs to the incident, and the action is named only in the payload. The
  // description is never empty, which matters because an action without one counts as not being on
  // this machine.
  void setAction(const std::string& incidentId, const std::string& actionId, const std::string& owner,
                 const std::string& dueOn) {
    m.fromPortal("incident.action_set", incidentId,
                 {{"incident_id", incidentId}, {"action_id", actionId}, {"description", "Do " + actionId},
                  {"owner_user_id", owner}, {"due_on", dueOn}});
  }
  void note(const std::string& incidentId, const std::string& noteId, bool toReporter) {
    m.fromPortal("incident.noted", incidentId,
                 {{"incident_id", incidentId}, {"note_id", noteId}, {"text", "Note " + noteId},
                  {"to_reporter", toReporter}});
  }
  // Returns the incident's id. The default report is dated noon, so this helper suits only tests
  // whose clock is at noon or later, or less than about five minutes before.
  std::string reported(const Actor& actor, IncidentReport r = aFall()) {
    return incidents.report(actor, r).aggregateId();
  }
  // Every text of every table, to look for what must not be kept.
  std::string everything() {
    std::string out;
    // Takes the table names from the database itself, so a table added later is searched without a
    // change here.
    Statement tables = m.db->prepareOnce("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (tables.step()) out += m.dump({tables.text(0)});
    return out;
  }
};

TEST_F(IncidentServiceTest, ChecksEachValueInTurn) {
  const std::string future = "An incident cannot have happened in the future. [occurred_at: Check the time.]";
  const std::string none = "(no refusal)";
  struct Case {
    std::string what;
    // Changes a copy of a valid report, so that whatever the case does not touch cannot be the
    // cause of a refusal.
    std::function<void(IncidentReport&)> change;
    std::string refusal;
  };
  // Where a case spoils two values, the refusal shows which is checked first: category, then
  // severity, then location, then description. The future limit includes 300 seconds exactly and
  // is compared finer than whole seconds, as the case one millisecond over shows.
  const std::vector<Case> cases = {
      {"no kind", [](IncidentReport& r) { r.category = ""; r.severity = ""; },
       "Choose what kind of incident it was. [category: Choose one.]"},
      {"a label for a kind", [](IncidentReport& r) { r.category = "Fall"; },
       "Choose what kind of incident it was. [category: Choose one.]"},
      {"no severity", [](IncidentReport& r) { r.severity = "severe"; r.location = ""; },
       "Choose how serious it was. [severity: Choose one.]"},
      {"both blank", [](IncidentReport& r) { r.location = " \t"; r.description = "\u3000"; },
       "Say where it happened. [location: Where?]"},
      {"no description", [](IncidentReport& r) { r.description = "\u00a0 "; },
       "Say what happened. [description: What happened?]"},
      {"+301 s", [](IncidentReport& r) { r.occurredAt += std::chrono::seconds(301); }, future},
      {"+300.001 s", [](IncidentReport& r) { r.occurredAt += std::chrono::milliseconds(300001); }, future},
      {"+300 s", [](IncidentReport& r) { r.occurredAt += std::chrono::seconds(300); }, none},
      {"+299 s", [](IncidentReport& r) { r.occurredAt += std::chrono::seconds(299); }, none},
      {"a year ago", [](IncidentReport& r) { r.occurredAt -= std::chrono::hours(24 * 365); }, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh report each time, so that changes do not add up from case to case.
    IncidentReport r = aFall();
    c.change(r);
    EXPECT_EQ(refusal([&] { incidents.report(kNurse, r); }), c.refusal);
    EXPECT_EQ(refusal([&] { incidents.reportAnonymously(r); }), c.refusal);
  }
  EXPECT_EQ(refusal([&] { incidents.report(Actor{"U-GHOST", "nurse"}, aFall()); }),
            "That member of staff is not on this machine yet. Sync, then try again.");
  // Nothing but the accepted ones was written.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'incident.reported'"), 6);
}

TEST_F(IncidentServiceTest, TheReportIsTrimmedClippedInCharactersAndDatedToTheSecond) {
  IncidentReport r = aFall();
  // The spaces are removed first, then 150 letters are cut to 100.
  r.location = "  " + std::string(150, 'w') + " ";
  // The emoji is the 2,000th character: kept whole, and what follows goes.
  r.description = std::string(1999, 'd') + "\U0001F600" + "tail";
  // An em space is blank too, so this becomes null and not an empty text.
  r.immediateAction = " \u2003 ";
  r.occurredAt = parseTime("2026-03-04T11:59:58.789Z");
  const EventEnvelope e = incidents.report(kNurse, r);
  const Json& p = e.payload();
  std::vector<std::string> keys;
  for (const auto& [key, value] : p.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"incident_id", "category", "severity", "occurred_at", "location",
                                            "description", "immediate_action", "patient_id", "anonymous",
                                            "receipt_sha256", "reported_by"}));
  EXPECT_EQ(p["location"], std::string(100, 'w'));
  EXPECT_EQ(p["description"], std::string(1999, 'd') + "\U0001F600");
  EXPECT_TRUE(p["immediate_action"].is_null());
  // The milliseconds are dropped, not rounded: 58.789 would round up to 59.
  EXPECT_EQ(p["occurred_at"], "2026-03-04T11:59:58.000Z");
  EXPECT_EQ(p["incident_id"], e.aggregateId());
  EXPECT_EQ(p["reported_by"], "U-NURSE");
  EXPECT_EQ(p["anonymous"], false);
  EXPECT_EQ(e.aggregateType(), "incident");
  EXPECT_EQ(e.actorUserId(), "U-NURSE");
  EXPECT_FALSE(e.causationId());
  EXPECT_FALSE(e.correlationId());

  const Incident row = *rows::find<Incident>(*m.db, e.aggregateId());
  // The time of the report comes from the clock, not from the earlier time at which the incident
  // happened.
  EXPECT_EQ(row.reportedAt, kNoon);
  EXPECT_EQ(row.immediateAction, std::nullopt);
  // Here the action has text, so it is trimmed and kept.
  EXPECT_EQ(incidents.report(kNurse, aFall()).payload()["immediate_action"], "Checked for injury");
  EXPECT_EQ(incidents.report(kNurse, aFall()).payload()["location"], "Ward 2");
}

TEST_F(IncidentServiceTest, AnAnonymousReportKeepsOnlyTheHashAndNamesNobody) {
  const AnonymousIncident a = incidents.reportAnonymously(aFall());
  EXPECT_EQ(a.receipt, "0123-4567-89AB");
  const EventEnvelope& e = a.event;
  EXPECT_EQ(e.actorUserId(), "system");
  EXPECT_EQ(e.actorRole(), "system.anonymous");
  EXPECT_FALSE(e.causationId());
  EXPECT_FALSE(e.correlationId());
  const Json expected = {{"incident_id", e.aggregateId()},
                         {"category", "fall"},
                         {"severity", "moderate"},
                         {"occurred_at", kNoon},
                         {"location", "Ward 2"},
                         {"description", "Slipped by the sink"},
                         {"immediate_action", "Checked for injury"},
                         {"patient_id", nullptr},
                         {"anonymous", true},
                         {"receipt_sha256", IncidentService::hashOf(kFixedCode)},
                         {"reported_by", "system"}};
  // Compared as text, so the order of the keys and the nulls must match too.
  EXPECT_EQ(e.payload().dump(), expected.dump());

  const Incident row = *rows::find<Incident>(*m.db, e.aggregateId());
  EXPECT_TRUE(row.anonymous);
  EXPECT_EQ(row.reportedBy, "system");
  EXPECT_EQ(row.receiptSha256, IncidentService::hashOf(kFixedCode));
  // Neither the code nor its grouped form is in any table: the log, the
  // outbox that sync sends from, the projections.
  const std::string all = everything();
  // The hash must be found first. It proves that the dump really holds the stored text; with an
  // empty dump the two checks after it would pass without showing anything.
  EXPECT_NE(all.find(*row.receiptSha256), std::string::npos);
  EXPECT_EQ(all.find(kFixedCode), std::string::npos);
  EXPECT_EQ(all.find(a.receipt), std::string::npos);
  // The outbox has a row for this event, so the search above did cover what is to be sent.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM outbox WHERE event_id = '" + e.eventId() + "'"), 1);
  // The row names "system" as its reporter, but asking for that id must not bring up anonymous
  // reports.
  EXPECT_TRUE(incidents.mine("system").empty());
}

TEST_F(IncidentServiceTest, AReceiptIsFoundHoweverItIsTypedOrReadOut) {
  // Lower case, spaces and hyphens are evened out before hashing, so both spellings give one
  // value. The value is written out because stored hashes would no longer match typed codes if the
  // method changed.
  EXPECT_EQ(IncidentService::hashOf("abcd efgh-jkmn"),
            "f798776cb4d1e5975b47ed94fcc91314bc8d5c6935ff56b33c03b08c52356818");
  EXPECT_EQ(IncidentService::hashOf("ABCD-EFGH-JKMN"),
            "f798776cb4d1e5975b47ed94fcc91314bc8d5c6935ff56b33c03b08c52356818");

  const std::string id = incidents.reportAnonymously(aFall()).event.aggregateId();
  // One note for the reporter and one for staff, so the lookup below has something to leave out.
  note(id, "N-SEEN", true);
  note(id, "N-KEPT", false);
  // The letters no code holds are the digits they look like.
  for (const char* typed : {"0123-4567-89AB", "0123-4567-89ab", "0123 4567 89AB", "012345\u00a0678 9ab",
                            "\t0123456789AB\u2028", "O123-4567-89AB", "o123-4567-89ab", "0I23-4567-89AB",
                            "0l23-4567-89AB", "0L23 4567 89AB"}) {
    const std::optional<IncidentFile> f = incidents.byReceipt(typed);
    ASSERT_TRUE(f) << typed;
    EXPECT_EQ(f->incident.incidentId, id);
    EXPECT_EQ(f->incident.reportedBy, "system");
    ASSERT_EQ(f->notes.size(), 1u);  // the reporter's notes only
    EXPECT_EQ(f->notes[0].noteId, "N-SEEN");
  }
  for (const char* typed : {"U123-4567-89AB", "Q123-4567-89AB", "0123-4567-89A", "0123-4567-89AB0", "",
                            "0123-4567-89A8"}) {
    // U and Q have no digit to stand for, and a code one character short or long is not padded or
    // cut. The last one ends in 8 instead of B; both occur in codes, so they are not treated as
    // alike.
    EXPECT_FALSE(incidents.byReceipt(typed)) << typed;
  }
}

TEST_F(IncidentServiceTest, TheStageOfAnIncident) {
  IncidentAction open;
  IncidentAction done;
  // The time of completion is all that tells a finished action from an open one here.
  done.doneAt = kNoon;
  // Builds a file without the database, setting only the three things that the cases below vary.
  const auto fileOf = [](std::optional<std::string> rootCause, std::optional<std::string> closedAt,
                         std::vector<IncidentAction> actions) {
    IncidentFile f;
    f.incident.rootCause = std::move(rootCause);
    f.incident.closedAt = std::move(closedAt);
    f.actions = std::move(actions);
    return f;
  };
  // The first rule that fits decides. Closing wins even over an open action, and one open action
  // wins over a known cause. With every action done it is ready, cause or not; with no actions at
  // all, the cause decides between investigating and new.
  EXPECT_EQ(fileOf(std::nullopt, kNoon, {open}).status(), "closed");
  EXPECT_EQ(fileOf("Cause", std::nullopt, {done, open}).status(), "actions");
  EXPECT_EQ(fileOf(std::nullopt, std::nullopt, {done}).status(), "ready");
  EXPECT_EQ(fileOf(std::nullopt, std::nullopt, {}).status(), "new");
  EXPECT_EQ(fileOf("Cause", std::nullopt, {}).status(), "investigating");
}

TEST_F(IncidentServiceTest, TheOwnerOrAnyoneWhoseRolesGrantTheKeyMarksAnActionDone) {
  const std::string incident = reported(kNurse);
  const std::string notYours = "Only its owner or a manager of incidents marks an action done.";
  struct Case {
    Actor actor;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {kOwner, "(no refusal)"},          // no role at all
      {kManager, "(no refusal)"},        // the key itself
      {kAllStaff, "(no refusal)"},       // the module's wildcard
      {Actor::system(), "(no refusal)"},  // the device's own housekeeping
      {kNurse, notYours},                // the reporter holds another key only
      {Actor{"U-GHOST", "nurse"}, notYours},
      {Actor{"system", "system.anonymous"}, notYours},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actor.userId);
    // Each case gets an action of its own, since one already marked done would be refused for that
    // reason instead.
    const std::string action = "A-" + std::to_string(++n);
    setAction(incident, action, kOwner.userId, "2026-03-10");
    EXPECT_EQ(refusal([&] { incidents.markDone(action, c.actor); }), c.refusal);
  }
  // One event for each of the four accepted cases; the three refusals wrote nothing.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'incident.action_done'"), 4);

  setAction(incident, "A-LAST", kOwner.userId, "2026-03-10");
  const EventEnvelope e = incidents.markDone("A-LAST", kManager);
  EXPECT_EQ(e.aggregateId(), incident);
  // No note was passed, so the key is present with null.
  EXPECT_EQ(e.payload().dump(), Json({{"action_id", "A-LAST"}, {"incident_id", incident}, {"note", nullptr},
                                      {"done_by", "U-MGR"}}).dump());
  const IncidentAction a = *rows::find<IncidentAction>(*m.db, std::string("A-LAST"));
  EXPECT_EQ(a.doneBy, "U-MGR");
  EXPECT_EQ(a.doneAt, kNoon);
  // Even the owner cannot mark it twice, so the manager's name and time above stand.
  EXPECT_EQ(refusal([&] { incidents.markDone("A-LAST", kOwner); }), "That action is already done.");
  EXPECT_EQ(refusal([&] { incidents.markDone("A-NONE", kOwner); }), "That action is not on this machine.");

  // Marked on another device before its description reached this one.
  Author ward("DEV-WARD");
  m.receive({ward.sign("incident.action_done", incident, {{"action_id", "A-ELSEWHERE"}, {"done_by", "U-OWNER"}},
                       kOwner)});
  // The event itself says the action is done, yet the answer is not "already done": without a
  // description the action is treated as absent.
  EXPECT_EQ(refusal([&] { incidents.markDone("A-ELSEWHERE", kOwner); }), "That action is not on this machine.");
}

TEST_F(IncidentServiceTest, TheListsLeaveOutWhatTheyShouldAndKeepTheirOrder) {
  // Hides the fixture's helper of the same name, whose noon report would lie hours in the future
  // at nine o'clock and be refused. All reports here happened at 08:00, so the order of the lists
  // can only come from the time of reporting and the id.
  const auto reported = [this](const Actor& actor) {
    IncidentReport r = aFall();
    r.occurredAt = parseTime("2026-03-04T08:00:00.000Z");
    return incidents.report(actor, r).aggregateId();
  };
  m.clock.set(parseTime("2026-03-04T09:00:00.000Z"));
  const std::string first = reported(kNurse);
  m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
  const std::string closed = reported(kNurse);
  const std::string other = reported(kOwner);
  IncidentReport unnamed = aFall();
  unnamed.occurredAt = parseTime("2026-03-04T08:00:00.000Z");
  const std::string anonymous = incidents.reportAnonymously(unnamed).event.aggregateId();
  m.clock.set(parseTime(kNoon));
  const std::string latest = reported(kNurse);
  m.fromPortal("incident.closed", closed, {{"incident_id", closed}, {"outcome", "Done"}});
  // A review of an incident whose report never came; it must not show up among the open ones.
  m.fromPortal("incident.reviewed", "I-NOT-HERE", {{"incident_id", "I-NOT-HERE"}, {"category", "fall"}});

  // Added neither by due date nor by id, so the sorted results below cannot come from the order of
  // adding.
  setAction(latest, "A-LATE", kOwner.userId, "2026-03-20");
  setAction(latest, "A-SOON", kOwner.userId, "2026-03-05");
  setAction(latest, "A-DONE", kOwner.userId, "2026-03-01");
  setAction("I-NOT-HERE", "A-ORPHAN", kOwner.userId, "2026-03-06");
  // Belongs to somebody else and is due earliest, so it would head the owner's list if ownership
  // were ignored.
  setAction(first, "A-NURSE", kNurse.userId, "2026-03-01");
  incidents.markDone("A-DONE", kOwner);
  m.clock.set(parseTime("2026-03-04T12:05:00.000Z"));
  note(latest, "N-2", true);
  // The clock goes back four minutes, so N-1 is written after N-2 but is expected before it.
  m.clock.set(parseTime("2026-03-04T12:01:00.000Z"));
  note(latest, "N-1", true);
  note(latest, "N-STAFF", false);

  const auto idsOf = [](const std::vector<IncidentFile>& files) {
    std::vector<std::string> out;
    for (const IncidentFile& f : files) out.push_back(f.incident.incidentId);
    return out;
  };
  // Reported at the same time, the later id first.
  EXPECT_EQ(idsOf(incidents.mine(kNurse.userId)), (std::vector<std::string>{latest, closed, first}));
  // No placeholder, nothing closed; the two reported at ten, the later id first.
  EXPECT_EQ(idsOf(incidents.open()),
            (std::vector<std::string>{latest, std::max(other, anonymous), std::min(other, anonymous), first}));

  // The newest comes first, so this is the report that has the three actions and the notes.
  const IncidentFile file = incidents.mine(kNurse.userId).front();
  std::vector<std::string> actions, notes;
  for (const IncidentAction& a : file.actions) actions.push_back(a.actionId);
  for (const IncidentNote& n : file.notes) notes.push_back(n.noteId);
  // By due date: the 1st, the 5th, the 20th. The finished action stays in the incident's own list.
  EXPECT_EQ(actions, (std::vector<std::string>{"A-DONE", "A-SOON", "A-LATE"}));
  // The staff note is left out, because this is the reporter's view.
  EXPECT_EQ(notes, (std::vector<std::string>{"N-1", "N-2"}));
  // One action is done, but two are still open.
  EXPECT_EQ(file.status(), "actions");

  // Sorted by due date across incidents: the 5th, the 6th, the 20th. The finished action has
  // dropped out, and an action without its report is still listed so that its owner can see it.
  const std::vector<OwnedAction> owned = incidents.myActions(kOwner.userId);
  ASSERT_EQ(owned.size(), 3u);
  EXPECT_EQ(owned[0].action.actionId, "A-SOON");
  EXPECT_EQ(owned[0].incident->incidentId, latest);
  EXPECT_EQ(owned[1].action.actionId, "A-ORPHAN");
  EXPECT_FALSE(owned[1].incident);  // its report has not arrived
  EXPECT_EQ(owned[2].action.actionId, "A-LATE");
  // An empty user id owns nothing.
  EXPECT_TRUE(incidents.myActions("").empty());
}

}  // namespace
}  // namespace morvanta::test
