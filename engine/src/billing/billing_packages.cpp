// What the portal and the claims tier decide about charges: bills over a
// visit's charges, packages that replace charges, and the part of a claim
// that a scheme left to the patient.
#include "billing/billing_projector.h"

namespace morvanta::inline billing {

// The charge ids come back as the JSON text that billIssued stored, not as a parsed list. The
// column order in the query must match the order of Bill's fields.
std::optional<Bill> BillingProjector::bill(EngineDatabase& db, std::string_view billId) {
  Statement s = db.prepare(
      "SELECT bill_id, visit_id, patient_id, charge_ids, total_kobo, issued_at, issued_event_id FROM bills "
      "WHERE bill_id = ?");
  s.bind(1, billId);
  if (!s.step()) return std::nullopt;
  return Bill{s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4), s.text(5), s.text(6)};
}

// Writes the bill by its id, so applying the same event twice leaves one row, while a later event
// for that bill replaces its other columns. The total is taken from the payload, or 0 if absent;
// it is not added up from the charges.
void BillingProjector::billIssued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string billId = id(e, "bill_id");
  const std::string t = timeOf(e);
  // The key is tested first because p is const and cannot gain a missing key when read.
  const std::vector<std::string> chargeIds = list(p.is_object() && p.contains("charge_ids") ? p["charge_ids"] : Json());
  db.prepare(
        "INSERT INTO bills (bill_id, visit_id, patient_id, charge_ids, total_kobo, issued_at, issued_event_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (bill_id) DO UPDATE SET visit_id = excluded.visit_id, "
        "patient_id = excluded.patient_id, charge_ids = excluded.charge_ids, total_kobo = excluded.total_kobo, "
        "issued_at = excluded.issued_at, issued_event_id = excluded.issued_event_id")
      .bindAll(billId, string(p, "visit_id").value_or(""), string(p, "patient_id").value_or(""),
               Json(chargeIds).dump(), amount(p, "total_kobo").value_or(0), t, e.eventId())
      .run();
  for (const auto& chargeId : chargeIds) {
    if (chargeId.empty()) continue;
    // The bill may arrive before its charge. The row has to exist first, since an UPDATE that
    // matches no row would lose the link without an error.
    ensureCharge(db, chargeId);
    db.prepare("UPDATE charges SET bill_id = ? WHERE charge_id = ?").bindAll(billId, chargeId).run();
  }
}

// Marks each replaced charge with the package's charge. Only an open charge turns to suppressed: a
// cancelled one stays cancelled but still records which package replaced it. Applying the event
// again leaves the same status and link.
void BillingProjector::packageApplied(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string packageChargeId = string(p, "package_charge_id").value_or("");
  const std::string t = timeOf(e);
  const std::vector<std::string> suppressed =
      list(p.is_object() && p.contains("suppressed_charge_ids") ? p["suppressed_charge_ids"] : Json());
  for (const auto& chargeId : suppressed) {
    if (chargeId.empty()) continue;
    // A charge not yet seen needs a row now to carry the suppressed status until it is raised.
    ensureCharge(db, chargeId);
    stampCharge(db, chargeId, t);
    // A charge raised later fills its row in and keeps this status, so a
    // replaced charge is never owed whatever order the events came in.
    db.prepare(
          "UPDATE charges SET suppressed_by_charge_id = ?, "
          "status = CASE WHEN status = 'open' THEN 'suppressed' ELSE status END WHERE charge_id = ?")
        .bindAll(packageChargeId, chargeId)
        .run();
  }
}

// Turns the shortfall into an ordinary charge under the shortfall's own id. It has no tariff
// schedule, so the queries for what patients owe count it as the patient's own, and
// pay_before_service is 0, so it never puts a visit among the unpaid ones. The quantity is 1,
// which makes the price the whole amount.
void BillingProjector::shortfallBilled(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string chargeId = id(e, "shortfall_id");
  const std::string t = timeOf(e);
  std::optional<Charge> held = charge(db, chargeId);
  // An empty raisedAt marks a placeholder, which the insert below fills in. A charge already
  // raised keeps its price and details, so a repeated event cannot bill it anew.
  if (held && !held->raisedAt.empty()) {
    stampCharge(db, chargeId, t);
    return;
  }
  // A placeholder keeps what earlier events recorded on it: its status, its
  // cancellation, its bill and its package.
  db.prepare(
        "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, tariff_schedule_id, price_kobo, quantity, "
        "description, pay_before_service, status, raised_by, raised_at, raised_event_id, causation_id, updated_at) "
        "VALUES (?, ?, ?, ?, NULL, ?, 1, ?, 0, 'open', ?, ?, ?, ?, ?) ON CONFLICT (charge_id) DO UPDATE SET "
        "visit_id = excluded.visit_id, patient_id = excluded.patient_id, service_id = excluded.service_id, "
        "tariff_schedule_id = NULL, price_kobo = excluded.price_kobo, quantity = 1, "
        "description = excluded.description, pay_before_service = 0, raised_by = excluded.raised_by, "
        "raised_at = excluded.raised_at, raised_event_id = excluded.raised_event_id, "
        "causation_id = excluded.causation_id, "
        "updated_at = CASE WHEN charges.updated_at >= excluded.updated_at THEN charges.updated_at "
        "ELSE excluded.updated_at END")
      .bindAll(chargeId, string(p, "visit_id").value_or(""), string(p, "patient_id").value_or(""),
               string(p, "service_id").value_or(""), amount(p, "amount_kobo").value_or(0),
               string(p, "description").value_or("Not paid by the scheme"), e.actorUserId(), t, e.eventId(),
               e.causationId(), t)
      .run();
}

}  // namespace morvanta::billing
