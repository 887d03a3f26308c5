/*
 * Turns a caught HMO refusal into the record the dialog shows.
 */
#include "features/hmo/hmo_error.h"

#include "claims/hmo_service.h"
#include "core/errors.h"

namespace morvanta::inline hmo {

std::optional<HmoError> hmoErrorOf(const std::exception_ptr& failure) {
  return refusalOf<HmoRefused>(failure);
}

}  // namespace morvanta::hmo
