/*
 * Reads typed form text into values and turns caught refusals into errors a dialog can show. The
 * readers give none both for a blank field and for text they cannot take, and unreadNumber tells
 * those two cases apart.
 */
#include "features/maternity/maternity_model.h"

#include "core/errors.h"
#include "core/text.h"
#include "features/reception/reception_rules.h"
#include "support/decimal_reading.h"
#include "widgets/component_rules.h"

namespace morvanta::inline maternity {

std::optional<MaternityError> maternityErrorOf(const std::exception_ptr& failure) {
  // A delivery registers its babies and charges its package: the
  // registry's and billing's refusals are the dialog's to show too.
  return refusalOf<Refused>(failure);
}

// The scale of 1000 turns kilograms into whole grams, so "62.5" gives 62500.
std::optional<std::int64_t> gramsReading(std::string_view typed) { return decimalReading(typed, 1000); }

std::optional<std::string> textReading(std::string_view typed) {
  const std::string_view t = trimWhiteSpaceView(typed);
  if (t.empty()) return std::nullopt;
  // Copied into a string because the view points into the caller's text.
  return std::string(t);
}

std::optional<MaternityError> unreadNumber(const std::vector<TypedNumber>& fields) {
  using Reader = TypedNumber::Reader;
  for (const TypedNumber& f : fields) {
    const std::string_view t = trimWhiteSpaceView(f.typed);
    // A blank field counts as not filled in, not as an error.
    if (t.empty()) continue;
    const bool reads = f.reader == Reader::whole    ? wholeTyped(t).has_value()
                       : f.reader == Reader::tenths ? tenthsReading(t).has_value()
                                                    : gramsReading(t).has_value();
    if (reads) continue;
    const std::string wanted = f.reader == Reader::whole    ? "a whole number"
                               : f.reader == Reader::tenths ? "a number such as 37.5"
                                                            : "kilograms such as 62.5";
    // The field messages stay empty because the sentence itself names the field by its label; the
    // trimmed text is quoted back. The loop stops at the first such field, so a second one is
    // reported only after the first is corrected.
    return MaternityError{f.label + " takes " + wanted + ": \"" + std::string(t) +
                              "\" was not recorded. Correct it or clear it.",
                          {}};
  }
  return std::nullopt;
}

}  // namespace morvanta::maternity
