#include "billing/payment_notice_fold.h"

#include <string>

#include "events/payload_readers.h"

namespace morvanta {

void foldPaymentRecorded(EngineDatabase& db, const PaymentTables& tables, const EventEnvelope& e) {
  const Json& p = e.payload();
  payload::ChargeAmounts allocations;
  for (const Json* a : payload::mapList(p, "allocations")) {
    allocations.emplace_back(payload::textOr(*a, "charge_id", ""), payload::amount(*a, "amount_kobo"));
  }
  const std::string receiptId = payload::idOf(e, "receipt_id");
  const std::optional<std::string> number = payload::text(p, "receipt_number");
  for (const auto& [chargeId, kobo] : payload::sumPerCharge(allocations)) {
    db.prepare(std::string("INSERT INTO ") + tables.payments +
               " (receipt_id, charge_id, amount_kobo, receipt_number, recorded_at) VALUES (?, ?, ?, ?, ?) "
               "ON CONFLICT (receipt_id, charge_id) DO UPDATE SET amount_kobo = excluded.amount_kobo, "
               "receipt_number = excluded.receipt_number, recorded_at = excluded.recorded_at")
        .bindAll(receiptId, chargeId, kobo, number, payload::timeOf(e))
        .run();
  }
}

void foldPaymentReversed(EngineDatabase& db, const PaymentTables& tables, const EventEnvelope& e) {
  const std::string receiptId = payload::idOf(e, "receipt_id");
  const std::string reason = payload::textOr(e.payload(), "reason", "");
  if (tables.reversalEventColumn == nullptr) {
    db.prepare(std::string("INSERT INTO ") + tables.reversals +
               " (receipt_id, reason, reversed_at) VALUES (?, ?, ?) "
               "ON CONFLICT (receipt_id) DO UPDATE SET reason = excluded.reason, reversed_at = excluded.reversed_at")
        .bindAll(receiptId, reason, payload::timeOf(e))
        .run();
    return;
  }
  const std::string column = tables.reversalEventColumn;
  db.prepare(std::string("INSERT INTO ") + tables.reversals + " (receipt_id, reason, reversed_at, " + column +
             ") VALUES (?, ?, ?, ?) ON CONFLICT (receipt_id) DO UPDATE SET reason = excluded.reason, "
             "reversed_at = excluded.reversed_at, " + column + " = excluded." + column + " WHERE " + column +
             " IS NULL OR " + column + " >= excluded." + column)
      .bindAll(receiptId, reason, payload::timeOf(e), e.eventId())
      .run();
}

}  // namespace morvanta
