#pragma once

// Rows of the claims tables besides the claim line. Only the claims
// projector writes them.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline claims {

// A pre-authorisation code a scheme gave for a visit.
struct HmoPreauth {
  std::string preauthId;
  std::string visitId;
  std::string patientId;
  std::string schemeId;
  std::string code;
  std::optional<std::string> services;
  std::string recordedBy;
  std::string recordedAt;  // as this device first folded it
  bool operator==(const HmoPreauth&) const = default;
  static const rows::Table<HmoPreauth>& table();
};

// What one remittance paid on one claim line.
struct ClaimLinePayment {
  std::string remittanceId;
  std::string lineId;
  std::string claimId;
  std::int64_t paidKobo = 0;
  std::optional<std::string> reasonCode;
  std::string receivedOn;
  bool operator==(const ClaimLinePayment&) const = default;
  static const rows::Table<ClaimLinePayment>& table();
};

struct ClaimClosure {
  std::string claimId;
  std::string closedOn;
  bool operator==(const ClaimClosure&) const = default;
  static const rows::Table<ClaimClosure>& table();
};

}  // namespace morvanta::claims
