/*
 * Builds the refund page for one patient, a form beside or above the list of earlier refunds, and
 * sends a refund through the model. The members are the page's state: reload fills them from the
 * model, the form's widgets write what is typed back into them, and redraw builds the panels anew
 * from them. Picking a patient drops what was read for the last one and starts a new read. submit
 * checks the entries, marks the page busy and starts the call; the answer arrives later in a
 * callback that ends the busy state and then reloads or redraws.
 */
#include "features/billing/refunds_screen.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "core/format.h"
#include "core/money.h"
#include "core/text.h"
#include "features/billing/billing_components.h"
#include "features/billing/void_receipt_dialog.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

namespace morvanta::inline billing {
namespace {

constexpr const char* kManageDeposits = "billing.deposit.manage";
// Compared with the page's width less 48: at 1047 pixels, 999 remain and the panels stack; at 1048
// they stand side by side.
constexpr int kSideBySideFrom = 1000;

QLabel* smallHeading(const QString& text) {
  QLabel* l = plainLabel(text);
  l->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; font-weight: 600;");
  return l;
}

}  // namespace

RefundsScreen::RefundsScreen(EngineShellModel& shell, EngineBillingModel& model, std::optional<PatientSummary> patient,
                             std::function<void()> back, QWidget* parent)
    : BillingPageBase(shell, model, {{kManageDeposits}, kManageDeposits, "pay refunds."}, "Billing - Refunds", std::move(back), parent),
      patient_(std::move(patient)) {
  setObjectName("billing.refunds");
  // The picker is made once and kept on its own card, while redraw makes a new header, form and
  // list. It therefore stays out of the panels that are rebuilt, and pick is the way its choice
  // reaches the page.
  picker_ = billingPatientPicker(
      model_, [this](const std::optional<PatientSummary>& p) { pick(p); }, patient_);
  auto* card = new QFrame;
  card->setObjectName("billing.pickerCard");
  card->setProperty("card", true);
  auto* inCard = new QVBoxLayout(card);
  inCard->setContentsMargins(16, 16, 16, 16);
  inCard->addWidget(picker_);
  setStay(card);
  // Read once per opening: a staff change shows when the page opens again.
  if (allowed()) authorisers_ = model_.authorisers("billing.receipt.authorise_void");
  startReload();
}

// Redraws only when the width crosses the threshold. A redraw replaces the form's widgets, so
// doing it for every pixel of a drag would rebuild the field being typed in again and again.
void RefundsScreen::resizeEvent(QResizeEvent* event) {
  BillingPageBase::resizeEvent(event);
  const bool wide = event->size().width() - 48 >= kSideBySideFrom;
  if (wide != wide_) {
    wide_ = wide;
    redraw();
  }
}

void RefundsScreen::pick(const std::optional<PatientSummary>& patient) {
  // The method, the authoriser and what was typed stay.
  patient_ = patient;
  // What was read for the previous patient goes before the new read starts, so that a redraw in
  // between cannot show one patient's credit under another's name. The chosen receipt goes too,
  // since its id belongs to the old list.
  account_.reset();
  refunds_.clear();
  receipts_.clear();
  receiptId_.reset();
  error_.reset();
  startReload();
}

// Reads into locals first and assigns the members together at the end, so the account, refunds and
// receipts on the page belong to one patient. With no patient picked, or without permission,
// nothing is read and the page is just redrawn.
void RefundsScreen::reload() {
  guardedReload(this, [&] {
    if (patient_ && allowed()) {
      const std::string asked = patient_->patientId;
      BillingOutcome<PatientAccount> account = runBilling([&] { return model_.account(asked); });
      std::vector<Refund> refunds = model_.refundsOf(asked);
      std::vector<Receipt> receipts;
      for (Receipt& r : model_.receiptsOf(asked)) {
        // Only issued receipts are kept, so formPanel cannot offer a voided one to refund against.
        if (r.status == "issued") receipts.push_back(std::move(r));
      }
      // An answer for a patient no longer shown is dropped.
      if (!patient_ || patient_->patientId != asked) return;
      account_ = std::move(account.value);
      refunds_ = std::move(refunds);
      receipts_ = std::move(receipts);
      // The choice survives a reload only while its receipt is still in the list. If it was voided
      // in the meantime, the choice is unset and the form shows credit on the account again.
      if (receiptId_) {
        bool kept = false;
        for (const Receipt& r : receipts_) kept = kept || r.receiptId == *receiptId_;
        if (!kept) receiptId_.reset();
      }
    }
    redraw();
  });
}

// Rebuilds header and body from the members. The PIN is the one entry not held in a member, so it
// is read from the old field before formPanel replaces authoriserField_ and put into the new field
// afterwards; that order must stay.
void RefundsScreen::redraw() {
  auto* header = new ScreenHeader("Refunds",
                                  "Pay back credit on the account or a deposit, with the reason and the authoriser on "
                                  "record.");
  std::vector<QWidget*> body;
  if (patient_) {
    // A PIN being typed survives a redraw; it is still sent once and cleared.
    const QString typedPin = authoriserField_ ? authoriserField_->pin()->text() : QString();
    auto* work = new QWidget;
    work->setObjectName("refunds.work");
    // The cast gives both branches a common type, as the two layout classes do not convert to each
    // other. Side by side, the form and the list share the width 5 to 7; stacked, both stretches
    // are 0.
    QBoxLayout* split = wide_ ? static_cast<QBoxLayout*>(new QHBoxLayout(work)) : new QVBoxLayout(work);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(16);
    split->addWidget(formPanel(), wide_ ? 5 : 0, Qt::AlignTop);
    split->addWidget(listPanel(), wide_ ? 7 : 0, Qt::AlignTop);
    authoriserField_->pin()->setText(typedPin);
    body.push_back(work);
  } else {
    // Without a patient no form is built, so the pointer is cleared rather than left on a field of
    // the former form.
    authoriserField_ = nullptr;
  }
  draw(header, body);
}

// Makes the form from the members each time. Every edit is written back to its member by a handler
// that does not redraw, so typing is not interrupted and a later rebuild puts the same values
// back.
QWidget* RefundsScreen::formPanel() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Looks up the message for one field in the last error. submit itself sets only "amount" and
  // "authorised_by"; a message for "method" or "reason" can come only from the refund call's
  // answer.
  const auto fieldMessage = [this](const char* key) -> std::optional<QString> {
    if (!error_) return std::nullopt;
    const std::optional<std::string> m = error_->field(key);
    return m ? std::optional(qs(*m)) : std::nullopt;
  };
  if (account_) {
    column->addWidget(new MoneyLine("Credit on the account", account_->unallocatedKobo, false, std::nullopt,
                                    std::nullopt, QString("refunds.credit")));
    column->addWidget(new MoneyLine("Deposits held", account_->walletKobo, false, std::nullopt, std::nullopt, QString("refunds.held")));
  }
  auto* against = new QComboBox;
  against->setObjectName("refunds.receipt");
  against->addItem("From credit on the account", QString());
  for (const Receipt& r : receipts_) {
    against->addItem(qs(r.receiptNumber + " \u00B7 " + methodLabel(r.method) + " \u00B7 " + formatNaira(r.amountKobo)),
                     qs(r.receiptId));
  }
  // findData gives -1 for an id that is not listed, and max turns that into entry 0, credit on the
  // account.
  against->setCurrentIndex(receiptId_ ? std::max(0, against->findData(qs(*receiptId_))) : 0);
  // activated fires for a choice by the user and not for setCurrentIndex, so filling the list
  // leaves receiptId_ alone. The first entry carries no id, and choosing it unsets receiptId_.
  connect(against, &QComboBox::activated, this, [this, against](int index) {
    const QString id = against->itemData(index).toString();
    receiptId_ = id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString());
  });
  column->addWidget(smallHeading("Against a receipt (optional)"));
  column->addWidget(against);
  column->addWidget(new MethodDropdown(
      method_, [this](const std::string& key) { method_ = key; }, true, fieldMessage("method"), "refunds.method"));
  auto* amount = new NairaField("Amount", fieldMessage("amount"), {}, false, QString("refunds.amount"));
  // The text is set before the handler is connected, so restoring it does not count as an edit.
  amount->edit()->setText(amountText_);
  connect(amount->edit(), &QLineEdit::textChanged, this, [this](const QString& t) { amountText_ = t; });
  column->addWidget(amount);
  auto* reason = new QLineEdit(reasonText_);
  reason->setObjectName("refunds.reason");
  connect(reason, &QLineEdit::textChanged, this, [this](const QString& t) { reasonText_ = t; });
  column->addWidget(smallHeading("Reason (required; it is reported)"));
  column->addWidget(reason);
  if (const std::optional<QString> m = fieldMessage("reason")) {
    QLabel* message = fieldMessageLabel("refunds.reason.error");
    message->setText(*m);
    column->addWidget(message);
    message->show();
  }
  authoriserField_ = new AuthoriserField(
      authorisers_, authoriser_, [this](const std::string& id) { authoriser_ = id; }, "refunds.authoriser");
  authoriserField_->setError(fieldMessage("authorised_by"));
  column->addWidget(authoriserField_);
  auto* line = new ErrorLine(error_ && sentenceShown(*error_, true) ? std::optional(qs(error_->message))
                                                                     : std::nullopt);
  line->setObjectName("refunds.error");
  column->addWidget(line);
  QPushButton* pay = button(ButtonKind::filled, "Pay refund", "refunds.pay", Icon::text("\u2713"));
  pay->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; padding: 10px 18px;"
                             " font-weight: 600; border-radius: 8px; } QPushButton:disabled { background: " + hexOf(colour::rule) + ";"
                             " color: " + hexOf(colour::faint) + "; }")
                         .arg(hexOf(status::amber)));
  // busy_ is read only when the form is built, so whoever changes it must redraw or reload for the
  // button to follow.
  pay->setEnabled(!busy_);
  connect(pay, &QPushButton::clicked, this, [this] { submit(); });
  column->addWidget(pay, 0, Qt::AlignLeft);
  auto* panel = new Panel("Pay a refund", body, nullptr, Icon::text("\u21B6"));
  panel->setObjectName("refunds.form");
  return panel;
}

QWidget* RefundsScreen::listPanel() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  if (refunds_.empty()) {
    column->addWidget(mutedText("No refunds for this patient.", "refunds.empty"));
  } else {
    std::vector<QWidget*> rows;
    rows.push_back(new TableHeader(
        {{"Paid", 160}, {"Method", 120}, {"Reason", std::nullopt}, {">Amount", 110}, {"", 100}}));
    // The widths in these rows repeat those of the header above; change them together or the
    // columns stop lining up.
    for (const Refund& r : refunds_) {
      // The id is copied because r refers into refunds_, which a reload replaces while the link
      // may still be on the page.
      const std::string eventId = r.eventId;
      auto* events = new DrillLink(
          [this, eventId] { drill([&] { return model_.drillEvents("Refund", {eventId}); }); }, "Show events");
      events->setObjectName(qs("refunds.events." + r.refundId));
      auto* line = new TableLine({{plainLabel(qs(storedTime(r.paidAt, formatDateTime))), 160},
                                  {plainLabel(qs(methodLabel(r.method))), 120},
                                  {new ElidedLabel(qs(r.reason)), std::nullopt},
                                  {moneyCell(r.amountKobo), 110},
                                  {events, 100}});
      line->setProperty("refundId", qs(r.refundId));
      rows.push_back(line);
    }
    column->addWidget(new TableFrame(560, rows));
  }
  auto* panel = new Panel("Refunds paid", body, nullptr, Icon::of(Mark::hourglass));
  panel->setObjectName("refunds.list");
  return panel;
}

// Refuses quietly when no patient is picked or a refund is still under way, so a second click
// cannot pay twice. Entries are checked here first, and a bad one ends in an error and a redraw
// without any call being made.
void RefundsScreen::submit() {
  if (!patient_ || busy_) return;
  // The PIN goes with this call or not at all.
  const std::optional<std::string> pin = authoriserField_ ? authoriserField_->takePin() : std::nullopt;
  const std::optional<std::int64_t> amount = parseNaira(amountText_.toStdString());
  // Both gaps are reported at once: with an amount that does not parse and no authoriser, each
  // field gets its own message.
  if (!amount || !authoriser_) {
    BillingError e{"Enter the amount and name the authoriser.", {}};
    if (!amount) e.fields["amount"] = "Enter an amount.";
    if (!authoriser_) e.fields["authorised_by"] = "Choose an authoriser.";
    error_ = e;
    redraw();
    return;
  }
  // A PIN left out passes this check and goes on as no value; only one that was typed must have
  // the right shape.
  if (pin && !isPinShaped(*pin)) {
    error_ = BillingError{kPinShape, {{"authorised_by", kPinShape}}};
    redraw();
    return;
  }
  // Set before the redraw, so that the new form is built with its button disabled.
  busy_ = true;
  error_.reset();
  redraw();
  const std::int64_t kobo = *amount;
  // The answer can come after the page is gone. The guarded pointer is then null and the callbacks
  // leave without touching it.
  QPointer<RefundsScreen> self(this);
  model_.loop().spawn<BillingOutcome<bool>>(
      runBillingTask(model_.refund(patient_->patientId, kobo, *authoriser_, method_,
                                   trimWhiteSpace(reasonText_.toStdString()), receiptId_, pin)),
      [self, kobo](BillingOutcome<bool> out) {
        if (!self) return;
        self->busy_ = false;
        self->error_ = out.error;
        // On success the amount and reason are cleared, so another click does not repeat the
        // refund; the method, authoriser and receipt stay. On refusal the text is kept for
        // correcting.
        if (!out.error) {
          self->amountText_.clear();
          self->reasonText_.clear();
          Snackbar::show(self, qs("Refund of " + formatNaira(kobo) + " recorded."));
        }
        // Reloads after a refusal as well. reload leaves error_ alone, so the message is still
        // there to be drawn.
        self->startReload();
      },
      [self](const std::string& failure) {
        if (!self) return;
        self->busy_ = false;
        self->error_ = BillingError{"Something went wrong: " + failure, {}};
        self->redraw();
      });
}

}  // namespace morvanta::billing
