// A patient's account and statement, and the lists of receipts. Every figure
// is summed from the rows on each call, with one query per kind of record.
#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "billing/billing_service.h"

namespace morvanta::inline billing {
namespace {

std::string methodLabel(const std::string& method) {
  for (const auto& m : paymentMethods) {
    if (m.key == method) return std::string(m.label);
  }
  return method;
}

std::vector<Receipt> receiptsWhere(EngineDatabase& db, const std::string& where,
                                   const std::vector<std::string>& params) {
  Statement s = db.prepare(std::string("SELECT ") + Receipt::kColumns + " FROM receipts WHERE " + where);
  int i = 0;
  for (const auto& p : params) s.bind(++i, p);
  std::vector<Receipt> out;
  while (s.step()) out.push_back(Receipt::read(s));
  return out;
}

struct HeldDeposit {
  std::string depositId;
  std::string receiptId;
  std::string eventId;
  std::int64_t balanceKobo = 0;
};

// The patient's deposits with what each still holds: its amount (none once
// its receipt is voided) less what was drawn and refunded against it.
// The deposits of the patients `patients` names (a condition on `d`), with
// each row's patient, in order of taking within each patient.
template <typename Row>
void depositsHeldWhere(EngineDatabase& db, const std::string& patients, const std::vector<std::string>& params,
                       Row&& row) {
  Statement s = db.prepare(
      "SELECT d.deposit_id, d.receipt_id, d.event_id, CASE WHEN r.status = 'voided' THEN 0 ELSE d.amount_kobo END "
      "- (SELECT COALESCE(SUM(amount_kobo), 0) FROM deposit_drawdowns WHERE deposit_id = d.deposit_id) "
      "- (SELECT COALESCE(SUM(amount_kobo), 0) FROM refunds WHERE receipt_id = d.receipt_id), d.patient_id "
      "FROM deposits d LEFT JOIN receipts r ON r.receipt_id = d.receipt_id "
      "WHERE " + patients + " AND d.taken_at <> '' ORDER BY d.patient_id, d.taken_at, d.deposit_id");
  int i = 0;
  for (const auto& p : params) s.bind(++i, p);
  while (s.step()) row(s.text(4), HeldDeposit{s.text(0), s.text(1), s.text(2), s.int64(3)});
}

std::vector<HeldDeposit> depositsHeld(EngineDatabase& db, std::string_view patientId) {
  std::vector<HeldDeposit> out;
  depositsHeldWhere(db, "d.patient_id = ?", {std::string(patientId)},
                    [&](const std::string&, HeldDeposit d) { out.push_back(std::move(d)); });
  return out;
}

std::string bindMarks(std::size_t count) {
  std::string marks;
  for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
  return marks;
}

// Binds the ids in order from the first mark.
void bindIds(Statement& s, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) s.bind(static_cast<int>(i) + 1, ids[i]);
}

std::set<std::string> receiptsOfDeposits(const std::vector<HeldDeposit>& deposits) {
  std::set<std::string> out;
  for (const auto& d : deposits) out.insert(d.receiptId);
  return out;
}

}  // namespace

PatientAccount BillingService::account(std::string_view patientId) {
  return db_.transaction([&] {
    PatientAccount a;
    a.items = outstandingItems(patientId);
    for (const auto& item : a.items) {
      a.chargesKobo = addAmounts(a.chargesKobo, multiplyAmount(item.charge.priceKobo, item.charge.quantity));
      a.paidKobo = addAmounts(a.paidKobo, item.paidKobo);
      a.discountsKobo = addAmounts(a.discountsKobo, item.discountedKobo);
      a.eventIds.push_back(item.charge.raisedEventId);
    }
    const std::vector<HeldDeposit> deposits = depositsHeld(db_, patientId);
    const std::set<std::string> depositReceipts = receiptsOfDeposits(deposits);

    for (const auto& r : receiptsWhere(db_, "patient_id = ? AND status = 'issued' AND issued_at <> '' "
                                            "ORDER BY issued_at, receipt_id",
                                       {std::string(patientId)})) {
      a.eventIds.push_back(r.issuedEventId);
      if (!depositReceipts.contains(r.receiptId)) a.unallocatedKobo = addAmounts(a.unallocatedKobo, r.unallocatedKobo);
    }
    // Money set against a charge that was cancelled, or replaced by a
    // package, is no longer paying for anything: it is credit again.
    {
      Statement s = db_.prepare(
          "SELECT a.receipt_id, a.amount_kobo FROM receipts r JOIN receipt_allocations a ON a.receipt_id = r.receipt_id "
          "JOIN charges c ON c.charge_id = a.charge_id WHERE r.patient_id = ? AND r.status = 'issued' "
          "AND r.issued_at <> '' AND c.status IN ('cancelled', 'suppressed')");
      s.bind(1, patientId);
      while (s.step()) {
        if (!depositReceipts.contains(s.text(0))) a.unallocatedKobo = addAmounts(a.unallocatedKobo, s.int64(1));
      }
    }
    // What was paid for units handed back is the patient's again.
    {
      Statement s = db_.prepare("SELECT COALESCE(SUM(amount_kobo), 0) FROM charge_credits WHERE patient_id = ?");
      s.bind(1, patientId);
      s.step();
      a.unallocatedKobo = addAmounts(a.unallocatedKobo, s.int64(0));
    }
    for (const auto& d : deposits) {
      a.eventIds.push_back(d.eventId);
      a.walletKobo = addAmounts(a.walletKobo, d.balanceKobo);
    }
    {
      Statement s = db_.prepare(
          "SELECT event_id, receipt_id, amount_kobo FROM refunds WHERE patient_id = ? AND paid_at <> '' "
          "ORDER BY paid_at, refund_id");
      s.bind(1, patientId);
      while (s.step()) {
        a.eventIds.push_back(s.text(0));
        std::optional<std::string> receiptId = s.optText(1);
        // A refund against a deposit's receipt is already inside its balance.
        if (!receiptId || receiptId->empty() || !depositReceipts.contains(*receiptId)) {
          a.unallocatedKobo = subtractAmounts(a.unallocatedKobo, s.int64(2));
        }
      }
    }
    return a;
  });
}

namespace {

// Where each patient of a slice stands in the accounts asked for: an id
// given twice fills both places.
using Places = std::map<std::string, std::vector<std::size_t>, std::less<>>;

// The rows of one patient come together: each patient is looked up once.
class PlaceCache {
 public:
  explicit PlaceCache(const Places& at) : at_(at) {}
  const std::vector<std::size_t>* of(std::string_view patientId) {
    if (!looked_ || patientId != placed_) {
      const auto found = at_.find(patientId);
      places_ = found == at_.end() ? nullptr : &found->second;
      placed_ = patientId;
      looked_ = true;
    }
    return places_;
  }

 private:
  const Places& at_;
  const std::vector<std::size_t>* places_ = nullptr;
  std::string placed_;
  bool looked_ = false;
};

// The credit of the slice's patients and the events behind it, into the
// accounts `each` finds for a patient: what their receipts leave unset,
// money set against charges no longer owed, credits for units handed back,
// deposits held and refunds paid, each read once a slice.
template <class Each>
void addCredit(EngineDatabase& db, const std::vector<std::string>& slice, const std::string& marks, Each&& each) {
  std::map<std::string, std::vector<HeldDeposit>> deposits;
  // Each patient's own deposits' receipts, as `account` tells them apart.
  std::set<std::pair<std::string, std::string>> depositReceipts;
  depositsHeldWhere(db, "d.patient_id IN (" + marks + ")", slice, [&](const std::string& patientId, HeldDeposit d) {
    depositReceipts.emplace(patientId, d.receiptId);
    deposits[patientId].push_back(std::move(d));
  });
  {
    Statement s = db.prepare("SELECT patient_id, receipt_id, unallocated_kobo, issued_event_id FROM receipts "
                              "WHERE patient_id IN (" + marks +
                              ") AND status = 'issued' AND issued_at <> '' ORDER BY patient_id, issued_at, "
                              "receipt_id");
    bindIds(s, slice);
    while (s.step()) {
      const bool deposit = depositReceipts.contains({s.text(0), s.text(1)});
      each(s.text(0), [&](auto& a) {
        a.eventIds.push_back(s.text(3));
        if (!deposit) a.unallocatedKobo = addAmounts(a.unallocatedKobo, s.int64(2));
      });
    }
  }
  {
    Statement s = db.prepare(
        "SELECT r.patient_id, a.receipt_id, a.amount_kobo FROM receipts r JOIN receipt_allocations a "
        "ON a.receipt_id = r.receipt_id JOIN charges c ON c.charge_id = a.charge_id WHERE r.patient_id IN (" +
        marks + ") AND r.status = 'issued' AND r.issued_at <> '' AND c.status IN ('cancelled', 'suppressed')");
    bindIds(s, slice);
    while (s.step()) {
      if (depositReceipts.contains({s.text(0), s.text(1)})) continue;
      each(s.text(0), [&](auto& a) { a.unallocatedKobo = addAmounts(a.unallocatedKobo, s.int64(2)); });
    }
  }
  {
    Statement s = db.prepare("SELECT patient_id, SUM(amount_kobo) FROM charge_credits WHERE patient_id IN (" +
                              marks + ") GROUP BY patient_id");
    bindIds(s, slice);
    while (s.step()) {
      each(s.text(0), [&](auto& a) { a.unallocatedKobo = addAmounts(a.unallocatedKobo, s.int64(1)); });
    }
  }
  for (const auto& entry : deposits) {
    const auto& held = entry.second;
    each(entry.first, [&](auto& a) {
      for (const HeldDeposit& d : held) {
        a.eventIds.push_back(d.eventId);
        a.walletKobo = addAmounts(a.walletKobo, d.balanceKobo);
      }
    });
  }
  {
    Statement s = db.prepare("SELECT patient_id, event_id, receipt_id, amount_kobo FROM refunds WHERE patient_id "
                              "IN (" + marks + ") AND paid_at <> '' ORDER BY patient_id, paid_at, refund_id");
    bindIds(s, slice);
    while (s.step()) {
      const std::optional<std::string> receiptId = s.optText(2);
      // A refund against a deposit's receipt is already inside its balance.
      const bool fromDeposit =
          receiptId && !receiptId->empty() && depositReceipts.contains({s.text(0), *receiptId});
      each(s.text(0), [&](auto& a) {
        a.eventIds.push_back(s.text(1));
        if (!fromDeposit) a.unallocatedKobo = subtractAmounts(a.unallocatedKobo, s.int64(3));
      });
    }
  }
}

// The accounts of the patients, in their order, in slices to stay well
// inside SQLite's limit on bound parameters; `items` reads a slice's
// charges into the accounts before their credit is added.
template <class Account, class Items>
std::vector<Account> accountsOf(EngineDatabase& db, const std::vector<std::string>& patientIds, Items&& items) {
  return db.transaction([&] {
    std::vector<Account> out(patientIds.size());
    constexpr std::size_t kSlice = 500;
    for (std::size_t first = 0; first < patientIds.size(); first += kSlice) {
      const std::vector<std::string> slice(patientIds.begin() + static_cast<std::ptrdiff_t>(first),
                                           patientIds.begin() +
                                               static_cast<std::ptrdiff_t>(std::min(patientIds.size(), first + kSlice)));
      Places at;
      for (std::size_t i = 0; i < slice.size(); ++i) at[slice[i]].push_back(first + i);
      items(slice, at, out);
      addCredit(db, slice, bindMarks(slice.size()), [&](const std::string& patientId, const auto& fill) {
        const auto found = at.find(patientId);
        if (found == at.end()) return;
        for (std::size_t i : found->second) fill(out[i]);
      });
    }
    return out;
  });
}

// A charge still owed on as the billing projector keeps it: the charge and
// what it owes. A patient's are one run, by charge.
using KeptOwed = std::pair<std::string, std::int64_t>;

// What the charge owes in the patient's run; nothing when it is not listed.
std::int64_t owedIn(std::span<const KeptOwed> run, std::string_view chargeId) {
  const auto at = std::ranges::lower_bound(run, chargeId, {}, [](const KeptOwed& o) { return std::string_view(o.first); });
  return at != run.end() && at->first == chargeId ? at->second : 0;
}

// The slice's accounts filled from its open charges, which come patient by
// patient: `runOf` gives each patient's run of kept rows as their charges
// begin.
template <class RunOf>
void fillOwed(Statement charges, const Places& at, std::vector<OwedAccount>& out, RunOf&& runOf) {
  PlaceCache places(at);
  std::string patient;
  bool any = false;
  std::span<const KeptOwed> run;
  while (charges.step()) {
    const std::string_view patientId = charges.textView(0);
    const std::vector<std::size_t>* found = places.of(patientId);
    if (found == nullptr) continue;
    if (!any || patientId != patient) {
      patient.assign(patientId);
      any = true;
      run = runOf(patient);
    }
    const std::int64_t owedKobo = owedIn(run, charges.textView(3));
    for (std::size_t i : *found) {
      OwedAccount& a = out[i];
      a.eventIds.push_back(charges.text(2));
      if (owedKobo >= 1) a.owed.push_back({charges.text(1), owedKobo});
    }
  }
}

// The kept list read whole, by patient then charge.
struct KeptOwing {
  std::vector<std::string> patients;  // sorted, each once
  std::vector<std::size_t> firsts;    // where each one's run begins, and one past the last run
  std::vector<KeptOwed> rows;

  std::span<const KeptOwed> runOf(const std::string& patientId) const {
    const auto at = std::ranges::lower_bound(patients, patientId);
    if (at == patients.end() || *at != patientId) return {};
    const auto p = static_cast<std::size_t>(at - patients.begin());
    return std::span<const KeptOwed>(rows).subspan(firsts[p], firsts[p + 1] - firsts[p]);
  }
};

}  // namespace

std::vector<PatientAccount> BillingService::accounts(const std::vector<std::string>& patientIds) {
  return accountsOf<PatientAccount>(
      db_, patientIds, [&](const std::vector<std::string>& slice, const Places& at, std::vector<PatientAccount>& out) {
        PlaceCache places(at);
        eachOutstandingItemOf(slice, [&](OutstandingItem&& item) {
          const std::vector<std::size_t>* found = places.of(item.charge.patientId);
          if (found == nullptr) return;
          for (std::size_t n = 0; n < found->size(); ++n) {
            PatientAccount& a = out[(*found)[n]];
            a.chargesKobo = addAmounts(a.chargesKobo, multiplyAmount(item.charge.priceKobo, item.charge.quantity));
            a.paidKobo = addAmounts(a.paidKobo, item.paidKobo);
            a.discountsKobo = addAmounts(a.discountsKobo, item.discountedKobo);
            a.eventIds.push_back(item.charge.raisedEventId);
            // The last place the patient fills takes the item itself.
            if (n + 1 == found->size()) {
              a.items.push_back(std::move(item));
            } else {
              a.items.push_back(item);
            }
          }
        });
      });
}

OwedAccounts BillingService::owedAccountsOfWhoMayOwe() {
  return db_.transaction([&] {
    // The kept list names the patients who owe on a charge and holds what
    // each of their charges owes: read once, it serves both.
    KeptOwing kept;
    {
      Statement s = keptOwingByPatient();
      while (s.step()) {
        if (kept.patients.empty() || s.textView(0) != kept.patients.back()) {
          kept.patients.push_back(s.text(0));
          kept.firsts.push_back(kept.rows.size());
        }
        kept.rows.emplace_back(s.text(1), s.int64(2));
      }
      kept.firsts.push_back(kept.rows.size());
    }
    OwedAccounts out;
    out.patientIds = withCreditBelowNothing(kept.patients);
    out.accounts = accountsOf<OwedAccount>(
        db_, out.patientIds,
        [&](const std::vector<std::string>& slice, const Places& at, std::vector<OwedAccount>& accounts) {
          fillOwed(openChargesOf(slice), at, accounts, [&](const std::string& patientId) { return kept.runOf(patientId); });
        });
    return out;
  });
}

std::vector<std::string> BillingService::patientsWithOpenCharges() {
  Statement s = db_.prepare(
      "SELECT DISTINCT patient_id FROM charges WHERE status = 'open' AND raised_at <> '' ORDER BY patient_id");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

std::vector<StatementEntry> BillingService::statement(std::string_view patientId) {
  return db_.transaction([&] {
    std::vector<StatementEntry> lines;
    const std::string patient(patientId);

    {
      Statement s = db_.prepare(
          "SELECT raised_at, description, quantity, price_kobo, status, raised_event_id, tariff_schedule_id IN "
          "(SELECT schedule_id FROM tariff_schedules WHERE kind IN ('hmo', 'nhia')) FROM charges "
          "WHERE patient_id = ? AND raised_at <> '' AND status <> 'suppressed'");
      s.bind(1, patient);
      while (s.step()) {
        const std::int64_t quantity = s.int64(2);
        const bool cancelled = s.text(4) == "cancelled";
        const bool scheme = !s.isNull(6) && s.int64(6) != 0;
        std::string text = s.text(1);
        if (quantity >= 2) text += " \u00D7 " + std::to_string(quantity);
        if (cancelled) text += " (cancelled)";
        if (scheme) text += ", with the scheme";
        std::int64_t debit = 0;
        if (!cancelled && !scheme && __builtin_mul_overflow(s.int64(3), quantity, &debit)) debit = INT64_MAX;
        lines.push_back({s.text(0), scheme ? "scheme" : "charge", text, "", debit, 0, 0, s.text(5)});
      }
    }
    {
      Statement s = db_.prepare(
          "SELECT COALESCE(d.authorised_at, d.applied_at), d.reason, d.amount_kobo, "
          "COALESCE(d.authorised_event_id, d.applied_event_id) FROM discounts d JOIN charges c "
          "ON c.charge_id = d.charge_id WHERE c.patient_id = ? AND c.raised_at <> '' AND c.status <> 'suppressed' "
          "AND d.status = 'authorised' AND d.applied_at <> ''");
      s.bind(1, patient);
      while (s.step()) lines.push_back({s.text(0), "discount", "Discount: " + s.text(1), "", 0, s.int64(2), 0, s.text(3)});
    }

    const std::set<std::string> depositReceipts = receiptsOfDeposits(depositsHeld(db_, patientId));
    for (const auto& r : receiptsOf(patientId)) {
      const bool deposit = depositReceipts.contains(r.receiptId);
      lines.push_back({r.issuedAt, deposit ? "deposit" : "receipt",
                       std::string(deposit ? "Deposit " : "Receipt ") + r.receiptNumber + " (" +
                           methodLabel(r.method) + ")" + (r.provisional ? ", provisional" : ""),
                       r.receiptNumber, 0, r.amountKobo, 0, r.issuedEventId});
      if (r.status == "voided") {
        lines.push_back({r.voidedAt.value_or(r.issuedAt), "void",
                         "Receipt " + r.receiptNumber + " voided: " + r.voidReason.value_or(""), r.receiptNumber,
                         r.amountKobo, 0, 0, r.voidedEventId.value_or("")});
      }
    }
    {
      Statement s = db_.prepare(
          "SELECT dd.drawn_at, dd.event_id FROM deposit_drawdowns dd JOIN deposits d ON d.deposit_id = dd.deposit_id "
          "WHERE d.patient_id = ? AND d.taken_at <> ''");
      s.bind(1, patient);
      while (s.step()) lines.push_back({s.text(0), "drawdown", "Deposit drawn against a charge", "", 0, 0, 0, s.text(1)});
    }
    {
      Statement s = db_.prepare(
          "SELECT paid_at, method, reason, amount_kobo, event_id FROM refunds WHERE patient_id = ? AND paid_at <> ''");
      s.bind(1, patient);
      while (s.step()) {
        lines.push_back({s.text(0), "refund", "Refund (" + methodLabel(s.text(1)) + "): " + s.text(2), "", s.int64(3),
                         0, 0, s.text(4)});
      }
    }

    std::sort(lines.begin(), lines.end(), [](const StatementEntry& a, const StatementEntry& b) {
      return a.at != b.at ? a.at < b.at : a.eventId < b.eventId;
    });
    std::int64_t balance = 0;
    for (auto& line : lines) {
      balance += line.debit - line.credit;
      line.balance = balance;
    }
    return lines;
  });
}

std::vector<Receipt> BillingService::receiptsOf(std::string_view patientId) {
  return receiptsWhere(db_, "patient_id = ? AND issued_at <> '' ORDER BY issued_at DESC, receipt_id DESC",
                       {std::string(patientId)});
}

std::vector<Receipt> BillingService::receiptsToday() {
  const auto [start, end] = localDayBounds(now_());
  return receiptsWhere(db_, "issued_at >= ? AND issued_at < ? ORDER BY issued_at DESC, receipt_id DESC", {start, end});
}

}  // namespace morvanta::billing
