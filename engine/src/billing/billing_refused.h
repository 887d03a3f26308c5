#pragma once

#include <string>

#include "core/errors.h"
#include "core/types.h"

namespace morvanta::inline billing {

// A billing operation the user can put right: a sentence and hints by field.
class BillingRefused : public Refused {
 public:
  explicit BillingRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

}  // namespace morvanta::billing
