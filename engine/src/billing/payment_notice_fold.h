#pragma once

// A department's copy of billing's payment notices ("<area>.payment_recorded",
// "<area>.payment_reversed"): what each receipt paid towards the department's
// charges, and the receipts voided since. The tables are the department's
// own; their columns are these.
#include "db/engine_database.h"
#include "events/event_envelope.h"

namespace morvanta {

struct PaymentTables {
  // (receipt_id, charge_id, amount_kobo, receipt_number, recorded_at),
  // keyed by receipt and charge.
  const char* payments;
  // (receipt_id, reason, reversed_at), keyed by receipt.
  const char* reversals;
  // When the reversals table also keeps the id of the notice it holds: of
  // two notices voiding one receipt the first written then stands, instead
  // of the one folded last.
  const char* reversalEventColumn = nullptr;
};

// The allocations summed per charge (one notice may pay a charge twice), a
// second notice of the same receipt and charge in place of the first.
void foldPaymentRecorded(EngineDatabase& db, const PaymentTables& tables, const EventEnvelope& e);
void foldPaymentReversed(EngineDatabase& db, const PaymentTables& tables, const EventEnvelope& e);

}  // namespace morvanta
