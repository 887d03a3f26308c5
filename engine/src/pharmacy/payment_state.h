#pragma once

namespace morvanta {

// The payment state of a priced item, as the worklists show it.
enum class PaymentState { notPriced, covered, free, payAfter, paid, partPaid, unpaid };

}  // namespace morvanta
