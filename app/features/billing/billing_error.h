#pragma once

// The error record a form shows for a refusal: the sentence on its error
// line, and a short message under each field the refusal names.
#include <map>
#include <optional>
#include <string>

#include "billing/billing_refused.h"
#include "support/field_error.h"

namespace morvanta::inline billing {

// The record every form shows for a refusal.
using BillingError = FieldError;

}  // namespace morvanta::billing
