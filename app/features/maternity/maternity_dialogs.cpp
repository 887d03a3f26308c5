/*
 * Builds the maternity forms and turns what is typed into records for the model. Each dialog
 * follows the same path: the constructor lays out the fields, redraw() where there is one keeps
 * the derived lines in step, and save() checks the input, copies it into a plain form object and
 * hands that to the model. A refusal comes back through setError(), which places messages by field
 * key, and a success is kept in the dialog for its caller. The show functions at the end open a
 * dialog and translate how it ended into one answer.
 */
#include "features/maternity/maternity_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/format.h"
#include "features/maternity/maternity_lines.h"
#include "features/reception/reception_rules.h"
#include "maternity/maternity_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "visits/local_day.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/patient_picker.h"
#include "widgets/when_row.h"

namespace morvanta::inline maternity {

namespace {

// Each entry pairs the key that goes into the record with the label on the screen. The list is
// built on the first call and shared from then on, as are the lists below; changing a key changes
// what is recorded, while changing a label does not.
const std::vector<ChoiceEntry>& bloodGroups() {
  static const std::vector<ChoiceEntry> k = {{"A+", "A+"}, {"A-", "A-"},   {"B+", "B+"}, {"B-", "B-"},
                                             {"AB+", "AB+"}, {"AB-", "AB-"}, {"O+", "O+"}, {"O-", "O-"}};
  return k;
}

const std::vector<ChoiceEntry>& genotypes() {
  static const std::vector<ChoiceEntry> k = {{"AA", "AA"}, {"AS", "AS"}, {"AC", "AC"}, {"SS", "SS"}, {"SC", "SC"}};
  return k;
}

// The key "unknown" is also what BookDialog falls back to when a choice hands back nothing, so it
// must stay in this list.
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

// "Not determined" is an answer that gets recorded. Leaving the choice alone is something else and
// sends no value.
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
  // Returns the trimmed text and not the parsed day, because the date rules that use it take text.
  // So " 2024-03-01 " gives "2024-03-01", while "2024-03" gives null.
  const std::string t = field->text().trimmed().toStdString();
  return parseDay(t) ? std::optional(t) : std::nullopt;
}

// Null stands for nothing entered, and the forms pass it on as a missing value rather than as an
// empty string.
std::optional<std::string> trimmedOf(const QLineEdit* field) { return textReading(field->text().toStdString()); }

std::optional<std::string> trimmedOf(const QPlainTextEdit* field) {
  return textReading(field->toPlainText().toStdString());
}

// The whole number typed, 0 when there is none.
std::int64_t countOf(const QLineEdit* field) { return wholeTyped(field->text().toStdString()).value_or(0); }

// Keeps "no number" apart from 0, which countOf() does not. Null alone does not tell a blank field
// from one that could not be read, so the save methods run unreadNumber() on optional fields
// first.
std::optional<std::int64_t> wholeOf(const QLineEdit* field) { return wholeTyped(field->text().toStdString()); }

// A set has no duplicates and is sorted, so the same marks give the same list whatever order they
// were pressed in.
std::vector<std::string> listOf(const std::set<std::string>& keys) { return {keys.begin(), keys.end()}; }

QLabel* wrappedLine(const QString& text, const char* objectName = nullptr) {
  QLabel* l = plainLabel(text, objectName);
  l->setWordWrap(true);
  return l;
}

// The sentence on the line, each field's own message under it.
std::function<std::optional<std::string>(const std::string&)> messagesOf(const std::optional<MaternityError>& error) {
  // The error is captured by value, so the returned function stays usable after the caller's copy
  // has changed. It is asked with the key given to field(), such as "gravida", and null means that
  // field has nothing to show.
  return [error](const std::string& key) { return error ? error->field(key) : std::nullopt; };
}

// Null for no error, which is how setError() with nothing clears the line.
std::optional<std::string> sentenceOf(const std::optional<MaternityError>& error) {
  return error ? std::optional(error->message) : std::nullopt;
}

// Keeps the order of the label table, so the rules' table decides the order on the screen too.
std::vector<ChoiceEntry> entriesOf(const MaternityLabels& labels) {
  std::vector<ChoiceEntry> out;
  for (const auto& [key, label] : labels) out.push_back({key, label});
  return out;
}

const std::vector<ChoiceEntry>& liquors() {
  static const std::vector<ChoiceEntry> k = {{"intact", "Membranes intact"},
                                             {"clear", "Clear"},
                                             {"meconium", "Meconium-stained"},
                                             {"blood", "Blood-stained"},
                                             {"absent", "Absent"}};
  return k;
}

const std::vector<ChoiceEntry>& sexes() {
  static const std::vector<ChoiceEntry> k = {
      {"female", "Female"}, {"male", "Male"}, {"indeterminate", "Indeterminate"}};
  return k;
}

const std::vector<ChoiceEntry>& placentas() {
  static const std::vector<ChoiceEntry> k = {
      {"complete", "Complete"}, {"incomplete", "Incomplete"}, {"manual_removal", "Removed by hand"}};
  return k;
}

const std::vector<ChoiceEntry>& uteri() {
  static const std::vector<ChoiceEntry> k = {
      {"involuting", "Involuting"}, {"tender", "Tender"}, {"not_involuting", "Not involuting"}};
  return k;
}

const std::vector<ChoiceEntry>& lochias() {
  static const std::vector<ChoiceEntry> k = {{"normal", "Normal"}, {"offensive", "Offensive"}, {"heavy", "Heavy"}};
  return k;
}

const std::vector<ChoiceEntry>& feedings() {
  static const std::vector<ChoiceEntry> k = {
      {"exclusive", "Breastfed only"}, {"mixed", "Mixed"}, {"not_breastfeeding", "Not breastfed"}};
  return k;
}

// Temperatures are carried as whole tenths of a degree, so 37.5 is held as 375 and no fraction
// needs storing.
std::optional<std::int64_t> tenthsOf(const QLineEdit* field) { return tenthsReading(field->text().toStdString()); }

// Pairs the raw text with its label, so that unreadNumber() can say which field is wrong. The
// reader must match the function save() later reads the field with: a temperature checked as a
// whole number would be refused at 37.5.
TypedNumber typedIn(const std::string& label, const QLineEdit* field,
                    TypedNumber::Reader reader = TypedNumber::Reader::whole) {
  return {label, field->text().toStdString(), reader};
}

void setKey(QWidget* w, const std::string& key) { w->setObjectName(qs(key)); }

}  // namespace

// --- Booking ---

BookDialog::BookDialog(EngineMaternityModel& model, std::optional<std::string> patientId,
                       std::optional<std::string> patientName, QWidget* parent)
    : RecordForm("Book a pregnancy", "book", kWidth, parent),
      model_(model),
      fixed_(patientId.has_value()),
      patientId_(std::move(patientId)),
      patientName_(fixed_ ? patientName.value_or("") : std::string()) {
  // Read once when the dialog opens. If the read fails the day is empty, and redraw() then leaves
  // the due line out because the weeks cannot be counted.
  today_ = guardedNow(this, [&] { return model_.today(); }).value_or(std::string());
  QVBoxLayout* f = form();

  // The woman: given, or found here.
  if (!fixed_) {
    // The search function holds the model's pointer and not the dialog, as it needs nothing else.
    EngineMaternityModel* m = &model_;
    // Finds the woman when the caller did not give one. The search results are cut down to
    // patients recorded as female before the picker sees them, so the "no woman" line below can
    // rely on an empty list. A pick, or its withdrawal, arrives in choose().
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
    noWoman_->setStyleSheet("color: " + hexOf(status::slate) + ";");
    f->addWidget(noWoman_);
    // Both signals are needed: the text changes before a search has answered, and the picker
    // changes shape when the answer or a pick arrives. Either can turn the "no woman" line on or
    // off.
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
  // A woman given by the caller cannot be changed here, so the button exists only beside the
  // picker, which its handler uses without a null check.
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
  // The last argument of field() is the key under which a refusal's message appears. Keys must
  // match those in MaternityError, or the message has no field to stand under.
  f->addWidget(sideBySide({field("First day of the last period", lmp_, "lmp"),
                           field("Or the due date from a scan", scan_, "scan_edd")}));
  due_ = plainLabel({}, "book.edd");
  f->addWidget(due_);
  connect(lmp_, &QLineEdit::textChanged, this, [this] { redraw(); });
  connect(scan_, &QLineEdit::textChanged, this, [this] { redraw(); });

  // Obstetric history.
  f->addWidget(section("Obstetric history"));
  gravida_ = textField("book.gravida", {}, {}, true);
  // The starting values describe a first pregnancy: this one counts as gravida 1, with no births,
  // losses or living children before it.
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
  // These two are plain strings with a value from the start, unlike the blood group and genotype,
  // which stay null until picked. The fallback keeps them filled even when the choice reports
  // nothing.
  f->addWidget(sideBySide(
      {field("HIV", choice("book.hiv", testStatuses(), hiv_, [this](const auto& v) { hiv_ = v.value_or("unknown"); },
                           false)),
       field("Hepatitis B", choice("book.hbsag", testStatuses(), hbsag_,
                                   [this](const auto& v) { hbsag_ = v.value_or("unknown"); }, false))}));

  // Risks at booking.
  f->addWidget(section("Risks at booking"));
  QLabel* own = wrappedLine("The age, the number of births, the height and the HIV status add their own; mark the rest.");
  own->setStyleSheet("color: " + hexOf(status::slate) + ";");
  f->addWidget(own);
  // The chips report the whole new set, which replaces marked_. The redraw then shows the chips
  // from marked_ again and opens or closes the note that goes with "other".
  risks_ = new RiskChips(maternityRiskLabels(), "book.risk", [this](std::set<std::string> marked) {
    marked_ = std::move(marked);
    redraw();
  });
  f->addWidget(risks_);
  riskNote_ = textField("book.riskNote");
  riskNoteField_ = field("About the risk", riskNote_, "risk_note");
  f->addWidget(riskNoteField_);

  actions("Book", "book.confirm");
  // Puts the optional rows into their first state. It needs every widget above to exist, so it
  // stays last; as the dialog is not visible yet, no resizing takes place.
  redraw();
}

// Takes the picker's answer. Null means the choice was withdrawn, and the id and name are dropped
// together so that save() cannot book for a woman no longer shown.
void BookDialog::choose(const std::optional<PatientSummary>& woman) {
  if (woman) {
    patientId_ = woman->patientId;
    patientName_ = woman->fullName();
    // The search goes once she is picked, and the keyboard with it: it moves
    // on to the form's next field.
    lmp_->setFocus(Qt::OtherFocusReason);
  } else {
    patientId_.reset();
    patientName_.clear();
  }
  redraw();
}

// Brings the optional rows, the due date and the chips in line with the fields. It writes to no
// field and reads dates through typedDay(), so it is fit to run on each keystroke.
void BookDialog::redraw() {
  chosenRow_->setVisible(patientId_.has_value());
  chosenName_->setText(qs(patientName_));
  if (noWoman_) {
    // The 2 here matches the picker's minChars: with one letter typed no search has been asked
    // for, so there is nothing to report. picker_ is set whenever noWoman_ is, as both are made
    // together.
    const bool searching = !patientId_ && picker_->searchBox()->text().trimmed().size() >= 2;
    // Shown once a search has answered, not while the text waits for one.
    noWoman_->setVisible(searching && picker_->results().empty() && picker_->searches() > 0);
  }
  // The scan's date comes first, and the last period is used only when the scan field holds no
  // real date. With a scan of "2025-06" half typed and a full last period, the line therefore
  // shows the date worked out from the period.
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
  // Rows have come or gone, so the window is fitted again. Before the first show there is no
  // window to fit.
  if (isVisible()) fitToContent();
}

void BookDialog::setError(const std::optional<MaternityError>& error) {
  error_ = error;
  showMessages(sentenceOf(error_), messagesOf(error_));
}

// Checks in steps and stops at the first problem, then books. The checks here are those needed to
// fill the form object; dates and ranges are left to the service.
void BookDialog::save() {
  if (!patientId_) {
    setError(MaternityError{"Choose the woman.", {}});
    return;
  }
  // These three may be left blank, so they are checked for text that is not a number. Without
  // this, countOf() would turn a mistyped count into 0 and a mistyped height would vanish. Gravida
  // and para are left out because the next check demands a number from both.
  if (const auto unread = unreadNumber({typedIn("Abortions", abortions_), typedIn("Living children", living_),
                                         typedIn("Height", height_)})) {
    setError(unread);
    return;
  }
  const std::optional<std::int64_t> gravida = wholeOf(gravida_);
  const std::optional<std::int64_t> para = wholeOf(para_);
  if (!gravida || !para) {
    setError(MaternityError{"Enter the gravida and para as numbers.", {{"gravida", "A number."}}});
    return;
  }
  PregnancyBooking booking;
  // The dates go as typed and not through typedDay(), so an impossible date reaches the service to
  // be refused instead of being dropped without a word.
  booking.lmp = trimmedOf(lmp_);
  booking.scanEdd = trimmedOf(scan_);
  booking.gravida = *gravida;
  booking.para = *para;
  // A blank count is sent as 0, whereas a blank height is sent as missing.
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
  // The work captures the model, the id and the booking by value and not the dialog, so it does
  // not read fields that may have changed or gone by the time it runs. The callbacks after it do
  // use the dialog, to keep the result or show the error.
  EngineMaternityModel* model = &model_;
  const std::string woman = *patientId_;
  runRecord(
      QCoreApplication::instance(),
      [model, woman, booking] { return runMaternity([&] { return model->book(woman, booking); }); },
      [this](const Booked& b) { booked_ = b; }, [this](const MaternityError& e) { setError(e); });
}

// --- A record of one pregnancy ---

void PregnancyRecordForm::setError(const std::optional<MaternityError>& error) {
  // The plain way to show a refusal: its sentence on the form's line and each field's message
  // under that field. The delivery and closing dialogs have their own, as they move the sentence
  // in some cases.
  error_ = error;
  showMessages(sentenceOf(error_), messagesOf(error_));
}

// --- Antenatal contact ---

ContactDialog::ContactDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent)
    : PregnancyRecordForm(qs("Antenatal contact, " + item.name), "contact", kWidth, model, item, parent),
      weeks_(defaultContactWeeks()) {
  // The day may be empty after a failed read, so it is tested with parseDay() wherever it is used,
  // just like the due date.
  today_ = guardedNow(this, [&] { return model_.today(); }).value_or(std::string());
  const std::string& edd = item_.pregnancy.edd;
  const bool eddReads = parseDay(edd).has_value() && parseDay(today_).has_value();
  // The weeks on the item win. Otherwise they are counted from the due date and today, and they
  // are 0 when either date cannot be read. The number is fixed for the life of the dialog, and the
  // suggestions and the next contact both use it.
  gestation_ = item_.gestationWeeks.value_or(eddReads ? gestationWeeks(edd, today_) : 0);
  QVBoxLayout* f = form();

  QLabel* first = wrappedLine(
      qs(std::to_string(gestation_) + " weeks today; due " + formatDateOnly(edd) + "."), "contact.gestation");
  first->setStyleSheet("font-weight: 700;");
  f->addWidget(first);

  // Connects a field to redraw(). It is given the typed readings that suggestions() uses; weight,
  // fundal height and fetal heart rate are not connected, as no line on the form is derived from
  // them.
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
  suggested_->setStyleSheet("color: " + hexOf(colour::amberDeep) + "; font-weight: 600;");
  f->addWidget(suggested_);
  // The callback stores what the user has marked. Suggestions are handed to the chips separately
  // in redraw(), so a suggested risk is not marked until it is pressed.
  risks_ = new RiskChips(maternityRiskLabels(), "contact.risk", [this](std::set<std::string> marked) {
    marked_ = std::move(marked);
    redraw();
  });
  f->addWidget(risks_);
  plan_ = notesField("contact.plan", 2);
  f->addWidget(field("Plan", plan_));
  // No hint is given here because redraw() fills it with the date that a blank field stands for.
  next_ = textField("contact.next");
  f->addWidget(field("Next contact", next_, "next_contact_on"));

  actions("Record", "contact.confirm");
  redraw();

  // The facility's schedule, once it is read; the default weeks until then,
  // and for good when it cannot be.
  QTimer::singleShot(0, this, [this] {
    // The empty handler drops the failure's text, so a failed read leaves no message. When the
    // weeks do arrive, the redraw renews the date hinted in the next contact field.
    if (auto weeks = guardedNow(this, [&] { return model_.contactWeeks(); }, [](const QString&) {})) {
      weeks_ = std::move(*weeks);
      if (isVisible()) redraw();
    }
  });
}

// Works the suggestions out from the fields as they stand, without storing them. Blank readings go
// in as null. Haemoglobin goes as text, as it also does in save().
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

// Renews the suggested risks and the hint for the next contact. If two risks are suggested and one
// is already marked, the sentence names just the other; once both are marked it disappears.
void ContactDialog::redraw() {
  const std::set<std::string> suggested = suggestions();
  std::string labels;
  for (const std::string& key : suggested) {
    if (marked_.contains(key)) continue;
    // Looks the key up in the label table to get its wording. The names come out in the order of
    // the suggested set, which is sorted by key.
    for (const auto& [k, label] : maternityRiskLabels()) {
      if (k == key) labels += (labels.empty() ? "" : ", ") + label;
    }
  }
  suggested_->setVisible(!labels.empty());
  suggested_->setText(qs("The readings suggest: " + labels + ". Confirm the ones that apply."));
  risks_->show(marked_, suggested);
  const std::string& edd = item_.pregnancy.edd;
  // Both dates must be readable before nextContact() is given them; otherwise the field keeps the
  // hint it had. The date is a hint and not a value: a field left blank is sent as missing.
  if (parseDay(edd) && parseDay(today_)) {
    next_->setPlaceholderText(qs("Leave blank for " + formatDateOnly(nextContact(weeks_, edd, gestation_, today_))));
  }
  if (isVisible()) fitToContent();
}

void ContactDialog::save() {
  using R = TypedNumber::Reader;
  // Every number on this form is optional, so the check is for text that does not read as a
  // number. Haemoglobin is not in the list because it is sent as text for the service to judge.
  if (const auto unread = unreadNumber({typedIn("Weight", weight_, R::kilograms), typedIn("Systolic", systolic_),
                                         typedIn("Diastolic", diastolic_), typedIn("Fundal height", fundal_),
                                         typedIn("Fetal heart rate", fhr_)})) {
    setError(unread);
    return;
  }
  // Nothing is checked here: the service judges every reading.
  AntenatalContactForm form;
  // The field takes kilograms and the record holds grams, so 62.5 is sent as 62500. The check
  // above uses the kilogram reader for the same reason: a whole-number reader would refuse the
  // fraction.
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
  // Sends the marked risks alone. One that was suggested but not confirmed is not recorded from
  // here.
  form.risks = listOf(marked_);
  form.nextContactOn = trimmedOf(next_);
  EngineMaternityModel* model = &model_;
  const std::string pregnancyId = item_.pregnancy.pregnancyId;
  // The closure has its own copies of the form and the id, as in BookDialog, and recordEvent()
  // keeps the outcome that the show function later asks for through recorded().
  recordEvent([model, pregnancyId, form] { return model->recordContact(pregnancyId, form); });
}

// --- Examination in labour ---

PartographDialog::PartographDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent)
    : PregnancyRecordForm(qs("Examination in labour, " + item.name), "parto", kWidth, model, item, parent) {
  // Nothing on this form depends on another field, so there is no redraw() and the fields are not
  // connected to anything. The two choices of wording in the hints, a blank time and a scale of 0
  // to 3, tell the midwife what the service expects.
  QVBoxLayout* f = form();
  f->addWidget(wrappedLine("Give the time the examination was done, or leave it blank for now. The alert and action "
                           "lines are worked out from every examination so far."));
  // The time is free text. A blank is sent as null, which is how "now" is expressed.
  at_ = textField("parto.at", "HH:MM, blank for now");
  f->addWidget(sideBySide({field("Examined at", at_, "at")}));

  f->addWidget(section("Progress of labour"));
  cervix_ = textField("parto.cervix", {}, "cm", true);
  descent_ = textField("parto.descent", {}, "fifths", true);
  contractions_ = textField("parto.contractions", {}, "in 10 min", true);
  seconds_ = textField("parto.seconds", {}, "s", true);
  f->addWidget(sideBySide({field("Cervix", cervix_, "cervix_cm"), field("Descent", descent_),
                           field("Contractions", contractions_), field("Lasting", seconds_)}));

  f->addWidget(section("The baby"));
  fhr_ = textField("parto.fhr", {}, "bpm", true);
  moulding_ = textField("parto.moulding", "0 to 3", {}, true);
  f->addWidget(sideBySide(
      {field("Fetal heart rate", fhr_),
       field("Liquor", choice("parto.liquor", liquors(), std::nullopt, [this](const auto& v) { liquor_ = v; })),
       field("Moulding", moulding_)}));

  f->addWidget(section("The mother"));
  pulse_ = textField("parto.pulse", {}, "bpm", true);
  systolic_ = textField("parto.systolic", {}, {}, true);
  diastolic_ = textField("parto.diastolic", {}, {}, true);
  temp_ = textField("parto.temp", {}, "°C", true);
  f->addWidget(sideBySide({field("Pulse", pulse_), field("Systolic", systolic_), field("Diastolic", diastolic_),
                           field("Temperature", temp_)}));
  oxytocin_ = textField("parto.oxytocin", "5 IU in 500 ml, 10 drops a minute");
  drugs_ = textField("parto.drugs");
  f->addWidget(sideBySide({field("Oxytocin", oxytocin_), field("Drugs and fluids", drugs_)}));

  actions("Record", "parto.confirm");
}

// Checks the ten numeric fields for text that cannot be read, then copies them across. None is
// required here, so a partial examination goes through to the service with the rest missing.
void PartographDialog::save() {
  if (const auto unread = unreadNumber(
          {typedIn("Cervix", cervix_), typedIn("Descent", descent_), typedIn("Contractions", contractions_),
           typedIn("Lasting", seconds_), typedIn("Fetal heart rate", fhr_), typedIn("Moulding", moulding_),
           typedIn("Pulse", pulse_), typedIn("Systolic", systolic_), typedIn("Diastolic", diastolic_),
           typedIn("Temperature", temp_, TypedNumber::Reader::tenths)})) {
    setError(unread);
    return;
  }
  PartographExamination e;
  e.examinedAt = trimmedOf(at_);
  e.cervixCm = wholeOf(cervix_);
  e.descentFifths = wholeOf(descent_);
  e.contractionsPer10 = wholeOf(contractions_);
  e.contractionSeconds = wholeOf(seconds_);
  e.fetalHeartRate = wholeOf(fhr_);
  e.moulding = wholeOf(moulding_);
  e.pulse = wholeOf(pulse_);
  e.systolic = wholeOf(systolic_);
  e.diastolic = wholeOf(diastolic_);
  e.temperatureTenths = tenthsOf(temp_);
  e.liquor = liquor_;
  e.oxytocin = trimmedOf(oxytocin_);
  e.drugs = trimmedOf(drugs_);
  EngineMaternityModel* model = &model_;
  const std::string pregnancyId = item_.pregnancy.pregnancyId;
  recordEvent([model, pregnancyId, e] { return model->recordPartograph(pregnancyId, e); });
}

// --- Delivery ---

void BabyForm::place(int n, int count) {
  // Names the form's widgets and heading by its present position. Keys count from 0 and headings
  // from 1, so the second of two babies has the key "deliver.baby.1" and the heading "Baby 2". As
  // redraw() calls this for every baby, the numbers close up again after one is removed.
  const std::string key = "deliver.baby." + std::to_string(n);
  setKey(this, key);
  setKey(sexBox, key + ".sex");
  setKey(weight, key + ".weight");
  setKey(apgar1, key + ".apgar1");
  setKey(apgar5, key + ".apgar5");
  setKey(outcomeBox, key + ".outcome");
  setKey(resus, key + ".resus");
  setKey(remove, key + ".remove");
  heading->setText(count == 1 ? QString("The baby") : QString("Baby %1").arg(n + 1));
  // The last remaining baby cannot be removed, in keeping with removeBaby(), which refuses it as
  // well.
  remove->setVisible(count > 1);
}

DeliveryDialog::DeliveryDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent)
    : PregnancyRecordForm(qs("Record the delivery, " + item.name), "deliver", kWidth, model, item, parent) {
  QVBoxLayout* f = form();
  f->addWidget(field("How the baby was delivered",
                     choice("deliver.mode", entriesOf(deliveryModeLabels()), std::nullopt,
                            [this](const auto& v) { mode_ = v; }, false),
                     "mode"));
  // Now, unless the midwife records the birth later.
  bornAt_ = new When("deliver.when", facilityClock(model.now()), nullptr);
  // Unlike the time in labour this field starts with a value, the facility's clock when the dialog
  // opened. It does not move on while the form is being filled in.
  f->addWidget(field("Time of birth", bornAt_, "delivered_at"));

  f->addWidget(section("The babies"));
  auto* babies = new QWidget;
  babyColumn_ = new QVBoxLayout(babies);
  babyColumn_->setContentsMargins(0, 0, 0, 0);
  babyColumn_->setSpacing(8);
  f->addWidget(babies);
  // One message line serves all babies, because the baby fields carry no keys of their own.
  // setError() fills it.
  babiesError_ = fieldMessageLabel("deliver.babies.error");
  f->addWidget(babiesError_);
  addBaby_ = button(ButtonKind::text, "Another baby", "deliver.addBaby", Icon::text("+"));
  connect(addBaby_, &QPushButton::clicked, this, [this] { addBaby(); });
  f->addWidget(addBaby_, 0, Qt::AlignLeft);

  f->addWidget(section("The third stage"));
  bloodLoss_ = textField("deliver.bloodLoss", {}, "ml", true);
  // The blood loss drives the haemorrhage line and the "pph" chip, so each change is drawn.
  connect(bloodLoss_, &QLineEdit::textChanged, this, [this] { redraw(); });
  f->addWidget(sideBySide(
      {field("Placenta",
             choice("deliver.placenta", placentas(), placenta_, [this](const auto& v) { placenta_ = v; })),
       field("Blood loss", bloodLoss_, "blood_loss_ml"),
       field("Perineum", choice("deliver.perineum", entriesOf(perineumLabels()), std::nullopt, [this](const auto& v) { perineum_ = v; },
                                false),
             "perineum")}));
  pph_ = wrappedLine("500 ml or more is recorded as a postpartum haemorrhage.", "deliver.pph");
  pph_->setStyleSheet(QString("color: %1;").arg(hexOf(status::red)));
  f->addWidget(pph_);

  f->addWidget(section("Complications"));
  complications_ = new RiskChips(complicationLabels(), "deliver.complication", [this](std::set<std::string> next) {
    // The chips hand back what they showed with one key turned: turn that
    // key in the marks, so a "pph" shown for the blood loss is not marked.
    std::set<std::string> shown = marked_;
    // Rebuilds what the chips were showing, by the same rule as redraw(). Say the loss is 600 and
    // nothing is marked: the chips show "pph". Pressing another chip hands back both, and only the
    // new one differs, so only that is marked. Pressing "pph" itself hands back an empty set;
    // nothing marked changes, and the redraw shows it again.
    if (bloodLossShown() >= 500) shown.insert("pph");
    for (const auto& [key, label] : complicationLabels()) {
      if (next.contains(key) == shown.contains(key)) continue;
      if (next.contains(key)) {
        marked_.insert(key);
      } else {
        marked_.erase(key);
      }
    }
    redraw();
  });
  f->addWidget(complications_);
  note_ = notesField("deliver.note", 2);
  noteField_ = field("About the complications", note_);
  f->addWidget(noteField_);

  records_ = wrappedLine({}, "deliver.records");
  f->addWidget(records_);

  actions("Record the delivery", "deliver.confirm");
  // The form opens with one baby, and addBaby() ends in redraw(), so no separate call is needed.
  // It must come last because redraw() touches every widget made above.
  addBaby();
}

// For display, where a blank field may count as 0. save() reads the field itself, since there a
// blank must be refused and a typed 0 accepted.
std::int64_t DeliveryDialog::bloodLossShown() const { return wholeOf(bloodLoss_).value_or(0); }

// Adds one baby's form, up to kMostBabies. The limit is tested here although redraw() also hides
// the button at that point, so the rule holds for any caller.
void DeliveryDialog::addBaby() {
  if (static_cast<int>(babies_.size()) >= kMostBabies) return;
  auto* b = new BabyForm;
  b->setFrameShape(QFrame::StyledPanel);
  // In a Qt style sheet the "::" of a namespaced class is written "--". Renaming the class or its
  // namespaces means changing this selector too, or the border is lost without an error.
  b->setStyleSheet("morvanta--maternity--BabyForm { border: 1px solid " + hexOf(colour::rule) + "; border-radius: 8px; }");
  auto* column = new QVBoxLayout(b);
  column->setContentsMargins(12, 8, 12, 10);
  auto* top = new QHBoxLayout;
  b->heading = plainLabel({});
  b->heading->setStyleSheet("font-weight: 600;");
  top->addWidget(b->heading, 1);
  b->remove = button(ButtonKind::text, "Remove");
  top->addWidget(b->remove);
  column->addLayout(top);
  // The callbacks below hold the form through a QPointer, which becomes null when the form is
  // deleted, so a late signal finds nothing to write to.
  QPointer<BabyForm> form(b);
  // The name is left empty here because place() gives each widget its key once the form's position
  // is known.
  b->sexBox = choice("", sexes(), b->sex, [form](const auto& v) {
    if (form && v) form->sex = *v;
  }, false);
  b->weight = textField({}, {}, "g", true);
  b->apgar1 = textField({}, {}, {}, true);
  b->apgar5 = textField({}, {}, {}, true);
  column->addWidget(sideBySide({field("Sex", b->sexBox), field("Weight", b->weight), field("Apgar at 1 min", b->apgar1),
                                field("Apgar at 5 min", b->apgar5)}));
  // An outcome is drawn at once, unlike the sex, because the line about newborn records depends on
  // whether any baby was born alive.
  b->outcomeBox = choice("", entriesOf(babyOutcomeLabels()), b->outcome, [this, form](const auto& v) {
    if (form && v) form->outcome = *v;
    redraw();
  }, false);
  b->resus = new QCheckBox("Resuscitated");
  connect(b->resus, &QCheckBox::toggled, b, [form](bool on) {
    if (form) form->resuscitated = on;
  });
  column->addWidget(sideBySide({field("Outcome", b->outcomeBox), b->resus}));
  connect(b->remove, &QPushButton::clicked, this, [this, form] {
    if (form) removeBaby(form.data());
  });
  // The form goes into the list before redraw(), which numbers it from there. The list holds plain
  // pointers: the layout's parent widget owns the form, and removeBaby() must take it out of both.
  babies_.push_back(b);
  babyColumn_->addWidget(b);
  redraw();
}

// Takes a baby off the form but keeps at least one. It leaves the list before the redraw, so the
// others are renumbered without it; with two babies, the one left is headed "The baby" again.
void DeliveryDialog::removeBaby(BabyForm* form) {
  if (babies_.size() <= 1) return;
  std::erase(babies_, form);
  babyColumn_->removeWidget(form);
  form->hide();
  // Its own "Remove" is still being pressed.
  form->deleteLater();
  redraw();
}

// Renumbers the babies and renews every line that depends on the babies, the blood loss or the
// marks.
void DeliveryDialog::redraw() {
  const int count = static_cast<int>(babies_.size());
  for (int n = 0; n < count; ++n) babies_[static_cast<std::size_t>(n)]->place(n, count);
  addBaby_->setVisible(count < kMostBabies);
  const std::int64_t loss = bloodLossShown();
  pph_->setVisible(loss >= 500);
  // "pph" is added to a copy, so lowering the loss from 600 to 400 takes the chip off again unless
  // the user had marked it too.
  std::set<std::string> shown = marked_;
  if (loss >= 500) shown.insert("pph");
  complications_->show(shown);
  // Follows the marks and not what is shown: a "pph" that appears for the blood loss alone does
  // not open the note.
  noteField_->setVisible(!marked_.empty());
  // One live baby is enough for the first sentence. Its wording is per baby, so it still fits when
  // another was not born alive.
  const bool anyLive =
      std::any_of(babies_.begin(), babies_.end(), [](const BabyForm* b) { return b->outcome == "live"; });
  records_->setText(anyLive ? QString("Each baby born alive gets a hospital number and a record linked to the mother, "
                                      "named \"Baby of\" her first name until the family names the child.")
                            : QString("No baby born alive: no newborn record is made."));
  if (isVisible()) fitToContent();
}

// Shows each refusal in one place. For the four keys listed, the general sentence is left off the
// form's line because a message stands at the field. For "babies" the sentence itself moves under
// the baby forms. Any other error, such as one on "delivered_at", goes on the line as usual.
void DeliveryDialog::setError(const std::optional<MaternityError>& error) {
  error_ = error;
  const bool underFields = error_ && (error_->field("mode") || error_->field("babies") ||
                                      error_->field("blood_loss_ml") || error_->field("perineum"));
  showMessages(underFields ? std::nullopt : sentenceOf(error_), messagesOf(error_));
  const bool babies = error_ && error_->field("babies");
  babiesError_->setText(babies ? qs(error_->message) : QString());
  babiesError_->setVisible(babies);
  if (isVisible()) fitToContent();
}

// Asks for the mode, the perineum and the blood loss in turn, then for each baby's weight, and
// stops at the first that is missing. Nothing reaches the model until all have passed.
void DeliveryDialog::save() {
  if (!mode_) {
    setError(MaternityError{"Choose how the baby was delivered.", {{"mode", "Choose one."}}});
    return;
  }
  if (!perineum_) {
    setError(MaternityError{"Choose the state of the perineum.", {{"perineum", "Choose one."}}});
    return;
  }
  // Read without a default, so a blank is told apart from a loss of 0 ml.
  const std::optional<std::int64_t> loss = wholeOf(bloodLoss_);
  if (!loss) {
    setError(MaternityError{"Enter the blood loss in millilitres.", {{"blood_loss_ml", "In ml."}}});
    return;
  }
  DeliveryRecord record;
  // The record is local, so babies already added to it are simply dropped when a later one is
  // refused. The Apgar scores may be blank and are checked only for text that is not a number.
  for (const BabyForm* b : babies_) {
    const std::optional<std::int64_t> weight = wholeOf(b->weight);
    if (!weight) {
      setError(MaternityError{"Enter each baby's weight in grams, such as 3200.", {{"babies", "Weight in grams."}}});
      return;
    }
    if (const auto unread = unreadNumber({typedIn("Apgar at 1 min", b->apgar1), typedIn("Apgar at 5 min", b->apgar5)})) {
      setError(unread);
      return;
    }
    record.babies.push_back(Baby{.sex = b->sex,
                                 .weightG = *weight,
                                 .apgar1 = wholeOf(b->apgar1),
                                 .apgar5 = wholeOf(b->apgar5),
                                 .outcome = b->outcome,
                                 .resuscitated = b->resuscitated});
  }
  record.mode = *mode_;
  // The picked time is in the facility's clock and the record takes an instant, so it is converted
  // here.
  record.bornAt = instantOfClock(bornAt_->at());
  // May still be null: the placenta is not among the required answers, unlike the mode and the
  // perineum.
  record.placenta = placenta_;
  record.bloodLossMl = *loss;
  record.perineum = *perineum_;
  // As marked: the service adds "pph" for the blood loss itself.
  record.complications = marked_;
  // Sent whether or not its field is on show.
  record.complicationNote = trimmedOf(note_);
  // Sent in the same way as a booking. The result is stored in delivered_ before the caller asks
  // for it through showDeliveryDialog().
  EngineMaternityModel* model = &model_;
  const std::string pregnancyId = item_.pregnancy.pregnancyId;
  runRecord(
      QCoreApplication::instance(),
      [model, pregnancyId, record] { return runMaternity([&] { return model->deliver(pregnancyId, record); }); },
      [this](const Delivered& d) { delivered_ = d; }, [this](const MaternityError& err) { setError(err); });
}

// --- Postnatal contact ---

PostnatalDialog::PostnatalDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent)
    : PregnancyRecordForm(qs("Postnatal contact, " + item.name), "pnc", kWidth, model, item, parent) {
  // Every field is optional as far as this dialog is concerned, and none depends on another, so
  // there is neither a redraw() nor a check for missing answers.
  QVBoxLayout* f = form();
  f->addWidget(section("The mother"));
  systolic_ = textField("pnc.systolic", {}, "mmHg", true);
  diastolic_ = textField("pnc.diastolic", {}, "mmHg", true);
  temp_ = textField("pnc.temp", {}, "°C", true);
  f->addWidget(sideBySide({field("Systolic", systolic_), field("Diastolic", diastolic_), field("Temperature", temp_)}));
  f->addWidget(sideBySide(
      {field("Uterus", choice("pnc.uterus", uteri(), std::nullopt, [this](const auto& v) { uterus_ = v; })),
       field("Lochia", choice("pnc.lochia", lochias(), std::nullopt, [this](const auto& v) { lochia_ = v; }))}));
  // The text in this field and the next is a hint that shows an example; it is not sent if the
  // field is left alone.
  wound_ = textField("pnc.wound", "Healing well");
  f->addWidget(field("Perineum or wound", wound_));
  fp_ = textField("pnc.fp", "Implant chosen; to return at six weeks");
  f->addWidget(field("Family planning counselled", fp_));

  f->addWidget(section("The baby"));
  babyWeight_ = textField("pnc.babyWeight", {}, "g", true);
  f->addWidget(sideBySide(
      {field("Feeding", choice("pnc.feeding", feedings(), std::nullopt, [this](const auto& v) { feeding_ = v; })),
       field("Weight", babyWeight_)}));
  babyNotes_ = notesField("pnc.babyNotes", 2);
  f->addWidget(field("Cord, jaundice and the rest", babyNotes_));

  notes_ = notesField("pnc.notes", 2);
  f->addWidget(field("Notes", notes_));
  next_ = textField("pnc.next", "yyyy-mm-dd, or blank");
  f->addWidget(field("Next contact", next_, "next_contact_on"));

  actions("Record", "pnc.confirm");
}

// Refuses text that cannot be read as a number and leaves all else to the service. The baby's
// weight is typed in grams here, so it uses the whole-number reader and not the kilogram one of
// the antenatal form.
void PostnatalDialog::save() {
  if (const auto unread = unreadNumber({typedIn("Systolic", systolic_), typedIn("Diastolic", diastolic_),
                                         typedIn("Temperature", temp_, TypedNumber::Reader::tenths),
                                         typedIn("The baby's weight", babyWeight_)})) {
    setError(unread);
    return;
  }
  PostnatalContactForm c;
  c.systolic = wholeOf(systolic_);
  c.diastolic = wholeOf(diastolic_);
  c.temperatureTenths = tenthsOf(temp_);
  c.uterus = uterus_;
  c.lochia = lochia_;
  c.breastfeeding = feeding_;
  c.perineumOrWound = trimmedOf(wound_);
  c.familyPlanning = trimmedOf(fp_);
  c.babyNotes = trimmedOf(babyNotes_);
  c.notes = trimmedOf(notes_);
  c.babyWeightG = wholeOf(babyWeight_);
  c.nextContactOn = trimmedOf(next_);
  EngineMaternityModel* model = &model_;
  const std::string pregnancyId = item_.pregnancy.pregnancyId;
  recordEvent([model, pregnancyId, c] { return model->recordPostnatal(pregnancyId, c); });
}

// --- Closing the record ---

CloseDialog::CloseDialog(EngineMaternityModel& model, PregnancyItem item, QWidget* parent)
    : PregnancyRecordForm("Close the pregnancy record", "close", kWidth, model, item, parent) {
  // Offers the likely reason once the baby is born. This has to come before the choice is built,
  // because the choice takes reason_ as its starting value.
  if (item_.pregnancy.status == "delivered") reason_ = "postnatal_complete";
  QVBoxLayout* f = form();
  f->addWidget(wrappedLine(qs(item_.name + "'s record stays on file with everything in it; it leaves the clinic's lists.")));
  f->addWidget(field("Why it closes",
                     choice("close.reason", entriesOf(closeReasonLabels()), reason_,
                            [this](const auto& v) { reason_ = v; }, false),
                     "reason"));
  note_ = notesField("close.note", 2);
  f->addWidget(field("Note", note_, "note"));
  actions("Close the record", "close.confirm");
}

// With a message under the reason field the general sentence would say the same thing twice, so it
// is left off the line in that case.
void CloseDialog::setError(const std::optional<MaternityError>& error) {
  error_ = error;
  const bool underReason = error_ && error_->field("reason");
  showMessages(underReason ? std::nullopt : sentenceOf(error_), messagesOf(error_));
}

// Needs a reason and then closes the record from the event loop. It does not go through
// recordEvent(), so it keeps its own guard on the dialog's lifetime and sets the result itself.
void CloseDialog::save() {
  if (!reason_) {
    setError(MaternityError{"Choose why the record closes.", {{"reason", "Choose one."}}});
    return;
  }
  EngineMaternityModel* model = &model_;
  const std::string pregnancyId = item_.pregnancy.pregnancyId;
  const std::string reason = *reason_;
  const std::optional<std::string> note = trimmedOf(note_);
  // The timer is tied to the application and not to the dialog, so the close still goes ahead if
  // the dialog is dismissed first. The guarded pointer tells the callback whether there is still a
  // dialog to report to.
  QPointer<CloseDialog> self(this);
  // No busy state: the button stays ready, and a second close is the
  // service's to refuse.
  QTimer::singleShot(0, QCoreApplication::instance(), [self, model, pregnancyId, reason, note] {
    auto outcome = guardedOutcome(self.data(), [&] { return runMaternity([&] { return model->close(pregnancyId, reason, note); }); });
    // The record has been dealt with by now; this skips only the reporting. Accepting or writing
    // an error on a dialog that is gone or hidden would serve nobody.
    if (!self || !self->isVisible()) return;
    if (outcome.value) {
      // Set before accept(), because the answer given on acceptance reads closed().
      self->closed_ = true;
      self->accept();
      return;
    }
    self->setError(*outcome.error);
  });
}

// --- Opening ---

BookDialog* showBookPregnancyDialog(QWidget* parent, EngineMaternityModel& model,
                                    const std::optional<std::string>& patientId,
                                    const std::optional<std::string>& patientName,
                                    std::function<void(const std::optional<Booked>&)> answer) {
  // Opens the booking form and returns the dialog. The answer is the booking on acceptance and
  // null on any other ending, so a caller needs no separate flag for a cancelled form.
  auto* dialog = new BookDialog(model, patientId, patientName, parent);
  return openAnswering(dialog, std::move(answer), [](const BookDialog& d, bool accepted) {
    return accepted ? d.booked() : std::nullopt;
  });
}

ContactDialog* showAntenatalContactDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                          std::function<void(bool)> answer) {
  // Answers true only when the dialog was accepted and an event was recorded; a dismissal counts
  // as false. The examination and postnatal dialogs follow the same rule.
  auto* dialog = new ContactDialog(model, item, parent);
  return openAnswering(dialog, std::move(answer),
                       [](const ContactDialog& d, bool accepted) { return accepted && d.recorded(); });
}

PartographDialog* showPartographDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                       std::function<void(bool)> answer) {
  auto* dialog = new PartographDialog(model, item, parent);
  return openAnswering(dialog, std::move(answer),
                       [](const PartographDialog& d, bool accepted) { return accepted && d.recorded(); });
}

DeliveryDialog* showDeliveryDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                   std::function<void(const std::optional<Delivered>&)> answer) {
  // Gives back the delivery itself rather than a flag, so the caller can go on with its result;
  // null means the form was dismissed.
  auto* dialog = new DeliveryDialog(model, item, parent);
  return openAnswering(dialog, std::move(answer), [](const DeliveryDialog& d, bool accepted) {
    return accepted ? d.delivered() : std::nullopt;
  });
}

PostnatalDialog* showPostnatalDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                     std::function<void(bool)> answer) {
  auto* dialog = new PostnatalDialog(model, item, parent);
  return openAnswering(dialog, std::move(answer),
                       [](const PostnatalDialog& d, bool accepted) { return accepted && d.recorded(); });
}

CloseDialog* showClosePregnancyDialog(QWidget* parent, const PregnancyItem& item, EngineMaternityModel& model,
                                      std::function<void(bool)> answer) {
  // Reads closed() instead of recorded(), as this dialog keeps its own flag.
  auto* dialog = new CloseDialog(model, item, parent);
  return openAnswering(dialog, std::move(answer),
                       [](const CloseDialog& d, bool accepted) { return accepted && d.closed(); });
}

}  // namespace morvanta::maternity
