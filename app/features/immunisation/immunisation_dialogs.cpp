/*
 * Collects what the nurse enters in three forms and hands it to the model's write calls. Each
 * save() copies the widgets' values into locals and passes a closure over them to the base form's
 * runner; success sets recorded_, while a refusal comes back as error_ and is shown in the form.
 * The give form alone has to read first: it opens with mayConfirm() answering false, and either
 * loaded() or unreadable() ends the wait. The functions at the end open a form and turn its
 * closing into the bool their caller receives.
 */
#include "features/immunisation/immunisation_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/text.h"
#include "features/immunisation/immunisation_rules.h"
#include "support/decimal_reading.h"
#include "support/plain_widgets.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "theming/theme.h"

namespace morvanta::inline immunisation {

// The view points into whole, so whole must stay a named local until the returned string has been
// made. "  LOT 7 " gives "LOT 7", with the inner space kept; "   " gives none.
std::optional<std::string> text(const QString& typed) {
  const std::string whole = typed.toStdString();
  const std::string_view t = trimWhiteSpaceView(whole);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The factor sets the stored unit. With 1000, "3.25" kg becomes 3250 g; with 10, "50.5" cm becomes
// 505 mm and "12.35" cm becomes 124 mm.
std::optional<std::int64_t> scaled(const QString& typed, std::int64_t factor) {
  return decimalReading(typed.toStdString(), factor);
}

// The lookup answers none for each key, so nothing is put under a control. error_ still keeps the
// whole refusal, its fields included.
void ImmunisationDialog::setSentence(const std::optional<ImmunisationError>& error) {
  error_ = error;
  showMessages(error ? std::optional(error->message) : std::nullopt,
               [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
}

// As soon as a refusal names a field its sentence is dropped, so a form that uses this needs a
// control keyed for each field a refusal can name. Leaving out the withhold reason, for example,
// shows "Choose one." under the box and nothing on the error line.
void ImmunisationDialog::setError(const std::optional<ImmunisationError>& error) {
  error_ = error;
  const std::optional<std::string> line = error && error->fields.empty() ? std::optional(error->message) : std::nullopt;
  showMessages(line, [error](const std::string& key) { return error ? error->field(key) : std::nullopt; });
}

// --- Give ---

GiveDialog::GiveDialog(EngineImmunisationModel& model, std::string patientId, std::string patientName,
                       ScheduledDose dose, QWidget* parent)
    : ImmunisationDialog(qs("Give " + dose.item->vaccineName + ", " + dose.item->doseLabel), "give", model, parent),
      patientId_(std::move(patientId)),
      dose_(std::move(dose)) {
  // From here the dose is read through dose_: the parameter served the title in the base's
  // initialiser and has since been moved from.
  QVBoxLayout* f = form();
  QLabel* first = plainLabel(qs(patientName + " \u00B7 " + routeLabel(dose_.item->route)), "give.patient");
  first->setWordWrap(true);
  first->setStyleSheet("font-weight: 700;");
  f->addWidget(first);

  auto* area = new QWidget;
  // The batch controls have a column of their own, so that loaded() can add them later and they
  // still stand above the site and the note.
  batchArea_ = new QVBoxLayout(area);
  batchArea_->setContentsMargins(0, 0, 0, 0);
  batchArea_->setSpacing(8);
  loadingBar_ = new QProgressBar;
  loadingBar_->setObjectName("give.loading");
  // An empty range makes Qt show a busy bar, as there is no progress to measure.
  loadingBar_->setRange(0, 0);
  loadingBar_->setTextVisible(false);
  loadingBar_->setFixedHeight(4);
  batchArea_->addWidget(loadingBar_);
  f->addWidget(area);

  site_ = textField("give.site", "Left thigh");
  site_->setText(qs(dose_.item->site.value_or("")));
  f->addWidget(field("Site", site_));
  note_ = notesField("give.note", 2);
  f->addWidget(field("Note", note_));
  actions("Record the dose", "give.confirm");
  // mayConfirm() is false at this point because loading_ starts true, so the dose cannot be
  // confirmed before the batches are known.
  setSaving(false);

  // Asked once the dialog is up, so that it opens at once on a slow machine.
  const std::optional<std::string> drug =
      dose_.item->drugId && !dose_.item->drugId->empty() ? dose_.item->drugId : std::nullopt;
  // The drug goes in by value, as the constructor's locals are gone when the timer fires. Inside,
  // failure can be held by reference because it is used only within this one call.
  QTimer::singleShot(0, this, [this, drug] {
    std::string failure;
    std::optional<std::vector<BatchToGive>> batches =
        guardedNow(this, [&] { return model_.batchesToGive(drug); }, [&](const QString& why) { failure = why.toStdString(); });
    // None and an empty list are different answers: none is a failed read, with its cause in
    // failure, while an empty list is a good read that found no batch and leads to the vial's
    // field.
    if (batches) {
      loaded(std::move(*batches));
    } else {
      unreadable(failure);
    }
  });
}

void GiveDialog::unreadable(const std::string& cause) {
  // Not the vial's field: a session that could not be read is not a day
  // without one, and a dose typed from the vial would be recorded off it.
  unread_ = true;
  // Loading is over, yet mayConfirm() stays false through unread_, and nothing here sets that
  // back. The nurse goes on by opening the dialog again.
  loading_ = false;
  loadingBar_->hide();
  showError(ImmunisationError{"Today's sessions could not be read: " + cause + ". Close this and try again.", {}});
  setSaving(saving());
}

void GiveDialog::loaded(std::vector<BatchToGive> batches) {
  batches_ = std::move(batches);
  // Set by hand to match the box's first row: the box reaches index 0 before its signal is
  // connected, so the handler does not run for it.
  chosen_ = batches_.empty() ? std::nullopt : std::optional(batchKey(batches_.front()));
  loading_ = false;
  loadingBar_->hide();
  if (batches_.empty()) {
    QLabel* warning = plainLabel(
        "No session's vaccine has reached this machine today. Type the batch number from the vial; the stock is put "
        "right at the next count.",
        "give.noSession");
    warning->setWordWrap(true);
    warning->setStyleSheet("color: " + hexOf(colour::amberDeepest) + "; background: " + hexOf(colour::amberTint) + "; border-radius: 6px; padding: 8px;");
    batchArea_->addWidget(warning);
    // Made only in this branch. A null vial_ therefore means the batches came from a session, or
    // are not in yet, and save() and the focus step below rely on that.
    vial_ = textField("give.vial");
    batchArea_->addWidget(field("Batch number on the vial", vial_, "batch"));
  } else {
    auto* box = new QComboBox;
    box->setObjectName("give.batch");
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each row carries its batch's key as data, so the choice is kept by key and not by position.
    for (const BatchToGive& b : batches_) box->addItem(qs(batchEntryText(b.batch)), qs(batchKey(b)));
    box->setCurrentIndex(0);
    connect(box, &QComboBox::currentIndexChanged, this, [this, box](int i) {
      chosen_ = i >= 0 ? std::optional(box->itemData(i).toString().toStdString()) : std::nullopt;
    });
    batchArea_->addWidget(field("Batch from today's session", box, "batch"));
  }
  // Both calls repeat values that have not changed. What has changed is around them: the batch
  // control is now on the form and loading_ is false.
  showError(error_);
  setSaving(saving());
  // The new controls show on the next turn of the loop; the dialog takes
  // their height then. The batch comes first on the form: the keyboard goes
  // there from the site it opened in, unless the nurse has begun on the site.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) return;
    fitToContent();
    // The keyboard is left alone once the nurse has moved to another control or edited the site.
    if (focusWidget() != site_ || site_->isModified()) return;
    QWidget* batch = vial_ ? static_cast<QWidget*>(vial_) : findChild<QComboBox*>("give.batch");
    if (batch) batch->setFocus(Qt::OtherFocusReason);
  });
}

// Differs from setError() in which refusals lose their sentence: only those naming "batch". One
// that names just the route keeps its sentence on the error line.
void GiveDialog::showError(const std::optional<ImmunisationError>& error) {
  error_ = error;
  // A message for the batch stands under the batch control; the route and
  // the vaccine have no control here, so their sentence is all there is.
  const bool underBatch = error && error->fields.contains("batch");
  showMessages(error && !underBatch ? std::optional(error->message) : std::nullopt,
               [error](const std::string& key) { return error ? error->field(key) : std::nullopt; });
}

void GiveDialog::save() {
  // Points into batches_, so what is needed from it is copied below before the record is handed
  // over.
  const BatchToGive* batch = nullptr;
  for (const BatchToGive& b : batches_) {
    if (chosen_ && batchKey(b) == *chosen_) batch = &b;
  }
  const std::optional<std::string> vial = vial_ ? text(vial_->text()) : std::nullopt;
  // Checked before anything is sent, so the dialog stays open with the entries as they were.
  if (!batch && !vial) {
    showError(ImmunisationError{"Choose the batch, or type the batch number from the vial.",
                                {{"batch", "Choose or type one."}}});
    return;
  }
  // The model's address and the values are taken into locals because a [=] closure that named a
  // member would capture the dialog itself, and would read the widgets when it runs and not when
  // the nurse confirmed.
  EngineImmunisationModel* model = &model_;
  const std::string patient = patientId_;
  // A session's batch goes as its id and its issue's id, with no number; a vial goes as the number
  // alone. Typing "A123" sends none, "A123", none.
  const std::optional<std::string> batchId = batch ? std::optional(batch->batch.batchId) : std::nullopt;
  const std::optional<std::string> number = batch ? std::nullopt : vial;
  const std::optional<std::string> issueId = batch ? std::optional(batch->issueId) : std::nullopt;
  const std::string itemId = dose_.item->itemId;
  const std::optional<std::string> note = text(note_->toPlainText());
  const std::optional<std::string> site = text(site_->text());
  // Calls the runner directly because record() shows refusals through setError(), which would drop
  // the sentence for a field that has no control here.
  runRecord(
      QCoreApplication::instance(),
      [=] { return runImmunisation([&] { return model->give(patient, batchId, number, issueId, itemId, note, site); }); },
      [this](const std::vector<EventEnvelope>&) { recorded_ = true; },
      [this](const ImmunisationError& e) { showError(e); });
}

// --- Withhold ---

WithholdDialog::WithholdDialog(EngineImmunisationModel& model, std::string patientId, ScheduledDose dose,
                               QWidget* parent)
    : ImmunisationDialog(qs("Not giving " + dose.item->vaccineName + " today"), "withhold", model, parent),
      patientId_(std::move(patientId)),
      dose_(std::move(dose)) {
  QVBoxLayout* f = form();
  QLabel* line = plainLabel("The dose stays due, with the reason on the card.", "withhold.line");
  line->setWordWrap(true);
  f->addWidget(line);
  auto* why = new QComboBox;
  why->setObjectName("withhold.reason");
  why->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt selects the first item added to an empty box, so the index can be cleared only after this
  // loop. The handler is connected later still, and reason_ starts as none.
  for (const auto& [key, label] : withholdReasons()) why->addItem(qs(label), qs(key));
  // Nothing chosen until the nurse says why.
  why->setCurrentIndex(-1);
  connect(why, &QComboBox::currentIndexChanged, this, [this, why](int i) {
    reason_ = i >= 0 ? std::optional(why->itemData(i).toString().toStdString()) : std::nullopt;
  });
  f->addWidget(field("Why", why, "reason"));
  note_ = notesField("withhold.note", 2);
  f->addWidget(field("Note", note_, "note"));
  actions("Record", "withhold.confirm");
}

void WithholdDialog::save() {
  // The reason is the one entry this form insists on; an empty note goes as none.
  if (!reason_) {
    setError(ImmunisationError{"Choose why the dose is not given.", {{"reason", "Choose one."}}});
    return;
  }
  EngineImmunisationModel* model = &model_;
  const std::string patient = patientId_;
  const std::string itemId = dose_.item->itemId;
  const std::optional<std::string> note = text(note_->toPlainText());
  // Unwrapped only after the check above, as the model takes the reason as a plain string.
  const std::string reason = *reason_;
  record([=] { return model->withhold(patient, itemId, note, reason); });
}

// --- Growth ---

GrowthDialog::GrowthDialog(EngineImmunisationModel& model, std::string patientId, const std::string& patientName,
                           QWidget* parent)
    : ImmunisationDialog(qs("Growth, " + patientName), "growth", model, parent), patientId_(std::move(patientId)) {
  QVBoxLayout* f = form();
  // The units shown on these fields are the ones save() converts from, so a change of unit here
  // needs a new factor there.
  weight_ = textField("growth.weight", {}, "kg", true);
  f->addWidget(field("Weight", weight_, "weight"));
  length_ = textField("growth.length", {}, "cm", true);
  position_ = new SegmentedControl({{"lying", "Lying"}, {"standing", "Standing"}});
  position_->setObjectName("growth.position");
  auto* positionBox = new QWidget;
  auto* positionColumn = new QVBoxLayout(positionBox);
  positionColumn->setContentsMargins(0, 0, 0, 0);
  // The stretch pushes the control to the bottom of its side, next to the taller labelled field.
  positionColumn->addStretch(1);
  positionColumn->addWidget(position_);
  f->addWidget(sideBySide({field("Length or height", length_, "length"), positionBox}));
  muac_ = textField("growth.muac", {}, "cm", true);
  f->addWidget(field("Mid-upper arm circumference", muac_, "muac"));
  head_ = textField("growth.head", {}, "cm", true);
  f->addWidget(field("Head circumference", head_, "head"));
  oedema_ = new QCheckBox("Oedema of both feet");
  oedema_->setObjectName("growth.oedema");
  f->addWidget(oedema_);
  actions("Record", "growth.confirm");
}

void GrowthDialog::save() {
  EngineImmunisationModel* model = &model_;
  const std::string patient = patientId_;
  // Centimetres become millimetres here and for the length and the arm, so a head of "35.2" goes
  // as 352; the weight goes from kilograms to grams. The four share one type, and the compiler
  // would not notice two of them swapped in the call below.
  const std::optional<std::int64_t> head = scaled(head_->text(), 10);
  const std::optional<std::int64_t> length = scaled(length_->text(), 10);
  const std::string position = position_->value();
  const std::optional<std::int64_t> muac = scaled(muac_->text(), 10);
  const bool oedema = oedema_->isChecked();
  const std::optional<std::int64_t> weight = scaled(weight_->text(), 1000);
  // The position goes even without a length: the engine drops it then.
  record([=] { return model->recordGrowth(patient, head, length, position, muac, oedema, weight); });
}

// --- Opening ---

namespace {

// The answer is true only for a dialog that was accepted and has recorded_ set, so a dismissed one
// answers false. The template hands the caller back the concrete dialog type.
template <class D>
D* openRecording(D* dialog, std::function<void(bool)> answer) {
  return openAnswering(dialog, std::move(answer), [](const D& d, bool accepted) { return accepted && d.recorded(); });
}

}  // namespace

// The dialog is made as a child of the given parent, which owns it, so the returned pointer is not
// the caller's to delete. The constructor takes these arguments in another order.
GiveDialog* showGiveDoseDialog(QWidget* parent, const ScheduledDose& dose, EngineImmunisationModel& model,
                               const std::string& patientId, const std::string& patientName,
                               std::function<void(bool)> answer) {
  return openRecording(new GiveDialog(model, patientId, patientName, dose, parent), std::move(answer));
}

// Takes no patient name, since this dialog's title names only the vaccine.
WithholdDialog* showWithholdDialog(QWidget* parent, const ScheduledDose& dose, EngineImmunisationModel& model,
                                   const std::string& patientId, std::function<void(bool)> answer) {
  return openRecording(new WithholdDialog(model, patientId, dose, parent), std::move(answer));
}

// No dose is passed: a measurement belongs to the patient and not to an entry of the schedule.
GrowthDialog* showGrowthDialog(QWidget* parent, EngineImmunisationModel& model, const std::string& patientId,
                               const std::string& patientName, std::function<void(bool)> answer) {
  return openRecording(new GrowthDialog(model, patientId, patientName, parent), std::move(answer));
}

}  // namespace morvanta::immunisation
