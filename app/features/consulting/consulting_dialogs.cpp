/*
 * Builds the small forms in which a clinician writes to a record, and the diagnosis search that
 * two of them embed. A constructor lays out the inputs, and save() copies them into values and
 * hands runSave a call on the model. When that call succeeds, the completion stores the outcome
 * first and then accepts, because the show functions read the outcome from the closed dialog to
 * build their answer. The diagnosis search works the other way round: it reports a proposed list
 * to its owner and shows it as chosen only when the owner passes it back through setDiagnoses.
 */
#include "features/consulting/consulting_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/text.h"
#include "features/consulting/consulting_rules.h"
#include "features/consulting/consulting_widgets.h"
#include "features/reception/reception_rules.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"

namespace morvanta::inline consulting {

namespace {

// A combo box answers with its current item's data, not the label on show, so "No ward asked for"
// reads as empty text. Any other kind of widget also reads as empty.
QString inputText(QWidget* input) {
  if (auto* line = qobject_cast<QLineEdit*>(input)) return line->text();
  if (auto* lines = qobject_cast<QPlainTextEdit*>(input)) return lines->toPlainText();
  if (auto* choice = qobject_cast<QComboBox*>(input)) return choice->currentData().toString();
  return {};
}

// Blank is judged on the trimmed text, but what is returned is the text as typed: three spaces
// give nullopt, while " rest " keeps both its spaces.
std::optional<std::string> present(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return text.toStdString();
}

// The answer is true only when the dialog was accepted and its save had gone through; closing or
// cancelling gives false. D needs a saved() that its completion sets before accept().
template <class D>
D* openSaving(D* dialog, SavedAnswer answer) {
  return openAnswering(dialog, std::move(answer), [](const D& d, bool accepted) { return accepted && d.saved(); });
}

}  // namespace

// --- DiagnosisPicker ---

DiagnosisPicker::DiagnosisPicker(EngineConsultingModel& model, std::vector<Diagnosis> diagnoses, Changed onChanged,
                                 std::optional<QString> error, QWidget* parent)
    : QWidget(parent), model_(model), chosen_(std::move(diagnoses)), onChanged_(std::move(onChanged)) {
  setObjectName("diagnosis.picker");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(formFieldLabel("Diagnosis (ICD-10)"));
  search_ = new QLineEdit;
  search_->setObjectName("diagnosis.search");
  search_->setPlaceholderText("Search by code, term or synonym: malaria, typhoid, I10");
  search_->addAction(coloured(Icon::of(Mark::search), qColour(status::slate), 16), QLineEdit::LeadingPosition);
  column->addWidget(search_);
  error_ = fieldMessageLabel("diagnosis.error");
  column->addWidget(error_);
  // Needs error_ from just above, and hides the label when the caller passed no error.
  setError(error);

  resultsArea_ = new QScrollArea;
  resultsArea_->setObjectName("diagnosis.results");
  resultsArea_->setWidgetResizable(true);
  resultsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  resultsArea_->setMaximumHeight(160);
  // The dot in the object name is escaped because an unescaped one would start a class selector,
  // and the border would then miss this widget.
  resultsArea_->setStyleSheet("QScrollArea#diagnosis\\.results { border: 1px solid " + hexOf(colour::rule) + "; border-radius: 6px; }");
  auto* resultsBox = new QWidget;
  resultsColumn_ = new QVBoxLayout(resultsBox);
  resultsColumn_->setContentsMargins(0, 0, 0, 0);
  resultsColumn_->setSpacing(0);
  resultsColumn_->setAlignment(Qt::AlignTop);
  resultsArea_->setWidget(resultsBox);
  resultsArea_->hide();
  column->addWidget(resultsArea_);
  noMatch_ = fieldMessageLabel("diagnosis.none");
  noMatch_->setText("No ICD-10 code matches. Try another word, a synonym or the code.");
  noMatch_->setStyleSheet("color: " + hexOf(status::slate) + ";");
  noMatch_->hide();
  column->addWidget(noMatch_);

  chipsBox_ = new QWidget;
  chips_ = new FlowLayout(chipsBox_, 6);
  chips_->setContentsMargins(0, 4, 0, 0);
  column->addWidget(chipsBox_);
  // Draws the starting list without calling onChanged_. Owners rely on that: their callbacks use
  // the pointer to this picker, which they have not yet assigned while this constructor runs.
  showChips();

  connect(search_, &QLineEdit::textChanged, this, &DiagnosisPicker::search);
}

// Redraws the chips and reports nothing, so an owner can call it from inside its own change
// callback without starting a loop.
void DiagnosisPicker::setDiagnoses(std::vector<Diagnosis> diagnoses) {
  chosen_ = std::move(diagnoses);
  showChips();
}

void DiagnosisPicker::setError(const std::optional<QString>& error) {
  error_->setText(error.value_or(QString()));
  error_->setVisible(error.has_value());
}

void DiagnosisPicker::search(const QString& text) {
  // Blank text drops the old results without asking the model. The empty list then hides both the
  // results and the no-match line.
  if (text.trimmed().isEmpty()) {
    results_.clear();
  } else {
    std::optional<std::vector<Icd10Code>> found = guardedNow(this, [&] { return model_.searchIcd10(text.toStdString()); });
    // A search that gave no answer counts as an empty list, so rows from the previous text don't
    // stay on show under the new one.
    results_ = found ? std::move(*found) : std::vector<Icd10Code>{};
  }
  showResults();
}

// Works out the list with this code added and offers it to the owner. chosen_ is not changed here;
// that happens when the owner calls setDiagnoses.
void DiagnosisPicker::pick(const Icd10Code& code) {
  std::vector<Diagnosis> next = withDiagnosis(chosen_, code);
  // A pick that changes nothing stops here: the owner is not called, and the search text and
  // results stay as they are.
  if (next == chosen_) return;
  // The owner hands the new list back; the search starts afresh.
  if (onChanged_) onChanged_(next);
  // Clearing the text fires textChanged, which runs search with empty text, and that is what
  // empties and hides the result list.
  search_->clear();
  // The clicked result goes with the list: the search takes the next code.
  search_->setFocus(Qt::OtherFocusReason);
}

void DiagnosisPicker::showResults() {
  clearLayout(resultsColumn_);
  // Starts at 2 for the one-pixel border above and below, then adds each row's height. Three rows
  // of 30 make 92; six would make 182 and are held at 160, where the area scrolls.
  int tall = 2;
  for (const Icd10Code& code : results_) {
    // The first line is the code and the term. The synonyms, if there are any, follow on a second
    // line, joined with commas.
    QString text = qs(code.code + "  " + code.term);
    const std::vector<std::string> synonyms = synonymsOf(code.synonyms);
    if (!synonyms.empty()) {
      std::string line;
      for (const std::string& s : synonyms) line += (line.empty() ? "" : ", ") + s;
      text += "\n" + qs(line);
    }
    auto* row = new QPushButton(text);
    row->setObjectName(qs("diagnosis.result." + code.code));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet("QPushButton { text-align: left; border: none; border-bottom: 1px solid " + hexOf(colour::rule) + ";"
                       " padding: 6px 10px; background: " + hexOf(colour::white) + "; } QPushButton:hover { background: " + hexOf(colour::hover) + "; }");
    // The row keeps its own copy of the code, because results_ is replaced by the next search
    // while the loop variable only refers into it.
    connect(row, &QPushButton::clicked, this, [this, code] { pick(code); });
    resultsColumn_->addWidget(row);
    tall += row->sizeHint().height();
  }
  // As tall as the results, scrolling past 160 pixels.
  resultsArea_->setFixedHeight(std::min(160, tall));
  resultsArea_->setVisible(!results_.empty());
  // Having nothing typed is not a failed search, so the line needs both an empty result and some
  // text other than spaces.
  noMatch_->setVisible(results_.empty() && !search_->text().trimmed().isEmpty());
}

// Rebuilds the chips from chosen_, which is the one source for their order, their labels and which
// of them is checked.
void DiagnosisPicker::showChips() {
  clearLayout(chips_);
  for (const Diagnosis& d : chosen_) {
    auto* chip = new Chip(qs(d.code + " " + d.term + (d.primary ? " \u00B7 primary" : "")), true, true);
    // Set before toggled is connected below, so drawing the primary chip can't be mistaken for a
    // click and reported to the owner.
    chip->setChecked(d.primary);
    chip->setToolTip(d.primary ? "The primary diagnosis" : "Make primary");
    // A copy for the two handlers: d refers into chosen_, which setDiagnoses replaces while the
    // handlers are still connected.
    const std::string code = d.code;
    // The new check state is not read. A toggle in either direction asks for this code as primary,
    // and the checks are set afresh from the list when the owner hands it back.
    connect(chip, &Chip::toggled, this, [this, code] {
      if (onChanged_) onChanged_(withPrimary(chosen_, code));
    });
    connect(chip, &Chip::removed, this, [this, code] {
      if (onChanged_) onChanged_(withoutDiagnosis(chosen_, code));
    });
    auto* holder = new QWidget;
    holder->setObjectName(qs("diagnosis.chip." + d.code));
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(chip);
    chips_->addWidget(holder);
  }
  chipsBox_->setVisible(!chosen_.empty());
}

// --- ClinicalFormDialog ---

void ClinicalFormDialog::showError(const std::optional<BillingError>& error) {
  // Kept as well as shown, so the last error can be read later. Passing nullopt clears it and
  // leaves both the general message and the field lookup below empty.
  error_ = error;
  showMessages(error ? std::optional<std::string>(error->message) : std::nullopt,
               [&](const std::string& key) { return error ? error->field(key) : std::nullopt; });
}

// --- OrderDialog ---

OrderDialog::OrderDialog(EngineConsultingModel& model, std::optional<std::string> causation, std::string kind,
                         std::string visitId, QWidget* parent)
    : ClinicalFormDialog(model, qs(orderKindLabel(kind)), "order", 560, parent),
      causation_(std::move(causation)),
      kind_(std::move(kind)),
      visitId_(std::move(visitId)) {
  QVBoxLayout* f = form();
  // The form reads the member because the parameter has been moved from by now. The title could
  // still use the parameter, since the base class is initialised before the members.
  const std::string& k = kind_;
  // Picks the inputs for the kind. The keys given to textField are the names under which save
  // passes the text to orderDetail, so a key changed here must change there too. A kind that
  // matches no branch gets only the shared parts below.
  if (k == "prescription") {
    f->addWidget(drugField());
    f->addWidget(sideBySide({textField("Dose", "dose", "500 mg", 1),
                             textField("Frequency", "frequency", "Three times daily", 1)}));
    f->addWidget(sideBySide({textField("Route", "route", "oral", 1), textField("Duration (days)", "duration_days", {}, 1),
                             textField("Quantity", "quantity", {}, 1)}));
  } else if (serviceModuleFor(k)) {
    f->addWidget(serviceField());
    f->addWidget(textField("Notes for the department", "notes", {}, 2));
    // Only a laboratory order gets the urgent box. For the other kinds urgent_ stays null, which
    // save tests before reading it and sends "routine".
    if (k == "lab") {
      urgent_ = new QCheckBox("Urgent");
      urgent_->setObjectName("order.urgent");
      f->addWidget(urgent_);
      QLabel* sub = formFieldLabel("The laboratory takes it before routine tests.");
      sub->setContentsMargins(24, 0, 0, 0);
      f->addWidget(sub);
    }
  } else if (k == "referral") {
    f->addWidget(textField("Referred to", "to", "Facility or clinician", 1));
    f->addWidget(textField("Reason for referral", "reason", {}, 3));
  } else if (k == "follow_up") {
    f->addWidget(textField("Follow-up on (YYYY-MM-DD)", "on", {}, 1));
    f->addWidget(textField("Reason", "reason", "Review of blood pressure", 1));
  } else if (k == "admission") {
    f->addWidget(wardField());
    f->addWidget(textField("Reason for admission", "reason", {}, 2));
  } else if (k == "nursing") {
    f->addWidget(textField("Instruction", "instruction", {}, 3));
  }

  f->addWidget(errorLine());
  // Built hidden for every kind, and revealed by showError when the engine asks for an override
  // reason.
  allergyPanel_ = new QFrame;
  allergyPanel_->setObjectName("order.allergyCheck");
  allergyPanel_->setStyleSheet("QFrame#order\\.allergyCheck { background: " + rgbaOf(status::red, 0.06) +
                               "; border: 1px solid " + hexOf(status::red) + "; border-radius: 8px; }");
  auto* panel = new QVBoxLayout(allergyPanel_);
  panel->setContentsMargins(12, 10, 12, 12);
  panel->setSpacing(6);
  QLabel* heading = plainLabel("Allergy check");
  heading->setStyleSheet("font-weight: 700; color: " + hexOf(status::red) + "; border: none;");
  panel->addWidget(heading);
  allergySentence_ = plainLabel({}, "order.allergyCheck.text");
  allergySentence_->setWordWrap(true);
  allergySentence_->setStyleSheet("border: none;");
  panel->addWidget(allergySentence_);
  // Must exist before the drug can change, since drugTyped and chooseDrug both clear it without a
  // test. The drug field is connected earlier, but nothing writes to it during construction.
  override_ = new QLineEdit;
  override_->setObjectName("order.override");
  // Two keys are in play: "override" is where save finds the typed text, and "override_reason" is
  // the field name under which an error about it arrives.
  texts_["override"] = override_;
  panel->addWidget(field("Override reason (required, recorded on the order)", override_, "override_reason"));
  allergyPanel_->hide();
  f->addWidget(allergyPanel_);
  finish("Raise order", "order.save");

  if (serviceModuleFor(k)) {
    std::optional<std::vector<CatalogService>> all = guardedNow(this, [&] { return model_.services(); });
    // If the catalogue can't be read the list is empty, and the chooser keeps just its first
    // entry, so the order can still be raised as a record only.
    services_ = servicesFor(k, all.value_or(std::vector<CatalogService>{}));
    for (const CatalogService& s : services_) service_->addItem(qs(s.code + "  " + s.name), qs(s.serviceId));
  }
}

// Makes an input and files it in texts_ under its key, the same key that names the widget and its
// field for errors. More than one line gives a growing box: 3 lines make GrowingTextEdit(3, 7).
// One line gives a plain line edit.
QWidget* OrderDialog::textField(const QString& label, const std::string& key, const QString& hint, int lines) {
  QWidget* input;
  if (lines > 1) {
    auto* edit = new GrowingTextEdit(lines, lines + 4);
    edit->setPlaceholderText(hint);
    input = edit;
  } else {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(hint);
    // A hint for on-screen keyboards only. It doesn't stop letters from a physical keyboard, so
    // save can still meet a quantity that is not a number.
    if (key == "duration_days" || key == "quantity") edit->setInputMethodHints(Qt::ImhDigitsOnly);
    input = edit;
  }
  input->setObjectName(qs("order." + key));
  texts_[key] = input;
  return field(label, input, key);
}

// A key this kind of order has no field for reads as empty text rather than failing.
QString OrderDialog::textOf(const std::string& key) const {
  const auto it = texts_.find(key);
  return it == texts_.end() ? QString() : inputText(it->second);
}

// Writes to single-line inputs only. An unknown key, or one held by a text box or a chooser, is
// left alone without complaint.
void OrderDialog::setText(const std::string& key, const QString& text) {
  const auto it = texts_.find(key);
  if (it == texts_.end()) return;
  if (auto* line = qobject_cast<QLineEdit*>(it->second)) line->setText(text);
}

QWidget* OrderDialog::drugField() {
  auto* picker = new QWidget;
  picker->setObjectName("order.drugPicker");
  auto* column = new QVBoxLayout(picker);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  auto* drug = new QLineEdit;
  drug->setObjectName("order.drug");
  drug->setPlaceholderText("Type to search the formulary");
  // Filed by hand because this field doesn't go through textField; without it save would send no
  // drug text and chooseDrug could not fill in the label.
  texts_["drug"] = drug;
  column->addWidget(field("Drug", drug, "drug"));
  drugOptions_ = new QFrame;
  drugOptions_->setObjectName("order.drugOptions");
  drugOptions_->setStyleSheet("QFrame#order\\.drugOptions { border: 1px solid " + hexOf(colour::rule) + "; border-radius: 6px; }");
  // Constructing the layout with the frame as parent installs it there, which is why the code
  // reaches it through layout() from here on.
  new QVBoxLayout(drugOptions_);
  drugOptions_->layout()->setContentsMargins(0, 0, 0, 0);
  drugOptions_->layout()->setSpacing(0);
  drugOptions_->hide();
  column->addWidget(drugOptions_);
  drugNote_ = formFieldLabel(qs(drugNote(std::nullopt)));
  drugNote_->setObjectName("order.drugNote");
  column->addWidget(drugNote_);
  connect(drug, &QLineEdit::textChanged, this, &OrderDialog::drugTyped);
  return picker;
}

QWidget* OrderDialog::wardField() {
  // The facility's wards by name, so that the ward asked for is one the nurses can admit to.
  auto* ward = new QComboBox;
  ward->setObjectName("order.ward");
  ward->addItem("No ward asked for", QString());
  std::optional<std::vector<CatalogWard>> wards = guardedNow(this, [&] { return model_.wards(); });
  for (const CatalogWard& w : wards.value_or(std::vector<CatalogWard>{})) {
    // The item's data is the ward's name, not an id, so the order's detail carries the name
    // itself. Wards that are not active are left out.
    if (w.active) ward->addItem(qs(w.name), qs(w.name));
  }
  // A chooser can sit among the text inputs because inputText reads its data; the first entry's
  // empty data then means that no ward was asked for.
  texts_["ward"] = ward;
  return field("Ward (optional)", ward, "ward");
}

QWidget* OrderDialog::serviceField() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  // Kept out of texts_: the chosen service travels as serviceId on the request, not as part of the
  // typed detail.
  service_ = new QComboBox;
  service_->setObjectName("order.service");
  service_->addItem("No catalogue service (record only)", QString());
  column->addWidget(field(qs(orderKindLabel(kind_)) + " from the catalogue", service_));
  column->addWidget(formFieldLabel("A service with a price is charged to the visit as soon as the order is raised."));
  return box;
}

// Runs on each change of the drug text, whether typed or set by chooseDrug. It keeps the chosen
// drug in step with the text and refreshes the suggestions.
void OrderDialog::drugTyped(const QString& text) {
  // A reason given for one drug's allergy never travels with another drug.
  override_->clear();
  // chooseDrug is writing the label itself. Going on would search for the drug just chosen and
  // open the list again.
  if (choosing_) return;
  // Any departure from the exact label drops the choice, even one added letter, so the request
  // can't carry the id of one drug beside the name of another.
  if (chosenDrug_ && text != qs(ControlPlane::drugLabel(*chosenDrug_))) {
    chosenDrug_.reset();
    drugNote_->setText(qs(drugNote(std::nullopt)));
  }
  std::vector<CatalogDrug> options;
  // Two characters after trimming are the least worth a search: " a" counts as one and only closes
  // the list. A failed search closes it in the same way.
  if (text.trimmed().size() >= 2) {
    std::optional<std::vector<CatalogDrug>> found = guardedNow(this, [&] { return model_.searchDrugs(text.toStdString()); });
    if (found) options = std::move(*found);
  }
  showDrugOptions(options);
}

void OrderDialog::showDrugOptions(const std::vector<CatalogDrug>& found) {
  // A few lines under the field: a longer list would push the dialog's
  // buttons out of sight. More typing narrows it.
  constexpr std::size_t kShown = 6;
  clearLayout(drugOptions_->layout());
  // The smaller of the two sizes keeps the range inside the list: 3 found gives 3 rows, and 20
  // found gives 6 rows with the line about more matches below.
  const std::vector<CatalogDrug> drugs(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(std::min(kShown, found.size())));
  for (const CatalogDrug& d : drugs) {
    auto* option = new QPushButton(qs(ControlPlane::drugLabel(d)));
    option->setObjectName(qs("order.drugOption." + d.drugId));
    option->setFlat(true);
    option->setCursor(Qt::PointingHandCursor);
    option->setStyleSheet("QPushButton { text-align: left; border: none; border-bottom: 1px solid " + hexOf(colour::rule) + ";"
                          " padding: 6px 10px; background: " + hexOf(colour::white) + "; } QPushButton:hover { background: " + hexOf(colour::hover) + "; }");
    // The button holds its own copy of the drug, as the list built in this call is gone by the
    // time of the click.
    connect(option, &QPushButton::clicked, this, [this, d] { chooseDrug(d); });
    drugOptions_->layout()->addWidget(option);
  }
  if (found.size() > kShown) {
    // The formulary answers at most twenty: no count that could be short.
    QLabel* more = formFieldLabel("More match: type more of the name.");
    more->setObjectName("order.drugOptions.more");
    more->setContentsMargins(10, 4, 10, 4);
    drugOptions_->layout()->addWidget(more);
  }
  drugOptions_->setVisible(!drugs.empty());
  // The list changes the height of the form on opening and on closing, so the dialog is refitted
  // in both cases.
  fitToContent();
}

// Takes a drug from the suggestions: remembers it, writes its label, fills blank inputs from its
// defaults and closes the list.
void OrderDialog::chooseDrug(const CatalogDrug& drug) {
  chosenDrug_ = drug;
  // Cleared here as well as in drugTyped, because setText sends no signal when the field already
  // reads exactly as the label, and drugTyped would then not run.
  override_->clear();
  // Holds off the search in drugTyped just for the line below. The signal arrives inside setText,
  // so the flag can drop straight after it.
  choosing_ = true;
  setText("drug", qs(ControlPlane::drugLabel(drug)));
  choosing_ = false;
  // Defaults go only into blank inputs; a dose or route already there stays as it is.
  if (textOf("dose").trimmed().isEmpty() && drug.defaultDose) setText("dose", qs(*drug.defaultDose));
  if (textOf("route").trimmed().isEmpty() && drug.route) setText("route", qs(*drug.route));
  drugNote_->setText(qs(drugNote(chosenDrug_)));
  showDrugOptions({});
}

// The message moves into the panel, so the ordinary error line is hidden to avoid showing it
// twice. The button's new text says what saving now means.
void OrderDialog::showAllergyCheck() {
  errorLine()->hide();
  allergyPanel_->show();
  saveButton()->setText("Prescribe despite the allergy");
  fitToContent();
}

void OrderDialog::showError(const std::optional<BillingError>& error) {
  // An error on this field is the sign that the order met an allergy. The flag is not reset
  // afterwards, so later errors in this dialog also appear in the panel, and each later save sends
  // the override reason.
  if (error && error->field("override_reason")) allergyCheck_ = true;
  // Comes before the panel is shown, since showAllergyCheck hides the error line and this call
  // deals with the messages first.
  ClinicalFormDialog::showError(error);
  if (!allergyCheck_) return;
  allergySentence_->setText(error ? qs(error->message) : QString());
  showAllergyCheck();
}

// Gathers the inputs into a request and raises it. If it is refused over an allergy, the dialog
// stays open, showError reveals the panel, and the next press sends the same form with the reason
// added.
void OrderDialog::save() {
  std::map<std::string, std::string> typed;
  for (const auto& [key, input] : texts_) typed[key] = inputText(input).toStdString();
  OrderRequest request;
  request.kind = kind_;
  request.urgency = urgent_ && urgent_->isChecked() ? "urgent" : "routine";
  request.detail = orderDetail(kind_, typed);
  // Without a pick from the list only the typed drug text goes, inside the detail, and drugId
  // stays unset.
  if (chosenDrug_) request.drugId = chosenDrug_->drugId;
  if (service_ && !service_->currentData().toString().isEmpty()) {
    request.serviceId = service_->currentData().toString().toStdString();
  }
  // Sent only once the allergy check has come up; before that the field is hidden and the request
  // carries no override at all.
  if (allergyCheck_) request.overrideReason = trimWhiteSpace(typed["override"]);
  request.causationId = causation_;
  // A local reference lets the save call capture the model without capturing the dialog. The visit
  // and the request go in as copies, so later edits to the form don't reach them.
  EngineConsultingModel& model = model_;
  runSave([&model, visitId = visitId_, request] { return model.raiseOrder(visitId, request); },
          [this](RaisedOrder raised) {
            // Stored before accept(), because the answer given to the opener is taken from
            // raised() once the dialog closes.
            raised_ = std::move(raised);
            accept();
          });
}

OrderDialog* showOrderDialog(QWidget* context, EngineConsultingModel& model, const std::optional<std::string>& causation,
                             const std::string& kind, const std::string& visitId, OrderAnswer answer) {
  // A dialog that was not accepted answers nullopt, so the opener can tell a cancelled order from
  // a raised one.
  return openAnswering(new OrderDialog(model, causation, kind, visitId, context), std::move(answer),
                       [](const OrderDialog& d, bool accepted) { return accepted ? d.raised() : std::nullopt; });
}

// --- AmendNoteDialog ---

AmendNoteDialog::AmendNoteDialog(EngineConsultingModel& model, NoteWithHistory note, QWidget* parent)
    : ClinicalFormDialog(model, "Amend the note", "amend", 600, parent),
      note_(std::move(note)),
      diagnoses_(note_.diagnoses()) {
  QVBoxLayout* f = form();
  QLabel* intro = formFieldLabel(
      "The note as written stays on the record; the amendment is a new version with your name, the time and the "
      "reason.");
  f->addWidget(intro);
  const std::map<std::string, std::string> start = currentSections(note_);
  for (const NoteSection& s : noteSections()) {
    auto* edit = new GrowingTextEdit(2, 2);
    edit->setObjectName(QString("amend.") + s.key);
    // at() throws on a missing key, so currentSections has to supply an entry, even an empty one,
    // for each section in noteSections.
    edit->setPlainText(qs(start.at(s.key)));
    sections_[s.key] = edit;
    f->addWidget(field(s.label, edit, s.key));
  }
  // The callback uses picker_, which is assigned only after the constructor returns. That holds
  // because the picker reports changes on user action, not while it is being built.
  picker_ = new DiagnosisPicker(model_, diagnoses_, [this](const std::vector<Diagnosis>& next) {
    diagnoses_ = next;
    picker_->setDiagnoses(diagnoses_);
  });
  f->addWidget(picker_);
  reason_ = new QLineEdit;
  reason_->setObjectName("amend.reason");
  f->addWidget(field("Reason for the amendment (required)", reason_, "reason"));
  finish("Save amendment", "amend.save");
}

void AmendNoteDialog::showError(const std::optional<BillingError>& error) {
  ClinicalFormDialog::showError(error);
  // The picker has its own error label and isn't wrapped by field(), so a message about the
  // diagnoses has to be handed to it here. With no such message, an earlier one is cleared.
  const std::optional<std::string> message = error ? error->field("diagnoses") : std::nullopt;
  picker_->setError(message ? std::optional(qs(*message)) : std::nullopt);
}

void AmendNoteDialog::save() {
  // The keys must be among those in noteSections, which filled sections_; at() throws for any
  // other. The order of the five values is that of the members of NoteSections.
  const auto text = [&](const char* key) { return inputText(sections_.at(key)).toStdString(); };
  NoteSections sections{text("presenting_complaint"), text("history"), text("examination"), text("assessment"),
                        text("plan")};
  // Free text alone is optional: when blank it goes as nullopt, while the five sections above go
  // as typed even when empty.
  const std::optional<std::string> freeText = present(inputText(sections_.at("free_text")));
  EngineConsultingModel& model = model_;
  runSave(
      [&model, noteId = note_.note.noteId, diagnoses = diagnoses_, freeText, reason = reason_->text().toStdString(),
       sections] { model.amendNote(noteId, diagnoses, freeText, reason, sections); },
      [this](bool) {
        // Set before accept(), as openSaving reads saved() to decide its answer. The other
        // completions in this code keep the same order.
        saved_ = true;
        accept();
      });
}

AmendNoteDialog* showAmendNoteDialog(QWidget* context, EngineConsultingModel& model, const NoteWithHistory& note,
                                     SavedAnswer answer) {
  return openSaving(new AmendNoteDialog(model, note, context), std::move(answer));
}

// --- AttachDocumentDialog ---

AttachDocumentDialog::AttachDocumentDialog(EngineConsultingModel& model, std::string patientId, QWidget* parent)
    : ClinicalFormDialog(model, "Attach a document", "document", 480, parent), patientId_(std::move(patientId)) {
  QVBoxLayout* f = form();
  kind_ = new QComboBox;
  kind_->setObjectName("document.kind");
  for (const DocumentKind& k : documentKinds()) kind_->addItem(k.label, QString(k.kind));
  // Starts on "other", found by its data, so reordering or relabelling the kinds doesn't shift the
  // default.
  kind_->setCurrentIndex(kind_->findData(QString("other")));
  f->addWidget(field("Kind", kind_));
  title_ = new QLineEdit;
  title_->setObjectName("document.title");
  f->addWidget(field("Title", title_, "title"));
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  pick_ = button(ButtonKind::outlined, "Choose file", "document.pick");
  row->addWidget(pick_);
  file_ = plainLabel("No file chosen", "document.file");
  file_->setWordWrap(true);
  row->addWidget(file_, 1);
  f->addLayout(row);
  connect(pick_, &QPushButton::clicked, this, &AttachDocumentDialog::pick);
  finish("Attach", "document.save");
}

void AttachDocumentDialog::pick() {
  // Ignores the click while a save or an earlier file choice is still going on, as both use the
  // same saving state.
  if (saving()) return;
  // Marks the dialog as busy while the file dialog is up; the callback below lifts it again before
  // it looks at the result.
  setSaving(true);
  pick_->setEnabled(false);
  QPointer<AttachDocumentDialog> self(this);
  EngineConsultingModel* model = &model_;
  // The file dialog opens after the click has returned, as a save runs.
  QTimer::singleShot(0, &model_, [self, model] {
    auto call = [model] { return model->pickFile(); };
    auto outcome = attemptClinical(call);
    // The dialog may have been deleted or closed while the file was being chosen. The result is
    // then dropped without touching any widget.
    if (!self || !self->isVisible()) return;
    self->setSaving(false);
    self->pick_->setEnabled(true);
    if (outcome.error) {
      self->showError(outcome.error);
      return;
    }
    // The outer value says the call worked and the inner one says a file was chosen. Cancelling
    // leaves an earlier file, its label and any message as they were.
    if (!*outcome.value) return;
    self->showError(std::nullopt);
    self->picked_ = std::move(**outcome.value);
    // The file's name serves as a title only when none was typed. The label beside the button
    // reads like "scan.pdf (application/pdf)".
    if (self->title_->text().trimmed().isEmpty()) self->title_->setText(qs(self->picked_->name));
    self->file_->setText(qs(self->picked_->name + " (" + self->picked_->mediaType + ")"));
  });
}

void AttachDocumentDialog::save() {
  // Checked here because the call below copies *picked_, which needs a value. The error names no
  // field, so it shows as a general message.
  if (!picked_) {
    showError(BillingError{"Choose a file first.", {}});
    return;
  }
  pick_->setEnabled(false);
  EngineConsultingModel& model = model_;
  runSave([&model, patientId = patientId_, file = *picked_, kind = kind_->currentData().toString().toStdString(),
           title = title_->text().toStdString()] { return model.attachDocument(patientId, file, kind, title); },
          [this](EventEnvelope) {
            saved_ = true;
            accept();
          });
}

AttachDocumentDialog* showAttachDocumentDialog(QWidget* context, EngineConsultingModel& model,
                                               const std::string& patientId, SavedAnswer answer) {
  return openSaving(new AttachDocumentDialog(model, patientId, context), std::move(answer));
}

// --- VitalsDialog ---

VitalsDialog::VitalsDialog(EngineConsultingModel& model, const std::vector<Vital>& previous, std::string visitId,
                           QWidget* parent)
    : ClinicalFormDialog(model, "Record vitals", "vitals", 800, parent), visitId_(std::move(visitId)) {
  QVBoxLayout* f = form();
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  int i = 0;
  for (const TriageReading& r : triageReadings()) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString("vitals.") + r.key);
    edit->setInputMethodHints(r.decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    fields_[r.key] = edit;
    // Four readings to a row: the sixth, with i at 5, lands in row 1, column 1, counting from
    // zero.
    grid->addWidget(field(r.label, edit), i / 4, i % 4);
    ++i;
  }
  f->addLayout(grid);
  notes_ = new QLineEdit;
  notes_->setObjectName("vitals.notes");
  f->addWidget(field("Notes (optional)", notes_));
  f->addWidget(errorLine());
  // A first set of readings has nothing to compare with, so the caption and table are left out.
  // Otherwise at most the latest five are asked for.
  if (!previous.empty()) {
    QLabel* caption = plainLabel("Previous readings", "vitals.previous");
    caption->setStyleSheet("font-weight: 600;");
    f->addWidget(caption);
    f->addWidget(new VitalsTrendTable(latestReadings(previous, 5)));
  }
  finish("Record vitals", "vitals.save");
}

// Hands over the text of each field, blank ones included; vitalsFrom turns it into readings.
VitalSigns VitalsDialog::readings() const {
  std::map<std::string, std::string> typed;
  for (const auto& [key, edit] : fields_) typed[key] = edit->text().toStdString();
  return vitalsFrom(typed);
}

void VitalsDialog::save() {
  const QString notes = notes_->text().trimmed();
  EngineConsultingModel& model = model_;
  // The notes and readings are captured as the call is built, so they are the values at the press
  // of the button. Notes go trimmed, and blank ones as nullopt.
  runSave(
      [&model, visitId = visitId_, notes = notes.isEmpty() ? std::nullopt : std::optional(notes.toStdString()),
       readings = readings()] { return model.recordVitals(visitId, notes, readings); },
      [this](EventEnvelope) {
        saved_ = true;
        accept();
      });
}

VitalsDialog* showVitalsDialog(QWidget* context, EngineConsultingModel& model, const std::vector<Vital>& previous,
                               const std::string& visitId, SavedAnswer answer) {
  return openSaving(new VitalsDialog(model, previous, visitId, context), std::move(answer));
}

// --- AllergyDialog ---

AllergyDialog::AllergyDialog(EngineConsultingModel& model, std::string patientId, std::optional<std::string> visitId,
                             QWidget* parent)
    : ClinicalFormDialog(model, "Record an allergy", "allergy", 440, parent),
      patientId_(std::move(patientId)),
      visitId_(std::move(visitId)) {
  QVBoxLayout* f = form();
  substance_ = new QLineEdit;
  substance_->setObjectName("allergy.substance");
  f->addWidget(field("Substance", substance_, "substance"));
  reaction_ = new QLineEdit;
  reaction_->setObjectName("allergy.reaction");
  f->addWidget(field("Reaction (optional)", reaction_));
  severity_ = new QComboBox;
  severity_->setObjectName("allergy.severity");
  severity_->addItem("Mild", QString("mild"));
  severity_->addItem("Moderate", QString("moderate"));
  severity_->addItem("Severe", QString("severe"));
  // Index 1 is "Moderate", so inserting an entry above it would change the default.
  severity_->setCurrentIndex(1);
  f->addWidget(field("Severity", severity_));
  finish("Record allergy", "allergy.save");
  substance_->setFocus();
}

void AllergyDialog::save() {
  // The values are positional, and severity comes before reaction although the form asks for them
  // the other way round. The first three are all strings, so swapping them would still compile.
  AllergyEntry entry{substance_->text().toStdString(), severity_->currentData().toString().toStdString(),
                     reaction_->text().toStdString(), visitId_};
  EngineConsultingModel& model = model_;
  runSave([&model, patientId = patientId_, entry] { return model.recordAllergy(patientId, entry); },
          [this](EventEnvelope) {
            saved_ = true;
            accept();
          });
}

AllergyDialog* showAllergyDialog(QWidget* context, EngineConsultingModel& model, const std::string& patientId,
                                 const std::optional<std::string>& visitId, SavedAnswer answer) {
  auto* dialog = openSaving(new AllergyDialog(model, patientId, visitId, context), std::move(answer));
  // Focus is set again now that the dialog has been opened. The name must match the one given in
  // the constructor, because the result of findChild is used without a test.
  dialog->findChild<QLineEdit*>("allergy.substance")->setFocus();
  return dialog;
}

// --- MedicationDialog ---

MedicationDialog::MedicationDialog(EngineConsultingModel& model, std::string patientId,
                                   std::optional<std::string> visitId, QWidget* parent)
    : ClinicalFormDialog(model, "Record a current medication", "medication", 480, parent),
      patientId_(std::move(patientId)),
      visitId_(std::move(visitId)) {
  QVBoxLayout* f = form();
  // Makes one input and files it under its key, which save uses to read it back. The key also
  // names the widget, and showMedicationDialog finds the drug field by that name.
  const auto input = [&](const char* key, const QString& hint) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString("medication.") + key);
    edit->setPlaceholderText(hint);
    fields_[key] = edit;
    return edit;
  };
  f->addWidget(field("Drug", input("drug", {}), "drug"));
  f->addWidget(sideBySide({field("Dose", input("dose", "5 mg")), field("Frequency", input("frequency", "Once daily"))}));
  f->addWidget(sideBySide({field("Route", input("route", "oral")),
                           field("Started on (YYYY-MM-DD, optional)", input("started_on", {}), "started_on")}));
  finish("Record medication", "medication.save");
}

void MedicationDialog::save() {
  const auto text = [&](const char* key) { return fields_.at(key)->text().toStdString(); };
  // Positional, with five strings in a row, so the order must follow MedicationEntry exactly.
  // Inputs left blank go as empty strings.
  MedicationEntry entry{text("drug"), text("dose"), text("frequency"), text("route"), text("started_on"), visitId_};
  EngineConsultingModel& model = model_;
  runSave([&model, patientId = patientId_, entry] { return model.recordMedication(patientId, entry); },
          [this](EventEnvelope) {
            saved_ = true;
            accept();
          });
}

MedicationDialog* showMedicationDialog(QWidget* context, EngineConsultingModel& model, const std::string& patientId,
                                       const std::optional<std::string>& visitId, SavedAnswer answer) {
  auto* dialog = openSaving(new MedicationDialog(model, patientId, visitId, context), std::move(answer));
  dialog->findChild<QLineEdit*>("medication.drug")->setFocus();
  return dialog;
}

// --- AddProblemDialog ---

AddProblemDialog::AddProblemDialog(EngineConsultingModel& model, std::string patientId, QWidget* parent)
    : ClinicalFormDialog(model, "Add a problem", "problem", 520, parent), patientId_(std::move(patientId)) {
  QVBoxLayout* f = form();
  picker_ = new DiagnosisPicker(model_, {}, [this](const std::vector<Diagnosis>& next) {
    // One problem at a time: the latest pick replaces any earlier one.
    chosen_ = next.empty() ? std::nullopt : std::optional(next.back());
    // The picker is given back the single problem kept, so its chips agree with chosen_. Removing
    // the chip empties both. This relies on a new pick standing last in next.
    picker_->setDiagnoses(chosen_ ? std::vector<Diagnosis>{*chosen_} : std::vector<Diagnosis>{});
  });
  f->addWidget(picker_);
  finish("Add problem", "problem.save");
}

void AddProblemDialog::save() {
  // Typing in the search is not enough: until a result is clicked there is no code to record, and
  // the entry below needs one.
  if (!chosen_) {
    showError(BillingError{"Choose a diagnosis from the search.", {}});
    return;
  }
  EngineConsultingModel& model = model_;
  // Only the code and the term go to the problem list; whether the pick was marked primary is left
  // behind.
  runSave([&model, patientId = patientId_, entry = ProblemEntry{chosen_->code, chosen_->term}] {
    return model.addProblem(patientId, entry);
  },
          [this](EventEnvelope) {
            saved_ = true;
            accept();
          });
}

AddProblemDialog* showAddProblemDialog(QWidget* context, EngineConsultingModel& model, const std::string& patientId,
                                       SavedAnswer answer) {
  return openSaving(new AddProblemDialog(model, patientId, context), std::move(answer));
}

}  // namespace morvanta::consulting
