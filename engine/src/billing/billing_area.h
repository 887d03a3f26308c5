#pragma once

#include "host/engine_area.h"

namespace morvanta::inline billing {

// Charges, bills, receipts and their numbering.
const EngineArea& billingArea();

}  // namespace morvanta::billing
