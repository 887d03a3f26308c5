/*
 * Shows one day's cash sessions as facility totals followed by a panel for each session. Reading
 * and drawing are kept apart: reload stores the report, the error and the cashiers' names in
 * fields, and redraw builds the whole page from those fields. A change of layout can therefore
 * redraw without reading again, while a change of day has to go through a reload.
 */
#include "features/billing/cash_up_screen.h"

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "clock/clock.h"
#include "core/format.h"
#include "core/money.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_rules.h"
#include "features/printing/print_preview.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"

namespace morvanta::inline billing {
namespace {

// Compared with the page width less 80, so a page 880 wide is the first to get two columns and one
// 879 wide still has one.
constexpr int kTwoColumnsFrom = 800;

QWidget* stack(std::vector<QWidget*> widgets) { return columnOf(std::move(widgets), 2, true); }

std::string countLabel(const char* label, std::size_t n) { return std::string(label) + " (" + std::to_string(n) + ")"; }

// Works for any row type with an amountKobo. An empty list gives 0, and the adding goes through
// addAmounts, not a bare plus.
template <class T>
std::int64_t sumOf(const std::vector<T>& rows) {
  std::int64_t sum = 0;
  for (const T& r : rows) sum = addAmounts(sum, r.amountKobo);
  return sum;
}

}  // namespace

// The page starts on the model's present moment. The printing model may be null, which leaves the
// print button disabled.
CashUpScreen::CashUpScreen(EngineShellModel& shell, EngineBillingModel& model, PrintingModel* printing,
                           std::function<void()> back, QWidget* parent)
    : BillingPageBase(shell, model,
                      {{"billing.session.open", "billing.session.close_other"}, "billing.session.open",
                       "see the cash-up."},
                      "Billing - Cash-up", std::move(back), parent),
      printing_(printing),
      day_(model.now()) {
  setObjectName("billing.cashUp");
  startReload();
}

void CashUpScreen::resizeEvent(QResizeEvent* event) {
  BillingPageBase::resizeEvent(event);
  const bool wide = event->size().width() - 80 >= kTwoColumnsFrom;
  // Redraws only when the width crosses the threshold; otherwise each step of a window drag would
  // rebuild every panel.
  if (wide != wide_) {
    wide_ = wide;
    redraw();
  }
}

void CashUpScreen::reload() {
  guardedReload(this, [&] {
    // Without the permission nothing is read, but the page is still drawn.
    if (allowed()) {
      BillingOutcome<CashUpReport> out = runBilling([&] { return model_.cashUpForDay(day_); });
      // The names are read while the map is empty and kept for later reloads. An empty answer is
      // asked for again at the next reload.
      if (cashiers_.empty()) {
        for (const StaffUser& u : model_.authorisers("billing.session.open")) cashiers_[u.userId] = u.name;
      }
      // Report and error are replaced together, so an error from an earlier day does not stay
      // beside a new report.
      report_ = std::move(out.value);
      error_ = std::move(out.error);
    }
    redraw();
  });
}

// Sets day_ before the reload starts, because reload asks for the report of day_. Noon leaves
// twelve hours on either side before the date would change.
void CashUpScreen::pickDate(const QDate& date) {
  // Noon at the facility's offset: the engine's day is the date picked,
  // whatever the machine's own zone.
  day_ = facilityNoonOf(date.year(), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        model_.utcOffsetMinutes());
  startReload();
}

void CashUpScreen::chooseDay() {
  auto* dialog = new PopupDialog(this);
  dialog->setObjectName("cashUp.dayDialog");
  dialog->setWindowTitle("Choose the day");
  auto* column = new QVBoxLayout(dialog);
  auto* calendar = new QCalendarWidget;
  calendar->setObjectName("cashUp.calendar");
  // Gives the date in the machine's own zone. It serves the calendar's limit and first selection;
  // the way back from a picked date is pickDate, which uses the facility's offset.
  const auto local = [](Instant at) {
    return QDateTime::fromMSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count())
        .date();
  };
  calendar->setMinimumDate(QDate(2020, 1, 1));
  // A day is added so that tomorrow by the machine's date can be picked, which matters when the
  // facility's date is already one ahead.
  calendar->setMaximumDate(local(model_.now() + std::chrono::hours(24)));
  calendar->setSelectedDate(local(day_));
  column->addWidget(calendar);
  auto actions = dialogActions(dialog, column, "cashUp", "Show the day", "cashUp.pick");
  QObject::connect(actions.confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  // A double click or Enter on a date accepts the dialog just as the button does.
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  QPointer<CashUpScreen> self(this);
  // The screen may be gone when the dialog closes, hence the guarded pointer. The calendar belongs
  // to the dialog, so the dialog must still exist when this runs; any result but Accepted leaves
  // the day as it was.
  openModal(dialog, [self, dialog, calendar] {
    if (self && dialog->result() == QDialog::Accepted) self->pickDate(calendar->selectedDate());
  });
}

void CashUpScreen::printCashUp() {
  if (!printing_) return;
  // The callback captures this copy of the pointer and not the screen, so it does not depend on
  // the screen's fields.
  PrintingModel* printing = printing_;
  // The sheet is of today by the device clock, whichever day is shown.
  showPrintPreview(this, *printing, [printing] { return printing->prepareCashUp(); },
                   QString("The day across every cashier, with the sessions, methods, voids and lodgements behind it."));
}

void CashUpScreen::redraw() {
  QPushButton* dayButton = button(ButtonKind::outlined, qs(formatLongDate(day_)), "cashUp.day", Icon::text("\u25A6"));
  connect(dayButton, &QPushButton::clicked, this, [this] { chooseDay(); });
  QPushButton* print = button(ButtonKind::filled, "Print cash-up", "cashUp.print", Icon::of(Mark::printer));
  print->setEnabled(printing_ != nullptr);
  connect(print, &QPushButton::clicked, this, [this] { printCashUp(); });
  auto* header = new ScreenHeader(
      "Cash-up", "Every cash session of the day: what came in by method, what left, what was expected and what was counted.",
      {dayButton, print});
  std::vector<QWidget*> body;
  if (error_) {
    auto* card = new QFrame;
    card->setObjectName("cashUp.error");
    card->setProperty("card", true);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    l->addWidget(plainLabel(qs(error_->message), "cashUp.error.text"));
    body.push_back(card);
  } else if (!report_) {
    // Neither an error nor a report means there is nothing to show yet, as when a resize redraws
    // before the first read is done.
    body.push_back(progressIndicator("cashUp.progress"));
  }
  if (report_) {
    body.push_back(totalsPanel());
    if (report_->cashUps.empty()) {
      body.push_back(mutedText("No cash session was opened on this day.", "cashUp.none"));
    }
    for (const CashUp& c : report_->cashUps) body.push_back(sessionPanel(c));
  }
  draw(header, body);
}

QWidget* CashUpScreen::columns(QWidget* first, QWidget* second) {
  auto* box = new QWidget;
  // The cast gives both branches of the choice one type, since the two layout classes share only a
  // base. The equal stretches below share the width evenly, and the top alignment keeps a short
  // column from being spread down the height of a long one.
  QBoxLayout* row = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(wide_ ? 32 : 12);
  row->addWidget(first, 1, Qt::AlignTop);
  row->addWidget(second, 1, Qt::AlignTop);
  return box;
}

// Reads report_ without testing it, so it may be called only when a report is held, as redraw
// does.
QWidget* CashUpScreen::totalsPanel() {
  const CashUpReport& r = *report_;
  std::vector<QWidget*> left;
  const std::vector<MethodTotal> byMethod = r.byMethod();
  if (byMethod.empty()) left.push_back(mutedText("No receipts.", "cashUp.noReceipts"));
  for (const MethodTotal& m : byMethod) {
    left.push_back(new MoneyLine(qs(methodLabel(m.method) + " (" + std::to_string(m.count) + ")"), m.amountKobo));
  }
  left.push_back(dividerLine());
  left.push_back(new MoneyLine("All receipts", r.receiptsKobo(), true, std::nullopt, std::nullopt,
                               QString("cashUp.total.receipts")));
  // Worked out from the sessions, not by subtracting the two lines shown above it, so a change to
  // either line does not carry over to this one.
  const std::int64_t variance = dayVarianceKobo(r.cashUps);
  std::vector<QWidget*> right{
      new MoneyLine("Voided", r.voidedKobo()),
      new MoneyLine("Refunds", r.refundsKobo()),
      new MoneyLine("Deposits taken", r.depositsKobo()),
      new MoneyLine("Lodged to bank", r.lodgedKobo()),
      dividerLine(),
      new MoneyLine("Expected cash", r.expectedKobo(), true, std::nullopt, std::nullopt, QString("cashUp.total.expected")),
      new MoneyLine("Declared cash", r.declaredKobo(), true, std::nullopt, std::nullopt, QString("cashUp.total.declared")),
      new MoneyLine("Variance", variance, true, status::amber, status::red, QString("cashUp.total.variance")),
  };
  auto* panel = new Panel(qs("Facility totals for " + r.day), columns(stack(left), stack(right)), nullptr,
                          Icon::text("\u03A3"));
  panel->setObjectName("cashUp.totals");
  return panel;
}

QWidget* CashUpScreen::sessionPanel(const CashUp& c) {
  const CashSession& s = c.session;
  const auto name = cashiers_.find(s.cashierUserId);
  // A cashier who is not among the names read is shown by user id, so the session is never left
  // without an owner.
  const std::string cashier = name != cashiers_.end() ? name->second : s.cashierUserId;
  // The title goes by closedAt, while the tag further down goes by the status text.
  const std::string title = cashier + " \u00B7 " + storedTime(s.openedAt, formatClock) +
                            (s.closedAt ? " to " + storedTime(*s.closedAt, formatClock) : std::string(" \u00B7 still open"));
  std::vector<QWidget*> left{new MoneyLine("Float", s.floatKobo)};
  for (const MethodTotal& m : c.byMethod) {
    left.push_back(new MoneyLine(qs(methodLabel(m.method) + " (" + std::to_string(m.count) + ")"), m.amountKobo));
  }
  left.push_back(dividerLine());
  left.push_back(new MoneyLine("Receipts", sumOf(c.receipts), true));
  left.push_back(new MoneyLine("of which cash", c.cashReceiptsKobo()));
  std::vector<QWidget*> right{
      new MoneyLine(qs(countLabel("Voided", c.voided.size())), sumOf(c.voided)),
      new MoneyLine(qs(countLabel("Refunds", c.refunds.size())), sumOf(c.refunds)),
      new MoneyLine("of which cash", c.cashRefundsKobo()),
      new MoneyLine(qs(countLabel("Deposits", c.deposits.size())), sumOf(c.deposits)),
      new MoneyLine(qs(countLabel("Lodgements", c.lodgements.size())), sumOf(c.lodgements)),
      dividerLine(),
      new MoneyLine("Expected cash", c.expectedKobo, true, std::nullopt, std::nullopt,
                    qs("cashUp.session.expected." + s.sessionId)),
  };
  if (s.declaredKobo) right.push_back(new MoneyLine("Declared", *s.declaredKobo, true));
  // Tests whether a variance exists, not its size: a variance of 0 still gets its line, and a
  // session without one gets none.
  if (const std::optional<std::int64_t> v = c.varianceKobo()) {
    right.push_back(new MoneyLine("Variance", *v, true, varianceColour(*v), status::red,
                                  qs("cashUp.session.variance." + s.sessionId)));
  }
  if (s.closeNotes && !s.closeNotes->empty()) {
    QLabel* notes = plainLabel(qs("Notes: " + *s.closeNotes));
    notes->setWordWrap(true);
    right.push_back(notes);
  }
  auto* trailing = new QWidget;
  auto* row = new QHBoxLayout(trailing);
  row->setContentsMargins(0, 0, 0, 0);
  const bool open = s.status == "open";
  auto* tag = new Tag(open ? "Open" : "Closed", open ? status::amber : status::green);
  tag->setObjectName(qs("cashUp.session.status." + s.sessionId));
  row->addWidget(tag);
  // Copied for the click, because the session lives in report_, which the next reload replaces.
  // The event ids below are held by value for the same reason.
  const std::string id = s.sessionId;
  row->addWidget(new DrillLink([this, id] { drill([&] { return model_.drillHistory("Cash session", "cash_session", id); }); },
                               "History"));
  const std::vector<std::string> ids = sessionEventIds(c);
  row->addWidget(new DrillLink(
      [this, ids] { drill([&] { return model_.drillEvents("Receipts in the session", ids); }); }, "Show events"));
  auto* panel = new Panel(qs(title), columns(stack(left), stack(right)), trailing);
  panel->setObjectName(qs("cashUp.session." + s.sessionId));
  return panel;
}

}  // namespace morvanta::billing
