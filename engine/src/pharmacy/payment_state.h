#pragma once

#include <string>

namespace morvanta::inline pharmacy {

// The payment state of a priced item, as the worklists show it. The
// pharmacy, the laboratory and radiology share the values and labels.
enum class PaymentState { notPriced, covered, free, payAfter, paid, partPaid, unpaid };

// "Not priced", "Covered by the scheme", "No charge", "Pay after", "Paid",
// "Part paid", "Not paid".
std::string paymentStateLabel(PaymentState state);

}  // namespace morvanta::pharmacy
