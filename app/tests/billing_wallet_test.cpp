// Voids with the authoriser's PIN, the wallet, refunds and the
// missing-numbers report, over a real engine, driven as a cashier would.
#include <QApplication>
#include <QLineEdit>

#include "features/billing/billing_components.h"
#include "features/billing/deposits_screen.h"
#include "features/billing/missing_numbers_screen.h"
#include "features/billing/refunds_screen.h"
#include "features/billing/void_receipt_dialog.h"
#include "support/billing_fixture.h"
#include "widgets/components.h"

namespace morvanta::test {
namespace {

// Drives the void dialog, the missing-numbers report, the wallet and the refunds screen through
// widgets found by object name, then checks both the text on show and what the billing service has
// stored. A test first starts a host with a signed-in user, since payments, voids and screens all
// act for that session. Much of the work ends after the click returns, so results are awaited with
// until() before they are read. Amounts passed to the engine are in kobo: 50000 is shown as
// ₦500.00.
class BillingWalletTest : public BillingTest {
 protected:
  // Takes a fresh payment at each call, so a receipt voided in one pass of a loop never serves the
  // next. The payment returns only the issue details; the full record is read back by its id.
  // Needs a started host and a patient.
  Receipt receipt() {
    const IssuedReceipt r =
        host->services().billing->takePayment(patientId, host->session()->actor(), 50000, "pos", std::nullopt);
    return *host->services().billing->receipt(r.receiptId);
  }

  // Opens the void dialog over the window; none when it did not open.
  QDialog* openVoid(QWidget& window, const Receipt& r, std::optional<bool>& answer) {
    // The callback keeps a reference to the caller's answer, which must therefore outlive the
    // dialog. It stays empty until the dialog reports: true for a void, false for none.
    showVoidReceiptDialog(&window, *model, host->permissions(), r, [&answer](bool voided) { answer = voided; });
    return openDialog<QDialog>("void.dialog");
  }
  // Reads the stored receipt again, because r is a copy made before the void and would still carry
  // the old status.
  std::string voidStatus(const Receipt& r) { return host->services().billing->receipt(r.receiptId)->status; }
};

// Both members may authorise their own void, so the dialog must offer neither a choice of
// supervisor nor a PIN field, and the stored authoriser must be the user who asked.
TEST_F(BillingWalletTest, VoidingAsOnesOwnAuthoriser) {
  struct Case {
    const char* who;
    Member member;
  };
  for (const Case& c : {Case{"a self-authoriser", doctor}, Case{"a billing.* cashier", admin}}) {
    SCOPED_TRACE(c.who);
    // Only the first pass finds no host and starts one. The second finds the doctor still signed
    // in to the same engine, so it signs out and brings in the administrator.
    if (!host) startWithRoles(c.member);
    if (host->session()->userId() != userId(c.member)) {
      shell->signOut();
      signIn(*host, c.member);
    }
    const Receipt r = receipt();
    QWidget window;
    showAt(window, 1000, 700);
    std::optional<bool> answer;
    QDialog* dialog = openVoid(window, r, answer);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text(dialog, "void.selfAuthorised"),
              "You hold billing.receipt.authorise_void: this void is recorded as authorised by you.");
    EXPECT_EQ(dialog->findChild<QWidget*>("void.authoriser"), nullptr);
    EXPECT_EQ(dialog->findChild<QWidget*>("void.authoriser.pin"), nullptr);
    // Spaces alone count as no reason. The refusal belongs to the reason field, so the dialog's
    // general error line must stay empty.
    type(dialog, "void.reason", "   ");
    click(dialog, "void.confirm");
    EXPECT_EQ(text(dialog, "void.reason.error"), "Give a reason.");
    EXPECT_EQ(dialog->findChild<ErrorLine*>("dialog.error")->error(), "");
    type(dialog, "void.reason", "Wrong amount");
    click(dialog, "void.confirm");
    // Asserted, not merely expected: reading the answer below while it is still empty would be
    // undefined behaviour.
    ASSERT_TRUE(until([&] { return answer.has_value(); }, 10000));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(voidStatus(r), "voided");
    EXPECT_EQ(host->services().billing->receipt(r.receiptId)->voidAuthorisedBy, userId(c.member));
  }
}

// A cashier who cannot authorise alone names the administrator. The cases share one engine, so
// what one pass does to the supervisor's PIN or sign-in carries over to the next.
TEST_F(BillingWalletTest, NamingASupervisorWhoConfirmsWithTheirPin) {
  startWithRoles(cashier);
  // Without the void key nothing opens, whatever else the role holds.
  {
    std::optional<bool> answer;
    QWidget window;
    showVoidReceiptDialog(&window, *model, EffectivePermissions::none(), Receipt{}, [&](bool v) { answer = v; });
    // Nothing turns the event loop between the call and this check, so the refusal must be
    // reported before the call returns. An empty answer does not equal false and would fail here.
    EXPECT_EQ(answer, false);
  }
  const std::string supervisor = userId(admin);
  struct Case {
    const char* what;
    std::string pin;
    bool lock;
    bool voided;
    std::string fieldMessage;
    bool forget = false;  // no password sign-in of the authoriser on this device
  };
  // Always differs from the real PIN yet has four digits: a PIN of 0000 gives 1111, any other
  // gives 0000. It is thus refused as wrong, not for its shape as "12" is.
  const std::string wrong = pinOf(admin) == "0000" ? "1111" : "0000";
  // Order matters. The right PIN follows three failed tries and must still work, so those must not
  // lock it. The lock and the deleted sign-in come last because the loop never undoes them; the
  // final case expects the sign-in message although the lock was set one pass earlier.
  for (const Case& c : {Case{"wrong PIN", wrong, false, false, "Check the authoriser's PIN."},
                        Case{"no PIN", "", false, false, "Enter the authoriser's PIN."},
                        Case{"too short", "12", false, false, kPinShape},
                        Case{"right PIN", pinOf(admin), false, true, ""},
                        Case{"PIN locked", pinOf(admin), true, false, "The PIN is locked"},
                        // Typing the PIN again cannot mend these: the field says why.
                        Case{"never signed in here", pinOf(admin), false, false,
                             "Their PIN works on this device only within 12 hours of signing in here", true}}) {
    SCOPED_TRACE(c.what);
    if (c.forget) {
      host->services().database->prepare("DELETE FROM device_sessions WHERE user_id = ?").bindAll(supervisor).run();
    }
    if (c.lock) {
      // A date far ahead keeps the lock in force whenever the test runs.
      host->services()
          .database->prepare("UPDATE staff_credentials SET pin_locked_until = '2099-01-01T00:00:00.000Z' WHERE user_id = ?")
          .bindAll(supervisor)
          .run();
    }
    const Receipt r = receipt();
    QWidget window;
    showAt(window, 1000, 700);
    std::optional<bool> answer;
    QDialog* dialog = openVoid(window, r, answer);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QWidget*>("void.selfAuthorised"), nullptr);
    // The reason is filled in first, so that the missing authoriser is what keeps the confirm
    // button disabled.
    type(dialog, "void.reason", "Entered twice");
    // No authoriser chosen: the void cannot be confirmed.
    EXPECT_FALSE(dialog->findChild<QPushButton*>("void.confirm")->isEnabled());
    choose(dialog, "void.authoriser", QString::fromStdString(supervisor));
    auto* pin = dialog->findChild<QLineEdit*>("void.authoriser.pin");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    pin->setText(QString::fromStdString(c.pin));
    // Taken before the click, which empties the PIN field.
    if (std::string(c.what) == "right PIN") saveScreenshot(*dialog, "billing-void-dialog");
    click(dialog, "void.confirm");
    // The PIN is gone from the field the moment it is sent.
    EXPECT_EQ(pin->text(), "");
    if (c.voided) {
      // An unexpected refusal also ends the wait, so the next line can print its message at once
      // instead of after 10 s. The answer is tested first, so the dialog is not read once it has
      // answered.
      ASSERT_TRUE(until([&] { return answer.has_value() || text(dialog, "void.authoriser.error") != ""; }, 10000));
      ASSERT_TRUE(answer.has_value()) << static_cast<const BillingDialog*>(dialog)->error()->message;
      EXPECT_TRUE(*answer);
      EXPECT_EQ(voidStatus(r), "voided");
      EXPECT_EQ(host->services().billing->receipt(r.receiptId)->voidAuthorisedBy, supervisor);
      continue;
    }
    ASSERT_TRUE(until([&] { return text(dialog, "void.authoriser.error") != ""; }, 10000));
    const std::string shown = text(dialog, "void.authoriser.error").toStdString();
    // Only the start is compared, as some sentences go on past the expected words. A shorter text
    // is compared whole and fails.
    EXPECT_EQ(shown.substr(0, c.fieldMessage.size()), c.fieldMessage) << shown;
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(voidStatus(r), "issued");
    if (c.lock) {
      const QString sentence = QString::fromStdString(
          static_cast<const BillingDialog*>(dialog)->error()->message);
      EXPECT_TRUE(sentence.startsWith("The PIN is locked")) << sentence.toStdString();
    }
    // Closing without a void must still answer, with false. It also ends the dialog before this
    // pass's window and answer go out of scope.
    dialog->reject();
    ASSERT_TRUE(until([&] { return answer.has_value(); }, 2000));
    EXPECT_FALSE(*answer);
  }
}

TEST_F(BillingWalletTest, TheMissingNumbersReportListsVoidsAndProvisionalReceipts) {
  start(3, false);
  // The block holds a single number and must be there before the first payment, which uses it up.
  host->services().numberBlocks->addBlock("receipt", 1, 1, "HUB");
  const Receipt first = [&] {
    const IssuedReceipt r =
        host->services().billing->takePayment(patientId, host->session()->actor(), 50000, "pos", std::nullopt);
    return *host->services().billing->receipt(r.receiptId);
  }();
  // Awaited before the screen is built, so its first report already holds the void. The session's
  // user is passed as the authoriser too, which the report must show.
  await(host->services().billing->voidReceipt(first.receiptId, host->session()->actor(), host->session()->userId(),
                                              "Entered twice"));
  MissingNumbersScreen screen(*shell, *model, {});
  showAt(screen, 1280, 900);
  ASSERT_TRUE(screen.report());
  // A voided receipt still carries its number, so it is listed as a void but leaves no gap, and
  // the summary stays clean.
  EXPECT_EQ(text(&screen, "missing.summary.text"), "No gaps. Every number this device holds is accounted for.");
  EXPECT_TRUE(screen.findChild<QWidget*>("missing.summary")->property("clean").toBool());
  EXPECT_EQ(text(&screen, ("missing.void.reason." + first.receiptId).c_str()), "Entered twice");
  EXPECT_EQ(text(&screen, ("missing.void.authorisedBy." + first.receiptId).c_str()).toStdString(),
            host->session()->userId());
  EXPECT_TRUE(shown(&screen, "missing.gaps.none"));
  EXPECT_TRUE(shown(&screen, "missing.provisional.none"));
  EXPECT_TRUE(text(&screen, "missing.checked").startsWith("checked "));

  // The block is used up: the next receipt is provisional, and the card turns red.
  host->services().billing->takePayment(patientId, host->session()->actor(), 20000, "pos", std::nullopt);
  // The payment went straight to the engine, not through the screen; this notice is what makes the
  // open report read again.
  host->refreshSyncState();
  ASSERT_TRUE(until([&] { return !screen.report()->provisional.empty(); }, 5000));
  // A provisional receipt alone ends the clean state, even with no gaps.
  EXPECT_EQ(text(&screen, "missing.summary.text").toStdString(),
            "0 gaps and 1 provisional receipt. Each gap is a number that was reserved and never carried by a "
            "receipt; find the paper or the reason.");
  EXPECT_FALSE(screen.findChild<QWidget*>("missing.summary")->property("clean").toBool());
  EXPECT_TRUE(shown(&screen, "missing.provisional.note"));
  saveScreenshot(screen, "billing-missing-numbers");

  // Neither key: only the refusal.
  shell->signOut();
  signIn(*host, 1);
  MissingNumbersScreen refused(*shell, *model, {});
  showAt(refused, 1000, 700);
  EXPECT_TRUE(shown(&refused, "billing.refused"));
  EXPECT_EQ(text(&refused, "refusal.heading"), "You cannot see the missing-numbers report.");
}

TEST_F(BillingWalletTest, ToppingUpAndDrawingDown) {
  start();
  openSession();
  // Raised before the wallet is used, because the amount suggested for drawing depends on what is
  // owed.
  const std::string malaria = charge("LAB-MP");
  DepositsScreen screen(*shell, *model, model->patient(patientId), {});
  showAt(screen, 1280, 900);
  EXPECT_TRUE(shown(&screen, "deposits.empty"));
  click(&screen, "deposits.topUp");
  auto* dialog = openDialog<QDialog>("deposit.topUpDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Top up Okafor, Ada's wallet");
  click(dialog, "deposit.confirm");
  EXPECT_EQ(text(dialog, "deposit.amount.error"), "Enter an amount.");
  // The thousands comma is accepted: this is ₦1,000.00, or 100000 kobo.
  type(dialog, "deposit.amount", "1,000");
  click(dialog, "deposit.confirm");
  ASSERT_TRUE(until([&] { return openDialog<QDialog>("deposit.topUpDialog") == nullptr; }, 2000));
  ASSERT_EQ(screen.deposits().size(), 1u);
  // A copy, because the screen's list is read again after the draw while these ids are still in
  // use.
  const Deposit deposit = screen.deposits().front().first;
  const std::string number = host->services().billing->receipt(deposit.receiptId)->receiptNumber;
  EXPECT_EQ(snackbar(&screen).toStdString(), "Wallet topped up; receipt " + number + ".");
  EXPECT_EQ(text(&screen, "deposits.receipt.number").toStdString(), number);
  EXPECT_EQ(text(&screen, "deposits.total"), "Wallet balance ₦1,000.00");
  EXPECT_EQ(text(&screen, ("deposits.receiptNumber." + deposit.receiptId).c_str()).toStdString(), number);

  click(&screen, ("deposits.draw." + deposit.depositId).c_str());
  auto* draw = openDialog<QDialog>("deposit.drawDialog");
  ASSERT_NE(draw, nullptr);
  // The suggestion: the smaller of ₦1,500.00 owed and ₦1,000.00 held.
  EXPECT_EQ(draw->findChild<QLineEdit*>("deposit.drawAmount")->text(), "1000.00");
  type(draw, "deposit.drawAmount", "300.00");
  click(draw, "deposit.drawConfirm");
  ASSERT_TRUE(until([&] { return openDialog<QDialog>("deposit.drawDialog") == nullptr; }, 2000));
  // The dialog closing does not prove that the list has been refreshed, hence a second wait. The
  // second member of the pair is what remains: 100000 less 30000 leaves 70000 kobo.
  ASSERT_TRUE(until([&] { return screen.deposits().front().second == 70000; }, 2000));
  EXPECT_EQ(text(&screen, "deposits.total"), "Wallet balance ₦700.00");
  saveScreenshot(screen, "billing-wallet");
  (void)malaria;
}

TEST_F(BillingWalletTest, RefundsAreHeldToWhatIsAvailableAndNeedTheAuthorisersPin) {
  startWithRoles(cashier);
  openSession();
  // ₦500.00 received with nothing to pay for: credit on the account.
  host->services().billing->takePayment(patientId, host->session()->actor(), 50000, "pos", std::nullopt);
  RefundsScreen screen(*shell, *model, model->patient(patientId), {});
  showAt(screen, 1280, 900);
  EXPECT_EQ(text(&screen, "refunds.credit"), "₦500.00");
  EXPECT_TRUE(shown(&screen, "refunds.empty"));

  // An empty form is refused at once, without a wait. Each fault goes to its own field and the
  // general error line stays empty.
  click(&screen, "refunds.pay");
  ASSERT_TRUE(screen.error());
  EXPECT_EQ(screen.error()->field("amount"), "Enter an amount.");
  EXPECT_EQ(screen.error()->field("authorised_by"), "Choose an authoriser.");
  EXPECT_EQ(screen.findChild<ErrorLine*>("refunds.error")->error(), "");

  // One kobo over the credit, 50001 against 50000, tries the limit at its edge.
  type(&screen, "refunds.amount", "500.01");
  type(&screen, "refunds.reason", "Overpaid");
  choose(&screen, "refunds.authoriser", QString::fromStdString(userId(admin)));
  // No PIN: the engine refuses.
  click(&screen, "refunds.pay");
  // An error may remain from the previous press, so the wait also needs the screen to be no longer
  // busy. The missing PIN is reported even though the amount is too high as well.
  ASSERT_TRUE(until([&] { return !screen.busy() && screen.error(); }, 10000));
  EXPECT_EQ(screen.error()->field("authorised_by"), "Enter the authoriser's PIN.");
  EXPECT_EQ(text(&screen, "refunds.authoriser.error"), "Enter the authoriser's PIN.");

  screen.findChild<QLineEdit*>("refunds.authoriser.pin")->setText(QString::fromStdString(pinOf(admin)));
  click(&screen, "refunds.pay");
  // Waits for an error on the amount, which the previous refusal, about the authoriser, cannot be
  // mistaken for.
  ASSERT_TRUE(until([&] { return !screen.busy() && screen.error() && screen.error()->field("amount"); }, 10000));
  EXPECT_EQ(screen.error()->message, "Only ₦500.00 is available to refund.");
  EXPECT_EQ(text(&screen, "refunds.amount.error"), "At most ₦500.00.");
  // What was typed stays; the PIN does not.
  EXPECT_EQ(screen.findChild<QLineEdit*>("refunds.amount")->text(), "500.01");
  EXPECT_EQ(screen.findChild<QLineEdit*>("refunds.authoriser.pin")->text(), "");

  type(&screen, "refunds.amount", "250");
  // Entered again because the refused attempt emptied it.
  screen.findChild<QLineEdit*>("refunds.authoriser.pin")->setText(QString::fromStdString(pinOf(admin)));
  click(&screen, "refunds.pay");
  // Success shows as a new row. Of 50000 kobo, 25000 is refunded and ₦250.00 of credit remains;
  // unlike a refusal, it also clears the amount field.
  ASSERT_TRUE(until([&] { return screen.refunds().size() == 1; }, 10000));
  EXPECT_FALSE(screen.error());
  EXPECT_EQ(snackbar(&screen), "Refund of ₦250.00 recorded.");
  EXPECT_EQ(screen.findChild<QLineEdit*>("refunds.amount")->text(), "");
  EXPECT_EQ(text(&screen, "refunds.credit"), "₦250.00");
  saveScreenshot(screen, "billing-refunds");
}

}  // namespace
}  // namespace morvanta::test
