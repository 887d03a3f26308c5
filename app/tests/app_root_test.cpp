#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "support/app_host_fixture.h"
#include "bootstrap/app_root.h"
#include "engine_link/host_changes.h"
#include "features/shell/app_shell.h"
#include "features/shell/footer.h"
#include "features/shell/sidebar.h"
#include "features/shell/top_bar.h"

namespace morvanta {
namespace {

class AppRootTest : public test::AppHostTest {
 protected:
  // Seconds of the root's timer, each step waited for before the next second.
  // The test's own seconds: the root's timer would tick too while a loaded machine
  // waits on a step.
  void seconds(AppRoot& root, int count) {
    root.timer().stop();
    for (int i = 0; i < count; ++i) {
      root.tick();
      ASSERT_TRUE(until([&] { return !root.schedule().running(); }));
    }
  }
  QString label(QWidget* in, const char* name) {
    auto* l = in->findChild<QLabel*>(name);
    return l ? l->text() : QString("<no %1>").arg(name);
  }
};

TEST_F(AppRootTest, FromEnrolmentToTheShellOfTheDemoFacility) {
  std::unique_ptr<EngineHost> host = boot();
  std::vector<std::string> titles;
  RootOptions options;
  options.setTitle = [&](const QString& t) { titles.push_back(t.toStdString()); };
  AppRoot root(*host, loop_, options);
  root.timer().stop();
  EXPECT_EQ(root.screenKey(), "enrolment");

  // Waiting for approval: the first background step, at the fifteenth
  // second, polls; the approval opens the engine and the sign-in shows.
  enrol(*host);
  seconds(root, 14);
  EXPECT_EQ(root.screenKey(), "enrolment");
  seconds(root, 1);
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; })) << root.screenKey();

  // The second step, at the thirtieth second, syncs: the seeded facility
  // arrives through the host's sync pass.
  cloud_->seed();
  seconds(root, 15);
  ASSERT_TRUE(host->lastPass()) << host->lastError().value_or("");
  EXPECT_EQ(host->lastPass()->outcome, SyncOutcome::success);
  const std::vector<devcloud::DevCloud::DemoMember> members = cloud_->demoMembers();
  ASSERT_GE(members.size(), 2u);
  AuthResult signedIn = await(root.model().signIn(members[0].email, members[0].password));
  ASSERT_TRUE(signedIn.ok()) << signedIn.message;
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + members[0].userId; })) << root.screenKey();

  AppShell* shell = root.shell();
  ASSERT_NE(shell, nullptr);
  const FacilityBranding& branding = host->branding();
  EXPECT_FALSE(branding.unnamed());
  // The name is broken into lines to fit the header; the words are the facility's.
  EXPECT_EQ(label(shell, "facilityName").replace('\n', ' ').toStdString(), branding.name);
  EXPECT_EQ(label(shell, "facilityMotto"), "Care close to home");
  EXPECT_EQ(label(shell, "shell.userName").toStdString(), members[0].name);
  EXPECT_EQ(label(shell, "shell.nhia"), "NHIA: NHIA-DEMO-0001");
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), branding.shortName + " HIS | Dashboard");
  // "Sync now" in the sync state's menu runs one more pass.
  const std::size_t passes = host->recentSyncLog().size();
  QAction* syncNow = nullptr;
  for (QAction* action : shell->topBar()->syncIndicator()->menu()->actions()) {
    if (action->text() == "Sync now") syncNow = action;
  }
  ASSERT_NE(syncNow, nullptr);
  syncNow->trigger();
  ASSERT_TRUE(until([&] { return host->recentSyncLog().size() == passes + 1; }));
  // The administrator's role shows the modules it holds.
  EXPECT_NE(shell->sidebar()->entry(ModuleId::patients), nullptr);
  EXPECT_NE(shell->sidebar()->entry(ModuleId::system), nullptr);

  root.resize(1280, 720);
  root.show();
  saveScreenshot(root, "shell-1280x720");
  root.resize(1024, 640);
  saveScreenshot(root, "shell-1024x640");
  shell->open(ModuleId::reception);
  saveScreenshot(root, "shell-reception-expanded-1280x720");

  // Lock, then another staff member: the shell is made afresh for them.
  root.model().lock();
  ASSERT_TRUE(until([&] { return root.screenKey() == "lock"; }));
  AuthResult other = await(root.model().signIn(members[1].email, members[1].password));
  ASSERT_TRUE(other.ok()) << other.message;
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + members[1].userId; }));
  EXPECT_EQ(root.shell()->navigation().current(), ModuleId::dashboard);
  root.model().signOut();
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; }));
  saveScreenshot(root, "sign-in-1024x640");
}

TEST_F(AppRootTest, TheModelWhileTheEngineIsClosed) {
  std::unique_ptr<EngineHost> host = boot();
  int calls = 0;
  EngineShellModel model(*host, [&](const QString&) { ++calls; });

  AuthResult result = await(model.signIn("admin@demo.morvanta.ng", "anything"));
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.failure, AuthFailure::noCredentials);
  EXPECT_EQ(result.message, "The local database is not open. Check the System screen for the reason.");
  EXPECT_EQ(await(model.unlock("1234", "U1")).failure, AuthFailure::noCredentials);
  EXPECT_FALSE(model.session());
  EXPECT_FALSE(model.permissions().allows("patients.search"));
  EXPECT_FALSE(model.sync().staleness);
  EXPECT_EQ(model.userCount(), 0);
  EXPECT_TRUE(model.recentUsers().empty());
  EXPECT_EQ(model.frame().sync.presentation.label, "Sync state unknown");
  EXPECT_EQ(model.frame().sync.tierLabel, "Alone");

  model.setWindowTitle("Morvanta HIS | Starting");
  model.setWindowTitle("Morvanta HIS | Starting");
  EXPECT_EQ(calls, 1);
  model.setWindowTitle("MDH HIS | Dashboard");
  EXPECT_EQ(calls, 2);
}

TEST_F(AppRootTest, ManyHostNotificationsGiveOneChange) {
  std::unique_ptr<EngineHost> host = boot();
  EngineShellModel model(*host);
  int changes = 0;
  QObject::connect(&model, &EngineShellModel::changed, [&] { ++changes; });
  host->clearSignInNotice();
  host->clearSignInNotice();
  host->clearSignInNotice();
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);
  host->clearSignInNotice();
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 2);
}

// A pass that finds the role as it was tells the screens once, at its end,
// not also when it starts: each notice reloads every open screen.
TEST_F(AppRootTest, ASyncPassGivesOneChange) {
  std::unique_ptr<EngineHost> host = boot();
  enrol(*host);
  await(host->poll());
  ASSERT_TRUE(host->isOpen()) << host->lastError().value_or("");
  ASSERT_TRUE(await(host->syncNow()));
  EngineShellModel model(*host);
  int changes = 0;
  QObject::connect(&model, &EngineShellModel::changed, [&] { ++changes; });
  for (int pass = 1; pass <= 2; ++pass) {
    ASSERT_TRUE(await(host->syncNow()));
    ASSERT_TRUE(until([&] { return changes >= pass; }));
    EXPECT_EQ(changes, pass);
  }
}

// A listener gone while its notice is still queued hears nothing, though
// the object it reported to lives on.
TEST_F(AppRootTest, ANoticeQueuedForAListenerThatHasGoneIsDropped) {
  std::unique_ptr<EngineHost> host = boot();
  QObject owner;
  int heard = 0;
  auto changes = std::make_unique<HostChanges>(*host, &owner, [&] { ++heard; });
  host->notifyListeners();
  changes.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(heard, 0);
}

TEST_F(AppRootTest, BackgroundStepsOfAnApprovedDevice) {
  std::unique_ptr<EngineHost> host = boot();
  enrol(*host);
  await(host->poll());
  ASSERT_TRUE(host->isOpen()) << host->lastError().value_or("");

  std::vector<long> syncs, checks;
  int second = 0;
  RootOptions options;
  options.syncNow = [&]() -> Task<void> {
    syncs.push_back(second);
    co_return;
  };
  options.checkForUpdate = [&]() -> Task<void> {
    checks.push_back(second);
    co_return;
  };
  AppRoot root(*host, loop_, options);
  root.timer().stop();
  for (second = 1; second <= 120; ++second) {
    root.tick();
    ASSERT_TRUE(until([&] { return !root.schedule().running(); }));
  }
  EXPECT_EQ(syncs, (std::vector<long>{30, 60, 90, 120}));
  EXPECT_EQ(checks, (std::vector<long>{60}));
  // The lease the devcloud issues is far from its end: no renewal closed or
  // changed anything, and the engine stayed open.
  EXPECT_TRUE(host->isOpen());
  EXPECT_EQ(root.screenKey(), "login");
}

// Each page the shell opens, by a click in the sidebar or on a page's button, finds
// the keyboard in its search field or its first field to type in; a page that puts it
// somewhere itself, or a person who put it in the top bar's search, keeps it there.
TEST_F(AppRootTest, APageShownWithTheKeyboardNowhereTakesItInItsFirstField) {
  std::unique_ptr<EngineHost> host = boot();
  enrol(*host);
  await(host->poll());
  receiveDemoFacility(*host);
  AppRoot root(*host, loop_);
  root.timer().stop();
  root.resize(1000, 900);
  root.show();
  QApplication::setActiveWindow(&root);
  const devcloud::DevCloud::DemoMember clerk = cloud_->demoMembers().at(4);
  ASSERT_TRUE(await(root.model().signIn(clerk.email, clerk.password)).ok());
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  AppShell* shell = root.shell();
  const auto focused = [&] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QWidget* w = root.focusWidget();
    return w ? w->objectName().toStdString() : std::string("<nowhere>");
  };
  const auto entry = [&](ModuleId id) { QTest::mouseClick(shell->sidebar()->entry(id), Qt::LeftButton); };

  entry(ModuleId::patients);
  EXPECT_EQ(focused(), "patients.search");
  entry(ModuleId::reception);
  auto* registerButton = root.findChild<QPushButton*>("reception.action.register");
  ASSERT_NE(registerButton, nullptr);
  QTest::mouseClick(registerButton, Qt::LeftButton);
  EXPECT_EQ(focused(), "register.surname");
  entry(ModuleId::patientQueue);
  EXPECT_EQ(focused(), "queue.search");
  // A page whose first field is a drop-down that filters it: a letter typed there
  // would change what the page shows.
  entry(ModuleId::appointments);
  ASSERT_NE(shell->page()->findChild<QComboBox*>("appointments.calendar"), nullptr);
  EXPECT_EQ(focused(), "<nowhere>");

  shell->topBar()->focusSearch();
  shell->open(ModuleId::patients);
  EXPECT_EQ(root.focusWidget(), shell->topBar()->searchField());
}

}  // namespace
}  // namespace morvanta
