/*
 * Turns a payment state into the fixed text shown to users.
 */
#include "pharmacy/payment_state.h"

namespace morvanta::inline pharmacy {

std::string paymentStateLabel(PaymentState state) {
  switch (state) {
    case PaymentState::notPriced: return "Not priced";
    case PaymentState::covered: return "Covered by the scheme";
    case PaymentState::free: return "No charge";
    case PaymentState::payAfter: return "Pay after";
    case PaymentState::paid: return "Paid";
    case PaymentState::partPaid: return "Part paid";
    case PaymentState::unpaid: return "Not paid";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Not paid";
}

}  // namespace morvanta::pharmacy
