// What patients still owe: outstanding items, what one charge owes, oldest-
// first allocation and the visits that must pay before they are seen.
#include <algorithm>

#include "billing/billing_projector.h"
#include "billing/billing_service.h"

namespace morvanta::inline billing {
namespace {

// Charges the patient pays: none under an HMO or NHIA schedule, read from
// the schedule of the row `row`.
std::string notScheme(const char* row) {
  return std::string(" AND (") + row + ".tariff_schedule_id IS NULL OR " + row +
         ".tariff_schedule_id NOT IN (SELECT schedule_id FROM tariff_schedules WHERE kind IN ('hmo', 'nhia')))";
}
const std::string kNotScheme = notScheme("c");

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

constexpr const char* kKeepOwing =
    "INSERT INTO owing_charges (charge_id, patient_id, tariff_schedule_id, owed_kobo) VALUES (?, ?, ?, ?)";

}  // namespace

void BillingService::eachItemWhere(const std::string& where, const std::vector<std::string>& params,
                                   const std::string& orderBy, const std::function<void(OutstandingItem&&)>& each) {
  const std::string sql = "SELECT " + std::string(Charge::kColumns) + ", " + kPaidAndDiscounted +
                          ", (SELECT COALESCE(SUM(amount_kobo), 0) FROM discounts WHERE charge_id = c.charge_id "
                          "AND status = 'pending') FROM charges c WHERE " +
                          where + " ORDER BY " + orderBy;
  Statement s = db_.prepare(sql);
  int i = 0;
  for (const auto& p : params) s.bind(++i, p);
  while (s.step()) each({Charge::read(s), s.int64(20), s.int64(21), s.int64(22)});
}

std::vector<OutstandingItem> BillingService::itemsWhere(const std::string& where,
                                                        const std::vector<std::string>& params,
                                                        const std::string& orderBy, std::size_t expected) {
  std::vector<OutstandingItem> out;
  out.reserve(expected);
  eachItemWhere(where, params, orderBy, [&](OutstandingItem&& item) { out.push_back(std::move(item)); });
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

void BillingService::eachOutstandingItemOf(const std::vector<std::string>& patientIds,
                                           const std::function<void(OutstandingItem&&)>& each) {
  std::string marks;
  for (std::size_t i = 0; i < patientIds.size(); ++i) marks += i == 0 ? "?" : ", ?";
  // Walks the patients' open charges on their index, patient by patient.
  eachItemWhere("c.patient_id IN (" + marks + ") AND c.status = 'open' AND c.raised_at <> ''" + kNotScheme, patientIds,
                "c.patient_id, c.raised_at, c.charge_id", each);
}

Statement BillingService::openChargesOf(const std::vector<std::string>& patientIds) {
  std::string marks;
  for (std::size_t i = 0; i < patientIds.size(); ++i) marks += i == 0 ? "?" : ", ?";
  Statement s = db_.prepare("SELECT c.patient_id, c.raised_at, c.raised_event_id, c.charge_id FROM charges c WHERE "
                            "c.patient_id IN (" + marks + ") AND c.status = 'open' AND c.raised_at <> ''" + kNotScheme +
                            " ORDER BY c.patient_id, c.raised_at, c.charge_id");
  int i = 0;
  for (const auto& p : patientIds) s.bind(++i, p);
  return s;
}

Statement BillingService::keptOwingByPatient() {
  return db_.prepare("SELECT o.patient_id, o.charge_id, o.owed_kobo FROM owing_charges o WHERE 1" + notScheme("o") +
                     " ORDER BY o.patient_id, o.charge_id");
}

std::vector<std::string> BillingService::patientsWhoMayOwe() {
  // Every charge still owed on is kept listed, the patient's own or not. The
  // caller weighs each account, so the list need hold no more than that.
  // The list keeps each charge's patient and schedule as the charge has
  // them; its patient index gives each patient once, in order.
  std::vector<std::string> listed;
  Statement owed = db_.prepare("SELECT DISTINCT o.patient_id FROM owing_charges o WHERE 1" + notScheme("o") +
                               " ORDER BY o.patient_id");
  while (owed.step()) listed.push_back(owed.text(0));
  return withCreditBelowNothing(std::move(listed));
}

std::vector<std::string> BillingService::withCreditBelowNothing(std::vector<std::string> listed) {
  const auto isListed = [&](const std::string& patientId) { return std::ranges::binary_search(listed, patientId); };
  // Credit can fall below nothing only through a refund, a deposit drawn or
  // refunded beyond itself, or a negative amount another device sent: such a
  // patient owes though every charge is paid, if they hold an open charge.
  std::set<std::string> credit;
  for (const char* sql : {"SELECT DISTINCT patient_id FROM refunds", "SELECT DISTINCT patient_id FROM deposits",
                          "SELECT patient_id FROM receipts WHERE unallocated_kobo < 0",
                          "SELECT r.patient_id FROM receipt_allocations a JOIN receipts r ON r.receipt_id = "
                          "a.receipt_id WHERE a.amount_kobo < 0"}) {
    Statement s = db_.prepare(sql);
    while (s.step()) {
      if (!isListed(s.text(0))) credit.insert(s.text(0));
    }
  }
  const auto owing = static_cast<std::ptrdiff_t>(listed.size());
  Statement holds =
      db_.prepare("SELECT 1 FROM charges WHERE patient_id = ? AND status = 'open' AND raised_at <> '' LIMIT 1");
  for (const std::string& patientId : credit) {
    holds.reset();
    holds.bind(1, patientId);
    if (holds.step()) listed.push_back(patientId);
  }
  std::inplace_merge(listed.begin(), listed.begin() + owing, listed.end());
  return listed;
}

void BillingProjector::weighCharges(EngineDatabase& db, const std::vector<std::string>& chargeIds) {
  if (chargeIds.empty()) return;
  Statement drop = db.prepare("DELETE FROM owing_charges WHERE charge_id = ?");
  Statement weigh = db.prepare("SELECT c.patient_id, c.price_kobo, c.quantity, " + std::string(kPaidAndDiscounted) +
                               ", c.tariff_schedule_id FROM charges c WHERE c.charge_id = ? AND c.status = 'open' "
                               "AND c.raised_at <> ''");
  Statement keep = db.prepare(kKeepOwing);
  for (const std::string& chargeId : chargeIds) {
    drop.reset();
    drop.bind(1, chargeId);
    drop.run();
    weigh.reset();
    weigh.bind(1, chargeId);
    if (!weigh.step()) continue;
    const std::int64_t owed = OutstandingItem::owed(weigh.int64(1), weigh.int64(2), weigh.int64(3), weigh.int64(4));
    if (owed < 1) continue;
    keep.reset();
    keep.bindAll(chargeId, weigh.text(0), weigh.optText(5), owed);
    keep.run();
  }
}

void BillingProjector::weighEveryCharge(EngineDatabase& db) {
  db.exec("DELETE FROM owing_charges");
  Statement weigh = db.prepare("SELECT c.charge_id, c.patient_id, c.price_kobo, c.quantity, " +
                               std::string(kPaidAndDiscounted) +
                               ", c.tariff_schedule_id FROM charges c WHERE c.status = 'open' AND c.raised_at <> ''");
  Statement keep = db.prepare(kKeepOwing);
  while (weigh.step()) {
    const std::int64_t owed = OutstandingItem::owed(weigh.int64(2), weigh.int64(3), weigh.int64(4), weigh.int64(5));
    if (owed < 1) continue;
    keep.reset();
    keep.bindAll(weigh.text(0), weigh.text(1), weigh.optText(6), owed);
    keep.run();
  }
}

std::vector<std::string> BillingProjector::chargesWeighedBy(EngineDatabase& db, const EventEnvelope& e) {
  const std::string& type = e.eventType();
  const auto rowsOf = [&](const char* sql, const std::string& key) {
    std::vector<std::string> out;
    Statement s = db.prepare(sql);
    s.bind(1, key);
    while (s.step()) out.push_back(s.text(0));
    return out;
  };
  if (type == "billing.charge_raised" || type == "billing.opening_balance_recorded" ||
      type == "billing.card_fee_charged" || type == "billing.account_charge_raised" ||
      type == "billing.charge_cancelled") {
    return {id(e, "charge_id")};
  }
  if (type == "claim.shortfall_billed") return {id(e, "shortfall_id")};
  // A receipt's issue or void moves every charge it pays.
  if (type == "receipt.issued" || type == "receipt.voided") {
    return rowsOf("SELECT charge_id FROM receipt_allocations WHERE receipt_id = ?", id(e, "receipt_id"));
  }
  if (type == "cash.deposit_drawn") return rowsOf("SELECT charge_id FROM deposit_drawdowns WHERE event_id = ?", e.eventId());
  if (type == "billing.discount_applied" || type == "billing.discount_authorised") {
    return rowsOf("SELECT charge_id FROM discounts WHERE discount_id = ? AND charge_id IS NOT NULL",
                  id(e, "discount_id"));
  }
  if (type == "billing.package_applied") {
    const Json& p = e.payload();
    std::vector<std::string> out =
        list(p.is_object() && p.contains("suppressed_charge_ids") ? p["suppressed_charge_ids"] : Json());
    if (std::optional<std::string> package = string(p, "package_charge_id")) out.push_back(*package);
    return out;
  }
  return {};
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

}  // namespace morvanta::billing
