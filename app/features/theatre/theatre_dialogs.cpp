#include "features/theatre/theatre_dialogs.h"

#include <QCalendarWidget>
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
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace theatre_dialogs {
namespace {

QDateTime theatreLocal(Instant at) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

Instant theatreInstant(const QDateTime& at) { return Instant(std::chrono::milliseconds(at.toMSecsSinceEpoch())); }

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
  l->setStyleSheet("color: #64748B;");
  return l;
}

QLabel* theatreBold(const CaseItem& item, const char* key) {
  QLabel* l = plainLabel(qs(item.theatreCase.procedureName + " · " + item.patientName), key);
  l->setWordWrap(true);
  l->setStyleSheet("font-weight: 700; font-size: 14px;");
  return l;
}

void fillCodes(QComboBox* box, const CodeLabels& codes, const std::string& current) {
  for (const auto& [code, label] : codes) box->addItem(qs(label), qs(code));
  box->setCurrentIndex(box->findData(qs(current)));
}

std::string chosenData(QComboBox* box, int index) {
  return index < 0 ? std::string() : box->itemData(index).toString().toStdString();
}

}  // namespace

std::optional<std::string> text(const QString& typed) {
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

// --- When ---

When::When(const std::string& prefix, QDateTime at, std::function<void(QDateTime)> changed, QWidget* parent)
    : QWidget(parent), at_(std::move(at)), changed_(std::move(changed)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 4);
  row->setSpacing(12);
  shown_ = plainLabel({}, nullptr);
  shown_->setObjectName(qs(prefix + ".at"));
  shown_->setStyleSheet("font-size: 11.25pt; font-weight: 600;");
  row->addWidget(shown_, 1);
  QPushButton* change = button(ButtonKind::outlined, "Change", qs(prefix + ".pick"), Icon::of(Mark::calendar));
  connect(change, &QPushButton::clicked, this, [this] { pick(); });
  row->addWidget(change);
  setAt(at_);
}

void When::setAt(QDateTime at) {
  at_ = std::move(at);
  shown_->setText(qs(formatDateTime(theatreInstant(at_))));
}

void When::pick() {
  // A child of the dialog, so a press in it is not a click outside.
  auto* picker = new DateTimePicker(at_, window());
  picker->calendar()->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
  picker_ = picker;
  QPointer<When> self(this);
  openModal(picker, [self, picker] {
    if (!self || !self->isVisible() || picker->result() != QDialog::Accepted) return;
    const QDateTime chosen = picker->chosen();
    if (!chosen.isValid()) return;
    self->setAt(QDateTime(chosen.date(), QTime(chosen.time().hour(), chosen.time().minute())));
    if (self->changed_) self->changed_(self->at_);
  });
}

// --- What the dialogs share ---

TheatreDialog::TheatreDialog(EngineTheatreModel& model, const QString& title, const QString& area, int width,
                             QWidget* parent)
    : FormDialog(title, area, width, parent), model_(model) {}

void TheatreDialog::setError(const std::optional<TheatreError>& error) {
  error_ = error;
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
  fitToContent();
}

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
  connect(another, &QPushButton::clicked, this, [this] { picker_->reopen(); });
  f->addWidget(pickedRow_);

  procedure_ = choice("book.procedure");
  procedure_->setPlaceholderText("Choose a procedure");
  f->addWidget(field("Procedure", procedure_, "procedure"));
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
    setSaving(saving());
  });
  connect(urgencyBox_, &QComboBox::activated, this, [this](int index) {
    urgency_ = index < 0 ? "elective" : chosenData(urgencyBox_, index);
  });

  when_ = new When("book", theatreLocal(nextHour(model_.now())), nullptr);
  f->addWidget(when_);

  surgeon_ = choice("book.surgeon");
  surgeon_->setPlaceholderText("Choose a surgeon");
  anaesthetist_ = choice("book.anaesthetist");
  anaesthetist_->setPlaceholderText("Choose an anaesthetist");
  auto* anaesthetistBox = new QWidget;
  auto* anaesthetistColumn = new QVBoxLayout(anaesthetistBox);
  anaesthetistColumn->setContentsMargins(0, 0, 0, 0);
  anaesthetistColumn->setSpacing(3);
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
    chip->setChecked(std::find(consents_.begin(), consents_.end(), code) != consents_.end());
    flow->addWidget(chip);
    consentChips_.push_back(chip);
    const std::string c = code;
    connect(chip, &Chip::toggled, this, [this, c](bool on) {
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
  for (const CatalogProcedure& p : procedures_) procedure_->addItem(qs(procedureChoiceText(p)), qs(p.procedureId));
  for (const CatalogTheatre& t : theatres_) theatre_->addItem(qs(t.name), qs(t.theatreId));
  for (const StaffChoice& s : surgeons_) surgeon_->addItem(qs(s.name), qs(s.userId));
  for (const StaffChoice& s : anaesthetists_) anaesthetist_->addItem(qs(s.name), qs(s.userId));
  showChoices();
}

void BookDialog::showChoices() {
  const auto select = [](QComboBox* box, const std::optional<std::string>& value) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(value ? box->findData(qs(*value)) : -1);
  };
  select(procedure_, choice_.procedureId);
  select(theatre_, choice_.theatreId);
  select(anaesthesia_, choice_.anaesthesia);
  noProcedures_->setVisible(procedures_.empty());
  anaesthetistLabel_->setText(qs(anaesthetistLabel(choice_.procedureId, procedures_)));
  bool packaged = false;
  for (const CatalogProcedure& p : procedures_) {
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
  picker_->parentWidget()->setVisible(!patient_);
  setSaving(saving());
  if (isVisible()) fitToContent();
}

bool BookDialog::mayConfirm() const {
  return patient_ && choice_.procedureId && choice_.theatreId && surgeonId_;
}

void BookDialog::save() {
  if (!mayConfirm()) return;
  OperationBooking request;
  request.patientId = patient_->patientId;
  request.procedureId = *choice_.procedureId;
  request.side = side_;
  request.urgency = urgency_;
  request.theatreId = *choice_.theatreId;
  request.scheduledFor = theatreInstant(when_->at().toUTC());
  request.surgeonId = *surgeonId_;
  request.anaesthetistId = anaesthetistId_;
  request.anaesthesiaPlanned = choice_.anaesthesia;
  request.consents = consents_;
  request.note = text(note_->toPlainText());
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
  f->addWidget(theatreBold(item_, "move.case"));
  const std::vector<CatalogTheatre> theatres =
      guardedNow(this, [&] { return model_.theatres(); }).value_or(std::vector<CatalogTheatre>{});
  theatreBox_ = choice("move.theatre");
  for (const CatalogTheatre& t : theatres) theatreBox_->addItem(qs(t.name), qs(t.theatreId));
  theatreBox_->setCurrentIndex(theatreBox_->findData(qs(theatre_)));
  theatreField_ = field("Theatre or room", theatreBox_);
  theatreField_->setVisible(!theatres.empty());
  f->addWidget(theatreField_);
  connect(theatreBox_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) theatre_ = chosenData(theatreBox_, index);
    setSaving(saving());
  });
  const Instant at = caseTime(item_.theatreCase.scheduledFor).value_or(nextHour(model_.now()));
  when_ = new When("move", theatreLocal(at), nullptr);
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
  submit([model, id = item_.theatreCase.caseId, reason = reason_->text().toStdString(),
          at = theatreInstant(when_->at().toUTC()),
          theatre = theatre_] { return model->reschedule(id, reason, at, theatre); },
         [this](const EventEnvelope&) { moved_ = true; });
}

// --- CancelDialog ---

CancelDialog::CancelDialog(EngineTheatreModel& model, CaseItem item, QWidget* parent)
    : TheatreDialog(model, "Cancel the operation", "cancel", kWidth, parent), item_(std::move(item)) {
  QVBoxLayout* f = form();
  f->addWidget(theatreBold(item_, "cancel.case"));
  f->addWidget(theatreGrey(qs(cancelChargeSentence(item_.paidKobo)), "cancel.charge"));
  reason_ = new QLineEdit;
  reason_->setObjectName("cancel.reason");
  reason_->setPlaceholderText("Patient unfit: blood pressure 190/110");
  f->addWidget(field("Why it is cancelled", reason_, "reason"));
  finish("Cancel the operation", "cancel.confirm", "Back");
}

void CancelDialog::save() {
  EngineTheatreModel* model = &model_;
  submit([model, id = item_.theatreCase.caseId, reason = reason_->text().toStdString()] {
    return model->cancel(id, reason);
  },
         [this](bool charge) { chargeCancelled_ = charge; });
}

// --- Openers ---

BookDialog* showBookOperationDialog(QWidget* parent, EngineTheatreModel& model, std::function<void(bool)> answer) {
  return openAnswering(new BookDialog(model, parent), std::move(answer),
                       [](const BookDialog& d, bool accepted) { return accepted && d.booked(); });
}

RescheduleDialog* showRescheduleDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                       std::function<void(bool)> answer) {
  return openAnswering(new RescheduleDialog(model, item, parent), std::move(answer),
                       [](const RescheduleDialog& d, bool accepted) { return accepted && d.moved(); });
}

CancelDialog* showCancelOperationDialog(QWidget* parent, const CaseItem& item, EngineTheatreModel& model,
                                        std::function<void(std::optional<bool>)> answer) {
  return openAnswering(new CancelDialog(model, item, parent), std::move(answer),
                       [](const CancelDialog& d, bool accepted) {
                         return accepted ? d.chargeCancelled() : std::optional<bool>{};
                       });
}

}  // namespace theatre_dialogs
}  // namespace morvanta
