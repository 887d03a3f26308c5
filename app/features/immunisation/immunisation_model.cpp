#include "features/immunisation/immunisation_model.h"

#include <algorithm>

#include "billing/billing_refused.h"
#include "core/errors.h"
#include "immunisation/immunisation_service.h"

namespace morvanta::inline immunisation {

std::optional<ImmunisationError> immunisationErrorOf(const std::exception_ptr& failure) {
  return refusalOf<ImmunisationRefused, BillingRefused>(failure);
}

std::string formatAgeDays(std::int64_t days) {
  if (days < 14) return days == 1 ? "1 day" : std::to_string(days) + " days";
  if (days < 98) return std::to_string(days / 7) + " weeks";
  // A month of 30.44 days and a year of 365.25, in hundredths and quarters
  // so that no floating point is rounded.
  if (days < 730) return std::to_string(days * 100 / 3044) + " months";
  // 730 days falls a shade short of two such years; after "23 months" the
  // next word is "2 years", never "1 years".
  return std::to_string(std::max<std::int64_t>(2, days * 4 / 1461)) + " years";
}

}  // namespace morvanta::immunisation
