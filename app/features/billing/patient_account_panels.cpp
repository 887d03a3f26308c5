/*
 * Shows a patient's account in two panels, a short balance card and a full statement, over a
 * shared base that decides when to load. The base loads on the first show, listens to the model
 * only while the panel is visible, and swaps the whole body at each redraw. A load runs from
 * load() to the panel's own reload(), which reads the account if permitted, stores the result and
 * calls redraw(), which ends in setBody(). Each constructor also draws once before anything is
 * read, so a body is there from the start.
 */
#include "features/billing/patient_account_panels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_page.h"
#include "features/billing/billing_rules.h"
#include "features/printing/print_preview.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/naira_text.h"
#include "widgets/page_parts.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline billing {
namespace {

// Shared by both panels, so the permission named in the text must stay the one mayView() tests.
constexpr const char* kRefusal = "Your role does not include the patient's account (billing.statement.view).";
constexpr Argb kMuted = colour::faint;

QString colourStyle(Argb colour) { return QString("color: %1;").arg(hexOf(colour)); }

}  // namespace

// The permissions are taken by value and kept, so the panel judges by the set it was given when
// built. The layout has no margins because each body brings its own card or panel.
AccountPanelBase::AccountPanelBase(EngineBillingModel& model, EffectivePermissions permissions, QWidget* parent)
    : QWidget(parent), model_(model), permissions_(std::move(permissions)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
}

// Loading waits for the first show, so a panel that is built but never opened costs no read of the
// account.
void AccountPanelBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can get more than one show event, for instance when its window is restored. Testing
  // the handle stops a second connection, which would run load() twice for each change.
  if (!listening_) listening_ = reloadOn(&model_, &EngineBillingModel::changed, this, &AccountPanelBase::load);
  // Loads when first shown.
  if (!loadedOnce_) {
    // Set before the call, so another show event that arrives during the load does not start a
    // second one.
    loadedOnce_ = true;
    load();
  }
}

// A hidden panel does not reload on every write made elsewhere in the application.
void AccountPanelBase::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  disconnect(listening_);
  // The empty handle is what showEvent tests, so clearing it lets the next show connect again.
  listening_ = {};
}

// Both the first show and the model's changed signal arrive here, so a subclass supplies only
// reload() and need not guard its callers.
void AccountPanelBase::load() {
  // Whatever a load throws ends here, never in the toolkit.
  guardedNow(this, [this] { reload(); });
}

// Takes over the new body through the layout and disposes of the previous one; body_ is null on
// the first call, when there is nothing to remove.
void AccountPanelBase::setBody(QWidget* body) {
  if (body_) {
    layout_->removeWidget(body_);
    body_->hide();
    // Detached at once because the old and new bodies use the same object names, and a search by
    // name under this panel must find only the new one.
    body_->setParent(nullptr);
    // Deleted later, not now: a redraw can be started by a click on a button inside the old body,
    // and that button must outlive its own signal.
    body_->deleteLater();
  }
  body_ = body;
  layout_->addWidget(body);
  // A child added to a parent that is already visible starts out hidden, so it has to be shown
  // explicitly.
  body->show();
}

// --- OutstandingBalancePanel ---

OutstandingBalancePanel::OutstandingBalancePanel(EngineBillingModel& model, EffectivePermissions permissions,
                                                 std::string patientId, std::function<void()> viewAccount,
                                                 QWidget* parent)
    : AccountPanelBase(model, std::move(permissions), parent),
      patientId_(std::move(patientId)),
      viewAccount_(std::move(viewAccount)) {
  setObjectName("profile.outstandingPanel");
  // With neither an account nor an error yet, this draws the blank placeholder, or the refusal if
  // the role lacks the permission.
  redraw();
}

// Without the permission nothing is read, and the redraw shows the refusal text.
void OutstandingBalancePanel::reload() {
  guardedReload(this, [&] {
    if (mayView()) {
      BillingOutcome<PatientAccount> out = runBilling([&] { return model_.account(patientId_); });
      // Value and error are both assigned each time, so a refusal removes the old figures and a
      // success removes the old message. Just the message text of the error is kept.
      account_ = std::move(out.value);
      error_ = out.error ? std::optional(out.error->message) : std::nullopt;
    }
    redraw();
  });
}

// Picks one of four bodies, in this order: no permission, an error, an account, or nothing loaded
// yet. The link to the account appears in all but the first.
void OutstandingBalancePanel::redraw() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  QWidget* trailing = nullptr;
  if (!mayView()) {
    column->addWidget(mutedText(kRefusal, "profile.outstanding.refused"));
  } else {
    trailing = new DrillLink(
        [this] {
          // The callback may be empty, and calling an empty std::function throws.
          if (viewAccount_) viewAccount_();
        },
        "View Account");
    trailing->setObjectName("profile.viewAccount");
    if (error_) {
      column->addWidget(mutedText(qs(*error_), "profile.outstanding.error"));
    } else if (account_) {
      const std::int64_t balance = account_->balanceKobo();
      auto* row = new QHBoxLayout;
      auto* left = new QVBoxLayout;
      // A positive balance is owed and a negative one is credit. The large figure never goes below
      // zero: 250000 kobo is shown in red, while -50000 shows 0 in green and the line below it
      // turns green as well.
      auto* owed = new NairaText(std::max<std::int64_t>(balance, 0), 26, 700, balance > 0 ? status::red : status::green);
      owed->setObjectName("profile.outstanding");
      left->addWidget(owed);
      QLabel* line = plainLabel(qs(outstandingLine(*account_)), "profile.outstanding.credit");
      line->setStyleSheet(balance < 0 ? colourStyle(status::green) : QString("color: " + hexOf(status::slate) + ";"));
      left->addWidget(line);
      row->addLayout(left, 1);
      auto* right = new QVBoxLayout;
      QLabel* walletLabel = plainLabel("Wallet");
      walletLabel->setStyleSheet("color: " + hexOf(status::slate) + ";");
      right->addWidget(walletLabel, 0, Qt::AlignRight);
      const std::int64_t wallet = account_->walletKobo;
      auto* walletAmount = new NairaText(wallet, 15, 700, wallet > 0 ? status::green : kMuted, std::nullopt,
                                         Qt::AlignRight);
      walletAmount->setObjectName("profile.wallet");
      right->addWidget(walletAmount, 0, Qt::AlignRight);
      // The hint needs both sides: money in the wallet and something owed. A wallet with nothing
      // to pay, or a debt with an empty wallet, shows no hint.
      if (wallet > 0 && balance > 0) {
        QLabel* can = plainLabel("Can pay what is owed", "profile.wallet.canPay");
        can->setStyleSheet(colourStyle(status::green) + " font-size: 12px;");
        right->addWidget(can, 0, Qt::AlignRight);
      }
      row->addLayout(right);
      column->addLayout(row);
    } else {
      // Holds some height until the first load, so the card does not start out collapsed.
      column->addSpacing(40);
    }
  }
  auto* panel = new Panel("Outstanding Balance", content, trailing, Icon::text("\u20A6"));
  panel->setObjectName("profile.outstandingCard");
  setBody(panel);
}

// --- PatientStatementPanel ---

PatientStatementPanel::PatientStatementPanel(EngineBillingModel& model, EffectivePermissions permissions,
                                             PatientSummary patient,
                                             std::function<void(const PatientSummary&)> takePayment,
                                             PrintingModel* printing, QWidget* parent)
    : AccountPanelBase(model, std::move(permissions), parent),
      patient_(std::move(patient)),
      takePayment_(std::move(takePayment)),
      printing_(printing) {
  setObjectName("profile.statementPanel");
  redraw();
}

// Reads the lines and the account separately because they fail differently: the statement answers
// empty while the database is closed, but account() refuses.
void PatientStatementPanel::reload() {
  guardedReload(this, [&] {
    if (mayView()) {
      // The statement is read as it is: while closed it is empty.
      std::vector<StatementEntry> lines = model_.statement(patient_.patientId);
      BillingOutcome<PatientAccount> out = runBilling([&] { return model_.account(patient_.patientId); });
      // The members change only after both reads are done, so a failure that runBilling passes on
      // leaves the earlier lines and account in place. A refusal leaves account_ empty, and the
      // heading is then drawn without a balance.
      lines_ = std::move(lines);
      account_ = std::move(out.value);
      loading_ = false;
    }
    redraw();
  });
}

void PatientStatementPanel::redraw() {
  auto* holder = new QWidget;
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(0, 0, 0, 0);
  // Each redraw makes a new stack with the statement as its page, so a reload while a drill-down
  // is open returns the panel to the statement.
  stack_ = new DrillStack;
  outer->addWidget(stack_);
  auto* card = new QFrame;
  card->setObjectName("profile.statement");
  card->setProperty("card", true);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  stack_->setPage(card);
  if (!mayView()) {
    column->addWidget(mutedText(kRefusal, "profile.statement.refused"));
    // This early return must set the body itself, or the new widgets would never be placed in the
    // panel.
    setBody(holder);
    return;
  }
  auto* top = new QHBoxLayout;
  QLabel* heading = plainLabel("Account statement");
  setTextStyle(heading, "title");
  top->addWidget(heading);
  if (account_) {
    const std::int64_t balance = account_->balanceKobo();
    // The sign goes into the wording, so the amount is always printed as positive: -150000 kobo
    // reads "In credit" with 150000 formatted. Zero reads "Owes" with a zero amount, in green.
    QLabel* figure = figureLabel(qs(balance < 0 ? "In credit " + formatNaira(-balance) : "Owes " + formatNaira(balance)),
                                 15, 700, balance > 0 ? status::red : status::green);
    figure->setObjectName("profile.statement.balance");
    top->addWidget(figure);
  }
  top->addStretch(1);
  QPushButton* print = button(ButtonKind::outlined, "Print statement", "profile.printStatement", Icon::of(Mark::printer));
  // The panel works without a printing model; the button then stays visible but disabled.
  print->setEnabled(printing_ != nullptr);
  connect(print, &QPushButton::clicked, this, [this] {
    if (!printing_) return;
    // The preview's call holds copies of the model pointer and the patient id, not this panel, so
    // it does not depend on the panel when it runs.
    PrintingModel* printing = printing_;
    const std::string id = patient_.patientId;
    showPrintPreview(this, *printing, [printing, id] { return printing->prepareStatement(id); },
                     QString("Every line is a sum of the events on record."));
  });
  top->addWidget(print);
  // Taking money needs its own permission beyond viewing, and it is not offered on a record that
  // has been merged.
  if (permissions_.allows("billing.receipt.issue") && !patient_.isMerged()) {
    QPushButton* take = button(ButtonKind::filled, "Take payment", "profile.takePayment");
    connect(take, &QPushButton::clicked, this, [this] {
      if (takePayment_) takePayment_(patient_);
    });
    top->addWidget(take);
  }
  column->addLayout(top);
  column->addWidget(new StalenessBanner(model_.host().staleness()));
  // Tested before the empty case, because the lines are also empty before the first load and the
  // panel would otherwise claim there is nothing on the account.
  if (loading_) {
    column->addWidget(progressIndicator("profile.statement.progress"), 0, Qt::AlignCenter);
  } else if (lines_.empty()) {
    column->addWidget(mutedText("Nothing on the account yet. A charge raised on a visit or a payment taken appears here.",
                                "profile.statement.empty"));
  } else {
    std::vector<QWidget*> rows{new TableHeader({{"Date", 150},
                                                {"Description", std::nullopt},
                                                {"Reference", 140},
                                                {">Debit", 120},
                                                {">Credit", 120},
                                                {">Balance", 130},
                                                {"", 100}})};
    // Debit, credit and balance come ready from each entry, in the order the model gave; nothing
    // is added up here. The fixed columns take 760 of the 860 minimum, leaving 100, before any
    // spacing, for the description.
    for (const StatementEntry& e : lines_) {
      QLabel* date = figureLabel(qs(storedTime(e.at, formatDateTime)), 12, 400, colour::ink);
      auto* description = new ElidedLabel(qs(e.description));
      if (e.kind == "charge") description->setStyleSheet("font-weight: 600;");
      QLabel* reference = figureLabel(qs(e.reference), 12, 400, colour::ink);
      // A zero side is drawn as a blank widget and not as a zero amount, and it still fills its
      // column so the cells after it stay in line.
      QWidget* debit = e.debit != 0 ? moneyCell(e.debit) : new QWidget;
      QWidget* credit = e.credit != 0 ? moneyCell(e.credit, status::green) : new QWidget;
      // Copied for the link, since the click comes after the loop has ended and a reload may have
      // replaced lines_ by then.
      const std::string eventId = e.eventId;
      const std::string title = e.description;
      auto* show = new DrillLink(
          [this, eventId, title] {
            std::optional<BillingOutcome<DrillDown>> out =
                guardedNow(this, [&] { return runBilling([&] { return model_.drillEvents(title, {eventId}); }); });
            // A drill-down opens only if the call came back, gave a value and the stack is still
            // there; in any other case the statement stays as it is.
            if (out && out->value && stack_) stack_->push(*out->value);
          },
          "Show event");
      show->setObjectName(qs("profile.statement.event." + eventId));
      auto* line = new TableLine({{date, 150},
                                  {description, std::nullopt},
                                  {reference, 140},
                                  {debit, 120},
                                  {credit, 120},
                                  {moneyCell(e.balance, std::nullopt, {}, status::green, 700), 130},
                                  {show, 100}});
      // The wrapper gives the whole row a name made from its event id, separate from the name of
      // the link inside it.
      auto* keyed = new QWidget;
      keyed->setObjectName(qs("profile.statement." + eventId));
      auto* l = new QVBoxLayout(keyed);
      l->setContentsMargins(0, 0, 0, 0);
      l->addWidget(line);
      rows.push_back(keyed);
    }
    column->addWidget(new TableFrame(860, rows));
    column->addWidget(mutedText("Positive is owed by the patient; negative is credit held for them. The balance is a "
                                "running sum, never stored.",
                                "profile.statement.footnote"));
  }
  setBody(holder);
}

}  // namespace morvanta::billing
