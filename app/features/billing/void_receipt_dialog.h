#pragma once

#include <functional>

#include "auth/effective_permissions.h"
#include "features/billing/engine_billing_model.h"

class QWidget;

namespace morvanta::inline billing {

// Voids an issued receipt with a reason and an authoriser: the cashier
// themself when their role may authorise voids, else someone named from the
// list who confirms with their PIN. Answers true once voided; without
// "billing.receipt.void" it answers false and opens nothing.
void showVoidReceiptDialog(QWidget* context, EngineBillingModel& model, const EffectivePermissions& permissions,
                           const Receipt& receipt, std::function<void(bool)> done);

// The refusal of a PIN typed that cannot be one, before the engine counts it wrong.
inline constexpr const char* kPinShape = "The PIN is 4 to 6 digits.";

}  // namespace morvanta::billing
