/*
 * Runs the desk where a payment is taken for one patient: a pick reads the account from the
 * billing model, and the screen draws its open charges, wallet, totals and a payment form. The
 * state lives in members rather than in widgets, because redraw() replaces the header, banner and
 * work area and builds them again from those members. Picking, paying and the charge dialogs end
 * in reload(), which reads the account and then redraws. Model notices come through
 * reloadOnNotice(), which skips the rebuild if what it read equals what was last drawn. Model
 * reads and payments run inside guardedNow and runBilling, so no outcome, an error and a value are
 * handled as three cases.
 */
#include "features/billing/patient_payments_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "clock/clock.h"
#include "core/format.h"
#include "core/money.h"
#include "core/text.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_rules.h"
#include "features/billing/charge_dialogs.h"
#include "features/printing/print_preview.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/naira_text.h"
#include "widgets/page_parts.h"
#include "widgets/patient_picker.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline billing {
namespace {

// Gates the whole screen: without it redraw() shows the refusal in place of the page, and the
// panels are not built.
constexpr const char* kIssue = "billing.receipt.issue";
// Least width in pixels, page margins already taken off, at which the charges and the payment side
// stand next to each other.
constexpr int kPaymentsTwoColumnsFrom = 1100;
constexpr Argb kViolet = status::purple;

// Turns a stored time into a short date. Text that does not parse is shown as it was stored, so
// one odd value cannot stop the whole table from being drawn.
std::string shortDateOf(const std::string& stored) {
  try {
    return formatShortDate(parseTime(stored));
  } catch (const std::exception&) {
    return stored;
  }
}

// Wraps a widget in a holder without margins that carries the object name, so a table row can be
// found by its charge id while the row widget itself is left alone. The holder's layout takes the
// content as its child.
QWidget* keyed(QWidget* content, const QString& key) {
  auto* holder = new QWidget;
  holder->setObjectName(key);
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(content);
  return holder;
}

// Ends a busy spell whatever way the take leaves.
struct BusyScope {
  // A reference, so the flag must outlive the scope; here it is the screen's own busy_.
  bool& flag;
  explicit BusyScope(bool& f) : flag(f) { flag = true; }
  ~BusyScope() { flag = false; }
};

}  // namespace

// Builds the lasting parts: back link, picker card and closing stretch. Header, banner and work
// area are left to redraw(), which places them by position in column_ and by the picker's card, so
// reload() has to come last, once these exist.
PatientPaymentsScreen::PatientPaymentsScreen(EngineShellModel& shell, EngineBillingModel& model,
                                             OpenPatient openPatient, std::optional<PatientSummary> patient,
                                             PrintingModel* printing, std::function<void()> back, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      openPatient_(std::move(openPatient)),
      printing_(printing),
      back_(std::move(back)),
      patient_(std::move(patient)) {
  setObjectName("billing.payments");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new DrillStack;
  outer->addWidget(stack_);
  page_ = new QWidget;
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(pageLayout);
  column_->addWidget(backToBilling(back_), 0, Qt::AlignLeft);
  // The picker starts with the patient handed in, if there is one, and reports later choices to
  // pick().
  picker_ = billingPatientPicker(
      model_, [this](const std::optional<PatientSummary>& p) { pick(p); }, patient_);
  auto* pickerCard = new QFrame;
  pickerCard->setObjectName("billing.pickerCard");
  pickerCard->setProperty("card", true);
  auto* inCard = new QVBoxLayout(pickerCard);
  inCard->setContentsMargins(16, 16, 16, 16);
  inCard->addWidget(picker_);
  column_->addWidget(pickerCard);
  column_->addStretch(1);
  stack_->setPage(page_);
  // The title is set on the next turn of the event loop, after construction. With this as the
  // context object the call lapses if the screen is destroyed first.
  QTimer::singleShot(0, this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Billing - Patient Payments"));
  });
  reload();
}

// Listens to the model from the time the screen is shown. The check keeps a further show event
// from adding a second connection, which would run the reload twice for one notice.
void PatientPaymentsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!listening_) {
    listening_ = reloadOn(&model_, &EngineBillingModel::changed, this, &PatientPaymentsScreen::reloadOnNotice);
  }
}

void PatientPaymentsScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Dropping the connection spares a hidden screen the reads and rebuilds. The handle is emptied
  // so that the next show event connects again.
  disconnect(listening_);
  listening_ = {};
}

// Rebuilds only when the width crosses the threshold, not at each step of a drag. A width of 1148
// less 48 is 1100 and gives two columns; 1147 gives 1099 and one column.
void PatientPaymentsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The page's own margins leave the room the columns share.
  const bool wide = event->size().width() - 48 >= kPaymentsTwoColumnsFrom;
  if (wide != wide_) {
    wide_ = wide;
    redraw();
  }
}

// Reads the chosen patient's account, then redraws unless reloadOnNotice() holds the redraw back.
// Without a patient nothing is read, and the redraw leaves the work area out.
void PatientPaymentsScreen::reload() {
  guardedReload(this, [&] {
    ++reloads_;
    if (patient_) {
      // A copy, because patient_ may be changed or emptied before the answer is compared with it
      // below.
      const std::string asked = patient_->patientId;
      std::optional<BillingOutcome<PatientAccount>> out =
          guardedNow(this, [&] { return runBilling([&] { return model_.account(asked); }); });
      // An answer for a patient no longer shown is dropped.
      if (!out || !patient_ || patient_->patientId != asked) return;
      account_ = out->value;
      // error_ is overwritten only by a new error. take() reloads after a refused payment, and
      // clearing it here would wipe the message before the cashier could read it.
      if (out->error) error_ = out->error;
      // Ticks survive for charges that are still on the account. With A and B ticked and A since
      // settled, only B stays ticked, so a later payment is not directed at a charge that has
      // gone.
      std::set<std::string> kept;
      if (account_) {
        for (const OutstandingItem& item : account_->items) {
          if (ticked_.contains(item.charge.chargeId)) kept.insert(item.charge.chargeId);
        }
      }
      ticked_ = std::move(kept);
    }
    if (!suppressRedraw_) redraw();
  });
}

// Answers a change in the model. The account is read without drawing, then compared with what the
// last redraw used. A notice about some other patient leaves the two equal, and the form, its
// focus and its scroll position are not disturbed.
void PatientPaymentsScreen::reloadOnNotice() {
  const auto before = drawn_;
  // The reads of a reload, without its rebuild.
  suppressRedraw_ = true;
  reload();
  suppressRedraw_ = false;
  // If nothing has been recorded as drawn there is nothing to compare with, so the redraw goes
  // ahead.
  if (before && *before == drawnInputs()) return;
  redraw();
}

// The inputs from the model that decide whether a notice calls for a rebuild: the account, the
// permission keys and the staleness as presented. If redraw() comes to show something else from
// the model, it belongs here too, or a notice that changes only that would go undrawn.
std::tuple<std::optional<PatientAccount>, Session::Keys, StalenessPresentation> PatientPaymentsScreen::drawnInputs()
    const {
  return {account_, model_.host().permissions().permission().keys(), presentStaleness(model_.host().staleness())};
}

// Switches patient, or to none. Account, receipt, wallet payment, error and ticks belong to the
// patient before and are cleared ahead of reload(), so none of them can be drawn under the new
// name.
void PatientPaymentsScreen::pick(const std::optional<PatientSummary>& patient) {
  patient_ = patient;
  account_.reset();
  receipt_.reset();
  walletPaid_.reset();
  error_.reset();
  ticked_.clear();
  reload();
}

// Rebuilds what is shown from the members. The new parts are built first, then swapped for the old
// ones, and focus is put back at the end.
void PatientPaymentsScreen::redraw() {
  const EffectivePermissions permissions = model_.host().permissions();
  const bool allowed = permissions.allows(kIssue);
  if (!allowed) {
    // The refusal is created once and kept while the permission is missing, so repeated redraws do
    // not stack up copies.
    if (!refused_) {
      refused_ = new PermissionRefused(kIssue, permissions, "take patient payments.");
      refused_->setObjectName("billing.payments.refused");
      stack_->insertWidget(0, refused_);
    }
    stack_->setCurrentWidget(refused_);
    return;
  }
  // The permission is back: the refusal is taken out and the page made current before the rebuild
  // goes on.
  if (refused_) {
    stack_->removeWidget(refused_);
    refused_->deleteLater();
    refused_ = nullptr;
    stack_->setCurrentWidget(page_);
  }

  // Whatever had the focus in the payment panel keeps it across the rebuild.
  const KeptPlace place(page_);
  // Recorded together with the rebuild, so that reloadOnNotice() compares against what is really
  // on the screen.
  drawn_ = drawnInputs();

  std::vector<QWidget*> actions;
  if (patient_) {
    if (permissions.allows("billing.charge.raise")) {
      QPushButton* raise = button(ButtonKind::tonal, "Raise charge", "billing.raiseCharge");
      connect(raise, &QPushButton::clicked, this, [this] { raiseCharge(); });
      actions.push_back(raise);
    }
    QPushButton* profile = button(ButtonKind::outlined, "Open profile", "billing.openProfile");
    connect(profile, &QPushButton::clicked, this, [this] {
      // Checked at the click, since the patient may have changed since the button was made and the
      // opener may be an empty function.
      if (patient_ && openPatient_) openPatient_(patient_->patientId);
    });
    actions.push_back(profile);
  }
  auto* header = new ScreenHeader("Patient Payments",
                                  "Find the patient, see what is outstanding, take the payment and issue the receipt.",
                                  actions);
  header->setObjectName("billing.payments.header");
  auto* banner = new StalenessBanner(model_.host().staleness());
  QWidget* work = nullptr;
  if (patient_) {
    work = new QWidget;
    work->setObjectName("billing.work");
    QWidget* left = columnOf({itemsPanel()});
    // The cast is unchecked and holds only while columnOf() lays its widgets out in a QVBoxLayout.
    auto* leftColumn = static_cast<QVBoxLayout*>(left->layout());
    leftColumn->setSpacing(16);
    // Receipt and wallet payment shut each other out: take() clears one when it sets the other, so
    // at most one of these panels appears.
    if (receipt_) leftColumn->addWidget(receiptPanel());
    if (walletPaid_) leftColumn->addWidget(walletPaidPanel());
    leftColumn->addStretch(1);
    QWidget* right = columnOf({walletCard(), accountPanel(), paymentPanel()});
    static_cast<QVBoxLayout*>(right->layout())->setSpacing(16);
    static_cast<QVBoxLayout*>(right->layout())->addStretch(1);
    QBoxLayout* split = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout(work)) : new QVBoxLayout(work);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(16);
    // Stretch of 7 to 5 in the wide layout. Of 1100 pixels, 1084 remain after the spacing of 16,
    // about 632 for the charges and 452 for the payment side, as far as minimum widths allow.
    // Stacked, the columns take their natural heights.
    split->addWidget(left, wide_ ? 7 : 0);
    split->addWidget(right, wide_ ? 5 : 0);
  }
  if (header_) {
    // replaceWidget() hands back the old layout item, which the caller must delete; the old widget
    // is not deleted with it and is disposed of below.
    delete column_->replaceWidget(header_, header);
    delete column_->replaceWidget(banner_, banner);
    // Out of the tree at once: a look-up by name finds only what is shown.
    header_->setParent(nullptr);
    banner_->setParent(nullptr);
    header_->deleteLater();
    banner_->deleteLater();
  } else {
    // First drawing: the back link is at index 0, so the header goes to 1 and the banner to 2,
    // above the picker card.
    column_->insertWidget(1, header);
    column_->insertWidget(2, banner);
  }
  header_ = header;
  banner_ = banner;
  // Shown now, not on the next turn of the loop, so what follows sees them.
  header->show();
  banner->show();
  // The old work area leaves the tree before the new one enters, so that object names stay unique.
  // It is deleted later rather than at once because a redraw can start from a button inside it,
  // such as the one that takes the payment, whose signal is still being delivered.
  if (work_) {
    column_->removeWidget(work_);
    work_->hide();
    work_->setParent(nullptr);
    work_->deleteLater();
    work_ = nullptr;
  }
  if (work) {
    // Placed directly below the picker's card, wherever that stands, and above the closing
    // stretch.
    column_->insertWidget(column_->indexOf(picker_->parentWidget()) + 1, work);
    work->show();
    work_ = work;
  }
  place.restore();
}

// Builds the charges table with its ticks and row buttons. redraw() calls it only with a patient
// set, as it reads the patient's name. Until an account is held it shows a progress indicator, and
// an account without open charges gets a sentence in place of a table.
QWidget* PatientPaymentsScreen::itemsPanel() {
  const EffectivePermissions permissions = model_.host().permissions();
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  QWidget* trailing = nullptr;
  if (!account_) {
    column->addWidget(progressIndicator("billing.items.progress"), 0, Qt::AlignCenter);
  } else {
    // Event ids and title are copied into the link, because account_ can be replaced while the
    // link is still on the screen.
    const std::vector<std::string> eventIds = account_->eventIds;
    const std::string title = patient_->fullName() + ": account";
    trailing = new DrillLink([this, eventIds, title] { drill([&] { return model_.drillEvents(title, eventIds); }); },
                             "Show events");
    trailing->setObjectName("billing.items.events");
    if (account_->items.empty()) {
      QLabel* empty = plainLabel("Nothing outstanding. A payment now is held as credit on the account.",
                                 "billing.items.empty");
      empty->setWordWrap(true);
      column->addWidget(empty);
    } else {
      QLabel* hint = plainLabel("Tick charges to settle them with this payment; untick everything to settle oldest first.");
      hint->setWordWrap(true);
      hint->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
      column->addWidget(hint);
      std::vector<QWidget*> rows;
      rows.push_back(new TableHeader({{"", 36},
                                      {"Raised", 90},
                                      {"Description", std::nullopt},
                                      {">Charged", 110},
                                      {">Paid", 100},
                                      {">Discount", 100},
                                      {">Outstanding", 120},
                                      {"", 104}}));
      for (const OutstandingItem& item : account_->items) {
        const std::string id = item.charge.chargeId;
        const std::int64_t outstanding = item.outstandingKobo();
        // Marked unpaid only when the charge must be paid before the service and something is
        // still owed. An ordinary charge with a debt gets neither tag nor tint.
        const bool unpaid = item.charge.payBeforeService && outstanding > 0;
        auto* tick = new QCheckBox;
        tick->setObjectName(qs("billing.item.pick." + id));
        // Set before the signal is connected, so restoring a tick during a rebuild does not run
        // the handler.
        tick->setChecked(ticked_.contains(id));
        connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
          if (on) {
            ticked_.insert(id);
          } else {
            ticked_.erase(id);
          }
          // The note follows the ticks; the table stays as it is.
          if (auto* note = page_->findChild<QLabel*>("billing.pay.allocationNote")) {
            note->setText(qs(allocationNote(method_, ticked_.size(), account_ ? account_->walletKobo : 0)));
          }
        });
        auto* description = new QWidget;
        auto* descRow = new QHBoxLayout(description);
        descRow->setContentsMargins(0, 0, 8, 0);
        descRow->setSpacing(6);
        auto* descText = new ElidedLabel(qs(itemDescription(item.charge)));
        descRow->addWidget(descText, 1);
        if (unpaid) {
          auto* tag = new Tag("Unpaid", status::amber);
          tag->setObjectName(qs("billing.item.unpaid." + id));
          descRow->addWidget(tag);
        }
        if (item.pendingDiscountKobo > 0) {
          auto* tag = new Tag(qs(formatNaira(item.pendingDiscountKobo) + " discount pending"), kViolet);
          tag->setObjectName(qs("billing.item.pending." + id));
          descRow->addWidget(tag);
        }
        auto* buttons = new QWidget;
        auto* buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        buttonRow->setSpacing(2);
        if (permissions.allows("billing.discount.apply")) {
          QPushButton* d = button(ButtonKind::text, "%", qs("billing.item.discount." + id));
          d->setToolTip("Apply a discount");
          // The item is captured by value: the loop variable refers into account_, which the next
          // reload replaces. The cancel button does the same.
          connect(d, &QPushButton::clicked, this, [this, item] { discount(item); });
          buttonRow->addWidget(d);
        }
        if (permissions.allows("billing.charge.cancel")) {
          QPushButton* c = button(ButtonKind::text, "\u2715", qs("billing.item.cancel." + id));
          c->setToolTip("Cancel the charge");
          c->setStyleSheet(c->styleSheet() + QString(" QPushButton { color: %1; }").arg(hexOf(status::red)));
          connect(c, &QPushButton::clicked, this, [this, item] { cancel(item); });
          buttonRow->addWidget(c);
        }
        buttonRow->addStretch(1);
        // Unit price times quantity, in kobo: 150000 at a quantity of 3 is 450000, or 4,500 naira.
        const std::int64_t charged = multiplyAmount(item.charge.priceKobo, item.charge.quantity);
        // Cells follow the header's order and widths, 36, 90, flexible, 110, 100, 100, 120 and
        // 104. Change the two together, or the figures no longer stand under their headings.
        auto* line = new TableLine(
            {{tick, 36},
             {plainLabel(qs(shortDateOf(item.charge.raisedAt))), 90},
             {description, std::nullopt},
             {moneyCell(charged), 110},
             {moneyCell(item.paidKobo, status::slate), 100},
             {moneyCell(item.discountedKobo, status::slate), 100},
             {moneyCell(outstanding, std::nullopt, qs("billing.item.outstanding." + id), std::nullopt, 700), 120},
             {buttons, 104}},
            unpaid ? std::optional<Argb>(tintOnWhite(status::amber, 0.06)) : std::nullopt);
        rows.push_back(keyed(line, qs("billing.item." + id)));
      }
      // The indices handed to setGivingWay count the columns from 0: Raised, Discount, Paid and
      // Charged, in that order.
      auto* table = new TableFrame(940, rows);
      // The raised date and the part sums give way before the description, the
      // outstanding amount and the row's buttons; narrower still, the description
      // gives of its room, cut with its whole text in the tooltip.
      table->setGivingWay({1, 5, 4, 3});
      table->setFlexibleLeast(120);
      column->addWidget(table);
    }
  }
  auto* panel = new Panel("Outstanding Charges", body, trailing);
  panel->setObjectName("billing.items");
  return panel;
}

QWidget* PatientPaymentsScreen::walletCard() {
  auto* card = new QFrame;
  card->setObjectName("billing.wallet");
  // The dot in the object name is escaped, as a style sheet selector would otherwise read what
  // follows it as a class. Naming the frame keeps the border off the labels inside.
  card->setStyleSheet(QString("QFrame#billing\\.wallet { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(rgbaOf(kViolet, 0.07), rgbaOf(kViolet, 0.25)));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(4);
  QLabel* label = plainLabel("Wallet balance");
  label->setStyleSheet("color: " + hexOf(status::slate) + "; font-weight: 600; background: transparent; border: none;");
  column->addWidget(label);
  // An ellipsis stands in until the account is read, so an unknown balance is not taken for zero.
  QLabel* amount = account_ ? static_cast<QLabel*>(new NairaText(account_->walletKobo, 24, 700))
                            : plainLabel("\u2026");
  amount->setObjectName("billing.wallet.balance");
  amount->setStyleSheet(amount->styleSheet() + " background: transparent; border: none;");
  column->addWidget(amount);
  QLabel* note = plainLabel("Topped up and not yet spent. Top up under Billing, Wallet.");
  note->setWordWrap(true);
  note->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px; background: transparent; border: none;");
  column->addWidget(note);
  return card;
}

// Sets out how the balance comes about: what is open on the charges, then the credit held. Without
// an account the panel is drawn empty.
QWidget* PatientPaymentsScreen::accountPanel() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  if (account_) {
    const PatientAccount& a = *account_;
    // Charges less payments less discounts: 1000000, 400000 and 100000 kobo leave 500000, or 5,000
    // naira.
    const std::int64_t outstanding = subtractAmounts(subtractAmounts(a.chargesKobo, a.paidKobo), a.discountsKobo);
    column->addWidget(new MoneyLine("Open charges", a.chargesKobo));
    column->addWidget(new MoneyLine("Paid against them", a.paidKobo));
    column->addWidget(new MoneyLine("Discounts", a.discountsKobo));
    column->addWidget(new MoneyLine("Outstanding", outstanding, true, std::nullopt, std::nullopt,
                                    QString("billing.account.outstanding")));
    column->addWidget(dividerLine());
    column->addWidget(new MoneyLine("Unallocated receipts", a.unallocatedKobo));
    column->addWidget(new MoneyLine("Wallet", a.walletKobo));
    column->addWidget(new MoneyLine("Credit", addAmounts(a.unallocatedKobo, a.walletKobo), true));
    column->addWidget(dividerLine());
    // Below zero the patient is in credit and the label says so. Exactly zero keeps the label for
    // a balance owed but is drawn in green, since red is for amounts above zero.
    const std::int64_t balance = a.balanceKobo();
    column->addWidget(new MoneyLine(balance < 0 ? "Balance (in credit)" : "Balance owed", balance, true,
                                    balance > 0 ? status::red : status::green, status::green,
                                    QString("billing.account.balance")));
  }
  auto* panel = new Panel("Account", body);
  panel->setObjectName("billing.account");
  return panel;
}

// Builds the payment form from the members. The fields are new at each rebuild, so what is typed
// is written back to amountText_ and referenceText_ as it changes and would be lost otherwise.
QWidget* PatientPaymentsScreen::paymentPanel() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Picks the message meant for one field out of error_, so that it appears at that field; no
  // error, or none for the field, gives nothing.
  const auto fieldMessage = [this](const char* key) -> std::optional<QString> {
    if (!error_) return std::nullopt;
    const std::optional<std::string> m = error_->field(key);
    return m ? std::optional(qs(*m)) : std::nullopt;
  };
  column->addWidget(new MethodDropdown(
      method_,
      [this](const std::string& key) {
        method_ = key;
        // The method decides the reference field, the note and the button's words, so the form is
        // redrawn. It waits one turn of the event loop, because the rebuild removes the dropdown
        // whose callback is still running.
        QTimer::singleShot(0, this, [this] { redraw(); });
      },
      false, fieldMessage("method"), "billing.pay.method"));
  auto* amount = new NairaField("Amount", fieldMessage("amount"), {}, false, QString("billing.pay.amount"));
  amount->edit()->setText(amountText_);
  connect(amount->edit(), &QLineEdit::textChanged, this, [this](const QString& t) { amountText_ = t; });
  column->addWidget(amount);
  // A wallet payment takes no reference. What was typed stays in referenceText_ and comes back if
  // the method is changed again.
  if (method_ != "wallet") {
    auto* reference = new QLineEdit(referenceText_);
    reference->setObjectName("billing.pay.reference");
    connect(reference, &QLineEdit::textChanged, this, [this](const QString& t) { referenceText_ = t; });
    QLabel* label = plainLabel("Reference (POS slip, transfer, Paystack; optional)");
    label->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; font-weight: 600;");
    column->addWidget(columnOf({label, reference}));
  }
  QLabel* note = plainLabel(qs(allocationNote(method_, ticked_.size(), account_ ? account_->walletKobo : 0)),
                            "billing.pay.allocationNote");
  note->setWordWrap(true);
  note->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
  column->addWidget(note);
  auto* line = new ErrorLine(error_ && sentenceShown(*error_, true) ? std::optional(qs(error_->message))
                                                                     : std::nullopt);
  line->setObjectName("billing.pay.error");
  column->addWidget(line);
  // An error on the session field gets its remedy beside it, offered only to someone who may open
  // a session.
  if (error_ && error_->fields.contains("session") && model_.host().permissions().allows("billing.session.open")) {
    QPushButton* open = button(ButtonKind::outlined, "Open a session", "billing.payments.openSession");
    connect(open, &QPushButton::clicked, this, [this] { openSession(); });
    column->addWidget(open, 0, Qt::AlignLeft);
  }
  const bool wallet = method_ == "wallet";
  QPushButton* takeButton = button(ButtonKind::filled, wallet ? "Pay from wallet" : "Take payment", "billing.pay.take",
                                   Icon::text(wallet ? "\u20A6" : "\u2713"));
  // take() redraws with busy_ raised, which greys the button out while the payment runs.
  takeButton->setEnabled(!busy_);
  connect(takeButton, &QPushButton::clicked, this, [this] { take(); });
  column->addWidget(takeButton);
  auto* panel = new Panel("Take Payment", body);
  panel->setObjectName("billing.payment");
  return panel;
}

// Shows the receipt just issued. Both receipt_ and patient_ must be set; redraw() checks them
// before the call.
QWidget* PatientPaymentsScreen::receiptPanel() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  QLabel* number = figureLabel(qs(receipt_->receiptNumber), 24, 700, colour::ink);
  number->setObjectName("billing.receipt.number");
  column->addWidget(number);
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  // Uses the method the receipt was taken with, not method_, which the cashier may have changed
  // for the next payment.
  row->addWidget(plainLabel(qs(methodLabel(receiptMethod_) + " \u00B7 " + patient_->fullName())), 1);
  row->addWidget(new NairaText(receipt_->amountKobo, 14, 700));
  column->addWidget(line);
  if (receipt_->provisional) {
    QLabel* provisional = plainLabel(
        "Provisional number: every receipt block on this device is used up while it is alone. The receipt is "
        "valid; it takes a real number the moment a block arrives, and both numbers stay on record.",
        "billing.receipt.provisional");
    provisional->setWordWrap(true);
    provisional->setStyleSheet(QString("color: %1;").arg(hexOf(darkened(status::amber))));
    column->addWidget(provisional);
  }
  auto* actions = new QWidget;
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  QPushButton* printButton = button(ButtonKind::filled, "Print receipt", "billing.receipt.print", Icon::of(Mark::printer));
  // Disabled once this receipt has been printed from here, and when the screen was given no
  // printing model.
  printButton->setEnabled(!printed_ && printing_ != nullptr);
  connect(printButton, &QPushButton::clicked, this, [this] { print(); });
  actionRow->addWidget(printButton);
  const std::string receiptId = receipt_->receiptId;
  const std::string title = "Receipt " + receipt_->receiptNumber;
  auto* events = new DrillLink(
      [this, receiptId, title] { drill([&] { return model_.drillHistory(title, "receipt", receiptId); }); },
      "Show events");
  events->setObjectName("billing.receipt.events");
  actionRow->addWidget(events);
  actionRow->addStretch(1);
  column->addWidget(actions);
  // The note needs both flags: a print that was made but not recorded gets no claim of being on
  // record.
  if (printed_ && printRecorded_) {
    QLabel* printedNote = plainLabel("Printed, and the print is on record.", "billing.receipt.printNote");
    printedNote->setStyleSheet(QString("color: %1;").arg(hexOf(darkened(status::green))));
    column->addWidget(printedNote);
  }
  auto* panel = new Panel("Receipt issued", body, nullptr, Icon::of(Mark::checkCircle), tintOnWhite(status::green, 0.08));
  panel->setObjectName("billing.receipt");
  return panel;
}

// Confirms a wallet payment; walletPaid_ must be set. The remaining balance comes from account_,
// which take() has read afresh by ending in reload().
QWidget* PatientPaymentsScreen::walletPaidPanel() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* amount = new NairaText(*walletPaid_, 24, 700);
  amount->setObjectName("billing.wallet.paid");
  column->addWidget(amount);
  QLabel* text = plainLabel(qs(patient_->fullName() + " \u00B7 the wallet now holds " +
                               formatNaira(account_ ? account_->walletKobo : 0) +
                               ". It shows on the patient's statement; no receipt number is used."),
                            "billing.wallet.paidNote");
  text->setWordWrap(true);
  column->addWidget(text);
  auto* panel = new Panel("Paid from wallet", body, nullptr, Icon::of(Mark::checkCircle), tintOnWhite(status::green, 0.08));
  panel->setObjectName("billing.walletPaid");
  return panel;
}

// Takes the payment by the chosen method. On success the typed amount and the ticks are cleared;
// on failure they stay, so the cashier can correct the entry and try again.
void PatientPaymentsScreen::take() {
  if (!patient_ || busy_) return;
  const std::optional<std::int64_t> amount = parseNaira(amountText_.toStdString());
  // An amount that cannot be parsed stops here, with a message at the field and no call to the
  // model.
  if (!amount) {
    error_ = BillingError{"Enter the amount paid.", {{"amount", "Enter an amount."}}};
    redraw();
    return;
  }
  error_.reset();
  const std::string patientId = patient_->patientId;
  // Works out how the amount is shared over the open charges, guided by the ticks. Without an
  // account no allocation is sent.
  const std::optional<std::vector<Allocation>> allocations =
      account_ ? allocationsFor(account_->items, ticked_, *amount) : std::nullopt;
  {
    // The inner block ends the busy spell before reload() below. Were the flag still up at that
    // redraw, the button would be drawn disabled and stay so.
    BusyScope busy(busy_);
    redraw();
    if (method_ == "wallet") {
      std::optional<BillingOutcome<bool>> out = guardedNow(
          this, [&] { return runBilling([&] { model_.payFromWallet(patientId, allocations, *amount); }); });
      if (out) {
        error_ = out->error;
        if (out->value) {
          walletPaid_ = *amount;
          receipt_.reset();
          amountText_.clear();
          ticked_.clear();
        }
      }
    } else {
      // A reference of nothing but spaces is trimmed to empty and sent as absent, not as an empty
      // text.
      const std::string reference = trimWhiteSpace(referenceText_.toStdString());
      // Copied so that the method sent with the payment and the one shown on the receipt are the
      // same.
      const std::string method = method_;
      std::optional<BillingOutcome<IssuedReceipt>> out = guardedNow(this, [&] {
        return runBilling([&] {
          return model_.takePayment(patientId, allocations, *amount, method,
                                    reference.empty() ? std::nullopt : std::optional<std::string>(reference));
        });
      });
      if (out) {
        error_ = out->error;
        if (out->value) {
          receipt_ = std::move(out->value);
          walletPaid_.reset();
          receiptMethod_ = method;
          // The print flags belong to the receipt before; left up, they would disable printing for
          // the new one.
          printed_ = false;
          printRecorded_ = false;
          amountText_.clear();
          referenceText_.clear();
          ticked_.clear();
        }
      }
    }
  }
  // Runs after success and failure alike, so the table shows the account as the model now has it.
  reload();
}

// Opens a session from the payment error. Once that is done the error is cleared, which also takes
// away the button that led here; the amount and ticks stay for another try.
void PatientPaymentsScreen::openSession() {
  QPointer<PatientPaymentsScreen> self(this);
  showOpenSessionDialog(this, model_, [self](const std::optional<std::string>& session) {
    if (!self || !session) return;
    self->error_.reset();
    self->redraw();
  });
}

void PatientPaymentsScreen::discount(const OutstandingItem& item) {
  // The pointer turns null if the screen is destroyed while the dialog is open, and the callback
  // then does nothing.
  QPointer<PatientPaymentsScreen> self(this);
  showDiscountDialog(this, model_, item, [self](const std::optional<DiscountOutcome>& outcome) {
    // An empty outcome leaves the screen untouched, with neither message nor reload.
    if (!self || !outcome) return;
    Snackbar::show(self, outcome->pending ? "The discount is recorded and awaits authorisation by someone holding "
                                            "billing.discount.authorise; it is not deducted until then."
                                          : "Discount applied.");
    self->reload();
  });
}

void PatientPaymentsScreen::cancel(const OutstandingItem& item) {
  QPointer<PatientPaymentsScreen> self(this);
  showCancelChargeDialog(this, model_, item, [self](bool cancelled) {
    // Reloads only after a real cancellation, so that the charge leaves the table and its tick is
    // dropped.
    if (self && cancelled) self->reload();
  });
}

void PatientPaymentsScreen::raiseCharge() {
  if (!patient_) return;
  QPointer<PatientPaymentsScreen> self(this);
  showRaiseChargeDialog(this, model_, *patient_, [self](const std::optional<RaisedCharge>& raised) {
    if (!self || !raised) return;
    // Say where the charge went: a charge on the account belongs to no visit.
    const bool onAccount =
        !raised->events.empty() && raised->events.front().eventType() == "billing.account_charge_raised";
    Snackbar::show(self, qs("Charged " + formatNaira(multiplyAmount(raised->priceKobo, raised->quantity)) +
                            (onAccount ? " to the patient's account." : " to the visit.")));
    self->reload();
  });
}

// Opens the print preview for the receipt shown and marks it printed when the dialog reports a
// print.
void PatientPaymentsScreen::print() {
  if (!receipt_ || !printing_) return;
  const std::string receiptId = receipt_->receiptId;
  PrintingModel* printing = printing_;
  QPointer<PatientPaymentsScreen> self(this);
  // The callback needs the dialog, which exists only once showPrintPreview() has returned. It
  // therefore captures this shared holder, filled by the assignment. The QPointer inside turns
  // null if the dialog is destroyed, and the print then counts as not recorded.
  auto dialog = std::make_shared<QPointer<PrintPreviewDialog>>();
  *dialog = showPrintPreview(
      this, *printing, [printing, receiptId] { return printing->prepareReceipt(receiptId); },
      QString("The print is on the audit stream; a receipt can be printed again from the Billing home."),
      [self, dialog, receiptId](bool printed) {
        // Another payment may have replaced the receipt while the preview was open. Comparing ids
        // keeps the old print from marking the new receipt as printed.
        if (!self || !printed || !self->receipt_ || self->receipt_->receiptId != receiptId) return;
        self->printed_ = true;
        // A print that could not be recorded says so over the window instead.
        self->printRecorded_ = *dialog && (*dialog)->recorded();
        self->redraw();
      });
}

// Runs a drill-down read and pushes its result over the page. An error is shown in passing and
// leaves the page where it was.
void PatientPaymentsScreen::drill(const std::function<DrillDown()>& read) {
  std::optional<BillingOutcome<DrillDown>> out = guardedNow(this, [&] { return runBilling(read); });
  if (!out) return;
  if (out->error) {
    Snackbar::show(this, qs(out->error->message));
    return;
  }
  // Reached only without an error, and relies on such an outcome carrying a value.
  stack_->push(*out->value);
}

}  // namespace morvanta::billing
