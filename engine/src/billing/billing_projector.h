#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_account.h"
#include "billing/billing_rows.h"
#include "events/payload_readers.h"
#include "events/event_dispatch.h"
#include "projections/projector.h"

namespace morvanta::inline billing {

// Folds the billing events into the billing tables. Events may come in any
// order: one that acts on a record not seen yet first makes a placeholder row
// (empty creation time), which the creating event later fills in. Of two
// creating events for one record, and of two cancellations of one charge,
// the one with the smaller event id stands, so every device ends with the
// same row whatever order it received them in.
class BillingProjector : public Projector {
 public:
  std::string name() const override { return "billing"; }
  // 2: amounts past the bound are refused. 3: the owing charges are kept.
  int version() const override { return 4; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;

  // Payload readers: a wrong kind of value reads as none.
  static std::optional<std::string> string(const Json& p, std::string_view key) { return payload::string(p, key); }
  static std::optional<std::int64_t> integer(const Json& p, std::string_view key) { return payload::integer(p, key); }
  // An amount in kobo; past the bound every amount keeps, broken data.
  static std::optional<std::int64_t> amount(const Json& payload, std::string_view key);
  // The payload's text, else the envelope's aggregate id.
  static std::string id(const EventEnvelope& e, std::string_view key);
  static std::vector<std::string> list(const Json& value);
  static std::string timeOf(const EventEnvelope& e) { return payload::timeOf(e); }

  // The row of the id, placeholders included.
  static std::optional<Charge> charge(EngineDatabase& db, std::string_view chargeId);
  // Inserts a placeholder when the id is not empty and no row has it.
  static void ensureCharge(EngineDatabase& db, const std::string& chargeId);
  // An event that changes the charge: the row's time is the latest of theirs.
  static void stampCharge(EngineDatabase& db, const std::string& chargeId, const std::string& time);
  static std::optional<Receipt> receipt(EngineDatabase& db, std::string_view receiptId);
  static void ensureReceipt(EngineDatabase& db, const std::string& receiptId);
  static std::optional<CashSession> session(EngineDatabase& db, std::string_view sessionId);
  static std::optional<Deposit> deposit(EngineDatabase& db, std::string_view depositId);
  static void ensureDeposit(EngineDatabase& db, const std::string& depositId);
  static void ensureSession(EngineDatabase& db, const std::string& sessionId);
  static std::optional<Discount> discount(EngineDatabase& db, std::string_view discountId);
  static void ensureDiscount(EngineDatabase& db, const std::string& discountId);
  static std::optional<Bill> bill(EngineDatabase& db, std::string_view billId);

  // `owing_charges` lists every open charge with something still owed on it,
  // so the outstanding balances weigh those rather than every charge ever
  // raised. These weigh the charges named (a charge not listed is dropped),
  // or every charge, against the rows as they stand.
  static void weighCharges(EngineDatabase& db, const std::vector<std::string>& chargeIds);
  static void weighEveryCharge(EngineDatabase& db);

 private:
  enum class Raising { charge, accountCharge, cardFee, openingBalance };
  static const std::vector<EventHandler>& dispatch();
  static const std::vector<std::string_view>& resetTables();
  // The charges whose amount owed the event may have changed, read after it
  // is folded in.
  static std::vector<std::string> chargesWeighedBy(EngineDatabase& db, const EventEnvelope& e);

  static void raised(EngineDatabase& db, const EventEnvelope& e, Raising kind);
  static void chargeRaised(EngineDatabase& db, const EventEnvelope& e) { raised(db, e, Raising::charge); }
  static void openingBalance(EngineDatabase& db, const EventEnvelope& e) { raised(db, e, Raising::openingBalance); }
  static void cardFee(EngineDatabase& db, const EventEnvelope& e) { raised(db, e, Raising::cardFee); }
  static void accountCharge(EngineDatabase& db, const EventEnvelope& e) { raised(db, e, Raising::accountCharge); }
  static void chargeCancelled(EngineDatabase& db, const EventEnvelope& e);
  static void receiptIssued(EngineDatabase& db, const EventEnvelope& e);
  static void receiptVoided(EngineDatabase& db, const EventEnvelope& e);
  static void depositTaken(EngineDatabase& db, const EventEnvelope& e);
  static void depositDrawn(EngineDatabase& db, const EventEnvelope& e);
  static void refundPaid(EngineDatabase& db, const EventEnvelope& e);
  static void chargeCredited(EngineDatabase& db, const EventEnvelope& e);
  static void sessionOpened(EngineDatabase& db, const EventEnvelope& e);
  static void sessionClosed(EngineDatabase& db, const EventEnvelope& e);
  static void discountApplied(EngineDatabase& db, const EventEnvelope& e);
  static void discountAuthorised(EngineDatabase& db, const EventEnvelope& e);
  static void billIssued(EngineDatabase& db, const EventEnvelope& e);
  static void packageApplied(EngineDatabase& db, const EventEnvelope& e);
  static void shortfallBilled(EngineDatabase& db, const EventEnvelope& e);
  static void lodged(EngineDatabase& db, const EventEnvelope& e);
  static void provisionalBackfilled(EngineDatabase& db, const EventEnvelope& e);
  static void documentPrinted(EngineDatabase& db, const EventEnvelope& e);
};

}  // namespace morvanta::billing
