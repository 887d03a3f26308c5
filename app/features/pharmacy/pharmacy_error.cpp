#include "features/pharmacy/pharmacy_error.h"

#include "billing/billing_refused.h"
#include "core/errors.h"

namespace morvanta {

std::optional<PharmacyError> pharmacyErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const PharmacyRefused& r) {
    return PharmacyError{r.what(), r.fields()};
  } catch (const BillingRefused& r) {
    // Pricing and dispensing reach billing, whose refusals read the same.
    return PharmacyError{r.what(), r.fields()};
  } catch (const StateError& e) {
    return PharmacyError{e.what(), {}};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace morvanta
