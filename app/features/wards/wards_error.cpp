#include "features/wards/wards_error.h"

#include "billing/billing_refused.h"
#include "core/errors.h"
#include "wards/ward_service.h"

namespace morvanta::inline wards {

std::optional<WardsError> wardsErrorOf(const std::exception_ptr& failure) {
  // Deposits, bed nights and balances go through billing.
  return refusalOf<WardRefused, BillingRefused>(failure);
}

bool wardMoneyHandledOn(bool holdsBilling, const std::optional<CapabilitySet>& capabilities) {
  if (!holdsBilling || !capabilities) return false;
  return capabilities->has(Capability::finance) || capabilities->has(Capability::reception);
}

}  // namespace morvanta::wards
