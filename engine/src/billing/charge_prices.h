#pragma once

// What other areas may read of a charge without the billing service: the
// unit price of the charges on this device.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/database.h"

namespace morvanta::inline billing {

// The price in kobo of each of the charges this device holds (a placeholder
// raised by an event that has not arrived is not held), by charge id.
std::map<std::string, std::int64_t> chargePricesOnDevice(Database& db, const std::vector<std::string>& chargeIds);

}  // namespace morvanta::billing
