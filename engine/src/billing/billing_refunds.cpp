// Refunds: money paid back from a deposit or from the patient's credit on
// account, named to the staff member who authorised it.
#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "control_plane/staff_text.h"
#include "core/format.h"
#include "ledger/chart_of_accounts.h"

namespace morvanta::inline billing {

// The sum is not clamped, so refunds above the other parts make it negative. With 3,000 kobo
// unallocated, 2,000 paid on a charge since cancelled, 500 in charge credits and 1,000 already
// refunded, the result is 4,500. Money on deposit receipts stays out of it, because writeRefund
// measures that with balanceOf.
std::int64_t BillingService::creditOnAccount(std::string_view patientId) {
  // Receipts of the patient that no deposit of the patient names: what they
  // left unallocated, and what they paid on charges since cancelled or
  // replaced by a package; what returned units gave back; less the refunds
  // that came from no deposit.
  constexpr const char* kOrdinary =
      "r.patient_id = ?1 AND r.status = 'issued' AND r.issued_at <> '' AND NOT EXISTS (SELECT 1 FROM deposits d "
      "WHERE d.receipt_id = r.receipt_id AND d.patient_id = ?1 AND d.taken_at <> '')";
  // Each part names the patient as ?1, so a single bind serves the whole statement, and kOrdinary
  // works only where receipts has the alias r. Refunds without a receipt need their own IS NULL
  // test: NULL NOT IN a non-empty list is not true in SQL, so those refunds would drop out and the
  // credit would read too high.
  Statement s = db_.prepare(
      std::string("SELECT (SELECT COALESCE(SUM(r.unallocated_kobo), 0) FROM receipts r WHERE ") + kOrdinary +
      ") + (SELECT COALESCE(SUM(a.amount_kobo), 0) FROM receipt_allocations a JOIN receipts r "
      "ON r.receipt_id = a.receipt_id JOIN charges c ON c.charge_id = a.charge_id WHERE " + kOrdinary +
      " AND c.patient_id = ?1 AND c.status IN ('cancelled', 'suppressed')) + (SELECT COALESCE(SUM(k.amount_kobo), 0) "
      "FROM charge_credits k WHERE k.patient_id = ?1) - (SELECT COALESCE(SUM(f.amount_kobo), 0) FROM refunds f "
      "WHERE f.patient_id = ?1 AND (f.receipt_id IS NULL OR f.receipt_id NOT IN (SELECT receipt_id FROM deposits "
      "WHERE patient_id = ?1 AND taken_at <> '')))");
  s.bind(1, patientId);
  s.step();
  return s.int64(0);
}

// The same two receipt parts as creditOnAccount, for one receipt. It looks at neither refunds nor
// charge credits, nor at whether the receipt is voided or a deposit's, so it is not by itself a
// limit on what may be paid back.
std::int64_t BillingService::creditOf(const Receipt& r) {
  Statement s = db_.prepare(
      "SELECT COALESCE(SUM(a.amount_kobo), 0) FROM receipt_allocations a JOIN charges c ON c.charge_id = a.charge_id "
      "WHERE a.receipt_id = ? AND c.patient_id = ? AND c.status IN ('cancelled', 'suppressed')");
  s.bindAll(r.receiptId, r.patientId);
  s.step();
  return addAmounts(r.unallocatedKobo, s.int64(0));
}

// Shared by refund and refundNow, which must go on with the returned authoriser and with why, both
// trimmed, and not with the raw arguments. The first failing check throws, so a request with
// several mistakes reports one at a time.
std::string BillingService::checkRefund(const Actor& actor, std::int64_t amountKobo, const std::string& authorisedBy,
                                       const std::string& method, const std::string& reason, std::string& why) {
  // Narrower than paymentMethods: hmo, deposit and staff_account take money in but are refused
  // here.
  if (method != "cash" && method != "pos" && method != "transfer" && method != "paystack") {
    throw BillingRefused("A refund is paid in cash, by POS, transfer or Paystack.", {{"method", "Choose a method."}});
  }
  requireAmount(amountKobo);
  why = staff_text::trimmed(reason);
  if (why.empty()) throw BillingRefused("Give the reason for the refund.", {{"reason", "Give a reason."}});
  const std::string authoriser = staff_text::trimmed(authorisedBy);
  if (authoriser.empty()) {
    throw BillingRefused("Name the user who authorised the refund.", {{"authorised_by", "Choose an authoriser."}});
  }
  // An authoriser accepted by systemAuthorised skips the permission check, and needsPin lets the
  // same case through without a PIN.
  if (!systemAuthorised(authoriser, actor)) requireAuthoriser(authoriser, "billing.receipt.authorise_void", "a refund");
  return authoriser;
}

bool BillingService::needsPin(const std::string& authoriser, const Actor& actor) {
  return !systemAuthorised(authoriser, actor) && authoriser != actor.userId;
}

// For callers that cannot wait for a PIN check: they are refused where refund would ask for the
// PIN.
void BillingService::refusePinless(const std::string& authoriser, const Actor& actor) {
  if (needsPin(authoriser, actor)) {
    throw BillingRefused("The authoriser confirms with their PIN.", {{"authorised_by", "Enter the authoriser's PIN."}});
  }
}

// Parameters are taken by value because the coroutine can suspend at the PIN check, when
// references to a caller's temporaries could dangle. The request is checked before the PIN is, and
// the available balance is read only afterwards, in writeRefund, so a change during the wait is
// still seen.
Task<std::vector<EventEnvelope>> BillingService::refund(std::string patientId, Actor actor, std::int64_t amountKobo,
                                                        std::string authorisedBy, std::string method,
                                                        std::string reason, std::optional<std::string> receiptId,
                                                        RefundOptions options) {
  std::string why;
  const std::string authoriser = checkRefund(actor, amountKobo, authorisedBy, method, reason, why);
  if (needsPin(authoriser, actor)) co_await confirmAuthoriser(authoriser, actor, options.authoriserPin);
  co_return writeRefund(patientId, actor, amountKobo, authoriser, method, why, receiptId, options.refundId);
}

std::vector<EventEnvelope> BillingService::refundNow(const std::string& patientId, const Actor& actor,
                                                     std::int64_t amountKobo, const std::string& authorisedBy,
                                                     const std::string& method, const std::string& reason,
                                                     const std::optional<std::string>& receiptId,
                                                     const std::optional<std::string>& refundId) {
  std::string why;
  const std::string authoriser = checkRefund(actor, amountKobo, authorisedBy, method, reason, why);
  refusePinless(authoriser, actor);
  return writeRefund(patientId, actor, amountKobo, authoriser, method, why, receiptId, refundId);
}

// Expects the values checkRefund returned and any PIN already confirmed, since it repeats neither
// check. The balance test, the event and the journal share one transaction, so a throw on the way
// leaves no refund without its journal.
std::vector<EventEnvelope> BillingService::writeRefund(const std::string& patientId, const Actor& actor,
                                                       std::int64_t amountKobo, const std::string& authoriser,
                                                       const std::string& method, const std::string& why,
                                                       const std::optional<std::string>& receiptId,
                                                       const std::optional<std::string>& refundId) {
  return db_.transaction([&] {
    patient(patientId);
    // Only a cash refund passes true here; if no session comes back, the event carries a null
    // session_id.
    std::optional<CashSession> session = sessionFor(actor, method == "cash");
    std::optional<Deposit> fromDeposit;
    if (receiptId) {
      Receipt r = requireReceipt(*receiptId);
      if (r.patientId != patientId) throw BillingRefused("That receipt belongs to another patient.");
      if (r.status == "voided") {
        throw BillingRefused("Receipt " + r.receiptNumber + " is voided; nothing on it can be refunded.");
      }
      // Stays empty when the receipt is not a deposit's. The limit is then the patient's whole
      // credit on account, not what that one receipt left over.
      fromDeposit = depositOfReceipt(r.receiptId);
    }
    const std::int64_t available = fromDeposit ? balanceOf(*fromDeposit) : creditOnAccount(patientId);
    if (amountKobo > available) {
      throw BillingRefused("Only " + formatNaira(available) + " is available to refund.",
                           {{"amount", "At most " + formatNaira(available) + "."}});
    }

    // A caller's refundId becomes both the event's aggregate id and the id handed to the journal;
    // without one a new id is used.
    const std::string id = refundId.value_or(ids_.next());
    NewEvent e;
    e.eventType = "cash.refund_paid";
    e.aggregateType = "refund";
    e.aggregateId = id;
    e.payload = {{"refund_id", id},
                 {"patient_id", patientId},
                 {"amount_kobo", amountKobo},
                 {"method", method},
                 {"reason", why},
                 {"authorised_by", authoriser},
                 {"receipt_id", textOrNull(receiptId)},
                 {"session_id", session ? Json(session->sessionId) : Json(nullptr)}};
    std::vector<EventEnvelope> out = events_.append({e}, actor);
    // Appended after the event because the journal cites its id. A 5,000 kobo cash refund from a
    // deposit sets 5,000 in the first figure of 2100 and 5,000 in the second figure of the cash
    // account, so the lines balance; without a deposit, 1100 takes the place of 2100. If no
    // journal comes back, the refund event is returned alone.
    if (auto journal = ledger_.postJournal(
            actor, out.front().eventId(),
            {{fromDeposit ? "2100" : "1100", amountKobo, 0}, {ChartOfAccounts::methodAccount(method), 0, amountKobo}},
            "Refund: " + why, id, "cash.refund_paid")) {
      out.push_back(std::move(*journal));
    }
    return out;
  });
}

// Turns returned units into credit that creditOnAccount later counts from charge_credits; no money
// is paid out here. An empty result means there was nothing to credit, and callers must allow for
// it.
std::vector<EventEnvelope> BillingService::creditReturnedUnits(const std::string& chargeId, std::int64_t units,
                                                               const std::string& creditId, const std::string& reason,
                                                               const Actor& actor,
                                                               const std::optional<std::string>& causationId) {
  return db_.transaction([&] {
    const Charge c = requireCharge(chargeId);
    if (c.status != "open" || units < 1) return std::vector<EventEnvelope>{};
    Statement s = db_.prepare("SELECT COALESCE(SUM(amount_kobo), 0) FROM charge_credits WHERE charge_id = ?");
    s.bind(1, chargeId);
    s.step();
    // What was paid on the charge less what earlier returns gave back, so repeated returns cannot
    // credit more than was paid.
    const std::int64_t left = subtractAmounts(item(c).paidKobo, s.int64(0));
    // At 500 kobo a unit, with 1,200 paid and no earlier credit, returning 3 of 4 units is worth
    // 1,500 but credits 1,200. An unpaid charge gives 0 and writes no event.
    const std::int64_t amount = std::min(multiplyAmount(c.priceKobo, std::min(units, c.quantity)), left);
    if (amount <= 0) return std::vector<EventEnvelope>{};
    const std::optional<CatalogService> service = controlPlane_.service(c.serviceId);
    NewEvent e;
    e.eventType = "billing.charge_credited";
    e.aggregateType = "charge_credit";
    e.aggregateId = creditId;
    e.causationId = causationId;
    e.correlationId = blank(c.visitId);
    e.payload = {{"credit_id", creditId}, {"charge_id", chargeId}, {"patient_id", c.patientId},
                 {"amount_kobo", amount},  {"units", units},       {"reason", reason}};
    std::vector<EventEnvelope> out = events_.append({e}, actor);
    Ledger::PostOptions options;
    options.correlationId = blank(c.visitId);
    // Here 1100 takes the second figure, while a refund without a deposit puts its amount in the
    // first, so crediting 1,200 and then refunding it leaves 1100 where it was. A missing service
    // or module looks up the revenue account with an empty name.
    if (auto journal = ledger_.postJournal(
            actor, out.front().eventId(),
            {{ChartOfAccounts::revenueFor(service ? service->module.value_or("") : ""), amount, 0}, {"1100", 0, amount}},
            "Returned: " + reason, creditId, "billing.charge_credited", options)) {
      out.push_back(std::move(*journal));
    }
    return out;
  });
}

// Newest first; refund_id settles equal times so the order stays the same between calls.
std::vector<Refund> BillingService::refundsOf(std::string_view patientId) {
  Statement s = db_.prepare(std::string("SELECT ") + Refund::kColumns +
                            " FROM refunds WHERE patient_id = ? ORDER BY paid_at DESC, refund_id DESC");
  s.bind(1, patientId);
  std::vector<Refund> out;
  while (s.step()) out.push_back(Refund::read(s));
  return out;
}

// Returns quietly when the PIN is accepted and throws otherwise, so code after the co_await in
// refund runs only once confirmed.
Task<void> BillingService::confirmAuthoriser(std::string authoriser, Actor actor, std::optional<std::string> pin) {
  // Naming someone else as authoriser takes that person's PIN, checked here
  // with its wrong-PIN count and lock, not only in a dialog.
  if (authoriser == actor.userId) co_return;
  if (!pin || pin->empty()) {
    throw BillingRefused("The authoriser confirms with their PIN.", {{"authorised_by", "Enter the authoriser's PIN."}});
  }
  if (!pinCheck_) {
    throw BillingRefused("The authoriser's PIN cannot be checked on this device.",
                         {{"authorised_by", "Authorise it yourself."}});
  }
  AuthResult checked = co_await pinCheck_(*pin, authoriser);
  if (!checked.ok()) {
    const std::string problem = secondPinProblem(checked, "Check the authoriser's PIN.");
    // A wrong PIN shows the check's own message as the main sentence; other failures show the
    // problem text there. The field hint is the problem text in both cases.
    throw BillingRefused(checked.failure == AuthFailure::wrongPin ? checked.message : problem,
                         {{"authorised_by", problem}});
  }
}

}  // namespace morvanta::billing
