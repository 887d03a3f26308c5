/*
 * Drives the system screen, the top bar's update chip and the software update dialog over a booted
 * host and a devcloud, and checks what they show. Most steps click a real button, then run the
 * event loop until the host's change has reached the widget, because checks and sync passes finish
 * on later turns. The order in each test matters: a host is enrolled before its engine can open,
 * and the demo facility is received before its members sign in. Screenshots are saved at the
 * states worth looking at.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "features/shell/engine_shell_model.h"
#include "features/shell/top_bar.h"
#include "features/system/system_screen.h"
#include "features/update/software_update_dialog.h"
#include "features/update/update_chip.h"
#include "support/app_host_fixture.h"
#include "theming/theme.h"
#include "widgets/kit.h"
#include "widgets/staleness_banner.h"

namespace morvanta {
namespace {

class SystemScreenTest : public test::AppHostTest {
 protected:
  // Reads the screen's own list of lines rather than its labels. A label with no line gives
  // "(absent)", so a test can tell a line left out from one whose value is empty.
  static std::string line(const SystemScreen& screen, const std::string& label) {
    for (const SystemLine& l : screen.lines()) {
      if (l.label == label) return l.value;
    }
    return "(absent)";
  }
  // Reads the labels actually drawn, where line() reads the data behind them. Their number shows
  // that the page has a row for each line: nine as a rule, ten with the test instance.
  static QStringList shownValues(const SystemScreen& screen) {
    QStringList out;
    for (QLabel* l : screen.findChildren<QLabel*>("system.lineValue")) out << l->text();
    return out;
  }
};

TEST_F(SystemScreenTest, AClosedEngine) {
  // Booted but never enrolled, so the engine stays closed and the page has to do without a
  // database.
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_TRUE(host->snapshot());
  EngineShellModel model(*host);
  SystemScreen screen(model, loop_, {});
  applyTheme(&screen);
  screen.resize(1000, 760);
  screen.show();
  // Its progress until the loop's next turn, which draws the page.
  EXPECT_TRUE(screen.loading());
  // One turn of the loop is enough to draw the page; before it the screen still reports that it is
  // loading.
  QCoreApplication::processEvents();
  EXPECT_FALSE(screen.loading());
  EXPECT_EQ(line(screen, "Database"), "closed");
  EXPECT_EQ(line(screen, "LAN"), "off");
  EXPECT_TRUE(line(screen, "Sync").starts_with("none yet")) << line(screen, "Sync");
  EXPECT_EQ(line(screen, "Capabilities"), "none");
  EXPECT_EQ(line(screen, "Lease"), "no issuer · expires unknown");
  EXPECT_EQ(line(screen, "Test instance"), "(absent)");
  EXPECT_EQ(shownValues(screen).size(), 9);
  auto* banner = screen.findChild<StalenessBanner*>();
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->presentation().detail, "The database is not open.");
  EXPECT_NE(screen.button(SystemAction::refresh), nullptr);
  EXPECT_EQ(screen.button(SystemAction::install), nullptr);
  saveScreenshot(screen, "system-closed");
  // Nobody is signed in: no test action.
  EXPECT_EQ(screen.button(SystemAction::testEvent), nullptr);
}

TEST_F(SystemScreenTest, AnOpenEngineFollowsTheHost) {
  // Comes back as the start of the "Test instance" line once the administrator signs in.
  setEnv("MORVANTA_INSTANCE", "ward-b");
  std::unique_ptr<EngineHost> host = boot();
  EngineShellModel model(*host);
  // The sync callback is a real pass here, because this test presses "Sync now"; the other tests
  // hand the screen an empty one.
  SystemScreen screen(model, loop_, [&] { return model.syncNow(); });
  applyTheme(&screen);
  screen.resize(1000, 760);
  screen.show();
  enrol(*host);
  // The screen's own button asks the platform, which opens the engine.
  QTest::mouseClick(screen.button(SystemAction::refresh), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return host->isOpen(); })) << host->lastError().value_or("");
  // A wait of its own: the host being open does not yet mean that the screen has redrawn its
  // lines.
  ASSERT_TRUE(until([&] { return line(screen, "Database") != "closed"; }));
  EXPECT_EQ(line(screen, "Database"),
            "open (encrypted), " + std::to_string(host->eventCount()) + " events, " + host->dbFile().string());
  EXPECT_EQ(line(screen, "Device"), host->snapshot()->deviceId.value_or("?"));
  EXPECT_NE(line(screen, "Capabilities"), "none");
  EXPECT_TRUE(line(screen, "LAN").starts_with("station · no server · ")) << line(screen, "LAN");
  // The test actions are an administrator's, not those of whoever is at the desk.
  receiveDemoFacility(*host);
  const std::vector<devcloud::DevCloud::DemoMember> members = cloud_->demoMembers();
  // Signs the last member out, signs the next in and waits until the page names them. Without that
  // wait the checks that follow could read the page of the member before.
  const auto signedInAs = [&](std::size_t member) {
    host->signOutUser();
    ASSERT_TRUE(await(model.signIn(members.at(member).email, members.at(member).password)).ok());
    ASSERT_TRUE(until([&] { return line(screen, "Signed in").starts_with(members.at(member).name); }));
  };
  // Member 1 is the doctor and 4 the records clerk. Neither gets the test instance line or the
  // test event button, so the rows stay at nine.
  for (std::size_t clerkOrDoctor : {1u, 4u}) {
    signedInAs(clerkOrDoctor);
    EXPECT_EQ(line(screen, "Test instance"), "(absent)");
    EXPECT_EQ(screen.button(SystemAction::testEvent), nullptr);
    EXPECT_EQ(shownValues(screen).size(), 9);
  }
  signedInAs(0);
  EXPECT_EQ(line(screen, "Test instance"), "ward-b · LAN port 47443 · this is not a hospital installation");
  EXPECT_EQ(shownValues(screen).size(), 10);

  // The sign-ins wrote events of their own: only the pings are counted.
  const auto pings = [&] {
    // Asks the database itself, not the screen. COUNT(*) gives one row even when nothing matches,
    // so a single step is enough before the value is read.
    Statement count = host->services().database->prepare("SELECT COUNT(*) FROM events WHERE event_type = 'sim.ping'");
    count.step();
    return count.int64(0);
  };
  QTest::mouseClick(screen.button(SystemAction::testEvent), Qt::LeftButton);
  // Checked with no wait in between: the click has written the event by the time it returns.
  EXPECT_EQ(pings(), 1);
  // The separator is part of the text looked for, so " · 10 waiting" is not taken for " · 0
  // waiting".
  ASSERT_TRUE(until([&] { return line(screen, "Sync").find(" · 0 waiting") == std::string::npos; }))
      << line(screen, "Sync");
  saveScreenshot(screen, "system-open");

  // "Sync now" runs a pass against the platform: the event leaves and the
  // line names the tier.
  QTest::mouseClick(screen.button(SystemAction::syncNow), Qt::LeftButton);
  // The label changes within the click itself; the pass runs on later turns, which the next wait
  // gives it.
  EXPECT_EQ(screen.button(SystemAction::syncNow)->text(), "Syncing\u2026");
  ASSERT_TRUE(until([&] { return line(screen, "Sync").starts_with("cloud · "); })) << line(screen, "Sync");
  EXPECT_NE(line(screen, "Sync").find(" · 0 waiting · green"), std::string::npos) << line(screen, "Sync");
  // It says when it is done, and the button is itself again.
  ASSERT_TRUE(until([&] { return screen.button(SystemAction::syncNow)->text() == "Sync now"; }));
  ASSERT_NE(Snackbar::current(&screen), nullptr);
  // The message repeats the Sync line as it stands after the pass, so the two must agree to the
  // letter.
  EXPECT_EQ(Snackbar::current(&screen)->text().toStdString(), "Synced: " + line(screen, "Sync"));
  saveScreenshot(screen, "system-synced");
}

TEST_F(SystemScreenTest, ADownloadedReleaseOffersItsInstall) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = boot();
  enrol(*host);
  await(host->poll());
  ASSERT_TRUE(host->isOpen()) << host->lastError().value_or("");
  devcloud::DevCloud::Release release;
  release.version = "0.2.0";
  release.build = 2;
  // The blank line and the spaces around the second note are deliberate: the dialog is expected to
  // drop both and show two plain lines.
  release.notes = "Receipts print faster.\n\n  Lab results show their units.  ";
  cloud_->publishRelease(release);

  EngineShellModel model(*host);
  SystemScreen screen(model, loop_, {});
  applyTheme(&screen);
  screen.resize(1000, 760);
  screen.show();
  QCoreApplication::processEvents();
  // The release is published already, yet no install is offered until the device has checked and
  // downloaded it.
  EXPECT_EQ(screen.button(SystemAction::install), nullptr);
  QTest::mouseClick(screen.button(SystemAction::checkUpdates), Qt::LeftButton);
  EXPECT_EQ(screen.button(SystemAction::checkUpdates)->text(), "Checking\u2026");
  // The button does not exist until the download is done, so the wait is for a pointer and not for
  // an enabled state.
  ASSERT_TRUE(until([&] { return screen.button(SystemAction::install) != nullptr; })) << host->updateLine();
  EXPECT_EQ(line(screen, "Update"), "version 0.2.0 (build 2) is downloaded and ready to install");
  ASSERT_TRUE(until([&] { return screen.button(SystemAction::checkUpdates)->text() == "Check for updates"; }));
  ASSERT_NE(Snackbar::current(&screen), nullptr);
  EXPECT_EQ(Snackbar::current(&screen)->text(),
            "Checked for updates: version 0.2.0 (build 2) is downloaded and ready to install");
  saveScreenshot(screen, "system-update-downloaded");

  // The top bar's chip offers it and opens the dialog.
  TopBar bar;
  applyTheme(&bar);
  bar.resize(1000, 64);
  // The bar is made after the download and takes its state from this one frame, so the chip is
  // there at the first refresh.
  bar.refresh(model.frame());
  bar.show();
  EXPECT_FALSE(bar.updateChip()->isHidden());
  EXPECT_EQ(bar.updateChip()->text(), "Update to 0.2.0");
  std::vector<UserAction> chosen;
  QObject::connect(&bar, &TopBar::userAction, [&](UserAction a) { chosen.push_back(a); });
  QTest::mouseClick(bar.updateChip(), Qt::LeftButton);
  // Comparing the whole list also proves that one click sends one action. The bar only reports the
  // choice; the test makes the dialog itself below.
  EXPECT_EQ(chosen, std::vector<UserAction>{UserAction::update});
  saveScreenshot(bar, "top-bar-update-chip");

  SoftwareUpdateDialog dialog(model, loop_);
  applyTheme(&dialog);
  dialog.show();
  EXPECT_EQ(dialog.findChild<QLabel*>("update.heading")->text(), "Version 0.2.0 is available");
  EXPECT_EQ(dialog.findChild<QLabel*>("update.notesText")->text(),
            "Receipts print faster.\nLab results show their units.");
  ASSERT_NE(dialog.button(UpdateButton::install), nullptr);
  EXPECT_TRUE(dialog.button(UpdateButton::install)->isEnabled());
  EXPECT_EQ(dialog.findChild<QLabel*>("update.upToDate"), nullptr);
  saveScreenshot(dialog, "update-dialog-ready");
}

TEST_F(SystemScreenTest, TheUpdateChipAndDialog) {
  // The chip needs no host: it draws whatever status it is handed, so each phase is set by hand.
  UpdateChip chip;
  UpdateStatus status;
  status.installedVersion = "0.1.0";
  status.installedBuild = 1;
  chip.refresh(status);
  // With an installed version but none available there is nothing to offer, and the chip hides
  // itself.
  EXPECT_TRUE(chip.isHidden());
  status.availableVersion = "0.2.0";
  status.availableBuild = 2;
  status.phase = UpdatePhase::downloading;
  // Chosen to tell cutting from rounding: 0.429 is 42.9 per cent, shown as 42% where rounding
  // would give 43%.
  status.progress = 0.429;
  chip.refresh(status);
  EXPECT_FALSE(chip.isHidden());
  EXPECT_EQ(chip.text(), "Downloading 0.2.0 · 42%");
  saveScreenshot(chip, "update-chip-downloading");
  status.phase = UpdatePhase::ready;
  // A required update outranks the ready phase: the chip turns red and drops the version from its
  // text.
  status.required = true;
  chip.refresh(status);
  EXPECT_EQ(chip.text(), "Update required");
  // Before "::" only namespaces and types are looked up, so the local variable named status does
  // not get in the way.
  EXPECT_EQ(chip.shown().colour, status::red);
  saveScreenshot(chip, "update-chip-required");

  // The dialog of a device that has not checked yet.
  std::unique_ptr<EngineHost> host = boot();
  EngineShellModel model(*host);
  SoftwareUpdateDialog dialog(model, loop_);
  applyTheme(&dialog);
  dialog.show();
  EXPECT_EQ(dialog.findChild<QLabel*>("update.status")->text(),
            "Not checked yet. This computer checks a minute after it starts and every fifteen minutes.");
  EXPECT_EQ(dialog.findChild<QLabel*>("update.upToDate")->text(), "This computer is up to date");
  ASSERT_NE(dialog.button(UpdateButton::close), nullptr);
  EXPECT_TRUE(dialog.button(UpdateButton::check)->isEnabled());
  EXPECT_EQ(dialog.button(UpdateButton::install), nullptr);
  saveScreenshot(dialog, "update-dialog-not-checked");

  QTest::mouseClick(dialog.button(UpdateButton::close), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
}

// The dialog's own "Check for updates" runs a check, and through the check's
// phases the dialog keeps the height its lines need: it once shrank to a
// blank strip at the first refresh.
TEST_F(SystemScreenTest, TheUpdateDialogKeepsItsLayoutThroughACheck) {
  std::unique_ptr<EngineHost> host = boot();
  enrol(*host);
  await(host->poll());
  ASSERT_TRUE(host->isOpen()) << host->lastError().value_or("");
  EngineShellModel model(*host);
  SoftwareUpdateDialog dialog(model, loop_);
  applyTheme(&dialog);
  dialog.show();
  // Counts the model's change signals, both to know that the check has begun to report and to say
  // in a failure after which refresh the height went wrong.
  int refreshes = 0;
  QObject::connect(&model, &EngineShellModel::changed, &dialog, [&] { ++refreshes; });
  // Runs the loop first so that pending layout work is done, then asks the layout what height it
  // needs at the dialog's present width, since wrapped lines grow taller as the width shrinks.
  auto keepsItsHeight = [&] {
    QCoreApplication::processEvents();
    auto* content = dialog.findChild<QWidget*>("update.content");
    const int needed = content->layout()->totalHeightForWidth(dialog.width());
    EXPECT_GE(dialog.height(), needed) << "after " << refreshes << " refreshes";
    EXPECT_TRUE(dialog.findChild<QLabel*>("update.status")->isVisible());
  };
  keepsItsHeight();
  const QString before = dialog.findChild<QLabel*>("update.status")->text();
  QTest::mouseClick(dialog.button(UpdateButton::check), Qt::LeftButton);
  keepsItsHeight();
  // The height is checked at every turn of the wait, so a dialog that shrinks only between two
  // phases is caught too. At least one refresh is required, or a button still enabled just after
  // the click could end the wait early. The button is looked up afresh and tested for null each
  // time.
  ASSERT_TRUE(until([&] {
    keepsItsHeight();
    return refreshes > 0 && dialog.button(UpdateButton::check) && dialog.button(UpdateButton::check)->isEnabled();
  })) << refreshes << " refreshes; " << dialog.findChild<QLabel*>("update.status")->text().toStdString();
  // The check ran: the line names its time (this devcloud offers no releases).
  EXPECT_NE(dialog.findChild<QLabel*>("update.status")->text(), before);
  saveScreenshot(dialog, "update-dialog-checked");
  QTest::mouseClick(dialog.button(UpdateButton::close), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace morvanta
