/*
 * Builds the billing model with the area and registers one page factory for each billing route.
 * The factories hold a raw pointer to the model and hand it to the pages by reference, so the area
 * must outlive the pages. Two small helpers work out a route's patient and the way back, while the
 * desk gets its openers as a set of functions.
 */
#include "features/billing/billing_wiring.h"

#include "features/billing/billing_screen.h"
#include "features/billing/cash_up_screen.h"
#include "features/billing/deposits_screen.h"
#include "features/billing/engine_billing_model.h"
#include "features/billing/missing_numbers_screen.h"
#include "features/billing/patient_payments_screen.h"
#include "features/billing/refunds_screen.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/shell/app_shell.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/wards_wiring.h"

namespace morvanta::inline billing {

BillingArea::BillingArea(const WindowParts& parts)
    : parts_(parts), model_(std::make_unique<EngineBillingModel>(parts.host, parts.loop)) {}

// Defined here because the header only declares the model's class, and the unique_ptr needs the
// full type to delete it.
BillingArea::~BillingArea() = default;

void BillingArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  EngineBillingModel* billing = model_.get();
  EnginePrintingModel* printing = windowPrinting(parts.areas);
  // Whether the billing home offers the ward cashier.
  const std::function<bool()> wardsHandleMoney = [&areas = parts.areas] {
    // The wards area is looked up at each call, not while the screens are registered.
    return areas.get<WardsArea>().model().handlesMoney();
  };
  // The pages a route names a patient for, and their way back.
  const auto patientOf = [billing](const ShellRoute& route) {
    std::optional<PatientSummary> patient;
    // A route without an argument gives no patient, and the model is not asked.
    if (!route.argument.empty()) patient = billing->patient(route.argument);
    return patient;
  };
  const auto backTo = [](AppShell& shell) {
    return [&shell] {
      // When the shell has nothing to go back to, the billing home opens instead.
      if (!shell.back()) shell.open(ModuleId::billing);
    };
  };
  screens.add(ModuleId::billing, [parts, billing, printing, wardsHandleMoney](const ShellRoute&, AppShell& shell) {
    BillingScreen::Actions a;
    a.openPatient = patientOpener(shell);
    a.openPage = [&shell](BillingPage page) { shell.openBillingPage(page); };
    a.wardsHandleMoney = wardsHandleMoney;
    return new BillingScreen(parts.model, *billing, std::move(a), shell.takeBillingPage(), printing,
                             shell.pageParent());
  });
  // The copy capture takes in the helpers and the window parts, so the factory works after
  // addScreens has returned.
  screens.add("billing:payments", [=](const ShellRoute& route, AppShell& shell) {
    return new PatientPaymentsScreen(parts.model, *billing, patientOpener(shell), patientOf(route), printing,
                                     backTo(shell), shell.pageParent());
  });
  screens.add("billing:deposits", [=](const ShellRoute& route, AppShell& shell) {
    return new DepositsScreen(parts.model, *billing, patientOf(route), backTo(shell), shell.pageParent());
  });
  screens.add("billing:refunds", [=](const ShellRoute& route, AppShell& shell) {
    return new RefundsScreen(parts.model, *billing, patientOf(route), backTo(shell), shell.pageParent());
  });
  screens.add("billing:cashUp", [=](const ShellRoute&, AppShell& shell) {
    return new CashUpScreen(parts.model, *billing, printing, backTo(shell), shell.pageParent());
  });
  screens.add("billing:missingNumbers", [=](const ShellRoute&, AppShell& shell) {
    return new MissingNumbersScreen(parts.model, *billing, backTo(shell), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireBilling(const WindowParts& parts) { return std::make_unique<BillingArea>(parts); }

}  // namespace morvanta::billing
