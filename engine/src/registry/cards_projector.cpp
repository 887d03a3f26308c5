/*
 * Folds four event types into the tables card_fees, patient_cards and card_payments. The apply
 * method picks a handler by event type; the handler reads the payload through textOf and
 * integerOf, which give none for a missing or mistyped value, and then runs a single upsert. No
 * handler reads a table first or keeps state between events, so a row holds just what the last
 * event applied under its key gave it.
 */
#include "registry/cards_projector.h"
#include "events/payload_readers.h"

#include <optional>
#include <string_view>

namespace morvanta::inline registry {
namespace {

// The pointer leads into the payload and is good only while that lives. A JSON null comes back as
// a pointer to it, and the type tests in textOf and integerOf then turn it down.
const Json* member(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

// A text only when the value is one.
std::optional<std::string> textOf(const Json& payload, std::string_view key) {
  const Json* v = member(payload, key);
  return v != nullptr && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

// A whole number only when the value is an integer: 4.0 is not one.
std::optional<std::int64_t> integerOf(const Json& payload, std::string_view key) {
  const Json* v = member(payload, key);
  return v != nullptr && v->is_number_integer() ? std::optional<std::int64_t>(v->get<std::int64_t>()) : std::nullopt;
}

using payload::timeOf;

// The catalogue is one row under the fixed key 'fees'. A service the event leaves out does not
// keep its earlier value, and a member limit that is missing or not an integer becomes 6.
void feesSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare(
        "INSERT INTO card_fees (key, personal_service_id, family_service_id, replacement_service_id, "
        "family_members_max, set_at) VALUES ('fees', ?, ?, ?, ?, ?) ON CONFLICT (key) DO UPDATE SET "
        "personal_service_id = excluded.personal_service_id, family_service_id = excluded.family_service_id, "
        "replacement_service_id = excluded.replacement_service_id, family_members_max = excluded.family_members_max, "
        "set_at = excluded.set_at")
      .bindAll(textOf(p, "personal_service_id"), textOf(p, "family_service_id"), textOf(p, "replacement_service_id"),
               integerOf(p, "family_members_max").value_or(6), timeOf(e))
      .run();
}

// A missing card or patient id falls back to the event's aggregate id, a missing kind to personal,
// and a missing issuer to the event's actor. Family and charge have no fallback.
void cardIssued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare(
        "INSERT INTO patient_cards (card_id, patient_id, kind, family_id, charge_id, issued_by, issued_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (card_id) DO UPDATE SET patient_id = excluded.patient_id, "
        "kind = excluded.kind, family_id = excluded.family_id, charge_id = excluded.charge_id, "
        "issued_by = excluded.issued_by, issued_at = excluded.issued_at")
      .bindAll(textOf(p, "card_id").value_or(e.aggregateId()), textOf(p, "patient_id").value_or(e.aggregateId()),
               textOf(p, "kind").value_or("personal"), textOf(p, "family_id"), textOf(p, "charge_id"),
               textOf(p, "issued_by").value_or(e.actorUserId()), timeOf(e))
      .run();
}

// Keyed by the event's id, so a reversal adds a row of its own and leaves the payment's row as it
// was; the receipt id is what links the two.
void paymentNotice(EngineDatabase& db, const EventEnvelope& e, bool reversed) {
  const Json& p = e.payload();
  db.prepare(
        "INSERT INTO card_payments (event_id, card_id, receipt_id, reversed, at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (event_id) DO UPDATE SET card_id = excluded.card_id, receipt_id = excluded.receipt_id, "
        "reversed = excluded.reversed, at = excluded.at")
      .bindAll(e.eventId(), textOf(p, "card_id").value_or(""), textOf(p, "receipt_id").value_or(""), reversed,
               timeOf(e))
      .run();
}

}  // namespace

void CardsProjector::reset(EngineDatabase& db) {
  db.exec("DELETE FROM card_fees; DELETE FROM patient_cards; DELETE FROM card_payments");
}

void CardsProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const std::string& type = envelope.eventType();
  if (type == "catalog.card_fees_set") feesSet(db, envelope);
  else if (type == "patient.card_issued") cardIssued(db, envelope);
  else if (type == "patient.card_paid") paymentNotice(db, envelope, false);
  else if (type == "patient.card_payment_reversed") paymentNotice(db, envelope, true);
}

}  // namespace morvanta::registry
