#pragma once

// The error record a form shows for a refusal: the sentence on its error
// line, and a short message under each field the refusal names.
#include <map>
#include <optional>
#include <string>

#include "billing/billing_refused.h"

namespace morvanta {

struct BillingError {
  std::string message;
  std::map<std::string, std::string> fields;  // form-field key to its message

  // The field's message, or none.
  std::optional<std::string> field(const std::string& key) const {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  }
  static BillingError of(const BillingRefused& refused) { return BillingError{refused.what(), refused.fields()}; }
  bool operator==(const BillingError&) const = default;
};

}  // namespace morvanta
