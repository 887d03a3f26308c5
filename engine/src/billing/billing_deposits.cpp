// Deposits and the wallet: money paid in ahead, held on 2100 and drawn down
// charge by charge. What a deposit holds is summed whenever it is asked for.
#include <algorithm>
#include <cstdint>

#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "core/format.h"
#include "ledger/chart_of_accounts.h"

namespace morvanta::inline billing {
namespace {

// Records money paid in ahead as a receipt and a deposit, then spends it on a patient's open
// charges, keeping the ledger in step. takeDeposit writes both records and posts the money
// received against 2100. drawDeposit spends one named deposit, while payFromWallet spreads a
// payment over several; both go through drawOne, which checks the balance and the charge, then
// posts 2100 against the receivable. Balances are worked out from the deposit, drawdown, refund
// and receipt rows, so no running total has to be kept right. The checks and the writes that rest
// on them share a transaction, and drawOne's nests inside its callers'.
bool isDepositMethod(std::string_view method) {
  return method == "cash" || method == "pos" || method == "transfer" || method == "paystack";
}

}  // namespace

// Nothing is allocated to a charge here: the receipt carries an empty allocation list and the
// whole amount as unallocated. The receipt and the deposit get separate ids, and the deposit keeps
// the receipt's id, which is how balanceOf later finds a void or a refund.
IssuedReceipt BillingService::takeDeposit(const std::string& patientId, const Actor& actor, std::int64_t amountKobo,
                                          const std::string& method, const std::optional<std::string>& reference) {
  return db_.transaction([&] {
    if (!isDepositMethod(method)) {
      throw BillingRefused("A deposit is taken in cash, by POS, transfer or Paystack.",
                           {{"method", "Choose cash, POS, transfer or Paystack."}});
    }
    requireAmount(amountKobo);
    patient(patientId);
    // The flag is true only for cash. The session may come back empty, and the receipt then
    // carries a null session_id.
    std::optional<CashSession> session = sessionFor(actor, method == "cash");

    // Reserved after the checks above, so a deposit they refuse uses up no receipt number.
    Reserved number = numberBlocks_.reserve("receipt");
    const std::string receiptId = ids_.next();
    const std::string depositId = ids_.next();
    NewEvent issued;
    issued.eventType = "receipt.issued";
    issued.aggregateType = "receipt";
    issued.aggregateId = receiptId;
    Json& p = issued.payload = Json::object();
    p["receipt_id"] = receiptId;
    p["receipt_number"] = number.number;
    p["patient_id"] = patientId;
    p["visit_id"] = nullptr;
    p["session_id"] = session ? Json(session->sessionId) : Json(nullptr);
    p["method"] = method;
    p["amount_kobo"] = amountKobo;
    p["allocations"] = Json::array();
    p["unallocated_kobo"] = amountKobo;
    std::optional<std::string> cleanReference = blank(reference);
    p["reference"] = textOrNull(cleanReference);
    p["issued_by"] = actor.userId;
    NewEvent taken;
    taken.eventType = "cash.deposit_taken";
    taken.aggregateType = "deposit";
    taken.aggregateId = depositId;
    taken.payload = {{"deposit_id", depositId},
                     {"patient_id", patientId},
                     {"amount_kobo", amountKobo},
                     {"method", method},
                     {"receipt_id", receiptId}};
    // The receipt goes first in this append because the journal below takes the first event as its
    // cause.
    IssuedReceipt result{receiptId, number.number, number.provisional, amountKobo, events_.append({issued, taken}, actor)};
    // Each line is account, debit, credit: 500000 kobo in cash debits the cash method's account
    // 500000 and credits 2100 the same. The journal's source is the receipt, not the deposit. When
    // nothing is posted, the result holds just the two events.
    if (auto journal = ledger_.postJournal(actor, result.events.front().eventId(),
                                           {{ChartOfAccounts::methodAccount(method), amountKobo, 0},
                                            {"2100", 0, amountKobo}},
                                           "Deposit, receipt " + number.number, receiptId, "receipt.issued")) {
      result.events.push_back(std::move(*journal));
    }
    return result;
  });
}

// A row with an empty taken_at counts as no deposit, the same test that depositsOf and
// depositOfReceipt make in their SQL.
Deposit BillingService::deposit(std::string_view depositId) {
  std::optional<Deposit> d = BillingProjector::deposit(db_, depositId);
  if (!d || d->takenAt.empty()) throw BillingRefused("That deposit is not on this device yet.");
  return *d;
}

// SUM over no rows is NULL, which COALESCE turns into 0. An aggregate without GROUP BY gives
// exactly one row, so the result of the step needs no test.
std::int64_t BillingService::drawnFrom(std::string_view depositId) {
  Statement s = db_.prepare("SELECT COALESCE(SUM(amount_kobo), 0) FROM deposit_drawdowns WHERE deposit_id = ?");
  s.bind(1, depositId);
  s.step();
  return s.int64(0);
}

// Refunds are kept against the receipt, so this needs the deposit's receipt id, where drawnFrom
// goes by the deposit's own id.
std::int64_t BillingService::refundedFrom(const Deposit& d) {
  Statement s = db_.prepare("SELECT COALESCE(SUM(amount_kobo), 0) FROM refunds WHERE receipt_id = ?");
  s.bind(1, d.receiptId);
  s.step();
  return s.int64(0);
}

std::int64_t BillingService::balanceOf(const Deposit& d) {
  std::optional<Receipt> r = BillingProjector::receipt(db_, d.receiptId);
  // A void gives the whole deposit back; what another device drew or
  // refunded from it before hearing of the void stays owed. Not clamped:
  // draws made apart on two devices may take a deposit below zero too.
  const std::int64_t held = r && r->status == "voided" ? 0 : d.amountKobo;
  // A deposit of 10000 kobo with 6000 drawn and 1000 refunded holds 3000. Once its receipt is
  // voided, the same deposit stands at 0 - 6000 - 1000 = -7000.
  return subtractAmounts(subtractAmounts(held, drawnFrom(d.depositId)), refundedFrom(d));
}

std::int64_t BillingService::depositBalance(std::string_view depositId) { return balanceOf(deposit(depositId)); }

// A deposit below zero lowers the total: 3000 and -1000 make a wallet of 2000. The deposits above
// zero therefore hold at least the wallet's total between them, which is why payFromWallet can
// pass over the others and still cover an amount within it.
std::int64_t BillingService::walletBalance(std::string_view patientId) {
  std::int64_t total = 0;
  for (const auto& d : depositsOf(patientId)) total += balanceOf(d);
  return total;
}

// Newest first, with the id settling ties so the order is fixed. payFromWallet reverses this list
// to spend the oldest money first, so a change of order here changes which deposit is drawn.
std::vector<Deposit> BillingService::depositsOf(std::string_view patientId) {
  Statement s = db_.prepare(std::string("SELECT ") + Deposit::kColumns +
                            " FROM deposits WHERE patient_id = ? AND taken_at <> '' "
                            "ORDER BY taken_at DESC, deposit_id DESC");
  s.bind(1, patientId);
  std::vector<Deposit> out;
  while (s.step()) out.push_back(Deposit::read(s));
  return out;
}

std::optional<Deposit> BillingService::depositOfReceipt(std::string_view receiptId) {
  Statement s = db_.prepare(std::string("SELECT ") + Deposit::kColumns +
                            " FROM deposits WHERE receipt_id = ? AND taken_at <> '' ORDER BY deposit_id LIMIT 1");
  s.bind(1, receiptId);
  if (!s.step()) return std::nullopt;
  return Deposit::read(s);
}

// The front of what drawOne returns is the draw itself, and the notices name it as their cause.
// Its id is copied before more events are added to the vector, which may move the elements.
std::vector<EventEnvelope> BillingService::drawDeposit(const std::string& depositId, const Actor& actor,
                                                       std::int64_t amountKobo, const std::string& chargeId) {
  return db_.transaction([&] {
    std::vector<EventEnvelope> out = drawOne(depositId, actor, amountKobo, chargeId);
    const std::string cause = out.front().eventId();
    for (auto& n : paymentNotices(drawDownIds(depositId), std::nullopt, {{chargeId, amountKobo}}, actor, cause)) {
      out.push_back(std::move(n));
    }
    return out;
  });
}

// Four fresh ids, one for each department, while the card notice goes by the deposit's id.
// discountJournal differs: it gives all four departments the discount's id.
BillingService::NoticeIds BillingService::drawDownIds(const std::string& depositId) {
  NoticeIds ids;
  ids.pharmacy = ids_.next();
  ids.lab = ids_.next();
  ids.radiology = ids_.next();
  ids.theatre = ids_.next();
  ids.card = depositId;
  return ids;
}

// Draws on one deposit for one charge and sends no notices, so a payment made of several draws can
// send one set for the whole. Callers rely on the draw event being first in the result, with the
// journal, if one was posted, after it.
std::vector<EventEnvelope> BillingService::drawOne(const std::string& depositId, const Actor& actor,
                                                   std::int64_t amountKobo, const std::string& chargeId) {
  return db_.transaction([&] {
    requireAmount(amountKobo);
    Deposit d = deposit(depositId);
    const std::int64_t balance = balanceOf(d);
    if (amountKobo > balance) {
      throw BillingRefused("The deposit holds " + formatNaira(balance) + "; " + formatNaira(amountKobo) + " cannot be drawn.",
                           {{"amount", "At most " + formatNaira(balance) + "."}});
    }
    Charge c = requireCharge(chargeId);
    if (c.status != "open") throw BillingRefused("This charge is " + c.status + ".");
    if (c.patientId != d.patientId) throw BillingRefused("That charge belongs to another patient.");
    // Read afresh for each draw, so a charge paid from two deposits is checked against what the
    // first draw left owing.
    const std::int64_t outstanding = item(c).outstandingKobo();
    if (outstanding < amountKobo) {
      throw BillingRefused("Only " + formatNaira(outstanding) + " is outstanding on " + c.description + ".",
                           {{"amount", "At most " + formatNaira(outstanding) + "."}});
    }
    const std::string receivable = receivableFor(kindOf(c.tariffScheduleId));
    // A charge without a visit gives no correlation at all, rather than one that is an empty
    // string.
    const std::optional<std::string> visit =
        c.visitId.empty() ? std::nullopt : std::optional<std::string>(c.visitId);

    NewEvent e;
    e.eventType = "cash.deposit_drawn";
    e.aggregateType = "deposit";
    e.aggregateId = d.depositId;
    e.correlationId = visit;
    e.payload = {{"deposit_id", d.depositId}, {"amount_kobo", amountKobo}, {"charge_id", c.chargeId}};
    std::vector<EventEnvelope> out = events_.append({e}, actor);
    Ledger::PostOptions posting;
    posting.correlationId = visit;
    // One deposit can be drawn many times, so the journal's source is the draw event's id, which
    // differs from draw to draw. Drawing 4000 kobo debits 2100 by 4000 and credits the receivable
    // for the charge's tariff kind by 4000.
    if (auto journal = ledger_.postJournal(actor, out.front().eventId(), {{"2100", amountKobo, 0}, {receivable, 0, amountKobo}},
                                           "Deposit drawn against " + c.description, out.front().eventId(),
                                           "cash.deposit_drawn", posting)) {
      out.push_back(std::move(*journal));
    }
    return out;
  });
}

std::vector<EventEnvelope> BillingService::payFromWallet(const std::string& patientId, const Actor& actor,
                                                         const std::optional<std::vector<Allocation>>& allocations,
                                                         std::int64_t amountKobo) {
  return db_.transaction([&] {
    requireAmount(amountKobo);
    patient(patientId);
    const std::int64_t wallet = walletBalance(patientId);
    if (amountKobo > wallet) {
      throw BillingRefused("The wallet holds " + formatNaira(wallet) + "; " + formatNaira(amountKobo) +
                               " cannot be paid from it. Top it up, or take the rest another way.",
                           {{"amount", "At most " + formatNaira(wallet) + "."}});
    }
    std::vector<OutstandingItem> items = outstandingItems(patientId);
    // Allocations given by the caller are used in their own order; without them the amount is
    // spread over the outstanding items.
    std::vector<Allocation> spend = allocations ? *allocations : oldestFirst(items, amountKobo);
    std::int64_t sum = 0;
    // Each allocation is checked alone, so a charge listed twice can pass here. With 3000 kobo
    // outstanding, two entries of 2000 both pass, and drawOne refuses the second because only 1000
    // is left.
    for (const auto& a : spend) {
      const OutstandingItem* item = nullptr;
      for (const auto& i : items) {
        if (i.charge.chargeId == a.chargeId) item = &i;
      }
      if (!item) throw BillingRefused("Charge " + a.chargeId + " is not an open charge of this patient.");
      if (a.amountKobo < 1 || a.amountKobo > item->outstandingKobo()) {
        throw BillingRefused(formatNaira(a.amountKobo) + " is not what is outstanding on " + item->charge.description + ".");
      }
      // An overflowing sum is pinned at the maximum and stays there, since each further allocation
      // is at least 1 and overflows again. It then fails as more than the amount instead of
      // wrapping to a small number.
      if (__builtin_add_overflow(sum, a.amountKobo, &sum)) sum = INT64_MAX;
    }
    // Together with the test after it, this lets only an exact match through: the allocations must
    // add up to the amount, neither less nor more.
    if (sum < amountKobo) {
      throw BillingRefused("Only " + formatNaira(sum) + " is owed; the wallet pays no more than that.",
                           {{"amount", "At most " + formatNaira(sum) + "."}});
    }
    if (sum > amountKobo) {
      throw BillingRefused("The allocations are more than the amount.", {{"amount", "At most " + formatNaira(sum) + "."}});
    }
    std::vector<Deposit> oldestFirstDeposits = depositsOf(patientId);
    std::reverse(oldestFirstDeposits.begin(), oldestFirstDeposits.end());

    // Each charge is paid from the oldest deposit that still holds money,
    // then the next; every draw checks again against what it finds.
    std::vector<EventEnvelope> out;
    std::optional<EventEnvelope> firstDraw;
    // With deposits of 3000 and 5000 kobo and charges of 4000 and 2000, the first charge takes
    // 3000 and then 1000, and the second takes 2000, leaving 2000 in the later deposit. The
    // balance is summed again at each step, as the deposit rows in the list do not show earlier
    // draws.
    for (const auto& a : spend) {
      std::int64_t left = a.amountKobo;
      for (const auto& d : oldestFirstDeposits) {
        if (left < 1) break;
        const std::int64_t balance = balanceOf(d);
        if (balance <= 0) continue;
        std::vector<EventEnvelope> drawn = drawOne(d.depositId, actor, std::min(left, balance), a.chargeId);
        // Copied, not moved, and before the loop below moves the events out of this vector.
        if (!firstDraw) firstDraw = drawn.front();
        left -= std::min(left, balance);
        for (auto& e : drawn) out.push_back(std::move(e));
      }
    }
    if (!firstDraw) return out;
    // No receipt stands behind a wallet payment: each department's notice
    // names an id of its own, and the cards name the first deposit drawn.
    const NoticeIds ids = drawDownIds(firstDraw->aggregateId());
    // Sent once, after the last draw, with the whole allocation list, so a charge split over three
    // deposits is not announced three times.
    for (auto& n : paymentNotices(ids, std::nullopt, spend, actor, firstDraw->eventId())) out.push_back(std::move(n));
    return out;
  });
}

}  // namespace morvanta::billing
