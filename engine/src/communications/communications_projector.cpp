/*
 * Turns each communication event into writes on the message tables. Dispatch picks a handler by
 * event type; templates and opt-outs are upserted whole, while message handlers first make sure
 * the row exists and then update only their own columns. That split lets a request and an outcome
 * land in either order without erasing each other. Outcome updates share one condition on the
 * state, which is what makes a final outcome stick.
 */
#include "communications/communications_projector.h"

#include <optional>
#include <string_view>

#include "communications/message_rows.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"

namespace morvanta::inline communications {
namespace {

std::string textOr(const Json& p, std::string_view key, const std::string& fallback) {
  return payload::string(p, key).value_or(fallback);
}

// A cost the cloud reports is money like any other: a number past the bound
// every amount keeps to is broken data, and the event is refused rather
// than stored as a figure no total can carry. Not a number reads as none.
std::int64_t costOf(const Json& p) {
  const Json* v = memberAt(p, "cost_kobo");
  if (v == nullptr || !v->is_number()) return 0;
  // A number that does not convert to a whole one throws here, while a missing or non-numeric cost
  // has already returned 0 above.
  const std::optional<std::int64_t> kobo = wholeNumber(*v);
  if (!kobo) throw FormatError("cost_kobo is beyond any amount this system takes");
  return boundedAmount(*kobo, "cost_kobo");
}

// Inserts a row holding the struct's defaults, state "waiting" and cost 0, unless the id is
// already there. The updates that follow can then count on a row to match; without it an early
// outcome would change nothing and be lost.
void ensureMessage(EngineDatabase& db, const std::string& messageId) {
  Message placeholder;
  placeholder.messageId = messageId;
  rows::insertIfAbsent(db, placeholder);
}

// The payload's id wins; the aggregate id is the fallback. Every message handler must resolve the
// id this way, or a request and its outcome could land on different rows.
std::string messageOf(const EventEnvelope& e) { return textOr(e.payload(), "message_id", e.aggregateId()); }

void templateUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  // The two flags default in opposite directions: automatic has to be stated as true, while active
  // holds unless stated as false.
  rows::upsert(db, MessageTemplate{textOr(p, "template_id", e.aggregateId()), textOr(p, "code", ""),
                                   textOr(p, "name", ""), textOr(p, "audience", "patient"), textOr(p, "body", ""),
                                   payload::isTrue(p, "automatic"), !payload::isFalse(p, "active"),
                                   e.timeOfRecord()});
}

void optedOut(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, MessageOptOut{textOr(p, "opt_out_id", e.aggregateId()), textOr(p, "phone", ""),
                                 payload::string(p, "patient_id"), textOr(p, "received_at", e.timeOfRecord())});
}

void requested(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string messageId = messageOf(e);
  ensureMessage(db, messageId);
  // Leaves state, reason, body and cost alone, and has no condition on state. If "sent" was
  // applied first, the request still fills in its columns and the message stays sent.
  db.prepare(
        "UPDATE messages SET patient_id = ?, user_id = ?, template_code = ?, automatic = ?, requested_at = ?, "
        "requested_by = ? WHERE message_id = ?")
      .bindAll(payload::string(p, "patient_id"), payload::string(p, "user_id"), textOr(p, "template_code", ""),
               std::int64_t{payload::isTrue(p, "automatic") ? 1 : 0}, e.timeOfRecord(),
               textOr(p, "requested_by", e.actorUserId()), messageId)
      .run();
}

// Outcomes change a message only while it waits or is held: the first final
// one stands.
constexpr const char* kStillOpen = " WHERE message_id = ? AND state IN ('waiting', 'held')";

// A hold is not final: it sets no settled_at, and a second hold replaces the reason. Once the
// message is sent or failed, the update matches no row and does nothing.
void held(EngineDatabase& db, const EventEnvelope& e) {
  const std::string messageId = messageOf(e);
  ensureMessage(db, messageId);
  db.prepare(std::string("UPDATE messages SET state = 'held', reason = ?") + kStillOpen)
      .bindAll(payload::string(e.payload(), "reason"), messageId)
      .run();
}

void sent(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string messageId = messageOf(e);
  // Read before any write, so a refused cost throws before this handler has touched the table.
  const std::int64_t cost = costOf(p);
  ensureMessage(db, messageId);
  db.prepare(std::string("UPDATE messages SET state = 'sent', reason = NULL, body = ?, pages = ?, cost_kobo = ?, "
                         "settled_at = ?") +
             kStillOpen)
      .bindAll(payload::string(p, "body"), payload::integer(p, "pages"), cost, e.timeOfRecord(), messageId)
      .run();
}

// Clears pages and sets the cost to 0. After a "sent" the condition matches nothing, so a late
// failure cannot wipe the recorded cost.
void failed(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string messageId = messageOf(e);
  ensureMessage(db, messageId);
  db.prepare(std::string("UPDATE messages SET state = 'failed', reason = ?, body = ?, pages = NULL, cost_kobo = 0, "
                         "settled_at = ?") +
             kStillOpen)
      .bindAll(payload::string(p, "reason"), payload::string(p, "body"), e.timeOfRecord(), messageId)
      .run();
}

constexpr EventHandler kCommunicationsHandlers[] = {
    {"catalog.message_template_upserted", templateUpserted},
    {"communication.opted_out", optedOut},
    {"communication.requested", requested},
    {"communication.held", held},
    {"communication.sent", sent},
    {"communication.failed", failed},
};

}  // namespace

// Must list every table the handlers write, or rows from before a rebuild would survive into it.
void CommunicationsProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"message_templates", "messages", "message_opt_outs"});
}

void CommunicationsProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  dispatchByType(kCommunicationsHandlers, db, e);
}

}  // namespace morvanta::communications
