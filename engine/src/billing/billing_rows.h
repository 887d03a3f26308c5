#pragma once

// Rows of the billing tables and the amounts owed on a charge.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "events/event_envelope.h"

namespace morvanta::inline billing {

struct Charge {
  std::string chargeId;
  std::string visitId;  // empty for account charges, card fees and opening balances
  std::string patientId;
  std::string serviceId;
  std::optional<std::string> tariffScheduleId;
  std::int64_t priceKobo = 0;  // unit price
  std::int64_t quantity = 1;
  std::string description;
  bool payBeforeService = false;
  std::string status;  // "open", "suppressed" or "cancelled"
  std::string raisedBy;
  std::string raisedAt;  // empty on a placeholder
  std::string raisedEventId;
  std::optional<std::string> causationId;
  std::optional<std::string> cancelledAt;
  std::optional<std::string> cancelReason;
  std::optional<std::string> cancelledEventId;
  std::optional<std::string> billId;
  std::optional<std::string> suppressedByChargeId;
  std::string updatedAt;
  bool operator==(const Charge&) const = default;

  static constexpr const char* kColumns =
      "charge_id, visit_id, patient_id, service_id, tariff_schedule_id, price_kobo, quantity, description, "
      "pay_before_service, status, raised_by, raised_at, raised_event_id, causation_id, cancelled_at, "
      "cancel_reason, cancelled_event_id, bill_id, suppressed_by_charge_id, updated_at";
  static Charge read(const Statement& s, int first = 0);
};

struct Receipt {
  std::string receiptId;
  std::string receiptNumber;
  bool provisional = false;
  std::optional<std::string> provisionalNumber;
  std::string patientId;
  std::optional<std::string> visitId;
  std::optional<std::string> sessionId;
  std::string method;
  std::int64_t amountKobo = 0;
  std::int64_t unallocatedKobo = 0;
  std::optional<std::string> reference;
  std::string status;  // "issued" or "voided"
  std::string issuedBy;
  std::string issuedAt;  // empty on a placeholder
  std::string issuedAtDevice;
  std::string issuedEventId;
  std::optional<std::string> voidReason;
  std::optional<std::string> voidedBy;
  std::optional<std::string> voidAuthorisedBy;
  std::optional<std::string> voidedAt;
  std::optional<std::string> voidedEventId;
  std::optional<std::string> backfilledEventId;
  bool operator==(const Receipt&) const = default;

  static constexpr const char* kColumns =
      "receipt_id, receipt_number, provisional, provisional_number, patient_id, visit_id, session_id, method, "
      "amount_kobo, unallocated_kobo, reference, status, issued_by, issued_at, issued_at_device, issued_event_id, "
      "void_reason, voided_by, void_authorised_by, voided_at, voided_event_id, backfilled_event_id";
  static Receipt read(const Statement& s, int first = 0);
};

struct ReceiptAllocation {
  std::string receiptId;
  std::string chargeId;
  std::int64_t amountKobo = 0;
  bool operator==(const ReceiptAllocation&) const = default;
};

// One cashier's spell at the till, from its float to its count.
struct CashSession {
  std::string sessionId;
  std::string cashierUserId;
  std::int64_t floatKobo = 0;
  std::string status;    // "open" or "closed"
  std::string openedAt;  // empty on a placeholder
  std::string openedAtDevice;
  std::string openedEventId;
  std::optional<std::int64_t> declaredKobo;
  std::optional<std::int64_t> expectedKobo;
  std::optional<std::int64_t> varianceKobo;
  std::optional<std::string> closedBy;
  std::optional<std::string> closedAt;
  std::optional<std::string> closeNotes;
  std::optional<std::string> closedEventId;
  bool operator==(const CashSession&) const = default;

  static constexpr const char* kColumns =
      "session_id, cashier_user_id, float_kobo, status, opened_at, opened_at_device, opened_event_id, "
      "declared_kobo, expected_kobo, variance_kobo, closed_by, closed_at, close_notes, closed_event_id";
  static CashSession read(const Statement& s, int first = 0);
};

struct Deposit {
  std::string depositId;
  std::string patientId;
  std::int64_t amountKobo = 0;
  std::string method;
  std::string receiptId;
  std::string takenBy;
  std::string takenAt;  // empty on a placeholder
  std::string eventId;
  bool operator==(const Deposit&) const = default;

  static constexpr const char* kColumns =
      "deposit_id, patient_id, amount_kobo, method, receipt_id, taken_by, taken_at, event_id";
  static Deposit read(const Statement& s, int first = 0);
};

struct DepositDrawdown {
  std::string eventId;
  std::string depositId;
  std::string chargeId;
  std::int64_t amountKobo = 0;
  std::string drawnAt;
  bool operator==(const DepositDrawdown&) const = default;
};

struct Refund {
  std::string refundId;
  std::string patientId;
  std::int64_t amountKobo = 0;
  std::string method;
  std::string reason;
  std::string authorisedBy;
  std::optional<std::string> receiptId;
  std::optional<std::string> sessionId;
  std::string paidBy;
  std::string paidAt;
  std::string eventId;
  bool operator==(const Refund&) const = default;

  static constexpr const char* kColumns =
      "refund_id, patient_id, amount_kobo, method, reason, authorised_by, receipt_id, session_id, paid_by, paid_at, "
      "event_id";
  static Refund read(const Statement& s, int first = 0);
};

struct Discount {
  std::string discountId;
  std::optional<std::string> chargeId;
  std::optional<std::string> billId;
  std::int64_t amountKobo = 0;
  std::string reason;
  std::string status;  // "pending" or "authorised"
  std::string appliedBy;
  std::string appliedAt;  // empty on a placeholder
  std::string appliedEventId;
  std::optional<std::string> authorisedBy;
  std::optional<std::string> authorisedAt;
  std::optional<std::string> authorisedEventId;
  bool operator==(const Discount&) const = default;
};

// What is paid, discounted and still owed on one charge.
struct OutstandingItem {
  Charge charge;
  std::int64_t paidKobo = 0;        // allocations of issued receipts, and draw-downs
  std::int64_t discountedKobo = 0;  // authorised discounts
  std::int64_t pendingDiscountKobo = 0;  // shown, never subtracted
  bool operator==(const OutstandingItem&) const = default;

  // Price times quantity less paid and discounted, held between 0 and 2^62.
  std::int64_t outstandingKobo() const {
    return owed(charge.priceKobo, charge.quantity, paidKobo, discountedKobo);
  }
  static std::int64_t owed(std::int64_t priceKobo, std::int64_t quantity, std::int64_t paidKobo,
                           std::int64_t discountedKobo);
};

// One part of a payment set against one charge.
struct Allocation {
  std::string chargeId;
  std::int64_t amountKobo = 0;
  bool operator==(const Allocation&) const = default;
};

// A payment's receipt (also a deposit's).
struct IssuedReceipt {
  std::string receiptId;
  std::string receiptNumber;
  bool provisional = false;
  std::int64_t amountKobo = 0;
  std::vector<EventEnvelope> events;  // the receipt, its journal, then the notices
};

struct PaymentMethod {
  std::string_view key;
  std::string_view label;
};

// The methods money is taken by, in the order the screens list them.
inline constexpr PaymentMethod paymentMethods[] = {
    {"cash", "Cash"},         {"pos", "POS terminal"},      {"transfer", "Bank transfer"},
    {"paystack", "Paystack"}, {"hmo", "HMO / NHIA"},        {"deposit", "Deposit drawdown"},
    {"staff_account", "Staff account"},
};

struct RaisedCharge {
  std::string chargeId;
  std::int64_t priceKobo = 0;
  std::int64_t quantity = 1;
  std::vector<EventEnvelope> events;  // the charge's event, then its journal's
};

}  // namespace morvanta::billing
