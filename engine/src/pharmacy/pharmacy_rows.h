/*
 * Plain value types for the rows of the pharmacy tables, each with the column list to select and a
 * function that reads one row back. The column list, the member order and the matching read must
 * agree, so a new column has to be added in the same place in all three. Members that may be null
 * in the table are optional; several required text members use an empty string to mark a
 * placeholder, a row made before the event that fills it has arrived. Equality compares every
 * member, so two rows are equal only when derived values such as statuses and totals match too.
 */
#pragma once

// Rows of the pharmacy tables.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta::inline pharmacy {

// One prescription through its whole life: what was prescribed, the pricing that stands, how much
// was handed over and any cancellation. The row may exist as a placeholder before the prescribing
// event is known, so readers test prescribedAt for emptiness before relying on the rest.
struct Prescription {
  std::string prescriptionId;
  std::string visitId;
  std::string patientId;
  std::optional<std::string> drugId;
  std::string drug;  // empty on a placeholder
  std::optional<std::string> dose;
  std::optional<std::string> frequency;
  std::optional<std::string> route;
  std::optional<std::int64_t> durationDays;
  std::optional<std::int64_t> quantity;
  std::optional<std::string> allergyOverride;
  std::optional<std::string> tariffScheduleId;
  std::optional<std::string> hmoSchemeId;
  std::string prescribedBy;
  std::string prescribedAt;  // empty on a placeholder
  // Derived, not set freely: the projector works it out again from the stored facts, so a value
  // written here by hand can be replaced at the next refresh.
  std::string status = "issued";
  // The drug priced may differ from drugId when a substitute was given; the prescribed drug stays
  // as it was.
  std::optional<std::string> pricedDrugId;
  std::optional<std::int64_t> pricedQuantity;
  // Price of one unit, so the amount due is this times pricedQuantity: 250 kobo for 12 units makes
  // 3,000 kobo. A null means no price, while zero is a real price that makes the drug free.
  std::optional<std::int64_t> unitPriceKobo;
  // Null when the unit price is zero, since no charge is raised then.
  std::optional<std::string> chargeId;
  std::optional<std::string> substituteReason;
  std::optional<std::string> pricedBy;
  std::optional<std::string> pricedAt;
  // Kept beside pricedAt to settle two pricings with equal times: the greater event id stands,
  // whatever order they arrive in.
  std::optional<std::string> pricedEventId;
  // Recomputed by refreshPrescription rather than added to as events arrive, so an event applied
  // twice does not count twice.
  std::int64_t dispensedQuantity = 0;
  std::optional<std::string> lastDispensedAt;
  std::optional<std::string> cancelledReason;
  std::optional<std::string> cancelledAt;
  // Lets a later arrival be compared with the cancellation already stored; the greater id stands.
  std::optional<std::string> cancelledEventId;
  bool operator==(const Prescription&) const = default;

  static constexpr const char* kColumns =
      "prescription_id, visit_id, patient_id, drug_id, drug, dose, frequency, route, duration_days, quantity, "
      "allergy_override, tariff_schedule_id, hmo_scheme_id, prescribed_by, prescribed_at, status, priced_drug_id, "
      "priced_quantity, unit_price_kobo, charge_id, substitute_reason, priced_by, priced_at, priced_event_id, "
      "dispensed_quantity, last_dispensed_at, cancelled_reason, cancelled_at, cancelled_event_id";
  static Prescription read(const Statement& s, int first = 0);
};

// One handing over of a drug from a store. The prescription and the visit are optional, so code
// that follows either link must handle its absence.
struct Dispense {
  std::string dispenseId;
  std::optional<std::string> prescriptionId;
  std::string patientId;
  std::optional<std::string> visitId;
  std::string drugId;
  std::string storeId;
  std::int64_t quantity = 0;
  // Worked out again by refreshReturned; quantity itself keeps the amount first handed over.
  std::int64_t returnedQuantity = 0;
  // JSON text held as it is stored; the default is an empty array, so it parses even when no lines
  // were set.
  std::string lines = "[]";
  std::optional<std::string> chargeId;
  std::int64_t balanceOwed = 0;
  std::optional<std::string> fefoOverrideReason;
  std::optional<std::string> paymentOverrideReason;
  std::optional<std::string> witnessUserId;
  std::optional<std::string> notes;
  std::string dispensedBy;
  std::string dispensedAt;
  bool operator==(const Dispense&) const = default;

  static constexpr const char* kColumns =
      "dispense_id, prescription_id, patient_id, visit_id, drug_id, store_id, quantity, returned_quantity, lines, "
      "charge_id, balance_owed, fefo_override_reason, payment_override_reason, witness_user_id, notes, "
      "dispensed_by, dispensed_at";
  static Dispense read(const Statement& s, int first = 0);
};

// Money taken against a pharmacy charge. A charge may have several receipts, and what is paid
// towards it is the sum of those that have no reversal.
struct PharmacyPayment {
  std::string receiptId;
  std::string chargeId;
  std::int64_t amountKobo = 0;
  std::optional<std::string> receiptNumber;
  std::string recordedAt;
  bool operator==(const PharmacyPayment&) const = default;

  static constexpr const char* kColumns = "receipt_id, charge_id, amount_kobo, receipt_number, recorded_at";
  static PharmacyPayment read(const Statement& s, int first = 0);
};

// Kept apart from the payment instead of deleting or changing it, so a reversal can be stored even
// when its payment has not arrived; the receipt is then left out of the sum from the start.
struct PharmacyPaymentReversal {
  std::string receiptId;
  std::string reason;
  std::string reversedAt;
  std::optional<std::string> reversedEventId;
  bool operator==(const PharmacyPaymentReversal&) const = default;

  static constexpr const char* kColumns = "receipt_id, reason, reversed_at, reversed_event_id";
  static PharmacyPaymentReversal read(const Statement& s, int first = 0);
};

// What is known of a batch from its receipt. receivedQuantity is the amount that came in, not what
// is left; the present level comes from the movements.
struct StockBatch {
  std::string batchId;
  std::string drugId;
  std::string batchNumber;
  std::string expiresOn;
  std::int64_t unitCostKobo = 0;
  std::int64_t receivedQuantity = 0;
  std::optional<std::string> supplierId;
  std::string goodsReceiptId;
  std::string receivedStoreId;
  std::string receivedAt;
  bool operator==(const StockBatch&) const = default;

  static constexpr const char* kColumns =
      "batch_id, drug_id, batch_number, expires_on, unit_cost_kobo, received_quantity, supplier_id, "
      "goods_receipt_id, received_store_id, received_at";
  static StockBatch read(const Statement& s, int first = 0);
};

// One change to the stock of one batch in one store. Levels are plain sums of these rows:
// movements of +100, -30 and +5 leave 75.
struct StockMovement {
  std::string movementId;
  std::string eventId;
  std::string batchId;
  std::string drugId;
  std::string storeId;
  std::int64_t quantity = 0;  // signed: into the store is positive
  std::string kind;
  std::string sourceId;
  std::string recordedAt;
  std::string happenedAt;
  std::string actorUserId;
  bool operator==(const StockMovement&) const = default;

  static constexpr const char* kColumns =
      "movement_id, event_id, batch_id, drug_id, store_id, quantity, kind, source_id, recorded_at, happened_at, "
      "actor_user_id";
  static StockMovement read(const Statement& s, int first = 0);
};

// The heading of a stock document, with totals over its lines. The optional members depend on the
// kind of document, so a null there can be normal.
struct StockDocument {
  std::string documentId;
  std::string kind;
  std::string storeId;
  std::optional<std::string> otherStoreId;
  std::optional<std::string> supplierId;
  std::optional<std::string> reference;
  std::optional<std::string> reason;
  std::optional<std::string> writeOffKind;
  std::string actorUserId;
  std::optional<std::string> authorisedBy;
  std::int64_t lineCount = 0;
  std::int64_t totalQuantity = 0;
  std::int64_t totalCostKobo = 0;
  std::string recordedAt;
  bool operator==(const StockDocument&) const = default;

  static constexpr const char* kColumns =
      "document_id, kind, store_id, other_store_id, supplier_id, reference, reason, write_off_kind, actor_user_id, "
      "authorised_by, line_count, total_quantity, total_cost_kobo, recorded_at";
  static StockDocument read(const Statement& s, int first = 0);
};

// A stock count of one store, from opening to its one closing. The defaults describe a blind count
// that is still open.
struct StockCount {
  std::string countId;
  std::string storeId;
  bool blind = true;
  std::string status = "open";
  std::string openedBy;
  std::string openedAt;  // empty on a placeholder
  std::optional<std::string> closedBy;
  std::optional<std::string> closedAt;
  std::optional<std::string> abandonReason;
  // Tells which closing is stored when more than one arrives: a sign-off beats an abandonment, and
  // of two alike the smaller event id stands.
  std::optional<std::string> closedEventId;
  bool operator==(const StockCount&) const = default;

  static constexpr const char* kColumns =
      "count_id, store_id, blind, status, opened_by, opened_at, closed_by, closed_at, abandon_reason, "
      "closed_event_id";
  static StockCount read(const Statement& s, int first = 0);
};

// One batch within a count, found by countId and batchId together.
struct StockCountLine {
  std::string countId;
  std::string batchId;
  std::string drugId;
  std::int64_t snapshotQuantity = 0;
  // Null until a count is recorded; zero means the batch was counted and none was found.
  std::optional<std::int64_t> countedQuantity;
  std::optional<std::string> countedBy;
  std::optional<std::string> countedAt;
  std::optional<std::string> countedHappenedAt;
  // With countedAt it picks between two recordings for the same batch: the later time wins, and
  // the greater event id when the times are equal.
  std::optional<std::string> countedEventId;
  std::optional<std::int64_t> expectedQuantity;
  std::optional<std::int64_t> variance;
  std::optional<std::int64_t> unitCostKobo;
  std::optional<std::string> explanation;
  bool operator==(const StockCountLine&) const = default;

  static constexpr const char* kColumns =
      "count_id, batch_id, drug_id, snapshot_quantity, counted_quantity, counted_by, counted_at, "
      "counted_happened_at, counted_event_id, expected_quantity, variance, unit_cost_kobo, explanation";
  static StockCountLine read(const Statement& s, int first = 0);
};

}  // namespace morvanta::pharmacy
