/*
 * Tests the expenses screen, its dialogs and its model over a real host: a request from raising to
 * decision and payment, and a petty cash float from issue through spending and retirement to its
 * top-up. Members take turns on the same host, and a new screen is built where the next member's
 * view matters, since the tabs and buttons depend on who is signed in. Dialogs are opened either
 * by pressing the screen's buttons or directly, with an answer the test captures. Outcomes are
 * read from pills and labels found by object name, from the log of snackbar messages and from
 * database rows.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "features/finance/engine_expenses_model.h"
#include "features/finance/expenses_dialogs.h"
#include "features/finance/expenses_screen.h"
#include "features/shell/engine_shell_model.h"
#include "shell/status_colours.h"
#include "support/clinical_fixture.h"
#include "support/form_checks.h"
#include "support/snackbar_log.h"
#include "sync/blob_store.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

using finance::Ask;
using test::errorLineOf;
using test::messageUnder;
using test::saveDialogAtWidths;
using finance::Events;

// The demo facility: its administrator records expenses and holds the float
// (₦50,000), its finance approver decides expenses up to ₦100,000 and every
// top-up.
class ExpensesTest : public test::ReceptionTest {
 protected:
  // Positions in the list of demo members, as signIn() takes them, and not user ids. The doctor is
  // the member without a key to this screen.
  static constexpr std::size_t kAdmin = 0;
  static constexpr std::size_t kDoctor = 1;
  static constexpr std::size_t kApprover = 8;

  // Makes no screen: screenAt() does that, once the right member is signed in. The models live on
  // across changes of member.
  void start(std::size_t member = kAdmin) {
    host = openHost();
    receiveDemoFacility(*host);
    signIn(*host, member);
    shell = std::make_unique<EngineShellModel>(*host);
    model = std::make_unique<EngineExpensesModel>(*host, picker);
    // A bare parent for the dialogs that are tested without the expenses screen behind them.
    page = std::make_unique<QWidget>();
    showAt(*page, 1000, 800);
  }
  // Stays on the same host, so what one member recorded is there for the next without any sync in
  // between.
  void signInAs(std::size_t member) {
    host->signOutUser();
    signIn(*host, member);
  }

  // Waits until the first load is over, as before that the lists are not filled and a search for a
  // request's widgets would fail.
  std::unique_ptr<ExpensesScreen> screenAt(int width) {
    auto s = std::make_unique<ExpensesScreen>(*shell, *model);
    showAt(*s, width, 900);
    EXPECT_TRUE(until([&] { return !s->loading(); }));
    settle();
    return s;
  }

  std::filesystem::path fileOf(const std::string& name, const std::string& content) {
    const std::filesystem::path path = dir_.path() / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Tests that need some expense account take the first. at() throws on an empty list, where an
  // index would read past its end.
  std::string accountCode() { return model->expenseAccounts().at(0).code; }

  static void press(QWidget* in, const char* key) {
    auto* b = in->findChild<QPushButton*>(key);
    ASSERT_NE(b, nullptr) << key;
    // Clicking a disabled button does nothing and reports nothing, so this is checked first. A
    // failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(b->isEnabled()) << key;
    b->click();
    settle();
  }
  static void choose(QWidget* in, const char* key, const std::string& value) {
    auto* box = in->findChild<QComboBox*>(key);
    ASSERT_NE(box, nullptr) << key;
    // Chooses by the stored value and not by the label shown. A value that is not in the box gives
    // index -1, which clears the choice.
    box->setCurrentIndex(box->findData(QString::fromStdString(value)));
  }
  static QString pillOf(QWidget* in, const std::string& key) {
    auto* holder = in->findChild<QWidget*>(QString::fromStdString(key));
    auto* label = holder ? holder->findChild<ElidedLabel*>("pill.text") : nullptr;
    // A missing pill gives a text with its key in it, so a failed comparison says which one was
    // not there.
    return label ? label->fullText() : QString("<no %1>").arg(QString::fromStdString(key));
  }
  static QString textOf(QWidget* in, const std::string& key) { return text(in, key.c_str()); }

  // The events of the dialog's answer: none while it has not answered or
  // answered without success.
  struct Answered {
    bool answered = false;
    std::optional<Events> events;
  };
  // The callback keeps a reference, so the Answered has to outlive the dialog. The tests declare
  // it first.
  finance::Answer into(Answered& a) {
    return [&a](const std::optional<Events>& e) {
      a.answered = true;
      a.events = e;
    };
  }

  // Shared with the model: setting its next path decides which file the following pickFile() gets.
  std::shared_ptr<test::FakeDocumentPicker> picker = std::make_shared<test::FakeDocumentPicker>();
  // Declared ahead of the models, which refer to the host, so that it is destroyed after them.
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<EngineExpensesModel> model;
  std::unique_ptr<QWidget> page;
  test::SnackbarLog snacks;
};

TEST_F(ExpensesTest, TheModelAnswersEmptyWhileClosedAndRefusesTheClosedDatabaseBeforeNobodySignedIn) {
  host = boot();
  ASSERT_FALSE(host->isOpen());
  // The same model object is used to the end of the test, also after the database opens, so it has
  // to follow the host's state and not keep the one it was made in.
  EngineExpensesModel closed(*host, picker);
  EXPECT_TRUE(closed.requests().empty());
  EXPECT_TRUE(closed.waitingForMe().empty());
  EXPECT_TRUE(closed.expenseAccounts().empty());
  EXPECT_TRUE(closed.staffNames().empty());
  EXPECT_EQ(closed.userId(), std::nullopt);
  EXPECT_FALSE(closed.raisedHere(FinanceRequest{}));
  const auto refusal = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const FinanceRefused& r) {
      // Marks a refusal that names fields, so the comparisons below also prove that these two
      // sentences belong to no field.
      return r.fields().empty() ? r.what() : std::string("with fields: ") + r.what();
    }
    return "<none>";
  };
  // Petty cash has no empty answer to give: it refuses while closed, unlike the reads above.
  EXPECT_EQ(refusal([&] { closed.pettyCash(); }), kDatabaseClosedSentence);
  EXPECT_EQ(refusal([&] { closed.withdraw("R-1"); }), kDatabaseClosedSentence);
  EXPECT_EQ(refusal([&] { closed.decide("R-1", true); }), kDatabaseClosedSentence);

  enrol(*host);
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  receiveDemoFacility(*host);
  // Open, nobody signed in: the reads answer, the acts ask for a sign-in.
  EXPECT_TRUE(closed.waitingForMe().empty());
  EXPECT_FALSE(closed.expenseAccounts().empty());
  EXPECT_FALSE(closed.staffNames().empty());
  EXPECT_TRUE(closed.pettyCash().settings.has_value());
  EXPECT_EQ(refusal([&] { closed.decide("R-1", true); }), kSignInFirstSentence);

  signIn(*host, kAdmin);
  QSignalSpy notices(&closed, &EngineExpensesModel::changed);
  settle();
  // Drops the notices that came with the sign-in, so that the count below belongs to the write
  // alone.
  notices.clear();
  const std::string code = closed.expenseAccounts().at(0).code;
  const std::string id =
      closed.raiseExpense(code, 2500000, "", {}, "", "Diesel").payload()["request_id"].get<std::string>();
  settle();
  // A write neither refreshes nor notifies: the screen that acted reloads.
  EXPECT_EQ(notices.count(), 0);
  ASSERT_EQ(closed.requests().size(), 1u);
  EXPECT_TRUE(closed.raisedHere(closed.requests().front().request));
  // Changes only the device stored with the request. The next requests() reads the row afresh, and
  // the request no longer counts as raised here.
  host->services().database->prepare("UPDATE finance_requests SET raised_on_device = 'DEV-ELSEWHERE'").run();
  EXPECT_FALSE(closed.raisedHere(closed.requests().front().request));

  host->signOutUser();
  EXPECT_EQ(closed.userId(), std::nullopt);
  EXPECT_EQ(refusal([&] { closed.withdraw(id); }), kSignInFirstSentence);
  // Signing out stops the acts but not the reads.
  EXPECT_FALSE(closed.requests().empty());
}

TEST_F(ExpensesTest, APickedFileKeepsItsWholeNameAndAFilePastTheLimitIsRefusedUnread) {
  start();
  // The extension in capitals must still give the PDF media type, and the name must keep its
  // ending.
  picker->next = fileOf("X.PDF", "%PDF-1.4 receipt");
  const std::optional<PickedFile> picked = model->pickFile();
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->name, "X.PDF");
  EXPECT_EQ(picked->mediaType, "application/pdf");
  const std::vector<LabAttachment> attached = attachmentsOfPicked({*picked});
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].title, "X.PDF");
  EXPECT_EQ(attached[0].mediaType, "application/pdf");

  const std::filesystem::path big = fileOf("scan.pdf", "x");
  // Grows the file to one byte past the limit without writing that much content.
  std::filesystem::resize_file(big, BlobStore::kMaxBytes + 1);
  picker->next = big;
  // pickFile() refuses by throwing, and runExpenses() turns that into the message compared here.
  const auto out = runExpenses([&] { return model->pickFile(); });
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message, BlobStore::kTooLarge);
}

TEST_F(ExpensesTest, TheRaiseDialogShowsEachRefusalUnderItsFieldAndKeepsItsInputsAndFiles) {
  start();
  Answered answer;
  QPointer<Ask> d = finance::showRaiseExpenseDialog(page.get(), model->expenseAccounts(), *model, into(answer));
  settle();
  EXPECT_EQ(find<QWidget>(d, "dialog.content")->width(), Ask::kWidth);
  // No account is chosen in advance, so an expense can't land on the first one by oversight.
  EXPECT_EQ(find<QComboBox>(d, "expense.account")->currentIndex(), -1);
  saveDialogAtWidths(*page, *d, "expenses-raise", {640, 1000});

  press(d, "expense.confirm");
  EXPECT_EQ(messageUnder(d, "expense.title"), "What it is for.");
  // A refusal that belongs to a field is shown there, and the dialog's own line stays empty.
  EXPECT_EQ(errorLineOf(d), "");
  type(d, "expense.title", "Diesel for the generator");
  press(d, "expense.confirm");
  EXPECT_EQ(messageUnder(d, "expense.title"), "");
  // The amount was empty the first time too, but only the title was named. Refusals come one at a
  // time, and the next attempt clears the one before.
  EXPECT_EQ(messageUnder(d, "expense.amount"), "More than nothing.");

  // The text file is accepted as a chip here. Its type is refused only on confirming.
  picker->next = fileOf("notes.txt", "fifty litres");
  press(d, "expense.attach");
  ASSERT_EQ(d->findChildren<Chip*>("expense.file").size(), 1);
  EXPECT_EQ(d->findChildren<Chip*>("expense.file").front()->text(), "notes.txt");
  find<QLineEdit>(d, "expense.amount")->setText("\u20A612,500");  // keyClicks takes ASCII only
  choose(d, "expense.account", accountCode());
  press(d, "expense.confirm");
  ASSERT_TRUE(d && d->isVisible());
  // This refusal has no field of its own, so it takes the dialog's line, and the amount's old
  // message is gone.
  EXPECT_EQ(errorLineOf(d), "Attach a JPEG, PNG or PDF.");
  EXPECT_EQ(messageUnder(d, "expense.amount"), "");
  EXPECT_EQ(find<QLineEdit>(d, "expense.title")->text(), "Diesel for the generator");
  EXPECT_EQ(d->findChildren<Chip*>("expense.file").size(), 1);
  EXPECT_TRUE(find<QPushButton>(d, "expense.confirm")->isEnabled());
  EXPECT_TRUE(model->requests().empty());

  // "Back" closes it with no answer of success.
  press(d, "expense.cancel");
  EXPECT_TRUE(answer.answered);
  EXPECT_FALSE(answer.events);
}

TEST_F(ExpensesTest, BackWhileTheActionRunsClosesWithoutSuccessAndTheActionStillGoesThrough) {
  start();
  auto s = screenAt(1280);
  Answered answer;
  QPointer<Ask> d = finance::showRaiseExpenseDialog(s.get(), model->expenseAccounts(), *model, into(answer));
  settle();
  type(d, "expense.title", "Printer toner");
  type(d, "expense.amount", "45000");
  choose(d, "expense.account", accountCode());
  // Noted before the action, to show at the end that it caused no reload.
  const int reloads = s->reloads();
  // Clicked directly and not through press(), which would run the event loop and let the action
  // finish before "Back" could be tried.
  find<QPushButton>(d, "expense.confirm")->click();
  // Busy: the action waits for the next turn, "Back" is still there.
  EXPECT_FALSE(find<QPushButton>(d, "expense.confirm")->isEnabled());
  ASSERT_TRUE(find<QPushButton>(d, "expense.cancel")->isEnabled());
  find<QPushButton>(d, "expense.cancel")->click();
  settle();
  EXPECT_TRUE(answer.answered);
  EXPECT_FALSE(answer.events);
  EXPECT_TRUE(!d || !d->isVisible());
  // Closing the dialog did not call the action back: the request exists although the answer
  // reported no success.
  EXPECT_EQ(model->requests().size(), 1u);
  EXPECT_EQ(s->reloads(), reloads);
  // The screen still holds the list it read before the request was raised, as nothing has reloaded
  // it since.
  EXPECT_EQ(s->requests().size(), 0u);
}

TEST_F(ExpensesTest, TheFloatDialogStartsAtTheImprestWithItsKoboAndOnlyWhenTheFloatHoldsNothing) {
  start();
  // Built by hand, so three states can be tried without issuing a float. The dialog takes its
  // prefill from the state it is given.
  PettyCashState state;
  state.settings = PettyCashSettingsRow{"petty_cash", "U-1", 5000000, true, ""};
  // Pairs of imprest and expected balance. The last has the full imprest but one kobo in the
  // float, and its field stays empty.
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {{5000000, 0}, {5000050, 0}, {5000000, 1}};
  const std::vector<QString> shown = {"50000", "50000.50", ""};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    state.settings->imprestKobo = cases[i].first;
    state.expectedKobo = cases[i].second;
    QPointer<Ask> d = finance::showIssueFloatDialog(page.get(), *model, state, {});
    settle();
    EXPECT_EQ(find<QLineEdit>(d, "float.amount")->text(), shown[i]) << i;
    EXPECT_EQ(finance::chosen(find<QComboBox>(d, "float.source")), "cash");
    d->reject();
    settle();
  }
}

TEST_F(ExpensesTest, ARaiseDecidedByAnotherMemberIsPaidHere) {
  start();
  {
    // The block ends the screen's life before the next member signs in, so none is left drawn for
    // the wrong person.
    auto s = screenAt(1280);
    EXPECT_EQ(s->chosenTab(), ExpensesTab::requests);
    EXPECT_TRUE(shown(s.get(), "expenses.requests.none"));
    press(s.get(), "expenses.raise");
    auto* d = openDialog<Ask>("expense.dialog");
    ASSERT_NE(d, nullptr);
    type(d, "expense.title", "Generator service");
    type(d, "expense.amount", "45,000");
    choose(d, "expense.account", accountCode());
    type(d, "expense.payee", "Ring Road Motors");
    press(d, "expense.confirm");
    EXPECT_EQ(snacks.last(), "Sent for approval.");
    ASSERT_EQ(s->requests().size(), 1u);
    const std::string id = s->requests().front().request.requestId;
    EXPECT_EQ(pillOf(s.get(), "expenses.status." + id), "Waiting");
    EXPECT_TRUE(shown(s.get(), ("expenses.withdraw." + id).c_str()));
    // "finance.*" makes the administrator an approver, but not of what they raised.
    EXPECT_TRUE(s->approver());
    // The request waits for a decision, but it is their own and doesn't count among those for them
    // to decide.
    EXPECT_EQ(text(find<QWidget>(s.get(), "expenses.figure.mine"), "figure.value"), "0");
    saveScreenshot(*s, "expenses-raised-1280");
  }

  signInAs(kApprover);
  std::string id;
  {
    auto s = screenAt(1000);
    // The screen opens on the decisions by itself because one is waiting. The raising member's
    // screen started on the requests.
    EXPECT_EQ(s->chosenTab(), ExpensesTab::approve);
    ASSERT_EQ(s->waiting().size(), 1u);
    id = s->waiting().front().request.requestId;
    EXPECT_EQ(find<SegmentedControl>(s.get(), "expenses.tabs")->button("approve")->text(), "To decide (1)");
    EXPECT_TRUE(shown(s.get(), ("expenses.decide." + id).c_str()));
    // Withdrawing belongs to the member who raised the request, so the approver is offered a
    // decision and not this.
    EXPECT_FALSE(shown(s.get(), ("expenses.withdraw." + id).c_str()));
    EXPECT_FALSE(shown(s.get(), "expenses.raise"));
    saveScreenshot(*s, "expenses-to-decide-1000");
    press(s.get(), ("expenses.approve." + id).c_str());
    EXPECT_EQ(snacks.last(), "Approved.");
    EXPECT_TRUE(s->waiting().empty());
    EXPECT_TRUE(shown(s.get(), "expenses.mine.none"));
  }

  signInAs(kAdmin);
  auto s = screenAt(1280);
  EXPECT_EQ(pillOf(s.get(), "expenses.status." + id), "Approved");
  EXPECT_EQ(text(find<QWidget>(s.get(), "expenses.figure.toPay"), "figure.value"), "1");
  press(s.get(), ("expenses.pay." + id).c_str());
  auto* d = openDialog<Ask>("pay.dialog");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(finance::chosen(find<QComboBox>(d, "pay.method")), "cash");
  // Changed from the default, so the "bank" found in the stored row proves that the choice was
  // carried through.
  choose(d, "pay.method", "bank");
  type(d, "pay.reference", "TRF-778");
  press(d, "pay.confirm");
  EXPECT_EQ(snacks.last(), "Paid and posted.");
  EXPECT_EQ(pillOf(s.get(), "expenses.status." + id), "Paid");
  EXPECT_FALSE(shown(s.get(), ("expenses.pay." + id).c_str()));
  Statement paid = host->services().database->prepare("SELECT method, reference FROM request_payments");
  ASSERT_TRUE(paid.step());
  EXPECT_EQ(paid.text(0), "bank");
  EXPECT_EQ(paid.text(1), "TRF-778");
}

TEST_F(ExpensesTest, TheStandingDecisionAPaymentAgainstARejectionAndARequestRaisedElsewhere) {
  start();
  const std::string code = accountCode();
  // Raises through the model without a dialog and gives back the id from the recorded event, which
  // the later steps need.
  const auto raise = [&](const char* title) {
    return model->raiseExpense(code, 4500000, "", {}, "", title).payload()["request_id"].get<std::string>();
  };
  const std::string elsewhere = raise("Borehole repair");
  const std::string rejected = raise("New curtains");
  signInAs(kApprover);
  model->decide(elsewhere, true);
  model->decide(rejected, false, std::string("Get three quotes first"));
  signInAs(kAdmin);
  EngineDatabase& db = *host->services().database;
  // Two decisions from machines that had not synced, after the first; the
  // request came from another machine; the rejected one was paid there.
  for (const char* at : {"2099-01-01T00:00:00.000Z", "2099-01-02T00:00:00.000Z"}) {
    db.prepare("INSERT INTO request_decisions (event_id, request_id, decision, reason, level, decided_by, decided_at, "
               "origin) VALUES (?, ?, 'rejected', NULL, 0, 'U-SOMEONE', ?, 'cloud')")
        .bindAll(std::string("EV-") + at, elsewhere, std::string(at))
        .run();
  }
  db.prepare("UPDATE finance_requests SET raised_on_device = 'DEV-ELSEWHERE' WHERE request_id = ?")
      .bindAll(elsewhere)
      .run();
  db.prepare("UPDATE finance_requests SET status = 'paid' WHERE request_id = ?").bindAll(rejected).run();

  auto s = screenAt(1280);
  EXPECT_EQ(pillOf(s.get(), "expenses.status." + elsewhere), "Approved");
  // The request is approved but came from another machine, so it can't be paid here, and the
  // figure below leaves it out too.
  EXPECT_FALSE(s->findChild<QPushButton*>(QString::fromStdString("expenses.pay." + elsewhere)));
  EXPECT_EQ(text(find<QWidget>(s.get(), "expenses.figure.toPay"), "figure.value"), "0");
  EXPECT_EQ(pillOf(s.get(), "expenses.status." + rejected), "Paid; a rejection stands");
  const auto lines = find<QWidget>(s.get(), ("expenses.request." + elsewhere).c_str())->findChildren<QLabel*>();
  // One approval and two rejections make three decisions. The approval came first, so the line and
  // the pill both keep to it.
  const bool threeTimes = std::any_of(lines.begin(), lines.end(), [](QLabel* l) {
    return l->text().contains("approved by Yemi Adebayo") && l->text().endsWith("decided 3 times; the first stands");
  });
  EXPECT_TRUE(threeTimes);
  saveScreenshot(*s, "expenses-requests-1280");
}

TEST_F(ExpensesTest, TheCustodianIssuesSpendsAndRetiresAndTheTopUpIsPaidIn) {
  start();
  auto s = screenAt(1280);
  EXPECT_TRUE(s->custodian());
  s->chooseTab(ExpensesTab::pettyCash);
  settle();
  // A float a kobo below its imprest: something to retire, and no top-up.
  press(s.get(), "expenses.issue");
  auto* d = openDialog<Ask>("float.dialog");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(find<QLineEdit>(d, "float.amount")->text(), "50000");
  // That is 4999999 kobo against an imprest of 5000000.
  type(d, "float.amount", "49,999.99");
  press(d, "float.confirm");
  EXPECT_EQ(snacks.last(), "The float is issued.");
  EXPECT_TRUE(find<QPushButton>(s.get(), "expenses.retire")->isEnabled());
  press(s.get(), "expenses.retire");
  d = openDialog<Ask>("retire.dialog");
  ASSERT_NE(d, nullptr);
  // Counting the full 50,000, a kobo more than expected, leaves nothing to top up. The counted
  // amount becomes the new balance, which is why it equals the imprest below.
  type(d, "retire.counted", "50000");
  press(d, "retire.confirm");
  EXPECT_EQ(snacks.last(), "Retired.");
  // At its imprest with nothing open, there is nothing to retire.
  EXPECT_EQ(s->pettyCash()->expectedKobo, 5000000);
  EXPECT_FALSE(find<QPushButton>(s.get(), "expenses.retire")->isEnabled());
  EXPECT_EQ(textOf(s.get(), "expenses.petty.retired"), "Every spend is retired.");

  press(s.get(), "expenses.spend");
  d = openDialog<Ask>("spend.dialog");
  ASSERT_NE(d, nullptr);
  type(d, "spend.amount", "1500");
  choose(d, "spend.account", accountCode());
  type(d, "spend.payee", "Okada rider");
  type(d, "spend.description", "Samples to the reference laboratory");
  press(d, "spend.confirm");
  EXPECT_EQ(snacks.last(), "The spend is recorded.");
  ASSERT_EQ(s->pettyCash()->openSpends.size(), 1u);
  const std::string spend = s->pettyCash()->openSpends.front().spend.spendId;
  EXPECT_EQ(pillOf(s.get(), "expenses.age." + spend), "Today");
  EXPECT_TRUE(textOf(s.get(), "expenses.petty.open").startsWith("1 spends not yet retired, "));
  saveScreenshot(*s, "expenses-petty-1280");

  press(s.get(), "expenses.retire");
  d = openDialog<Ask>("retire.dialog");
  ASSERT_NE(d, nullptr);
  press(d, "retire.confirm");
  EXPECT_EQ(messageUnder(d, "retire.counted"), "What is in hand.");
  // An empty count is refused but zero is a valid one: the float is then short by its whole
  // imprest, so the top-up is for 5000000 kobo.
  type(d, "retire.counted", "0");
  press(d, "retire.confirm");
  EXPECT_EQ(snacks.last(), "Retired; the top-up waits for approval.");
  EXPECT_TRUE(textOf(s.get(), "expenses.petty.topUp").endsWith(" is waiting for approval."));

  signInAs(kApprover);
  // The id comes from the screen made for the custodian, which still holds what it last read. The
  // decision itself goes through the model as the approver.
  model->decide(s->pettyCash()->pendingTopUp->requestId, true);
  signInAs(kAdmin);
  s = screenAt(1280);
  // A copy, because the payment below makes the screen read its state again and the pending top-up
  // disappears from it.
  const FinanceRequest topUp = *s->pettyCash()->pendingTopUp;
  EXPECT_EQ(topUp.amountKobo, 5000000);
  press(s.get(), ("expenses.replenish." + topUp.requestId).c_str());
  d = openDialog<Ask>("replenish.dialog");
  ASSERT_NE(d, nullptr);
  press(d, "replenish.confirm");
  EXPECT_EQ(snacks.last(), "Petty cash topped up.");
  // The float was counted at zero, so the top-up of 5000000 brings it back to exactly its imprest.
  EXPECT_EQ(s->pettyCash()->expectedKobo, 5000000);
  EXPECT_FALSE(s->pettyCash()->pendingTopUp);
}

TEST_F(ExpensesTest, TheFiguresShareARowAbove900PixelsAndStaffWithoutAKeySeeTheRefusal) {
  start();
  // The limit applies to the width inside the margins: at 900 the figures are not yet in one row,
  // at 901 they are.
  auto s = screenAt(900 + ExpensesScreen::kMargins);
  EXPECT_FALSE(find<QWidget>(s.get(), "expenses.figures")->property("wide").toBool());
  s->resize(901 + ExpensesScreen::kMargins, 900);
  settle();
  EXPECT_TRUE(find<QWidget>(s.get(), "expenses.figures")->property("wide").toBool());
  for (const int width : {640, 1000, 1280}) {
    s->resize(width, 900);
    saveScreenshot(*s, QString("expenses-%1").arg(width));
  }

  signInAs(kDoctor);
  auto refused = screenAt(1000);
  EXPECT_TRUE(shown(refused.get(), "expenses.refused"));
  // The refusal replaces the content: the figures are not merely hidden, they are not built.
  EXPECT_FALSE(refused->findChild<QWidget*>("expenses.figures"));
}

}  // namespace
}  // namespace morvanta
