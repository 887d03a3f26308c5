// What patients still owe: outstanding items, oldest-first allocation and
// the visits that must pay before they are seen.
#include <algorithm>

#include "billing/billing_service.h"

namespace morvanta {
namespace {

// Charges the patient pays: none under an HMO or NHIA schedule.
constexpr const char* kNotScheme =
    " AND (c.tariff_schedule_id IS NULL OR c.tariff_schedule_id NOT IN "
    "(SELECT schedule_id FROM tariff_schedules WHERE kind IN ('hmo', 'nhia')))";

}  // namespace

std::vector<OutstandingItem> BillingService::outstandingItems(std::string_view patientId,
                                                              const std::optional<std::string>& visitId) {
  std::string where = "c.patient_id = ? AND c.status = 'open' AND c.raised_at <> ''";
  std::vector<std::string> params{std::string(patientId)};
  if (visitId) {
    where += " AND c.visit_id = ?";
    params.push_back(*visitId);
  }
  return itemsWhere(where + kNotScheme, params);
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
    std::vector<std::string> slice(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                   ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kSlice)));
    std::string marks;
    for (std::size_t i = 0; i < slice.size(); ++i) marks += i == 0 ? "?" : ", ?";
    // The visits' index, never the status one: nearly every charge is open,
    // and without the unary plus the planner walks them all.
    for (const auto& item : itemsWhere("c.visit_id IN (" + marks +
                                           ") AND +c.status = 'open' AND c.pay_before_service = 1 "
                                           "AND c.raised_at <> ''" + kNotScheme,
                                       slice)) {
      if (item.outstandingKobo() > 0) unpaid.insert(item.charge.visitId);
    }
  }
  return unpaid;
}

}  // namespace morvanta
