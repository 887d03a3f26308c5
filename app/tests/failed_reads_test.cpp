// Every page the shell opens, over an engine whose reads raise: each says it
// could not be read, none leaves a spinner or an empty list as if read, and
// nothing it does ends the app. A page added to the shell is opened by the
// same loops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bootstrap/app_root.h"
#include "core/errors.h"
#include "features/shell/app_shell.h"
#include "features/shell/phase_placeholder.h"
#include "navigation/shell_modules.h"
#include "support/app_host_fixture.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// The page says it could not be read: the kit's failure state, or a page's
// own sentence of the same kind.
bool showsFailure(QWidget* page) {
  if (!page) return false;
  if (QWidget* failure = page->findChild<QWidget*>("screen.failure"); failure && failure->isVisible()) return true;
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    if (label->text().contains("could not be read") || label->text().contains("could not be run")) return true;
  }
  return false;
}

// Pages that read no record as they open: a form, pages that ask for the
// patient first, and the pages of the host's own state (the dashboard's
// record figures keep their last count until a read of them goes through).
const std::set<std::string> kNoRecordRead = {"route:registerPatient", "route:billing:payments",
                                             "route:billing:deposits", "route:billing:refunds", "route:system",
                                             "route:dashboard"};

class FailedReadsTest : public test::AppHostTest {
 protected:
  void SetUp() override {
    test::AppHostTest::SetUp();
    host = boot();
    enrol(*host);
    await(host->poll());
    ASSERT_TRUE(host->isOpen());
    receiveDemoFacility(*host);
    root = std::make_unique<AppRoot>(*host, loop_);
    root->timer().stop();
    root->resize(1280, 800);
    root->show();
    const devcloud::DevCloud::DemoMember admin = cloud_->demoMembers().at(0);
    ASSERT_TRUE(await(root->model().signIn(admin.email, admin.password)).ok());
    ASSERT_TRUE(until([&] { return root->shell() != nullptr; }));
  }
  void TearDown() override {
    root.reset();
    host.reset();
    test::AppHostTest::TearDown();
  }

  // The records' tables gone from the file under the running engine: every
  // read of them raises from SQLite. The log, the settings and the staff the
  // session stands on stay, so the shell itself still runs.
  void dropRecordTables() {
    EngineDatabase& db = *host->services().database;
    std::vector<std::string> tables;
    {
      Statement s = db.prepareOnce("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
      while (s.step()) tables.push_back(s.text(0));
    }
    db.exec("PRAGMA foreign_keys = OFF");
    for (const std::string& t : tables) {
      if (kept(t)) continue;
      db.exec("DROP TABLE \"" + t + "\"");
    }
  }
  static bool kept(const std::string& table) {
    for (const char* prefix : {"events", "outbox", "settings", "facility_settings", "meta", "schema", "sync",
                               "projection_", "device", "users", "roles", "staff", "user_roles"}) {
      if (table.starts_with(prefix)) return true;
    }
    return false;
  }

  // Opens the page, lets it read, and names it when it does not say it
  // could not be read.
  void expectFailureShown(const std::string& what, const std::function<void()>& open,
                          std::vector<std::string>& silent) {
    AppShell* shell = root->shell();
    ASSERT_NE(shell, nullptr) << what;
    // Called from a button or a sidebar entry in the app: what raises here
    // would end it.
    try {
      open();
      until([&] { return showsFailure(shell->page()); }, 2000);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << " raised: " << e.what();
      return;
    }
    QWidget* page = shell->page();
    // A module without a screen, or one the administrator may not use, reads nothing.
    if (qobject_cast<PhasePlaceholder*>(page) || (page && kNoRecordRead.contains(page->objectName().toStdString()))) {
      return;
    }
    if (PermissionRefused* refused = page ? page->findChild<PermissionRefused*>() : nullptr;
        refused && refused->isVisible()) {
      return;
    }
    if (!showsFailure(page)) silent.push_back(what + " (" + (page ? page->objectName().toStdString() : "") + ")");
    // The app still runs: the loop turns and the shell answers.
    QCoreApplication::processEvents();
    EXPECT_EQ(root->shell(), shell) << what;
  }

  std::unique_ptr<EngineHost> host;
  std::unique_ptr<AppRoot> root;
};

TEST_F(FailedReadsTest, EveryPageSaysItCouldNotBeReadAndTheAppRuns) {
  dropRecordTables();
  AppShell* shell = root->shell();
  std::vector<std::string> silent;
  for (const ShellModule* module : allShellModules()) {
    expectFailureShown(std::string(nameOf(module->id)), [&] { shell->open(module->id); }, silent);
    if (module->id == ModuleId::wards) saveScreenshot(*root, "failed-read-wards-1280x800");
  }
  const std::vector<std::pair<std::string, std::function<void()>>> openers = {
      {"patient", [&] { shell->openPatient("P-GONE"); }},
      {"consultation", [&] { shell->openConsultation("V-GONE"); }},
      {"billing for a patient", [&] { shell->openBilling(std::string("P-GONE")); }},
      {"ward chart", [&] { shell->openWardChart("A-GONE"); }},
      {"pregnancy", [&] { shell->openPregnancy("PG-GONE"); }},
      {"immunisation card", [&] { shell->openImmunisationCard("P-GONE"); }},
      {"booking", [&] { shell->bookFor("P-GONE"); }},
      {"radiology", [&] { shell->openRadiology(); }},
  };
  for (const auto& [what, open] : openers) expectFailureShown(what, open, silent);
  for (BillingPage page : {BillingPage::payments, BillingPage::deposits, BillingPage::refunds,
                           BillingPage::missingNumbers, BillingPage::cashUp, BillingPage::lodgements,
                           BillingPage::admissions}) {
    expectFailureShown(routeOf(page), [&] { shell->openBillingPage(page); }, silent);
  }
  for (LabTab tab : {LabTab::toCollect, LabTab::critical}) {
    expectFailureShown("lab tab", [&] { shell->openLab(tab); }, silent);
  }
  EXPECT_TRUE(silent.empty()) << [&] {
    std::string all;
    for (const std::string& s : silent) all += s + "\n";
    return all;
  }();
}

// A handler's engine call that raises once the page has read: the sentence
// shows over the window, and the app runs on.
TEST_F(FailedReadsTest, AHandlerWhoseEngineCallFailsSaysSoAndTheAppRuns) {
  AppShell* shell = root->shell();
  shell->open(ModuleId::laboratory);
  QLineEdit* scan = nullptr;
  ASSERT_TRUE(until([&] { return (scan = shell->page() ? shell->page()->findChild<QLineEdit*>("lab.scan") : nullptr); }));
  dropRecordTables();
  scan->setText("LAB-0001");
  EXPECT_NO_THROW(emit scan->returnPressed());
  Snackbar* bar = Snackbar::current(shell);
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->text().isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(root->shell(), shell);
  EXPECT_TRUE(shell->page()->isVisible());
}

// The guard itself, for each kind of failure a read raises: the page's
// failure state with the reason, a log line, nothing thrown; the next reload
// that reads takes the state away.
TEST(GuardedReload, EachKindOfFailureShowsTheFailureStateAndTheNextReadClearsIt) {
  QWidget page;
  page.resize(600, 400);
  page.show();
  const std::vector<std::pair<std::string, std::function<void()>>> failures = {
      {"the local day is not a day", [] { throw StateError("the local day is not a day"); }},
      {"a session's lines are not a list", [] { throw TypeError("a session's lines are not a list"); }},
      {"Invalid date format", [] { throw FormatError("Invalid date format", "4 March"); }},
      {"Sign in first.", [] { throw Refused("Sign in first."); }},
      {"An unexpected error stopped the operation.", [] { throw 7; }},
  };
  for (const auto& [sentence, read] : failures) {
    EXPECT_FALSE(guardedReload(&page, read)) << sentence;
    QWidget* failure = readFailureOf(&page);
    ASSERT_NE(failure, nullptr) << sentence;
    EXPECT_TRUE(failure->isVisible()) << sentence;
    EXPECT_EQ(failure->geometry(), page.rect()) << sentence;
    auto* text = failure->findChild<QLabel*>("screen.failure.text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(QString::fromStdString(sentence))) << text->text().toStdString();
    EXPECT_TRUE(guardedReload(&page, [] {}));
    EXPECT_EQ(readFailureOf(&page), nullptr) << sentence;
  }
  // A reload inside another (a notice's, then the screen's own): the inner failure fails both.
  EXPECT_FALSE(guardedReload(&page, [&] { guardedReload(&page, [] { throw StateError("inner"); }); }));
  EXPECT_NE(readFailureOf(&page), nullptr);
  page.resize(800, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(readFailureOf(&page)->geometry(), page.rect());
}

}  // namespace
}  // namespace morvanta
