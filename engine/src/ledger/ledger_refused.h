#pragma once

#include <string>

#include "core/errors.h"

namespace morvanta::inline ledger {

// The ledger refuses with one sentence and no field map.
class LedgerRefused : public Refused {
 public:
  explicit LedgerRefused(const std::string& message) : Refused(message) {}
};

}  // namespace morvanta::ledger
