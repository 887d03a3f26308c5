#pragma once

// The dialogs that act on a patient's charges: raising one for a catalogue
// service on a visit or on the account, discounting an open charge, and
// cancelling one with a reason. Each gathers and checks its input, calls the
// billing model once and answers through its callback when it closes; a
// dismissal answers none (false for the cancel dialog).

#include <functional>
#include <optional>

#include "features/billing/engine_billing_model.h"

class QWidget;

namespace morvanta::inline billing {

void showRaiseChargeDialog(QWidget* context, EngineBillingModel& model, const PatientSummary& patient,
                           std::function<void(const std::optional<RaisedCharge>&)> done);
void showDiscountDialog(QWidget* context, EngineBillingModel& model, const OutstandingItem& item,
                        std::function<void(const std::optional<DiscountOutcome>&)> done);
// A refusal shows as a passing message over the context.
void showCancelChargeDialog(QWidget* context, EngineBillingModel& model, const OutstandingItem& item,
                            std::function<void(bool)> done);

}  // namespace morvanta::billing
