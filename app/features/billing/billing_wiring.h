#pragma once

// Billing's part of the window: the cashier's model and its screens (the
// desk, patient payments, deposits, refunds, cash-up and missing numbers).
#include <functional>
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EngineBillingModel;
class EnginePrintingModel;

class BillingArea final : public AppArea {
 public:
  BillingArea(EngineHost& host, EngineLoop& loop);
  ~BillingArea() override;
  EngineBillingModel& model() { return *model_; }

 private:
  std::unique_ptr<EngineBillingModel> model_;
};

// `wardsHandleMoney` says whether the billing home offers the ward cashier.
std::unique_ptr<BillingArea> wireBilling(const WindowParts& parts, ScreenRegistry& screens,
                                         EnginePrintingModel* printing, std::function<bool()> wardsHandleMoney = {});

}  // namespace morvanta
