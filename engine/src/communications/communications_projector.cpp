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
  const std::optional<std::int64_t> kobo = wholeNumber(*v);
  if (!kobo) throw FormatError("cost_kobo is beyond any amount this system takes");
  return boundedAmount(*kobo, "cost_kobo");
}

void ensureMessage(EngineDatabase& db, const std::string& messageId) {
  Message placeholder;
  placeholder.messageId = messageId;
  rows::insertIfAbsent(db, placeholder);
}

void requested(EngineDatabase& db, const EventEnvelope& e, const std::string& messageId, const std::string& at) {
  const Json& p = e.payload();
  ensureMessage(db, messageId);
  db.prepare(
        "UPDATE messages SET patient_id = ?, user_id = ?, template_code = ?, automatic = ?, requested_at = ?, "
        "requested_by = ? WHERE message_id = ?")
      .bindAll(payload::string(p, "patient_id"), payload::string(p, "user_id"), textOr(p, "template_code", ""),
               std::int64_t{payload::isTrue(p, "automatic") ? 1 : 0}, at, textOr(p, "requested_by", e.actorUserId()),
               messageId)
      .run();
}

// Outcomes change a message only while it waits or is held: the first final
// one stands.
constexpr const char* kStillOpen = " WHERE message_id = ? AND state IN ('waiting', 'held')";

}  // namespace

void CommunicationsProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"message_templates", "messages", "message_opt_outs"});
}

void CommunicationsProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  const std::string& type = e.eventType();
  const Json& p = e.payload();
  if (type == "catalog.message_template_upserted") {
    rows::upsert(db, MessageTemplate{textOr(p, "template_id", e.aggregateId()), textOr(p, "code", ""),
                                     textOr(p, "name", ""), textOr(p, "audience", "patient"), textOr(p, "body", ""),
                                     payload::isTrue(p, "automatic"), !payload::isFalse(p, "active"),
                                     e.timeOfRecord()});
    return;
  }
  if (type == "communication.opted_out") {
    rows::upsert(db, MessageOptOut{textOr(p, "opt_out_id", e.aggregateId()), textOr(p, "phone", ""),
                                   payload::string(p, "patient_id"), textOr(p, "received_at", e.timeOfRecord())});
    return;
  }
  if (type.rfind("communication.", 0) != 0) return;
  const std::string messageId = textOr(p, "message_id", e.aggregateId());
  const std::string at = e.timeOfRecord();
  if (type == "communication.requested") {
    requested(db, e, messageId, at);
  } else if (type == "communication.held") {
    ensureMessage(db, messageId);
    db.prepare(std::string("UPDATE messages SET state = 'held', reason = ?") + kStillOpen)
        .bindAll(payload::string(p, "reason"), messageId)
        .run();
  } else if (type == "communication.sent") {
    const std::int64_t cost = costOf(p);
    ensureMessage(db, messageId);
    db.prepare(std::string("UPDATE messages SET state = 'sent', reason = NULL, body = ?, pages = ?, cost_kobo = ?, "
                           "settled_at = ?") +
               kStillOpen)
        .bindAll(payload::string(p, "body"), payload::integer(p, "pages"), cost, at, messageId)
        .run();
  } else if (type == "communication.failed") {
    ensureMessage(db, messageId);
    db.prepare(std::string("UPDATE messages SET state = 'failed', reason = ?, body = ?, pages = NULL, cost_kobo = 0, "
                           "settled_at = ?") +
               kStillOpen)
        .bindAll(payload::string(p, "reason"), payload::string(p, "body"), at, messageId)
        .run();
  }
}

}  // namespace morvanta::communications
