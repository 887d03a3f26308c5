#pragma once

// What the ward dialogs after admission decide without a screen: their
// choices and texts, what they read from the fields and what they send.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/types.h"
#include "features/wards/wards_error.h"
#include "pharmacy/pharmacy_rows.h"
#include "wards/ward_service.h"
#include "wards/ward_vocabulary.h"

namespace morvanta {

// The tabs of the ward chart, in the order they are offered.
enum class WardChartTab { drugs, notes, fluids };
// "WardChartTab.drugs".
std::string wardChartTabText(WardChartTab tab);

// Value and label; the outcomes, kinds, routes and reasons are the ward
// vocabulary's own.
using WardChoices = CodeLabels;
// The shifts after "—", which is no shift and has an empty value.
const WardChoices& noteShiftChoices();
const WardChoices& fluidDirectionChoices();
const WardChoices& depositMethodChoices();

// The keys of `routed` whose fields are on show, for `WardsError::rest`.
std::set<std::string> keysOnShow(const std::map<std::string, bool>& routed);

// --- Bed move and admission ---
// "Choose the ward and a free bed." under Bed without both.
std::optional<WardsError> bedPrecheck(const std::optional<std::string>& wardId,
                                           const std::optional<std::string>& bedId);

// --- Ward deposit ---
// "General ward (asks ₦50,000.00)", the name alone when it asks nothing.
std::string depositWardText(const CatalogWard& ward);
// The ward's deposit in whole naira for a blank amount; none when the
// amount is typed already or the ward asks nothing.
std::optional<std::string> depositPrefill(const std::string& amountText, std::int64_t askedKobo);
// The amount in kobo, or the error under Amount.
struct DepositAmount {
  std::optional<std::int64_t> kobo;
  std::optional<WardsError> error;
};
DepositAmount depositAmountOf(const std::string& amountText);

// --- Discharge ---
// The texts typed, by key ("diagnosis", "code", "treatment", "condition",
// "medicines", "follow_up", "referred_to", "cause_of_death"), trimmed, a
// blank one none; no diagnosis without its term.
DischargeRequest dischargeRequestOf(const std::string& outcome, const std::map<std::string, std::string>& typed);

// --- Clearance ---
bool clearanceExempt(const std::string& outcome);
bool clearanceNeedsReason(std::int64_t owedKobo, const std::string& outcome);
// "Nothing is owed." below 1 kobo, else "Still owed: ₦…".
std::string owedText(std::int64_t owedKobo);

// --- Dose ---
// The dose, frequency and route that are given, joined with " · ".
std::string doseFactsText(const Prescription& prescription);
// "The 2:00 PM dose", or "Given as needed, now" without a due time.
std::string doseTimeText(const std::optional<Instant>& due);

// --- Fluid ---
// The typed volume as a whole number of millilitres, or the error under Volume.
struct FluidVolume {
  std::optional<std::int64_t> ml;
  std::optional<WardsError> error;
};
FluidVolume fluidVolumeOf(const std::string& typed);

}  // namespace morvanta
