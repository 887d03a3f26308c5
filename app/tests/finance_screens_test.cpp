// The Finance module over a real engine: the trial balance in its states,
// an account's lines with the lock, reversals and the drill to an event,
// and lodgements recorded through the dialog against a cash session.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/format.h"
#include "features/dashboard/drill_down_page.h"
#include "features/billing/billing_components.h"
#include "features/finance/ledger_screen.h"
#include "features/finance/lodgements_screen.h"
#include "ids/ulid.h"
#include "ledger/ledger.h"
#include "support/billing_fixture.h"
#include "support/plain_widgets.h"
#include "support/snackbar_log.h"
#include "visits/local_day.h"
#include "widgets/components.h"
#include "widgets/naira_text.h"
#include "shell/status_colours.h"

namespace morvanta::test {
namespace {

class FinanceScreensTest : public BillingTest {
 protected:
  // A journal written straight into the tables, as sync would leave one,
  // balanced or not.
  void journal(const std::string& id, const std::vector<JournalLine>& lines, const std::string& day = "2025-06-01") {
    EngineDatabase& db = *host->services().database;
    db.prepare("INSERT INTO journals (journal_id, source_type, source_id, posted_on, memo, posted_at, posted_by, "
               "event_id) VALUES (?, 'receipt.issued', ?, ?, 'Receipt', ?, 'U', ?)")
        .bindAll(id, "R-" + id, day, day + "T09:00:00.000Z", "EV-" + id)
        .run();
    std::int64_t n = 0;
    for (const JournalLine& l : lines) {
      db.prepare("INSERT INTO journal_lines (journal_id, line_no, account_code, debit_kobo, credit_kobo) "
                 "VALUES (?, ?, ?, ?, ?)")
          .bindAll(id, ++n, l.accountCode, l.debitKobo, l.creditKobo)
          .run();
    }
  }
  std::unique_ptr<LedgerScreen> ledgerScreen() {
    LedgerScreen::Actions a;
    a.openAccount = [this](const std::string& code, const std::string& name) { accountsOpened.push_back(code + " " + name); };
    a.openLodgements = [this] { ++lodgementsOpened; };
    auto s = std::make_unique<LedgerScreen>(*shell, *model, std::move(a));
    showAt(*s, 1000, 800);
    return s;
  }
  std::unique_ptr<LodgementsScreen> lodgementsScreen() {
    auto s = std::make_unique<LodgementsScreen>(*shell, *model, [] {});
    showAt(*s, 1000, 800);
    return s;
  }
  QDialog* openLodge(LodgementsScreen& s) {
    click(&s, "lodgements.record");
    return openDialog<QDialog>("lodge.dialog");
  }
  static QString errorLine(QWidget* dialog) { return dialog->findChild<ErrorLine*>("dialog.error")->error(); }

  std::vector<std::string> accountsOpened;
  int lodgementsOpened = 0;
};

TEST_F(FinanceScreensTest, TheTrialBalanceInItsStates) {
  startWithRoles(admin);
  auto s = ledgerScreen();
  EXPECT_EQ(text(s.get(), "ledger.periodLock"), "No period lock; the tenant owner locks periods from the portal.");
  EXPECT_TRUE(shown(s.get(), "ledger.balanced"));
  EXPECT_EQ(text(s.get(), "ledger.empty"), "No journals yet. The first charge or receipt posts the first one.");
  EXPECT_TRUE(shown(s.get(), "ledger.lodgements"));

  // Lines that cancel out on every account list nothing, yet count in the totals.
  journal("J-0", {{"1000", 5000, 0}, {"1000", 0, 5000}});
  click(s.get(), "ledger.refresh");
  EXPECT_TRUE(shown(s.get(), "ledger.empty"));
  EXPECT_TRUE(shown(s.get(), "ledger.balanced"));

  journal("J-1", {{"1000", 150000, 0}, {"4100", 0, 150000}});
  click(s.get(), "ledger.refresh");
  EXPECT_TRUE(shown(s.get(), "ledger.balanced"));
  EXPECT_TRUE(shown(s.get(), "ledger.row.1000"));
  EXPECT_TRUE(shown(s.get(), "ledger.row.4100"));
  EXPECT_EQ(text(s.get(), "ledger.totalDebit"), text(s.get(), "ledger.totalCredit"));

  // New amounts on the accounts listed are set in the card that stands, a
  // balance turned below zero in red; a new account draws the card again.
  find<QWidget>(s.get(), "ledger.report")->setProperty("drawnBefore", true);
  journal("J-1b", {{"1000", 0, 200000}, {"4100", 200000, 0}});
  click(s.get(), "ledger.refresh");
  EXPECT_TRUE(find<QWidget>(s.get(), "ledger.report")->property("drawnBefore").toBool());
  EXPECT_EQ(text(s.get(), "ledger.totalDebit"), qs(formatNaira(355000)));
  EXPECT_EQ(text(s.get(), "ledger.totalCredit"), qs(formatNaira(355000)));
  const QList<NairaText*> cash = find<QWidget>(s.get(), "ledger.row.1000")->findChildren<NairaText*>();
  ASSERT_EQ(cash.size(), 3);
  EXPECT_EQ(cash[0]->text(), qs(formatNaira(155000)));
  EXPECT_EQ(cash[1]->text(), qs(formatNaira(205000)));
  EXPECT_EQ(cash[2]->text(), qs(formatNaira(-50000)));
  EXPECT_EQ(cash[2]->colour(), status::red);

  // A line on an account in no chart, with nothing against it.
  journal("J-2", {{"9999", 700, 0}});
  click(s.get(), "ledger.refresh");
  EXPECT_TRUE(shown(s.get(), "ledger.unbalanced"));
  ASSERT_TRUE(s->report().has_value());
  bool unknown = false;
  for (const TrialBalanceRow& r : s->report()->rows) {
    if (r.accountCode == "9999") unknown = r.name == "Unknown account" && r.normalSide == "debit";
  }
  EXPECT_TRUE(unknown);
  QTest::mouseClick(s->findChild<QWidget*>("ledger.row.9999"), Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_TRUE(until([&] { return !accountsOpened.empty(); }, 2000));
  EXPECT_EQ(accountsOpened, std::vector<std::string>{"9999 Unknown account"});
  saveScreenshot(*s, "ledger_screen");
}

// Each shown line of a name ends between two of its words, or in "…": a
// word broken over two lines reads as two words.
std::string brokenWord(const ElidedLabel& name) {
  const QString full = name.fullText();
  int at = 0;
  for (const QString& line : name.shownText().split('\n')) {
    if (line.endsWith(QChar(0x2026))) return "";
    at = static_cast<int>(full.indexOf(line, at)) + static_cast<int>(line.size());
    if (at < static_cast<int>(line.size()) || (at < full.size() && !full[at].isSpace())) {
      return line.toStdString() + " breaks a word";
    }
  }
  return "";
}

// At the widths a window of 1280, 1000 and 640 pixels leaves the screen: the
// amounts whole and in sight at every width, the names whole while there is
// room and never broken inside a word, and no blank under the last line.
TEST_F(FinanceScreensTest, TheTrialBalanceKeepsItsAmountsAndNamesInSight) {
  startWithRoles(admin);
  journal("J-1", {{"1590", 0, 5247904617}, {"5600", 5247904617, 0}, {"1010", 400000, 0}, {"4900", 0, 400000}});
  auto s = ledgerScreen();
  // The label shows whole, and ends inside what the frame shows.
  const auto whole = [&](QLabel* label) -> std::string {
    auto* frame = s->findChild<TableFrame*>();
    if (!frame) return "no table";
    if (!label->isVisibleTo(frame)) return label->text().toStdString() + " gave way";
    if (auto* name = qobject_cast<ElidedLabel*>(label)) {
      // A name may take two lines; cut, it ends in "…".
      if (name->shownText().contains(QChar(0x2026))) return label->text().toStdString() + " is cut";
    } else if (label->width() < QFontMetrics(label->font()).horizontalAdvance(label->text())) {
      return label->text().toStdString() + " is cut";
    }
    const int right = label->mapTo(frame->viewport(), QPoint(label->width(), 0)).x();
    if (right > frame->viewport()->width()) return label->text().toStdString() + " runs out of sight";
    return "";
  };
  for (const int width : {1032, 752, 572}) {
    s->resize(width, 800);
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(s->report());
    for (const TrialBalanceRow& r : s->report()->rows) {
      QWidget* row = s->findChild<QWidget*>(qs("ledger.row." + r.accountCode));
      ASSERT_NE(row, nullptr) << r.accountCode;
      for (QLabel* label : row->findChildren<QLabel*>()) {
        const bool amount = label->text().contains(QString::fromUtf8("\u20A6"));
        const bool name = label->text() == qs(r.name);
        if (amount || (name && width > 572)) {
          EXPECT_EQ(whole(label), "") << r.accountCode << " at " << width;
        }
        if (auto* elided = qobject_cast<ElidedLabel*>(label)) {
          EXPECT_EQ(brokenWord(*elided), "") << width;
        }
      }
    }
    QLabel* total = find<QLabel>(s.get(), "ledger.totalDebit");
    EXPECT_EQ(whole(total), "") << width;
    auto* frame = s->findChild<TableFrame*>();
    const QWidget* totals = total->parentWidget()->parentWidget();
    EXPECT_LE(frame->viewport()->height() - totals->mapTo(frame->viewport(), QPoint(0, totals->height())).y(), 2)
        << width;
    saveScreenshot(*s, qs("ledger_screen_" + std::to_string(width)));
  }
}

TEST_F(FinanceScreensTest, AnAccountsLinesTheLockAndTheEventBehindALine) {
  startWithRoles(admin);
  // 501 lines on petty cash: the page holds the newest 500.
  host->services().database->transaction([&] {
    for (int i = 0; i < 501; ++i) journal("JP-" + std::to_string(1000 + i), {{"1020", 100, 0}, {"1000", 0, 100}});
  });
  {
    AccountPage page(*shell, *model, "1020", "Petty cash", [] {});
    showAt(page, 1000, 800);
    EXPECT_EQ(page.lines().size(), 500u);
    auto* header = page.findChild<ScreenHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->findChildren<QLabel*>().size() > 0);
    bool counted = false;
    for (QLabel* l : header->findChildren<QLabel*>()) {
      counted = counted || l->text() == "500 lines on this device, newest first. Debits ₦500.00, credits ₦0.00.";
    }
    EXPECT_TRUE(counted);
  }

  // A lock through yesterday; a posting dated before it lands today, dated.
  const Instant now = host->clock().correctedNow();
  const std::string yesterday = localDayOf(now - std::chrono::hours(24), 60);
  cloud_->authorEvent("ledger.period_locked", "ledger", UlidGenerator().next(), {{"locked_through", yesterday}});
  receiveDemoFacility(*host);
  Ledger& ledger = *host->services().ledger;
  const Actor actor = host->session()->actor();
  Ledger::PostOptions dated;
  dated.on = now - std::chrono::hours(72);
  const std::optional<EventEnvelope> posted =
      ledger.postJournal(actor, "CAUSE-1", {{"1100", 2500, 0}, {"4100", 0, 2500}}, "Late charge", "CH-LATE",
                         "charge.raised", dated);
  ASSERT_TRUE(posted);
  const std::string lateId = posted->aggregateId();
  const std::optional<EventEnvelope> second =
      ledger.postJournal(actor, "CAUSE-2", {{"1100", 4000, 0}, {"4100", 0, 4000}}, "Wrong charge", "CH-WRONG",
                         "charge.raised");
  ASSERT_TRUE(second);
  const std::string wrongId = second->aggregateId();
  ASSERT_TRUE(ledger.reverse(wrongId, actor, "CAUSE-3", std::nullopt, std::nullopt, "Raised twice"));

  auto s = ledgerScreen();
  EXPECT_EQ(text(s.get(), "ledger.periodLock").left(22), qs("Locked through " + formatDateOnly(yesterday)).left(22));

  AccountPage page(*shell, *model, "1100", "Patient receivables", [] {});
  showAt(page, 1000, 800);
  ASSERT_EQ(page.lines().size(), 3u);
  EXPECT_EQ(text(&page, ("account.dated." + lateId).c_str()), qs("dated " + formatDateOnly(localDayOf(*dated.on, 60))));
  auto* reversed = page.findChild<QWidget*>(qs("account.line." + wrongId));
  ASSERT_NE(reversed, nullptr);
  EXPECT_TRUE(reversed->property("reversed").toBool());
  bool tagged = false;
  for (QLabel* l : reversed->findChildren<QLabel*>()) tagged = tagged || l->text() == "Reversed";
  EXPECT_TRUE(tagged);

  saveScreenshot(page, "account_page");
  // At the width a 640-pixel window leaves, the source and then the date give
  // way: the amounts and the link to the event stay in sight.
  page.resize(572, 800);
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  auto* frame = page.findChild<TableFrame*>();
  ASSERT_NE(frame, nullptr);
  for (const std::string& key : {std::string("account.totalDebit"), std::string("account.totalCredit"),
                                 "account.event." + lateId}) {
    auto* cell = page.findChild<QWidget*>(qs(key));
    ASSERT_NE(cell, nullptr) << key;
    EXPECT_TRUE(cell->isVisibleTo(frame)) << key;
    EXPECT_LE(cell->mapTo(frame->viewport(), QPoint(cell->width(), 0)).x(), frame->viewport()->width()) << key;
  }
  saveScreenshot(page, "account_page_572");
  // Wide enough, only what does not fit gives way.
  const std::pair<int, std::vector<int>> givenWay[] = {{572, {2, 0}}, {752, {2}}, {1032, {}}};
  for (const auto& [width, hidden] : givenWay) {
    page.resize(width, 800);
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(frame->hiddenColumns(), hidden) << width;
  }
  page.resize(1000, 800);
  click(&page, ("account.event." + lateId).c_str());
  auto* drill = page.findChild<DrillDownPage*>("billing.drill");
  ASSERT_NE(drill, nullptr);
  EXPECT_EQ(drill->drill().title, "Journal " + lateId);
  EXPECT_EQ(drill->drill().explanation, "From 1 event on record");
}

TEST_F(FinanceScreensTest, LodgementsAgainstACashSession) {
  startWithRoles(admin);
  const std::string sessionId = openSession(500000);
  const std::int64_t expected = host->services().billing->expectedCash(sessionId);
  auto s = lodgementsScreen();
  EXPECT_EQ(text(s.get(), "lodgements.empty"), "No lodgements recorded on this device.");

  QPointer<QDialog> dialog = openLodge(*s);
  ASSERT_TRUE(dialog);
  auto* session = find<QComboBox>(dialog, "lodge.session");
  EXPECT_EQ(session->currentData().toString(), qs(sessionId));
  // The session is offered by its cashier's name, not the member's id.
  const std::string me = host->session()->userId();
  EXPECT_TRUE(session->currentText().startsWith(qs(host->services().controlPlane->namesByUserId().at(me) + " \u00B7 ")))
      << session->currentText().toStdString();

  // Read before any call: blank, then zero, then a kobo over the till.
  click(dialog, "lodge.confirm");
  EXPECT_EQ(text(dialog, "lodge.amount.error"), "Enter an amount.");
  EXPECT_EQ(errorLine(dialog), "");
  type(dialog, "lodge.bank", "Zenith Bank");
  type(dialog, "lodge.amount", "0");
  click(dialog, "lodge.confirm");
  EXPECT_EQ(text(dialog, "lodge.amount.error"), "Enter an amount.");
  EXPECT_EQ(errorLine(dialog), "");
  type(dialog, "lodge.amount", qs(formatNaira(expected + 1)).remove(QChar(0x20A6)));
  click(dialog, "lodge.confirm");
  EXPECT_EQ(errorLine(dialog), qs("The session holds " + formatNaira(expected) + " in cash; " +
                                  formatNaira(expected + 1) + " cannot be lodged from it."));
  EXPECT_TRUE(find<QPushButton>(dialog, "lodge.confirm")->isEnabled());

  SnackbarLog notices;
  type(dialog, "lodge.amount", qs(formatNaira(expected)).remove(QChar(0x20A6)));
  type(dialog, "lodge.reference", "TLR-0042");
  click(dialog, "lodge.confirm");
  ASSERT_TRUE(until([&] { return !dialog || !dialog->isVisible(); }, 2000));
  ASSERT_TRUE(until([&] { return s->lodgements().size() == 1; }, 2000));
  EXPECT_EQ(notices.last(), LodgementsScreen::kRecorded);
  EXPECT_EQ(s->lodgements().front().sessionId, sessionId);

  // Not from a session, the amount as typed with its sign, a blank reference.
  dialog = openLodge(*s);
  ASSERT_TRUE(dialog);
  session = find<QComboBox>(dialog, "lodge.session");
  session->setCurrentIndex(0);
  type(dialog, "lodge.bank", "  GTBank ");
  // Pasted with its sign: the field reads it as typed.
  find<QLineEdit>(dialog, "lodge.amount")->setText("₦1,250.5");
  type(dialog, "lodge.reference", "   ");
  click(dialog, "lodge.confirm");
  ASSERT_TRUE(until([&] { return s->lodgements().size() == 2; }, 2000));
  const Lodgement& newest = s->lodgements().front();
  EXPECT_EQ(newest.amountKobo, 125050);
  EXPECT_EQ(newest.bank, "GTBank");
  EXPECT_EQ(newest.reference, std::nullopt);
  EXPECT_EQ(newest.sessionId, std::nullopt);
  EXPECT_TRUE(shown(s.get(), ("lodgements.row." + newest.lodgementId).c_str()));
  EXPECT_EQ(find<QLabel>(s.get(), ("lodgements.reference." + newest.lodgementId).c_str())->text(), "");

  saveScreenshot(*s, "lodgements_screen");
  click(s.get(), ("lodgements.event." + newest.lodgementId).c_str());
  auto* drill = s->findChild<DrillDownPage*>("billing.drill");
  ASSERT_NE(drill, nullptr);
  EXPECT_EQ(drill->drill().title, "Lodgement at GTBank");
}

TEST_F(FinanceScreensTest, WithoutTheKeysOnlyTheRefusal) {
  startWithRoles(cashier, {"billing.receipt.issue", "finance.ledger.view"});
  {
    auto s = ledgerScreen();
    EXPECT_FALSE(shown(s.get(), "billing.refused"));
    EXPECT_EQ(s->findChild<QWidget*>("ledger.lodgements"), nullptr);
    auto l = lodgementsScreen();
    EXPECT_TRUE(shown(l.get(), "billing.refused"));
    EXPECT_EQ(l->findChild<QWidget*>("lodgements.record"), nullptr);
  }
  setRole(cashier, {"billing.receipt.issue"});
  shell->signOut();
  signIn(*host, cashier);
  auto s = ledgerScreen();
  EXPECT_TRUE(shown(s.get(), "billing.refused"));
}

}  // namespace
}  // namespace morvanta::test
