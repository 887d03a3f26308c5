#pragma once

// The finance desk's part of the window: the expenses model, made when first
// needed, and the Expenses & Petty Cash screen; and the Finance module's
// screens over the billing model: the trial balance, an account's lines and
// the lodgements, which the billing home opens too.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline finance {

class EngineExpensesModel;

class FinanceArea final : public AppArea {
 public:
  explicit FinanceArea(const WindowParts& parts);
  ~FinanceArea() override;
  void addScreens(ScreenRegistry& screens) override;
  EngineExpensesModel& expenses();

 private:
  WindowParts parts_;
  std::unique_ptr<EngineExpensesModel> expenses_;
};

std::unique_ptr<AppArea> wireFinance(const WindowParts& parts);

}  // namespace morvanta::finance
