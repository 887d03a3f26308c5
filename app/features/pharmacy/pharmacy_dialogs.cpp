/*
 * Builds the forms that price a prescription, hand over its drug and take units back into stock. A
 * show function gathers what the form needs and opens it; the constructor lays out the fields, and
 * save reads them, catches plain slips and passes the rest to the model. Pricing and returning go
 * through run, while handing over goes through runTask because the model answers with a task.
 * Errors come back as a PharmacyError, whose sentences are spread over the error line and the
 * fields. The dispensing form also keeps a plan, the batch levels and the typed takes, which load,
 * flip and drawBatches hold in step.
 */
#include "features/pharmacy/pharmacy_dialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

#include "core/format.h"
#include "features/billing/billing_rules.h"
#include "features/billing/void_receipt_dialog.h"
#include "features/pharmacy/pharmacy_rules.h"
#include "features/pharmacy/pharmacy_widgets.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline pharmacy {
namespace {

// Empty parts are skipped before a separator is added, so absent details leave no stray dots: "500
// mg", "" and "for 7 days" give "500 mg · for 7 days".
std::string joinedDot(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    out += (out.empty() ? "" : " \u00B7 ") + p;
  }
  return out;
}

QLabel* greyLine(const std::string& text, const char* key = nullptr) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(status::slate) + ";");
  return l;
}

QLabel* boldText(const std::string& text, const char* key = nullptr) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  l->setStyleSheet("font-weight: 700;");
  return l;
}

// The digits hint only steers an on-screen keyboard; it does not stop letters from being typed or
// pasted. The text must therefore still be parsed when read, with countTyped or wholeOrZero.
QLineEdit* numberField(const QString& key, const QString& text = {}) {
  auto* e = new QLineEdit(text);
  e->setObjectName(key);
  e->setInputMethodHints(Qt::ImhDigitsOnly);
  return e;
}

QLineEdit* textField(const QString& key) {
  auto* e = new QLineEdit;
  e->setObjectName(key);
  return e;
}

// What a typed text sends: the text as typed, for the engine to trim.
std::optional<std::string> asTyped(const QLineEdit* e) {
  // A null field means the form never made it, and sends nothing. A field that is there but blank
  // sends an empty string, which is a different value.
  if (!e) return std::nullopt;
  return e->text().toStdString();
}

std::string unitsOf(const std::optional<CatalogDrug>& drug) { return drug ? drug->unit + "s" : std::string(); }

}  // namespace

// --- PharmacyDialog ---

void PharmacyDialog::showError(const std::optional<PharmacyError>& error) {
  // Each field asks for its own sentence by key. The lambda refers to the error by reference, so
  // showMessages has to be done with it before returning.
  showMessages(error ? error->general() : std::nullopt,
               [&](const std::string& key) { return error ? error->sentenceUnder(key) : std::nullopt; });
}

void PharmacyDialog::ended(const std::optional<PharmacyError>& error) {
  // Saving is lifted before anything else, so every way out leaves the form usable.
  setSaving(false);
  // A form closed while the task ran is left as it is: no error is set on it and it is not
  // accepted afterwards.
  if (!isVisible()) return;
  if (error) {
    setError(error);
    return;
  }
  // Set before accept, which emits its signals at once, so that whoever listens to them already
  // finds the success recorded.
  succeeded_ = true;
  accept();
}

// The handlers share one error slot, and always passes its content to ended once the outcome is
// in. An empty slot counts as success, so a handler added for another kind of failure must write
// to it, or the dialog would close as if the work were done. The slot is shared and not a member,
// because the handlers may outlive the dialog.
void PharmacyDialog::runTask(std::function<Task<EventEnvelope>()> start) {
  setSaving(true);
  // Becomes null if the dialog is destroyed before the task finishes, in which case nobody is told
  // the outcome.
  QPointer<PharmacyDialog> self(this);
  auto error = std::make_shared<std::optional<PharmacyError>>();
  Guarded<PharmacyOutcome<EventEnvelope>> h;
  h.done = [error](PharmacyOutcome<EventEnvelope> out) { *error = std::move(out.error); };
  // Another area's refusal, or anything else that broke, on the error line.
  h.refused = [error](const Refused& r) { *error = PharmacyError{r.what(), {}}; };
  h.failed = [error](const QString& text) { *error = PharmacyError{text.toStdString(), {}}; };
  h.always = [self, error] {
    if (self) self->ended(*error);
  };
  guardedStart<PharmacyOutcome<EventEnvelope>>(
      model_.loop(), this, [start = std::move(start)] { return runPharmacyTask(start()); }, std::move(h));
}

// --- PriceDialog ---

PriceDialog::PriceDialog(EnginePharmacyModel& model, PrescriptionItem item, QWidget* parent)
    : PharmacyDialog(model, "Price the prescription", "price", 620, parent), item_(std::move(item)) {
  const Prescription& p = item_.prescription;
  // A drug already priced comes before the prescribed one, so pricing again starts from the last
  // choice, substitute included.
  drug_ = item_.pricedDrug ? item_.pricedDrug : item_.prescribedDrug;
  QVBoxLayout* f = form();
  f->addWidget(greyLine(item_.patientName + " \u00B7 prescribed by " + item_.prescriberName, "price.patient"));
  f->addWidget(boldText(joinedDot({p.drug, p.dose.value_or(""), p.frequency.value_or(""),
                                   p.durationDays ? "for " + std::to_string(*p.durationDays) + " days" : "",
                                   p.quantity ? "quantity " + std::to_string(*p.quantity) : ""}),
                        "price.prescription"));
  // The pill only informs; save does not look at the override.
  if (p.allergyOverride) {
    auto* pill = new Pill("Prescribed despite a recorded allergy \u2014 see the prescription", status::red,
                          Icon::of(Mark::errorOutline));
    pill->setObjectName("price.allergy");
    f->addWidget(pill, 0, Qt::AlignLeft);
  }
  picker_ = new DrugPicker(model_, drug_, [this](const std::optional<CatalogDrug>& d) { choose(d); }, "price.drug");
  f->addWidget(picker_);
  f->addWidget(fieldMessage("drug", "price.drug.error"));

  // The last priced quantity comes before the prescribed one: with 21 prescribed and 14 priced
  // earlier, the field opens at 14. With neither, it opens blank.
  const std::optional<std::int64_t> start = p.pricedQuantity ? p.pricedQuantity : p.quantity;
  quantity_ = numberField("price.quantity", start ? QString::number(*start) : QString());
  auto* quantityBox = new QWidget;
  auto* quantityColumn = new QVBoxLayout(quantityBox);
  quantityColumn->setContentsMargins(0, 0, 0, 0);
  quantityColumn->setSpacing(3);
  quantityLabel_ = formFieldLabel("Quantity");
  quantityColumn->addWidget(quantityLabel_);
  quantityColumn->addWidget(quantity_);
  quantityColumn->addWidget(fieldMessage("quantity", "price.quantity.error"));
  auto* priceBox = new QWidget;
  auto* priceColumn = new QVBoxLayout(priceBox);
  priceColumn->setContentsMargins(0, 18, 0, 0);
  priceColumn->setSpacing(2);
  noPrice_ = plainLabel("No price on this patient's price list yet.", "price.noPrice");
  noPrice_->setWordWrap(true);
  noPrice_->setStyleSheet("color: " + hexOf(status::amber) + "; font-weight: 600;");
  perUnit_ = plainLabel({}, "price.perUnit");
  perUnit_->setAlignment(Qt::AlignRight);
  perUnit_->setStyleSheet("color: " + hexOf(status::slate) + ";");
  total_ = figureLabel({}, 16, 700, colour::ink);
  total_->setObjectName("price.total");
  total_->setAlignment(Qt::AlignRight);
  priceColumn->addWidget(noPrice_);
  priceColumn->addWidget(perUnit_);
  priceColumn->addWidget(total_);
  priceColumn->addStretch(1);
  f->addWidget(sideBySide({quantityBox, priceBox}));
  connect(quantity_, &QLineEdit::textChanged, this, [this] { redraw(); });

  reason_ = textField("price.substitute");
  substitute_ = field("Why a substitute (required)", reason_, "substitute_reason");
  f->addWidget(substitute_);
  QLabel* note = formFieldLabel(
      "The charge goes to the patient's bill; the cashier takes the payment. Pricing again replaces this price "
      "until something is paid.");
  note->setObjectName("price.note");
  f->addWidget(note);
  finish("Send to be paid", "price.confirm", "Back");
  // Comes last because it ends in redraw, which touches the labels, the quantity and the
  // substitute field; all of them must exist by then.
  loadPrice();
}

// Clearing the picker arrives here as none: the price goes with the drug, and save then asks for a
// choice.
void PriceDialog::choose(const std::optional<CatalogDrug>& drug) {
  drug_ = drug;
  loadPrice();
}

void PriceDialog::loadPrice() {
  // Cleared first, so that a lookup that fails cannot leave the previous drug's price beside the
  // new drug.
  unitPrice_.reset();
  if (drug_) {
    const std::string drugId = drug_->drugId;
    const std::optional<std::string> schedule = item_.prescription.tariffScheduleId;
    auto out = guardedNow(this, [&] { return runPharmacy([&] { return model_.unitPrice(drugId, schedule); }); });
    // There are three layers here: no out when the guarded call broke, no value when the model
    // refused, and a value that itself holds none when the drug has no price.
    if (out && out->value) unitPrice_ = *out->value;
  }
  redraw();
}

void PriceDialog::redraw() {
  quantityLabel_->setText(drug_ ? qs("Quantity (" + unitsOf(drug_) + ")") : QString("Quantity"));
  noPrice_->setVisible(!unitPrice_);
  perUnit_->setVisible(unitPrice_.has_value());
  total_->setVisible(unitPrice_.has_value());
  // At 1500 kobo a unit, typing 21 shows 315 naira in all. The total follows each keystroke, and
  // text that is not a whole number counts as zero.
  if (unitPrice_) {
    perUnit_->setText(qs(formatNaira(*unitPrice_) + " per " + (drug_ ? drug_->unit : std::string("unit"))));
    // A figure past 64 bits shows no total rather than a wrapped one.
    const std::optional<std::int64_t> total =
        checkedTimes(*unitPrice_, wholeOrZero(quantity_->text().toStdString()));
    total_->setText(total ? qs(formatNaira(*total)) : QString());
  }
  const std::optional<std::string>& prescribed = item_.prescription.drugId;
  // Compared by drug id, so a prescription written without one never asks for a reason, whatever
  // drug is chosen.
  substitute_->setVisible(drug_ && prescribed && drug_->drugId != *prescribed);
  // While the constructor runs the dialog is not yet visible, and there is no shown window to
  // resize.
  if (isVisible()) fitToContent();
}

// Only the slips the form can see for itself are caught here, each with a sentence for its field;
// the remaining rules are left to the model's answer.
void PriceDialog::save() {
  if (!drug_) {
    setError(PharmacyError{"Choose the drug from the formulary.", {{"drug", "Choose a drug."}}});
    return;
  }
  const std::optional<std::int64_t> quantity = countTyped(quantity_->text().toStdString());
  if (!quantity) {
    setError(PharmacyError{"Give the quantity in units of issue.", {{"quantity", "At least 1."}}});
    return;
  }
  // The closure takes a reference to the model and copies of the values, so it does not depend on
  // this dialog or its fields.
  EnginePharmacyModel& model = model_;
  run([&model, id = item_.prescription.prescriptionId, drugId = drug_->drugId, n = *quantity,
       reason = asTyped(reason_)] { return model.price(id, drugId, n, reason); });
}

// --- DispenseDialog ---

DispenseDialog::DispenseDialog(EnginePharmacyModel& model, PrescriptionItem item, std::vector<Store> stores,
                               std::vector<StaffUser> witnesses, const EffectivePermissions& permissions,
                               QWidget* parent)
    : PharmacyDialog(model,
                     qs("Hand over " + (item.pricedDrug ? ControlPlane::drugLabel(*item.pricedDrug)
                                                        : item.prescription.drug)),
                     "dispense", 680, parent),
      item_(std::move(item)),
      stores_(std::move(stores)),
      witnesses_(std::move(witnesses)),
      overrideAllowed_(permissions.allows("pharmacy.dispense.override_payment")),
      controlled_(item_.pricedDrug && item_.pricedDrug->controlled) {
  // The parameter has been moved from by now, so everything below must read item_. The title could
  // still use the parameter because the base class is initialised before the members.
  const Prescription& p = item_.prescription;
  storeId_ = defaultDispensary(stores_);
  const std::int64_t remaining = remainingOf(p);
  QVBoxLayout* f = form();

  auto* who = new QWidget;
  auto* whoRow = new QHBoxLayout(who);
  whoRow->setContentsMargins(0, 0, 0, 0);
  whoRow->addWidget(boldText(item_.patientName + (item_.hospitalNumber ? " \u00B7 " + *item_.hospitalNumber : ""),
                             "dispense.patient"),
                    1);
  auto* payment = new Pill(qs(paymentStateLabel(item_.paymentState)), paymentColour(item_.paymentState));
  payment->setObjectName("dispense.payment");
  whoRow->addWidget(payment, 0, Qt::AlignTop);
  f->addWidget(who);
  const std::string course = joinedDot({p.dose.value_or(""), p.frequency.value_or(""),
                                        p.durationDays ? "for " + std::to_string(*p.durationDays) + " days" : ""});
  if (!course.empty()) f->addWidget(greyLine(course, "dispense.course"));

  // A change of store replans against the new store's batches. Takes typed for the old store stay
  // in takes_ and reappear if the user goes back to it.
  auto* store = new StoreDropdown(stores_, storeId_, [this](const std::string& id) {
    storeId_ = id;
    load();
  }, "Store", "dispense.store");
  // Opens at all that is left; a smaller figure makes a part hand-over.
  quantity_ = numberField("dispense.quantity", QString::number(remaining));
  f->addWidget(sideBySide(
      {store, field(qs("Quantity (of " + std::to_string(remaining) + " left)"), quantity_, "quantity")}));
  // Connected after the field has its starting text, so load does not run before the batch widgets
  // below exist.
  connect(quantity_, &QLineEdit::textChanged, this, [this] { load(); });

  auto* availableRow = new QWidget;
  auto* availableLine = new QHBoxLayout(availableRow);
  availableLine->setContentsMargins(0, 0, 0, 0);
  available_ = plainLabel({}, "dispense.available");
  availableLine->addWidget(available_, 1);
  mode_ = button(ButtonKind::text, "Choose batches", "dispense.mode");
  connect(mode_, &QPushButton::clicked, this, [this] { flip(); });
  availableLine->addWidget(mode_);
  f->addWidget(availableRow);
  auto* batchesBox = new QWidget;
  batchesBox->setObjectName("dispense.batches");
  batches_ = new QVBoxLayout(batchesBox);
  batches_->setContentsMargins(0, 0, 0, 0);
  batches_->setSpacing(6);
  f->addWidget(batchesBox);
  fefoReason_ = textField("dispense.fefoReason");
  fefoField_ = field("Why not the batch that expires first", fefoReason_, "fefo_override_reason");
  f->addWidget(fefoField_);

  // The reason field is made only when payment blocks and the role may override. Otherwise
  // paymentReason_ stays null, which save and showError take to mean that the form has no such
  // field. The box itself does not disable the hand-over button.
  if (paymentBlocks(item_.paymentState)) {
    auto* box = new QFrame;
    box->setObjectName("dispense.unpaid");
    // The object name contains a dot, which a style sheet would read as the start of a class
    // selector, so it has to be escaped.
    box->setStyleSheet("QFrame#dispense\\.unpaid { background: " + rgbaOf(status::amber, 0.12) +
                       "; border-radius: 8px; }");
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 10, 12, 10);
    QLabel* gate = plainLabel(qs(paymentStateLabel(item_.paymentState) + ": " + formatNaira(item_.paidKobo) +
                                 " of " + formatNaira(item_.dueKobo) + ". Send the patient to the cashier first."),
                              "dispense.unpaid.text");
    gate->setWordWrap(true);
    gate->setStyleSheet("color: " + hexOf(darkened(status::amber)) + "; font-weight: 600;");
    inside->addWidget(gate);
    if (overrideAllowed_) {
      paymentReason_ = textField("dispense.paymentReason");
      inside->addWidget(field("Or give the reason to hand it over unpaid", paymentReason_, "payment_override_reason"));
    } else {
      QLabel* note =
          greyLine("Your role cannot hand over unpaid stock (pharmacy.dispense.override_payment).", "dispense.noOverride");
      inside->addWidget(note);
    }
    f->addWidget(box);
  }

  if (controlled_) {
    auto* pill = new Pill("Controlled drug: a second member of staff confirms with their PIN", status::red,
                          Icon::of(Mark::lock));
    pill->setObjectName("dispense.controlled");
    f->addWidget(pill, 0, Qt::AlignLeft);
    auto* witness = new QComboBox;
    witness->setObjectName("dispense.witness");
    witness->setPlaceholderText("Choose the witness");
    for (const StaffUser& u : witnesses_) witness->addItem(qs(u.name), qs(u.userId));
    // Filling a combo box can select its first entry; clearing that makes the user pick a witness.
    // The activated signal comes only from the user's own choice, so witness_ stays unset until
    // then.
    witness->setCurrentIndex(-1);
    connect(witness, &QComboBox::activated, this,
            [this, witness](int index) { witness_ = witness->itemData(index).toString().toStdString(); });
    pin_ = new QLineEdit;
    pin_->setObjectName("dispense.pin");
    pin_->setEchoMode(QLineEdit::Password);
    pin_->setMaxLength(6);
    // The pattern has to accept fewer than six digits, or typing could not begin. A short PIN
    // therefore gets past the field and is caught by shape in save.
    pin_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), pin_));
    pin_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    f->addWidget(sideBySide({field("Witness", witness, "witness_user_id"), field("Witness PIN", pin_, "witness_pin")}));
  }

  notes_ = textField("dispense.notes");
  f->addWidget(field("Counselling or label note (optional)", notes_));
  finish("Hand over", "dispense.confirm", "Back");
  // The first plan and batch rows are drawn here, once every widget that drawBatches uses has been
  // made.
  load();
}

// Null when no field has been made for the batch. Entries are never removed from takes_, so a
// pointer found here belongs to the same batch for as long as the dialog lives.
QLineEdit* DispenseDialog::take(const std::string& batchId) const {
  for (const auto& [id, field] : takes_) {
    if (id == batchId) return field;
  }
  return nullptr;
}

// Runs at opening and on each change of store or quantity. The plan and the levels are read in one
// guarded call and replaced together, so the picks on show can be matched to their batches.
// Without a priced drug or a store nothing is read, but the rows are still drawn.
void DispenseDialog::load() {
  if (item_.pricedDrug && storeId_) {
    ++loads_;
    const std::string drugId = item_.pricedDrug->drugId;
    const std::string store = *storeId_;
    // Text that is not a whole number asks for a plan of zero instead of skipping the read, so the
    // batches and the available figure still refresh while the field is blank.
    const std::int64_t quantity = wholeOrZero(quantity_->text().toStdString());
    auto out = guardedNow(this, [&] {
      return runPharmacy([&] {
        std::vector<BatchLevel> levels;
        for (BatchLevel& l : model_.batchLevels(drugId, store)) {
          if (l.quantity > 0) levels.push_back(std::move(l));
        }
        // Earliest expiry first, so the manual list runs the way stock should leave the shelf. The
        // stable sort keeps batches with the same expiry in the order the model gave them.
        std::stable_sort(levels.begin(), levels.end(), [](const BatchLevel& a, const BatchLevel& b) {
          return a.batch.expiresOn < b.batch.expiresOn;
        });
        return std::make_pair(model_.plan(drugId, quantity, store), std::move(levels));
      });
    });
    if (out && out->value) {
      plan_ = std::move(out->value->first);
      levels_ = std::move(out->value->second);
    } else if (out && out->error) {
      setError(out->error);
    }
  }
  // Batches first seen in manual mode (another store) start with nothing taken.
  if (manual_) {
    for (const BatchLevel& l : levels_) {
      if (!take(l.batch.batchId)) takes_.emplace_back(l.batch.batchId, numberField(qs("dispense.take." + l.batch.batchId)));
    }
  }
  drawBatches();
}

// On the first turn to manual each batch gets a field filled from the plan: if the plan takes 10
// from one batch and 5 from a second while a third is in stock, the fields read 10, 5 and blank.
// Batches that already have a field are skipped, so what was typed survives turning back and
// forth.
void DispenseDialog::flip() {
  manual_ = !manual_;
  for (const BatchLevel& l : levels_) {
    if (take(l.batch.batchId)) continue;
    QString planned;
    for (const BatchPick& pick : plan_.picks) {
      if (pick.batchId == l.batch.batchId) planned = QString::number(pick.quantity);
    }
    takes_.emplace_back(l.batch.batchId, numberField(qs("dispense.take." + l.batch.batchId), planned));
  }
  drawBatches();
  // The same error is shown again because the sentence about not taking the first expiry has a
  // place only in manual mode.
  showError(error());
}

void DispenseDialog::drawBatches() {
  // The take fields outlive the rows they stand in.
  for (const auto& [id, field] : takes_) {
    field->hide();
    // The fields must move to the dialog before the layout is cleared. One still inside its row
    // would go with the row, leaving takes_ with a dangling pointer.
    field->setParent(this);
  }
  clearLayout(batches_);
  const std::string unit = item_.pricedDrug ? item_.pricedDrug->unit : std::string("units");
  available_->setText(qs(std::to_string(plan_.available) + " " + unit + " in date here"));
  available_->setStyleSheet(plan_.available == 0 ? "color: " + hexOf(status::red) + "; font-weight: 600;"
                                                 : "color: " + hexOf(status::slate) + ";");
  mode_->setText(manual_ ? "First expiry first" : "Choose batches");
  const auto levelOf = [this](const std::string& batchId) -> const BatchLevel* {
    for (const BatchLevel& l : levels_) {
      if (l.batch.batchId == batchId) return &l;
    }
    return nullptr;
  };
  const auto row = [this](const QString& key) {
    auto* w = new QWidget;
    w->setObjectName(key);
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    batches_->addWidget(w);
    return line;
  };
  if (!manual_) {
    for (const BatchPick& pick : plan_.picks) {
      // Null if the plan names a batch that is not among the levels; the row then shows the
      // quantity without a batch number or an expiry.
      const BatchLevel* level = levelOf(pick.batchId);
      QHBoxLayout* line = row(qs("dispense.pick." + pick.batchId));
      QLabel* number = plainLabel(qs("Batch " + (level ? level->batch.batchNumber : std::string())));
      number->setFont(tabularFont(13));
      line->addWidget(number);
      if (level) line->addWidget(new ExpiryPill(level->batch.expiresOn, daysToExpiryOf(model_, level->batch)));
      line->addStretch(1);
      QLabel* n = plainLabel(QString::number(pick.quantity));
      n->setStyleSheet("font-weight: 700;");
      line->addWidget(n);
    }
  } else {
    for (const BatchLevel& l : levels_) {
      QHBoxLayout* line = row(qs("dispense.level." + l.batch.batchId));
      QLabel* number = plainLabel(qs(l.batch.batchNumber));
      number->setFont(tabularFont(13));
      line->addWidget(number);
      line->addWidget(new ExpiryPill(l.batch.expiresOn, daysToExpiryOf(model_, l.batch)));
      line->addStretch(1);
      line->addWidget(greyLine(std::to_string(l.quantity) + " here"));
      if (QLineEdit* field = take(l.batch.batchId)) {
        line->addWidget(formFieldLabel("Take"));
        field->setMaximumWidth(90);
        line->addWidget(field);
        // Changing a widget's parent hides it, so each field needs an explicit show once it is in
        // its new row.
        field->show();
      }
    }
  }
  fefoField_->setVisible(manual_);
  if (isVisible()) fitToContent();
}

// In first-expiry mode nothing is sent, not even the plan on show, so the picks are left for the
// service to make.
std::optional<std::vector<BatchPick>> DispenseDialog::chosen() const {
  if (!manual_) return std::nullopt;
  // Only the batches of the store on show: a take left in another store's
  // batch is not what the user sees, so it is not sent.
  std::vector<std::pair<std::string, std::string>> typed;
  for (const auto& [id, field] : takes_) {
    // With 10 typed for a batch in one store and 3 for a batch in the store now chosen, only the 3
    // is kept. The id is named in the capture list because the default capture may not take a
    // structured binding.
    const bool shown = std::any_of(levels_.begin(), levels_.end(),
                                   [&, &id = id](const BatchLevel& l) { return l.batch.batchId == id; });
    if (shown) typed.emplace_back(id, field->text().toStdString());
  }
  return picksTyped(typed);
}

void DispenseDialog::showError(const std::optional<PharmacyError>& error) {
  // Lists the fields with a message line on the form at this moment, for onErrorLine to judge
  // whether the error has a place beside one. The store is left out because its dropdown has no
  // message line.
  std::vector<std::string> shown{"quantity"};
  if (manual_) shown.emplace_back("fefo_override_reason");
  if (paymentReason_) shown.emplace_back("payment_override_reason");
  if (controlled_) {
    shown.emplace_back("witness_user_id");
    shown.emplace_back("witness_pin");
  }
  const bool online = error && onErrorLine(error->fields, shown);
  showMessages(online ? std::optional(error->message) : std::nullopt,
               [&](const std::string& key) -> std::optional<std::string> {
                 // The error is told once: when its message is on the error line, the fields stay
                 // silent.
                 if (!error || online) return std::nullopt;
                 if (key == "fefo_override_reason" && !manual_) return std::nullopt;
                 return error->sentenceUnder(key);
               });
}

void DispenseDialog::save() {
  if (!storeId_) {
    setError(PharmacyError{"Choose the store it comes from.", {{"store_id", "Choose a store."}}});
    return;
  }
  const std::optional<std::int64_t> quantity = countTyped(quantity_->text().toStdString());
  if (!quantity) {
    setError(PharmacyError{"Give the quantity handed over.", {{"quantity", "At least 1."}}});
    return;
  }
  DispenseRequest request;
  request.picks = chosen();
  request.fefoOverrideReason = asTyped(fefoReason_);
  request.notes = asTyped(notes_);
  request.paymentOverrideReason = asTyped(paymentReason_);
  request.quantity = *quantity;
  request.storeId = *storeId_;
  if (controlled_) {
    // The PIN goes with this call or not at all.
    const std::string pin = pin_->text().toStdString();
    // Emptied before the shape is checked, so a mistyped PIN also has to be entered afresh.
    pin_->clear();
    request.witnessUserId = witness_;
    request.witnessPin = pin;
    // A PIN of the wrong shape would count as a failed attempt against the
    // witness; the engine's own order decides when none is chosen.
    if (witness_ && !isPinShaped(pin)) {
      setError(PharmacyError{kPinShape, {{"witness_pin", kPinShape}}});
      return;
    }
  }
  EnginePharmacyModel& model = model_;
  // The closure owns the request, and dispense receives its own copy by value, so the task does
  // not lean on the form's fields while it waits.
  runTask([&model, id = item_.prescription.prescriptionId, request = std::move(request)] {
    return model.dispense(id, request);
  });
}

// --- ReturnDialog ---

ReturnDialog::ReturnDialog(EnginePharmacyModel& model, Dispense dispense, const std::string& drugLabel,
                           QWidget* parent)
    : PharmacyDialog(model, qs("Return " + drugLabel + " to stock"), "return", 560, parent),
      dispense_(std::move(dispense)) {
  QVBoxLayout* f = form();
  // Earlier returns are taken off: 20 handed over and 5 already back leave 15. The figure is for
  // the reader only; save does not compare the typed quantity with it.
  const std::int64_t left = dispense_.quantity - dispense_.returnedQuantity;
  QLabel* line = plainLabel(qs(std::to_string(left) +
                               " can come back from this dispense. Take back only unopened, in-date stock; anything "
                               "else is written off."),
                            "return.left");
  line->setWordWrap(true);
  f->addWidget(line);
  QLabel* money = plainLabel(qs(std::string(kNoRefundWithAReturn) + "."), "return.money");
  money->setWordWrap(true);
  f->addWidget(money);
  quantity_ = numberField("return.quantity");
  f->addWidget(field("Quantity", quantity_, "quantity"));
  reason_ = textField("return.reason");
  f->addWidget(field("Why it came back", reason_, "reason"));
  finish("Return to stock", "return.confirm", "Back");
}

void ReturnDialog::save() {
  EnginePharmacyModel& model = model_;
  // Text that is not a whole number is sent as zero. The other two forms stop at that point, but
  // here the judgement is the service's.
  run([&model, id = dispense_.dispenseId, n = wholeOrZero(quantity_->text().toStdString()),
       reason = reason_->text().toStdString()] { return model.returnToStock(id, n, reason); });
}

// --- Opening them ---

PriceDialog* showPriceDialog(QWidget* context, const PrescriptionItem& item, EnginePharmacyModel& model,
                             PharmacyAnswer answer) {
  return openPharmacy(new PriceDialog(model, item, context), std::move(answer));
}

DispenseDialog* showDispenseDialog(QWidget* context, const PrescriptionItem& item, EnginePharmacyModel& model,
                                   const EffectivePermissions& permissions, PharmacyAnswer answer) {
  // The context widget can be gone once the guarded read returns, so it is checked again before it
  // is used as the parent.
  QPointer<QWidget> alive(context);
  std::vector<Store> stores;
  std::vector<StaffUser> witnesses;
  const bool read = guardedNow(context, [&] {
                      stores = model.stores();
                      if (item.pricedDrug && item.pricedDrug->controlled) {
                        const std::optional<std::string> me = model.currentUserId();
                        for (StaffUser& u : model.staff()) {
                          // The signed-in person is left out, since the witness has to be someone
                          // else. With nobody signed in, me is empty and equals no id, so the
                          // whole staff list stays.
                          if (u.userId != me) witnesses.push_back(std::move(u));
                        }
                      }
                    }).has_value();
  if (!alive || !read) {
    // The caller hears false when the form never opens, so a caller waiting for the answer is not
    // left hanging.
    if (answer) answer(false);
    return nullptr;
  }
  return openPharmacy(new DispenseDialog(model, item, std::move(stores), std::move(witnesses), permissions, context),
                      std::move(answer));
}

ReturnDialog* showReturnDialog(QWidget* context, const Dispense& dispense, const std::string& drugLabel,
                               EnginePharmacyModel& model, PharmacyAnswer answer) {
  return openPharmacy(new ReturnDialog(model, dispense, drugLabel, context), std::move(answer));
}

}  // namespace morvanta::pharmacy
