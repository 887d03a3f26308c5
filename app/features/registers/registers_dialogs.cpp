/*
 * Builds the forms behind the registers' confirm buttons and turns what was typed into calls on
 * the model. A constructor lays out the inputs and fills in proposals; text stays in the widgets
 * until save(), while the drop-downs write their chosen key into members such as place_ or
 * method_. save() copies the values into a closure and hands it to submit(). A refusal comes back
 * through setError() and showError(), which consults markedFields() to place the messages; success
 * closes the dialog as accepted, and answering() passes that on to whoever opened it.
 */
#include "features/registers/registers_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

#include "clock/clock.h"
#include "core/format.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline registers {
namespace {

// Times of death are shown and read at this offset, whatever the facility's.
constexpr std::chrono::hours kDeathOffset{1};

// Wraps, so a long name or term adds lines instead of demanding a wider dialog.
QLabel* boldLine(const std::string& text, const char* key) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  l->setStyleSheet("font-weight: 600;");
  return l;
}

QLabel* mutedLine(const QString& text, const char* key = nullptr) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  return l;
}

// A stored time as the dialogs show it; as stored when another device wrote
// something that does not read.
std::string shownTime(const std::string& stored) {
  // parseTime() reports unreadable text by throwing, and letting that out would stop the dialog's
  // constructor over a line that is only shown.
  try {
    return formatDateTime(parseTime(stored));
  } catch (const std::exception&) {
    return stored;
  }
}

// A linear search, first match wins. A key outside the vocabulary is returned as its own label, so
// a title built from it still names something.
std::string labelOf(const RegisterService::Vocabulary& items, const std::string& key) {
  for (const auto& [k, label] : items) {
    if (k == key) return label;
  }
  return key;
}

// Lets a multi-line field go through text() like the single-line ones. Line breaks inside the note
// survive, since text() trims only the ends.
QString typed(const QPlainTextEdit* edit) { return edit->toPlainText(); }

}  // namespace

// "  ward 3 " gives "ward 3", and a field holding only spaces counts as not filled in, so optional
// values reach the model as absent and not as empty strings.
std::optional<std::string> text(const QString& typed) {
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

// Splits at each ", " and joins the pieces in reverse order with blanks: "A, B, C" becomes "C B
// A". The comma must be followed by a blank; "A,B" holds no separator and is returned whole.
std::string informantOf(const std::string& motherName) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = motherName.find(", "); at != std::string::npos; at = motherName.find(", ", from)) {
    parts.push_back(motherName.substr(from, at - from));
    // Steps over both characters of the separator, so the next search starts on the following
    // piece.
    from = at + 2;
  }
  // No separator was found. Past this point the text after the last separator is still missing
  // from the list and is added as the final piece.
  if (parts.empty()) return motherName;
  parts.push_back(motherName.substr(from));
  std::string out;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    // Testing the result and not the position keeps a blank from leading: "A, " splits into "A"
    // and an empty piece, and comes out as "A".
    if (!out.empty()) out += ' ';
    out += *part;
  }
  return out;
}

// The counterpart of typedDeathTime(): what this writes, that reads back as the same minute.
// Seconds are dropped, so a stored time with seconds returns without them when the field is left
// untouched.
std::string initialDeathTime(const std::optional<std::string>& diedAt, Instant now) {
  Instant at = now;
  if (diedAt) {
    try {
      at = parseTime(*diedAt);
    } catch (const std::exception&) {
      // A time another device wrote that does not read: the present one.
    }
  }
  // The offset is added before the day is cut off, so the date rolls over with the hour:
  // 2026-03-01 23:30:45 UTC becomes 2026-03-02 00:30. Rounding down, also for times before 1970,
  // keeps the clock part from going negative.
  const auto shown = std::chrono::floor<std::chrono::minutes>(at + kDeathOffset);
  const auto day = std::chrono::floor<std::chrono::days>(shown);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss clock(shown - day);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u %02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
  return out;
}

// Completes the typed minute to a full timestamp: "2026-03-02 00:30" becomes
// "2026-03-02T00:30:00+01:00", which is 23:30 UTC the day before. The offset written here has to
// agree with kDeathOffset, or a proposed time left as it is would be saved shifted.
std::optional<Instant> typedDeathTime(const QString& typedText) {
  std::string t = typedText.trimmed().toStdString();
  // Only the first blank is replaced, the one between date and time once the ends are trimmed.
  if (const std::size_t blank = t.find(' '); blank != std::string::npos) t[blank] = 'T';
  try {
    return parseTime(t + ":00+01:00");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// --- What the dialogs share ---

RegistersDialog::RegistersDialog(EngineRegistersModel& model, const QString& title, const QString& area, int width,
                                 QWidget* parent)
    : FormDialog(title, area, width, parent), model_(model) {
  keepSaveWhileSaving();
}

// Replaces the refusal kept before; none clears it. The display is redone from error_ each time,
// so messages from an earlier attempt do not linger beside new ones.
void RegistersDialog::setError(const std::optional<RegistersError>& error) {
  error_ = error;
  showError();
}

// Virtual, so a dialog with an error place of its own can fill it first and then call this one.
void RegistersDialog::showError() {
  const std::set<std::string> marked = markedFields();
  showMessages(error_ && error_->fields.empty() ? std::optional(error_->message) : std::nullopt,
               [this, marked](const std::string& key) -> std::optional<std::string> {
                 // A field's message needs its key in two places: as the error key given to
                 // field() or choice(), and in markedFields(). Keys outside that set get no
                 // message here.
                 if (!error_ || !marked.contains(key)) return std::nullopt;
                 return error_->field(key);
               });
  // Runs last, because messages appearing or vanishing change the height the form needs.
  fitToContent();
}

QLineEdit* RegistersDialog::lineInput(const char* key, const QString& hint) {
  auto* edit = new QLineEdit;
  edit->setObjectName(key);
  edit->setPlaceholderText(hint);
  return edit;
}

GrowingTextEdit* RegistersDialog::twoLines(const char* key) {
  auto* edit = new GrowingTextEdit(1, 2);
  edit->setObjectName(key);
  // The handler keeps the last line count in its own mutable copy, so ordinary typing within a
  // line does not resize the dialog; only a change in the count does.
  connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, lines = edit->linesShown()]() mutable {
    if (edit->linesShown() == lines) return;
    lines = edit->linesShown();
    // Once the field has taken its new height.
    QTimer::singleShot(0, this, [this] {
      // The delayed call can arrive after the dialog was closed, when there is nothing left to
      // fit. Having the dialog as its context also drops the call if the dialog is destroyed
      // first.
      if (isVisible()) fitToContent();
    });
  });
  return edit;
}

QWidget* RegistersDialog::choice(const char* key, const QString& label, const std::string& current,
                                 const RegisterService::Vocabulary& items, std::function<void(std::string)> changed,
                                 const std::string& errorKey) {
  auto* box = new QComboBox;
  box->setObjectName(key);
  // Sizes the box by a minimum of eight characters and not by its longest label, so long
  // vocabulary labels cannot push the dialog wider; the expanding policy then lets it fill its
  // column.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(8);
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  box->setPlaceholderText("Choose one");
  for (const auto& [k, l] : items) box->addItem(qs(l), qs(k));
  // findData() gives -1 for a key that is not in the list, and index -1 shows the placeholder.
  box->setCurrentIndex(box->findData(qs(current)));
  // activated fires on the user's choice only, not on setCurrentIndex() above. `changed` is
  // therefore not told about the initial value, and the caller's member must already hold the same
  // key that it passes as `current`.
  connect(box, &QComboBox::activated, this, [box, changed = std::move(changed)](int index) {
    if (index >= 0) changed(box->itemData(index).toString().toStdString());
  });
  return field(label, box, errorKey);
}

void RegistersDialog::actions(const QString& label, const QString& key) { finish(label, key, "Back"); }

// --- BirthDialog ---

BirthDialog::BirthDialog(EngineRegistersModel& model, BirthEntry entry, QWidget* parent)
    : RegistersDialog(model, "Notify the birth", "birth", kWidth, parent), entry_(std::move(entry)) {
  // The wording falls back to "The baby" while no name is recorded, and the delivery time goes
  // through shownTime(), so an unreadable one does not keep the dialog from opening.
  QVBoxLayout* f = form();
  f->addWidget(boldLine(entry_.babyName.value_or("The baby") + ", born " + shownTime(entry_.delivery.deliveredAt) +
                            " to " + entry_.motherName + ".",
                        "birth.baby"));
  f->addWidget(mutedLine("What the NPC notification needs that the delivery does not hold."));
  child_ = lineInput("birth.child", "Chinedu Emeka");
  f->addWidget(field("The child's names, if the family has given them", child_));
  father_ = lineInput("birth.father");
  f->addWidget(field("Father's name", father_));
  occupation_ = lineInput("birth.occupation");
  f->addWidget(field("Father's occupation", occupation_));
  informant_ = lineInput("birth.informant");
  // Only a proposal, matching the "Mother" set as relationship below; someone else reporting the
  // birth means changing both.
  informant_->setText(qs(informantOf(entry_.motherName)));
  f->addWidget(field("Informant", informant_, "informant_name"));
  relationship_ = lineInput("birth.relationship");
  relationship_->setText("Mother");
  f->addWidget(field("Relationship to the child", relationship_, "informant_relationship"));
  phone_ = lineInput("birth.phone");
  // A hint to on-screen keyboards. It does not restrict what a hardware keyboard can enter.
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  f->addWidget(field("Informant's phone", phone_));
  actions("Record the notification", "birth.confirm");
}

// Names and details the family may not have given go as none when blank. Informant and
// relationship go as typed, even when empty, and a refusal naming either one shows under its
// input. An entry without a baby's patient id passes an empty id.
void BirthDialog::save() {
  const std::string baby = entry_.babyPatientId.value_or(std::string());
  const auto child = text(child_->text()), father = text(father_->text()), occupation = text(occupation_->text()),
             phone = text(phone_->text());
  const std::string informant = informant_->text().toStdString(), relationship = relationship_->text().toStdString();
  // The closure holds copies because submit() runs it on a later turn of the loop; edits made in
  // between do not change what is recorded.
  submit([this, baby, child, father, occupation, informant, phone, relationship] {
    return model_.notifyBirth(baby, child, father, occupation, informant, phone, relationship);
  });
}

// --- CertificateDialog ---

CertificateDialog::CertificateDialog(EngineRegistersModel& model, BirthNotification notification, QWidget* parent)
    : RegistersDialog(model, "The birth certificate", "certificate", kWidth, parent),
      notification_(std::move(notification)) {
  QVBoxLayout* f = form();
  number_ = lineInput("certificate.number", "OY/IBN/2026/004512");
  f->addWidget(field("Certificate number", number_, "certificate_number"));
  issued_ = lineInput("certificate.issued", "yyyy-mm-dd");
  // Proposes the model's day and not the computer's local date, so the default follows the
  // facility.
  issued_->setText(qs(model_.today()));
  f->addWidget(field("Issued on", issued_, "issued_on"));
  actions("Record", "certificate.confirm");
}

// The date is trimmed but not parsed here: it travels as text, and a refusal for issued_on comes
// back under the field.
void CertificateDialog::save() {
  const std::string id = notification_.notificationId, number = number_->text().toStdString(),
                    issued = issued_->text().trimmed().toStdString();
  submit([this, id, number, issued] { return model_.recordBirthCertificate(id, number, issued); });
}

// --- DeathDialog ---

DeathDialog::DeathDialog(EngineRegistersModel& model, std::string patientId, const std::string& patientName,
                         const std::string& sex, std::optional<Admission> admission,
                         const std::optional<std::string>& diedAt, QWidget* parent)
    : RegistersDialog(model, qs("Certify the cause of death, " + patientName), "death", kWidth, parent),
      patientId_(std::move(patientId)),
      admission_(std::move(admission)),
      place_(admission_ ? "ward" : "emergency") {
  // place_ was chosen by testing the member admission_, not the parameter, which has been moved
  // from by then. That relies on admission_ being declared before place_ in the class, as members
  // are initialised in that order.
  QVBoxLayout* f = form();
  at_ = lineInput("death.at", "yyyy-mm-dd hh:mm");
  at_->setText(qs(initialDeathTime(diedAt, model_.now())));
  f->addWidget(sideBySide({field("Died at", at_, "died_at"),
                           choice("death.place", "Place", place_, RegisterService::deathPlaces(),
                                  [this](std::string key) { place_ = std::move(key); }, "place")}));
  f->addWidget(mutedLine("Cause of death: the immediate cause first, the underlying cause last; each coded in ICD-10."));
  // The first part of each pair becomes the cause's key and part of the object names, such as
  // "death.a.code". The order here is also the order in which save() lists the causes.
  static const std::vector<std::pair<std::string, const char*>> kLines = {{"a", "I (a) Immediate cause"},
                                                                          {"b", "I (b) Due to"},
                                                                          {"c", "I (c) Due to"},
                                                                          {"d", "I (d) Underlying cause"},
                                                                          {"ii", "II Other significant conditions"}};
  for (const auto& [key, label] : kLines) {
    const std::string prefix = "death." + key;
    QLabel* name = plainLabel(label, nullptr);
    name->setObjectName(qs(prefix + ".label"));
    name->setWordWrap(true);
    name->setStyleSheet("font-weight: 600; font-size: 12.5pt;");
    // lineInput() copies the name into the widget during the call, so the temporary strings behind
    // c_str() need not live longer.
    Line line{key, lineInput((prefix + ".code").c_str(), "J18.9"), lineInput((prefix + ".term").c_str()),
              lineInput((prefix + ".interval").c_str(), "4 days")};
    auto* row = new QWidget;
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(12);
    columns->addWidget(name, 3, Qt::AlignBottom);
    columns->addWidget(field("ICD-10", line.code), 2);
    columns->addWidget(field("Condition", line.term), 4);
    columns->addWidget(field("Interval", line.interval), 2);
    f->addWidget(row);
    // save() finds the inputs through these pointers; the widgets themselves belong to the form.
    lines_.push_back(line);
  }
  // Causes span five rows, so a refusal about them has no single input to stand under. It gets
  // this line below the table, hidden until showError() needs it.
  causesError_ = plainLabel({}, "death.causes.error");
  causesError_->setWordWrap(true);
  causesError_->setStyleSheet(QString("color: %1; font-size: 12.5pt;").arg(hexOf(status::red)));
  causesError_->hide();
  f->addWidget(causesError_);

  const bool woman = sex == "female";
  // For any sex other than "female", only "not_applicable" is offered.
  RegisterService::Vocabulary pregnancies;
  for (const auto& item : RegisterService::pregnancyStatuses()) {
    if (woman || item.first == "not_applicable") pregnancies.push_back(item);
  }
  // Set before the drop-down is built, because choice() selects this key and save() sends it if
  // the user never touches the box. Both defaults belong to the list offered in their case.
  pregnancy_ = woman ? "no" : "not_applicable";
  mccd_ = lineInput("death.mccd", "From the booklet");
  f->addWidget(sideBySide({choice("death.manner", "Manner", manner_, RegisterService::deathManners(),
                                  [this](std::string key) { manner_ = std::move(key); }),
                           choice("death.pregnancy", "Pregnancy", pregnancy_, pregnancies,
                                  [this](std::string key) { pregnancy_ = std::move(key); }),
                           field("MCCD form number", mccd_)}));
  actions("Certify", "death.confirm");
}

// "causes" is not among markedFields(), so the base would show nothing for it; here the refusal's
// whole sentence goes on the causes line. The base runs last so that its fit to content already
// counts this label as shown or hidden.
void DeathDialog::showError() {
  const bool causes = error() && error()->fields.contains("causes");
  causesError_->setText(causes ? qs(error()->message) : QString());
  causesError_->setVisible(causes);
  RegistersDialog::showError();
}

void DeathDialog::save() {
  const std::optional<Instant> at = typedDeathTime(at_->text());
  // certifyDeath() takes an Instant and not text, so an unreadable time has to be stopped here,
  // before any call. The error names died_at, which puts the expected pattern under that input and
  // leaves the general line empty.
  if (!at) {
    setError(RegistersError{"Give the time of death as yyyy-mm-dd hh:mm.", {{"died_at", "yyyy-mm-dd hh:mm"}}});
    return;
  }
  std::vector<CauseLine> causes;
  for (const Line& l : lines_) {
    const auto code = text(l.code->text()), term = text(l.term->text());
    // A row counts once it has a code or a term; an interval alone is ignored. Rows keep their own
    // key when others are skipped: with "a" filled, "b" blank and "c" holding only a code, the
    // causes are "a" and "c", the latter with an empty term.
    if (!code && !term) continue;
    causes.push_back(CauseLine{l.key, code.value_or(""), term.value_or(""), text(l.interval->text())});
  }
  const std::optional<std::string> admissionId =
      admission_ ? std::optional(admission_->admissionId) : std::nullopt;
  const std::optional<std::string> mccd = text(mccd_->text());
  // The drop-down members are copied as well, since choosing another item before the call runs
  // would change them.
  submit([this, admissionId, causes, when = *at, mccd, manner = manner_, place = place_, pregnancy = pregnancy_] {
    return model_.certifyDeath(patientId_, admissionId, causes, when, manner, mccd, place, pregnancy);
  });
}

// --- CaseDialog ---

CaseDialog::CaseDialog(EngineRegistersModel& model, const std::optional<std::string>& officerName, IdsrTask task,
                       QWidget* parent)
    : RegistersDialog(model, qs("Notify " + task.condition.name), "case", kWidth, parent), task_(std::move(task)) {
  // The title could still read the condition's name from the parameter because the base class is
  // constructed before task_ takes the task over. From here on only task_ holds it.
  QVBoxLayout* f = form();
  f->addWidget(boldLine(task_.patientName + " · " + task_.code + " " + task_.term + " · diagnosed " +
                            shownTime(task_.at),
                        "case.patient"));
  to_ = lineInput("case.to");
  // With no officer set the field starts blank, and if left so, save() passes none.
  to_->setText(qs(officerName.value_or("")));
  f->addWidget(field("Notified to", to_, "notified_to"));
  f->addWidget(choice("case.method", "How", method_, RegisterService::notificationMethods(),
                      [this](std::string key) { method_ = std::move(key); }, "method"));
  onset_ = lineInput("case.onset", "yyyy-mm-dd");
  f->addWidget(field("Illness began", onset_, "onset_on"));
  note_ = twoLines("case.note");
  f->addWidget(field("Note", note_));
  actions("Record the notification", "case.confirm");
}

void CaseDialog::save() {
  // The onset date goes on as text without a check here; a refusal naming onset_on shows under its
  // input.
  const auto note = text(typed(note_)), to = text(to_->text()), onset = text(onset_->text());
  submit([this, note, to, onset, method = method_] { return model_.notifyCase(task_, method, note, to, onset); });
}

// --- SetAsideDialog ---

SetAsideDialog::SetAsideDialog(EngineRegistersModel& model, IdsrTask task, QWidget* parent)
    : RegistersDialog(model, qs("Not notifying " + task.condition.name), "aside", kWidth, parent),
      task_(std::move(task)) {
  QVBoxLayout* f = form();
  // reason_ has no default, unlike the method in CaseDialog, so the reason is left for the user to
  // pick.
  f->addWidget(choice("aside.reason", "Why", reason_, RegisterService::setAsideReasons(),
                      [this](std::string key) { reason_ = std::move(key); }, "reason"));
  note_ = twoLines("aside.note");
  f->addWidget(field("Note", note_, "note"));
  actions("Set aside", "aside.confirm");
}

void SetAsideDialog::save() {
  // The note is optional in the call, yet it has an error key, so a refusal that asks for one
  // appears under it.
  const auto note = text(typed(note_));
  submit([this, note, reason = reason_] { return model_.setAside(task_, note, reason); });
}

// --- SubmitDialog ---

SubmitDialog::SubmitDialog(EngineRegistersModel& model, StatutoryReturn statutoryReturn, QWidget* parent)
    : RegistersDialog(model,
                      qs(labelOf(RegisterService::statutoryReports(), statutoryReturn.report) + " for " +
                         statutoryReturn.period),
                      "submit", kWidth, parent),
      return_(std::move(statutoryReturn)) {
  // The title was built from the parameter's report and period before return_ took them over;
  // save() reads both from return_.
  QVBoxLayout* f = form();
  on_ = lineInput("submit.on", "yyyy-mm-dd");
  on_->setText(qs(model_.today()));
  f->addWidget(field("Submitted on", on_, "submitted_on"));
  reference_ = lineInput("submit.reference", "Uploaded to DHIS2; sent to the LGA M&E officer");
  f->addWidget(field("Reference", reference_));
  actions("Mark submitted", "submit.confirm");
}

void SubmitDialog::save() {
  const auto reference = text(reference_->text());
  // Trimmed but never turned into none: a cleared date is passed as an empty string, whereas a
  // blank reference is passed as absent.
  const std::string on = on_->text().trimmed().toStdString();
  submit([this, reference, on] { return model_.submit(return_.report, return_.period, reference, on); });
}

// --- Opening them ---

namespace {

// Whether the dialog was accepted is the whole answer. submit() accepts it only after the call
// succeeded, so Back or closing the window answers false.
template <class D>
D* answering(D* dialog, std::function<void(bool)> answer) {
  return openAnswering(dialog, std::move(answer), [](const D&, bool accepted) { return accepted; });
}

}  // namespace

// The dialog keeps its own copy of the entry, so the caller's may go, for instance when a reload
// replaces the list it came from. The model is held by reference and must outlive the dialog.
BirthDialog* showNotifyBirthDialog(QWidget* parent, const BirthEntry& entry, EngineRegistersModel& model,
                                   std::function<void(bool)> answer) {
  return answering(new BirthDialog(model, entry, parent), std::move(answer));
}

CertificateDialog* showBirthCertificateDialog(QWidget* parent, EngineRegistersModel& model,
                                              const BirthNotification& notification, std::function<void(bool)> answer) {
  return answering(new CertificateDialog(model, notification, parent), std::move(answer));
}

DeathDialog* showCertifyDeathDialog(QWidget* parent, EngineRegistersModel& model, const std::string& patientId,
                                    const std::string& patientName, const std::string& sex,
                                    const std::optional<Admission>& admission,
                                    const std::optional<std::string>& diedAt, std::function<void(bool)> answer) {
  // Unlike the other dialogs, this one gets the patient's details one by one; without an admission
  // it proposes "emergency" as the place and passes no admission id.
  return answering(new DeathDialog(model, patientId, patientName, sex, admission, diedAt, parent), std::move(answer));
}

CaseDialog* showNotifyCaseDialog(QWidget* parent, EngineRegistersModel& model,
                                 const std::optional<std::string>& officerName, const IdsrTask& task,
                                 std::function<void(bool)> answer) {
  return answering(new CaseDialog(model, officerName, task, parent), std::move(answer));
}

SetAsideDialog* showSetAsideDialog(QWidget* parent, EngineRegistersModel& model, const IdsrTask& task,
                                   std::function<void(bool)> answer) {
  return answering(new SetAsideDialog(model, task, parent), std::move(answer));
}

SubmitDialog* showSubmitReturnDialog(QWidget* parent, const StatutoryReturn& statutoryReturn,
                                     EngineRegistersModel& model, std::function<void(bool)> answer) {
  return answering(new SubmitDialog(model, statutoryReturn, parent), std::move(answer));
}

}  // namespace morvanta::registers
