#pragma once

// What a maternity dialog shows after a refused write, the run that turns a
// refusal into it, and the readers of the dialogs' text fields. Toolkit-free,
// so all of it is tested without a screen.
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/caught_outcome.h"
#include "support/field_error.h"

namespace morvanta::inline maternity {

using MaternityError = FieldError;

// A maternity write's result: the error to show, or the value. Exactly one is set.
template <class T>
using MaternityOutcome = FieldOutcome<T>;

// The error of any refusal (maternity's, billing's, the registry's while a
// baby is registered) with its sentence and fields as they stand, or of a
// state error; none for any other failure, which is not the dialog's to show.
std::optional<MaternityError> maternityErrorOf(const std::exception_ptr& failure);

// Runs the write: refusals and a state error become the error; any other
// failure passes on. A write that returns nothing gives true.
template <class F>
MaternityOutcome<caught_detail::Held<std::invoke_result_t<F>>> runMaternity(F&& call) {
  return runCaught<MaternityOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                   maternityErrorOf);
}

// --- Readers of a form's text fields, from the trimmed text ---

// A decimal as typed in kilograms, in grams.
std::optional<std::int64_t> gramsReading(std::string_view typed);
// The text, none when it is blank.
std::optional<std::string> textReading(std::string_view typed);

// A number field as its dialog reads it: its label, the text typed, and
// its reader: a whole number, tenths ("37.5") or kilograms ("62.5").
struct TypedNumber {
  enum class Reader { whole, tenths, kilograms };
  std::string label;
  std::string typed;
  Reader reader = Reader::whole;
};
// The refusal for the first field that holds text its reader cannot take,
// naming the field; none when every field is blank or reads. A value typed
// is never dropped without a word.
std::optional<MaternityError> unreadNumber(const std::vector<TypedNumber>& fields);

}  // namespace morvanta::maternity
