#include "features/maternity/maternity_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/reception/reception_rules.h"
#include "maternity/maternity_rules.h"
#include "support/plain_widgets.h"
#include "visits/local_day.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/patient_picker.h"

namespace morvanta {

namespace {

const std::vector<ChoiceEntry>& bloodGroups() {
  static const std::vector<ChoiceEntry> k = {{"A+", "A+"}, {"A-", "A-"},   {"B+", "B+"}, {"B-", "B-"},
                                             {"AB+", "AB+"}, {"AB-", "AB-"}, {"O+", "O+"}, {"O-", "O-"}};
  return k;
}

const std::vector<ChoiceEntry>& genotypes() {
  static const std::vector<ChoiceEntry> k = {{"AA", "AA"}, {"AS", "AS"}, {"AC", "AC"}, {"SS", "SS"}, {"SC", "SC"}};
  return k;
}

const std::vector<ChoiceEntry>& testStatuses() {
  static const std::vector<ChoiceEntry> k = {
      {"unknown", "Not known"}, {"negative", "Negative"}, {"positive", "Positive"}};
  return k;
}

const std::vector<ChoiceEntry>& urineEntries() {
  static const std::vector<ChoiceEntry> k = {
      {"nil", "Nil"}, {"trace", "Trace"}, {"1+", "1+"}, {"2+", "2+"}, {"3+", "3+"}};
  return k;
}

const std::vector<ChoiceEntry>& presentations() {
  static const std::vector<ChoiceEntry> k = {{"cephalic", "Cephalic"},
                                             {"breech", "Breech"},
                                             {"transverse", "Transverse"},
                                             {"oblique", "Oblique"},
                                             {"not_determined", "Not determined"}};
  return k;
}

// A day as typed, when it is a real one: an unfinished or impossible date
// draws nothing rather than raising in a redraw.
std::optional<std::string> typedDay(const QLineEdit* field) {
  const std::string t = field->text().trimmed().toStdString();
  return parseDay(t) ? std::optional(t) : std::nullopt;
}

std::optional<std::string> trimmedOf(const QLineEdit* field) { return textReading(field->text().toStdString()); }

std::optional<std::string> trimmedOf(const QPlainTextEdit* field) {
  return textReading(field->toPlainText().toStdString());
}

// The whole number typed, 0 when there is none.
std::int64_t countOf(const QLineEdit* field) { return wholeTyped(field->text().toStdString()).value_or(0); }

std::optional<std::int64_t> wholeOf(const QLineEdit* field) { return wholeTyped(field->text().toStdString()); }

std::vector<std::string> listOf(const std::set<std::string>& keys) { return {keys.begin(), keys.end()}; }

QLabel* wrappedLine(const QString& text, const char* objectName = nullptr) {
  QLabel* l = plainLabel(text, objectName);
  l->setWordWrap(true);
  return l;
}

// The sentence on the line, each field's own message under it.
std::function<std::optional<std::string>(const std::string&)> messagesOf(const std::optional<MaternityError>& error) {
  return [error](const std::string& key) { return error ? error->field(key) : std::nullopt; };
}

std::optional<std::string> sentenceOf(const std::optional<MaternityError>& error) {
  return error ? std::optional(error->message) : std::nullopt;
}

}  // namespace

// --- Booking ---

BookDialog::BookDialog(EngineMaternityModel& model, std::optional<std::string> patientId,
                       std::optional<std::string> patientName, QWidget* parent)
    : RecordForm("Book a pregnancy", "book", kWidth, parent),
      model_(model),
      fixed_(patientId.has_value()),
      patientId_(std::move(patientId)),
      patientName_(fixed_ ? patientName.value_or("") : std::string()) {
  today_ = guardedNow(this, [&] { return model_.today(); }).value_or(std::string());
  QVBoxLayout* f = form();

  // The woman: given, or found here.
  if (!fixed_) {
    EngineMaternityModel* m = &model_;
    picker_ = new PatientPicker(
        [m](const std::string& text) {
          std::vector<PatientSummary> women;
          for (PatientSummary& p : m->findPatients(text)) {
            if (p.sex == "female") women.push_back(std::move(p));
          }
          return women;
        },
        [this](const std::optional<PatientSummary>& p) { choose(p); }, std::nullopt,
        PatientPicker::Look{.prefix = "book",
                            .listHeight = 300,
                            .result = "found",
                            .shown = 6,
                            .minChars = 2,
                            .showPicked = false,
                            .keepOnFailure = true});
    picker_->searchBox()->setPlaceholderText("Find the woman by name, hospital number or phone");
    f->addWidget(picker_);
    noWoman_ = wrappedLine("No woman by that name on this machine. Register her at reception first.", "book.nowoman");
    noWoman_->setStyleSheet("color: #475569;");
    f->addWidget(noWoman_);
    connect(picker_, &PatientPicker::reshaped, this, [this] { redraw(); });
    connect(picker_->searchBox(), &QLineEdit::textChanged, this, [this] { redraw(); });
  }
  chosenRow_ = new QWidget;
  auto* chosenLine = new QHBoxLayout(chosenRow_);
  chosenLine->setContentsMargins(0, 0, 0, 0);
  chosenName_ = plainLabel(qs(patientName_), "book.patient");
  chosenName_->setStyleSheet("font-weight: 700; font-size: 15px;");
  chosenName_->setWordWrap(true);
  chosenLine->addWidget(chosenName_, 1);
  if (!fixed_) {
    QPushButton* change = button(ButtonKind::text, "Change", "book.change");
    chosenLine->addWidget(change);
    connect(change, &QPushButton::clicked, this, [this] { picker_->reopen(); });
  }
  f->addWidget(chosenRow_);

  // Dates.
  f->addWidget(section("Dates"));
  lmp_ = textField("book.lmp", "yyyy-mm-dd");
  scan_ = textField("book.scan", "yyyy-mm-dd");
  f->addWidget(sideBySide({field("First day of the last period", lmp_, "lmp"),
                           field("Or the due date from a scan", scan_, "scan_edd")}));
  due_ = plainLabel({}, "book.edd");
  f->addWidget(due_);
  connect(lmp_, &QLineEdit::textChanged, this, [this] { redraw(); });
  connect(scan_, &QLineEdit::textChanged, this, [this] { redraw(); });

  // Obstetric history.
  f->addWidget(section("Obstetric history"));
  gravida_ = textField("book.gravida", {}, {}, true);
  gravida_->setText("1");
  para_ = textField("book.para", {}, {}, true);
  para_->setText("0");
  abortions_ = textField("book.abortions", {}, {}, true);
  abortions_->setText("0");
  living_ = textField("book.living", {}, {}, true);
  living_->setText("0");
  f->addWidget(sideBySide({field("Gravida", gravida_, "gravida"), field("Para", para_, "para"),
                           field("Abortions", abortions_), field("Living children", living_)}));

  // Tests and measurements.
  f->addWidget(section("Tests and measurements"));
  height_ = textField("book.height", {}, "cm", true);
  f->addWidget(sideBySide(
      {field("Blood group",
             choice("book.bloodGroup", bloodGroups(), std::nullopt, [this](const auto& v) { bloodGroup_ = v; })),
       field("Genotype", choice("book.genotype", genotypes(), std::nullopt, [this](const auto& v) { genotype_ = v; })),
       field("Height", height_)}));
  f->addWidget(sideBySide(
      {field("HIV", choice("book.hiv", testStatuses(), hiv_, [this](const auto& v) { hiv_ = v.value_or("unknown"); },
                           false)),
       field("Hepatitis B", choice("book.hbsag", testStatuses(), hbsag_,
                                   [this](const auto& v) { hbsag_ = v.value_or("unknown"); }, false))}));

  // Risks at booking.
  f->addWidget(section("Risks at booking"));
  QLabel* own = wrappedLine("The age, the number of births, the height and the HIV status add their own; mark the rest.");
  own->setStyleSheet("color: #475569;");
  f->addWidget(own);
  risks_ = new RiskChips(maternityRiskLabels(), "book.risk", [this](std::set<std::string> marked) {
    marked_ = std::move(marked);
    redraw();
  });
  f->addWidget(risks_);
  riskNote_ = textField("book.riskNote");
  riskNoteField_ = field("About the risk", riskNote_, "risk_note");
  f->addWidget(riskNoteField_);

  actions("Book", "book.confirm");
  redraw();
}

void BookDialog::choose(const std::optional<PatientSummary>& woman) {
  if (woman) {
    patientId_ = woman->patientId;
    patientName_ = woman->fullName();
  } else {
    patientId_.reset();
    patientName_.clear();
  }
  redraw();
}

void BookDialog::redraw() {
  chosenRow_->setVisible(patientId_.has_value());
  chosenName_->setText(qs(patientName_));
  if (noWoman_) {
    const bool searching = !patientId_ && picker_->searchBox()->text().trimmed().size() >= 2;
    // Shown once a search has answered, not while the text waits for one.
    noWoman_->setVisible(searching && picker_->results().empty() && picker_->searches() > 0);
  }
  std::optional<std::string> due = typedDay(scan_);
  if (!due) {
    if (const std::optional<std::string> lmp = typedDay(lmp_)) due = eddFromLmp(*lmp);
  }
  due_->setVisible(due.has_value() && !today_.empty());
  if (due && !today_.empty()) {
    due_->setText(qs("Due " + formatDateOnly(*due) + ", " + std::to_string(gestationWeeks(*due, today_)) +
                     " weeks today."));
  }
  risks_->show(marked_);
  riskNoteField_->setVisible(marked_.contains("other"));
  if (isVisible()) fitToContent();
}

void BookDialog::setError(const std::optional<MaternityError>& error) {
  error_ = error;
  showMessages(sentenceOf(error_), messagesOf(error_));
}

void BookDialog::save() {
  if (!patientId_) {
    setError(MaternityError{"Choose the woman.", {}});
    return;
  }
  const std::optional<std::int64_t> gravida = wholeOf(gravida_);
  const std::optional<std::int64_t> para = wholeOf(para_);
  if (!gravida || !para) {
    setError(MaternityError{"Enter the gravida and para as numbers.", {{"gravida", "A number."}}});
    return;
  }
  PregnancyBooking booking;
  booking.lmp = trimmedOf(lmp_);
  booking.scanEdd = trimmedOf(scan_);
  booking.gravida = *gravida;
  booking.para = *para;
  booking.abortions = countOf(abortions_);
  booking.livingChildren = countOf(living_);
  booking.bloodGroup = bloodGroup_;
  booking.genotype = genotype_;
  booking.hivStatus = hiv_;
  booking.hbsagStatus = hbsag_;
  booking.heightCm = wholeOf(height_);
  booking.risks = listOf(marked_);
  // Sent whether or not its field is on show.
  booking.riskNote = trimmedOf(riskNote_);
  EngineMaternityModel* model = &model_;
  const std::string woman = *patientId_;
  runRecord(
      QCoreApplication::instance(),
      [model, woman, booking] { return runMaternity([&] { return model->book(woman, booking); }); },
      [this](const Booked& b) { booked_ = b; }, [this](const MaternityError& e) { setError(e); });
}

// --- Antenatal contact ---

ContactDialog::ContactDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent)
    : RecordForm(qs("Antenatal contact, " + item.name), "contact", kWidth, parent),
      model_(model),
      item_(std::move(item)),
      weeks_(defaultContactWeeks()) {
  today_ = guardedNow(this, [&] { return model_.today(); }).value_or(std::string());
  const std::string& edd = item_.pregnancy.edd;
  const bool eddReads = parseDay(edd).has_value() && parseDay(today_).has_value();
  gestation_ = item_.gestationWeeks.value_or(eddReads ? gestationWeeks(edd, today_) : 0);
  QVBoxLayout* f = form();

  QLabel* first = wrappedLine(
      qs(std::to_string(gestation_) + " weeks today; due " + formatDateOnly(edd) + "."), "contact.gestation");
  first->setStyleSheet("font-weight: 700;");
  f->addWidget(first);

  const auto redrawOn = [this](QLineEdit* field) { connect(field, &QLineEdit::textChanged, this, [this] { redraw(); }); };

  // The mother.
  f->addWidget(section("The mother"));
  weight_ = textField("contact.weight", {}, "kg", true);
  systolic_ = textField("contact.systolic", {}, "mmHg", true);
  diastolic_ = textField("contact.diastolic", {}, "mmHg", true);
  f->addWidget(sideBySide({field("Weight", weight_), field("Systolic", systolic_), field("Diastolic", diastolic_)}));
  hb_ = textField("contact.hb", {}, "g/dL", true);
  f->addWidget(sideBySide({field("Urine protein", choice("contact.protein", urineEntries(), std::nullopt,
                                                         [this](const auto& v) {
                                                           protein_ = v;
                                                           redraw();
                                                         })),
                           field("Urine glucose", choice("contact.glucose", urineEntries(), std::nullopt,
                                                         [this](const auto& v) {
                                                           glucose_ = v;
                                                           redraw();
                                                         })),
                           field("Haemoglobin", hb_, "haemoglobin")}));
  oedema_ = new QCheckBox("Oedema");
  oedema_->setObjectName("contact.oedema");
  connect(oedema_, &QCheckBox::toggled, this, [this] { redraw(); });
  f->addWidget(oedema_);
  redrawOn(systolic_);
  redrawOn(diastolic_);
  redrawOn(hb_);

  // The baby.
  f->addWidget(section("The baby"));
  fundal_ = textField("contact.fundal", {}, "cm", true);
  fhr_ = textField("contact.fhr", {}, "bpm", true);
  f->addWidget(sideBySide({field("Fundal height", fundal_), field("Fetal heart rate", fhr_),
                           field("Presentation", choice("contact.presentation", presentations(), std::nullopt,
                                                        [this](const auto& v) {
                                                          presentation_ = v;
                                                          redraw();
                                                        }))}));
  complaints_ = notesField("contact.complaints", 2);
  f->addWidget(field("Complaints", complaints_));

  // Risks found at this contact.
  f->addWidget(section("Risks found at this contact"));
  suggested_ = wrappedLine({}, "contact.suggested");
  suggested_->setStyleSheet("color: #B45309; font-weight: 600;");
  f->addWidget(suggested_);
  risks_ = new RiskChips(maternityRiskLabels(), "contact.risk", [this](std::set<std::string> marked) {
    marked_ = std::move(marked);
    redraw();
  });
  f->addWidget(risks_);
  plan_ = notesField("contact.plan", 2);
  f->addWidget(field("Plan", plan_));
  next_ = textField("contact.next");
  f->addWidget(field("Next contact", next_, "next_contact_on"));

  actions("Record", "contact.confirm");
  redraw();

  // The facility's schedule, once it is read; the default weeks until then,
  // and for good when it cannot be.
  QTimer::singleShot(0, this, [this] {
    if (auto weeks = guardedNow(this, [&] { return model_.contactWeeks(); }, [](const QString&) {})) {
      weeks_ = std::move(*weeks);
      if (isVisible()) redraw();
    }
  });
}

std::set<std::string> ContactDialog::suggestions() const {
  ContactFindings findings;
  findings.systolic = wholeOf(systolic_);
  findings.diastolic = wholeOf(diastolic_);
  findings.urineProtein = protein_;
  findings.haemoglobin = trimmedOf(hb_);
  findings.presentation = presentation_;
  findings.gestationWeeks = gestation_;
  return suggestedRisks(findings);
}

void ContactDialog::redraw() {
  const std::set<std::string> suggested = suggestions();
  std::string labels;
  for (const std::string& key : suggested) {
    if (marked_.contains(key)) continue;
    for (const auto& [k, label] : maternityRiskLabels()) {
      if (k == key) labels += (labels.empty() ? "" : ", ") + label;
    }
  }
  suggested_->setVisible(!labels.empty());
  suggested_->setText(qs("The readings suggest: " + labels + ". Confirm the ones that apply."));
  risks_->show(marked_, suggested);
  const std::string& edd = item_.pregnancy.edd;
  if (parseDay(edd) && parseDay(today_)) {
    next_->setPlaceholderText(qs("Leave blank for " + formatDateOnly(nextContact(weeks_, edd, gestation_, today_))));
  }
  if (isVisible()) fitToContent();
}

void ContactDialog::setError(const std::optional<MaternityError>& error) {
  error_ = error;
  showMessages(sentenceOf(error_), messagesOf(error_));
}

void ContactDialog::save() {
  // Nothing is checked here: the service judges every reading.
  AntenatalContactForm form;
  form.weightG = gramsReading(weight_->text().toStdString());
  form.systolic = wholeOf(systolic_);
  form.diastolic = wholeOf(diastolic_);
  form.fundalHeightCm = wholeOf(fundal_);
  form.fetalHeartRate = wholeOf(fhr_);
  form.urineProtein = protein_;
  form.urineGlucose = glucose_;
  form.haemoglobin = trimmedOf(hb_);
  form.oedema = oedema_->isChecked();
  form.presentation = presentation_;
  form.complaints = trimmedOf(complaints_);
  form.plan = trimmedOf(plan_);
  form.risks = listOf(marked_);
  form.nextContactOn = trimmedOf(next_);
  EngineMaternityModel* model = &model_;
  const std::string pregnancyId = item_.pregnancy.pregnancyId;
  runRecord(
      QCoreApplication::instance(),
      [model, pregnancyId, form] { return runMaternity([&] { return model->recordContact(pregnancyId, form); }); },
      [this](const EventEnvelope&) { recorded_ = true; }, [this](const MaternityError& e) { setError(e); });
}

// --- Opening ---

BookDialog* showBookPregnancyDialog(QWidget* parent, EngineMaternityModel& model,
                                    const std::optional<std::string>& patientId,
                                    const std::optional<std::string>& patientName,
                                    std::function<void(const std::optional<Booked>&)> answer) {
  auto* dialog = new BookDialog(model, patientId, patientName, parent);
  return openAnswering(dialog, std::move(answer), [](const BookDialog& d, bool accepted) {
    return accepted ? d.booked() : std::nullopt;
  });
}

ContactDialog* showAntenatalContactDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                          std::function<void(bool)> answer) {
  auto* dialog = new ContactDialog(model, item, parent);
  return openAnswering(dialog, std::move(answer),
                       [](const ContactDialog& d, bool accepted) { return accepted && d.recorded(); });
}

}  // namespace morvanta
