#pragma once

// The lines of a vaccine session's issue or return as the tables keep them:
// a JSON list of one object per batch.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::inline immunisation {

struct VaccineLine {
  std::string batchId;
  std::string batchNumber;
  std::string drugId;
  std::string expiresOn;
  std::int64_t quantity = 0;
  bool operator==(const VaccineLine&) const = default;
};

// Elements that are not objects are passed over; texts other than the batch
// id are "" when absent or null, and a missing quantity is 0 (a fraction is
// dropped). Text that is not a JSON list, an object without a text
// `batch_id`, a text that is no text, or a quantity that is no number or
// past what a stock line may carry raises TypeError.
std::vector<VaccineLine> decodeVaccineLines(std::string_view stored);

}  // namespace morvanta::immunisation
