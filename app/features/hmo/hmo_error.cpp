#include "features/hmo/hmo_error.h"

#include "claims/hmo_service.h"
#include "core/errors.h"

namespace morvanta {

std::optional<HmoError> hmoErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HmoRefused& r) {
    return HmoError{r.what(), r.fields()};
  } catch (const StateError& e) {
    return HmoError{e.what(), {}};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace morvanta
