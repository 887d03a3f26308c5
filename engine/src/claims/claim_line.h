#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline claims {

// A line of an HMO or NHIA claim: one charge claimed from a scheme.
struct ClaimLine {
  std::string lineId;
  std::string claimId;
  std::string claimNumber;  // empty on a line known only from a billed shortfall
  std::string schemeId;
  std::string chargeId;
  std::string patientId;
  std::int64_t amountKobo = 0;
  std::int64_t paidKobo = 0;
  std::optional<std::string> reasonCode;
  std::string submittedOn;
  std::optional<std::string> closedOn;
  std::optional<std::string> shortfallChargeId;
  bool operator==(const ClaimLine&) const = default;

  static const rows::Table<ClaimLine>& table();
};

}  // namespace morvanta::claims
