/*
 * Three dialogs change the stock: one receives a delivery, one moves a drug between stores, one
 * writes off part of a batch. The show functions at the end first read the choices from the model,
 * and build a dialog only if that read worked and the calling widget still exists. While a dialog
 * is open, its members and input widgets hold what was entered. On saving, a few checks are made
 * here, then copies of the values go into a task that calls the model. Each dialog's showError
 * decides where the text of an error appears.
 */
#include "features/pharmacy/stock_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_rules.h"
#include "features/billing/void_receipt_dialog.h"
#include "features/pharmacy/pharmacy_rules.h"
#include "features/pharmacy/pharmacy_widgets.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline pharmacy {
namespace {

// The digits hint only guides on-screen keyboards and other input methods; letters can still be
// typed. That is why quantities are read through wholeOrZero and not converted directly.
QLineEdit* stockField(const QString& key, const QString& text = {}, bool numeric = false) {
  auto* e = new QLineEdit(text);
  e->setObjectName(key);
  if (numeric) e->setInputMethodHints(Qt::ImhDigitsOnly);
  return e;
}

QLabel* helpLine(const QString& text, const char* key) {
  QLabel* l = formFieldLabel(text);
  l->setObjectName(key);
  return l;
}

// A label over its input, as one column.
QWidget* labelled(QLabel* label, QWidget* input) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(label);
  column->addWidget(input);
  return box;
}

// The shared last step of the show functions. If the read failed, or the context was deleted while
// it ran, the answer is called with false and null comes back, so callers must expect null. The
// dialog is made only after both tests, because make() uses the context as its parent and moves
// the lists out.
template <class D>
D* opened(QWidget* context, const QPointer<QWidget>& alive, bool read, const std::function<D*()>& make,
          PharmacyAnswer answer) {
  if (!alive || !read) {
    if (answer) answer(false);
    return nullptr;
  }
  (void)context;
  return openPharmacy(make(), std::move(answer));
}

}  // namespace

// --- ReceiveDialog ---

ReceiveDialog::ReceiveDialog(EnginePharmacyModel& model, std::vector<Store> stores, std::vector<Supplier> suppliers,
                             QWidget* parent)
    : PharmacyDialog(model, "Receive a delivery", "receive", 980, parent), stores_(std::move(stores)) {
  // Set before the drop-down is built, so that what it shows and what will be saved agree from the
  // start; the drop-down reports only later picks. It may be none, which save() catches.
  storeId_ = defaultMainStore(stores_);
  QVBoxLayout* f = form();
  auto* store = new StoreDropdown(stores_, storeId_, [this](const std::string& id) { storeId_ = id; }, "Into store",
                                  "receive.store");
  auto* supplier = new QComboBox;
  supplier->setObjectName("receive.supplier");
  supplier->setPlaceholderText("Choose the supplier");
  for (const Supplier& s : suppliers) supplier->addItem(qs(s.name), qs(s.supplierId));
  // No supplier is shown at first, in step with supplierId_, which only a pick in this box sets.
  supplier->setCurrentIndex(-1);
  connect(supplier, &QComboBox::activated, this,
          [this, supplier](int index) { supplierId_ = supplier->itemData(index).toString().toStdString(); });
  invoice_ = stockField("receive.invoice");
  f->addWidget(sideBySide({store, field("Supplier", supplier), field("Supplier invoice no.", invoice_)}));
  f->addWidget(helpLine("Each line is a batch: the number and expiry printed on the pack, the quantity in units of "
                        "issue, and what one unit cost.",
                        "receive.help"));
  // The lines have a holder of their own, so that they can come and go without disturbing the
  // fields above and below.
  auto* linesHolder = new QWidget;
  linesBox_ = new QVBoxLayout(linesHolder);
  linesBox_->setContentsMargins(0, 0, 0, 0);
  linesBox_->setSpacing(8);
  f->addWidget(linesHolder);

  auto* addRow = new QWidget;
  auto* add = new QHBoxLayout(addRow);
  add->setContentsMargins(0, 0, 0, 0);
  QPushButton* more = button(ButtonKind::outlined, "Add a line", "receive.addLine");
  connect(more, &QPushButton::clicked, this, [this] { addLine(); });
  add->addWidget(more);
  add->addStretch(1);
  add->addWidget(plainLabel("Delivery value  "));
  value_ = figureLabel({}, 14, 700, colour::ink);
  value_->setObjectName("receive.value");
  add->addWidget(value_);
  f->addWidget(addRow);
  notes_ = stockField("receive.notes");
  f->addWidget(field("Notes (optional)", notes_));
  finish("Receive into stock", "receive.confirm", "Back");
  // The first line goes in last because addLine() puts its row into linesBox_ and writes the total
  // to value_, so both must exist by now.
  addLine();
}

// Builds one row of inputs and records pointers to them in lines_, which the total, the numbering
// and the saving all go through. The widgets belong to their Qt parents; a Line owns nothing, so
// it can be copied freely.
void ReceiveDialog::addLine() {
  Line line;
  line.row = new QWidget;
  auto* cells = new QHBoxLayout(line.row);
  cells->setContentsMargins(0, 0, 0, 0);
  cells->setSpacing(8);
  QLabel* quantityLabel = formFieldLabel("Quantity");
  line.quantityLabel = quantityLabel;
  // The callback captures the label's pointer and not `line`, which is a local that is gone once
  // this method returns. A drug counted in "tablet" turns the label into "Quantity (tablets)";
  // losing the drug turns it back into "Quantity".
  line.drug = new DrugPicker(
      model_, std::nullopt,
      [quantityLabel](const std::optional<CatalogDrug>& d) {
        quantityLabel->setText(d ? qs("Quantity (" + d->unit + "s)") : QString("Quantity"));
      },
      "receive.drug");
  line.batch = stockField("receive.batch");
  line.expires = stockField("receive.expires");
  line.expires->setPlaceholderText("30/06/2027");
  line.quantity = stockField("receive.quantity", {}, true);
  line.cost = new NairaField("Cost per unit", std::nullopt, [this](const std::optional<std::int64_t>&) { showValue(); },
                             false, QString("receive.cost"));
  line.remove = button(ButtonKind::text, "\u2715", "receive.remove");
  line.remove->setToolTip("Remove the line");
  cells->addWidget(line.drug, 3, Qt::AlignTop);
  cells->addWidget(field("Batch no.", line.batch), 2, Qt::AlignTop);
  cells->addWidget(field("Expires", line.expires), 2, Qt::AlignTop);
  cells->addWidget(labelled(quantityLabel, line.quantity), 2, Qt::AlignTop);
  cells->addWidget(line.cost, 2, Qt::AlignTop);
  cells->addWidget(line.remove, 0, Qt::AlignBottom);
  // The button remembers its row widget and not an index, since indexes shift when an earlier line
  // is removed.
  QWidget* row = line.row;
  connect(line.quantity, &QLineEdit::textChanged, this, [this] { showValue(); });
  connect(line.remove, &QPushButton::clicked, this, [this, row] { removeLine(row); });
  linesBox_->addWidget(row);
  lines_.push_back(line);
  // The names given above carry no number yet; renumber() turns "receive.batch" into
  // "receive.batch.0" and so on. Both calls must follow the push_back, or the new line would be
  // left out.
  renumber();
  showValue();
  // The constructor also comes through here, before the dialog is on screen, and then there is no
  // window to refit.
  if (isVisible()) fitToContent();
}

void ReceiveDialog::removeLine(QWidget* row) {
  // At least one line stays. renumber() disables the button of a lone line as well, but this holds
  // for a call from anywhere.
  if (lines_.size() <= 1) return;
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    if (it->row != row) continue;
    // Taken out of the layout and detached at once, so that the refit below no longer counts the
    // row although its deletion waits.
    linesBox_->removeWidget(row);
    row->hide();
    row->setParent(nullptr);
    // Gone once the press that removed it is over.
    row->deleteLater();
    // The erase makes the iterator invalid, so the loop must end here.
    lines_.erase(it);
    break;
  }
  renumber();
  showValue();
  if (isVisible()) fitToContent();
}

// Object names follow the position in lines_: when the second of three lines goes, the one called
// "receive.line.2" becomes "receive.line.1". It has to run after each change to lines_, also
// because the remove buttons work only while there is more than one line.
void ReceiveDialog::renumber() {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const QString n = QString::number(i);
    const Line& l = lines_[i];
    l.row->setObjectName("receive.line." + n);
    l.drug->edit()->setObjectName("receive.drug." + n);
    l.batch->setObjectName("receive.batch." + n);
    l.expires->setObjectName("receive.expires." + n);
    l.quantity->setObjectName("receive.quantity." + n);
    l.cost->edit()->setObjectName("receive.cost." + n);
    l.remove->setObjectName("receive.remove." + n);
    l.remove->setEnabled(lines_.size() > 1);
  }
}

// Pairs each quantity with its unit cost in kobo, so 12 units at 50 naira go in as (12, 5000). A
// line without a cost yet goes in with 0 and is not left out.
std::optional<std::int64_t> ReceiveDialog::value() const {
  std::vector<std::pair<std::int64_t, std::int64_t>> typed;
  for (const Line& l : lines_) {
    typed.emplace_back(wholeOrZero(l.quantity->text().toStdString()), l.cost->kobo().value_or(0));
  }
  return checkedValue(typed);
}

void ReceiveDialog::showValue() {
  // An absurd figure shows no value rather than a wrapped one.
  const std::optional<std::int64_t> v = value();
  value_->setText(v ? qs(formatNaira(*v)) : QString("\u2014"));
}

std::vector<ReceiptLine> ReceiveDialog::receiptLines() const {
  std::vector<ReceiptLine> out;
  for (const Line& l : lines_) {
    // The values are given by position: drug, batch number, expiry, quantity, unit cost. A missing
    // drug would become an empty id, but save() has stopped before that; a missing cost becomes 0.
    out.push_back({l.drug->drug() ? l.drug->drug()->drugId : std::string(), l.batch->text().toStdString(),
                   expiryFromTyped(l.expires->text().toStdString()), wholeOrZero(l.quantity->text().toStdString()),
                   l.cost->kobo().value_or(0)});
  }
  return out;
}

// The inputs of this dialog are not tied to error keys, so the whole message is shown for the
// dialog and the lookup for single fields answers none to each key.
void ReceiveDialog::showError(const std::optional<PharmacyError>& error) {
  showMessages(error ? std::optional(error->message) : std::nullopt, [](const std::string&) { return std::nullopt; });
}

// Stops at the first gap: the store, then the lines from the top. Only these are checked here; the
// other values go to the model as entered.
void ReceiveDialog::save() {
  if (!storeId_) {
    setError(PharmacyError{"Choose the store the delivery went into.", {}});
    return;
  }
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!lines_[i].drug->drug()) {
      setError(PharmacyError{"Line " + std::to_string(i + 1) + ": choose the drug.", {}});
      return;
    }
  }
  // The task holds the model by reference and copies of everything typed, and nothing of the
  // dialog itself. Later edits therefore cannot change what is sent, and the model must live until
  // the task has run.
  EnginePharmacyModel& model = model_;
  run([&model, lines = receiptLines(), notes = notes_->text().toStdString(), store = *storeId_,
       supplier = supplierId_, invoice = invoice_->text().toStdString()] {
    return model.receive(lines, notes, store, supplier, invoice);
  });
}

// --- TransferDialog ---

TransferDialog::TransferDialog(EnginePharmacyModel& model, std::vector<Store> stores,
                               const std::optional<CatalogDrug>& drug, QWidget* parent)
    : PharmacyDialog(model, "Move stock between stores", "transfer", 640, parent), drug_(drug) {
  // Either default may be none; its drop-down then shows no choice and save() asks for one.
  from_ = defaultMainStore(stores);
  to_ = defaultDispensary(stores);
  QVBoxLayout* f = form();
  auto* from = new StoreDropdown(stores, from_, [this](const std::string& id) { from_ = id; }, "From", "transfer.from");
  auto* arrow = plainLabel("\u2192");
  // The top margin lowers the arrow from the height of the labels towards the drop-downs.
  arrow->setContentsMargins(0, 18, 0, 0);
  auto* to = new StoreDropdown(stores, to_, [this](const std::string& id) { to_ = id; }, "To", "transfer.to");
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  line->addWidget(from, 1);
  line->addWidget(arrow, 0, Qt::AlignTop);
  line->addWidget(to, 1);
  f->addWidget(row);
  // Typing away from the chosen label reports none and empties drug_, so save() cannot send a drug
  // that the field no longer shows.
  f->addWidget(new DrugPicker(model_, drug_, [this](const std::optional<CatalogDrug>& d) { drug_ = d; },
                              "transfer.drug"));
  quantity_ = stockField("transfer.quantity", {}, true);
  // The last argument is the key under which showError() looks for this field's sentence.
  f->addWidget(field("Quantity", quantity_, "quantity"));
  reason_ = stockField("transfer.reason");
  f->addWidget(field("Why (optional)", reason_));
  f->addWidget(helpLine("The batches that expire first move first.", "transfer.help"));
  finish("Move", "transfer.confirm", "Back");
}

// An error that names "quantity" is shown under that field only; any other goes to the dialog's
// general message. With no error both are none, which clears what was shown.
void TransferDialog::showError(const std::optional<PharmacyError>& error) {
  const bool underQuantity = error && error->fields.contains("quantity");
  showMessages(error && !underQuantity ? std::optional(error->message) : std::nullopt,
               [&](const std::string& key) { return error ? error->sentenceUnder(key) : std::nullopt; });
}

void TransferDialog::save() {
  // The three optionals are dereferenced below, so this test must stay ahead of the task.
  if (!from_ || !to_ || !drug_) {
    setError(PharmacyError{"Choose both stores and the drug.", {}});
    return;
  }
  EnginePharmacyModel& model = model_;
  // In the call the source store comes before the quantity and the destination comes last, after
  // the reason. All but the quantity are text, so a swap would still compile.
  run([&model, drug = drug_->drugId, from = *from_, to = *to_, n = wholeOrZero(quantity_->text().toStdString()),
       reason = reason_->text().toStdString()] { return model.transfer(drug, from, n, reason, to); });
}

// --- WriteOffDialog ---

WriteOffDialog::WriteOffDialog(EnginePharmacyModel& model, BatchLevel level, const std::string& title,
                               std::vector<StaffUser> authorisers, QWidget* parent)
    : PharmacyDialog(model, qs("Write off " + title), "writeOff", 600, parent), level_(std::move(level)) {
  const std::optional<std::int64_t> days = daysToExpiryOf(model_, level_.batch);
  // Suggests a reason from the days left: -1 gives "expiry", while 0, the day of expiry itself,
  // and 5 give "damage", as does an expiry that cannot be read.
  kind_ = days && *days < 0 ? "expiry" : "damage";
  QVBoxLayout* f = form();
  auto* head = new QWidget;
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(0, 0, 0, 0);
  QLabel* number = plainLabel(qs("Batch " + level_.batch.batchNumber), "writeOff.batch");
  number->setFont(tabularFont(13, 600));
  headRow->addWidget(number);
  headRow->addWidget(new ExpiryPill(level_.batch.expiresOn, days));
  headRow->addStretch(1);
  headRow->addWidget(plainLabel(qs(std::to_string(level_.quantity) + " on hand"), "writeOff.onHand"));
  f->addWidget(head);
  // The first text of each pair is the value kept in kind_ and sent to the model; the second is
  // what the user sees.
  auto* kind = new SegmentedControl({{"expiry", "Expired"}, {"damage", "Damaged"}, {"other", "Other"}});
  kind->setObjectName("writeOff.kind");
  kind->setValue(kind_);
  connect(kind, &SegmentedControl::changed, this, [this](const std::string& v) { kind_ = v; });
  f->addWidget(kind, 0, Qt::AlignLeft);
  // Opens with all that is on hand, so writing off the whole batch needs no typing. The change
  // signal is connected only afterwards, as showWorth() writes to a label that is made further
  // down.
  quantity_ = stockField("writeOff.quantity", QString::number(level_.quantity), true);
  f->addWidget(field("Quantity", quantity_, "quantity"));
  connect(quantity_, &QLineEdit::textChanged, this, [this] { showWorth(); });
  reason_ = stockField("writeOff.reason");
  f->addWidget(field("What happened (reported)", reason_, "reason"));
  // chosen_ is set first because needsPin() reads it. Showing or hiding the PIN changes the
  // height, so a dialog on screen is refitted.
  authoriser_ = new AuthoriserField(authorisers, std::nullopt, [this](const std::string& id) {
    chosen_ = id;
    authoriser_->setPinShown(needsPin());
    if (isVisible()) fitToContent();
  }, "writeOff.authoriser");
  authoriser_->setPinShown(false);
  f->addWidget(authoriser_);
  worth_ = formFieldLabel({});
  worth_->setObjectName("writeOff.worth");
  f->addWidget(worth_);
  finish("Write off", "writeOff.confirm", "Back");
  // The disabled state needs a rule of its own, or the plain red background would apply to a
  // disabled button too.
  saveButton()->setStyleSheet(
      QString("QPushButton { background: %1; } QPushButton:hover { background: %2; }"
              " QPushButton:disabled { background: " + hexOf(colour::redSoft) + "; }")
          .arg(hexOf(status::red), hexOf(darkened(status::red))));
  // The opening quantity raised no change signal, so the worth is filled in once by hand.
  showWorth();
}

// False while nobody is chosen and when the signed-in user is the one chosen; true only for
// somebody else. It decides both whether the PIN is shown and whether save() asks for it.
bool WriteOffDialog::needsPin() const { return chosen_ && chosen_ != model_.currentUserId(); }

// Unit cost times quantity, both whole numbers: 2500 kobo by 4 is 10000 kobo, or 100 naira. When
// checkedTimes gives no result a dash stands in its place. Runs again on each change of the
// quantity.
void WriteOffDialog::showWorth() {
  const std::optional<std::int64_t> worth =
      checkedTimes(level_.batch.unitCostKobo, wholeOrZero(quantity_->text().toStdString()));
  worth_->setText(qs("Worth " + (worth ? formatNaira(*worth) : std::string("\u2014")) +
                     " at cost. Someone whose role may adjust stock authorises it."));
}

// The base class shows its part first. The authoriser field is added to the form without a key, so
// its sentence is fetched here under "authorised_by"; none clears an earlier one.
void WriteOffDialog::showError(const std::optional<PharmacyError>& error) {
  PharmacyDialog::showError(error);
  const std::optional<std::string> under = error ? error->sentenceUnder("authorised_by") : std::nullopt;
  authoriser_->setError(under ? std::optional(qs(*under)) : std::nullopt);
}

void WriteOffDialog::save() {
  // Stays none when no PIN is needed, so the model can tell that case from a PIN that was typed.
  std::optional<std::string> pin;
  if (needsPin()) {
    // The PIN goes with this call or not at all.
    pin = authoriser_->takePin().value_or("");
    if (!isPinShaped(*pin)) {
      // The same sentence is also filed under "authorised_by", which is how showError() gets it to
      // the authoriser field.
      setError(PharmacyError{kPinShape, {{"authorised_by", kPinShape}}});
      return;
    }
  }
  EnginePharmacyModel& model = model_;
  // With nobody chosen an empty id is sent and the model has to answer for it. The batch and the
  // store come from the level the dialog was opened with, not from an input.
  runTask([&model, who = chosen_.value_or(""), batch = level_.batch.batchId, kind = kind_,
           n = wholeOrZero(quantity_->text().toStdString()), reason = reason_->text().toStdString(),
           store = level_.storeId, pin] { return model.writeOff(who, batch, kind, n, reason, store, pin); });
}

// --- Opening them ---

ReceiveDialog* showReceiveDialog(QWidget* context, EnginePharmacyModel& model, PharmacyAnswer answer) {
  // Taken before the read, so that it turns null if the context is deleted meanwhile.
  QPointer<QWidget> alive(context);
  std::vector<Store> stores;
  std::vector<Supplier> suppliers;
  // Both lists are read under one guard: if either fails there is no value, and no dialog opens
  // with half its choices.
  const bool read = guardedNow(context, [&] {
                      stores = model.stores();
                      suppliers = model.suppliers();
                    }).has_value();
  return opened<ReceiveDialog>(context, alive, read,
                               [&] { return new ReceiveDialog(model, std::move(stores), std::move(suppliers), context); },
                               std::move(answer));
}

// The drug may be none, in which case the dialog opens with an empty drug field. The stores are
// moved into the dialog, which works because opened() calls the maker at most once.
TransferDialog* showTransferDialog(QWidget* context, EnginePharmacyModel& model, PharmacyAnswer answer,
                                   const std::optional<CatalogDrug>& drug) {
  QPointer<QWidget> alive(context);
  std::vector<Store> stores;
  const bool read = guardedNow(context, [&] { stores = model.stores(); }).has_value();
  return opened<TransferDialog>(context, alive, read,
                                [&] { return new TransferDialog(model, std::move(stores), drug, context); },
                                std::move(answer));
}

WriteOffDialog* showWriteOffDialog(QWidget* context, const BatchLevel& level, const std::string& title,
                                   EnginePharmacyModel& model, PharmacyAnswer answer) {
  QPointer<QWidget> alive(context);
  std::vector<StaffUser> authorisers;
  // Only staff returned for this permission are offered as authorisers, and they are read anew at
  // each opening.
  const bool read = guardedNow(context, [&] { authorisers = model.staff("pharmacy.stock.adjust"); }).has_value();
  return opened<WriteOffDialog>(context, alive, read,
                                [&] { return new WriteOffDialog(model, level, title, std::move(authorisers), context); },
                                std::move(answer));
}

}  // namespace morvanta::pharmacy
