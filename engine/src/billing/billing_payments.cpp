// Taking payment: a numbered receipt set against the patient's charges, its
// journal and the notices that release the paid work.
#include <cstdint>
#include <set>

#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "core/format.h"
#include "ledger/chart_of_accounts.h"

namespace morvanta::inline billing {
namespace {

// The key must match exactly, letter case included.
bool isPaymentMethod(std::string_view method) {
  for (const auto& m : paymentMethods) {
    if (m.key == method) return true;
  }
  return false;
}

// Writes the same keys, in the same order of allocations, as the list in notice().
Json allocationsJson(const std::vector<Allocation>& allocations) {
  Json out = Json::array();
  for (const auto& a : allocations) out.push_back({{"charge_id", a.chargeId}, {"amount_kobo", a.amountKobo}});
  return out;
}

}  // namespace

// The request is checked before a number is reserved, so a refused payment uses up no receipt
// number and appends no receipt. The receipt comes next, then its journal, then the notices, all
// in one transaction.
IssuedReceipt BillingService::takePayment(const std::string& patientId, const Actor& actor, std::int64_t amountKobo,
                                          const std::string& method, const std::optional<std::string>& reference,
                                          const PaymentOptions& options) {
  return db_.transaction([&] {
    if (!isPaymentMethod(method)) {
      throw BillingRefused("\"" + method + "\" is not a payment method.", {{"method", "Choose a method."}});
    }
    if (method == "deposit") {
      throw BillingRefused("To pay from a deposit, draw it down against the charge instead.",
                           {{"method", "Use Draw from deposit."}});
    }
    requireAmount(amountKobo);
    patient(patientId);
    std::optional<CashSession> session = sessionFor(actor, method == "cash");

    // With a visit given, only that visit's charges are listed, so an allocation to another
    // visit's charge is refused below. Charges under an HMO or NHIA schedule are not listed
    // either.
    std::vector<OutstandingItem> items = outstandingItems(patientId, options.visitId);
    // Without a list, the money goes to the oldest charges first: 5000 kobo against charges owing
    // 3000 and 4000 gives 3000 and 2000. A list that is given but empty is respected, and leaves
    // the whole amount unallocated.
    std::vector<Allocation> allocations = options.allocations ? *options.allocations : oldestFirst(items, amountKobo);
    // Holds pointers into items, which must not change from here on. Its entries line up one to
    // one with allocations.
    std::vector<const OutstandingItem*> allocated;
    std::set<std::string> named;
    std::int64_t sum = 0;
    for (const auto& a : allocations) {
      const OutstandingItem* item = nullptr;
      for (const auto& i : items) {
        if (i.charge.chargeId == a.chargeId) item = &i;
      }
      if (!item) throw BillingRefused("Charge " + a.chargeId + " is not an open charge of this patient.");
      // One receipt holds one allocation per charge: a second entry would be
      // credited in the journal but lost from the patient's account.
      if (!named.insert(a.chargeId).second) {
        throw BillingRefused("Charge " + a.chargeId + " is named twice in the allocations.",
                             {{"allocations", "Name each charge once."}});
      }
      // With amounts below 1 refused before the addition, the sum can only overflow upwards, which
      // is why the largest value is the right one to settle on.
      if (a.amountKobo < 1) throw BillingRefused("An allocation must be more than zero.");
      if (a.amountKobo > item->outstandingKobo()) {
        throw BillingRefused(formatNaira(a.amountKobo) + " is more than the " + formatNaira(item->outstandingKobo()) +
                             " outstanding on " + item->charge.description + ".");
      }
      // Saturates: a list long enough to pass 64 bits is more than any amount.
      if (__builtin_add_overflow(sum, a.amountKobo, &sum)) sum = INT64_MAX;
      allocated.push_back(item);
    }
    if (sum > amountKobo) {
      throw BillingRefused("The allocations (" + formatNaira(sum) + ") are more than the amount paid (" +
                           formatNaira(amountKobo) + ").");
    }
    // Never negative after the check above: 10000 paid with 7000 allocated leaves 3000.
    const std::int64_t unallocated = amountKobo - sum;
    std::vector<std::string> receivables;
    // The account depends on the kind of the charge's tariff schedule. The order follows
    // allocations, because the journal lines below pair the two by index.
    for (const OutstandingItem* item : allocated) receivables.push_back(receivableFor(kindOf(item->charge.tariffScheduleId)));
    std::optional<std::string> correlation = options.visitId;
    // When no visit is given, the first allocated charge lends its visit; a payment set against
    // nothing has no correlation.
    if (!correlation && !allocated.empty() && !allocated.front()->charge.visitId.empty()) {
      correlation = allocated.front()->charge.visitId;
    }

    Reserved number = numberBlocks_.reserve("receipt");
    const std::string receiptId = ids_.next();
    NewEvent e;
    e.eventType = "receipt.issued";
    e.aggregateType = "receipt";
    e.aggregateId = receiptId;
    e.correlationId = correlation;
    // p refers to the event's own payload, so the fields must be filled in before the append
    // below.
    Json& p = e.payload = Json::object();
    p["receipt_id"] = receiptId;
    p["receipt_number"] = number.number;
    p["patient_id"] = patientId;
    p["visit_id"] = textOrNull(options.visitId);
    p["session_id"] = session ? Json(session->sessionId) : Json(nullptr);
    p["method"] = method;
    p["amount_kobo"] = amountKobo;
    p["allocations"] = allocationsJson(allocations);
    p["unallocated_kobo"] = unallocated;
    std::optional<std::string> cleanReference = blank(reference);
    p["reference"] = textOrNull(cleanReference);
    p["issued_by"] = actor.userId;
    // The receipt must be appended before the notices, as card notices read the balance it leaves.
    // Its event id is then the cause given to the journal and to each notice.
    IssuedReceipt result{receiptId, number.number, number.provisional, amountKobo, events_.append({e}, actor)};
    const std::string issuedEventId = result.events.front().eventId();

    // The first line carries the full amount and the others its split on the opposite side, so
    // both sides agree: 10000 against 7000 on receivables and 3000 unallocated.
    std::vector<JournalLine> lines{{ChartOfAccounts::methodAccount(method), amountKobo, 0}};
    for (std::size_t i = 0; i < allocations.size(); ++i) lines.push_back({receivables[i], 0, allocations[i].amountKobo});
    // A fully allocated payment gets no line for zero.
    if (unallocated > 0) lines.push_back({"1100", 0, unallocated});
    Ledger::PostOptions posting;
    posting.correlationId = correlation;
    // Posting may return no event, in which case the receipt stands without one in the result.
    if (auto journal = ledger_.postJournal(actor, issuedEventId, lines, "Receipt " + number.number, receiptId,
                                           "receipt.issued", posting)) {
      result.events.push_back(std::move(*journal));
    }
    // The notices could each name a different receipt; here one receipt serves them all. As the
    // card id is set, card notices are sent too.
    const NoticeIds ids{receiptId, receiptId, receiptId, receiptId, receiptId};
    for (auto& notice : paymentNotices(ids, number.number, allocations, actor, issuedEventId)) {
      result.events.push_back(std::move(notice));
    }
    return result;
  });
}

// A row with no issue time counts as not found, so callers never see a receipt whose issue has not
// been recorded.
std::optional<Receipt> BillingService::receipt(std::string_view receiptId) {
  std::optional<Receipt> r = BillingProjector::receipt(db_, receiptId);
  if (!r || r->issuedAt.empty()) return std::nullopt;
  return r;
}

// For callers that cannot go on without the receipt: absence becomes a refusal instead of an empty
// result.
Receipt BillingService::requireReceipt(std::string_view receiptId) {
  std::optional<Receipt> r = receipt(receiptId);
  if (!r) throw BillingRefused("That receipt is not on this device yet.");
  return *r;
}

}  // namespace morvanta::billing
