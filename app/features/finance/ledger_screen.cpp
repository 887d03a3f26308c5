/*
 * Draws the trial balance with its period lock line, and the page of one account's lines, each
 * linked to the event behind it. A reload reads the billing model into members, and the cards are
 * then built from those members. LedgerScreen also keeps a copy of what it last drew and picks the
 * smallest change that fits: amounts set in their cells, the report's card replaced, or the whole
 * page redrawn. That choice holds only while drawn_ and figures_ match the widgets on screen.
 * AccountPage keeps no such record and redraws wholly on each reload.
 */
#include "features/finance/ledger_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/format.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_rules.h"
#include "features/finance/finance_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/naira_text.h"
#include "widgets/page_parts.h"

namespace morvanta::inline finance {
namespace {

// Shared by the lock icon, the Reversed tag and the tint of a reversed line, so the three change
// together.
constexpr Argb kGrey = colour::muted;

// A table line that opens what it stands for when pressed.
class TapLine : public TableLine {
 public:
  TapLine(const std::vector<std::pair<QWidget*, ColumnWidth>>& cells, std::function<void()> onTap)
      : TableLine(cells), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A press that is dragged off the line and released elsewhere opens nothing, since the release
    // point must still lie inside it. An empty onTap_ is allowed and does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
      // The call waits for the event loop, so a page that it opens can replace this line only
      // after this handler and the base's have returned. With the line as the timer's context, Qt
      // drops the call if the line is destroyed first.
      QTimer::singleShot(0, this, [this] { onTap_(); });
    }
    TableLine::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> onTap_;
};

QLabel* mono(const std::string& text, int size = 13) {
  QLabel* l = plainLabel(qs(text));
  l->setStyleSheet(QString("font-family: '%1'; font-size: %2px;").arg(kMonoFamily).arg(size));
  return l;
}

// Changes the weight on a copy of the label's own font, so the family and size already set there
// are kept.
QLabel* weighted(const std::string& text, int weight, const char* key = nullptr) {
  QLabel* l = plainLabel(qs(text), key);
  QFont f = l->font();
  f.setWeight(static_cast<QFont::Weight>(weight));
  l->setFont(f);
  return l;
}

QFrame* card(const char* key) {
  auto* c = new QFrame;
  c->setObjectName(key);
  c->setProperty("card", true);
  return c;
}

// An account's name over as many as two lines, cut with "…" only past them;
// the whole name in its tooltip.
QLabel* accountName(const std::string& name) {
  auto* l = new ElidedLabel(qs(name), 2);
  QFont f = l->font();
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  l->setToolTip(qs(name));
  return l;
}

// Two missing reports count as the same, and a missing one differs from a present one. When the
// caller knows that both are present or both missing, a false result therefore means that both can
// be dereferenced; redrawChanged relies on this.
bool sameReport(const std::optional<TrialBalanceReport>& a, const std::optional<TrialBalanceReport>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->rows == b->rows && a->totalDebitKobo == b->totalDebitKobo && a->totalCreditKobo == b->totalCreditKobo);
}

// An amount column as wide as the widest of its amounts, in the weight of
// the totals.
int moneyWidth(const std::vector<std::int64_t>& amounts) {
  // Measured in weight 700 because the balances and totals are drawn in it; a width taken from
  // lighter figures could be too narrow for them.
  const QFontMetrics figures(tabularFont(13, 700));
  int widest = 0;
  for (const std::int64_t kobo : amounts) widest = std::max(widest, figures.horizontalAdvance(qs(formatNaira(kobo))));
  // Eight pixels of room are added and 96 is the floor: a widest amount of 80 pixels gives max(96,
  // 88) = 96, one of 120 gives 128. An empty list gives 96 as well.
  return std::max(96, widest + 8);
}

int moneyWidth(const TrialBalanceReport& r) {
  // Debit, credit and balance share one width, so the widest figure in any of the three columns
  // sets it for all.
  std::vector<std::int64_t> amounts{r.totalDebitKobo, r.totalCreditKobo};
  for (const TrialBalanceRow& row : r.rows) amounts.insert(amounts.end(), {row.debitKobo, row.creditKobo, row.balanceKobo});
  return moneyWidth(amounts);
}

// Gives null for a cell that is not a NairaText. setFiguresInPlace meets that as an empty pointer
// and declines, so the card is built again.
NairaText* figure(QWidget* cell) { return qobject_cast<NairaText*>(cell); }

// An amount cell, or nothing for 0.
QWidget* amountOrBlank(std::int64_t kobo) { return kobo == 0 ? new QLabel : moneyCell(kobo); }

}  // namespace

// --- The trial balance ---

LedgerScreen::LedgerScreen(EngineShellModel& shell, EngineBillingModel& model, Actions actions, QWidget* parent)
    : BillingPageBase(shell, model, {{"finance.ledger.view"}, "finance.ledger.view", "see the ledger."}, "Finance", {},
                      parent),
      actions_(std::move(actions)) {
  setObjectName("ledger.screen");
  // Belongs in this constructor and not in the base's: while the base is being built, a virtual
  // call cannot reach this class's reload().
  startReload();
}

void LedgerScreen::reload() {
  guardedReload(this, [&] {
    if (allowed()) {
      // Both halves of the outcome are stored on each permitted read, so an earlier error goes
      // once a read returns none. Without permission nothing is read and the members keep their
      // last values.
      BillingOutcome<TrialBalanceReport> out = runBilling([&] { return model_.trialBalance(); });
      lockedThrough_ = model_.lockedThrough();
      report_ = std::move(out.value);
      error_ = std::move(out.error);
    }
    // Runs without the permission too, so that losing it leads to a full redraw.
    redrawChanged();
  });
}

// Asks for the permissions and staleness at the moment of the call and copies the report, so the
// record can still be compared after report_ is replaced. Of an error only the message counts: two
// errors with the same text are taken as no change. The values are matched to Drawn's fields by
// position, so both orders must change together.
LedgerScreen::Drawn LedgerScreen::drawnNow() const {
  return {allowed(),
          model_.host().permissions().allows("finance.cash.lodge"),
          presentStaleness(model_.host().staleness()),
          lockedThrough_,
          error_ ? std::optional(error_->message) : std::nullopt,
          report_};
}

void LedgerScreen::redrawChanged() {
  Drawn now = drawnNow();
  // Staleness and the report's contents are left out of this test because each has a narrower
  // update below. An error or a report that appears or goes changes the number of parts in the
  // body, so it needs the full redraw, as does the first draw, when drawn_ is empty.
  const bool keeps = drawn_ && now.open && drawn_->open && drawn_->lodges == now.lodges &&
                     drawn_->lockedThrough == now.lockedThrough && drawn_->error == now.error &&
                     drawn_->report.has_value() == now.report.has_value();
  if (!keeps) {
    redraw();
    return;
  }
  // The body is the lock line, the error's card, then the trial balance's.
  if (!sameReport(drawn_->report, now.report) && !setFiguresInPlace(*drawn_->report, *now.report)) {
    // The index counts the parts as redraw() pushes them, from 0 for the lock line: the report's
    // card is 1 without an error and 2 with one. A new part placed above the card must move these
    // numbers.
    redrawPart(error_ ? 2 : 1, reportCard());
  }
  if (!(drawn_->staleness == now.staleness)) redrawBanner();
  // The record must follow a partial update. If it stayed at report A after the cells had been set
  // to B, a later reload back to A would compare equal and leave B on screen.
  drawn_ = std::move(now);
}

// Builds the header and body anew, in the order that redrawChanged counts on, and records the
// result last, so that the next reload is compared with this draw.
void LedgerScreen::redraw() {
  std::vector<QWidget*> actions;
  // The same key as in drawnNow. With a different one here, a change of permission could pass
  // without the button appearing or going.
  if (model_.host().permissions().allows("finance.cash.lodge")) {
    QPushButton* lodgements = button(ButtonKind::outlined, "Lodgements", "ledger.lodgements");
    connect(lodgements, &QPushButton::clicked, this, [this] {
      // Calling an empty std::function throws, so an action that was not given leaves the press
      // without effect.
      if (actions_.openLodgements) actions_.openLodgements();
    });
    actions.push_back(lodgements);
  }
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "ledger.refresh", Icon::text("\u21BB"));
  connect(refresh, &QPushButton::clicked, this, [this] { startReload(); });
  actions.push_back(refresh);
  auto* header = new ScreenHeader(
      "Finance", "The trial balance, derived from every journal on this device; no balance is stored anywhere.",
      actions);
  std::vector<QWidget*> body{lockLine()};
  if (error_) {
    QFrame* c = card("ledger.error");
    auto* l = new QVBoxLayout(c);
    l->setContentsMargins(16, 16, 16, 16);
    QLabel* text = plainLabel(qs(error_->message), "ledger.error.text");
    text->setWordWrap(true);
    l->addWidget(text);
    body.push_back(c);
  }
  // Progress stands only while there is neither a report nor an error; when both are present both
  // show, the error first.
  if (!report_ && !error_) body.push_back(progressIndicator("ledger.progress"));
  if (report_) body.push_back(reportCard());
  draw(header, body);
  drawn_ = drawnNow();
}

// A sync pass that posts to accounts already listed changes amounts only:
// the card stays, and its cells take the new figures while the accounts,
// their order, the tag and the columns' width are what were drawn.
bool LedgerScreen::setFiguresInPlace(const TrialBalanceReport& was, const TrialBalanceReport& now) {
  // An empty report drew no cells, and reportCard leaves figures_ untouched in that case, so there
  // is nothing to reuse. A change between balanced and not alters the tag's text, colour and key.
  // The width must match exactly: figures that need 104 pixels in a column of 96 call for a new
  // card, and so does the reverse.
  if (was.rows.empty() || was.rows.size() != now.rows.size() || figures_.rows.size() != now.rows.size() ||
      was.balanced() != now.balanced() || moneyWidth(now) != figures_.money) {
    return false;
  }
  // Everything is checked before the first cell is set, so a false result leaves the card as it
  // was and not half updated. Rows are compared by position, so the same accounts in another order
  // are refused too.
  for (std::size_t i = 0; i < now.rows.size(); ++i) {
    const TrialBalanceRow& a = was.rows[i];
    const TrialBalanceRow& b = now.rows[i];
    if (a.accountCode != b.accountCode || a.name != b.name || a.normalSide != b.normalSide) return false;
    // A QPointer turns null when its widget is destroyed, which catches the cells of a card that
    // is gone.
    for (const QPointer<NairaText>& cell : figures_.rows[i]) {
      if (!cell) return false;
    }
  }
  if (!figures_.totalDebit || !figures_.totalCredit) return false;
  for (std::size_t i = 0; i < now.rows.size(); ++i) {
    const TrialBalanceRow& row = now.rows[i];
    figures_.rows[i][0]->setKobo(row.debitKobo);
    figures_.rows[i][1]->setKobo(row.creditKobo);
    figures_.rows[i][2]->setKobo(row.balanceKobo);
  }
  figures_.totalDebit->setKobo(now.totalDebitKobo);
  figures_.totalCredit->setKobo(now.totalCreditKobo);
  return true;
}

QWidget* LedgerScreen::lockLine() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // Aligned to the top so that the icon stays beside the first line when the text wraps.
  row->addWidget(iconLabel(Icon::of(Mark::lock), QColor(hexOf(kGrey)), 16), 0, Qt::AlignTop);
  QLabel* text = plainLabel(qs(periodLockLine(lockedThrough_)), "ledger.periodLock");
  text->setWordWrap(true);
  text->setStyleSheet("color: " + hexOf(status::slate) + ";");
  row->addWidget(text, 1);
  return box;
}

QWidget* LedgerScreen::reportCard() {
  // Needs a report: redraw() tests for one, and redrawChanged gets here only when the drawn and
  // the new report are both present.
  const TrialBalanceReport& r = *report_;
  QFrame* c = card("ledger.report");
  auto* column = new QVBoxLayout(c);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  auto* title = new QHBoxLayout;
  QLabel* heading = plainLabel("Trial Balance");
  setTextStyle(heading, "title");
  title->addWidget(heading);
  auto* tag = new Tag(r.balanced() ? "Balanced" : "Out of balance", r.balanced() ? status::green : status::red);
  tag->setObjectName(r.balanced() ? "ledger.balanced" : "ledger.unbalanced");
  title->addWidget(tag);
  title->addStretch(1);
  column->addLayout(title);
  if (r.rows.empty()) {
    column->addWidget(mutedText("No journals yet. The first charge or receipt posts the first one.", "ledger.empty"));
    return c;
  }
  // Cleared first because the rows are appended below; entries left from the last card would shift
  // the indexes that setFiguresInPlace uses.
  figures_ = Figures{};
  figures_.money = moneyWidth(r);
  const ColumnWidth code = 90, side = 80, money = figures_.money;
  std::vector<QWidget*> rows{new TableHeader({{"Code", code},
                                              {"Account", std::nullopt},
                                              {"Side", side},
                                              {">Debit", money},
                                              {">Credit", money},
                                              {">Balance", money}})};
  for (const TrialBalanceRow& row : r.rows) {
    QLabel* sideCell = plainLabel(qs(row.normalSide));
    sideCell->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    // Copied for the tap's lambda: row refers into report_, which a reload replaces while an
    // update in place keeps this line on screen.
    const std::string accountCode = row.accountCode;
    const std::string name = row.name;
    QWidget* debit = moneyCell(row.debitKobo);
    QWidget* credit = moneyCell(row.creditKobo);
    QWidget* balance = moneyCell(row.balanceKobo, std::nullopt, {}, status::red, 700);
    // The order debit, credit, balance is the one in which setFiguresInPlace writes indexes 0, 1
    // and 2, and the entries follow the report's rows one for one.
    figures_.rows.push_back({figure(debit), figure(credit), figure(balance)});
    auto* line = new TapLine({{mono(row.accountCode), code},
                              {accountName(row.name), std::nullopt},
                              {sideCell, side},
                              {debit, money},
                              {credit, money},
                              {balance, money}},
                             [this, accountCode, name] {
                               if (actions_.openAccount) actions_.openAccount(accountCode, name);
                             });
    line->setKey(qs("ledger.row." + row.accountCode));
    rows.push_back(line);
  }
  // The label under the account names: the code column gives way on a narrow window.
  QWidget* totalDebit = moneyCell(r.totalDebitKobo, std::nullopt, "ledger.totalDebit", std::nullopt, 700);
  QWidget* totalCredit = moneyCell(r.totalCreditKobo, std::nullopt, "ledger.totalCredit", std::nullopt, 700);
  figures_.totalDebit = figure(totalDebit);
  figures_.totalCredit = figure(totalCredit);
  rows.push_back(new TableLine({{new QLabel, code},
                                {weighted("Totals", 700), std::nullopt},
                                {new QLabel, side},
                                {totalDebit, money},
                                {totalCredit, money},
                                {new QLabel, money}}));
  // With the amounts at their least width the fixed columns take 90 + 80 + 3 × 96 = 458 of the
  // 800, which leaves 342 for the names; wider amounts leave less.
  auto* table = new TableFrame(800, std::move(rows));
  // Narrower than the table, the side and then the code give way so the
  // names and the balance stay; narrower still, the names are cut first.
  table->setGivingWay({2, 0});
  table->setFlexibleLeast(48);
  column->addWidget(table);
  column->addWidget(mutedText("Tap an account for its lines; each line shows the event behind it."));
  return c;
}

// --- One account ---

AccountPage::AccountPage(EngineShellModel& shell, EngineBillingModel& model, std::string code, std::string name,
                         std::function<void()> back, QWidget* parent)
    : BillingPageBase(shell, model, {{"finance.ledger.view"}, "finance.ledger.view", "see the ledger."},
                      "Finance - " + name, std::move(back), parent),
      code_(std::move(code)),
      name_(std::move(name)) {
  // The title given to the base is joined before name is moved into name_, because a base is
  // initialised ahead of the members.
  setObjectName("account.page");
  setBackLabel("Back to the trial balance");
  startReload();
}

void AccountPage::reload() {
  guardedReload(this, [&] {
    // Without permission the page is still redrawn, from whatever lines_ and loading_ held before.
    if (allowed()) {
      lines_ = model_.accountLines(code_);
      loading_ = false;
    }
    redraw();
  });
}

void AccountPage::redraw() {
  auto* header = new ScreenHeader(qs(code_ + " " + name_), qs(accountSubtitle(lines_)));
  draw(header, {linesCard()});
}

QWidget* AccountPage::linesCard() {
  QFrame* c = card("account.lines");
  auto* column = new QVBoxLayout(c);
  column->setContentsMargins(16, 16, 16, 16);
  // Tested before emptiness: until the first read lines_ is empty too, and that would pass for an
  // account without lines.
  if (loading_) {
    column->addWidget(progressIndicator("account.progress"));
    return c;
  }
  if (lines_.empty()) {
    column->addWidget(mutedText("No lines on this account yet.", "account.empty"));
    return c;
  }
  const AccountSums sums = accountSums(lines_);
  // The totals are measured with the lines' amounts, as a sum can be wider than each of its parts:
  // two amounts of 600 naira make 1,200.
  std::vector<std::int64_t> amounts{sums.debitKobo, sums.creditKobo};
  for (const AccountLine& l : lines_) amounts.insert(amounts.end(), {l.line.debitKobo, l.line.creditKobo});
  const int posted = 130, source = 150, money = moneyWidth(amounts), link = 124;
  std::vector<QWidget*> rows{new TableHeader({{"Posted", posted},
                                              {"Memo", std::nullopt},
                                              {"Source", source},
                                              {">Debit", money},
                                              {">Credit", money},
                                              {"", link}})};
  for (const AccountLine& l : lines_) {
    const Journal& j = l.journal;
    auto* postedCell = new QWidget;
    auto* postedColumn = new QVBoxLayout(postedCell);
    postedColumn->setContentsMargins(0, 0, 0, 0);
    postedColumn->setSpacing(0);
    postedColumn->addWidget(mono(formatDateOnly(j.postedOn)));
    // Only a journal that carries an original date gets this second line, under the date on which
    // it was posted.
    if (j.originalOn) {
      QLabel* dated = plainLabel(qs("dated " + formatDateOnly(*j.originalOn)));
      dated->setObjectName(qs("account.dated." + j.journalId));
      dated->setStyleSheet(QString("color: %1; font-size: 12px;").arg(hexOf(darkened(status::amber))));
      postedColumn->addWidget(dated);
    }
    // The memo over its tag, so that a narrow column wraps the memo and
    // never cuts the tag.
    auto* memoCell = new QWidget;
    auto* memoColumn = new QVBoxLayout(memoCell);
    memoColumn->setContentsMargins(0, 0, 0, 0);
    memoColumn->setSpacing(2);
    QLabel* memo = plainLabel(qs(j.memo));
    memo->setWordWrap(true);
    memoColumn->addWidget(memo);
    // The two tags are independent: a reversal that was itself reversed shows both.
    if (j.reversedBy) memoColumn->addWidget(new Tag("Reversed", kGrey), 0, Qt::AlignLeft);
    if (j.reversalOf) memoColumn->addWidget(new Tag("Reversal", status::amber), 0, Qt::AlignLeft);
    auto* sourceCell = new ElidedLabel(qs(j.sourceType));
    sourceCell->setStyleSheet(QString("font-family: '%1'; font-size: 11px;").arg(kMonoFamily));
    // The title and event id are copied because j refers into lines_, which a reload replaces,
    // while the link runs its lambda only when it is used.
    const std::string title = "Journal " + j.journalId;
    const std::string eventId = j.eventId;
    auto* event = new DrillLink([this, title, eventId] { drill([&] { return model_.drillEvents(title, {eventId}); }); },
                                "Show event");
    event->setObjectName(qs("account.event." + j.journalId));
    // A reversed line is tinted and stays in the table; accountSums was handed it along with the
    // rest.
    auto* line = new TableLine({{postedCell, posted},
                                {memoCell, std::nullopt},
                                {sourceCell, source},
                                {amountOrBlank(l.line.debitKobo), money},
                                {amountOrBlank(l.line.creditKobo), money},
                                {event, link}},
                               j.reversedBy ? std::optional(tintOnWhite(kGrey, 0.06)) : std::nullopt);
    line->setKey(qs("account.line." + j.journalId));
    line->setProperty("reversed", j.reversedBy.has_value());
    rows.push_back(line);
  }
  // The label under the memos: the date column gives way on a narrow window.
  rows.push_back(new TableLine({{new QLabel, posted},
                                {weighted("Totals", 700), std::nullopt},
                                {new QLabel, source},
                                {moneyCell(sums.debitKobo, std::nullopt, "account.totalDebit", std::nullopt, 700), money},
                                {moneyCell(sums.creditKobo, std::nullopt, "account.totalCredit", std::nullopt, 700),
                                 money},
                                {new QLabel, link}}));
  // The memo takes what the other columns leave, at least 200 pixels before
  // the source and then the date give way, so that the memo, the amounts
  // and the link to the event stay in sight.
  auto* table = new TableFrame(posted + source + 2 * money + link + 200, std::move(rows));
  // Columns are counted from 0 in the header's order, so 2 is Source and 0 is Posted. With both
  // amounts at 96 the frame's width above comes to 130 + 150 + 192 + 124 + 200 = 796.
  table->setGivingWay({2, 0});
  table->setFlexibleLeast(48);
  column->addWidget(table);
  return c;
}

}  // namespace morvanta::finance
