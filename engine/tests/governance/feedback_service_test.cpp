/*
 * Checks the service that takes feedback from staff, from people speaking to staff and from
 * anonymous senders, and that lists it again. A fixed byte source makes the receipt code
 * predictable, and most expected results are read from the returned event's payload or from the
 * lists. Replies, acknowledgements and resolutions are fed in as portal events, since the service
 * is used here only to submit and to read. Each refusal is compared by its full text, so the tests
 * also fix which fault is reported first. A last test covers the counting of working days, which
 * needs no database.
 */
#include "governance/feedback_service.h"

#include <gtest/gtest.h>

#include <array>

#include "governance/incident_service.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta::test {
namespace {

const Actor kFeedbackNurse{"U-NURSE", "nurse"};
const Actor kFeedbackClerk{"U-CLERK", "reception"};

// One byte for each character of the code: 0 to 9 give the digits, 10 gives A and 11 gives B.
constexpr std::array<std::uint8_t, 12> kFeedbackBytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The code without hyphens, which is the form that is hashed. The sender sees it in groups of
// four.
const std::string kFeedbackCode = "0123456789AB";

// The engine must stay declared before the service, because members are built in that order and
// the service is given the engine's database, store and control plane.
struct FeedbackServiceTest : ::testing::Test {
  MoneyEngine m;
  FeedbackService feedback{*m.db, *m.store, m.controlPlane, UlidGenerator(), [](std::span<std::uint8_t> out) {
                             // The index wraps round, so a request for more than 12 bytes repeats
                             // the table instead of reading past its end.
                             for (std::size_t i = 0; i < out.size(); ++i) out[i] = kFeedbackBytes[i % 12];
                           }};

  // Both people need a staff row, since an unknown user id is refused before anything else is
  // looked at.
  void SetUp() override {
    m.staff(kFeedbackNurse.userId, "Nurse Ada", {});
    m.staff(kFeedbackClerk.userId, "Clerk Bayo", {});
    m.clock.set(parseTime("2026-03-04T12:00:00.000Z"));
  }
  std::string refusal(const std::function<void()>& f) { return refusalOf<FeedbackRefused>(f); }
  // Puts the id in the payload as well as on the event, replacing any feedback_id the caller gave,
  // so the two cannot disagree.
  void portal(const std::string& type, const std::string& id, Json payload) {
    payload["feedback_id"] = id;
    m.fromPortal(type, id, std::move(payload));
  }
  // Keeps the order of the list, so comparing the result checks the sorting as well as the
  // contents.
  std::vector<std::string> idsOf(const std::vector<FeedbackFile>& files) {
    std::vector<std::string> out;
    for (const FeedbackFile& f : files) out.push_back(f.item.feedbackId);
    return out;
  }
};

TEST_F(FeedbackServiceTest, ChecksEachValueInTurn) {
  const std::string kind = "Say whether it is a complaint or a suggestion. [kind: Choose one.]";
  const std::string category = "Choose what it is about. [category: Choose one.]";
  const std::string text = "Write what you want to say. [text: What is it?]";
  const std::string name = "Give the name of the person, or choose the patient. [from_name: Whose is it?]";
  const std::string none = "(no refusal)";
  struct Case {
    std::string category, kind, text;
    // Either one is enough for a written-down item: the last case gives only the patient and is
    // accepted.
    std::optional<std::string> name, patient;
    // The first is what both forms of submitting answer, the second what recording for somebody
    // else answers.
    std::string submitted, recorded;
  };
  // Submitting checks kind, then category, then text. Recording first refuses "work", then asks
  // for a name or patient, and only then follows the same order. So food with the kind "praise"
  // and no name is refused for its kind when submitted, but for its name when recorded.
  const std::vector<Case> cases = {
      {"nope", "praise", "x", "Mrs Obi", {}, kind, kind},
      {"nope", "complaint", "", "Mrs Obi", {}, category, category},
      {"food", "Complaint", "x", "Mrs Obi", {}, kind, kind},
      {"food", "suggestion", " \t\u3000", "Mrs Obi", {}, text, text},
      // "work" is staff's own: refused when written down, before the name.
      {"work", "complaint", "x", {}, {}, none, category},
      {"work", "praise", "", {}, {}, kind, category},
      {"food", "complaint", "x", "   ", {}, none, name},
      {"food", "complaint", "x", {}, {}, none, name},
      {"food", "praise", "x", {}, {}, kind, name},
      {"food", "complaint", "x", {}, "P-1", none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category + "/" + c.kind + "/" + c.text);
    EXPECT_EQ(refusal([&] { feedback.submit(kFeedbackNurse, c.category, c.kind, c.text); }), c.submitted);
    EXPECT_EQ(refusal([&] { feedback.submitAnonymously(c.category, c.kind, c.text); }), c.submitted);
    EXPECT_EQ(refusal([&] { feedback.record(kFeedbackClerk, c.category, std::nullopt, c.name, c.kind, c.patient, c.text); }),
              c.recorded);
  }
  const std::string ghost = "That member of staff is not on this machine yet. Sync, then try again.";
  // Every other value is wrong too, which shows that the staff check comes first.
  EXPECT_EQ(refusal([&] { feedback.submit(Actor{"U-GHOST", "nurse"}, "nope", "nope", ""); }), ghost);
  EXPECT_EQ(refusal([&] { feedback.record(Actor{"U-GHOST", "nurse"}, "work", {}, {}, "nope", {}, ""); }), ghost);
  // Four cases are accepted by both ways of submitting, which makes eight, and the last case is
  // also recorded: nine in all. A refusal must leave no event behind.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'feedback.submitted'"), 9);
}

TEST_F(FeedbackServiceTest, TextsAreTrimmedAndCutInCharacters) {
  // The emoji is the 2,000th character: kept whole, and what follows goes.
  const std::string text = "  " + std::string(1999, 't') + "\U0001F600" + "tail \n";
  // The blank name passes only because a patient is given. The contact is cut from 120 characters
  // to 100.
  const EventEnvelope e = feedback.record(kFeedbackClerk, "care", "  " + std::string(120, '0') + " ",
                                          "   ", "complaint", "P-1", text);
  const Json& p = e.payload();
  std::vector<std::string> keys;
  for (const auto& [key, value] : p.items()) keys.push_back(key);
  // Compared as a list, so the order of the keys counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"feedback_id", "kind", "channel", "category", "text", "from_name",
                                            "from_contact", "patient_id", "anonymous", "receipt_sha256",
                                            "submitted_by"}));
  // The two leading spaces go before the count starts. The emoji takes four bytes in UTF-8, so a
  // cut at 2,000 bytes would have split it.
  EXPECT_EQ(p["text"], std::string(1999, 't') + "\U0001F600");
  EXPECT_TRUE(p["from_name"].is_null());
  EXPECT_EQ(p["from_contact"], std::string(100, '0'));
  EXPECT_EQ(p["patient_id"], "P-1");
  EXPECT_EQ(p["channel"], "in_person");
  EXPECT_EQ(p["submitted_by"], "U-CLERK");
  EXPECT_EQ(p["feedback_id"], e.aggregateId());
  EXPECT_EQ(e.aggregateType(), "feedback");

  const EventEnvelope named = feedback.record(kFeedbackClerk, "food", "", " Mrs Obi ", "suggestion", std::nullopt, " x ");
  EXPECT_EQ(named.payload()["from_name"], "Mrs Obi");
  EXPECT_TRUE(named.payload()["from_contact"].is_null());
  EXPECT_EQ(named.payload()["text"], "x");
  // Trimming comes before cutting: the space goes, then 2,001 letters become 2,000. The other way
  // round would leave 1,999.
  EXPECT_EQ(feedback.submit(kFeedbackNurse, "food", "complaint", " " + std::string(2001, 'x')).payload()["text"],
            std::string(2000, 'x'));
  // The category refused when recording is allowed here, where staff write for themselves.
  const EventEnvelope own = feedback.submit(kFeedbackNurse, "work", "suggestion", "Fewer forms");
  EXPECT_EQ(own.payload()["channel"], "staff");
  EXPECT_TRUE(own.payload()["patient_id"].is_null());
}

TEST_F(FeedbackServiceTest, AnAnonymousSubmissionNamesNobodyAndIsFoundByItsCode) {
  const AnonymousFeedback a = feedback.submitAnonymously("attitude", "complaint", "Rude at the desk");
  EXPECT_EQ(a.receipt, "0123-4567-89AB");
  const EventEnvelope& e = a.event;
  EXPECT_EQ(e.actorUserId(), "system");
  EXPECT_EQ(e.actorRole(), "system.anonymous");
  const Json expected = {{"feedback_id", e.aggregateId()},
                         {"kind", "complaint"},
                         {"channel", "staff"},
                         {"category", "attitude"},
                         {"text", "Rude at the desk"},
                         {"from_name", nullptr},
                         {"from_contact", nullptr},
                         {"patient_id", nullptr},
                         {"anonymous", true},
                         {"receipt_sha256", IncidentService::hashOf(kFeedbackCode)},  // one code field serves both
                         {"submitted_by", "system"}};
  // The dumps are compared as text, so an extra key, a changed order or a false in place of null
  // would fail.
  EXPECT_EQ(e.payload().dump(), expected.dump());
  // The code is nowhere in the log or its outbox.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE instr(payload, '" + kFeedbackCode + "') > 0 OR "
                     "instr(payload, '" + a.receipt + "') > 0"),
            0);

  // There is no to_submitter key, so this reply must stay hidden from the sender.
  portal("feedback.responded", e.aggregateId(), {{"response_id", "R-NOTE"}, {"text", "File note"}});
  // Case, spaces and hyphens do not matter, and the letter O is read as zero.
  for (const char* typed : {"0123-4567-89AB", "0123-4567-89ab", "0123 4567 89AB", "0123456789AB", "O123-4567-89AB"}) {
    const std::optional<FeedbackFile> f = feedback.byReceipt(typed);
    ASSERT_TRUE(f) << typed;
    EXPECT_EQ(f->item.feedbackId, e.aggregateId());
    EXPECT_TRUE(f->responses.empty());  // a file note only
    // The item counts as answered even though the reply itself is not shown.
    EXPECT_TRUE(f->answered);
  }
  // U is not read as any other character, so this code matches nothing.
  EXPECT_FALSE(feedback.byReceipt("U123-4567-89AB"));
  // The item is stored as submitted by "system", yet that id must not list anonymous feedback.
  EXPECT_TRUE(feedback.mine("system").empty());
}

TEST_F(FeedbackServiceTest, TheListsLeaveOutWhatTheyShouldAndKeepTheirOrder) {
  const std::string first = feedback.submit(kFeedbackNurse, "food", "complaint", "Cold").aggregateId();
  m.clock.set(parseTime("2026-03-04T12:05:00.000Z"));
  const std::string second = feedback.record(kFeedbackNurse, "care", {}, "Mr Eze", "suggestion", {}, "More").aggregateId();
  // Sent at the same clock time as the one before, so only the id can order the two. Which
  // generated id is lower is not assumed, hence the min and max below.
  const std::string anonymous = feedback.submitAnonymously("food", "complaint", "Late").event.aggregateId();
  m.clock.set(parseTime("2026-03-04T12:10:00.000Z"));
  const std::string resolved = feedback.submit(kFeedbackNurse, "waiting", "complaint", "Slow").aggregateId();
  portal("feedback.resolved", resolved, {{"outcome", "upheld"}});
  portal("feedback.acknowledged", "F-EARLY", {});  // a placeholder
  // R-2 comes in before R-1, and only R-2 is meant for the submitter.
  portal("feedback.responded", first, {{"response_id", "R-2"}, {"text", "Answer"}, {"to_submitter", true}});
  portal("feedback.responded", first, {{"response_id", "R-1"}, {"text", "Note"}, {"to_submitter", false}});

  const std::vector<FeedbackFile> open = feedback.open();
  // Oldest first, and at equal times the lower id first. The resolved item and the placeholder are
  // left out.
  EXPECT_EQ(idsOf(open), (std::vector<std::string>{first, std::min(second, anonymous), std::max(second, anonymous)}));
  ASSERT_EQ(open[0].responses.size(), 2u);  // the manager's view keeps the notes
  EXPECT_TRUE(open[0].answered);
  EXPECT_FALSE(open[1].answered);

  const std::vector<FeedbackFile> mine = feedback.mine(kFeedbackNurse.userId);
  // Newest first, the reverse of the open list. It keeps the resolved item and the one the nurse
  // wrote down for somebody else, but not the anonymous one.
  EXPECT_EQ(idsOf(mine), (std::vector<std::string>{resolved, second, first}));
  ASSERT_EQ(mine[2].responses.size(), 1u);
  EXPECT_EQ(mine[2].responses[0].responseId, "R-2");
}

TEST(FeedbackWorkingDays, CountsMondayToFriday) {
  // The start day itself is not counted. From Friday 1 March, 15 working days are three full
  // weeks, so 21 calendar days. A count of zero or less gives the start back unchanged, even on a
  // Saturday.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"2024-03-01", 2, "2024-03-05"},   // Friday to Tuesday
      {"2024-03-02", 2, "2024-03-05"},   // Saturday to Tuesday
      {"2024-03-03", 1, "2024-03-04"},   // Sunday to Monday
      {"2024-03-01", 15, "2024-03-22"},  // three weeks on
      {"2024-03-01", 0, "2024-03-01"},
      {"2024-03-02", -1, "2024-03-02"},
      {"2024-02-28", 2, "2024-03-01"},   // over a leap day
  };
  for (const auto& [start, n, end] : cases) {
    EXPECT_EQ(FeedbackService::workingDaysAfter(start, n), end) << start << " + " << n;
  }
  // A date that does not exist is refused, not rolled over into March.
  EXPECT_THROW(FeedbackService::workingDaysAfter("2024-02-30", 2), ArgumentError);
}

}  // namespace
}  // namespace morvanta::test
