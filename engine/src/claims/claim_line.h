#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta {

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

  static constexpr const char* kColumns =
      "line_id, claim_id, claim_number, scheme_id, charge_id, patient_id, amount_kobo, paid_kobo, reason_code, "
      "submitted_on, closed_on, shortfall_charge_id";
  static ClaimLine read(const Statement& s, int first = 0) {
    return ClaimLine{s.text(first),          s.text(first + 1),   s.text(first + 2),     s.text(first + 3),
                     s.text(first + 4),      s.text(first + 5),   s.int64(first + 6),    s.int64(first + 7),
                     s.optText(first + 8),   s.text(first + 9),   s.optText(first + 10), s.optText(first + 11)};
  }
};

}  // namespace morvanta
