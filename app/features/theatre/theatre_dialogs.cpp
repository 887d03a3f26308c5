/*
 * Builds the forms that book an operation and carry it through moving, cancelling, checklists,
 * anaesthesia, supplies, the signed note and recovery. Each constructor lays out its fields and
 * ends with finish, and the widgets' slots keep the choices in members. save gathers those with
 * the typed text and hands submit two functions, one that calls the model and one that marks the
 * dialog as done. The openers at the end show a dialog and turn that mark, with how it was closed,
 * into the caller's answer. Errors are shown by showError, under the fields they name where those
 * can be marked.
 */
#include "features/theatre/theatre_dialogs.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "core/format.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"
#include "widgets/when_row.h"

namespace morvanta::inline theatre {
namespace {


// A case's time, or none when what another device wrote does not read.
std::optional<Instant> caseTime(const std::string& scheduledFor) {
  try {
    return parseTime(scheduledFor);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QLabel* theatreGrey(const QString& text, const char* key) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  return l;
}

QLabel* theatreBold(const CaseItem& item, const char* key) {
  QLabel* l = plainLabel(qs(item.theatreCase.procedureName + " · " + item.patientName), key);
  l->setWordWrap(true);
  l->setStyleSheet("font-weight: 600; font-size: 14px;");
  return l;
}

// The label is what the user reads and the code travels as the item's data. A current code that is
// not in the list gives -1 from findData, which leaves the box with nothing selected.
void fillCodes(QComboBox* box, const CodeLabels& codes, const std::string& current) {
  for (const auto& [code, label] : codes) box->addItem(qs(label), qs(code));
  box->setCurrentIndex(box->findData(qs(current)));
}

// No selection gives an empty string, so callers for whom that matters test the index first.
std::string chosenData(QComboBox* box, int index) {
  return index < 0 ? std::string() : box->itemData(index).toString().toStdString();
}

QLineEdit* lineInput(const std::string& key, const QString& hint = {}) {
  auto* edit = new QLineEdit;
  edit->setObjectName(qs(key));
  edit->setPlaceholderText(hint);
  return edit;
}

// A field of several lines starts at one and grows up to that many.
GrowingTextEdit* linesInput(const char* key, int lines, const QString& hint = {}) {
  auto* edit = new GrowingTextEdit(1, lines);
  edit->setObjectName(key);
  edit->setPlaceholderText(hint);
  return edit;
}

QPushButton* addButton(const QString& label, const char* key) {
  return button(ButtonKind::text, label, key, Icon::text("+"));
}

QLabel* theatreHeading(const QString& text) {
  QLabel* l = plainLabel(text);
  l->setStyleSheet("font-weight: 600; margin-top: 6px;");
  return l;
}

QLabel* theatreAmber(const QString& text, const char* key) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet(QString("color: %1; font-size: 12px;").arg(hexOf(status::amber)));
  return l;
}

// A stored time as the clock shows it; empty when it does not read.
std::string clockOf(const std::string& stored) {
  const std::optional<Instant> at = caseTime(stored);
  return at ? formatClock(*at) : std::string();
}

}  // namespace

// For optional fields: "  unfit " becomes "unfit", while a field left blank or holding just spaces
// becomes none and not an empty string.
std::optional<std::string> text(const QString& typed) {
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

// --- What the dialogs share ---

TheatreDialog::TheatreDialog(EngineTheatreModel& model, const QString& title, const QString& area, int width,
                             QWidget* parent)
    : FormDialog(title, area, width, parent), model_(model) {
  askBeforeDiscarding();
}

void TheatreDialog::setError(const std::optional<TheatreError>& error) {
  error_ = error;
  showError();
}

// The general message is held back as soon as one field named by the error can be marked in this
// dialog, since the field's own message then says it. An error that names "surgeon" appears under
// that box in the booking form; one that names no markable field appears as the general message.
void TheatreDialog::showError() {
  const std::set<std::string> marked = markedFields();
  bool namesMarked = false;
  if (error_) {
    for (const auto& [key, message] : error_->fields) namesMarked = namesMarked || marked.contains(key);
  }
  showMessages(error_ && !namesMarked ? std::optional(error_->message) : std::nullopt,
               [this, marked](const std::string& key) -> std::optional<std::string> {
                 if (!error_ || !marked.contains(key)) return std::nullopt;
                 return error_->field(key);
               });
  // Messages coming or going change the height the form needs.
  fitToContent();
}

void TheatreDialog::addCaseLine(const CaseItem& item, const char* key) { form()->addWidget(theatreBold(item, key)); }

QComboBox* TheatreDialog::choice(const char* key) {
  auto* box = new QComboBox;
  box->setObjectName(key);
  // Long labels are cut at the end rather than widening the dialog.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(10);
  return box;
}

// --- BookDialog ---

BookDialog::BookDialog(EngineTheatreModel& model, QWidget* parent)
    : TheatreDialog(model, "Book an operation", "book", kWidth, parent) {
  QVBoxLayout* f = form();

  // The picker searches through the model and reports a pick, or its removal, as an optional.
  // showPatient then swaps the search field for the row with the patient's name.
  picker_ = new PatientPicker([this](const std::string& text) { return model_.searchPatients(text); },
                              [this](const std::optional<PatientSummary>& p) {
                                patient_ = p;
                                showPatient();
                              },
                              std::nullopt,
                              PatientPicker::Look{.prefix = "book",
                                                  .listHeight = 300,
                                                  .result = "found",
                                                  .shown = 6,
                                                  .minChars = 2,
                                                  .showPicked = false});
  picker_->searchBox()->setPlaceholderText("Name, hospital number or phone");
  // Before the dialog is on screen there is no size to correct, hence the test here and in the
  // other places that refit.
  connect(picker_, &PatientPicker::reshaped, this, [this] {
    if (isVisible()) fitToContent();
  });
  f->addWidget(field("Patient", picker_));
  pickedRow_ = new QWidget;
  pickedRow_->setObjectName("book.patient");
  auto* pickedLine = new QHBoxLayout(pickedRow_);
  pickedLine->setContentsMargins(0, 4, 0, 4);
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  pickedName_ = plainLabel({}, "book.patient.name");
  pickedName_->setStyleSheet("font-weight: 700; font-size: 15px;");
  pickedName_->setWordWrap(true);
  pickedNumber_ = theatreGrey({}, "book.patient.number");
  who->addWidget(pickedName_);
  who->addWidget(pickedNumber_);
  pickedLine->addLayout(who, 1);
  QPushButton* another = button(ButtonKind::text, "Another patient", "book.change");
  pickedLine->addWidget(another);
  // Goes through the picker and does not clear patient_ here; patient_ is written by the picker's
  // own callback.
  connect(another, &QPushButton::clicked, this, [this] { picker_->reopen(); });
  f->addWidget(pickedRow_);

  procedure_ = choice("book.procedure");
  procedure_->setPlaceholderText("Choose a procedure");
  f->addWidget(field("Procedure", procedure_, "procedure"));
  // Qt emits activated for a choice made by the user and not for an index set in code.
  // chooseProcedure is handed the whole of choice_ along with the theatres, so the theatre and the
  // planned anaesthesia may change too; showChoices then brings the boxes into line.
  connect(procedure_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    chooseProcedure(choice_, chosenData(procedure_, index), procedures_, theatres_);
    showChoices();
  });
  noProcedures_ = plainLabel(
      "No procedures on this machine yet. The administrator adds them under Setup, Theatre, in the portal.",
      "book.noProcedures");
  noProcedures_->setWordWrap(true);
  noProcedures_->setStyleSheet(QString("color: %1; font-weight: 600;").arg(hexOf(status::amber)));
  f->addWidget(noProcedures_);

  theatre_ = choice("book.theatre");
  theatre_->setPlaceholderText("Choose a theatre");
  urgencyBox_ = choice("book.urgency");
  fillCodes(urgencyBox_, operationUrgencies(), urgency_);
  f->addWidget(sideBySide({field("Theatre or room", theatre_, "theatre"), field("Urgency", urgencyBox_)}));
  connect(theatre_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) choice_.theatreId = chosenData(theatre_, index);
    // The saving state itself does not change. It is set again because the theatre is one of the
    // choices mayConfirm depends on, as the surgeon is further down.
    setSaving(saving());
  });
  connect(urgencyBox_, &QComboBox::activated, this, [this](int index) {
    urgency_ = index < 0 ? "elective" : chosenData(urgencyBox_, index);
  });

  // Offers the next hour by the host's corrected clock, shown as the facility's wall time. save
  // turns the clock reading back into an instant with instantOfClock.
  when_ = new When("book", facilityClock(nextHour(model_.now())), nullptr);
  f->addWidget(when_);

  surgeon_ = choice("book.surgeon");
  surgeon_->setPlaceholderText("Choose a surgeon");
  anaesthetist_ = choice("book.anaesthetist");
  anaesthetist_->setPlaceholderText("Choose an anaesthetist");
  auto* anaesthetistBox = new QWidget;
  auto* anaesthetistColumn = new QVBoxLayout(anaesthetistBox);
  anaesthetistColumn->setContentsMargins(0, 0, 0, 0);
  anaesthetistColumn->setSpacing(3);
  // Put together by hand where the other fields use field, because the label must be kept:
  // showChoices rewrites it for the chosen procedure.
  anaesthetistLabel_ = formFieldLabel("Anaesthetist");
  anaesthetistColumn->addWidget(anaesthetistLabel_);
  anaesthetistColumn->addWidget(anaesthetist_);
  anaesthetistColumn->addWidget(fieldMessage("anaesthetist", "book.anaesthetist.error"));
  f->addWidget(sideBySide({field("Surgeon", surgeon_, "surgeon"), anaesthetistBox}));
  connect(surgeon_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) surgeonId_ = chosenData(surgeon_, index);
    setSaving(saving());
  });
  connect(anaesthetist_, &QComboBox::activated, this, [this](int index) {
    // No call to setSaving here: the anaesthetist is not among the things mayConfirm asks for.
    if (index >= 0) anaesthetistId_ = chosenData(anaesthetist_, index);
  });

  sideBox_ = choice("book.side");
  fillCodes(sideBox_, operationSides(), side_);
  anaesthesia_ = choice("book.anaesthesia");
  fillCodes(anaesthesia_, anaesthesiaTechniques(), choice_.anaesthesia);
  f->addWidget(sideBySide({field("Side", sideBox_), field("Anaesthesia planned", anaesthesia_)}));
  connect(sideBox_, &QComboBox::activated, this, [this](int index) {
    side_ = index < 0 ? "not_applicable" : chosenData(sideBox_, index);
  });
  connect(anaesthesia_, &QComboBox::activated, this, [this](int index) {
    choice_.anaesthesia = index < 0 ? "none" : chosenData(anaesthesia_, index);
  });

  f->addWidget(formFieldLabel("Consents required"));
  auto* chips = new QWidget;
  auto* flow = new FlowLayout(chips, 6);
  for (const auto& [code, label] : operationConsents()) {
    auto* chip = new Chip(qs(label));
    chip->setObjectName(qs("book.consent." + code));
    // Set before the slot is connected, so the starting ticks do not run it and reorder consents_.
    chip->setChecked(std::find(consents_.begin(), consents_.end(), code) != consents_.end());
    flow->addWidget(chip);
    consentChips_.push_back(chip);
    const std::string c = code;
    connect(chip, &Chip::toggled, this, [this, c](bool on) {
      // Erasing first keeps each code in the list at most once. With a and b ticked, unticking a
      // and ticking it again leaves b, a. The slot holds its own copy of the code and does not
      // depend on the list the loop walked.
      std::erase(consents_, c);
      if (on) consents_.push_back(c);
    });
  }
  f->addWidget(chips);

  note_ = new GrowingTextEdit(2, 2);
  note_->setObjectName("book.note");
  note_->setPlaceholderText("Group and save two units");
  f->addWidget(field("Note for the theatre (optional)", note_));
  packageNote_ = theatreGrey("The package is charged to the patient's bill when the operation is booked.",
                             "book.packageNote");
  f->addWidget(packageNote_);
  finish("Book", "book.confirm", "Back");
  load();
  showPatient();
}

void BookDialog::load() {
  // A read that fails leaves its list empty: the note about procedures
  // shows, and no theatre or member of staff is offered.
  procedures_ = guardedNow(this, [&] { return model_.procedures(); }).value_or(std::vector<CatalogProcedure>{});
  theatres_ = guardedNow(this, [&] { return model_.theatres(); }).value_or(std::vector<CatalogTheatre>{});
  surgeons_ = guardedNow(this, [&] { return model_.surgeons(); }).value_or(std::vector<StaffChoice>{});
  anaesthetists_ = guardedNow(this, [&] { return model_.anaesthetists(); }).value_or(std::vector<StaffChoice>{});
  // The id goes in as the item's data, so two entries with the same name remain distinct and the
  // choice is read back by id.
  for (const CatalogProcedure& p : procedures_) procedure_->addItem(qs(procedureChoiceText(p)), qs(p.procedureId));
  for (const CatalogTheatre& t : theatres_) theatre_->addItem(qs(t.name), qs(t.theatreId));
  for (const StaffChoice& s : surgeons_) surgeon_->addItem(qs(s.name), qs(s.userId));
  for (const StaffChoice& s : anaesthetists_) anaesthetist_->addItem(qs(s.name), qs(s.userId));
  showChoices();
}

// Sets the boxes from choice_, never the other way round. It runs after loading and after each
// procedure picked, since one pick can alter several choices.
void BookDialog::showChoices() {
  const auto select = [](QComboBox* box, const std::optional<std::string>& value) {
    // Setting the index here is not a user's choice, so the box's signals are held back while it
    // happens.
    const QSignalBlocker quiet(box);
    // An id missing from the loaded list comes out as -1 and shows the placeholder, just as no
    // choice does.
    box->setCurrentIndex(value ? box->findData(qs(*value)) : -1);
  };
  select(procedure_, choice_.procedureId);
  select(theatre_, choice_.theatreId);
  select(anaesthesia_, choice_.anaesthesia);
  noProcedures_->setVisible(procedures_.empty());
  anaesthetistLabel_->setText(qs(anaesthetistLabel(choice_.procedureId, procedures_)));
  bool packaged = false;
  for (const CatalogProcedure& p : procedures_) {
    // A procedure counts as packaged when it carries a service id. With nothing chosen, or a
    // procedure without one, the note about the bill stays hidden.
    if (choice_.procedureId && p.procedureId == *choice_.procedureId) packaged = p.serviceId.has_value();
  }
  packageNote_->setVisible(packaged);
  setSaving(saving());
  if (isVisible()) fitToContent();
}

void BookDialog::showPatient() {
  pickedRow_->setVisible(patient_.has_value());
  if (patient_) {
    pickedName_->setText(qs(patient_->fullName()));
    pickedNumber_->setText(qs(patient_->hospitalNumber));
  }
  // Hides the picker's parent, the field built round it, so that the "Patient" label goes with it.
  // Exactly one of the search field and the patient's row is meant to show.
  picker_->parentWidget()->setVisible(!patient_);
  setSaving(saving());
  if (isVisible()) fitToContent();
}

bool BookDialog::mayConfirm() const {
  // The four choices a booking cannot do without. The anaesthetist, consents and note may be left
  // out, and the remaining fields start with a value.
  return patient_ && choice_.procedureId && choice_.theatreId && surgeonId_;
}

void BookDialog::save() {
  // Also protects the code below, which dereferences these optionals without testing them again.
  if (!mayConfirm()) return;
  OperationBooking request;
  request.patientId = patient_->patientId;
  request.procedureId = *choice_.procedureId;
  request.side = side_;
  request.urgency = urgency_;
  request.theatreId = *choice_.theatreId;
  request.scheduledFor = instantOfClock(when_->at());
  request.surgeonId = *surgeonId_;
  // Copied as an optional, so no anaesthetist chosen is passed on as none.
  request.anaesthetistId = anaesthetistId_;
  request.anaesthesiaPlanned = choice_.anaesthesia;
  request.consents = consents_;
  request.note = text(note_->toPlainText());
  // The function that does the work holds the model and its own copy of the request, and reads
  // nothing from the dialog. The second function marks the booking as made, which
  // showBookOperationDialog needs before it answers true.
  EngineTheatreModel* model = &model_;
  submit([model, request] { return model->book(request); },
         [this](const std::vector<EventEnvelope>&) { booked_ = true; });
}

// --- RescheduleDialog ---

RescheduleDialog::RescheduleDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent)
    : TheatreDialog(model, "Move the operation", "move", kWidth, parent),
      item_(std::move(item)),
      theatre_(item_.theatreCase.theatreId) {
  QVBoxLayout* f = form();
  addCaseLine(item_, "move.case");
  const std::vector<CatalogTheatre> theatres =
      guardedNow(this, [&] { return model_.theatres(); }).value_or(std::vector<CatalogTheatre>{});
  theatreBox_ = choice("move.theatre");
  for (const CatalogTheatre& t : theatres) theatreBox_->addItem(qs(t.name), qs(t.theatreId));
  // If the case's theatre is not in the list the box shows nothing selected, but theatre_ still
  // holds it and save sends it unless another is picked.
  theatreBox_->setCurrentIndex(theatreBox_->findData(qs(theatre_)));
  theatreField_ = field("Theatre or room", theatreBox_);
  // With no theatres to offer the field goes, and the move changes just the time.
  if (theatres.empty()) theatreField_->hide();
  f->addWidget(theatreField_);
  connect(theatreBox_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) theatre_ = chosenData(theatreBox_, index);
    setSaving(saving());
  });
  // Starts from the time the case is booked for. A stored time that does not parse falls back to
  // the next hour, so the dialog still opens with a usable clock.
  const Instant at = caseTime(item_.theatreCase.scheduledFor).value_or(nextHour(model_.now()));
  when_ = new When("move", facilityClock(at), nullptr);
  f->addWidget(when_);
  reason_ = new QLineEdit;
  reason_->setObjectName("move.reason");
  reason_->setPlaceholderText("The list overran");
  f->addWidget(field("Why it is moved", reason_, "reason"));
  finish("Move", "move.confirm", "Back");
  setSaving(false);
}

void RescheduleDialog::save() {
  if (!mayConfirm()) return;
  EngineTheatreModel* model = &model_;
  // The captures are filled at this point, so the reason, time and theatre sent are the ones on
  // the form when it was confirmed.
  submit([model, id = item_.theatreCase.caseId, reason = reason_->text().toStdString(),
          at = instantOfClock(when_->at()),
          theatre = theatre_] { return model->reschedule(id, reason, at, theatre); },
         [this](const EventEnvelope&) { moved_ = true; });
}

// --- CancelDialog ---

CancelDialog::CancelDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent)
    : TheatreDialog(model, "Cancel the operation", "cancel", kWidth, parent), item_(std::move(item)) {
  QVBoxLayout* f = form();
  addCaseLine(item_, "cancel.case");
  // What the sentence says about the charge depends on the amount already paid, taken from the
  // case as it was when the dialog opened.
  f->addWidget(theatreGrey(qs(cancelChargeSentence(item_.paidKobo)), "cancel.charge"));
  reason_ = new QLineEdit;
  reason_->setObjectName("cancel.reason");
  reason_->setPlaceholderText("Patient unfit: blood pressure 190/110");
  f->addWidget(field("Why it is cancelled", reason_, "reason"));
  finish("Cancel the operation", "cancel.confirm", "Back");
}

// Sends the reason as typed, even when blank, and leaves it to the model's call to refuse it. A
// refusal that names "reason" can then appear under the field.
void CancelDialog::save() {
  EngineTheatreModel* model = &model_;
  submit([model, id = item_.theatreCase.caseId, reason = reason_->text().toStdString()] {
    return model->cancel(id, reason);
  },
         [this](bool charge) { chargeCancelled_ = charge; });
}

// --- ChecklistDialog ---

ChecklistDialog::ChecklistDialog(EngineTheatreModel& model, CaseItem item, std::string stage, QWidget* parent)
    : TheatreDialog(model, qs(labelIn(checklistStages(), stage)), "check", kWidth, parent),
      item_(std::move(item)),
      stage_(std::move(stage)),
      ticks_(heldTicks(item_, stage_)) {
  QVBoxLayout* f = form();
  addCaseLine(item_, "check.case");
  for (const auto& [key, label] : checklistItems(stage_)) {
    auto* box = new QCheckBox(qs(label));
    box->setObjectName(qs("check." + key));
    // Looking up a missing key adds it as false. After this loop ticks_ therefore has an entry for
    // each item shown, and an item left unticked is sent as false and not left out.
    box->setChecked(ticks_[key]);
    const std::string k = key;
    connect(box, &QCheckBox::toggled, this, [this, k](bool on) { ticks_[k] = on; });
    f->addWidget(box);
  }
  note_ = lineInput("check.note");
  f->addWidget(field("Note (optional)", note_));
  finish("Record", "check.confirm", "Back");
}

void ChecklistDialog::save() {
  EngineTheatreModel* model = &model_;
  // The ticks go as a copy of the whole map, with the ones held from before included, so a second
  // recording of a stage carries the earlier ticks unless they were removed.
  submit([model, id = item_.theatreCase.caseId, ticks = ticks_, note = text(note_->text()),
          stage = stage_] { return model->recordChecklist(id, ticks, note, stage); },
         [this](const EventEnvelope&) { recorded_ = true; });
}

// --- AnaesthesiaDialog ---

AnaesthesiaDialog::AnaesthesiaDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent)
    : TheatreDialog(model, "Anaesthesia record", "anaesthesia", kWidth, parent),
      item_(std::move(item)),
      technique_(item_.theatreCase.anaesthesiaPlanned) {
  QVBoxLayout* f = form();
  addCaseLine(item_, "anaesthesia.case");
  QComboBox* asa = choice("anaesthesia.asa");
  for (int grade = 1; grade <= 6; ++grade) asa->addItem(QString("ASA %1").arg(grade), QString::number(grade));
  // Setting the index in code does not emit activated, so asa_ is not written here. Its starting
  // value has to agree with the first entry, grade 1.
  asa->setCurrentIndex(0);
  connect(asa, &QComboBox::activated, this, [this, asa](int index) {
    // The grade is read from the item's data and not worked out from the index: the entry at index
    // 2 holds "3" and gives 3.
    asa_ = index < 0 ? 1 : asa->itemData(index).toString().toLongLong();
  });
  QComboBox* technique = choice("anaesthesia.technique");
  fillCodes(technique, anaesthesiaTechniques(), technique_);
  connect(technique, &QComboBox::activated, this, [this, technique](int index) {
    technique_ = index < 0 ? "none" : chosenData(technique, index);
  });
  f->addWidget(sideBySide({field("ASA grade", asa, "asa"), field("Technique", technique, "technique")}));
  airway_ = lineInput("anaesthesia.airway", "Spontaneous, face mask oxygen");
  f->addWidget(field("Airway (optional)", airway_));

  f->addWidget(theatreHeading("Agents given"));
  agentRows_ = new QVBoxLayout;
  agentRows_->setSpacing(6);
  f->addLayout(agentRows_);
  QPushButton* another = addButton("Another agent", "anaesthesia.addAgent");
  connect(another, &QPushButton::clicked, this, [this] { addAgent(); });
  f->addWidget(another, 0, Qt::AlignLeft);

  f->addWidget(theatreHeading("Vitals"));
  vitalsRows_ = new QVBoxLayout;
  vitalsRows_->setSpacing(6);
  f->addLayout(vitalsRows_);
  QPushButton* now = addButton("Vitals now", "anaesthesia.addVitals");
  connect(now, &QPushButton::clicked, this, [this] { addVitals(); });
  f->addWidget(now, 0, Qt::AlignLeft);

  notes_ = linesInput("anaesthesia.notes", 2);
  f->addWidget(field("Notes (optional)", notes_));
  // Placed by hand near the rows, so that the form's message stands after the lists and notes.
  f->addWidget(errorLine());
  // The lists have no field of their own to carry a message.
  listLine_ = new ErrorLine;
  listLine_->setObjectName("anaesthesia.listError");
  f->addWidget(listLine_);
  // Starts with one empty row of each kind; the buttons above add more.
  addAgent();
  addVitals();
  finish("Record", "anaesthesia.confirm", "Back");
}

void AnaesthesiaDialog::addAgent() {
  // The count before adding serves as the row's number, so the first row's fields end in .0 and
  // the next in .1. Rows are added and not removed, which keeps these names unique.
  const std::string i = std::to_string(agents_.size());
  AgentRow row{lineInput("anaesthesia.agent." + i, "Bupivacaine heavy 0.5%"),
               lineInput("anaesthesia.dose." + i, "3 ml"), lineInput("anaesthesia.route." + i, "Intrathecal")};
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(field("Drug", row.drug), 3);
  line->addWidget(field("Dose", row.dose), 1);
  line->addWidget(field("Route", row.route), 1);
  agentRows_->addLayout(line);
  // The row holds pointers to the inputs, and save reads their text through them when the form is
  // confirmed.
  agents_.push_back(row);
  if (isVisible()) fitToContent();
}

void AnaesthesiaDialog::addVitals() {
  const std::string i = std::to_string(vitals_.size());
  // The time is fixed when the row is added. A set of vitals added at 10:05 keeps 10:05 even if
  // the record is saved at 10:40, which is why a later reading needs a row of its own.
  VitalsRow row{model_.now(), lineInput("anaesthesia.pulse." + i), lineInput("anaesthesia.systolic." + i),
                lineInput("anaesthesia.diastolic." + i), lineInput("anaesthesia.spo2." + i)};
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  QLabel* at = theatreGrey(qs(formatClock(row.at)), nullptr);
  at->setObjectName(qs("anaesthesia.at." + i));
  // theatreGrey turns wrapping on; a clock time in this narrow column should stay on one line.
  at->setWordWrap(false);
  at->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
  line->addWidget(at, 0, Qt::AlignBottom);
  line->addWidget(field("Pulse", row.pulse), 1);
  line->addWidget(field("Systolic", row.systolic), 1);
  line->addWidget(field("Diastolic", row.diastolic), 1);
  line->addWidget(field("SpO2 %", row.spo2), 1);
  vitalsRows_->addLayout(line);
  vitals_.push_back(row);
  if (isVisible()) fitToContent();
}

// Differs from the shared version in two ways. The general message shows when the error names no
// field at all, and an error about the vitals or the agents has its message shown on listLine_, as
// the rows have no single field to mark.
void AnaesthesiaDialog::showError() {
  const std::optional<TheatreError>& e = error();
  showMessages(e && e->fields.empty() ? std::optional(e->message) : std::nullopt,
               [this](const std::string& key) -> std::optional<std::string> {
                 if (!error() || !markedFields().contains(key)) return std::nullopt;
                 return error()->field(key);
               });
  const bool aboutLists = e && (e->field("vitals") || e->field("agents"));
  listLine_->setError(aboutLists ? std::optional(qs(e->message)) : std::nullopt);
  fitToContent();
}

void AnaesthesiaDialog::save() {
  // One time, taken at saving, is used for all the agents, while each vitals row carries its own.
  const Instant at = model_.now();
  std::vector<AgentTyped> agents;
  for (const AgentRow& r : agents_) {
    agents.push_back({r.drug->text().toStdString(), r.dose->text().toStdString(), r.route->text().toStdString()});
  }
  std::vector<VitalsTyped> vitals;
  for (const VitalsRow& r : vitals_) {
    vitals.push_back({r.at, r.pulse->text().toStdString(), r.systolic->text().toStdString(),
                      r.diastolic->text().toStdString(), r.spo2->text().toStdString()});
  }
  EngineTheatreModel* model = &model_;
  // The typed rows are turned into entries here, as the captures are filled, and not when the
  // submitted function runs. Nothing in that function touches the inputs.
  submit([model, id = item_.theatreCase.caseId, agents = agentEntries(agents, at), airway = text(airway_->text()),
          asa = asa_, notes = text(notes_->toPlainText()), technique = technique_, vitals = vitalSets(vitals)] {
    return model->recordAnaesthesia(id, agents, airway, asa, notes, technique, vitals);
  },
         [this](const EventEnvelope&) { recorded_ = true; });
}

// --- ConsumablesDialog ---

ConsumablesDialog::ConsumablesDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent)
    : TheatreDialog(model, "Consumables and implants used", "use", kWidth, parent), item_(std::move(item)) {
  QVBoxLayout* f = form();
  addCaseLine(item_, "use.case");
  f->addWidget(theatreGrey("From the theatre store, the batch that expires first unless you choose one. An implant "
                           "is recorded by the batch on its pack.",
                           "use.hint"));
  empty_ = theatreAmber("The theatre store holds nothing on this machine. Ask the pharmacy to move supplies into it, "
                        "then sync.",
                        "use.empty");
  f->addWidget(empty_);
  lineRows_ = new QVBoxLayout;
  lineRows_->setSpacing(6);
  f->addLayout(lineRows_);
  QPushButton* another = addButton("Another item", "use.add");
  connect(another, &QPushButton::clicked, this, [this] { addLine(); });
  f->addWidget(another, 0, Qt::AlignLeft);
  // This first row appears before the store has been read, so its lists have no items yet;
  // loadedStore fills them.
  addLine();
  finish("Record", "use.confirm", "Back");
  setSaving(false);
  struct Store {
    std::vector<StoreBatch> levels;
    std::map<std::string, std::string> names;
  };
  // The read captures the model and the case id but not the dialog. Its result comes to the second
  // function, which is given the dialog to fill.
  loadSoon(this,
           [model = &model_, caseId = item_.theatreCase.caseId] {
             Store store{model->storeOf(caseId), {}};
             store.names = model->drugNames();
             return store;
           },
           [](ConsumablesDialog& d, Store store) { d.loadedStore(std::move(store.levels), std::move(store.names)); });
}

void ConsumablesDialog::loadedStore(std::vector<StoreBatch> levels, std::map<std::string, std::string> names) {
  // Batches at zero or below are dropped before anything else looks at the list. Of quantities 5,
  // 0 and -2 just the first remains, and a store with nothing above zero counts as empty.
  std::erase_if(levels, [](const StoreBatch& b) { return b.quantity <= 0; });
  batches_ = std::move(levels);
  names_ = std::move(names);
  loaded_ = true;
  empty_->setVisible(batches_.empty());
  // Rows added while the store was being read are filled now, and each keeps the item and batch
  // already chosen.
  for (Line& line : lines_) fillLine(line);
  setSaving(saving());
  if (isVisible()) fitToContent();
}

void ConsumablesDialog::addLine() {
  const std::string a = std::to_string(lines_.size());
  Line line;
  // The joined string lives until the call returns, which is long enough because choice copies the
  // key into the object name.
  line.drug = choice(("use.drug." + a).c_str());
  line.batch = choice(("use.batch." + a).c_str());
  line.quantity = lineInput("use.quantity." + a);
  line.quantity->setText("1");
  line.drug->setPlaceholderText("Choose an item");
  auto* implant = new QCheckBox("Implant");
  implant->setObjectName(qs("use.implant." + a));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(field("Item", line.drug), 2);
  row->addWidget(field("Batch", line.batch), 2);
  row->addWidget(field("Qty", line.quantity), 0);
  line.quantity->setMaximumWidth(72);
  row->addWidget(implant, 0, Qt::AlignBottom);
  lineRows_->addLayout(row);
  // The slots find their line by this index each time. A reference could be left dangling when
  // lines_ grows, and the local line is a separate copy from the one stored.
  const std::size_t at = lines_.size();
  lines_.push_back(line);
  connect(line.drug, &QComboBox::activated, this, [this, at](int index) {
    Line& l = lines_[at];
    if (index < 0) return;
    l.drugId = chosenData(l.drug, index);
    // A batch belongs to one item, so a new item sets the line back to the first to expire before
    // the batches are listed again.
    l.batchId.reset();
    fillBatches(l);
  });
  connect(line.batch, &QComboBox::activated, this, [this, at](int index) {
    Line& l = lines_[at];
    const std::string chosen = chosenData(l.batch, index);
    // The first entry carries no batch id, so choosing it stores none and leaves the batch open.
    l.batchId = chosen.empty() ? std::nullopt : std::optional(chosen);
  });
  connect(implant, &QCheckBox::toggled, this, [this, at](bool on) { lines_[at].implant = on; });
  // Works on the stored line and not on the local copy, whose members would not be seen by the
  // slots or by save.
  fillLine(lines_.back());
  if (isVisible()) fitToContent();
}

void ConsumablesDialog::fillLine(Line& line) {
  // Clearing and refilling the box is not a user's choice, so its signals are blocked until the
  // function ends.
  const QSignalBlocker quiet(line.drug);
  line.drug->clear();
  for (const std::string& drugId : drugsOnHand(batches_)) {
    const auto name = names_.find(drugId);
    // An item on hand whose name is not among the active drugs is still offered, under a general
    // name, because the stock is there to be used.
    line.drug->addItem(qs(name != names_.end() ? name->second : "An item"), qs(drugId));
  }
  line.drug->setCurrentIndex(line.drugId ? line.drug->findData(qs(*line.drugId)) : -1);
  fillBatches(line);
}

void ConsumablesDialog::fillBatches(Line& line) {
  const QSignalBlocker quiet(line.batch);
  line.batch->clear();
  line.batch->addItem("First to expire", QString());
  for (const StoreBatch& b : batches_) {
    // Before an item is chosen no batch matches, and the box offers nothing but the first to
    // expire.
    if (line.drugId && b.drugId == *line.drugId) line.batch->addItem(qs(batchLabel(b)), qs(b.batchId));
  }
  // Index 0 is the entry added above for no particular batch. A batch already chosen is found
  // again by its id, as its place in the list may have changed.
  line.batch->setCurrentIndex(line.batchId ? line.batch->findData(qs(*line.batchId)) : 0);
}

void ConsumablesDialog::save() {
  if (!mayConfirm()) return;
  std::vector<ConsumableLine> lines;
  for (const Line& l : lines_) {
    // A row with no item chosen is skipped, so an extra empty row does no harm.
    if (!l.drugId) continue;
    lines.push_back(ConsumableLine{.drugId = *l.drugId,
                                   .quantity = wholeTyped(l.quantity->text().toStdString()).value_or(0),
                                   .batchId = l.batchId,
                                   .implant = l.implant});
  }
  EngineTheatreModel* model = &model_;
  submit([model, id = item_.theatreCase.caseId, lines] { return model->useConsumables(id, lines); },
         [this](const EventEnvelope&) { recorded_ = true; });
}

// --- NoteDialog ---

NoteDialog::NoteDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent)
    : TheatreDialog(model, "Operation note", "note", kWidth, parent),
      item_(std::move(item)),
      anaesthesia_(item_.anaesthesiaRecords.empty() ? item_.theatreCase.anaesthesiaPlanned
                                                    : item_.anaesthesiaRecords.back().technique) {
  QVBoxLayout* f = form();
  addCaseLine(item_, "note.case");
  // The start was recorded when the case began; the end is now unless the
  // surgeon writes the note later.
  const std::optional<std::string>& startedAt = item_.theatreCase.startedAt;
  // Needs a start that is both present and readable; otherwise the line is left out and the rest
  // of the form is unaffected.
  if (const std::optional<Instant> started = startedAt ? caseTime(*startedAt) : std::nullopt) {
    f->addWidget(theatreGrey(qs("Started " + formatDateTime(*started) + "."), "note.started"));
  }
  ended_ = new When("note.ended", facilityClock(model_.now()), nullptr);
  f->addWidget(field("Ended", ended_, "ended_at"));
  performed_ = lineInput("note.performed");
  // Filled with the booked procedure, to be changed if something else was done.
  performed_->setText(qs(item_.theatreCase.procedureName));
  f->addWidget(field("Operation performed", performed_, "procedure_performed"));
  assistants_ = lineInput("note.assistants", "Dr Bello, Nurse Eze");
  f->addWidget(field("Assistants (optional)", assistants_));
  QComboBox* given = choice("note.anaesthesia");
  fillCodes(given, anaesthesiaTechniques(), anaesthesia_);
  connect(given, &QComboBox::activated, this, [this, given](int index) {
    anaesthesia_ = index < 0 ? "none" : chosenData(given, index);
  });
  bloodLoss_ = lineInput("note.bloodLoss");
  f->addWidget(sideBySide({field("Anaesthesia given", given, "anaesthesia_given"),
                           field("Estimated blood loss, ml", bloodLoss_, "blood_loss_ml")}));
  findings_ = linesInput("note.findings", 3);
  f->addWidget(field("Findings", findings_, "findings"));
  specimens_ = lineInput("note.specimens", "Sac to histology");
  f->addWidget(field("Specimens sent (optional)", specimens_));
  complications_ = lineInput("note.complications");
  f->addWidget(field("Complications (optional)", complications_));
  instructions_ = linesInput("note.instructions", 3, "Oral fluids at four hours; analgesia; review in the morning");
  f->addWidget(field("After the operation", instructions_, "post_op_instructions"));
  beyond_ = theatreAmber({}, "note.beyond");
  beyond_->hide();
  f->addWidget(beyond_);
  f->addWidget(theatreGrey("Record every consumable used before signing: nothing is added after the note.",
                           "note.last"));
  finish("Sign the note", "note.confirm", "Back");
  // The case id is part of the key, so a note kept for one case is not taken for another's.
  keepAcrossLock("operation-note:" + item_.theatreCase.caseId);
  struct Beyond {
    DrugQuantities quantities;
    std::map<std::string, std::string> names;
  };
  // Works out what went beyond the package on the case as held when the dialog opened. The warning
  // stays hidden until the answer is in, and for good if there is nothing beyond it.
  loadSoon(this,
           [model = &model_, item = item_] {
             Beyond b{model->beyondPackage(item), {}};
             b.names = model->drugNames();
             return b;
           },
           [](NoteDialog& d, Beyond b) {
             d.loaded_ = true;
             d.beyond_->setVisible(!b.quantities.empty());
             if (!b.quantities.empty()) d.beyond_->setText(qs(beyondSentence(b.quantities, b.names)));
             if (d.isVisible()) d.fitToContent();
           });
}

void NoteDialog::save() {
  EngineTheatreModel* model = &model_;
  submit([model, id = item_.theatreCase.caseId, given = anaesthesia_,
          assistants = assistantNames(assistants_->text().toStdString()),
          bloodLoss = wholeTyped(bloodLoss_->text().toStdString()).value_or(-1),
          complications = text(complications_->text()), findings = findings_->toPlainText().toStdString(),
          instructions = instructions_->toPlainText().toStdString(), performed = performed_->text().toStdString(),
          specimens = text(specimens_->text()), ended = instantOfClock(ended_->at())] {
    return model->noteOperation(id, given, assistants, bloodLoss, complications, findings, instructions, performed,
                                specimens, ended);
  },
         [this](const NotedOperation& noted) {
           // The drugs that could not be charged are kept with the mark, for
           // showOperationNoteDialog to hand to the caller.
           signed_ = true;
           uncharged_ = noted.uncharged;
         });
}

// --- RecoveryDialog ---

RecoveryDialog::RecoveryDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent)
    : TheatreDialog(model, "Recovery", "recovery", kWidth, parent),
      item_(std::move(item)),
      destination_(recoveryDestination(item_)) {
  QVBoxLayout* f = form();
  addCaseLine(item_, "recovery.case");
  // The arrival is asked for once. When the case already has a recovery record its time is shown
  // as text, no arrival field is made, and save then sends no arrival.
  if (item_.recovery) {
    f->addWidget(theatreGrey(qs("In recovery since " + clockOf(item_.recovery->arrivedAt) + "."), "recovery.since"));
  } else {
    arrived_ = new When("recovery.arrived", facilityClock(model_.now()), nullptr);
    f->addWidget(field("Arrived in recovery", arrived_, "arrived_at"));
  }
  condition_ = linesInput("recovery.condition", 2, "Awake, observations stable, pain controlled");
  if (item_.recovery) condition_->setPlainText(qs(item_.recovery->condition));
  f->addWidget(field("Condition", condition_, "condition"));
  QComboBox* goes = choice("recovery.destination");
  fillCodes(goes, recoveryDestinations(), destination_);
  connect(goes, &QComboBox::activated, this, [this, goes](int index) {
    destination_ = index < 0 ? "ward" : chosenData(goes, index);
  });
  f->addWidget(field("Goes to", goes));
  leaving_ = new QCheckBox("Leaving recovery");
  leaving_->setObjectName("recovery.leaving");
  f->addWidget(leaving_);
  // The time is set when the dialog opens and not when the box is ticked, so it may need moving on
  // if the form has stood open for a while.
  left_ = new When("recovery.left", facilityClock(model_.now()), nullptr);
  QWidget* leftField = field("Left recovery", left_, "left_at");
  leftField->hide();
  f->addWidget(leftField);
  connect(leaving_, &QCheckBox::toggled, this, [this, leftField](bool on) {
    // Shows or hides the field and leaves its value alone, so unticking and ticking again brings
    // back the same time.
    leftField->setVisible(on);
    if (isVisible()) fitToContent();
  });
  finish("Record", "recovery.confirm", "Back");
}

void RecoveryDialog::save() {
  EngineTheatreModel* model = &model_;
  std::optional<Instant> leftAt;
  // The tick decides, not the field. With it set and the clock at 11:20 the patient is recorded as
  // having left at 11:20; without it no leaving time is sent, even if the clock was changed.
  if (leaving_->isChecked()) leftAt = instantOfClock(left_->at());
  std::optional<Instant> arrivedAt;
  if (arrived_) arrivedAt = instantOfClock(arrived_->at());
  const QString typed = condition_->toPlainText();
  submit([model, id = item_.theatreCase.caseId, condition = typed.toStdString(), destination = destination_,
          leftAt, arrivedAt] { return model->recordRecovery(id, condition, destination, leftAt, arrivedAt); },
         [this](const EventEnvelope&) { recorded_ = true; });
}

// --- Openers ---

BookDialog* showBookOperationDialog(QWidget* parent, EngineTheatreModel& model, std::function<void(bool)> answer) {
  // Answers true when the dialog was accepted and the booking was marked as made; closing it in
  // another way answers false. Most of the other openers follow the same pattern.
  return openAnswering(new BookDialog(model, parent), std::move(answer),
                       [](const BookDialog& d, bool accepted) { return accepted && d.booked(); });
}

RescheduleDialog* showRescheduleDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                       std::function<void(bool)> answer) {
  return openAnswering(new RescheduleDialog(model, item, parent), std::move(answer),
                       [](const RescheduleDialog& d, bool accepted) { return accepted && d.moved(); });
}

// The answer has three values: none when the dialog was left without cancelling, true when the
// charge was cancelled with the case, and false when the case was cancelled without it.
CancelDialog* showCancelOperationDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                        std::function<void(std::optional<bool>)> answer) {
  return openAnswering(new CancelDialog(model, item, parent), std::move(answer),
                       [](const CancelDialog& d, bool accepted) {
                         return accepted ? d.chargeCancelled() : std::optional<bool>{};
                       });
}

ChecklistDialog* showChecklistDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                     const std::string& stage, std::function<void(bool)> answer) {
  return openAnswering(new ChecklistDialog(model, item, stage, parent), std::move(answer),
                       [](const ChecklistDialog& d, bool accepted) { return accepted && d.recorded(); });
}

AnaesthesiaDialog* showAnaesthesiaDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                         std::function<void(bool)> answer) {
  return openAnswering(new AnaesthesiaDialog(model, item, parent), std::move(answer),
                       [](const AnaesthesiaDialog& d, bool accepted) { return accepted && d.recorded(); });
}

ConsumablesDialog* showConsumablesDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                         std::function<void(bool)> answer) {
  return openAnswering(new ConsumablesDialog(model, item, parent), std::move(answer),
                       [](const ConsumablesDialog& d, bool accepted) { return accepted && d.recorded(); });
}

NoteDialog* showOperationNoteDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                    std::function<void(bool, std::vector<UnchargedDrug>)> answer) {
  auto* dialog = new NoteDialog(model, item, parent);
  // Written out with openModal because the answer has two parts. The dialog is read inside the
  // callback, after it has closed, and the list is empty unless the note was signed.
  openModal(dialog, [dialog, answer = std::move(answer)] {
    const bool signedNote = dialog->QDialog::result() == QDialog::Accepted && dialog->signedNote();
    // A caller may pass an empty function, and calling that would throw.
    if (answer) answer(signedNote, signedNote ? dialog->uncharged() : std::vector<UnchargedDrug>{});
  });
  return dialog;
}

RecoveryDialog* showRecoveryDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                   std::function<void(bool)> answer) {
  return openAnswering(new RecoveryDialog(model, item, parent), std::move(answer),
                       [](const RecoveryDialog& d, bool accepted) { return accepted && d.recorded(); });
}

}  // namespace morvanta::theatre
