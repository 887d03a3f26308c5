#include "features/finance/finance_wiring.h"

#include "features/finance/engine_expenses_model.h"
#include "features/finance/expenses_screen.h"

namespace morvanta {

FinanceArea::FinanceArea(EngineHost& host) : host_(host) {}

FinanceArea::~FinanceArea() = default;

EngineExpensesModel& FinanceArea::expenses() {
  if (!expenses_) expenses_ = std::make_unique<EngineExpensesModel>(host_);
  return *expenses_;
}

std::unique_ptr<FinanceArea> wireFinance(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<FinanceArea>(parts.host);
  screens.add(ModuleId::expenses, [parts, finance = area.get()](const ShellRoute&, AppShell&) {
    return new ExpensesScreen(parts.model, finance->expenses());
  });
  return area;
}

}  // namespace morvanta
