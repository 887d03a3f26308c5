/*
 * Checks the dashboard first on its own and then inside the app's shell, over an engine host that
 * has been enrolled, opened and filled with the demo facility. The lone screen gets a callback
 * that records drill ids, so its taps can be compared with a list; in the shell such ids open
 * pages, which are read back from the shell. Widgets are found by object name, so those names are
 * part of what the tests hold fixed. The quote test needs no host and works on font metrics alone.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "bootstrap/app_root.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/drill_down_page.h"
#include "features/shell/app_shell.h"
#include "support/app_host_fixture.h"
#include "theming/theme.h"

namespace morvanta {
namespace {

// A host is made per call and handed to the test, which declares it before the models, screens and
// root built on it, so that it is destroyed after them.
class DashboardScreenTest : public test::AppHostTest {
 protected:
  // An approved device holding the demo facility, one of its staff signed in.
  std::unique_ptr<EngineHost> signedInHost() {
    std::unique_ptr<EngineHost> host = boot();
    enrol(*host);
    await(host->poll());
    // An expectation and not an assertion: gtest's ASSERT macros return without a value, which a
    // function returning a host cannot do. A failure is recorded and the test goes on.
    EXPECT_TRUE(host->isOpen()) << host->lastError().value_or("");
    receiveDemoFacility(*host);
    const auto members = cloud_->demoMembers();
    // This model dies with the function, but the sign-in stays with the host: tests build their
    // own model on the same host and find the session there.
    EngineShellModel model(*host);
    AuthResult signedIn = await(model.signIn(members.at(0).email, members.at(0).password));
    EXPECT_TRUE(signedIn.ok()) << signedIn.message;
    return host;
  }

  // A missing label comes back as a marker with its name, so a comparison fails readably instead
  // of crashing. The parent itself must not be null.
  static QString text(QWidget* in, const char* name) {
    auto* label = in->findChild<QLabel*>(name);
    return label ? label->text() : QString("<no %1>").arg(name);
  }
};

TEST_F(DashboardScreenTest, ThreeWidthsOfTheDemoFacilitysDashboard) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineShellModel model(*host);
  // Captured by reference in the drill action, so it is declared before the screen and outlives
  // it.
  std::vector<std::string> drilled;
  DashboardScreen screen(model, [&](const std::string& id) { drilled.push_back(id); });
  applyTheme(&screen);

  const std::string name = host->session()->displayName();
  // Just the ending is fixed; the words before the comma may vary.
  EXPECT_TRUE(text(&screen, "dashboard.greeting").endsWith(QString::fromStdString(", " + name)))
      << text(&screen, "dashboard.greeting").toStdString();
  EXPECT_EQ(text(&screen, "dashboard.overview").toStdString(),
            "Here is today's overview of " + host->branding().name + ".");
  EXPECT_EQ(text(&screen, "dashboard.quoteText"), "\"Wash your hands between patients.\"");

  // The brief has not reported, and the laboratory's, pharmacy's and wards'
  // first refreshes have not answered yet: the figures say so.
  auto* patients = screen.findChild<QPushButton*>("figure.kpi.patients");
  ASSERT_NE(patients, nullptr);
  EXPECT_EQ(text(patients, "figure.value"), "0");
  EXPECT_EQ(text(patients, "figure.caption"), "no data yet");
  auto* lab = screen.findChild<QPushButton*>("figure.kpi.lab");
  EXPECT_EQ(text(lab, "figure.value"), "—");
  EXPECT_EQ(text(lab, "figure.caption"), "on a machine with the laboratory");
  EXPECT_EQ(text(screen.findChild<QPushButton*>("figure.kpi.dispensed"), "figure.value"), "—");
  EXPECT_EQ(text(screen.findChild<QPushButton*>("figure.kpi.inpatients"), "figure.caption"),
            "on a machine with the wards");
  // The refreshes the first build started answer once each; the shell
  // rebuilds the screen, which asks again.
  int changes = 0;
  // Connected before any event is processed, so that no answer of the first round is missed. Three
  // changes for three modules also show that the asking done by each rebuild does not announce a
  // further change, which would loop.
  QObject::connect(&model, &EngineShellModel::changed, &screen, [&] {
    ++changes;
    screen.refresh();
  });
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(changes, 3);
  auto* dispensed = screen.findChild<QPushButton*>("figure.kpi.dispensed");
  EXPECT_EQ(text(dispensed, "figure.value"), "0");
  EXPECT_EQ(text(dispensed, "figure.caption"), "handed over today");
  // Looked up again because the rebuilds may have replaced the tile the earlier pointer names.
  lab = screen.findChild<QPushButton*>("figure.kpi.lab");
  EXPECT_EQ(text(lab, "figure.value"), "0");
  EXPECT_EQ(text(lab, "figure.caption"), "released today");
  auto* inpatients = screen.findChild<QPushButton*>("figure.kpi.inpatients");
  EXPECT_EQ(text(inpatients, "figure.value"), "0");
  EXPECT_EQ(text(inpatients, "figure.caption"), "on the wards now");

  // Six health rows; the database is open and holds the facility's events.
  ASSERT_EQ(screen.health().size(), 6u);
  EXPECT_EQ(screen.health()[1].text, "Healthy, " + std::to_string(host->eventCount()) + " events");
  // These pointers, like the one to the laboratory tile, are used again after the resizes below,
  // so a resize must lay the widgets out anew without recreating them.
  const QList<QPushButton*> healthRows = screen.findChildren<QPushButton*>("health.row");
  ASSERT_EQ(healthRows.size(), 6);

  screen.show();
  const struct {
    int width;
    int columns;
    bool sideBySide;
    const char* shot;
  } widths[] = {{1280, 5, true, "dashboard-1280"}, {1000, 3, true, "dashboard-1000"}, {640, 2, false, "dashboard-640"}};
  for (const auto& w : widths) {
    screen.resize(w.width, 900);
    // Lets the resize and its layout take effect before the columns and widths are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.columns(), w.columns) << w.width;
    EXPECT_EQ(screen.panelsSideBySide(), w.sideBySide) << w.width;
    // Tiles in a row share the visible width less the 16-pixel gaps.
    const int inner = screen.findChild<QScrollArea*>("dashboard.scroll")->viewport()->width() - 48;
    // With a viewport of the full 1280 pixels, inner is 1232 and four gaps take 64, so each of
    // five tiles gets 1168 / 5 = 233, the remainder dropped.
    EXPECT_EQ(lab->width(), (inner - 16 * (w.columns - 1)) / w.columns) << w.width;
    saveScreenshot(screen, w.shot);
  }

  // Taps hand the ids to the drill action.
  QTest::mouseClick(lab, Qt::LeftButton);
  QTest::mouseClick(healthRows[4], Qt::LeftButton);
  EXPECT_EQ(drilled, (std::vector<std::string>{"kpi.lab", "storage"}));
}

TEST(DashboardQuote, ALongQuoteIsCutAfterThreeLines) {
  // The cut and the check below measure with the same font object, so the result holds even where
  // the named family is replaced by another.
  QFont font("Inter");
  font.setPixelSize(13);
  EXPECT_EQ(cutToLines("\"Care first\"", font, 288, 3), "\"Care first\"");
  const QString longQuote =
      "\"The good physician treats the disease; the great physician treats the patient who has the disease, and "
      "listens to them before anything else is done, every single time they come through the door.\"";
  const QString cut = cutToLines(longQuote, font, 288, 3);
  const QStringList lines = cut.split('\n');
  ASSERT_EQ(lines.size(), 3) << cut.toStdString();
  // The ellipsis is part of the third line, so the width check below covers it too: room for it
  // has to be kept when cutting.
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  for (const QString& line : lines) EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 288) << line.toStdString();
}

TEST_F(DashboardScreenTest, TapsOpenDrillDownPagesInTheShell) {
  std::unique_ptr<EngineHost> host = signedInHost();
  AppRoot root(*host, loop_);
  root.resize(1280, 800);
  root.show();
  // The shell comes up through the event loop, so it has to be waited for before its page is read.
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; })) << root.screenKey();
  AppShell* shell = root.shell();
  auto* dashboard = dynamic_cast<DashboardScreen*>(shell->page());
  ASSERT_NE(dashboard, nullptr);
  saveScreenshot(root, "shell-dashboard-1280x800");

  // The database row opens its drill-down above the dashboard; Back returns.
  QPushButton* database = nullptr;
  // The rows share one object name and are told apart by their drillId property. The click waits
  // until the loop is over, as it changes the page.
  for (QPushButton* row : dashboard->findChildren<QPushButton*>("health.row")) {
    if (row->property("drillId") == "database") database = row;
  }
  ASSERT_NE(database, nullptr);
  QTest::mouseClick(database, Qt::LeftButton);
  auto* page = dynamic_cast<DrillDownPage*>(shell->page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->drill().title, "Database");
  EXPECT_EQ(text(page, "drill.explanation"), "Encrypted on disk, opened with a key this device unwraps at sign-in.");
  ASSERT_EQ(page->entryRows().size(), 3);
  saveScreenshot(root, "drill-database-1280x800");
  QTest::mouseClick(page->findChild<QPushButton*>("drill.back"), Qt::LeftButton);
  EXPECT_NE(dynamic_cast<DashboardScreen*>(shell->page()), nullptr);

  // A figure no module of this device fills.
  shell->drill("kpi.dispensed");
  page = dynamic_cast<DrillDownPage*>(shell->page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(text(page, "drill.title"), "Prescriptions Dispensed");
  EXPECT_EQ(text(page, "drill.empty"), "No events yet. This figure fills as its module lands in Phase 2 and after.");
  EXPECT_TRUE(page->entryRows().isEmpty());
  saveScreenshot(root, "drill-unknown-1280x800");
  EXPECT_TRUE(shell->back());

  // An exception id of a module this staff member may not open is a page of
  // its own; one they may open opens the module.
  shell->drill("lab.critical");
  // Which branch runs depends on the permissions of the signed-in member. Both end on the
  // dashboard, so the outbox check starts from the same place.
  if (host->permissions().allows("laboratory.worklist.view")) {
    EXPECT_EQ(shell->navigation().current(), ModuleId::laboratory);
    shell->open(ModuleId::dashboard);
  } else {
    page = dynamic_cast<DrillDownPage*>(shell->page());
    ASSERT_NE(page, nullptr);
    // With no title known for the id, the page shows the id itself.
    EXPECT_EQ(page->drill().title, "lab.critical");
    EXPECT_TRUE(shell->back());
  }

  // The outbox: the test event waits there under its type and aggregate.
  host->writeTestEvent();
  shell->drill("outbox");
  page = dynamic_cast<DrillDownPage*>(shell->page());
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(page->drill().entries.empty());
  // Only the last entry is compared, so events that were already waiting do not matter.
  EXPECT_EQ(page->drill().entries.back().title, "sim.ping · sim/" + machineName());
}

}  // namespace
}  // namespace morvanta
