/*
 * Fills a day with visits and charges, then opens the whole app at the dashboard and compares the
 * figures with sums worked out by hand. The records are written before the app root is created, so
 * they are in place when the screen first reads them. Cancelled entries are mixed in to show that
 * they are left out.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "bootstrap/app_root.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/shell/app_shell.h"
#include "support/billing_fixture.h"

namespace morvanta {
namespace {

class DashboardDayTest : public test::BillingTest {
 protected:
  // Looks for the card first and the label inside it, because the cards share the same part names.
  // A missing card or label comes back as marker text, so the comparison fails readably instead of
  // crashing.
  static QString figure(QWidget* in, const std::string& id, const char* part) {
    auto* card = in->findChild<QPushButton*>(QString::fromStdString("figure." + id));
    if (card == nullptr) return "<no card>";
    auto* label = card->findChild<QLabel*>(part);
    return label ? label->text() : QString("<no label>");
  }
};

TEST_F(DashboardDayTest, TheFiguresCountWhatTheDayHolds) {
  start(admin);
  VisitService& visits = *host->services().visits;
  const Actor actor = host->session()->actor();
  const std::string other = registered(*host, "Bello", "Musa");
  const OpenedVisit first = visits.open({.patientId = patientId, .departmentCode = "OPD", .type = "outpatient"}, actor);
  visits.open({.patientId = other, .departmentCode = "OPD", .type = "outpatient"}, actor);
  // The third visit is opened and then cancelled, so three were opened and two count.
  const OpenedVisit wrong = visits.open({.patientId = other, .departmentCode = "LAB", .type = "lab_only"}, actor);
  visits.cancel(wrong.visitId, actor, "opened twice");

  // Two visits stand; the charges stand less the discount, the cancelled
  // one counts for nothing.
  model->raiseCharge(first.visitId, serviceId("CONS-GP"), std::nullopt, 1);                  // 5,000
  const RaisedCharge test = model->raiseAccountCharge(patientId, serviceId("LAB-MP"), std::nullopt, 2);  // 3,000
  const RaisedCharge dropped = model->raiseCharge(first.visitId, serviceId("LAB-FBC"), std::nullopt, 1);
  model->cancelCharge(dropped.chargeId, "Raised in error");
  // The total below relies on this discount taking effect at once, so the test stops if it is
  // still pending.
  ASSERT_FALSE(model->applyDiscount(test.chargeId, 100000, "Staff relative").pending);

  AppRoot root(*host, loop_);
  showAt(root, 1280, 900);
  // The shell is not there at once, so the test waits for it before using the pointer.
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  root.shell()->open(ModuleId::dashboard);
  QWidget* page = root.shell()->page();
  ASSERT_NE(dynamic_cast<DashboardScreen*>(page), nullptr);
  // Both visits are still waiting and nothing is paid: the figures say so.
  EXPECT_EQ(figure(page, "kpi.patients", "figure.label"), "Visits Today");
  EXPECT_EQ(figure(page, "kpi.patients", "figure.value"), "2");
  EXPECT_EQ(figure(page, "kpi.patients", "figure.caption"), "opened, waiting or seen");
  EXPECT_EQ(figure(page, "kpi.revenue", "figure.label"), "Charges Today");
  // 5,000 for the consultation plus 3,000 for the tests, less the 1,000 discount entered as 100000
  // in hundredths, makes 7,000.00. The cancelled charge adds nothing.
  EXPECT_EQ(figure(page, "kpi.revenue", "figure.value"), "\u20A67,000.00");
  EXPECT_EQ(figure(page, "kpi.revenue", "figure.caption"), "billed, paid or not");
}

}  // namespace
}  // namespace morvanta
