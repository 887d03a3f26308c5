/*
 * Draws the expenses desk from one snapshot of the model and turns its buttons into model calls.
 * reload() reads the lists, the float, the accounts and the names into a local copy, moves them
 * into the members together and redraws; redraw() empties the column and builds the widgets again
 * from those members and the current permissions. Buttons that act go through run() or open a
 * dialog whose answer arrives through after(), and both end in a reload once the act went through.
 * The constructor draws once with nothing loaded and leaves the first read to a later timer turn.
 */
#include "features/finance/expenses_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/format.h"
#include "features/billing/billing_page.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/department_outcome.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/list_line.h"
#include "widgets/page_parts.h"
#include "widgets/figure_card.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline finance {
namespace {

// kRecord gates raising, paying and issuing the float, kApprove the deciding tab. kHold is asked
// for in redraw() alone, where it opens the screen; the spend and retire buttons go by custodian()
// instead.
constexpr const char* kRecord = "finance.expense.record";
constexpr const char* kApprove = "finance.expense.approve";
constexpr const char* kHold = "finance.pettycash.hold";

// These strings must match the values tabs() offers to its control and those its changed handler
// compares, or the selected segment and the drawn panel part ways. The requests case shares the
// last return, which also answers for a value outside the enum.
const char* tabName(ExpensesTab tab) {
  switch (tab) {
    case ExpensesTab::approve: return "approve";
    case ExpensesTab::pettyCash: return "pettyCash";
    case ExpensesTab::requests: break;
  }
  return "requests";
}

QLabel* wrapped(const QString& text, const QString& style = {}, const std::string& key = {}) {
  QLabel* l = plainLabel(text);
  l->setWordWrap(true);
  if (!style.isEmpty()) l->setStyleSheet(style);
  if (!key.empty()) l->setObjectName(qs(key));
  return l;
}

}  // namespace

// Both references are kept, so the shell model and the expenses model must outlive the screen.
ExpensesScreen::ExpensesScreen(EngineShellModel& shell, EngineExpensesModel& model, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model) {
  setObjectName("expenses");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  page_ = new QWidget;
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(pageLayout);
  outer->addWidget(page_);
  // Notices go to scheduleReload() rather than reload(), so a burst of them costs one read.
  reloadOn(&model_, &EngineExpensesModel::changed, this, &ExpensesScreen::scheduleReload);
  // loading_ is still true here, so this first drawing shows a progress indicator in place of a
  // panel, with the counts at zero.
  redraw();
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Expenses"));
    reload();
  });
}

bool ExpensesScreen::allows(const char* key) const { return model_.host().permissions().allows(key); }
bool ExpensesScreen::recorder() const { return allows(kRecord); }
bool ExpensesScreen::approver() const { return allows(kApprove); }
// Judged from the float state of the last load, so the answer can change with a reload, while the
// two roles above depend on permissions alone.
bool ExpensesScreen::custodian() const { return isCustodian(petty_, model_.userId()); }

// Widgets are rebuilt only when the width crosses a layout limit, not at each step of a drag. With
// kMargins at 48 the figures change above 948: going from 940 to 950 compares 892 with 902 and
// redraws, going from 950 to 1200 does not. The list lines change at 720.
void ExpensesScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int width = event->size().width();
  const bool crossed = figuresShareRow(width - kMargins) != figuresShareRow(width_ - kMargins) ||
                       (width < 720) != (width_ < 720);
  // Stored before the redraw, because figures() and the panels read width_ to choose their layout.
  width_ = width;
  if (crossed) redraw();
}

// Calls made before the queued turn runs fold into one reload.
void ExpensesScreen::scheduleReload() {
  if (pending_) return;
  pending_ = true;
  QPointer<ExpensesScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before the read, so a notice arriving while the model is being read queues another
    // reload instead of being lost.
    self->pending_ = false;
    self->reload();
  });
}

// The members stay untouched until the whole read has succeeded, so a failed read leaves the last
// snapshot on screen.
void ExpensesScreen::reload() {
  // Each call takes its own number. If call 5 starts while call 4 is still reading, call 4 later
  // finds generation_ at 5 and drops what it read.
  const unsigned mine = ++generation_;
  ++reloads_;
  QPointer<ExpensesScreen> alive(this);
  struct Read {
    std::vector<RequestItem> waiting, requests;
    std::optional<PettyCashState> petty;
    std::vector<Account> accounts;
    std::map<std::string, std::string> names;
  };
  // Filled only by the last line of the guarded block, so it stays empty when any read before that
  // fails.
  std::optional<Read> read;
  guardedReload(this, [&] {
    Read r;
    // Without the approver's permission the list stays empty, which firstTab() and the counts then
    // work from.
    if (approver()) r.waiting = model_.waitingForMe();
    r.requests = model_.requests();
    // The engine closed: no petty-cash state, and the panel says none is set.
    auto petty = runExpenses([&] { return model_.pettyCash(); });
    if (petty.value) r.petty = std::move(*petty.value);
    r.accounts = model_.expenseAccounts();
    r.names = model_.staffNames();
    read = std::move(r);
  });
  // alive is tested first, since comparing generation_ touches a member and the screen may have
  // been destroyed during the read.
  if (!alive || !read || mine != generation_) return;
  waiting_ = std::move(read->waiting);
  requests_ = std::move(read->requests);
  petty_ = std::move(read->petty);
  accounts_ = std::move(read->accounts);
  names_ = std::move(read->names);
  loading_ = false;
  // Runs after waiting_ is replaced, as the choice depends on it. Once tab_ is set, later reloads
  // leave it alone, including a tab chosen while the first load was still under way.
  if (!tab_) tab_ = firstTab(!waiting_.empty(), recorder(), approver());
  redraw();
}

// tab_ changes at once and the drawing follows, so chosenTab() can be ahead of what is on screen
// for one turn.
void ExpensesScreen::chooseTab(ExpensesTab tab) {
  tab_ = tab;
  // The control that asked is still in its signal: draw on the next turn.
  QPointer<ExpensesScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->redraw();
  });
}

// Without an outcome nothing is shown from here. An error shows its message and skips the reload,
// so the snapshot and its buttons stay as they were.
template <class F>
void ExpensesScreen::run(F call, const QString& done) {
  QPointer<ExpensesScreen> self(this);
  auto outcome = guardedNow(this, [&] { return runExpenses(call); });
  if (!self || !outcome) return;
  if (outcome->error) {
    Snackbar::show(this, qs(outcome->error->message));
    return;
  }
  Snackbar::show(this, done);
  reload();
}

// The returned function is called after this method has ended, so it holds a copy of the text and
// a guarded pointer to the screen. An answer without events changes nothing. An empty text asks
// for one built from the events, which the Retire button uses.
Answer ExpensesScreen::after(const QString& done) {
  QPointer<ExpensesScreen> self(this);
  return [self, done](const std::optional<Events>& events) {
    if (!self || !events) return;
    Snackbar::show(self, done.isEmpty() ? qs(retiredText(*events)) : done);
    self->reload();
  };
}

void ExpensesScreen::redraw() {
  // column_ is null until the constructor has built the page.
  if (!column_) return;
  // Taken before the column is emptied and restored after it is filled again; the order matters,
  // since clearing removes the content the place refers to.
  const KeptPlace place(page_);
  clearLayout(column_);
  // Any one of the three permissions opens the screen; the refusal names kRecord.
  if (!allows(kRecord) && !allows(kApprove) && !allows(kHold)) {
    auto* refused = new PermissionRefused(kRecord, model_.host().permissions(), "open expenses and petty cash.");
    refused->setObjectName("expenses.refused");
    column_->addWidget(refused);
    column_->addStretch(1);
    return;
  }
  column_->addWidget(header());
  column_->addWidget(new StalenessBanner(model_.host().staleness(), false));
  column_->addWidget(figures());
  column_->addWidget(tabs(), 0, Qt::AlignLeft);
  if (loading_) {
    column_->addWidget(progressIndicator("expenses.progress"));
  } else {
    // Worked out at each drawing without changing tab_, so someone who loses the approver's
    // permission sees the requests, and gets the deciding tab back if the permission returns.
    const ExpensesTab shown = shownTab(tab_, approver());
    if (shown == ExpensesTab::approve) {
      column_->addWidget(decidePanel());
    } else if (shown == ExpensesTab::pettyCash) {
      column_->addWidget(pettyCashPanel());
    } else {
      column_->addWidget(requestsPanel());
    }
  }
  column_->addStretch(1);
  place.restore();
}

QWidget* ExpensesScreen::header() {
  std::vector<QWidget*> actions;
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "expenses.refresh");
  connect(refresh, &QPushButton::clicked, this, &ExpensesScreen::reload);
  actions.push_back(refresh);
  if (recorder()) {
    QPushButton* raise = button(ButtonKind::filled, "Raise an expense", "expenses.raise");
    connect(raise, &QPushButton::clicked, this, [this] {
      // accounts_ is read at the click, so the dialog gets the accounts of the latest load.
      showRaiseExpenseDialog(this, accounts_, model_, after("Sent for approval."));
    });
    actions.push_back(raise);
  }
  auto* h = new ScreenHeader("Expenses & petty cash",
                             "Expenses waiting for approval and paid once approved, and the petty cash float kept at "
                             "its imprest.",
                             actions);
  h->setObjectName("expenses.header");
  return h;
}

QWidget* ExpensesScreen::figures() {
  const auto count = [](std::size_t n) { return QString::number(static_cast<qulonglong>(n)); };
  const auto to = [this](ExpensesTab tab) { return [this, tab] { chooseTab(tab); }; };
  const std::size_t waitingCount = static_cast<std::size_t>(std::count_if(
      requests_.begin(), requests_.end(), [](const RequestItem& i) { return i.request.status == "waiting"; }));
  // Counts only approved requests raised on this machine, the same test the pay buttons use. With
  // three approved and two of them raised here, the card shows 2.
  const std::size_t toPay = static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [this](const RequestItem& i) {
    return i.request.status == "approved" && model_.raisedHere(i.request);
  }));
  std::vector<FigureCard*> shown;
  if (approver()) {
    shown.push_back(new FigureCard("For you to decide", count(waiting_.size()), Icon::of(Mark::personSearch),
                                       waiting_.empty() ? status::green : status::amber, to(ExpensesTab::approve),
                                       "expenses.figure.mine"));
  }
  shown.push_back(new FigureCard("Waiting for approval", count(waitingCount), Icon::of(Mark::hourglass),
                                     status::blue, to(ExpensesTab::requests), "expenses.figure.waiting"));
  shown.push_back(new FigureCard("Approved, to pay here", count(toPay), Icon::of(Mark::checkCircle),
                                     toPay > 0 ? status::amber : status::green, to(ExpensesTab::requests),
                                     "expenses.figure.toPay"));
  // The dash stands for no float state, which differs from a float expected to hold zero.
  shown.push_back(new FigureCard("Petty cash", petty_ ? qs(formatNaira(petty_->expectedKobo)) : "\u2014",
                                     Icon::text("\u20A6"), status::purple, to(ExpensesTab::pettyCash),
                                     "expenses.figure.petty"));
  // The same expression as in resizeEvent(); if one changes alone, the strip no longer switches
  // layout at the width that triggers the redraw.
  return figureStrip(shown, figuresShareRow(width_ - kMargins), "expenses.figures");
}

QWidget* ExpensesScreen::tabs() {
  std::vector<std::pair<std::string, QString>> offered;
  const auto count = [](std::size_t n) { return QString::number(static_cast<qulonglong>(n)); };
  if (approver()) offered.emplace_back("approve", "To decide (" + count(waiting_.size()) + ")");
  offered.emplace_back("requests", "Requests (" + count(requests_.size()) + ")");
  offered.emplace_back("pettyCash", "Petty cash");
  auto* control = new SegmentedControl(offered);
  control->setObjectName("expenses.tabs");
  control->setValue(tabName(shownTab(tab_, approver())));
  // Connected after setValue(), so setting the initial value cannot reach chooseTab() and queue
  // another redraw.
  connect(control, &SegmentedControl::changed, this, [this](const std::string& v) {
    chooseTab(v == "approve" ? ExpensesTab::approve : v == "pettyCash" ? ExpensesTab::pettyCash : ExpensesTab::requests);
  });
  return control;
}

QWidget* ExpensesScreen::requestsPanel() {
  std::vector<QWidget*> lines;
  if (requests_.empty()) {
    lines.push_back(mutedText("No request on this machine.", "expenses.requests.none"));
  }
  const bool mayRecord = recorder();
  const std::optional<std::string> me = model_.userId();
  const bool narrow = width_ < 720;
  // Each line gets its buttons from the request's status, the user's role and where it was raised,
  // so a request can show its pill alone.
  for (const RequestItem& item : requests_) {
    const FinanceRequest& r = item.request;
    std::vector<QWidget*> ends{pillHolder(requestPill(item), "expenses.status." + r.requestId)};
    if (r.status == "approved" && mayRecord && model_.raisedHere(r)) {
      // Every approved type other than "expense" is paid into the float, a top-up being handled by
      // its own dialog.
      if (r.requestType == "expense") {
        QPushButton* pay = button(ButtonKind::filled, "Pay", qs("expenses.pay." + r.requestId));
        // The item is captured by value, because a reload replaces requests_ and would leave a
        // reference dangling.
        connect(pay, &QPushButton::clicked, this, [this, item] {
          showPayExpenseDialog(this, item, model_, after("Paid and posted."));
        });
        ends.push_back(pay);
      } else {
        QPushButton* payIn = button(ButtonKind::filled, "Pay in", qs("expenses.replenish." + r.requestId));
        connect(payIn, &QPushButton::clicked, this, [this, item] {
          showReplenishDialog(this, model_, item, after("Petty cash topped up."));
        });
        ends.push_back(payIn);
      }
    }
    // Withdrawing goes by who raised the request, not by permission. Without a signed-in user id
    // the button is left out.
    if (r.status == "waiting" && me && r.requestedBy == *me) {
      QPushButton* withdraw = button(ButtonKind::text, "Withdraw", qs("expenses.withdraw." + r.requestId));
      connect(withdraw, &QPushButton::clicked, this, [this, id = r.requestId] {
        run([this, id] { return model_.withdraw(id); }, "Withdrawn.");
      });
      ends.push_back(withdraw);
    }
    lines.push_back(listLine("expenses.request." + r.requestId, qs(r.title + " \u00B7 " + formatNaira(r.amountKobo)),
                             qs(requestDetailLine(item, names_)), std::move(ends), narrow));
  }
  auto* panel = new Panel("Requests", stackedColumn(std::move(lines)));
  panel->setObjectName("expenses.requests");
  return panel;
}

// Draws from waiting_, which reload() fills only for an approver.
QWidget* ExpensesScreen::decidePanel() {
  std::vector<QWidget*> lines;
  if (waiting_.empty()) lines.push_back(mutedText("Nothing waits for you.", "expenses.mine.none"));
  const bool narrow = width_ < 720;
  for (const RequestItem& item : waiting_) {
    const FinanceRequest& r = item.request;
    std::vector<QWidget*> ends;
    if (item.overdue) ends.push_back(pillHolder({"Overdue", status::red}, "expenses.overdue." + r.requestId));
    QPushButton* reject = button(ButtonKind::outlined, "Reject", qs("expenses.reject." + r.requestId));
    dangerLook(reject);
    // A rejection needs a reason, so it goes through a dialog and after(); an approval needs no
    // more input and goes straight through run().
    connect(reject, &QPushButton::clicked, this, [this, item] {
      showRejectDialog(this, item, model_, after("Rejected with the reason."));
    });
    QPushButton* approve = button(ButtonKind::filled, "Approve", qs("expenses.approve." + r.requestId));
    connect(approve, &QPushButton::clicked, this, [this, id = r.requestId] {
      run([this, id] { return model_.decide(id, true); }, "Approved.");
    });
    ends.push_back(reject);
    ends.push_back(approve);
    lines.push_back(listLine("expenses.decide." + r.requestId, qs(r.title + " \u00B7 " + formatNaira(r.amountKobo)),
                             qs(decideDetailLine(item)), std::move(ends), narrow));
  }
  auto* panel = new Panel("For you to decide", stackedColumn(std::move(lines)));
  panel->setObjectName("expenses.mine");
  return panel;
}

QWidget* ExpensesScreen::pettyCashPanel() {
  if (!floatActive(petty_)) {
    auto* none = wrapped("No petty cash float is set for this facility. The administrator sets one under Setup, "
                         "Approvals & petty cash.",
                         "color: " + hexOf(colour::muted) + ";", "expenses.petty.none");
    auto* panel = new Panel("Petty cash", none);
    panel->setObjectName("expenses.petty");
    return panel;
  }
  // This dereference relies on floatActive() having refused an empty petty_ above.
  const PettyCashState& state = *petty_;
  auto* actions = new QWidget;
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(8);
  if (recorder()) {
    QPushButton* issue = button(ButtonKind::outlined, "Issue the float", "expenses.issue");
    // The handlers read petty_ again rather than capture state, which refers into a member that a
    // reload may replace or empty before the click.
    connect(issue, &QPushButton::clicked, this, [this] {
      if (petty_) showIssueFloatDialog(this, model_, *petty_, after("The float is issued."));
    });
    actionRow->addWidget(issue);
  }
  if (custodian()) {
    QPushButton* spend = button(ButtonKind::outlined, "Record a spend", "expenses.spend");
    connect(spend, &QPushButton::clicked, this, [this] {
      showSpendDialog(this, accounts_, model_, after("The spend is recorded."));
    });
    QPushButton* retire = button(ButtonKind::filled, "Retire", "expenses.retire");
    // Set from the state being drawn; the reload after a spend or a retirement brings it up to
    // date.
    retire->setEnabled(mayRetire(state));
    connect(retire, &QPushButton::clicked, this, [this] {
      // The notice names the top-up only when the retirement raised one.
      if (petty_) showRetireDialog(this, model_, *petty_, after({}));
    });
    actionRow->addWidget(spend);
    actionRow->addWidget(retire);
  }

  std::vector<QWidget*> body{wrapped(qs(balanceLine(state, names_)), "font-weight: 700;", "expenses.petty.balance")};
  if (const std::optional<std::string> topUp = topUpLine(state)) {
    body.push_back(wrapped(qs(*topUp), QString("color: %1; font-weight: 600;").arg(hexOf(status::amber)),
                           "expenses.petty.topUp"));
  }
  if (state.openSpends.empty()) {
    body.push_back(wrapped("Every spend is retired.", "color: " + hexOf(colour::muted) + ";", "expenses.petty.retired"));
  } else {
    body.push_back(wrapped(qs(std::to_string(state.openSpends.size()) + " spends not yet retired, " +
                              formatNaira(state.openKobo())),
                           "color: " + hexOf(colour::muted) + ";", "expenses.petty.open"));
    const bool narrow = width_ < 720;
    for (const OpenSpend& open : state.openSpends) {
      const PettyCashSpend& s = open.spend;
      body.push_back(listLine("expenses.spend." + s.spendId, qs(s.description + " \u00B7 " + formatNaira(s.amountKobo)),
                              qs(spendDetailLine(open)),
                              {pillHolder(spendAgePill(open.ageDays), "expenses.age." + s.spendId)}, narrow));
    }
  }
  auto* panel = new Panel("Petty cash", stackedColumn(std::move(body)), actions);
  panel->setObjectName("expenses.petty");
  return panel;
}

}  // namespace morvanta::finance
