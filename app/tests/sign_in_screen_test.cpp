/*
 * Runs the sign-in screen over an opened engine host, first by itself and then inside the
 * application root, from a device without accounts to the shell, the lock and the anonymous page.
 * The count of users and the sign-in finish later on the event loop, so the tests wait with
 * until() for a condition before they read the result; what is read straight after a click is the
 * state in between. A test that needs staff receives the demo facility into the host first. The
 * fixture records what reaches the sign-in call, which shows when the screen refused by itself.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QStackedWidget>

#include "features/sign_in/login_screen.h"
#include "theming/brand_widgets.h"
#include "widgets/components.h"
#include "support/screen_fixture.h"

namespace morvanta {
namespace {

// The co_return is never reached, but it makes this function a coroutine: the exception is raised
// inside the coroutine's body and goes to its promise, instead of leaving the call as it would
// from a plain function. The text is taken by value so that the coroutine holds its own copy.
Task<AuthResult> breaks(std::string why) {
  throw std::runtime_error(why);
  co_return AuthResult{};
}

// Adds to the shared fixture a screen whose sign-in attempts can be counted and compared.
class SignInScreenTest : public test::ScreenTest {
 protected:
  // The screen over the open host, its sign-in counted and recorded.
  std::unique_ptr<LoginScreen> screen(EngineHost& host, EngineShellModel& model, LoginInputs inputs = {}) {
    if (!inputs.signIn) {
      inputs.signIn = [this, &model](std::string email, std::string password) {
        // The copy for the record is taken before the strings are moved on to the model; the other
        // way round the record would be of moved-from strings.
        sent.emplace_back(email, password);
        return model.signIn(std::move(email), std::move(password));
      };
    }
    if (!inputs.onAttempt) inputs.onAttempt = [this, &host] {
      ++attempts;
      host.clearSignInNotice();
    };
    return std::make_unique<LoginScreen>(model, loop_, std::move(inputs));
  }
  // What the sign-in was really called with, in order. An empty list proves that the screen
  // stopped an attempt itself.
  std::vector<std::pair<std::string, std::string>> sent;
  // Counts every submit, including those refused before any sign-in call.
  int attempts = 0;
};

TEST_F(SignInScreenTest, TheNoAccountsViewGivesWayToTheFormOnceStaffArrive) {
  std::unique_ptr<EngineHost> host = openHost();
  int syncs = 0;
  RootOptions options;
  // Stands in for a sync pass: it counts the call and pulls the demo facility into the same host
  // the screen reads from.
  options.syncNow = [&]() -> Task<void> {
    ++syncs;
    co_await pullDemoFacility(*host);
  };
  AppRoot root(*host, loop_, options);
  ASSERT_EQ(root.screenKey(), "login");
  auto* login = qobject_cast<LoginScreen*>(root.current());
  ASSERT_NE(login, nullptr);
  // Until the count is read the form is on show.
  EXPECT_FALSE(login->userCount());
  EXPECT_TRUE(login->findChild<QWidget*>("login.email")->isVisibleTo(login));
  showAt(root, 1280, 720);

  // The count is empty until it has been read, which is different from zero: only a count of zero
  // brings the no-accounts view.
  ASSERT_TRUE(until([&] { return login->userCount().has_value(); }));
  EXPECT_EQ(*login->userCount(), 0);
  EXPECT_TRUE(shown(login, "login.noAccounts"));
  EXPECT_EQ(text(login, "login.noAccounts"), "No account on this device yet");
  for (const char* key : {"login.email", "login.submit", "login.anonymous", "login.backToLock"}) {
    EXPECT_FALSE(shown(login, key)) << key;
  }
  saveScreenshot(root, "sign-in-no-accounts-1280x720");

  // Checking again brings no accounts by itself, so the view stays.
  click(login, "login.checkAgain");
  EXPECT_TRUE(login->showsNoAccounts());

  click(login, "login.syncNow");
  auto* sync = find<QPushButton>(login, "login.syncNow");
  // Read right after the click, before the loop has run on: the button tells that a sync is under
  // way and cannot start a second one.
  EXPECT_EQ(sync->text(), "Syncing\u2026");
  EXPECT_FALSE(sync->isEnabled());
  ASSERT_TRUE(until([&] { return !login->syncing(); }));
  EXPECT_EQ(syncs, 1);
  // No separate check was asked for after the sync; the screen has read the new count and swapped
  // the view on its own.
  EXPECT_GT(*login->userCount(), 0);
  EXPECT_TRUE(shown(login, "login.email"));
  EXPECT_TRUE(shown(login, "login.anonymous"));
  EXPECT_FALSE(shown(login, "login.noAccounts"));
}

// The background pass, not the screen, brings the accounts: the host's
// notification is enough to show the form.
TEST_F(SignInScreenTest, AccountsArrivingInTheBackgroundBringTheForm) {
  std::unique_ptr<EngineHost> host = openHost();
  AppRoot root(*host, loop_);
  showAt(root, 1280, 720);
  auto* login = qobject_cast<LoginScreen*>(root.current());
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(until([&] { return login->userCount().has_value(); }));
  ASSERT_TRUE(login->showsNoAccounts());
  // The accounts arrive while the screen is already up. The login pointer is not fetched again, so
  // the same widget has to change its view.
  receiveDemoFacility(*host);
  ASSERT_TRUE(until([&] { return shown(login, "login.email"); }));
  EXPECT_FALSE(shown(login, "login.noAccounts"));
}

TEST_F(SignInScreenTest, EmptyFieldsThenAWrongAndARightPassword) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const devcloud::DevCloud::DemoMember member = cloud_->demoMembers().front();
  std::vector<std::string> titles;
  EngineShellModel model(*host, [&](const QString& t) { titles.push_back(t.toStdString()); });
  LoginInputs inputs;
  inputs.setTitle = [&](const std::string& t) { model.setWindowTitle(t); };
  std::unique_ptr<LoginScreen> login = screen(*host, model, std::move(inputs));
  showAt(*login, 1280, 720);
  // The whole list is compared: building and showing the screen sets the title once.
  ASSERT_EQ(titles, (std::vector<std::string>{host->branding().shortName + " HIS | Sign in"}));
  EXPECT_EQ(text(login.get(), "login.place").toStdString(), host->branding().name + " \u00B7 this device");

  // Blanks for an email, or no password: the local message and no call.
  struct Missing {
    const char* email;
    const char* password;
  };
  // Only the email is judged by its trimmed text; the password counts as missing only when it is
  // empty, as the password of blanks further down shows.
  for (const Missing& m : {Missing{"   ", "secret"}, Missing{"ada@demo.ng", ""}, Missing{"", ""}}) {
    type(login.get(), "login.email", m.email);
    // The final true submits the form after typing, as Enter would.
    type(login.get(), "login.password", m.password, true);
    EXPECT_EQ(login->error(), std::optional<std::string>("Enter your email and password.")) << m.email;
    EXPECT_TRUE(shown(login.get(), "login.error"));
  }
  EXPECT_TRUE(sent.empty());
  // The three refused attempts are counted too, so the attempt callback, which clears the host's
  // notice, runs before the fields are judged or regardless of the outcome.
  EXPECT_EQ(attempts, 3);

  // A wrong password: the authentication's message; both fields kept.
  type(login.get(), "login.email", QString::fromStdString(member.email));
  type(login.get(), "login.password", "not it");
  click(login.get(), "login.submit");
  auto* submit = find<QPushButton>(login.get(), "login.submit");
  // The check is still running at this point, so the button carries the waiting text and is
  // disabled.
  EXPECT_EQ(submit->text(), "Signing in\u2026");
  EXPECT_FALSE(submit->isEnabled());
  // Enter while the check runs starts no second one.
  QTest::keyClick(find<QLineEdit>(login.get(), "login.password"), Qt::Key_Return);
  QTest::keyClick(find<QLineEdit>(login.get(), "login.email"), Qt::Key_Return);
  ASSERT_TRUE(until([&] { return !login->busy(); }));
  // One call in spite of the click and two presses of Enter: the busy state guards the keyboard as
  // well as the button.
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(login->error(), std::optional<std::string>("The password is not right. Try again, or change it from the portal."));
  EXPECT_EQ(find<QLineEdit>(login.get(), "login.password")->text(), "not it");
  EXPECT_EQ(submit->text(), "Sign in");
  EXPECT_TRUE(submit->isEnabled());
  saveScreenshot(*login, "sign-in-wrong-password-1280x720");

  // A password of blanks goes as typed.
  type(login.get(), "login.password", "   ", true);
  ASSERT_TRUE(until([&] { return !login->busy(); }));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back().second, "   ");

  // The email is trimmed (the lookup ignores case); the password cleared.
  type(login.get(), "login.email", QString::fromStdString("  " + member.email + " ").toUpper());
  type(login.get(), "login.password", QString::fromStdString(member.password), true);
  ASSERT_TRUE(until([&] { return !login->busy(); }));
  // The expected address is still in capitals: the screen cuts the blanks but does not change the
  // case, leaving that to the lookup.
  EXPECT_EQ(sent.back().first, QString::fromStdString(member.email).toUpper().toStdString());
  EXPECT_FALSE(login->error());
  EXPECT_TRUE(find<QLineEdit>(login.get(), "login.password")->text().isEmpty());
  ASSERT_TRUE(host->session());
  // The session is read from the host, not from the screen, and must belong to the member whose
  // address was typed.
  EXPECT_EQ(host->session()->userId(), member.userId);
}

TEST_F(SignInScreenTest, TheNoticeAndTheDoorsFollowTheInputs) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  EngineShellModel model(*host);
  int anonymous = 0, attendance = 0, back = 0;
  LoginInputs inputs;
  inputs.notice = "This device may no longer hold Pharmacy records.";
  inputs.anonymous = [&] { ++anonymous; };
  inputs.attendance = [&] { ++attendance; };
  inputs.backToLock = [&] { ++back; };
  // The inputs are copied here and not moved, because the anonymous callback is used again below.
  std::unique_ptr<LoginScreen> login = screen(*host, model, inputs);
  showAt(*login, 1280, 720);
  EXPECT_TRUE(shown(login.get(), "login.notice"));
  EXPECT_EQ(text(login.get(), "login.noticeText"), "This device may no longer hold Pharmacy records.");
  saveScreenshot(*login, "sign-in-notice-1280x720");
  // Narrower windows: the brand panel gives way, the doors wrap, none is cut.
  for (int width : {640, 1000, 1280}) {
    SCOPED_TRACE(width);
    showAt(*login, width, 720);
    // The screen must be able to shrink to each width, and the doors must then still have the room
    // their text asks for.
    EXPECT_LE(login->minimumSizeHint().width(), width);
    EXPECT_EQ(login->width(), width);
    EXPECT_EQ(login->findChild<FacilityBrandPanel*>()->isVisible(), width >= kBrandPanelFrom);
    for (const char* key : {"login.anonymous", "login.attendance", "login.backToLock", "login.submit"}) {
      auto* door = find<QPushButton>(login.get(), key);
      EXPECT_GE(door->width(), door->sizeHint().width()) << key;
    }
    saveScreenshot(*login, QString("sign-in-%1").arg(width));
  }
  for (const char* key : {"login.anonymous", "login.attendance", "login.backToLock"}) click(login.get(), key);
  // Each door ran its own callback exactly once, also after the resizing.
  EXPECT_EQ(std::tuple(anonymous, attendance, back), std::tuple(1, 1, 1));

  // The next build of the root: no notice, no attendance point, no lock.
  LoginInputs later;
  later.anonymous = inputs.anonymous;
  type(login.get(), "login.email", "ada@demo.ng");
  // New inputs are applied to the screen that is already up. A door whose callback is not set
  // disappears, and the half-typed email has to survive.
  login->setInputs(later);
  EXPECT_FALSE(shown(login.get(), "login.notice"));
  EXPECT_FALSE(shown(login.get(), "login.attendance"));
  EXPECT_FALSE(shown(login.get(), "login.backToLock"));
  EXPECT_TRUE(shown(login.get(), "login.anonymous"));
  EXPECT_EQ(find<QLineEdit>(login.get(), "login.email")->text(), "ada@demo.ng");
}

TEST_F(SignInScreenTest, ASignInThatBreaksLeavesTheFormUsable) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  EngineShellModel model(*host);
  // One breaks inside the engine's step, one before it starts.
  bool early = false;
  LoginInputs inputs;
  // This lambda is not a coroutine itself, as it only returns a task. With early set the exception
  // therefore leaves the call directly and there is no task to wait for; otherwise the failure
  // comes through the task from breaks(). The screen has to handle both.
  inputs.signIn = [&](std::string, std::string) -> Task<AuthResult> {
    if (early) throw std::runtime_error("The engine stopped before the check.");
    return breaks("The credential store could not be read.");
  };
  std::unique_ptr<LoginScreen> login = screen(*host, model, std::move(inputs));
  showAt(*login, 1280, 720);
  type(login.get(), "login.email", "ada@demo.ng");
  type(login.get(), "login.password", "correct horse", true);
  ASSERT_TRUE(until([&] { return !login->busy(); }));
  EXPECT_EQ(login->error(), std::optional<std::string>("The credential store could not be read."));
  EXPECT_TRUE(find<QPushButton>(login.get(), "login.submit")->isEnabled());

  // The lambda holds a reference to this flag, so the same screen now meets the other kind of
  // failure.
  early = true;
  click(login.get(), "login.submit");
  // No waiting here: the failure happens within the click, so the screen must already be idle
  // again.
  EXPECT_FALSE(login->busy());
  EXPECT_EQ(login->error(), std::optional<std::string>("The engine stopped before the check."));
  // The password is kept after a failure, so the user can try again without retyping it.
  EXPECT_EQ(find<QLineEdit>(login.get(), "login.password")->text(), "correct horse");
}

TEST_F(SignInScreenTest, TheRootSignsInFromTheScreenToTheShell) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  const devcloud::DevCloud::DemoMember member = cloud_->demoMembers().front();
  std::vector<std::string> titles;
  RootOptions options;
  options.setTitle = [&](const QString& t) { titles.push_back(t.toStdString()); };
  AppRoot root(*host, loop_, options);
  showAt(root, 1280, 720);
  auto* login = qobject_cast<LoginScreen*>(root.current());
  ASSERT_NE(login, nullptr);
  // The form replaces nothing until the count is known, so the checks on its doors wait for it.
  ASSERT_TRUE(until([&] { return login->userCount().has_value(); }));
  EXPECT_EQ(titles.back(), host->branding().shortName + " HIS | Sign in");
  // The host holds its staff authentication; no attendance point here.
  EXPECT_TRUE(shown(login, "login.backToLock"));
  EXPECT_FALSE(shown(login, "login.attendance"));
  EXPECT_TRUE(shown(login, "login.anonymous"));
  // The cursor is in the email field without a click, so typing can begin at once.
  EXPECT_TRUE(find<QLineEdit>(login, "login.email")->hasFocus());
  saveScreenshot(root, "sign-in-1280x720");

  type(login, "login.email", QString::fromStdString(member.email));
  type(login, "login.password", QString::fromStdString(member.password), true);
  // The shell's key carries the user's id, so this also checks who has been signed in.
  ASSERT_TRUE(until([&] { return root.screenKey() == "shell:" + member.userId; })) << root.screenKey();

  root.model().signOut();
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; }));
  // The root has changed its screen twice since the first pointer was taken, so the login screen
  // is fetched anew.
  login = qobject_cast<LoginScreen*>(root.current());
  click(login, "login.backToLock");
  ASSERT_TRUE(until([&] { return root.screenKey() == "lock"; }));
}

// The anonymous kiosk leads back to signing in, by its button and by Escape.
TEST_F(SignInScreenTest, TheAnonymousPageLeadsBackToSignIn) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  AppRoot root(*host, loop_);
  showAt(root, 1000, 700);
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; })) << root.screenKey();
  // Each round starts and ends at the sign-in, so the second one also shows that the way is open
  // again after a return.
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "by Escape" : "by the button");
    // root.current() is asked each time, since the screen is a different one after every change of
    // the key.
    click(root.current(), "login.anonymous");
    ASSERT_TRUE(until([&] { return root.screenKey() == "anonymous"; })) << root.screenKey();
    EXPECT_EQ(text(root.current(), "anon.title"), "Speak up anonymously");
    ASSERT_TRUE(shown(root.current(), "anon.back"));
    if (escape) {
      // The key is sent to the back button, so Escape has to work while that button is the target.
      QTest::keyClick(find(root.current(), "anon.back"), Qt::Key_Escape);
    } else {
      saveScreenshot(root, "anonymous-1000x700");
      click(root.current(), "anon.back");
    }
    ASSERT_TRUE(until([&] { return root.screenKey() == "login"; })) << root.screenKey();
  }
}

}  // namespace
}  // namespace morvanta
