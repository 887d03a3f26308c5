#include "features/theatre/theatre_error.h"

#include "billing/billing_refused.h"
#include "core/errors.h"
#include "theatre/theatre_service.h"

namespace morvanta::inline theatre {

std::optional<TheatreError> theatreErrorOf(const std::exception_ptr& failure) {
  // The package charge is billing's: raised at booking, cancelled with the case.
  return refusalOf<TheatreRefused, BillingRefused>(failure);
}

}  // namespace morvanta::theatre
