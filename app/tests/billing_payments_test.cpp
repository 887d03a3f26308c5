// The billing model over a real engine, and the patient payments page and
// its dialogs driven as a cashier would.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <map>

#include "core/format.h"

#include "features/billing/billing_components.h"
#include "features/dashboard/drill_down_page.h"
#include "features/billing/patient_payments_screen.h"
#include "features/printing/print_preview.h"
#include "support/billing_fixture.h"
#include "widgets/components.h"
#include "widgets/naira_text.h"
#include "widgets/patient_picker.h"

namespace morvanta::test {
namespace {

using Model = EngineBillingModel;

// Runs one billing call and keeps only its error message, giving nullopt when the call went
// through. Tests compare the result directly with the expected text, so a call that succeeds where
// a refusal was expected fails the comparison.
template <class F>
std::optional<std::string> refusal(F&& call) {
  auto out = runBilling(std::forward<F>(call));
  if (!out.error) return std::nullopt;
  return out.error->message;
}

// Adds the two steps that several tests here share. The host, model and patient come from the base
// fixture. Most tests begin with start(), but the first two build their own state, because they
// need a closed engine and an open one with nobody signed in.
class BillingPaymentsTest : public BillingTest {
 protected:
  // Voiding gives back a task, so it is awaited here instead of going through refusal(). "RC-1" is
  // a fixed id, not one taken from an issued receipt: both callers expect the closed or the
  // sign-in text, so passing shows that those checks answer before any complaint about the
  // receipt.
  std::optional<std::string> voidRefusal(Model& m) {
    BillingOutcome<bool> out = await(runBillingTask(m.voidReceipt("RC-1", "someone", "wrong amount")));
    return out.error ? std::optional(out.error->message) : std::nullopt;
  }

  // The patient picked through the picker's search, as a cashier would.
  void pickPatient(QWidget& screen) {
    type(&screen, "billing.patient.search", "Okafor");
    const std::string row = "billing.patient.result." + patientId;
    // The result row appears some time after the typing, so it is waited for. A failed ASSERT in a
    // helper leaves only the helper, not the test, which is why each caller next asserts that
    // "billing.work" is shown.
    ASSERT_TRUE(until([&] { return screen.findChild<QWidget*>(QString::fromStdString(row)) != nullptr; }, 5000));
    click(&screen, row.c_str());
  }
};

// With the engine closed, reads that can say "nothing" give an empty list or nullopt, while the
// calls that have no such answer refuse with the one closed text.
TEST_F(BillingPaymentsTest, WhileClosedReadsAnswerEmptyAndTheRestRefuse) {
  std::unique_ptr<EngineHost> closed = boot();
  ASSERT_FALSE(closed->isOpen());
  // Declared after the host it is built on, so it is destroyed before it.
  Model m(*closed, loop_);
  EXPECT_TRUE(m.receiptsToday().empty());
  EXPECT_EQ(m.openSessionOf("u"), std::nullopt);
  EXPECT_TRUE(m.unpaidVisits({"v"}).empty());
  EXPECT_TRUE(m.pricesFor(std::nullopt).empty());
  EXPECT_TRUE(m.searchPatients("Okafor").empty());
  EXPECT_EQ(m.patient("p"), std::nullopt);
  EXPECT_EQ(m.lockedThrough(), std::nullopt);
  EXPECT_EQ(m.currentUserId(), std::nullopt);
  const std::string closedText = Model::kClosed;
  EXPECT_EQ(refusal([&] { return m.missingNumbers(); }), closedText);
  EXPECT_EQ(refusal([&] { return m.expectedCash("s"); }), closedText);
  EXPECT_EQ(refusal([&] { return m.account("p"); }), closedText);
  EXPECT_EQ(refusal([&] { return m.cashUpForDay(m.now()); }), closedText);
  EXPECT_EQ(refusal([&] { return m.trialBalance(); }), closedText);
  EXPECT_EQ(refusal([&] { return m.drillHistory("t", "receipt", "r"); }), closedText);
  EXPECT_EQ(refusal([&] { return m.drillEvents("t", {}); }), closedText);
  // Closed comes first, even with nobody signed in.
  EXPECT_EQ(refusal([&] { return m.openSession(0); }), closedText);
  // The void goes through a task rather than a direct call, and must give the same closed text.
  EXPECT_EQ(voidRefusal(m), closedText);
}

// Covers both sides of signing in: a refused write leaves no event behind, and a write that goes
// through raises the changed notice once.
TEST_F(BillingPaymentsTest, SignedOutWritesRefuseAndSignedInWritesRefresh) {
  // The host is opened and given its facility by hand, so that the sign-in can wait until the
  // refusals have been checked.
  host = openHost();
  receiveDemoFacility(*host);
  model = std::make_unique<Model>(*host, loop_);
  // Both refusals fall between the two readings of this count, so an event written by either of
  // them would show.
  const std::int64_t before = host->services().events->count();
  EXPECT_EQ(refusal([&] { return model->openSession(0); }), Model::kSignIn);
  EXPECT_EQ(voidRefusal(*model), Model::kSignIn);
  EXPECT_EQ(host->services().events->count(), before);
  // Reading still answers with nobody signed in; only the writes above ask for it.
  EXPECT_TRUE(model->receiptsToday().empty());

  signIn(*host, 3);
  int changes = 0;
  QObject::connect(model.get(), &Model::changed, [&] { ++changes; });
  // The float is in kobo: 150050 is ₦1,500.50. The value is dereferenced at once because the call
  // is expected to succeed.
  const std::string session = *runBilling([&] { return model->openSession(150050); }).value;
  EXPECT_EQ(model->openSessionOf(*model->currentUserId())->sessionId, session);
  EXPECT_EQ(model->openSessionOf(*model->currentUserId())->floatKobo, 150050);
  // The notice need not have come by the time the call returns, so the event loop is given time to
  // deliver the first one before they are counted.
  ASSERT_TRUE(until([&] { return changes > 0; }, 2000));
  // One notice for the write, however many the host gave.
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);
  changes = 0;
  // A second session for the same user is refused while the first is open. The counter was just
  // set back to 0, so staying there shows that a refused write raises no notice.
  EXPECT_EQ(refusal([&] { return model->openSession(0); }).has_value(), true);
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 0);
}

// Follows one payment into the drill-downs by event id and by record, then checks the length limit
// on an account charge's description.
TEST_F(BillingPaymentsTest, DrillDownsAndChargesOnTheAccount) {
  start();
  const std::string session = openSession();
  // Taken straight from the engine rather than through the page, so the events it wrote are at
  // hand: the receipt first, its journal second. The session opened above comes first because cash
  // needs one.
  const IssuedReceipt paid = host->services().billing->takePayment(patientId, host->session()->actor(), 10000, "cash",
                                                                   std::nullopt);
  const std::string eventId = paid.events.front().eventId();
  // An empty list of ids still fills in the explanation and the empty text, so the page has
  // something to say.
  DrillDown none = model->drillEvents("Today's receipts", {});
  EXPECT_EQ(none.explanation, "From 0 events on record");
  EXPECT_EQ(none.emptyText, "No events behind this figure.");
  EXPECT_TRUE(none.entries.empty());
  DrillDown one = model->drillEvents("Today's receipts", {eventId});
  EXPECT_EQ(one.explanation, "From 1 event on record");
  ASSERT_EQ(one.entries.size(), 1u);
  // The line names the patient, the receipt and the sum, and who took it; the raw type and id only below.
  const std::string number = host->services().registry->row(patientId)->hospitalNumber;
  const std::string& cashierId = host->session()->actor().userId;
  const std::string cashier = host->services().controlPlane->namesByUserId().at(cashierId);
  // The title is compared whole, with 10000 kobo shown as ₦100.00. The hospital number is read
  // from the registry, not written into the test.
  EXPECT_EQ(one.entries[0].title, "Receipt issued · Ada Okafor, " + number + " · " + paid.receiptNumber + " · ₦100.00");
  // The detail is checked by its start, a middle phrase and its end, which leaves the part in
  // brackets after the cashier's name unpinned.
  EXPECT_TRUE(one.entries[0].detail.starts_with("By " + cashier + " (")) << one.entries[0].detail;
  EXPECT_NE(one.entries[0].detail.find(" on this device (not yet acknowledged upstream)"), std::string::npos);
  EXPECT_TRUE(one.entries[0].detail.ends_with("\nreceipt.issued " + eventId)) << one.entries[0].detail;
  EXPECT_EQ(one.entries[0].title.find(eventId), std::string::npos);
  // Its journal shows both sides, account by account.
  ASSERT_GE(paid.events.size(), 2u);
  // The checks below rely on the journal being the second event, so the test stops here if the
  // order differs.
  ASSERT_EQ(paid.events[1].eventType(), "ledger.journal_posted");
  const DrillDown journal = model->drillEvents("Journal", {paid.events[1].eventId()});
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_TRUE(journal.entries[0].title.starts_with("Journal posted · ")) << journal.entries[0].title;
  EXPECT_TRUE(journal.entries[0].title.ends_with(" · ₦100.00")) << journal.entries[0].title;
  // Account names are looked up in the ledger itself, so the expected text follows its chart of
  // accounts and not names fixed here.
  std::map<std::string, std::string> accounts;
  for (const Account& a : host->services().ledger->accounts()) accounts[a.code] = a.name;
  std::string sides;
  // Builds the expected line from the journal's own payload. A line with a non-zero debit gives
  // "Dr", its code, name and debit; otherwise it gives "Cr" with the credit. A debit of 10000 thus
  // ends in ₦100.00, and " · " goes between the lines.
  for (const Json& line : paid.events[1].payload().at("lines")) {
    const std::string code = line.at("account_code");
    const std::int64_t debit = line.at("debit_kobo"), credit = line.at("credit_kobo");
    if (!sides.empty()) sides += " · ";
    sides += std::string(debit ? "Dr " : "Cr ") + code + " " + accounts.at(code) + " " + formatNaira(debit ? debit : credit);
  }
  // The line breaks on both sides of the search text require the accounts to have a line to
  // themselves inside the detail.
  EXPECT_NE(journal.entries[0].detail.find("\n" + sides + "\n"), std::string::npos) << journal.entries[0].detail;
  // The page is drawn only for its picture, with the receipt and its journal together; no
  // expectation is made on it.
  DrillDownPage page(DrillDown{"Receipt and its journal", "", {one.entries[0], journal.entries[0]}, ""}, [] {});
  showAt(page, 1000, 420);
  saveScreenshot(page, "drill-receipt-journal-1000");
  // A repeated id is shown once and an empty id is passed over, so three ids give one entry.
  EXPECT_EQ(model->drillEvents("t", {eventId, eventId, ""}).entries.size(), 1u);
  // A history is asked for by record type and id, not by event ids. The payment was taken while
  // this session was open, yet the session's own history holds just one event.
  DrillDown history = model->drillHistory("Cash session", "cash_session", session);
  EXPECT_EQ(history.explanation, "Every event on record, in order of record");
  EXPECT_EQ(history.emptyText, "No events yet.");
  EXPECT_EQ(history.entries.size(), 1u);

  // 101 characters: too long on the account, fine on a visit.
  const std::string longText(101, 'x');
  BillingOutcome<RaisedCharge> onAccount =
      runBilling([&] { return model->raiseAccountCharge(patientId, serviceId("LAB-MP"), longText, 1); });
  // The limit is 100 characters, so 101 is the shortest text refused. The error is tied to the
  // description field.
  ASSERT_TRUE(onAccount.error);
  EXPECT_EQ(onAccount.error->field("description"), "At most 100 characters.");
  // A visit charge needs a visit to hang on, so one is opened only to show that the same text is
  // accepted there.
  const std::string visitId = host->services()
                                  .visits->open({.patientId = patientId, .departmentCode = "OPD", .type = "outpatient"},
                                                host->session()->actor())
                                  .visitId;
  EXPECT_TRUE(runBilling([&] { return model->raiseCharge(visitId, serviceId("LAB-MP"), longText, 1); }).value);
}

// Walks the cashier's whole path: tick two charges, be refused for want of a session, open one
// from the refusal, take the payment and print the receipt.
TEST_F(BillingPaymentsTest, TakingACashPaymentAgainstTwoTickedChargesAndPrintingIt) {
  start();
  // ₦100 and ₦200 of paracetamol.
  const std::string first = charge("DRG-PCM500", 2);
  const std::string second = charge("DRG-PCM500", 4);
  // No patient is passed in, so the working part of the page stays hidden until one is picked.
  PatientPaymentsScreen screen(*shell, *model, {}, std::nullopt, printing.get(), {});
  showAt(screen, 1280, 900);
  EXPECT_FALSE(shown(&screen, "billing.work"));
  pickPatient(screen);
  ASSERT_TRUE(shown(&screen, "billing.work"));
  ASSERT_TRUE(screen.account());
  // The newer charge is ticked first on purpose. The allocations checked further down come out
  // oldest first, which shows that the order of ticking does not count.
  tick(&screen, "billing.item.pick." + second);
  tick(&screen, "billing.item.pick." + first);
  EXPECT_EQ(text(&screen, "billing.pay.allocationNote"), "Settles the 2 charges ticked, in order; anything left is credit.");
  type(&screen, "billing.pay.amount", "500");

  // Cash needs the cashier's session: the refusal offers to open one.
  click(&screen, "billing.pay.take");
  ASSERT_TRUE(screen.error());
  EXPECT_TRUE(screen.error()->field("session"));
  // The message on the page must be the very one the screen holds, not a wording of its own.
  EXPECT_EQ(screen.findChild<ErrorLine*>("billing.pay.error")->error().toStdString(), screen.error()->message);
  click(&screen, "billing.payments.openSession");
  auto* open = openDialog<QDialog>("session.openDialog");
  ASSERT_NE(open, nullptr);
  // The field takes no sign as typed; pasted, it is refused before the engine.
  open->findChild<QLineEdit*>("session.float")->setText("-5");
  click(open, "session.open");
  EXPECT_EQ(text(open, "session.float.error"), "Enter zero or more.");
  // The comma is dropped and a single decimal counts as tens of kobo, so "1,500.5" becomes 150050.
  type(open, "session.float", "1,500.5");
  click(open, "session.open");
  ASSERT_TRUE(until([&] { return openDialog<QDialog>("session.openDialog") == nullptr; }, 2000));
  EXPECT_EQ(model->openSessionOf(*model->currentUserId())->floatKobo, 150050);
  // Opening the session clears the refusal that led to it.
  EXPECT_FALSE(screen.error());
  // What was typed and ticked stayed; the payment is taken on a second press.
  EXPECT_EQ(screen.ticked().size(), 2u);
  click(&screen, "billing.pay.take");
  ASSERT_TRUE(screen.receipt());
  EXPECT_EQ(text(&screen, "billing.receipt.number").toStdString(), receiptNumber(1));
  EXPECT_FALSE(shown(&screen, "billing.receipt.provisional"));
  const auto allocations = host->services().billing->allocationsOf(screen.receipt()->receiptId);
  ASSERT_EQ(allocations.size(), 2u);
  EXPECT_EQ(allocations[0].chargeId, first);
  EXPECT_EQ(allocations[1].chargeId, second);
  // ₦500 was paid against ₦100 and ₦200: 50000 - 10000 - 20000 leaves 20000 kobo as credit.
  EXPECT_EQ(screen.account()->unallocatedKobo, 20000);
  // After a payment the ticks and the amount are emptied, so the form does not still hold the
  // figures of a payment already taken.
  EXPECT_TRUE(screen.ticked().empty());
  EXPECT_EQ(screen.findChild<QLineEdit*>("billing.pay.amount")->text(), "");
  saveScreenshot(screen, "billing-payments-1280");
  screen.resize(1000, 900);
  QCoreApplication::processEvents();
  saveScreenshot(screen, "billing-payments-1000");

  click(&screen, "billing.receipt.print");
  auto* preview = openDialog<PrintPreviewDialog>();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview, "print.subtitle"),
            "The print is on the audit stream; a receipt can be printed again from the Billing home.");
  // Print is pressed only once the preview has stopped being busy.
  ASSERT_TRUE(until([&] { return !preview->busy(); }));
  click(preview, "print.print");
  ASSERT_TRUE(until([&] { return screen.printed(); }));
  // The page's printed flag and the printer's job count are awaited separately. The received bytes
  // are read only after a job is counted, or there might be nothing to search yet.
  ASSERT_TRUE(until([&] { return *printer->jobs >= 1; }));
  const std::string sent(printer->received->begin(), printer->received->end());
  EXPECT_NE(sent.find(receiptNumber(1)), std::string::npos);
  EXPECT_EQ(text(&screen, "billing.receipt.printNote"), "Printed, and the print is on record.");
  // Once printed, the button here is disabled; the subtitle above points to the Billing home for
  // another copy.
  EXPECT_FALSE(screen.findChild<QPushButton*>("billing.receipt.print")->isEnabled());
}

// In the room a 640-pixel window leaves beside the rail the charges need no sideways scroll:
// the lesser columns gone, the description gives of its room, cut and whole in its tooltip.
TEST_F(BillingPaymentsTest, TheChargesFitTheRoomOfA640PixelWindow) {
  start();
  const std::string id = charge("DRG-PCM500", 2);
  PatientPaymentsScreen screen(*shell, *model, {}, std::nullopt, printing.get(), {});
  // 572 is what remains of the 640 once the rail has taken its 68 pixels.
  showAt(screen, 572, 900);
  pickPatient(screen);
  ASSERT_TRUE(shown(&screen, "billing.work"));
  QCoreApplication::processEvents();
  auto* line = screen.findChild<QWidget*>(QString::fromStdString("billing.item." + id));
  ASSERT_NE(line, nullptr);
  TableFrame* table = nullptr;
  // Climbs from the charge's row to the nearest table around it, so the widths measured are those
  // of the table that holds this row.
  for (QWidget* w = line; w && !table; w = w->parentWidget()) table = qobject_cast<TableFrame*>(w);
  ASSERT_NE(table, nullptr);
  auto* description = line->findChild<ElidedLabel*>();
  ASSERT_NE(description, nullptr);
  // A scroll range of 0 means there is nothing to the side. Equal widths also rule out a gap,
  // which the scroll bar alone would not show.
  EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(table->content()->width(), table->viewport()->width());
  // 0x2026 is the ellipsis character, so the text shown was cut; the tooltip must still carry all
  // of it.
  EXPECT_TRUE(description->shownText().endsWith(QChar(0x2026))) << description->shownText().toStdString();
  EXPECT_EQ(description->toolTip(), description->fullText());
  // The outstanding amount and the row's buttons stay in sight.
  for (const std::string& key : {"billing.item.outstanding." + id, "billing.item.cancel." + id}) {
    auto* w = screen.findChild<QWidget*>(QString::fromStdString(key));
    ASSERT_NE(w, nullptr) << key;
    // The widget's rectangle is moved into the viewport's coordinates and must lie wholly inside,
    // so a widget cut at the edge fails too.
    EXPECT_TRUE(table->viewport()->rect().contains(QRect(w->mapTo(table->viewport(), QPoint()), w->size()))) << key;
  }
}

// Two kinds of notice are tried on a scrolled page: one with nothing new, which must leave the
// widgets alone, and one with a new charge, which rebuilds them.
TEST_F(BillingPaymentsTest, ARefreshLeavesThePageWhereTheCashierScrolledIt) {
  start();
  charge("DRG-PCM500", 2);
  PatientPaymentsScreen screen(*shell, *model, {}, std::nullopt, printing.get(), {});
  // The low height makes the page longer than its window, so there is something to scroll.
  showAt(screen, 1280, 400);
  pickPatient(screen);
  ASSERT_TRUE(shown(&screen, "billing.work"));
  QScrollArea* page = nullptr;
  // The screen can hold more than one scroll area; the page is told apart by the name of the
  // widget inside it.
  for (auto* area : screen.findChildren<QScrollArea*>()) {
    if (area->widget() && area->widget()->objectName() == "page") page = area;
  }
  ASSERT_NE(page, nullptr);
  QScrollBar* bar = page->verticalScrollBar();
  // The range is known only after layout. Asking for more than 200 keeps the end of the page well
  // away from the top, so a jump back to the top would be seen.
  ASSERT_TRUE(until([&] { return bar->maximum() > 200; }, 2000));
  bar->setValue(bar->maximum());
  const int at = bar->value();
  // The method just chosen keeps the focus. A notice that changed nothing of the account
  // leaves the page as it is; a sync that brought a charge rebuilds it in the same place.
  auto* method = screen.findChild<QComboBox*>("billing.pay.method");
  ASSERT_NE(method, nullptr);
  // A widget has focus only in the active window, so the screen is made active before the focus is
  // set.
  QApplication::setActiveWindow(&screen);
  method->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(method->hasFocus());
  emit model->changed();
  // Work done in one round can queue more for the next, so several are run before the page is
  // judged.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), at);
  // The same pointer shows that the combo box was kept, not replaced by an equal one.
  EXPECT_EQ(screen.findChild<QComboBox*>("billing.pay.method"), method);
  EXPECT_TRUE(method->hasFocus());
  charge("DRG-PCM500", 1);
  emit model->changed();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // The position is compared, not the maximum, because the added charge may lengthen the page.
  EXPECT_EQ(bar->value(), at);
  auto* rebuilt = screen.findChild<QComboBox*>("billing.pay.method");
  ASSERT_NE(rebuilt, nullptr);
  // A different widget proves that the page was rebuilt, so the scroll position and the focus were
  // carried over to the new one.
  EXPECT_NE(rebuilt, method);
  EXPECT_TRUE(rebuilt->hasFocus());
}

// A wallet payment gives no receipt, and a discount takes effect at once or waits according to its
// size.
TEST_F(BillingPaymentsTest, PayingFromTheWalletAndDiscounting) {
  start();
  openSession();
  // Two charges for the same service, one for each discount case below.
  const std::string card = charge("XR-CHEST");
  const std::string xray = charge("XR-CHEST");
  host->services().billing->takeDeposit(patientId, host->session()->actor(), 100000, "cash", std::nullopt);
  // The patient is handed in, so no picking is needed, but the account may load later and is
  // waited for.
  PatientPaymentsScreen screen(*shell, *model, {}, model->patient(patientId), printing.get(), {});
  showAt(screen, 1280, 900);
  ASSERT_TRUE(until([&] { return screen.account().has_value(); }, 2000));
  EXPECT_EQ(text(&screen, "billing.wallet.balance"), "₦1,000.00");

  choose(&screen, "billing.pay.method", "wallet");
  // Choosing the wallet rebuilds the form: the reference field goes and the button is renamed.
  ASSERT_TRUE(until([&] { return !shown(&screen, "billing.pay.reference"); }, 2000));
  EXPECT_EQ(screen.findChild<QPushButton*>("billing.pay.take")->text(), "Pay from wallet");
  type(&screen, "billing.pay.amount", "300");
  click(&screen, "billing.pay.take");
  // The message after << is evaluated only if the check fails, that is, when there is an error to
  // read.
  EXPECT_FALSE(screen.error()) << screen.error()->message;
  EXPECT_FALSE(screen.receipt());
  EXPECT_TRUE(shown(&screen, "billing.wallet.paid"));
  EXPECT_EQ(text(&screen, "billing.wallet.paid"), "₦300.00");
  // The wallet held 100000 kobo and 30000 were paid, so the note gives ₦700.00.
  EXPECT_EQ(text(&screen, "billing.wallet.paidNote"),
            "Okafor, Ada · the wallet now holds ₦700.00. It shows on the patient's statement; no receipt number is "
            "used.");
  saveScreenshot(screen, "billing-payments-wallet");

  // ₦5,000.00 is the threshold: at it the discount counts, a kobo more waits.
  struct Case {
    std::string charge;
    const char* amount;
    QString message;
  };
  // In kobo the two amounts are 500000 and 500001, one on each side of the switch.
  for (const Case& c : {Case{card, "5000", "Discount applied."},
                        Case{xray, "5000.01", "The discount is recorded and awaits authorisation by someone holding "
                                              "billing.discount.authorise; it is not deducted until then."}}) {
    click(&screen, ("billing.item.discount." + c.charge).c_str());
    auto* dialog = openDialog<QDialog>("discount.dialog");
    ASSERT_NE(dialog, nullptr);
    // Confirming the empty form leaves the dialog open with its error, so the same dialog is then
    // filled in.
    click(dialog, "discount.confirm");
    EXPECT_EQ(text(dialog, "discount.amount.error"), "Enter an amount.");
    type(dialog, "discount.amount", c.amount);
    type(dialog, "discount.reason", "Staff family");
    click(dialog, "discount.confirm");
    ASSERT_TRUE(until([&] { return openDialog<QDialog>("discount.dialog") == nullptr; }, 2000));
    EXPECT_EQ(snackbar(&screen), c.message);
  }
  ASSERT_TRUE(screen.account());
  // The discount that waits is kept as pending and the one that counts as discounted, in separate
  // fields.
  for (const OutstandingItem& i : screen.account()->items) {
    if (i.charge.chargeId == xray) {
      EXPECT_EQ(i.pendingDiscountKobo, 500001);
    }
    if (i.charge.chargeId == card) {
      EXPECT_EQ(i.discountedKobo, 500000);
    }
  }
  EXPECT_TRUE(shown(&screen, ("billing.item.pending." + xray).c_str()));
  click(&screen, ("billing.item.discount." + xray).c_str());
  auto* again = openDialog<QDialog>("discount.dialog");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(shown(again, "discount.pending"));
  // Closed without confirming: the dialog was opened again only to see that it mentions the
  // waiting discount.
  again->reject();
}

// Raises a charge on the account through the dialog, past its checks, then cancels it with a
// reason.
TEST_F(BillingPaymentsTest, RaisingAChargeAndCancellingOne) {
  start();
  PatientPaymentsScreen screen(*shell, *model, {}, model->patient(patientId), printing.get(), {});
  showAt(screen, 1280, 900);
  click(&screen, "billing.raiseCharge");
  auto* dialog = openDialog<QDialog>("charge.raiseDialog");
  ASSERT_NE(dialog, nullptr);
  // No open visit: the account is the target.
  EXPECT_EQ(dialog->findChild<QComboBox*>("charge.visit")->currentData().toString(), "account");
  type(dialog, "charge.search", "zzz");
  EXPECT_TRUE(shown(dialog, "charge.noMatch"));
  type(dialog, "charge.search", "malaria");
  type(dialog, "charge.quantity", "1.5");
  click(dialog, "charge.confirm");
  EXPECT_EQ(text(dialog, "charge.quantity.error"), "A whole number, 1 or more.");
  // The search finds services but chooses none, so the service error stands beside the quantity
  // error: both are shown after one press.
  EXPECT_EQ(text(dialog, "charge.search.error"), "Search for the service and choose it.");
  click(dialog, ("charge.service." + serviceId("LAB-MP")).c_str());
  type(dialog, "charge.quantity", "2");
  QCoreApplication::processEvents();
  // Two at ₦1,500.00 each. The events are processed first so that the total can catch up with the
  // typed quantity.
  EXPECT_EQ(text(dialog, "charge.chosen.total"), "₦3,000.00");
  click(dialog, "charge.confirm");
  ASSERT_TRUE(until([&] { return openDialog<QDialog>("charge.raiseDialog") == nullptr; }, 2000));
  EXPECT_EQ(snackbar(&screen), "Charged ₦3,000.00 to the patient's account.");
  std::string raised;
  // The dialog does not hand back the new charge's id, so the charge is found by its quantity of
  // 2; this test raises no other.
  for (const OutstandingItem& i : screen.account()->items) {
    if (i.charge.quantity == 2) raised = i.charge.chargeId;
  }
  ASSERT_FALSE(raised.empty());

  click(&screen, ("billing.item.cancel." + raised).c_str());
  auto* ask = openDialog<QDialog>();
  ASSERT_NE(ask, nullptr);
  type(ask, "ask.text", "Raised in error");
  click(ask, "ask.confirm");
  // The cancellation is done when the charge has left the account's items. The account is read
  // afresh on each try, since a refresh may replace it.
  ASSERT_TRUE(until([&] {
    for (const OutstandingItem& i : screen.account()->items) {
      if (i.charge.chargeId == raised) return false;
    }
    return true;
  }, 2000));
}

}  // namespace
}  // namespace morvanta::test
