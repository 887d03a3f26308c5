/*
 * Registers how the expenses, ledger, account and lodgement screens are built when their routes
 * open. The factories carry copies of the window's parts and pointers to the models, so screens
 * opened at different times work on the same models.
 */
#include "features/finance/finance_wiring.h"

#include "features/billing/billing_wiring.h"
#include "features/billing/engine_billing_model.h"
#include "features/finance/engine_expenses_model.h"
#include "features/finance/expenses_screen.h"
#include "features/finance/ledger_screen.h"
#include "features/finance/lodgements_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline finance {
namespace {

// Opening an account appends its code to this prefix, and the account page's factory cuts the same
// length off. Code "1000" travels as "finance:account:1000" and comes back as "1000".
constexpr std::string_view kAccountRoute = "finance:account:";

}  // namespace

FinanceArea::FinanceArea(const WindowParts& parts) : parts_(parts) {}

FinanceArea::~FinanceArea() = default;

// Built on first use and then kept, so the references handed to screens stay valid as long as this
// area lives.
EngineExpensesModel& FinanceArea::expenses() {
  if (!expenses_) expenses_ = std::make_unique<EngineExpensesModel>(parts_.host);
  return *expenses_;
}

void FinanceArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  // Captures this area by pointer, so the area must outlive the registered factory.
  screens.add(ModuleId::expenses, [parts, finance = this](const ShellRoute&, AppShell& shell) {
    return new ExpensesScreen(parts.model, finance->expenses(), shell.pageParent());
  });
  // Looked up once here, so the billing area must already be among the parts' areas when this
  // runs.
  EngineBillingModel* model = &parts.areas.get<BillingArea>().model();
  // Goes back where there is something to go back to, and otherwise opens the home module.
  const auto backTo = [](AppShell& shell, ModuleId home) {
    return [&shell, home] {
      if (!shell.back()) shell.open(home);
    };
  };
  screens.add(ModuleId::finance, [parts, model](const ShellRoute&, AppShell& shell) {
    LedgerScreen::Actions a;
    // The route names the account; its argument carries the name shown.
    a.openAccount = [&shell](const std::string& code, const std::string& name) {
      shell.openAbove({std::string(kAccountRoute) + code, ModuleId::finance, name});
    };
    a.openLodgements = [&shell] { shell.openAbove({"finance:lodgements", ModuleId::finance, ""}); };
    return new LedgerScreen(parts.model, *model, std::move(a), shell.pageParent());
  });
  screens.addPrefix(std::string(kAccountRoute), [parts, model, backTo](const ShellRoute& route, AppShell& shell) {
    return new AccountPage(parts.model, *model, route.name.substr(kAccountRoute.size()), route.argument,
                           backTo(shell, ModuleId::finance), shell.pageParent());
  });
  screens.add("finance:lodgements", [parts, model, backTo](const ShellRoute&, AppShell& shell) {
    return new LodgementsScreen(parts.model, *model, backTo(shell, ModuleId::finance), shell.pageParent());
  });
  // The same screen as above under a second route; only the module it falls back to differs.
  screens.add("billing:lodgements", [parts, model, backTo](const ShellRoute&, AppShell& shell) {
    return new LodgementsScreen(parts.model, *model, backTo(shell, ModuleId::billing), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireFinance(const WindowParts& parts) { return std::make_unique<FinanceArea>(parts); }

}  // namespace morvanta::finance
