#pragma once

// The HMO / NHIA desk's plain decisions: the claim pill of a scheme charge,
// the second line of a scheme visit and the label of its record button.
// Toolkit-free, so they are tested without a screen.
#include <map>
#include <optional>
#include <string>

#include "claims/claim_line.h"
#include "claims/hmo_service.h"
#include "host/facility_branding.h"

namespace morvanta::inline hmo {

struct ClaimPill {
  std::string text;
  Argb colour = 0;
  bool operator==(const ClaimPill&) const = default;
};

// The first rule that fits the charge's claim line. A billed shortfall
// names what was left unpaid: the patient's portal bills that part, and the
// shortfall charge stands on the account itself.
ClaimPill claimPill(const std::optional<ClaimLine>& line);

// "<scheme> · enrollee <n> · <clock> · code <newest>", the parts known.
std::string schemeVisitLine(const SchemeVisit& visit, const std::map<std::string, std::string>& schemeNames);

// The scheme's name for the dialog, "the scheme" when it is not known.
std::string schemeNameFor(const SchemeVisit& visit, const std::map<std::string, std::string>& schemeNames);

// "Record code" or "Another code"; none when the staff member may not record
// codes or the visit names no scheme.
std::optional<std::string> preauthAction(const SchemeVisit& visit, bool mayVerify);

}  // namespace morvanta::hmo
