/*
 * Checks how feedback events become rows in the item and response tables. Events are built or
 * appended on a simulated receiving device, then the rows are read back and compared field by
 * field. The cases cover events in every order, decisions that arrive before their submission,
 * payloads with missing or mistyped keys, and a submission whose time is changed by a later sync.
 * What ties them together is that the rows depend on the events' own times and contents, not on
 * when they arrive.
 */
#include "governance/feedback_projector.h"

#include <gtest/gtest.h>

#include "governance/feedback_rows.h"
#include "receiving_device.h"

namespace morvanta::test {
namespace {

// Both tables are compared in the order and sync tests; a table left out of this list could differ
// without either test noticing.
const std::vector<std::string> kFeedbackTables = {"feedback_items", "feedback_responses"};
const Actor kFeedbackManager{"U-MGR", "admin"};

Json submissionOf(const std::string& id) {
  return {{"feedback_id", id},      {"kind", "complaint"},    {"channel", "in_person"}, {"category", "waiting"},
          {"text", "Three hours"},  {"from_name", "Mrs Obi"}, {"from_contact", nullptr}, {"patient_id", "P-1"},
          {"anonymous", false},     {"receipt_sha256", nullptr}, {"submitted_by", "U-NURSE"}};
}

// The lookup is dereferenced unchecked, so the row must already exist. It returns a copy, which
// does not follow later events.
FeedbackItem itemOf(ReceivingDevice& d, const std::string& id) { return *rows::find<FeedbackItem>(*d.engine.db, id); }

TEST(FeedbackProjector, EveryOrderOfArrivalGivesTheSameRows) {
  ReceivingDevice d;
  const std::vector<EventEnvelope> events = {
      d.event("feedback.submitted", "F-1", submissionOf("F-1"), "2026-03-04T10:00:00.000Z"),
      d.event("feedback.acknowledged", "F-1", {{"handler_user_id", "U-H1"}}, "2026-03-04T10:10:00.000Z",
              kFeedbackManager),
      d.event("feedback.acknowledged", "F-1", {{"handler_user_id", "U-H2"}, {"acknowledged_by", "U-OTHER"}},
              "2026-03-04T10:20:00.000Z", kFeedbackManager),
      d.event("feedback.responded", "F-1", {{"response_id", "R-1"}, {"text", "Sorry"}, {"to_submitter", true}},
              "2026-03-04T10:30:00.000Z", kFeedbackManager),
      d.event("feedback.responded", "F-1", {{"response_id", "R-1"}, {"text", "Sorry again"}, {"to_submitter", 1}},
              "2026-03-04T10:40:00.000Z", kFeedbackManager),
      d.event("feedback.resolved", "F-1", {{"outcome", "upheld"}, {"note", "Rota changed"}},
              "2026-03-04T11:00:00.000Z", kFeedbackManager),
      d.event("feedback.resolved", "F-1", {{"outcome", "not_upheld"}}, "2026-03-04T11:30:00.000Z", kFeedbackManager),
  };
  // The checks below then read the rows that the replays agree on.
  expectSameInEveryOrder(d.replay({"feedback"}), events, kFeedbackTables);

  const FeedbackItem i = itemOf(d, "F-1");
  EXPECT_EQ(i.kind, "complaint");
  EXPECT_EQ(i.channel, "in_person");
  EXPECT_EQ(i.fromName, "Mrs Obi");
  EXPECT_EQ(i.submittedBy, "U-NURSE");
  EXPECT_EQ(i.submittedAt, "2026-03-04T10:00:00.000Z");
  EXPECT_EQ(i.handlerUserId, "U-H1");  // the first acknowledgement stands
  // The 10:10 acknowledgement names nobody, so the event's actor is used. U-OTHER belongs to the
  // 10:20 one, which must leave no trace here.
  EXPECT_EQ(i.acknowledgedBy, "U-MGR");
  EXPECT_EQ(i.acknowledgedAt, "2026-03-04T10:10:00.000Z");
  // Of the two resolutions the earlier stands: upheld at 11:00, not the 11:30 one.
  EXPECT_EQ(i.outcome, "upheld");
  EXPECT_EQ(i.resolvedNote, "Rota changed");
  EXPECT_EQ(i.resolvedBy, "U-MGR");
  EXPECT_EQ(i.resolvedAt, "2026-03-04T11:00:00.000Z");

  // The response sent again under its id replaced the first.
  const FeedbackResponse r = *rows::find<FeedbackResponse>(*d.engine.db, "R-1");
  EXPECT_EQ(r.text, "Sorry again");
  // The later response sent the number 1, which does not count as true.
  EXPECT_FALSE(r.toSubmitter);  // only the boolean true
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM feedback_responses"), 1);
}

TEST(FeedbackProjector, APlaceholderKeepsItsDecisionsAndTheSubmissionTakesItsDefaults) {
  ReceivingDevice d;
  // The numeric feedback_id is passed over: the row is still found under F-2, the event's
  // aggregate id.
  d.receive({d.event("feedback.acknowledged", "F-2", {{"feedback_id", 7}}, "2026-03-04T09:00:00.000Z",
                     kFeedbackManager),
             d.event("feedback.responded", "F-2", {{"text", 5}}, "2026-03-04T09:05:00.000Z", kFeedbackManager)});
  FeedbackItem i = itemOf(d, "F-2");
  EXPECT_TRUE(i.placeholder());
  EXPECT_EQ(i.kind, "");
  EXPECT_EQ(i.acknowledgedBy, "U-MGR");

  // From the public page: every key may be missing or of another kind.
  d.receive({d.event("feedback.submitted", "F-2", {{"anonymous", "yes"}, {"from_name", 12}},
                     "2026-03-04T09:10:00.000Z", Actor{"public", "system"})});
  // Read again, because the earlier copy still holds the placeholder's values.
  i = itemOf(d, "F-2");
  EXPECT_EQ(i.kind, "complaint");
  EXPECT_EQ(i.channel, "staff");
  EXPECT_EQ(i.category, "other");
  EXPECT_EQ(i.text, "");
  // The string "yes" is not the boolean true, and below the number 12 is not taken as a name.
  EXPECT_FALSE(i.anonymous);
  EXPECT_EQ(i.fromName, std::nullopt);
  // The payload has no submitted_by, so the event's actor fills it.
  EXPECT_EQ(i.submittedBy, "public");
  EXPECT_EQ(i.acknowledgedAt, "2026-03-04T09:00:00.000Z");  // kept
  EXPECT_EQ(i.handlerUserId, std::nullopt);
  // The response took the event's id and the empty text.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM feedback_responses WHERE text = '' AND feedback_id = 'F-2'"), 1);
}

TEST(FeedbackProjector, ASubmissionStampedByTheCloudMovesOnlyItsTime) {
  ReceivingDevice d;
  EngineFixture& here = d.engine;
  here.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
  NewEvent e;
  e.eventType = "feedback.submitted";
  e.aggregateType = "feedback";
  e.aggregateId = "F-3";
  e.payload = submissionOf("F-3");
  const EventEnvelope submitted = here.store->append({e}, Actor{"U-NURSE", "nurse"}).front();
  // Acknowledged before the sync, so the dump holds a decision that the new time could wrongly
  // overwrite.
  d.receive({d.event("feedback.acknowledged", "F-3", Json::object(), "2026-03-04T10:10:00.000Z", kFeedbackManager)});
  // The submission time is left out of the dump because it is the one column expected to change.
  const std::string before = dumpTables(*here.db, kFeedbackTables, {"feedback_items.submitted_at"});
  // The cloud's time is nine seconds after the device's clock, so a row that kept the local time
  // would fail the last check.
  here.store->markSynced({{submitted.eventId(), "2026-03-04T10:00:09.000Z"}}, "cloud");
  EXPECT_EQ(dumpTables(*here.db, kFeedbackTables, {"feedback_items.submitted_at"}), before);
  EXPECT_EQ(itemOf(d, "F-3").submittedAt, "2026-03-04T10:00:09.000Z");
}

}  // namespace
}  // namespace morvanta::test
