/*
 * Walks a device through the enrolment views, from pairing and pending to rejected, approved and
 * locked, mostly by typing and clicking in a real root window against the test server. The cloud
 * side changes a device's standing directly; the tests then press the view's button instead of
 * waiting for the next automatic check, and wait for the view or the screen key to change. An open
 * database takes the root on to sign-in, and a closed one brings it back to enrolment. The wording
 * functions are checked at the end without a window.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "features/enrolment/enrolment_screens.h"
#include "support/screen_fixture.h"

namespace morvanta {
namespace {

class EnrolmentScreenTest : public test::ScreenTest {
 protected:
  // The root swaps its current screen as the device's state changes, so tests call this again
  // after such a change instead of keeping an old pointer. If another screen is up, the
  // expectations record it and null is returned.
  EnrolmentFlow* flowOf(AppRoot& root) {
    EXPECT_EQ(root.screenKey(), "enrolment");
    auto* flow = qobject_cast<EnrolmentFlow*>(root.current());
    EXPECT_NE(flow, nullptr);
    return flow;
  }
};

TEST_F(EnrolmentScreenTest, FromThePairingCodeToApproval) {
  std::unique_ptr<EngineHost> host = boot();
  AppRoot root(*host, loop_);
  showAt(root, 1280, 720);
  EnrolmentFlow* flow = flowOf(root);
  ASSERT_EQ(flow->view(), "pairing");
  auto* form = qobject_cast<PairingForm*>(flow->current());
  ASSERT_NE(form, nullptr);
  // Only the start is compared, because the host part differs from machine to machine.
  EXPECT_TRUE(text(flow, "enrolment.server").startsWith(QString("Server: ") + server_->origin().c_str() +
                                                         " \u00B7 Host: "));
  EXPECT_FALSE(shown(flow, "enrolment.message"));
  // Focus arrives through the event loop, so it is waited for.
  ASSERT_TRUE(until([&] { return find<QLineEdit>(flow, "enrolment.code")->hasFocus(); }));
  saveScreenshot(root, "enrolment-pairing-1280x720");

  // Blanks do nothing.
  type(flow, "enrolment.code", "    ", true);
  // A code of nothing but blanks is dropped before a submission begins.
  EXPECT_FALSE(form->submitting());

  // A code the platform does not know: its message under the field, the
  // form still there and usable, the code kept.
  type(flow, "enrolment.code", "abc-defg-hijk", true);
  // The field itself turns the code into capitals, and this is the text that has to survive the
  // refusal.
  EXPECT_EQ(find<QLineEdit>(flow, "enrolment.code")->text(), "ABC-DEFG-HIJK");
  ASSERT_TRUE(until([&] { return !form->submitting(); }));
  EXPECT_EQ(flow->view(), "pairing");
  // The very same form object: a refusal that rebuilt the form would lose the typed code and leave
  // the pointer above dangling.
  ASSERT_EQ(flow->current(), form);
  EXPECT_TRUE(shown(flow, "enrolment.message"));
  EXPECT_EQ(text(flow, "enrolment.message").toStdString(), host->snapshot()->message.value_or("<none>"));
  EXPECT_EQ(find<QLineEdit>(flow, "enrolment.code")->text(), "ABC-DEFG-HIJK");
  EXPECT_TRUE(find<QPushButton>(flow, "enrolment.submit")->isEnabled());
  saveScreenshot(root, "enrolment-refused-1280x720");

  // A real code typed in lower case with blanks round it.
  const std::string code = cloud_->makePairingCode();
  // Capitals and blanks are put right on the way, since the cloud made the code in another form
  // and still accepts it.
  type(flow, "enrolment.code", QString::fromStdString("  " + code + " ").toLower());
  click(flow, "enrolment.submit");
  auto* submit = find<QPushButton>(flow, "enrolment.submit");
  // Read straight after the click, before the event loop can deliver the answer and change the
  // view.
  EXPECT_EQ(submit->text(), "Submitting\u2026");
  EXPECT_FALSE(submit->isEnabled());
  // Return in the field during a submission must not send the code twice; the single device
  // counted in the cloud below shows it did not.
  QTest::keyClick(find<QLineEdit>(flow, "enrolment.code"), Qt::Key_Return);
  ASSERT_TRUE(until([&] { return flow->view() == "pending"; })) << flow->view();
  ASSERT_EQ(cloud_->devices().size(), 1u);
  const std::string deviceId = host->snapshot()->deviceId.value_or("");
  EXPECT_EQ(text(flow, "enrolment.title"), "Waiting for approval");
  EXPECT_EQ(text(flow, "enrolment.text").toStdString(), "Device " + deviceId +
            " has been submitted. The platform administrator will approve it and choose what this machine may hold. "
            "This screen checks every 15 seconds.");
  saveScreenshot(root, "enrolment-pending-1280x720");

  // Approved: the sign-in screen fills with the facility's staff by itself.
  cloud_->seed();
  // Approved after the seeding, so the staff already exist in the cloud when the device is let in.
  cloud_->approve(deviceId, "station", devcloud::everyCapability());
  flow = flowOf(root);
  click(flow, "enrolment.checkNow");
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; })) << root.screenKey();
  // The sign-in screen can come up before the staff have arrived, so three waits follow one
  // another: for the screen, for the staff in the database, and for the notice to leave the
  // screen. The null check comes first because the lambda is run repeatedly while services may
  // still be missing.
  ASSERT_TRUE(until([&] { return host->services().controlPlane && !host->services().controlPlane->activeStaff().empty(); }))
      << "no staff after approval";
  EXPECT_TRUE(until([&] { return !shown(&root, "login.noAccounts"); }));
}

TEST_F(EnrolmentScreenTest, ARejectedDeviceShowsItsFinalMessage) {
  std::unique_ptr<EngineHost> host = boot();
  AppRoot root(*host, loop_);
  showAt(root, 1280, 720);
  // Enrolled through the host and not the form, so the root has to notice the new state by itself.
  const std::string deviceId = enrol(*host);
  ASSERT_TRUE(until([&] { return flowOf(root)->view() == "pending"; }));
  cloud_->setStatus(deviceId, "rejected");
  click(flowOf(root), "enrolment.checkNow");
  EnrolmentFlow* flow = flowOf(root);
  ASSERT_TRUE(until([&] { return flow->view() == "rejected"; })) << flow->view();
  EXPECT_EQ(text(flow, "enrolment.title"), "This device was not approved");
  // Rejection is final, so the view offers no button to try again.
  EXPECT_TRUE(flow->current()->findChildren<QPushButton*>().empty());
  saveScreenshot(root, "enrolment-rejected-1280x720");
}

TEST_F(EnrolmentScreenTest, ApprovedButClosedThenLockedAndRenewed) {
  std::unique_ptr<EngineHost> host = openHost();
  // The test takes each step itself: on a slow run the root's own background
  // steps, or the first sync it starts once the database opens, would renew
  // the lease between a lapse and its lock.
  RootOptions options;
  options.syncNow = []() -> Task<void> { co_return; };
  AppRoot root(*host, loop_, std::move(options));
  root.timer().stop();
  showAt(root, 1280, 720);
  ASSERT_EQ(root.screenKey(), "login");

  // Approved, but the database does not open: the host's reason is shown.
  await(host->onLocked());
  for (const char* companion : {"-wal", "-shm"}) std::filesystem::remove(host->dbFile().string() + companion);
  // 8192 letters are no database header, so opening must fail. The temporary stream closes at the
  // end of the statement, so the bytes are in the file before the host tries.
  std::ofstream(host->dbFile(), std::ios::trunc) << std::string(8192, 'x');
  EXPECT_FALSE(await(host->openIfAllowed()));
  ASSERT_TRUE(until([&] { return root.screenKey() == "enrolment"; }));
  EnrolmentFlow* flow = flowOf(root);
  ASSERT_EQ(flow->view(), "approved");
  EXPECT_EQ(text(flow, "enrolment.title"), "This device is approved");
  ASSERT_TRUE(host->lastError());
  // The first check ties the text to the host's own error and message; the next one fixes the
  // wording, which the first could not catch if both sides changed together.
  EXPECT_EQ(text(flow, "enrolment.text").toStdString(),
            approvedText(host->lastError(), host->snapshot()->message));
  EXPECT_TRUE(text(flow, "enrolment.text").startsWith("The local database is not open yet.\n\nThe local database could not be opened: "));
  saveScreenshot(root, "enrolment-approved-1280x720");
  // A fresh database opens at the next refresh.
  std::filesystem::remove(host->dbFile());
  click(flow, "enrolment.refresh");
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; })) << root.screenKey();

  // Eight days on the lease has lapsed: the device locks and shows when.
  const auto lapse = [&](std::chrono::hours by) {
    const Instant now = host->clock().deviceNow();
    // No time passes in the test: the clock is taught that the true time is ahead of the device's
    // by the given span, here 8 * 24 = 192 hours. The tick then makes the host judge its lease by
    // the moved clock.
    host->clock().learnOffset(now + by, now);
    await(host->tick());
  };
  lapse(std::chrono::hours(24 * 8));
  ASSERT_TRUE(until([&] { return root.screenKey() == "enrolment"; }));
  flow = flowOf(root);
  ASSERT_EQ(flow->view(), "locked");
  ASSERT_TRUE(host->snapshot()->leaseExpiry);
  EXPECT_EQ(text(flow, "enrolment.title"), "This device is locked");
  // Only the start is compared, since more text follows.
  EXPECT_TRUE(text(flow, "enrolment.text")
                  .startsWith(QString::fromStdString("Its lease expired at " +
                                                     leaseExpiryText(*host->snapshot()->leaseExpiry) +
                                                     " and could not be renewed.")));
  saveScreenshot(root, "enrolment-locked-1280x720");
  // The platform renews it and the database opens again.
  click(flow, "enrolment.renewNow");
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; })) << root.screenKey();
}

TEST(EnrolmentRules, TheLinesOfTheViews) {
  // The first field of the fingerprint decides the wording: a serial number and a network address
  // without it still give "no machine id". The id's value is not printed, just that it was read.
  EXPECT_EQ(serverLine("https://127.0.0.1:47480", HardwareFingerprint{"", "SN1", "aa:bb"}, "front-desk"),
            "Server: https://127.0.0.1:47480 \u00B7 Host: front-desk, no machine id");
  EXPECT_EQ(serverLine("https://cloud.example.org", HardwareFingerprint{"4c4c-44", "", ""}, "front-desk"),
            "Server: https://cloud.example.org \u00B7 Host: front-desk, machine id read");
  // An empty host name is left out together with its comma.
  EXPECT_EQ(serverLine("https://cloud.example.org", HardwareFingerprint{"4c4c-44", "", ""}, ""),
            "Server: https://cloud.example.org \u00B7 Host: machine id read");

  EXPECT_EQ(approvedText(std::nullopt, std::nullopt), "The local database is not open yet.");
  // The parts present are joined by blank lines; an absent one leaves no gap, as the call before
  // shows.
  EXPECT_EQ(approvedText(std::string("The local database could not be opened: disk full"), std::string("Lease renewed.")),
            "The local database is not open yet.\n\nThe local database could not be opened: disk full\n\nLease renewed.");

  // The expiry in local time, to the millisecond.
  const Instant expiry = parseTime("2026-03-07T14:05:09.000");
  // The time is given without a zone and printed with the same digits, so the result does not
  // depend on the machine's time zone.
  EXPECT_EQ(leaseExpiryText(expiry), "2026-03-07 14:05:09.000");
  // 123456 microseconds show as .123; the last 456 are dropped.
  EXPECT_EQ(leaseExpiryText(expiry + std::chrono::microseconds(123456)), "2026-03-07 14:05:09.123");
  EXPECT_EQ(lockedText(expiry, std::string("The server could not be reached. Check the network and try again.")),
            "Its lease expired at 2026-03-07 14:05:09.000 and could not be renewed. Local data is kept but cannot be "
            "opened until the hub or the internet is reachable and the platform renews the lease.\n\nThe server could "
            "not be reached. Check the network and try again.");
}

}  // namespace
}  // namespace morvanta
