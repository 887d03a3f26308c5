#include "features/maternity/maternity_model.h"

#include "core/errors.h"
#include "core/text.h"
#include "support/decimal_reading.h"

namespace morvanta {

std::optional<MaternityError> maternityErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Refused& r) {
    // A delivery registers its babies and charges its package: the
    // registry's and billing's refusals are the dialog's to show too.
    return MaternityError{r.what(), r.fields()};
  } catch (const StateError& e) {
    return MaternityError{e.what(), {}};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> gramsReading(std::string_view typed) { return decimalReading(typed, 1000); }

std::optional<std::string> textReading(std::string_view typed) {
  const std::string_view t = trimWhiteSpaceView(typed);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace morvanta
