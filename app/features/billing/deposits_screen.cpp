/*
 * Shows one patient's wallet and holds the two dialogs that change it, one paying money in and one
 * spending a top-up on an open charge. Picking a patient empties the old figures and asks for a
 * reload, which reads the top-ups, their balances and the open charges from the model and then
 * redraws the page from those fields. Each dialog calls the model itself and leaves its result in
 * a public member, which the code that opened it reads in the close callback. After a success the
 * screen reloads instead of adjusting its own figures, so what it shows comes from the model
 * again.
 */
#include "features/billing/deposits_screen.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/format.h"
#include "core/money.h"
#include "core/text.h"
#include "features/billing/billing_components.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/naira_text.h"
#include "widgets/page_parts.h"
#include "widgets/patient_picker.h"

namespace morvanta::inline billing {
namespace {

constexpr const char* kManage = "billing.deposit.manage";

// The receipt member stays empty until takeDeposit succeeds, so a caller that finds it empty knows
// the dialog closed without a top-up.
class TakeDepositDialog final : public BillingDialog {
 public:
  // The base is initialised before the members, so the title reads the name while patient is still
  // whole; patient_ moves it away only afterwards.
  TakeDepositDialog(EngineBillingModel& model, PatientSummary patient, QWidget* parent)
      : BillingDialog(qs("Top up " + patient.fullName() + "'s wallet"), 440, parent),
        model_(model),
        patient_(std::move(patient)) {
    setObjectName("deposit.topUpDialog");
    setSentenceWithSession(true);
    // The dropdown takes its error text at construction, so an error means building a new one. The
    // box around it keeps its place in the form, above the amount.
    methodBox_ = new QWidget;
    auto* methodColumn = new QVBoxLayout(methodBox_);
    methodColumn->setContentsMargins(0, 0, 0, 0);
    form()->addWidget(methodBox_);
    showMethod(std::nullopt);
    bindError("method", [this](const std::optional<QString>& m) { showMethod(m); });
    amount_ = new NairaField("Amount", std::nullopt, {}, true, QString("deposit.amount"));
    form()->addWidget(amount_);
    bindError("amount", [this](const std::optional<QString>& m) { amount_->setError(m); });
    reference_ = new QLineEdit;
    reference_->setObjectName("deposit.reference");
    form()->addWidget(field("Reference (optional)", reference_));
    finish("Top up", "deposit.confirm");
  }
  std::optional<IssuedReceipt> receipt;

 private:
  // Swaps the dropdown for a new one with or without an error. The choice survives the swap
  // because it lives in method_, which the dropdown's callback updates and the next dropdown
  // starts from.
  void showMethod(const std::optional<QString>& error) {
    clearLayout(methodBox_->layout());
    methodBox_->layout()->addWidget(new MethodDropdown(
        method_, [this](const std::string& key) { method_ = key; }, true, error, "deposit.method"));
  }
  // An unreadable amount ends here without a call to the model. The "amount" key in the error is
  // the one bound in the constructor, which is how the text lands on that field.
  void confirm() override {
    const std::optional<std::int64_t> amount = amount_->kobo();
    if (!amount) {
      showError(BillingError{"Enter the amount.", {{"amount", "Enter an amount."}}});
      return;
    }
    const std::optional<std::string> reference = noneIfBlank(reference_->text());
    setBusy(true);
    BillingOutcome<IssuedReceipt> out =
        runBilling([&] { return model_.takeDeposit(patient_.patientId, *amount, method_, reference); });
    // Busy is lifted before the outcome is looked at, so after a refusal the form can be corrected
    // and sent again.
    setBusy(false);
    if (out.error) {
      showError(out.error);
      return;
    }
    // Must be stored before accept, because the close callback in showTopUpDialog reads it from
    // the dialog.
    receipt = std::move(out.value);
    accept();
  }
  EngineBillingModel& model_;
  PatientSummary patient_;
  // The starting choice: confirming without touching the dropdown sends "cash".
  std::string method_ = "cash";
  QWidget* methodBox_;
  NairaField* amount_;
  QLineEdit* reference_;
};

// Works on copies of the top-up, its balance and the open charges as they stood when the dialog
// opened. The balance here feeds only the line on top and the suggested amount; drawDeposit is
// given just the ids and the amount.
class DrawDownDialog final : public BillingDialog {
 public:
  DrawDownDialog(EngineBillingModel& model, Deposit deposit, std::int64_t balance, std::vector<OutstandingItem> items,
                 QWidget* parent)
      : BillingDialog("Spend from this top-up", 480, parent),
        model_(model),
        deposit_(std::move(deposit)),
        balance_(balance),
        items_(std::move(items)) {
    setObjectName("deposit.drawDialog");
    form()->addWidget(new MoneyLine("Deposit balance", balance_, true));
    charges_ = new QComboBox;
    charges_->setObjectName("deposit.charge");
    // Row n of the list stands for items_[n], and suggest relies on that, so the rows must not be
    // sorted or filtered apart from items_.
    for (const OutstandingItem& i : items_) {
      charges_->addItem(qs(i.charge.description + " \u00B7 " + formatNaira(i.outstandingKobo()) + " outstanding"),
                        qs(i.charge.chargeId));
    }
    // The width follows the minimum length set below and not the longest entry, so a long charge
    // description does not stretch the dialog.
    charges_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    charges_->setMinimumContentsLength(20);
    form()->addWidget(field("Against the charge", charges_));
    amount_ = new NairaField("Amount", std::nullopt, {}, false, QString("deposit.drawAmount"));
    form()->addWidget(amount_);
    bindError("amount", [this](const std::optional<QString>& m) { amount_->setError(m); });
    // Choosing a charge writes its suggestion over whatever was typed.
    connect(charges_, &QComboBox::currentIndexChanged, this, [this](int index) { suggest(index); });
    finish("Draw down", "deposit.drawConfirm");
    // Adding the first row to an empty combo box already made it current, before the signal was
    // connected. Setting index 0 again changes nothing and emits nothing, so suggest is called
    // directly; without that, chosen_ would stay empty until another charge was picked.
    if (!items_.empty()) {
      charges_->setCurrentIndex(0);
      suggest(0);
    }
  }
  bool drawn = false;

 private:
  // Keeps chosen_ and the amount in step with the list. Qt reports index -1 when nothing is
  // selected, and the range check keeps that from indexing items_.
  void suggest(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    chosen_ = items_[static_cast<std::size_t>(index)].charge.chargeId;
    amount_->edit()->setText(qs(drawDownSuggestion(items_[static_cast<std::size_t>(index)].outstandingKobo(), balance_)));
  }
  void confirm() override {
    const std::optional<std::int64_t> amount = amount_->kobo();
    // The general message covers both gaps, but only the amount has a field of its own to mark.
    // With an amount and no charge, the message shows alone; with neither, the amount field is
    // marked as well.
    if (!amount || !chosen_) {
      BillingError e{"Choose the charge and the amount.", {}};
      if (!amount) e.fields["amount"] = "Enter an amount.";
      showError(e);
      return;
    }
    setBusy(true);
    // The call returns nothing, so success is the absence of an error and the bool in the outcome
    // is not read.
    BillingOutcome<bool> out = runBilling([&] { model_.drawDeposit(deposit_.depositId, *amount, *chosen_); });
    setBusy(false);
    if (out.error) {
      showError(out.error);
      return;
    }
    drawn = true;
    accept();
  }
  EngineBillingModel& model_;
  Deposit deposit_;
  std::int64_t balance_;
  std::vector<OutstandingItem> items_;
  std::optional<std::string> chosen_;
  QComboBox* charges_;
  NairaField* amount_;
};

}  // namespace

std::string toppedUpMessage(const IssuedReceipt& receipt) {
  return "Wallet topped up; receipt " + receipt.receiptNumber + (receipt.provisional ? " (provisional)" : "") + ".";
}

// The callback runs on every close and passes an empty receipt when nothing was paid in. It reads
// the dialog, so it has to run while the dialog still exists. An empty done is skipped, since
// calling an empty std::function throws.
void showTopUpDialog(QWidget* context, EngineBillingModel& model, const PatientSummary& patient,
                     std::function<void(const std::optional<IssuedReceipt>&)> done) {
  auto* dialog = new TakeDepositDialog(model, patient, context);
  openModal(dialog, [dialog, done = std::move(done)] {
    if (done) done(dialog->receipt);
  });
}

// The picker is built once here and handed over as the lasting part of the page, while redraw
// makes only the header and panels. The reload is started from this body because a virtual call
// made in the base constructor would not reach this class's reload.
DepositsScreen::DepositsScreen(EngineShellModel& shell, EngineBillingModel& model,
                               std::optional<PatientSummary> patient, std::function<void()> back, QWidget* parent)
    : BillingPageBase(shell, model, {{kManage}, kManage, "manage patients' wallets."}, "Billing - Wallet", std::move(back),
                  parent),
      patient_(std::move(patient)) {
  setObjectName("billing.deposits");
  picker_ = billingPatientPicker(
      model_, [this](const std::optional<PatientSummary>& p) { pick(p); }, patient_);
  auto* card = new QFrame;
  card->setObjectName("billing.pickerCard");
  card->setProperty("card", true);
  auto* inCard = new QVBoxLayout(card);
  inCard->setContentsMargins(16, 16, 16, 16);
  inCard->addWidget(picker_);
  setStay(card);
  startReload();
}

// The old patient's top-ups, charges and receipt go before the reload starts, so they cannot
// appear under the new patient. The receipt cells' cache stays, as it is keyed by receipt and not
// by patient.
void DepositsScreen::pick(const std::optional<PatientSummary>& patient) {
  patient_ = patient;
  deposits_.clear();
  items_.clear();
  lastReceipt_.reset();
  startReload();
}

// The answers gather in local lists and replace the fields together once all reads are done, so
// balances and charges of different reads do not mix. With no patient or no permission the reads
// are skipped and the page is only redrawn.
void DepositsScreen::reload() {
  guardedReload(this, [&] {
    if (patient_ && allowed()) {
      loading_ = true;
      // A copy, because patient_ may be replaced before the reads end and the check below needs
      // the id that was asked for.
      const std::string asked = patient_->patientId;
      std::vector<std::pair<Deposit, std::int64_t>> deposits;
      for (Deposit& d : model_.depositsOf(asked)) {
        // Read while d still holds its id; the next line moves d away.
        const std::int64_t balance = model_.depositBalance(d.depositId);
        deposits.emplace_back(std::move(d), balance);
      }
      std::vector<OutstandingItem> items = model_.outstandingItems(asked);
      // An answer for a patient no longer shown is dropped.
      if (!patient_ || patient_->patientId != asked) return;
      deposits_ = std::move(deposits);
      items_ = std::move(items);
      loading_ = false;
    }
    redraw();
  });
}

void DepositsScreen::redraw() {
  std::vector<QWidget*> actions;
  if (patient_) {
    QPushButton* top = button(ButtonKind::filled, "Top up wallet", "deposits.topUp", Icon::text("+"));
    connect(top, &QPushButton::clicked, this, [this] { topUp(); });
    actions.push_back(top);
  }
  auto* header = new ScreenHeader(
      "Wallet",
      "Money a patient has paid in ahead, spent as charges come; every balance is derived from the top-ups, what was "
      "spent and any refund.",
      actions);
  std::vector<QWidget*> body;
  if (patient_) {
    // The receipt panel outlasts reloads, such as the one after a draw-down, and goes when a
    // patient is picked.
    if (lastReceipt_) {
      auto* inner = new QWidget;
      auto* row = new QHBoxLayout(inner);
      row->setContentsMargins(0, 0, 0, 0);
      QLabel* number = figureLabel(qs(lastReceipt_->receiptNumber), 22, 700, colour::ink);
      number->setObjectName("deposits.receipt.number");
      row->addWidget(number, 1);
      row->addWidget(new NairaText(lastReceipt_->amountKobo, 16, 700));
      auto* panel = new Panel("Receipt issued", inner, nullptr, Icon::of(Mark::checkCircle),
                              tintOnWhite(status::green, 0.08));
      panel->setObjectName("deposits.receipt");
      body.push_back(panel);
    }
    body.push_back(walletPanel());
  }
  draw(header, body);
}

// An empty answer is cached like a found one, so a receipt the model could not give shows an
// ellipsis and is not asked for again. A voided receipt is struck through.
QWidget* DepositsScreen::receiptCell(const std::string& receiptId) {
  auto found = receipts_.find(receiptId);
  if (found == receipts_.end()) found = receipts_.emplace(receiptId, model_.receipt(receiptId)).first;
  const std::optional<Receipt>& r = found->second;
  QLabel* cell = plainLabel(r ? qs(r->receiptNumber) : QString("\u2026"));
  cell->setObjectName(qs("deposits.receiptNumber." + receiptId));
  QFont face = tabularFont(13, 500);
  face.setStrikeOut(r && r->status == "voided");
  cell->setFont(face);
  return cell;
}

// The total adds what is left, not what was paid in: top-ups of 500,000 and 300,000 kobo with
// 200,000 left of the first give 500,000.
QWidget* DepositsScreen::walletPanel() {
  std::int64_t total = 0;
  for (const auto& [d, balance] : deposits_) total = addAmounts(total, balance);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (loading_) {
    column->addWidget(progressIndicator("deposits.progress"), 0, Qt::AlignCenter);
  } else if (deposits_.empty()) {
    column->addWidget(mutedText("Nothing in this patient's wallet yet.", "deposits.empty"));
  } else {
    std::vector<QWidget*> rows;
    rows.push_back(new TableHeader({{"Taken", 170}, {"Receipt", 150}, {"Method", 130}, {">Amount", 120},
                                    {">Balance", 120}, {"", std::nullopt}}));
    bool anyBalance = false;
    for (const auto& [d, balance] : deposits_) {
      anyBalance = anyBalance || balance > 0;
      auto* actions = new QWidget;
      auto* actionRow = new QHBoxLayout(actions);
      actionRow->setContentsMargins(0, 0, 0, 0);
      actionRow->addStretch(1);
      // A spent top-up keeps its row and its history but cannot be drawn from. With money left and
      // no open charge the button is there but disabled, and the note under the table says why.
      if (balance > 0) {
        QPushButton* draw = button(ButtonKind::text, "Draw down", qs("deposits.draw." + d.depositId));
        draw->setEnabled(!items_.empty());
        // The click comes long after this loop, and a reload replaces deposits_, so the handler
        // holds copies and no references into the list.
        const Deposit deposit = d;
        const std::int64_t left = balance;
        connect(draw, &QPushButton::clicked, this, [this, deposit, left] { drawDown(deposit, left); });
        actionRow->addWidget(draw);
      }
      const std::string id = d.depositId;
      auto* history = new DrillLink(
          [this, id] { drill([&] { return model_.drillHistory("Deposit", "deposit", id); }); }, "History");
      history->setObjectName(qs("deposits.history." + id));
      actionRow->addWidget(history);
      // The widths repeat those of the header row above, so a change to one needs the same change
      // in the other.
      auto* line = new TableLine({{plainLabel(qs(storedTime(d.takenAt, formatDateTime))), 170},
                                  {receiptCell(d.receiptId), 150},
                                  {plainLabel(qs(methodLabel(d.method))), 130},
                                  {moneyCell(d.amountKobo), 120},
                                  {moneyCell(balance, balance == 0 ? std::optional<Argb>(colour::faint) : std::nullopt,
                                             qs("deposits.balance." + d.depositId), std::nullopt, 700),
                                   120},
                                  {actions, std::nullopt}});
      rows.push_back(line);
    }
    column->addWidget(new TableFrame(800, rows));
    if (items_.empty() && anyBalance) {
      column->addWidget(
          mutedText("Nothing is outstanding to draw against. Raise a charge from Patient Payments first.",
                    "deposits.nothingOwed"));
    }
  }
  QLabel* trailing = plainLabel(qs("Wallet balance " + formatNaira(total)), "deposits.total");
  trailing->setStyleSheet("font-weight: 700;");
  auto* panel = new Panel("Wallet", body, trailing, Icon::text("\u20A6"));
  panel->setObjectName("deposits.wallet");
  return panel;
}

// The screen may be destroyed or show another patient by the time the dialog closes. The guarded
// pointer is tested first, since the other tests read through it, and the id check keeps one
// patient's receipt off another's page.
void DepositsScreen::topUp() {
  if (!patient_) return;
  QPointer<DepositsScreen> self(this);
  const std::string patientId = patient_->patientId;
  showTopUpDialog(this, model_, *patient_, [self, patientId](const std::optional<IssuedReceipt>& receipt) {
    if (!self || !receipt || !self->patient_ || self->patient_->patientId != patientId) return;
    self->lastReceipt_ = receipt;
    Snackbar::show(self, qs(toppedUpMessage(*receipt)));
    self->startReload();
  });
}

// The dialog has the screen as its parent, so self is tested before the dialog is read: with the
// screen gone, the dialog may be gone too.
void DepositsScreen::drawDown(const Deposit& deposit, std::int64_t balance) {
  QPointer<DepositsScreen> self(this);
  auto* dialog = new DrawDownDialog(model_, deposit, balance, items_, this);
  openModal(dialog, [self, dialog] {
    if (self && dialog->drawn) self->startReload();
  });
}

}  // namespace morvanta::billing
