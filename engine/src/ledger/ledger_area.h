#pragma once

#include "host/engine_area.h"

namespace morvanta::inline ledger {

// The books: the chart of accounts and its journals.
const EngineArea& ledgerArea();

}  // namespace morvanta::ledger
