/*
 * Drives the lock screen the way a person would: members sign in, the machine locks, and the tests
 * type PINs and click tiles, then read the labels back. The usual path is to open a host, receive
 * the demo facility, sign members in, lock, and wait until the root's screen key names the screen
 * that is up. That key is "lock", "login" or "shell:" with a user id, so it also tells who got in.
 * Later tests carry shell state across a lock: dialogs, the page stack, a half typed report and
 * the idle time. The last two check formatting rules with no host or window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "features/incidents/report_incident_dialog.h"
#include "features/lock/lock_screen.h"
#include "features/shell/app_shell.h"
#include "features/shell/top_bar.h"
#include "host/host_environment.h"
#include "registry/patient_registry.h"
#include "shell/status_colours.h"
#include "core/format.h"
#include "support/screen_fixture.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

using Member = devcloud::DevCloud::DemoMember;

// The co_return is never reached, but it makes this a coroutine, so the exception is raised inside
// the task's body. Without it the throw would leave the call itself, before the caller had a task
// to wait on. The text is taken by value, so the coroutine keeps its own copy.
Task<AuthResult> breaks(std::string why) {
  throw std::runtime_error(why);
  co_return AuthResult{};
}

// The steps the lock tests share. A failed ASSERT in the void helpers ends only that helper, not
// the test that called it. lockOf returns a value, which ASSERT does not allow, so it uses EXPECT.
class LockScreenTest : public test::ScreenTest {
 protected:
  // Each member signs in fully, then the machine locks.
  void signInAndLock(EngineHost& host, const std::vector<Member>& members) {
    // This model lasts only for the call. What the tests build on is what the sign-ins leave in
    // the host, which a root or model made later reads again.
    EngineShellModel model(host);
    for (const Member& m : members) {
      AuthResult r = await(model.signIn(m.email, m.password));
      ASSERT_TRUE(r.ok()) << r.message;
      // Locking after each member lets the next one sign in from a locked machine, and leaves the
      // host locked for the AppRoot built afterwards. With an empty list nothing is locked.
      model.lock();
    }
  }
  LockScreen* lockOf(AppRoot& root) {
    EXPECT_TRUE(until([&] { return root.screenKey() == "lock"; })) << root.screenKey();
    auto* lock = qobject_cast<LockScreen*>(root.current());
    EXPECT_NE(lock, nullptr);
    // The recent users are an optional: no value until the list has loaded, and an empty list when
    // nobody is recent. Waiting for the value lets callers dereference it, even when it holds no
    // users.
    EXPECT_TRUE(until([&] { return lock->recentUsers().has_value(); }));
    return lock;
  }
  // The member signed in at the root, shown at the runner's size, in the shell.
  void openShell(AppRoot& root, const Member& m) {
    showAt(root, 1280, 720);
    // Signing in through the root's own model is what moves this root to the shell. The wait then
    // checks for this member's shell, not just any shell.
    ASSERT_TRUE(await(root.model().signIn(m.email, m.password)).ok());
    ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + m.userId; }));
  }
  void unlockWith(LockScreen* lock, const char* pin) {
    // With the last argument true the PIN is submitted as well as typed. Leave it out to fill the
    // field and submit separately.
    type(lock, "lock.pin", pin, true);
    // No longer busy means the attempt was answered, not that it was accepted. Callers go on to
    // check the error line or the screen key.
    ASSERT_TRUE(until([&] { return !lock->busy(); }));
  }
};

// Takes one member through the whole count: a PIN that is too short, four wrong ones, the fifth
// that locks for 15 minutes, the right PIN refused, and the same PIN accepted once the lock is
// over.
TEST_F(LockScreenTest, FourWrongPinsThenTheFifthThenTheLockLapses) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const Member ada = cloud_->demoMembers().front();
  signInAndLock(*host, {ada});
  std::vector<std::string> titles;
  RootOptions options;
  // The callback holds a reference to titles, so titles is declared before the root and outlives
  // it.
  options.setTitle = [&](const QString& t) { titles.push_back(t.toStdString()); };
  AppRoot root(*host, loop_, options);
  showAt(root, 1280, 720);
  LockScreen* lock = lockOf(root);
  EXPECT_EQ(titles.back(), host->branding().shortName + " HIS | Locked");

  // The one recent user is picked at once, the PIN field focused.
  ASSERT_EQ(lock->recentUsers()->size(), 1u);
  ASSERT_TRUE(lock->selected());
  EXPECT_TRUE(shown(lock, "lock.card"));
  EXPECT_EQ(text(lock, "lock.pinFor").toStdString(), "PIN for " + ada.name);
  ASSERT_TRUE(until([&] { return lock->pinField()->hasFocus(); }));
  EXPECT_EQ(lock->pinField()->placeholderText(), "\u00B7\u00B7\u00B7\u00B7");
  EXPECT_EQ(text(lock, "tile.seen"), "Signed in just now");
  // Nothing above the refusals moves as they come, however long they are.
  const std::string tile = "lock.user." + ada.userId;
  // Pending events run first so that a waiting relayout is done before measuring. The position is
  // taken in the root's coordinates, so a shift in any widget between the tile and the root shows
  // up too.
  const auto tileAt = [&] {
    QCoreApplication::processEvents();
    return find(lock, tile.c_str())->mapTo(&root, QPoint(0, 0));
  };
  const QPoint tileBefore = tileAt();

  // Digits only, at most six.
  type(lock, "lock.pin", "12ab3456789");
  // The letters a and b are dropped, 1 to 6 fill the field, and 7, 8 and 9 find no room.
  EXPECT_EQ(lock->pinField()->text(), "123456");
  // Two digits are refused as too short and do not use up an attempt: the first wrong PIN below
  // still reports 4 left.
  unlockWith(lock, "12");
  EXPECT_EQ(text(lock, "lock.error"), "Enter your 4-digit PIN.");
  EXPECT_TRUE(lock->pinField()->text().isEmpty());  // the next attempt is not appended to these

  // Gives a four-digit PIN sure to differ from the member's own, whatever the demo data holds.
  const std::string wrong = ada.pin == "0000" ? "1111" : "0000";
  for (int attempt = 1; attempt <= 4; ++attempt) {
    unlockWith(lock, wrong.c_str());
    EXPECT_TRUE(lock->pinField()->text().isEmpty());
    EXPECT_TRUE(shown(lock, "lock.error"));
    // Attempt 1 leaves 4 and attempt 4 leaves 1, so the loop covers both the plural and the
    // singular wording.
    const int left = 5 - attempt;
    // The count shows once, in the refusal's sentence.
    EXPECT_EQ(text(lock, "lock.error").toStdString(), "The PIN is not right. " + std::to_string(left) +
                                                          (left == 1 ? " attempt" : " attempts") +
                                                          " left before it locks.");
    EXPECT_FALSE(shown(lock, "lock.attemptsLeft"));
    EXPECT_FALSE(shown(lock, "lock.lockedUntil"));
    // Focus must stay in the field so the next attempt can be typed without a click.
    EXPECT_TRUE(lock->pinField()->hasFocus());
  }
  // Typing and clicking are separate here so the button can be read while the check is still
  // running. unlockWith would return only after that state had passed.
  type(lock, "lock.pin", wrong.c_str());
  click(lock, "lock.submit");
  auto* submit = find<QPushButton>(lock, "lock.submit");
  EXPECT_EQ(submit->text(), "Checking\u2026");
  EXPECT_FALSE(submit->isEnabled());
  ASSERT_TRUE(until([&] { return !lock->busy(); }));
  EXPECT_EQ(text(lock, "lock.error"),
            "Five wrong PINs: the PIN is locked for 15 minutes. Sign in with your password to continue now.");
  EXPECT_FALSE(shown(lock, "lock.attemptsLeft"));
  ASSERT_TRUE(shown(lock, "lock.lockedUntil"));
  EXPECT_TRUE(text(lock, "lock.lockedUntil").startsWith("PIN locked until "));
  // This refusal is the longest text and comes with the extra locked-until line, so it is the
  // hardest case for a layout that must not move.
  EXPECT_EQ(tileAt(), tileBefore);
  saveScreenshot(root, "lock-pin-locked-1280x720");

  // Still locked: even the right PIN is refused.
  unlockWith(lock, ada.pin.c_str());
  EXPECT_EQ(root.screenKey(), "lock");
  EXPECT_TRUE(shown(lock, "lock.lockedUntil"));
  // Both lines name one time, the facility's "HH:MM".
  const QRegularExpressionMatch waitUntil =
      QRegularExpression("or wait until (\\d\\d:\\d\\d)\\.$").match(text(lock, "lock.error"));
  // The match is asserted first because captured(1) is an empty string when nothing matched, which
  // would make the next comparison fail with a misleading message.
  ASSERT_TRUE(waitUntil.hasMatch()) << text(lock, "lock.error").toStdString();
  EXPECT_EQ(text(lock, "lock.lockedUntil"), "PIN locked until " + waitUntil.captured(1));

  // Sixteen minutes on, the lock has lapsed and the right PIN opens the shell.
  const Instant now = host->clock().deviceNow();
  // Teaches the host's clock that the time is 16 minutes ahead of the device, which passes the
  // 15-minute lock without waiting for it.
  host->clock().learnOffset(now + std::chrono::minutes(16), now);
  unlockWith(lock, ada.pin.c_str());
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + ada.userId; })) << root.screenKey();
}

TEST_F(LockScreenTest, TilesOfTwoRecentUsersAndPickingAnother) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const std::vector<Member> members = cloud_->demoMembers();
  ASSERT_GE(members.size(), 2u);
  // The order matters: members[1] signs in last, so that member heads the recent list below.
  signInAndLock(*host, {members[0], members[1]});
  AppRoot root(*host, loop_);
  showAt(root, 1280, 720);
  LockScreen* lock = lockOf(root);
  ASSERT_EQ(lock->recentUsers()->size(), 2u);
  // Most recently seen first; nobody picked, no card.
  EXPECT_EQ(lock->recentUsers()->front().userId, members[1].userId);
  EXPECT_FALSE(lock->selected());
  EXPECT_FALSE(shown(lock, "lock.card"));
  saveScreenshot(root, "lock-1280x720");

  const std::string first = "lock.user." + members[0].userId, second = "lock.user." + members[1].userId;
  // The tiles stay where they are as the card and its refusal appear.
  const auto tileAt = [&] {
    QCoreApplication::processEvents();
    return find(lock, first.c_str())->mapTo(&root, QPoint(0, 0));
  };
  const QPoint before = tileAt();
  QTest::mouseClick(find(lock, first.c_str()), Qt::LeftButton);
  ASSERT_TRUE(lock->selected());
  EXPECT_EQ(lock->selected()->userId, members[0].userId);
  EXPECT_EQ(tileAt(), before);
  // Two digits bring up a refusal by length alone, so the layout can be checked without spending
  // one of the member's attempts.
  unlockWith(lock, "98");
  EXPECT_TRUE(shown(lock, "lock.error"));
  EXPECT_EQ(tileAt(), before);
  saveScreenshot(root, "lock-picked-1280x720");
  QTest::mouseClick(find(lock, second.c_str()), Qt::LeftButton);
  EXPECT_EQ(lock->selected()->userId, members[1].userId);
  // A refusal belongs to the member it was given to, so picking another tile must clear it.
  EXPECT_FALSE(shown(lock, "lock.error"));
  EXPECT_EQ(text(lock, "lock.pinFor").toStdString(), "PIN for " + members[1].name);

  unlockWith(lock, members[1].pin.c_str());
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + members[1].userId; })) << root.screenKey();
}

TEST_F(LockScreenTest, NobodyRecentLeavesOnlyTheWayToSignIn) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  // Puts the lock up though nobody has signed in on this host, which gives a loaded but empty
  // recent list.
  host->showLock();
  AppRoot root(*host, loop_);
  showAt(root, 1280, 720);
  LockScreen* lock = lockOf(root);
  EXPECT_TRUE(lock->recentUsers()->empty());
  EXPECT_TRUE(shown(lock, "lock.noRecent"));
  EXPECT_FALSE(shown(lock, "lock.card"));
  // Without a pick a submit does nothing.
  lock->submit();
  // Checked with no wait in between: an unlock that had started would already show as busy.
  EXPECT_FALSE(lock->busy());
  click(lock, "lock.someoneElse");
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; }));
}

TEST_F(LockScreenTest, AnUnlockThatBreaksLeavesTheCardUsable) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const Member ada = cloud_->demoMembers().front();
  signInAndLock(*host, {ada});
  EngineShellModel model(*host);
  LockInputs inputs;
  // The screen is built without a root, and its unlock is replaced by a task that fails with an
  // exception instead of returning a refusal. The user and PIN passed in are ignored.
  inputs.unlock = [](std::string, std::string) { return breaks("The credential store could not be read."); };
  LockScreen lock(model, loop_, std::move(inputs));
  showAt(lock, 1280, 720);
  // The only recent user is picked by the screen itself once the list has loaded, and a submit
  // before that would do nothing.
  ASSERT_TRUE(until([&] { return lock.selected().has_value(); }));
  // Four digits get past the length check and reach the replaced unlock. A shorter PIN would be
  // refused earlier with another message.
  unlockWith(&lock, "2468");
  EXPECT_EQ(text(&lock, "lock.error"), "The credential store could not be read.");
  EXPECT_TRUE(find<QPushButton>(&lock, "lock.submit")->isEnabled());
  EXPECT_TRUE(lock.pinField()->text().isEmpty());
}

TEST_F(LockScreenTest, TheShellsDialogsCloseWhenTheMachineLocks) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const Member ada = cloud_->demoMembers().front();
  AppRoot root(*host, loop_);
  openShell(root, ada);
  // Declared after the root, its parent, so it is destroyed first and the parent never tries to
  // delete an object on the stack.
  PopupDialog dialog(&root);
  dialog.show();
  host->lockScreen("idle");
  ASSERT_TRUE(until([&] { return root.screenKey() == "lock"; }));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Unlocking goes back to the page the member was on, with the pages under
// it for Back; whoever signs in after someone else's lock starts on the
// dashboard.
TEST_F(LockScreenTest, UnlockingReturnsTheMemberToTheirPageAndNobodyElse) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const std::vector<Member> members = cloud_->demoMembers();
  const Member& ada = members.front();
  AppRoot root(*host, loop_);
  openShell(root, ada);
  RegistrationForm form;
  form.surname = "Okonkwo";
  form.otherNames = "Emeka";
  form.dateOfBirth = "1975-11-02";
  form.sex = "male";
  form.residentialAddress = "7 Ring Road, Ibadan";
  form.phone = "0803 000 0301";
  // Needs the session that openShell started, since the patient is registered in the signed-in
  // member's name.
  const std::string patient = host->services().registry->registerPatient(form, host->session()->actor()).patientId;
  root.shell()->open(ModuleId::staff);
  root.shell()->openPatient(patient);
  // A copy, so the stack can be compared after the lock. It holds staff with the patient's page on
  // top, and going back later must therefore land on staff.
  const std::vector<ShellRoute> left = root.shell()->navigation().stack();
  ASSERT_EQ(left.size(), 2u);
  host->lockScreen("idle");
  unlockWith(lockOf(root), ada.pin.c_str());
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + ada.userId; })) << root.screenKey();
  EXPECT_EQ(root.shell()->navigation().stack(), left);
  EXPECT_EQ(root.shell()->navigation().current(), ModuleId::patients);
  EXPECT_TRUE(root.model().lastTitle().value_or("").ends_with("Patient Profile"));
  ASSERT_TRUE(root.shell()->back());
  EXPECT_EQ(root.shell()->navigation().top().module, ModuleId::staff);

  host->lockScreen("idle");
  ASSERT_TRUE(until([&] { return root.screenKey() == "lock"; }));
  // Another member signs in with a password over the first one's lock, and must not inherit the
  // pages left open.
  const Member& tunde = members.at(1);
  ASSERT_TRUE(await(root.model().signIn(tunde.email, tunde.password)).ok());
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + tunde.userId; })) << root.screenKey();
  EXPECT_EQ(root.shell()->navigation().current(), ModuleId::dashboard);
}

// The top bar's search says at once, and after an unlock, that patient
// search is not in the member's role; the search box laid over the field
// does not put its own hint there for the first frame.
TEST_F(LockScreenTest, ARoleWithoutPatientSearchIsToldSoFromTheFirstFrame) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const std::vector<Member> members = cloud_->demoMembers();
  const auto accountant = std::find_if(members.begin(), members.end(), [](const Member& m) { return m.role == "Accountant"; });
  ASSERT_NE(accountant, members.end());
  AppRoot root(*host, loop_);
  openShell(root, *accountant);
  // Goes through the root each time it is called, so the reading after the unlock comes from the
  // shell shown then.
  const auto hint = [&] { return root.shell()->topBar()->searchField()->placeholderText().toStdString(); };
  EXPECT_EQ(hint(), "Patient search is not in your role");
  host->lockScreen("idle");
  unlockWith(lockOf(root), accountant->pin.c_str());
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + accountant->userId; }));
  EXPECT_EQ(hint(), "Patient search is not in your role");
}

// A report half typed when the machine locks comes back to its member when
// they unlock, and to nobody else; another member's own draft does not
// take its place.
TEST_F(LockScreenTest, AHalfTypedReportComesBackToItsMemberOnly) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const std::vector<Member> members = cloud_->demoMembers();
  const Member& ada = members.front();
  const Member& tunde = members.at(1);
  AppRoot root(*host, loop_);
  // Finds the open report form, or null if there is none. It is a window of its own, so it is
  // looked up among the top-level widgets and not under the page. Hidden ones are skipped, since a
  // closed dialog may still exist.
  const auto reportDialog = [&]() -> ReportIncidentDialog* {
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<ReportIncidentDialog*>(w);
      if (d && d->isVisible()) return d;
    }
    return nullptr;
  };
  const auto openReport = [&] {
    root.shell()->open(ModuleId::incidents);
    // The page's button may not be there as soon as the page opens, so it is waited for before the
    // click.
    ASSERT_TRUE(until([&] { return find(root.shell()->page(), "incidents.report") != nullptr; }));
    click(root.shell()->page(), "incidents.report");
    ASSERT_TRUE(until([&] { return reportDialog() != nullptr; }));
  };
  const auto typeReport = [&](const char* where, const char* what) {
    type(reportDialog(), "incident.where", where);
    auto* text = reportDialog()->findChild<QPlainTextEdit*>("incident.what");
    text->setFocus();
    QTest::keyClicks(text, what);
  };
  const auto lockNow = [&] {
    host->lockScreen("idle");
    ASSERT_TRUE(until([&] { return root.screenKey() == "lock"; }));
    // The lock must take the form off the screen, or the next person at the desk could read it.
    ASSERT_EQ(reportDialog(), nullptr);
  };
  openShell(root, ada);
  openReport();
  // She starts typing three minutes after she opened the form.
  const Instant at = host->clock().deviceNow();
  // Both clock changes in this test are measured from the same "at", so the second replaces this
  // one and does not add to it.
  host->clock().learnOffset(at + std::chrono::minutes(3), at);
  typeReport("Ward B", "A patient slipped by the sink.");
  lockNow();

  // Someone else at the desk: an empty form, and what they type is theirs.
  ASSERT_TRUE(await(root.model().signIn(tunde.email, tunde.password)).ok());
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + tunde.userId; }));
  openReport();
  EXPECT_EQ(find<QLineEdit>(reportDialog(), "incident.where")->text(), "");
  // Ada's draft is being held at this point, so this shows it is matched to its member and not
  // given to whoever signs in next.
  EXPECT_FALSE(reportDialog()->restoredAfterLock());
  typeReport("Theatre", "A swab count was short.");
  lockNow();

  // Ada again, seven minutes after she typed: in Incidents her report opens on
  // its own with what she typed, its minutes counted from when she typed them.
  host->clock().learnOffset(at + std::chrono::minutes(10) + std::chrono::seconds(20), at);
  LockScreen* lock = lockOf(root);
  // With two recent users nobody is picked in advance, so her tile has to be clicked before the
  // PIN.
  QTest::mouseClick(find(lock, ("lock.user." + ada.userId).c_str()), Qt::LeftButton);
  unlockWith(lock, ada.pin.c_str());
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + ada.userId; })) << root.screenKey();
  root.shell()->open(ModuleId::incidents);
  ASSERT_TRUE(until([&] { return reportDialog() != nullptr; }));
  EXPECT_TRUE(reportDialog()->restoredAfterLock());
  EXPECT_EQ(find<QLineEdit>(reportDialog(), "incident.where")->text(), "Ward B");
  EXPECT_EQ(reportDialog()->findChild<QPlainTextEdit*>("incident.what")->toPlainText(), "A patient slipped by the sink.");
  EXPECT_EQ(find<QLineEdit>(reportDialog(), "incident.minutesAgo")->text(), "7");
  EXPECT_TRUE(shown(reportDialog(), "incident.kept"));
}

// A form in a dialog is work in the shell: the nurse typing a long entry there
// is not idle, and the lock would take the dialog and what was typed with it.
TEST_F(LockScreenTest, TypingInAShellsDialogKeepsTheMachineAwake) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const Member ada = cloud_->demoMembers().front();
  AppRoot root(*host, loop_);
  openShell(root, ada);
  ASSERT_NE(host->idleLock(), nullptr);
  PopupDialog dialog(root.shell()->page());
  auto* field = new QLineEdit(&dialog);
  dialog.show();
  const auto quietFor = [&] { return host->idleLock()->idleFor(); };
  // One pass for the keyboard and one for the mouse. Each first lets the idle time reach 300 ms,
  // so a reading below 300 ms afterwards can only mean that the input reset it.
  for (const bool typed : {true, false}) {
    QTest::qWait(300);
    ASSERT_GE(quietFor(), std::chrono::milliseconds(300));
    if (typed) {
      QTest::keyClick(field, Qt::Key_A);
    } else {
      QTest::mouseMove(field, QPoint(5, 5));
      QTest::mouseClick(field, Qt::LeftButton);
    }
    EXPECT_LT(quietFor(), std::chrono::milliseconds(300)) << typed;
  }
}

TEST(LockRules, PinHintFollowsTheSettingHeldToFourToSix) {
  struct Case {
    Json settings;
    int digits;
  };
  // A missing length or one that is not a number, such as "six", gives 4, while the text "6" is
  // read as 6. Numbers out of range go to the nearest end: 3 becomes 4 and 9 becomes 6.
  const std::vector<Case> cases = {
      {Json::object(), 4},       {{{"pin_length", 4}}, 4},   {{{"pin_length", 5}}, 5},
      {{{"pin_length", "6"}}, 6}, {{{"pin_length", "six"}}, 4}, {{{"pin_length", 3}}, 4},
      {{{"pin_length", 9}}, 6},
  };
  for (const Case& c : cases) {
    std::string dots;
    // One middle dot for each digit. The dot takes more than one byte in UTF-8, so whole strings
    // are compared and not their sizes.
    for (int i = 0; i < c.digits; ++i) dots += "\u00B7";
    EXPECT_EQ(pinHint(pinLengthFrom(c.settings)), dots) << c.settings.dump();
  }
  EXPECT_EQ(shortPinMessage(6), "Enter your 6-digit PIN.");
}

TEST(LockRules, AttemptsAndLockLines) {
  EXPECT_EQ(attemptsLine(3), std::optional<std::string>("3 attempts left"));
  EXPECT_EQ(attemptsLine(1), std::optional<std::string>("1 attempt left"));
  // Zero left and an unknown count both give no line at all, not "0 attempts left".
  EXPECT_EQ(attemptsLine(0), std::nullopt);
  EXPECT_EQ(attemptsLine(std::nullopt), std::nullopt);
  EXPECT_EQ(lockedUntilLine("01:53"), "PIN locked until 01:53");
  const Instant at = parseTime("2026-03-07T14:05:00Z");
  FacilityBranding unnamed;
  unnamed.primaryColour = 0xFF112233;
  // A primary colour alone is not enough. The two brandings differ only in the short name, so that
  // decides whether the facility's colour or the standard blue is used.
  EXPECT_EQ(tileAccent(unnamed), status::blue);
  FacilityBranding named = unnamed;
  named.shortName = "MDH";
  EXPECT_EQ(tileAccent(named), 0xFF112233u);
  EXPECT_EQ(signedInLine(at, at + std::chrono::minutes(3)), "Signed in 3 mins ago");
}

}  // namespace
}  // namespace morvanta
