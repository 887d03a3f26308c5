/*
 * Turns scheme visits and claim lines into the short texts and colours the HMO desk shows. The
 * rules keep no state and work from their arguments; the two functions that name a scheme share
 * one lookup and differ in their fallback words.
 */
#include "features/hmo/hmo_rules.h"

#include <vector>

#include "core/format.h"
#include "core/money.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"

namespace morvanta::inline hmo {

ClaimPill claimPill(const std::optional<ClaimLine>& line) {
  if (!line || line->claimNumber.empty()) return {"Not yet claimed", status::slate};
  // Tested before closedOn, so a closed line with a billed shortfall does not read as simply paid.
  // With 500000 kobo claimed and 300000 paid, the pill names the 200000 left.
  if (line->shortfallChargeId) {
    return {formatNaira(subtractAmounts(line->amountKobo, line->paidKobo)) + " billed to the patient", status::amber};
  }
  if (line->closedOn) return {"Paid " + formatNaira(line->paidKobo), status::green};
  if (line->paidKobo < 1) return {"On " + line->claimNumber, status::blue};
  return {line->claimNumber + ": paid " + formatNaira(line->paidKobo) + " so far", status::blue};
}

namespace {

// None both when the visit has no scheme and when its id has no name in the map.
std::optional<std::string> knownScheme(const SchemeVisit& visit, const std::map<std::string, std::string>& names) {
  if (!visit.visit.hmoSchemeId) return std::nullopt;
  const auto found = names.find(*visit.visit.hmoSchemeId);
  if (found == names.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::string schemeNameFor(const SchemeVisit& visit, const std::map<std::string, std::string>& schemeNames) {
  return knownScheme(visit, schemeNames).value_or("the scheme");
}

std::string schemeVisitLine(const SchemeVisit& visit, const std::map<std::string, std::string>& schemeNames) {
  std::vector<std::string> parts;
  parts.push_back(knownScheme(visit, schemeNames).value_or("A scheme"));
  if (visit.visit.hmoEnrolleeNumber && !visit.visit.hmoEnrolleeNumber->empty()) {
    parts.push_back("enrollee " + *visit.visit.hmoEnrolleeNumber);
  }
  if (!visit.visit.openedAt.empty()) parts.push_back(storedTime(visit.visit.openedAt, formatClock));
  // Only the first code is shown, so this relies on the newest standing first.
  if (!visit.preauths.empty()) parts.push_back("code " + visit.preauths.front().code);
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += " \u00B7 ";
    out += p;
  }
  return out;
}

std::optional<std::string> preauthAction(const SchemeVisit& visit, bool mayVerify) {
  if (!mayVerify || !visit.visit.hmoSchemeId) return std::nullopt;
  return visit.preauths.empty() ? "Record code" : "Another code";
}

}  // namespace morvanta::hmo
