#pragma once

// The Finance module's screens over the billing model: the trial balance,
// an account's lines and the lodgements, which the billing home opens too.
#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineBillingModel;

void wireFinance(const WindowParts& parts, ScreenRegistry& screens, EngineBillingModel& billing);

}  // namespace morvanta
