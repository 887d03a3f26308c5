// What patients still owe: outstanding items, what one charge owes, oldest-
// first allocation and the visits that must pay before they are seen.
#include <algorithm>

#include "billing/billing_service.h"

namespace morvanta {
namespace {

// Charges the patient pays: none under an HMO or NHIA schedule.
constexpr const char* kNotScheme =
    " AND (c.tariff_schedule_id IS NULL OR c.tariff_schedule_id NOT IN "
    "(SELECT schedule_id FROM tariff_schedules WHERE kind IN ('hmo', 'nhia')))";

// What is paid on the charge `c` (allocations of issued receipts, and
// draw-downs) and its authorised discounts. Each sum is read from a covering
// index by the charge's id, so the cost follows the charges asked about, not
// the size of the tables. SQLite runs these as the inner loops of a join:
// written as joins grouped by charge they run slower.
constexpr const char* kPaidAndDiscounted =
    "(SELECT COALESCE(SUM(a.amount_kobo), 0) FROM receipt_allocations a JOIN receipts r "
    "ON r.receipt_id = a.receipt_id WHERE a.charge_id = c.charge_id AND r.status = 'issued') "
    "+ (SELECT COALESCE(SUM(d.amount_kobo), 0) FROM deposit_drawdowns d WHERE d.charge_id = c.charge_id), "
    "(SELECT COALESCE(SUM(amount_kobo), 0) FROM discounts WHERE charge_id = c.charge_id "
    "AND status = 'authorised')";

}  // namespace

std::vector<OutstandingItem> BillingService::itemsWhere(const std::string& where,
                                                        const std::vector<std::string>& params,
                                                        const std::string& orderBy, std::size_t expected) {
  const std::string sql = "SELECT " + std::string(Charge::kColumns) + ", " + kPaidAndDiscounted +
                          ", (SELECT COALESCE(SUM(amount_kobo), 0) FROM discounts WHERE charge_id = c.charge_id "
                          "AND status = 'pending') FROM charges c WHERE " +
                          where + " ORDER BY " + orderBy;
  Statement s = db_.prepare(sql);
  int i = 0;
  for (const auto& p : params) s.bind(++i, p);
  std::vector<OutstandingItem> out;
  out.reserve(expected);
  while (s.step()) out.push_back({Charge::read(s), s.int64(20), s.int64(21), s.int64(22)});
  return out;
}

OutstandingItem BillingService::item(const Charge& charge) {
  std::vector<OutstandingItem> found = itemsWhere("c.charge_id = ?", {charge.chargeId});
  OutstandingItem result{charge, 0, 0, 0};
  if (!found.empty()) {
    result.paidKobo = found.front().paidKobo;
    result.discountedKobo = found.front().discountedKobo;
    result.pendingDiscountKobo = found.front().pendingDiscountKobo;
  }
  return result;
}

std::vector<OutstandingItem> BillingService::outstandingItems(std::string_view patientId,
                                                              const std::optional<std::string>& visitId) {
  // Both walk an index in the items' order, with no sort. A visit's charges
  // are a few of its patient's: the unary pluses keep the planner on the
  // visits' index.
  if (visitId) {
    return itemsWhere(
        std::string("c.visit_id = ? AND +c.patient_id = ? AND +c.status = 'open' AND c.raised_at <> ''") + kNotScheme,
        {*visitId, std::string(patientId)});
  }
  // A patient can hold hundreds. Counted first from the index alone, they
  // fill one block of their size: a vector grown item by item moves each
  // several times, into memory the system maps in afresh on every call.
  const std::string open = "c.patient_id = ? AND c.status = 'open' AND c.raised_at <> ''";
  Statement count = db_.prepare("SELECT COUNT(*) FROM charges c WHERE " + open);
  count.bind(1, patientId);
  count.step();
  const auto atMost = static_cast<std::size_t>(count.int64(0));
  return itemsWhere(open + kNotScheme, {std::string(patientId)}, "c.raised_at, c.charge_id", atMost);
}

std::vector<OutstandingItem> BillingService::outstandingItemsOf(const std::vector<std::string>& patientIds) {
  std::string marks;
  for (std::size_t i = 0; i < patientIds.size(); ++i) marks += i == 0 ? "?" : ", ?";
  // Walks the patients' open charges on their index, patient by patient.
  return itemsWhere("c.patient_id IN (" + marks + ") AND c.status = 'open' AND c.raised_at <> ''" + kNotScheme,
                    patientIds, "c.patient_id, c.raised_at, c.charge_id");
}

std::vector<std::string> BillingService::patientsWhoMayOwe() {
  std::set<std::string> out;
  // Only what the amount owed needs, charge by charge, on the patients' index.
  Statement owed = db_.prepare("SELECT c.patient_id, c.price_kobo, c.quantity, " + std::string(kPaidAndDiscounted) +
                               " FROM charges c WHERE c.status = 'open' AND c.raised_at <> ''" + kNotScheme);
  while (owed.step()) {
    if (OutstandingItem::owed(owed.int64(1), owed.int64(2), owed.int64(3), owed.int64(4)) > 0) {
      out.insert(owed.text(0));
    }
  }
  // Credit can fall below nothing only through a refund, a deposit drawn or
  // refunded beyond itself, or a negative amount another device sent: such a
  // patient owes though every charge is paid.
  for (const char* sql : {"SELECT DISTINCT patient_id FROM refunds", "SELECT DISTINCT patient_id FROM deposits",
                          "SELECT patient_id FROM receipts WHERE unallocated_kobo < 0",
                          "SELECT r.patient_id FROM receipt_allocations a JOIN receipts r ON r.receipt_id = "
                          "a.receipt_id WHERE a.amount_kobo < 0"}) {
    Statement s = db_.prepare(sql);
    while (s.step()) out.insert(s.text(0));
  }
  // Of those, the ones holding an open charge, as the report lists them.
  std::vector<std::string> held;
  for (const std::string& patientId : patientsWithOpenCharges()) {
    if (out.contains(patientId)) held.push_back(patientId);
  }
  return held;
}

std::vector<Allocation> BillingService::oldestFirst(const std::vector<OutstandingItem>& items,
                                                    std::int64_t amountKobo) {
  std::vector<Allocation> out;
  std::int64_t left = amountKobo;
  for (const auto& item : items) {
    if (left < 1) break;
    const std::int64_t take = std::min(item.outstandingKobo(), left);
    if (take < 1) continue;
    out.push_back({item.charge.chargeId, take});
    left -= take;
  }
  return out;
}

std::set<std::string> BillingService::unpaidVisits(const std::vector<std::string>& visitIds) {
  std::vector<std::string> ids;
  for (const auto& id : visitIds) {
    if (!id.empty()) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::set<std::string> unpaid;
  // In slices, to stay well inside SQLite's limit on bound parameters.
  constexpr std::size_t kSlice = 500;
  for (std::size_t first = 0; first < ids.size(); first += kSlice) {
    const std::size_t count = std::min(ids.size(), first + kSlice) - first;
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    // Only what the amount owed needs, in no order: the answer is a set.
    // The visits' index, never the status one: nearly every charge is open,
    // and without the unary plus the planner walks them all.
    Statement s = db_.prepare("SELECT c.visit_id, c.price_kobo, c.quantity, " + std::string(kPaidAndDiscounted) +
                              " FROM charges c WHERE c.visit_id IN (" + marks +
                              ") AND +c.status = 'open' AND c.pay_before_service = 1 AND c.raised_at <> ''" +
                              kNotScheme);
    for (std::size_t i = 0; i < count; ++i) s.bind(static_cast<int>(i) + 1, ids[first + i]);
    while (s.step()) {
      if (OutstandingItem::owed(s.int64(1), s.int64(2), s.int64(3), s.int64(4)) > 0) unpaid.insert(s.text(0));
    }
  }
  return unpaid;
}

}  // namespace morvanta
