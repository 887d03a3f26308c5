/*
 * Holds the admit dialog's texts and decisions as plain functions with no state, so they need
 * neither a screen nor the engine. admitHeldBack and admitPrecheck say whether to go on, and
 * admitRequestOf then packs the choices for the service.
 */
#include "features/wards/admit_rules.h"

#include "core/format.h"
#include "features/wards/ward_rules.h"

namespace morvanta::inline wards {

std::string wardChoiceText(const WardBoard& board) {
  return board.ward.name + " (" + std::to_string(board.free().size()) + " free)";
}

// A receipt number that is missing and one that is empty are treated alike: the text then ends
// after "cashier".
std::string depositChoiceText(const AdmissionDeposit& deposit) {
  std::string out = formatNaira(deposit.amountKobo) + " paid at the cashier";
  if (deposit.receiptNumber && !deposit.receiptNumber->empty()) out += ", receipt " + *deposit.receiptNumber;
  return out;
}

std::string depositAskedText(std::int64_t kobo) {
  return "This ward asks a deposit of " + formatNaira(kobo) +
         " from a self-pay patient. An HMO or NHIA patient is asked none.";
}

// An ask of 5000000 kobo with no deposit and no right to override holds the admission back; a
// deposit, the right, or an ask of 0 lets it go on.
bool admitHeldBack(std::int64_t asked, bool depositChosen, bool mayOverride) {
  return asked > 0 && !depositChosen && !mayOverride;
}

// The patient is checked first, so with nothing chosen at all the user is told of the patient and
// not of the bed.
std::optional<WardsError> admitPrecheck(bool patientChosen, const std::optional<std::string>& wardId,
                                        const std::optional<std::string>& bedId) {
  if (!patientChosen) return WardsError{"Choose the patient.", {}};
  return bedPrecheck(wardId, bedId);
}

// With a deposit the override reason is dropped, even if one was typed. Without a deposit it is
// sent even when empty, as an empty string and not as a missing value.
AdmitRequest admitRequestOf(const std::string& patientId, const std::string& wardId, const std::string& bedId,
                            const std::string& reason, const std::optional<std::string>& orderId,
                            const std::optional<std::string>& depositId, const std::string& overrideReason) {
  // Sent as typed: the service trims and clips.
  return AdmitRequest{.patientId = patientId,
                      .wardId = wardId,
                      .bedId = bedId,
                      .reason = reason,
                      .orderId = orderId,
                      .depositId = depositId,
                      .overrideReason = depositId ? std::nullopt : std::optional(overrideReason)};
}

}  // namespace morvanta::wards
