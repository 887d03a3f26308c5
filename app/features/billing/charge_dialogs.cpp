/*
 * Raises, discounts and cancels charges, each through a dialog that a function at the end of the
 * file opens. The raise and discount dialogs hold an optional result that stays empty until the
 * model has accepted the write; a refusal is shown in the dialog, which stays open. When a dialog
 * closes, its result goes to the caller's callback, so an empty one means it closed without a
 * successful write. Cancelling needs only a reason, so it uses a text prompt and reports true or
 * false.
 */
#include "features/billing/charge_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/format.h"
#include "core/money.h"
#include "core/text.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"

namespace morvanta::inline billing {
namespace {

// --- Raise a charge ---

class RaiseChargeDialog final : public BillingDialog {
 public:
  // The title is built from the patient before patient_ takes it over by move, which holds because
  // the base class is initialised first.
  RaiseChargeDialog(EngineBillingModel& model, PatientSummary patient, std::vector<Visit> visits,
                    std::vector<CatalogService> services, QWidget* parent)
      : BillingDialog(qs("Raise a charge for " + patient.fullName()), 560, parent),
        model_(model),
        patient_(std::move(patient)),
        visits_(std::move(visits)),
        services_(std::move(services)) {
    setObjectName("charge.raiseDialog");
    target_ = initialChargeTarget(visits_);
    targets_ = new QComboBox;
    targets_->setObjectName("charge.visit");
    for (const Visit& v : visits_) {
      // The visit's id travels as the entry's data, so the target does not depend on the position
      // in the list. The label is repeated as a tooltip because the box may cut it short.
      targets_->addItem(qs(visitOptionLabel(v)), qs(v.visitId));
      targets_->setItemData(targets_->count() - 1, qs(visitOptionLabel(v)), Qt::ToolTipRole);
    }
    // The last entry carries kAccountTarget where the others carry a visit id; the rest of the
    // dialog tells the two cases apart by that value.
    targets_->addItem("The patient's account, no visit (self-pay price)", QString(kAccountTarget));
    targets_->setItemData(targets_->count() - 1, QString("charge.visit.account"), Qt::AccessibleDescriptionRole);
    // Sizes the box for about twenty characters, so a long visit label does not widen the dialog.
    targets_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    targets_->setMinimumContentsLength(20);
    // The target has to be one of the entries' data; findData gives -1 otherwise and the box would
    // show no selection.
    targets_->setCurrentIndex(targets_->findData(qs(target_)));
    form()->addWidget(field("Charge to", targets_, "visit"));
    // Sent for the user's choices only, so setting the first entry above does not load prices.
    connect(targets_, &QComboBox::activated, this, [this](int index) {
      target_ = targets_->itemData(index).toString().toStdString();
      // Emptied before loading, so the old target's prices are not shown against the new one while
      // the answer is awaited.
      prices_.clear();
      loadPrices();
    });

    search_ = new QLineEdit;
    search_->setObjectName("charge.search");
    form()->addWidget(field("Search the price list: name or code", search_, "service"));
    connect(search_, &QLineEdit::textChanged, this, [this] { showResults(); });

    auto* results = new QScrollArea;
    results->setObjectName("charge.results");
    results->setWidgetResizable(true);
    results->setMaximumHeight(240);
    results->setMinimumHeight(120);
    results->setFrameShape(QFrame::StyledPanel);
    auto* holder = new QWidget;
    rows_ = new QVBoxLayout(holder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    results->setWidget(holder);
    form()->addWidget(results);

    quantity_ = new QLineEdit("1");
    quantity_->setObjectName("charge.quantity");
    quantity_->setMaximumWidth(100);
    description_ = new QLineEdit;
    description_->setObjectName("charge.description");
    auto* pair = new QWidget;
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(field("Quantity", quantity_, "quantity"), 0, Qt::AlignTop);
    row->addWidget(field("Description (optional; the service name otherwise)", description_, "description"), 1,
                   Qt::AlignTop);
    form()->addWidget(pair);
    connect(quantity_, &QLineEdit::textChanged, this, [this] { showChosen(); });

    chosenLine_ = new QWidget;
    chosenLine_->setObjectName("charge.chosen");
    auto* chosenRow = new QHBoxLayout(chosenLine_);
    chosenRow->setContentsMargins(0, 0, 0, 0);
    chosenName_ = plainLabel({}, "charge.chosen.name");
    chosenName_->setStyleSheet("font-weight: 600;");
    chosenTotal_ = plainLabel({}, "charge.chosen.total");
    chosenTotal_->setFont(tabularFont(13, 700));
    chosenRow->addWidget(chosenName_, 1);
    chosenRow->addWidget(chosenTotal_);
    form()->addWidget(chosenLine_);

    note_ = plainLabel({}, "charge.priceNote");
    note_->setWordWrap(true);
    note_->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
    form()->addWidget(note_);
    finish("Raise charge", "charge.confirm");
    // Comes after all the widgets are made: it fills the note, the rows and the chosen line, whose
    // pointers have no value before that.
    loadPrices();
    search_->setFocus();
  }
  // Empty until confirm succeeds; read by the callback in showRaiseChargeDialog.
  std::optional<RaisedCharge> raised;

 private:
  void loadPrices() {
    note_->setText(target_ == kAccountTarget
                       ? "On the patient's account the self-pay price today is copied onto the charge, and it is "
                         "the patient's to pay, never a scheme's."
                       : "The price is the tariff of the visit's schedule today and is copied onto the charge; it "
                         "is not typed here.");
    // Draws the rows before asking, so the list is there while the prices are fetched, and once
    // more when they arrive.
    showResults();
    // Keeps the target the question was about, since target_ can change during the call.
    const std::string asked = target_;
    std::optional<std::map<std::string, std::int64_t>> prices = guardedNow(this, [&] {
      // The account has no visit, so the model is asked with none and kAccountTarget is not passed
      // as an id.
      return model_.pricesFor(asked == kAccountTarget ? std::nullopt : std::optional<std::string>(asked));
    });
    // An answer for a target since left is dropped.
    if (!prices || asked != target_) return;
    prices_ = std::move(*prices);
    showResults();
  }

  // Rebuilds the whole list from the search text, the prices and the choice, then refreshes the
  // chosen line, which depends on the same prices.
  void showResults() {
    clearLayout(rows_);
    const std::vector<CatalogService> matching = matchingServices(services_, search_->text().toStdString());
    auto note = [&](const QString& text, const char* key) {
      QLabel* l = plainLabel(text, key);
      l->setWordWrap(true);
      l->setContentsMargins(10, 8, 10, 8);
      l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
      rows_->addWidget(l);
      // The holder may already be on screen, and a child added then does not appear at once by
      // itself.
      l->show();
    };
    // Tested first because an empty catalogue also makes the matches empty, and the advice
    // differs: sync in one case, change the search in the other.
    if (services_.empty()) {
      note("No services in the catalogue on this device yet. Sync, then try again.", "charge.noServices");
    } else if (matching.empty()) {
      note("Nothing in the price list matches. Try part of the name or the code.", "charge.noMatch");
    }
    for (const CatalogService& s : matching) {
      auto* row = new QPushButton;
      row->setObjectName(qs("charge.service." + s.serviceId));
      row->setFlat(true);
      row->setCursor(Qt::PointingHandCursor);
      const bool chosen = chosen_ && *chosen_ == s.serviceId;
      row->setStyleSheet(QString("QPushButton { text-align: left; border: none; padding: 0; background: %1; }"
                                 "QPushButton:hover { background: " + hexOf(colour::wash) + "; }")
                             .arg(chosen ? rgbaOf(status::blue, 0.12) : QString("transparent")));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(10, 6, 10, 6);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(0);
      auto* name = new ElidedLabel(qs(s.name));
      QLabel* code = plainLabel(qs(s.code + (s.payBeforeService ? " \u00B7 pay before service" : "")));
      code->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
      texts->addWidget(name);
      texts->addWidget(code);
      line->addLayout(texts, 1);
      const auto price = prices_.find(s.serviceId);
      // A missing price is told apart from a price of 0. The row can still be chosen without one.
      QLabel* priceText =
          plainLabel(price == prices_.end() ? QString("No price here") : qs(formatNaira(price->second)));
      priceText->setFont(tabularFont(13, 500));
      line->addWidget(priceText);
      // Lets clicks and hover over the texts reach the button beneath. It has to follow the last
      // text, as one added later would not be covered.
      for (QWidget* w : row->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->setMinimumHeight(44);
      // Copied because s refers to a list that ends with this method, while the click comes later.
      const std::string id = s.serviceId;
      // The clicked row is among those showResults clears, so rebuilding directly would remove a
      // button in the middle of its own signal.
      connect(row, &QPushButton::clicked, this, [this, id] {
        chosen_ = id;
        showError(std::nullopt);
        // Rebuilt after the click has been handled.
        QTimer::singleShot(0, this, [self = QPointer<RaiseChargeDialog>(this)] {
          if (self) self->showResults();
        });
      });
      rows_->addWidget(row);
      row->show();
    }
    // Keeps a few matches together at the top of the area.
    rows_->addStretch(1);
    showChosen();
  }

  void showChosen() {
    const CatalogService* service = nullptr;
    // Searches the full catalogue, not the matches, so a choice stays on show when a new search
    // hides its row.
    for (const CatalogService& s : services_) {
      if (chosen_ && s.serviceId == *chosen_) service = &s;
    }
    chosenLine_->setVisible(service != nullptr);
    if (!service) return;
    chosenName_->setText(qs(service->name));
    const auto price = prices_.find(service->serviceId);
    const std::int64_t quantity = quantityOf(quantity_->text().toStdString());
    // Needs a known price and a quantity above 0, otherwise the total is blank. A price of 250000
    // kobo and a quantity of 3 give 750000 kobo, which is 7,500 naira.
    chosenTotal_->setText(price != prices_.end() && quantity > 0
                              ? qs(formatNaira(multiplyAmount(price->second, quantity)))
                              : QString());
  }

  void confirm() override {
    // The call below reads *chosen_ without a test, so it relies on this check refusing when
    // nothing is chosen.
    if (std::optional<BillingError> refused = raiseChargeCheck(chosen_.has_value(), quantity_->text().toStdString())) {
      showError(refused);
      return;
    }
    const std::int64_t quantity = quantityOf(quantity_->text().toStdString());
    const std::optional<std::string> description = noneIfBlank(description_->text());
    setBusy(true);
    BillingOutcome<RaisedCharge> out = runBilling([&] {
      // No price is passed on either path, so the total in the dialog is a preview and the model
      // sets the amount charged.
      return target_ == kAccountTarget
                 ? model_.raiseAccountCharge(patient_.patientId, *chosen_, description, quantity)
                 : model_.raiseCharge(target_, *chosen_, description, quantity);
    });
    setBusy(false);
    if (out.error) {
      showError(out.error);
      return;
    }
    // Stored before the dialog is accepted, because the callback reads it on closing.
    raised = std::move(out.value);
    accept();
  }

  EngineBillingModel& model_;
  PatientSummary patient_;
  std::vector<Visit> visits_;
  std::vector<CatalogService> services_;
  // A visit id or kAccountTarget.
  std::string target_;
  // Kept when the target or the search changes; only another click replaces it.
  std::optional<std::string> chosen_;
  // Kobo by service id for the present target. A missing entry means no price, or none loaded yet.
  std::map<std::string, std::int64_t> prices_;
  QComboBox* targets_;
  QLineEdit* search_;
  QVBoxLayout* rows_;
  QLineEdit* quantity_;
  QLineEdit* description_;
  QWidget* chosenLine_;
  QLabel* chosenName_;
  QLabel* chosenTotal_;
  QLabel* note_;
};

// --- Discount ---

class DiscountDialog final : public BillingDialog {
 public:
  DiscountDialog(EngineBillingModel& model, OutstandingItem item, QWidget* parent)
      : BillingDialog(qs("Discount on " + item.charge.description), 460, parent), model_(model), item_(std::move(item)) {
    setObjectName("discount.dialog");
    form()->addWidget(new MoneyLine("Charged", multiplyAmount(item_.charge.priceKobo, item_.charge.quantity)));
    form()->addWidget(new MoneyLine("Outstanding", item_.outstandingKobo(), true));
    // Shown as a line of its own from 1 kobo upwards, in amber.
    if (item_.pendingDiscountKobo >= 1) {
      form()->addWidget(new MoneyLine("Already pending authorisation", item_.pendingDiscountKobo, false, status::amber,
                                      std::nullopt, QString("discount.pending")));
    }
    amount_ = new NairaField("Discount", std::nullopt, {}, true, QString("discount.amount"));
    form()->addWidget(amount_);
    // Ties the key "amount" to this field, so an error listed under that key, like the one in
    // confirm, appears at the amount.
    bindError("amount", [this](const std::optional<QString>& m) { amount_->setError(m); });
    reason_ = new QLineEdit;
    reason_->setObjectName("discount.reason");
    form()->addWidget(field("Reason (required; it is reported)", reason_, "reason"));
    QLabel* note = plainLabel(
        "Above the facility's threshold the discount waits for someone holding billing.discount.authorise; until "
        "then it is shown but not deducted.");
    note->setWordWrap(true);
    note->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
    form()->addWidget(note);
    finish("Apply discount", "discount.confirm");
  }
  std::optional<DiscountOutcome> outcome;

 private:
  void confirm() override {
    const std::optional<std::int64_t> amount = amount_->kobo();
    // Only a missing amount is stopped here. The reason goes to the model trimmed, and a refusal
    // from there is shown in the dialog.
    if (!amount) {
      showError(BillingError{"Enter the discount.", {{"amount", "Enter an amount."}}});
      return;
    }
    const std::string reason = trimWhiteSpace(reason_->text().toStdString());
    setBusy(true);
    BillingOutcome<DiscountOutcome> out =
        runBilling([&] { return model_.applyDiscount(item_.charge.chargeId, *amount, reason); });
    setBusy(false);
    if (out.error) {
      showError(out.error);
      return;
    }
    outcome = out.value;
    accept();
  }
  EngineBillingModel& model_;
  OutstandingItem item_;
  NairaField* amount_;
  QLineEdit* reason_;
};

}  // namespace

void showRaiseChargeDialog(QWidget* context, EngineBillingModel& model, const PatientSummary& patient,
                           std::function<void(const std::optional<RaisedCharge>&)> done) {
  QPointer<QWidget> alive(context);
  std::vector<Visit> visits = chargeableVisits(model.visitsOf(patient.patientId));
  std::vector<CatalogService> services = model.services();
  // The context could be destroyed during the two reads, and it is about to become the dialog's
  // parent. In that case done is not called.
  if (!alive) return;
  auto* dialog = new RaiseChargeDialog(model, patient, std::move(visits), std::move(services), context);
  // Reads the result from the dialog itself, which must therefore still exist when this runs; done
  // may be empty.
  openModal(dialog, [dialog, done = std::move(done)] {
    if (done) done(dialog->raised);
  });
}

void showDiscountDialog(QWidget* context, EngineBillingModel& model, const OutstandingItem& item,
                        std::function<void(const std::optional<DiscountOutcome>&)> done) {
  // Nothing is read from the model before opening, so the context needs no check as in the raise
  // dialog.
  auto* dialog = new DiscountDialog(model, item, context);
  openModal(dialog, [dialog, done = std::move(done)] {
    if (done) done(dialog->outcome);
  });
}

void showCancelChargeDialog(QWidget* context, EngineBillingModel& model, const OutstandingItem& item,
                            std::function<void(bool)> done) {
  QPointer<QWidget> alive(context);
  // Copied because the item is only borrowed and the answer comes later. The model is held by
  // reference and must outlive the prompt.
  const std::string chargeId = item.charge.chargeId;
  askText(
      context, "Cancel charge", "Reason (required)", qs("Cancel " + item.charge.description),
      [alive, &model, chargeId, done = std::move(done)](const std::optional<QString>& reason) {
        // A dismissed prompt and a vanished context both count as not cancelled, and the caller is
        // still told.
        if (!reason || !alive) {
          if (done) done(false);
          return;
        }
        // There are two layers: an empty outer result means the guarded call gave no outcome,
        // while a refusal by the model sits in the inner error.
        std::optional<BillingOutcome<bool>> out =
            guardedNow(alive.data(), [&] { return runBilling([&] { model.cancelCharge(chargeId, reason->toStdString()); }); });
        const bool cancelled = out && out->value;
        // The context is tested again because it may have gone during the call; the message is
        // then dropped, but done still runs.
        if (out && out->error && alive) Snackbar::show(alive.data(), qs(out->error->message));
        if (done) done(cancelled);
      });
}

}  // namespace morvanta::billing
