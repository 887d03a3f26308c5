// The billing home, the cash-up and the patient's account panels over a
// real engine, with the receipt printer listening on loopback.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>

#include "core/format.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_screen.h"
#include "features/billing/cash_up_screen.h"
#include "features/billing/patient_account_panels.h"
#include "features/billing/todays_receipts.h"
#include "features/printing/print_preview.h"
#include "support/billing_fixture.h"
#include "shell/status_colours.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/naira_text.h"

namespace morvanta::test {
namespace {

// Records the pages and patients the screen asks to open instead of navigating, so a test can
// compare both lists with what was clicked.
class BillingHomeTest : public BillingTest {
 protected:
  // A page given as atOnce is opened by the screen itself, without a click. The callbacks point
  // into the fixture, which outlives the screen handed to the test.
  std::unique_ptr<BillingScreen> home(std::optional<BillingPage> atOnce = std::nullopt) {
    BillingScreen::Actions a;
    a.openPage = [this](BillingPage p) { opened.push_back(p); };
    a.openPatient = [this](const std::string& id) { patients.push_back(id); };
    auto screen = std::make_unique<BillingScreen>(*shell, *model, a, atOnce, printing.get());
    showAt(*screen, 1280, 900);
    return screen;
  }
  // What a receipt's row shows in the column, as the table's model gives it.
  static QVariant cell(BillingScreen& screen, const std::string& receiptId, int column, int role = Qt::DisplayRole) {
    // Rows are found by receipt id, not by position, because new receipts shift the positions.
    TodaysReceiptsModel* rows = screen.receiptsView()->lines();
    return rows->data(rows->index(rows->rowOf(receiptId), column), role);
  }
  // Clicks the row's control with the key where the table paints it.
  static void clickControl(BillingScreen& screen, const std::string& key) {
    // The row controls are painted by the table and are not widgets, so they cannot be found by
    // object name. The view gives the rectangle for a key, or nothing when the row has no such
    // control.
    TodaysReceiptsView* view = screen.receiptsView();
    const std::optional<QRect> at = view->controlRect(QString::fromStdString(key));
    // A failed assertion returns from this helper and marks the test failed, but the calling test
    // carries on.
    ASSERT_TRUE(at) << key;
    // Sent to the viewport, whose coordinates the rectangle is in.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at->center());
  }
  std::vector<BillingPage> opened;
  std::vector<std::string> patients;
};

TEST_F(BillingHomeTest, ACashierWhoTakesNoCash) {
  // The role may issue receipts but not open a cash session, so payments stay on offer while the
  // cash-up does not.
  startWithRoles(cashier, {"billing.receipt.issue", "patients.search"});
  auto screen = home();
  EXPECT_EQ(text(screen.get(), "billing.session.refused"),
            "Your role does not take cash (billing.session.open). POS, transfer and other methods need no session.");
  EXPECT_TRUE(shown(screen.get(), "billing.action.payments"));
  EXPECT_FALSE(shown(screen.get(), "billing.action.cashUp"));
  EXPECT_TRUE(shown(screen.get(), "billing.receipts.empty"));
  EXPECT_EQ(text(screen.get(), "billing.kpi.receipts.value"), "₦0.00");
  EXPECT_EQ(text(screen.get(), "billing.kpi.voids.caption"), "none");
}

TEST_F(BillingHomeTest, TheSessionTheFiguresAndTodaysReceipts) {
  start();
  // The shell's pending page opens once, after the first frame.
  auto screen = home(BillingPage::payments);
  ASSERT_TRUE(until([&] { return !opened.empty(); }, 2000));
  // A second paint, to show that the page is not opened again by later frames.
  screen->update();
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, std::vector<BillingPage>{BillingPage::payments});

  click(screen.get(), "billing.session.openButton");
  auto* open = openDialog<QDialog>("session.openDialog");
  ASSERT_NE(open, nullptr);
  // Typed straight in, as a cashier does: over the 0 the field starts with, not after it.
  auto* floatField = open->findChild<QLineEdit*>("session.float");
  // Focus is waited for because the keys below must replace the field's content as they would for
  // a person who starts typing at once.
  ASSERT_TRUE(until([&] { return QApplication::focusWidget() == floatField; }, 2000));
  QTest::keyClicks(floatField, "5,000");
  // Had the starting 0 been kept, it would still be part of this text.
  EXPECT_EQ(floatField->text(), "5,000");
  click(open, "session.open");
  ASSERT_TRUE(until([&] { return screen->session().has_value(); }, 2000));
  EXPECT_EQ(snackbar(screen.get()), "Cash session opened. Cash receipts now count towards your till.");
  // Just the start is compared, as the time that follows changes from run to run.
  EXPECT_TRUE(text(screen.get(), "billing.kpi.till.caption").startsWith("expected in your session since "));

  const Actor me = host->session()->actor();
  BillingService& billing = *host->services().billing;
  // Amounts are in hundredths of a naira: 50000 is ₦500.00 and the 25000 below is ₦250.00. One is
  // cash and one is POS, so the till figure can be told apart from the receipts figure.
  const IssuedReceipt first = billing.takePayment(patientId, me, 50000, "cash", std::nullopt);
  const IssuedReceipt second = billing.takePayment(patientId, me, 25000, "pos", std::nullopt);
  // The payments went straight to the billing service, so the screen is brought up to date through
  // the host.
  host->refreshSyncState();
  ASSERT_TRUE(until([&] { return screen->receipts().size() == 2; }, 2000));
  EXPECT_EQ(cell(*screen, first.receiptId, TodaysReceiptsModel::cPatient), "Okafor, Ada");
  clickControl(*screen, "billing.receipt.patient." + first.receiptId);
  EXPECT_EQ(patients, std::vector<std::string>{patientId});

  // Reprint through the preview.
  clickControl(*screen, "billing.reprint." + second.receiptId);
  auto* preview = openDialog<PrintPreviewDialog>();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview, "print.subtitle"), "Every print of a receipt is recorded: who printed it, and when.");
  preview->reject();
  // Waits until the preview is really gone, so that a later search for a dialog cannot find it.
  ASSERT_TRUE(until([&] { return openDialog<PrintPreviewDialog>() == nullptr; }, 2000));

  // Void the POS receipt from its row; the cashier's role authorises it.
  clickControl(*screen, "billing.void." + second.receiptId);
  auto* dialog = openDialog<QDialog>("void.dialog");
  ASSERT_NE(dialog, nullptr);
  type(dialog, "void.reason", "Entered twice");
  click(dialog, "void.confirm");
  // Waits for the start of the message, since the session snackbar may still be showing; the full
  // text is compared afterwards.
  ASSERT_TRUE(until([&] { return snackbar(screen.get()).startsWith("Receipt "); }, 10000));
  EXPECT_EQ(snackbar(screen.get()).toStdString(),
            "Receipt " + second.receiptNumber + " voided. It stays on the missing-numbers report with its reason.");
  // A voided receipt cannot be voided again, so its control disappears from the row while the
  // other receipt keeps its own.
  ASSERT_TRUE(until([&] { return !screen->receiptsView()->controlRect(qs("billing.void." + second.receiptId)); }, 2000));
  EXPECT_TRUE(screen->receiptsView()->controlRect(qs("billing.void." + first.receiptId)));
  EXPECT_EQ(cell(*screen, second.receiptId, TodaysReceiptsModel::cStatus), "Voided");
  // The row stays in the list with its number struck through.
  EXPECT_TRUE(cell(*screen, second.receiptId, TodaysReceiptsModel::cNumber, Qt::FontRole).value<QFont>().strikeOut());
  EXPECT_FALSE(cell(*screen, first.receiptId, TodaysReceiptsModel::cNumber, Qt::FontRole).value<QFont>().strikeOut());
  // The voided ₦250 is taken out of the day's receipts: 500 + 250 - 250 leaves ₦500, from one
  // receipt.
  EXPECT_EQ(text(screen.get(), "billing.kpi.receipts.value"), "₦500.00");
  EXPECT_EQ(text(screen.get(), "billing.kpi.receipts.caption"), "1 receipt issued today");
  EXPECT_EQ(text(screen.get(), "billing.kpi.voids.value"), "1");
  EXPECT_EQ(text(screen.get(), "billing.kpi.voids.caption"), "₦250.00");
  // The float of ₦5,000 plus ₦500 in cash. The POS receipt never counted towards the till, so
  // voiding it does not change this figure.
  EXPECT_EQ(text(screen.get(), "billing.kpi.till.value"), "₦5,500.00");
  // The figures are laid out by width: four to a row at 1280 pixels, two at 900.
  EXPECT_EQ(screen->findChild<QWidget*>("billing.figures")->property("perRow").toInt(), 4);
  saveScreenshot(*screen, "billing-home-1280");
  screen->resize(900, 900);
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->findChild<QWidget*>("billing.figures")->property("perRow").toInt(), 2);
  saveScreenshot(*screen, "billing-home-900");

  click(screen.get(), "billing.session.closeButton");
  auto* close = openDialog<QDialog>("session.closeDialog");
  ASSERT_NE(close, nullptr);
  // Closing is not possible until an amount has been declared.
  EXPECT_FALSE(close->findChild<QPushButton*>("session.close")->isEnabled());
  // The variance and its note appear in room kept for them: Notes stays under the pointer.
  QCoreApplication::processEvents();
  auto* notes = close->findChild<QWidget*>("session.notes");
  // Measured in the dialog's coordinates, so a shift of any container around the notes field shows
  // up too.
  const auto notesPlace = [&] { return QRect(notes->mapTo(close, QPoint()), notes->size()); };
  const QRect notesBefore = notesPlace();
  const int heightBefore = close->height();
  // The expected amount exactly: the variance is zero and no note appears.
  type(close, "session.declared", "5,500");
  EXPECT_EQ(text(close, "session.variance"), "₦0.00");
  EXPECT_FALSE(shown(close, "session.varianceNote"));
  // ₦5,400 against the expected ₦5,500 is ₦100 short, which brings up the note.
  type(close, "session.declared", "5,400");
  EXPECT_EQ(text(close, "session.varianceNote"),
            "The till is short. The shortage is posted to cash over and short and reported.");
  // Lets the layout run first; otherwise the old geometry would be compared and a jump would go
  // unnoticed.
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown(close, "session.varianceNote"));
  EXPECT_EQ(notesPlace(), notesBefore);
  EXPECT_EQ(close->height(), heightBefore);
  click(close, "session.close");
  ASSERT_TRUE(until([&] { return !screen->session().has_value(); }, 2000));
  EXPECT_EQ(snackbar(screen.get()), "Cash session closed. The cash-up is on record.");
}

// A sync pass brings receipts while the cashier has a row selected: the new
// rows go in above it, the rows shown stay the same items, and the selection
// stays on the receipt picked; by keyboard it opens the patient.
TEST_F(BillingHomeTest, TodaysReceiptsKeepTheSelectionThroughAReload) {
  start();
  auto screen = home();
  const Actor me = host->session()->actor();
  BillingService& billing = *host->services().billing;
  // The older of the two receipts is the one selected later, so the row that arrives above it has
  // to push it down.
  const IssuedReceipt first = billing.takePayment(patientId, me, 50000, "pos", std::nullopt);
  billing.takePayment(patientId, me, 25000, "pos", std::nullopt);
  host->refreshSyncState();
  ASSERT_TRUE(until([&] { return screen->receipts().size() == 2; }, 2000));
  // Kept to show after the reload that the view was updated in place and not replaced.
  TodaysReceiptsView* view = screen->receiptsView();
  // Column 0 holds no patient link or other control under the pointer, so the click does no more
  // than select the row.
  const QRect number = view->visualRect(view->lines()->index(view->lines()->rowOf(first.receiptId), 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, number.center());
  ASSERT_EQ(view->selectedReceipt(), first.receiptId);

  // The spies start after the first two receipts are in, so they count just what the third one
  // causes.
  QSignalSpy resets(view->lines(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(view->lines(), &QAbstractItemModel::rowsInserted);
  const IssuedReceipt third = billing.takePayment(patientId, me, 10000, "pos", std::nullopt);
  host->refreshSyncState();
  ASSERT_TRUE(until([&] { return screen->receipts().size() == 3; }, 2000));
  EXPECT_EQ(screen->receiptsView(), view);
  // A model reset would drop the selection and the scroll position, so the new receipt must arrive
  // as a single insertion.
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(inserted.count(), 1);
  // Newest first: the latest receipt takes row 0.
  EXPECT_EQ(view->lines()->rowOf(third.receiptId), 0);
  EXPECT_EQ(view->selectedReceipt(), first.receiptId);
  // As tall as its rows: the page scrolls, not the table.
  EXPECT_LE(view->visualRect(view->lines()->index(2, 0)).bottom(), view->viewport()->height());

  // The table needs the focus for Return to act on the selected row.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(patients, std::vector<std::string>{patientId});
}

TEST_F(BillingHomeTest, TheCashUpOfThePickedDay) {
  start();
  // A float of ₦1,000. With the ₦500 taken in cash below, ₦1,500 is expected; the session is
  // closed with 140000, that is ₦1,400, so the variance is -₦100.
  const std::string session = openSession(100000);
  host->services().billing->takePayment(patientId, host->session()->actor(), 50000, "cash", std::nullopt);
  host->services().billing->closeSession(session, host->session()->actor(), 140000, std::string("Short by 100"));
  // Built after the session is closed, so its first report already holds the finished figures.
  CashUpScreen screen(*shell, *model, printing.get(), {});
  showAt(screen, 1280, 900);
  ASSERT_TRUE(screen.report());
  EXPECT_EQ(screen.findChild<QPushButton*>("cashUp.day")->text().toStdString(), formatLongDate(model->now()));
  EXPECT_EQ(text(&screen, "cashUp.total.receipts"), "₦500.00");
  EXPECT_EQ(text(&screen, "cashUp.total.expected"), "₦1,500.00");
  EXPECT_EQ(text(&screen, "cashUp.total.declared"), "₦1,400.00");
  EXPECT_EQ(text(&screen, "cashUp.total.variance"), "-₦100.00");
  // The session id is part of the object name, which picks out this session's row.
  EXPECT_EQ(text(&screen, ("cashUp.session.variance." + session).c_str()), "-₦100.00");
  EXPECT_EQ(text(&screen, ("cashUp.session.status." + session).c_str()), "Closed");
  saveScreenshot(screen, "billing-cash-up");

  // A day without sessions.
  screen.pickDate(QDate(2025, 1, 6));
  // A day without sessions still gives a report, just with nothing in it, and the screen shows its
  // two empty notices.
  ASSERT_TRUE(screen.report());
  EXPECT_EQ(screen.report()->day, "2025-01-06");
  EXPECT_TRUE(shown(&screen, "cashUp.none"));
  EXPECT_TRUE(shown(&screen, "cashUp.noReceipts"));

  // The sheet prints today's cash-up whatever day is shown.
  click(&screen, "cashUp.print");
  auto* preview = openDialog<PrintPreviewDialog>();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview, "print.subtitle"),
            "The day across every cashier, with the sessions, methods, voids and lodgements behind it.");
  // The sheet is prepared in the background, so its text can be read once the preview is no longer
  // busy.
  ASSERT_TRUE(until([&] { return !preview->busy(); }));
  ASSERT_TRUE(preview->prepared());
  // The ₦500 was taken today, while the screen shows an empty day, so finding it shows which day
  // was printed.
  EXPECT_NE(preview->prepared()->previewText().find("500.00"), std::string::npos);
  preview->reject();
}

TEST_F(BillingHomeTest, ThePatientsAccountPanels) {
  start();
  openSession();
  // ₦2,000 of malaria tests, ₦500 in the wallet.
  charge("LAB-MP");
  // The second of two open charges, which together come to ₦2,000.
  const std::string second = charge("DRG-PCM500", 10);
  // The ₦500 goes into the wallet and settles no charge by itself: both charges remain open below.
  host->services().billing->takeDeposit(patientId, host->session()->actor(), 50000, "cash", std::nullopt);
  const PatientSummary patient = *model->patient(patientId);
  // Declared before the window, as is toPay, because the panels' callbacks write to them for as
  // long as the panels live.
  int viewed = 0;
  std::optional<PatientSummary> toPay;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* outstanding = new OutstandingBalancePanel(*model, host->permissions(), patientId, [&] { ++viewed; });
  auto* statement = new PatientStatementPanel(*model, host->permissions(), patient,
                                              [&](const PatientSummary& p) { toPay = p; }, printing.get());
  // Adding the panels to the layout makes the window their parent, so it deletes them.
  column->addWidget(outstanding);
  column->addWidget(statement);
  showAt(window, 1280, 900);
  ASSERT_TRUE(outstanding->account());
  // Net of the wallet: ₦2,000 charged less ₦500 deposited.
  EXPECT_EQ(text(&window, "profile.outstanding"), "₦1,500.00");
  // Red while something is owed; the statement balance turns green once it is settled.
  EXPECT_EQ(window.findChild<NairaText*>("profile.outstanding")->colour(), status::red);
  EXPECT_EQ(text(&window, "profile.outstanding.credit"), "2 open charges · pay before service");
  EXPECT_EQ(text(&window, "profile.wallet"), "₦500.00");
  EXPECT_EQ(text(&window, "profile.wallet.canPay"), "Can pay what is owed");
  EXPECT_EQ(text(&window, "profile.statement.balance"), "Owes ₦1,500.00");
  EXPECT_FALSE(statement->lines().empty());
  click(&window, "profile.viewAccount");
  EXPECT_EQ(viewed, 1);
  click(&window, "profile.takePayment");
  ASSERT_TRUE(toPay);
  saveScreenshot(window, "billing-profile-panels");

  click(&window, "profile.printStatement");
  auto* preview = openDialog<PrintPreviewDialog>();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview, "print.subtitle"), "Every line is a sum of the events on record.");
  preview->reject();
  ASSERT_TRUE(until([&] { return openDialog<PrintPreviewDialog>() == nullptr; }, 2000));

  // Settled: the wallet pays ₦500, cash the rest.
  model->payFromWallet(patientId, std::nullopt, 50000);
  // 50000 from the wallet and 150000 in cash make up the ₦2,000 charged. Both go through the
  // model, and the panels follow without a refresh from the test.
  model->takePayment(patientId, std::nullopt, 150000, "cash", std::nullopt);
  ASSERT_TRUE(until([&] { return text(&window, "profile.statement.balance") == "Owes ₦0.00"; }, 2000));
  EXPECT_TRUE(window.findChild<QLabel*>("profile.statement.balance")->styleSheet().contains(hexOf(status::green)));
  EXPECT_EQ(text(&window, "profile.outstanding"), "₦0.00");
  EXPECT_EQ(text(&window, "profile.outstanding.credit"), "Nothing owed.");
  // With nothing owed, the hint that the wallet can pay has no place.
  EXPECT_FALSE(shown(&window, "profile.wallet.canPay"));
  (void)second;

  // Without the statement key neither panel reads anything.
  OutstandingBalancePanel refused(*model, EffectivePermissions::none(), patientId, {});
  // The permission set is empty, so the panel shows why it refuses instead of any figures.
  showAt(refused, 600, 300);
  EXPECT_EQ(text(&refused, "profile.outstanding.refused"),
            "Your role does not include the patient's account (billing.statement.view).");
  // The button is not created at all, rather than hidden or disabled.
  EXPECT_EQ(refused.findChild<QWidget*>("profile.viewAccount"), nullptr);
  // No account was loaded, so the refusal holds for the data as well as for what is shown.
  EXPECT_FALSE(refused.account());
}

}  // namespace
}  // namespace morvanta::test
