#include "features/pharmacy/pharmacy_error.h"

#include "billing/billing_refused.h"
#include "core/errors.h"

namespace morvanta::inline pharmacy {

std::optional<PharmacyError> pharmacyErrorOf(const std::exception_ptr& failure) {
  // Pricing and dispensing reach billing, whose refusals read the same.
  return refusalOf<PharmacyRefused, BillingRefused>(failure);
}

}  // namespace morvanta::pharmacy
