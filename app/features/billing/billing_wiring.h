#pragma once

// Billing's part of the window: the cashier's model and its screens (the
// desk, patient payments, deposits, refunds, cash-up and missing numbers).
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline billing {

class EngineBillingModel;

class BillingArea final : public AppArea {
 public:
  explicit BillingArea(const WindowParts& parts);
  ~BillingArea() override;
  EngineBillingModel& model() { return *model_; }
  void addScreens(ScreenRegistry& screens) override;

 private:
  WindowParts parts_;
  std::unique_ptr<EngineBillingModel> model_;
};

std::unique_ptr<AppArea> wireBilling(const WindowParts& parts);

}  // namespace morvanta::billing
