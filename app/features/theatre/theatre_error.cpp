#include "features/theatre/theatre_error.h"

#include "billing/billing_refused.h"
#include "core/errors.h"
#include "theatre/theatre_service.h"

namespace morvanta {

std::optional<TheatreError> theatreErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TheatreRefused& r) {
    return TheatreError{r.what(), r.fields()};
  } catch (const BillingRefused& r) {
    // The package charge is billing's: raised at booking, cancelled with the case.
    return TheatreError{r.what(), r.fields()};
  } catch (const StateError& e) {
    return TheatreError{e.what(), {}};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace morvanta
