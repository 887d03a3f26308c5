/*
 * Turns feedback events into rows of the item and response tables. Each accepted event first makes
 * sure its item row exists, then goes to the handler for its type, which is why the item handlers
 * can be plain updates. Acknowledgements and resolutions keep the earliest and responses keep the
 * latest, with ties settled by comparing the values, so the tables end the same whatever order the
 * events arrive in.
 */
#include "governance/feedback_projector.h"

#include <array>
#include <string_view>

#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "governance/feedback_rows.h"

namespace morvanta::inline governance {
namespace {

std::string feedbackTextOr(const Json& p, std::string_view key, const std::string& fallback) {
  return payload::string(p, key).value_or(fallback);
}

// The service writes the same id as feedback_id and as the aggregate, so the fallback finds the
// same item when the payload lacks the key.
std::string feedbackIdOf(const EventEnvelope& e) { return feedbackTextOr(e.payload(), "feedback_id", e.aggregateId()); }

// Who acted: the key when it holds a text, else the event's actor.
std::string feedbackActorOf(const EventEnvelope& e, std::string_view key) {
  return feedbackTextOr(e.payload(), key, e.actorUserId());
}

// Sets only the submission's columns, so a decision that arrived earlier survives. Filling
// submitted_at is what ends the placeholder state. A payload without a kind, channel or category
// is filed as a complaint, from staff, about "other".
void feedbackSubmitted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare(
        "UPDATE feedback_items SET kind = ?, channel = ?, category = ?, text = ?, from_name = ?, from_contact = ?, "
        "patient_id = ?, anonymous = ?, receipt_sha256 = ?, submitted_by = ?, submitted_at = ? "
        "WHERE feedback_id = ?")
      .bindAll(feedbackTextOr(p, "kind", "complaint"), feedbackTextOr(p, "channel", "staff"),
               feedbackTextOr(p, "category", "other"), feedbackTextOr(p, "text", ""), payload::string(p, "from_name"),
               payload::string(p, "from_contact"), payload::string(p, "patient_id"),
               std::int64_t{payload::isTrue(p, "anonymous") ? 1 : 0}, payload::string(p, "receipt_sha256"),
               feedbackActorOf(e, "submitted_by"), e.timeOfRecord(), feedbackIdOf(e))
      .run();
}

// The first acknowledgement stands: the earliest, so that every order of
// arrival ends the same (at one time, the one whose names sort first).
void feedbackAcknowledged(EngineDatabase& db, const EventEnvelope& e) {
  // The '+' keeps a missing handler apart from an empty one: NULL becomes '', an empty text
  // becomes '+', and "u7" becomes "+u7". Without COALESCE a NULL would make the tie comparison
  // NULL and the row would not change. With 09:00 stored, an event of 08:00 replaces it and one of
  // 10:00 does not.
  db.prepare(
        "UPDATE feedback_items SET handler_user_id = ?1, acknowledged_by = ?2, acknowledged_at = ?3 "
        "WHERE feedback_id = ?4 AND (acknowledged_at IS NULL OR ?3 < acknowledged_at OR (?3 = acknowledged_at AND "
        "(?2, COALESCE('+' || ?1, '')) < (acknowledged_by, COALESCE('+' || handler_user_id, ''))))")
      .bindAll(payload::string(e.payload(), "handler_user_id"), feedbackActorOf(e, "acknowledged_by"),
               e.timeOfRecord(), feedbackIdOf(e))
      .run();
}

// A response sent again under its id replaces the one before it: the later
// by time of record, so that every order of arrival ends the same.
void feedbackResponded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  // Here the later one wins, and at equal times the greater row of values. These columns are
  // always bound to a value, so they need no guard against NULL. A response without an id of its
  // own takes the event's id and so gets its own row.
  db.prepare(
        "INSERT INTO feedback_responses (response_id, feedback_id, text, to_submitter, responded_by, responded_at) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (response_id) DO UPDATE SET feedback_id = excluded.feedback_id, "
        "text = excluded.text, to_submitter = excluded.to_submitter, responded_by = excluded.responded_by, "
        "responded_at = excluded.responded_at WHERE excluded.responded_at > responded_at OR "
        "(excluded.responded_at = responded_at AND (excluded.feedback_id, excluded.text, excluded.to_submitter, "
        "excluded.responded_by) >= (feedback_id, text, to_submitter, responded_by))")
      .bindAll(feedbackTextOr(p, "response_id", e.eventId()), feedbackIdOf(e), feedbackTextOr(p, "text", ""),
               std::int64_t{payload::isTrue(p, "to_submitter") ? 1 : 0}, feedbackActorOf(e, "responded_by"),
               e.timeOfRecord())
      .run();
}

// Likewise the first resolution.
void feedbackResolved(EngineDatabase& db, const EventEnvelope& e) {
  // Outcome and note may both be missing, so both get the '+' treatment. At one time and by one
  // person, with equal outcomes, a resolution without a note stands over one with the note "Done",
  // since '' sorts before '+Done'.
  db.prepare(
        "UPDATE feedback_items SET outcome = ?1, resolved_note = ?2, resolved_by = ?3, resolved_at = ?4 "
        "WHERE feedback_id = ?5 AND (resolved_at IS NULL OR ?4 < resolved_at OR (?4 = resolved_at AND "
        "(?3, COALESCE('+' || ?1, ''), COALESCE('+' || ?2, '')) < "
        "(resolved_by, COALESCE('+' || outcome, ''), COALESCE('+' || resolved_note, ''))))")
      .bindAll(payload::string(e.payload(), "outcome"), payload::string(e.payload(), "note"),
               feedbackActorOf(e, "resolved_by"), e.timeOfRecord(), feedbackIdOf(e))
      .run();
}

// Serves both the type check and the dispatch, so a new event type needs an entry only here.
constexpr std::array<EventHandler, 4> kFeedbackHandlers = {{
    {"feedback.submitted", feedbackSubmitted},
    {"feedback.acknowledged", feedbackAcknowledged},
    {"feedback.responded", feedbackResponded},
    {"feedback.resolved", feedbackResolved},
}};

bool isFeedbackType(std::string_view type) {
  for (const EventHandler& h : kFeedbackHandlers) {
    if (h.eventType == type) return true;
  }
  return false;
}

}  // namespace

void FeedbackProjector::reset(EngineDatabase& db) { deleteAllRows(db, {"feedback_items", "feedback_responses"}); }

void FeedbackProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  // Must come before the insert, or events of other areas would leave placeholder items behind.
  if (!isFeedbackType(e.eventType())) return;
  FeedbackItem placeholder;
  placeholder.feedbackId = feedbackIdOf(e);
  // Leaves an existing row as it is. A new one has an empty submitted_at, which marks it as a
  // placeholder.
  rows::insertIfAbsent(db, placeholder);
  dispatchByType(kFeedbackHandlers, db, e);
}

}  // namespace morvanta::governance
