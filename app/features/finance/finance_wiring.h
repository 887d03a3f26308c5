#pragma once

// The finance desk's part of the window: the expenses model, made when first
// needed, and the Expenses & Petty Cash screen; and the Finance module's
// screens over the billing model: the trial balance, an account's lines and
// the lodgements, which the billing home opens too.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EngineBillingModel;
class EngineExpensesModel;

class FinanceArea final : public AppArea {
 public:
  explicit FinanceArea(EngineHost& host);
  ~FinanceArea() override;
  EngineExpensesModel& expenses();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineExpensesModel> expenses_;
};

std::unique_ptr<FinanceArea> wireFinance(const WindowParts& parts, ScreenRegistry& screens,
                                         EngineBillingModel& billing);

}  // namespace morvanta
