#include "features/wards/wards_error.h"

#include "billing/billing_refused.h"
#include "core/errors.h"
#include "wards/ward_service.h"

namespace morvanta {

std::optional<WardsError> wardsErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const WardRefused& r) {
    return WardsError{r.what(), r.fields()};
  } catch (const BillingRefused& r) {
    // Deposits, bed nights and balances go through billing.
    return WardsError{r.what(), r.fields()};
  } catch (const StateError& e) {
    return WardsError{e.what(), {}};
  } catch (...) {
    return std::nullopt;
  }
}

bool wardMoneyHandledOn(bool holdsBilling, const std::optional<CapabilitySet>& capabilities) {
  if (!holdsBilling || !capabilities) return false;
  return capabilities->has(Capability::finance) || capabilities->has(Capability::reception);
}

}  // namespace morvanta
