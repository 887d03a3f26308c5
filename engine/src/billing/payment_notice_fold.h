#pragma once

// A department's copy of billing's payment notices ("<area>.payment_recorded",
// "<area>.payment_reversed"): what each receipt paid towards the department's
// charges, and the receipts voided since. The tables are the department's
// own; their columns are these.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/engine_database.h"
#include "events/event_envelope.h"

namespace morvanta::inline billing {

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

// The same folding of payment notices through a rebuild's replay, which
// walks every stored notice once: which notice a receipt's charge keeps is
// known at the walk's end without reading the log again for each. Each
// notice is remembered as it folds; the rows are written at the end, in the
// order folding them one by one would first have written them.
class PaymentNoticesWalked {
 public:
  void fold(const EventEnvelope& e);
  void write(EngineDatabase& db, const PaymentTables& tables) const;

 private:
  // The notices a notice decides among: its aggregate, its type, its receipt.
  using Notices = std::tuple<std::string, std::string, std::string, std::string>;
  struct Kept {
    std::string at;
    std::string eventId;
    std::int64_t kobo;
    std::optional<std::string> receiptNumber;
  };
  struct Row {
    std::string receiptId;
    std::string chargeId;
    Notices last;  // of the notice folded last that pays the charge
  };
  // The earliest notice paying each charge, by the notices it is among.
  std::map<std::pair<Notices, std::string>, Kept> earliest_;
  std::vector<Row> rows_;
  std::map<std::pair<std::string, std::string>, std::size_t> rowOf_;
};

}  // namespace morvanta::billing
