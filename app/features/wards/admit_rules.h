#pragma once

// What the admit dialog decides without a screen: the texts of its choices,
// when Admit may be pressed, and what it checks before asking the engine.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "features/wards/wards_error.h"
#include "wards/ward_rows.h"
#include "wards/ward_service.h"

namespace morvanta::inline wards {

// The fields the admit dialog routes a refusal to; only those on show at
// the time keep it off the error line.
inline const std::set<std::string> kAdmitFields = {"bed", "reason", "override_reason"};

// "<ward name> (<n> free)".
std::string wardChoiceText(const WardBoard& board);
// "₦50,000.00 paid at the cashier, receipt MVH-R-12".
std::string depositChoiceText(const AdmissionDeposit& deposit);
std::string depositAskedText(std::int64_t kobo);
// A ward that asks a deposit, none chosen, and a role that may not admit without it.
bool admitHeldBack(std::int64_t asked, bool depositChosen, bool mayOverride);
// The dialog's own checks, in order; none when the engine is to be asked.
std::optional<WardsError> admitPrecheck(bool patientChosen, const std::optional<std::string>& wardId,
                                        const std::optional<std::string>& bedId);
// What is sent: the override reason only while no deposit is chosen.
AdmitRequest admitRequestOf(const std::string& patientId, const std::string& wardId, const std::string& bedId,
                            const std::string& reason, const std::optional<std::string>& orderId,
                            const std::optional<std::string>& depositId, const std::string& overrideReason);

}  // namespace morvanta::wards
