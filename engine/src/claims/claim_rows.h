#pragma once

// Rows of the claims tables besides the claim line, read with `kColumns` in
// column order.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta {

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

  static constexpr const char* kColumns =
      "preauth_id, visit_id, patient_id, scheme_id, code, services, recorded_by, recorded_at";
  static HmoPreauth read(const Statement& s, int first = 0);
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

  static constexpr const char* kColumns = "remittance_id, line_id, claim_id, paid_kobo, reason_code, received_on";
  static ClaimLinePayment read(const Statement& s, int first = 0);
};

struct ClaimClosure {
  std::string claimId;
  std::string closedOn;
  bool operator==(const ClaimClosure&) const = default;

  static constexpr const char* kColumns = "claim_id, closed_on";
  static ClaimClosure read(const Statement& s, int first = 0) { return ClaimClosure{s.text(first), s.text(first + 1)}; }
};

}  // namespace morvanta
