#pragma once

// A department's refusal as its dialogs show it: one sentence and the form
// fields it names. Free of the toolkit, so the plain rules can read it.

#include "support/field_error.h"

namespace morvanta {

// A department dialog shows the sentence under the input of a field the
// refusal names (`sentenceUnder`), else on its line (`general`).
using DepartmentError = FieldError;

}  // namespace morvanta
