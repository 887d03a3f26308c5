/*
 * Asks for the details of three changes to a patient: an edit, a merge into another record and a
 * replaced card. The two form dialogs build their fields in the constructor, call finish(), and
 * later store result_ in save() before accepting. The show functions pass that result to the
 * caller, or nothing if the dialog was not accepted. No change is written here: the merge dialog
 * uses the patients' model only to look for candidates, and applying the answer is left to the
 * caller.
 */
#include "features/patients/profile_dialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/text.h"
#include "features/patients/engine_patients_model.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/icons.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"

namespace morvanta::inline patients {

namespace {

const std::vector<std::string> kEditBloodGroups = {"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};
const std::vector<std::string> kEditGenotypes = {"AA", "AS", "SS", "AC", "SC", "CC"};

// The first entry carries an empty string as its value, which choiceValue() turns back into no
// value. So "Not recorded" gives nullopt and "AS" gives "AS". The stored value goes to
// choiceOptions() along with the fixed options.
std::vector<std::pair<QString, QString>> recordedChoices(const std::vector<std::string>& options,
                                                         const std::optional<std::string>& stored) {
  std::vector<std::pair<QString, QString>> items = {{"Not recorded", QString()}};
  for (const std::string& o : choiceOptions(options, stored)) items.emplace_back(qs(o), qs(o));
  return items;
}

std::optional<std::string> choiceValue(QComboBox* box) {
  const QString v = box->currentData().toString();
  return v.isEmpty() ? std::nullopt : std::optional(v.toStdString());
}

// One candidate, chosen by a click anywhere on it.
class CandidateRow : public QFrame {
 public:
  // The highlight is fixed when the row is built; a change of choice shows only because
  // MergeDialog builds the rows anew.
  CandidateRow(const PatientSummary& p, bool chosen, std::function<void()> choose)
      : choose_(std::move(choose)) {
    setObjectName(qs("merge.candidate." + p.patientId));
    setCursor(Qt::PointingHandCursor);
    setProperty("chosen", chosen);
    setStyleSheet(chosen ? "QFrame { background: " + hexOf(colour::skyWash) + "; border-radius: 6px; }" : "QFrame { border-radius: 6px; }");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    row->addWidget(new PatientAvatar(p, std::nullopt, 30));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* name = plainLabel(qs(p.fullName()));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    QLabel* line = plainLabel(qs(candidateLine(p)));
    line->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
    texts->addWidget(line);
    row->addLayout(texts, 1);
  }

 protected:
  // The base class handler still runs on this row after choose_ returns, so choose_ must not
  // delete the row directly.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && choose_) choose_();
    QFrame::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> choose_;
};

}  // namespace

// --- Editing ---

EditDialog::EditDialog(const PatientRecord& record, QWidget* parent)
    : FormDialog("Edit Patient", "edit", 620, parent), values_(editValuesOf(record)) {
  // Ties a label to a key of values_.texts. The key "surname" gives a line named "edit.surname"
  // that starts with, and writes back to, texts["surname"].
  const auto text = [&](const char* label, const std::string& key) {
    return field(label, line(key, qs("edit." + key)));
  };
  QComboBox* sex = choice("edit.sex", {{"Male", "male"}, {"Female", "female"}, {"Other", "other"}}, qs(values_.sex));
  // Uses activated, which fires only on a user's pick, even of the entry already shown. A stored
  // value outside the three shows the first entry, yet values_.sex keeps what was stored until
  // somebody picks.
  connect(sex, &QComboBox::activated, this, [this, sex] { values_.sex = sex->currentData().toString().toStdString(); });
  QComboBox* blood = choice("edit.blood_group", recordedChoices(kEditBloodGroups, values_.bloodGroup),
                            qs(values_.bloodGroup.value_or("")));
  // Connected after choice() has set the starting entry, so opening the dialog does not itself
  // write to values_.
  connect(blood, &QComboBox::currentIndexChanged, this, [this, blood] { values_.bloodGroup = choiceValue(blood); });
  QComboBox* genotype = choice("edit.genotype", recordedChoices(kEditGenotypes, values_.genotype),
                               qs(values_.genotype.value_or("")));
  connect(genotype, &QComboBox::currentIndexChanged, this, [this, genotype] { values_.genotype = choiceValue(genotype); });
  // A multi-line editor, so it cannot go through line(); its text is read once, in save().
  address_ = new QPlainTextEdit(qs(values_.texts["residential_address"]));
  address_->setObjectName("edit.residential_address");
  // Room for two lines and 16 pixels more: a line spacing of 18 gives a height of 52. Longer
  // addresses scroll.
  address_->setFixedHeight(address_->fontMetrics().lineSpacing() * 2 + 16);
  // Tab moves on to the next field instead of putting a tab character into the address.
  address_->setTabChangesFocus(true);

  QVBoxLayout* f = form();
  f->addWidget(sideBySide({text("Surname", "surname"), text("Other names", "other_names")}));
  f->addWidget(sideBySide({text("Date of birth (YYYY-MM-DD)", "date_of_birth"), field("Sex", sex)}));
  f->addWidget(sideBySide({text("Phone", "phone"), text("Alternate phone", "phone_alternate")}));
  f->addWidget(sideBySide({text("Email", "email"), text("Occupation", "occupation")}));
  f->addWidget(field("Residential address", address_));
  f->addWidget(sideBySide({text("State of origin", "state_of_origin"), text("LGA", "lga")}));
  f->addWidget(sideBySide({field("Blood group", blood), field("Genotype", genotype)}));
  QLabel* heading = plainLabel("Next of kin", "edit.nokHeading");
  QFont strong = heading->font();
  strong.setBold(true);
  heading->setFont(strong);
  f->addWidget(heading);
  f->addWidget(sideBySide({text("Name", "nok_name"), text("Relationship", "nok_relationship")}));
  f->addWidget(sideBySide({text("Phone", "nok_phone"), text("Address", "nok_address")}));
  reason_ = new QLineEdit;
  reason_->setObjectName("edit.reason");
  f->addWidget(field("Reason for the change (optional)", reason_));
  finish("Save changes", "edit.save");
}

// Each change is copied into values_ at once, so save() need not read these fields. The handler is
// connected after the starting text is set and holds its own copy of the key. The edit is also
// kept in lines_ under that key.
QLineEdit* EditDialog::line(const std::string& key, const QString& objectName) {
  auto* edit = new QLineEdit(qs(values_.texts[key]));
  edit->setObjectName(objectName);
  connect(edit, &QLineEdit::textChanged, this, [this, key](const QString& t) { values_.texts[key] = t.toStdString(); });
  lines_[key] = edit;
  return edit;
}

QComboBox* EditDialog::choice(const QString& key, const std::vector<std::pair<QString, QString>>& items,
                              const QString& current) {
  auto* box = new QComboBox;
  box->setObjectName(key);
  for (const auto& [label, value] : items) box->addItem(label, value);
  // findData() gives -1 for a value that is not among the entries, and the first entry is then
  // shown.
  const int at = box->findData(current);
  box->setCurrentIndex(at < 0 ? 0 : at);
  return box;
}

// The address is fetched first because editChanges() works from values_. The reason is trimmed, so
// one made only of spaces counts as none given.
void EditDialog::save() {
  values_.texts["residential_address"] = address_->toPlainText().toStdString();
  const std::string reason = trimWhiteSpace(reason_->text().toStdString());
  result_ = EditResult{editChanges(values_), reason.empty() ? std::nullopt : std::optional(reason)};
  accept();
}

EditDialog* showEditDialog(QWidget* context, const PatientRecord& record,
                           std::function<void(const std::optional<EditResult>&)> answer) {
  // Only an accepted dialog yields its result; closing it any other way answers with nullopt.
  return openAnswering(new EditDialog(record, context), std::move(answer),
                       [](const EditDialog& d, bool accepted) { return accepted ? d.result() : std::nullopt; });
}

// --- Merging ---

MergeDialog::MergeDialog(EnginePatientsModel& patients, const PatientRecord& record, QWidget* parent)
    : FormDialog("Merge into another record", "merge", 560, parent), patients_(patients), record_(record) {
  QVBoxLayout* f = form();
  QLabel* sentence = plainLabel(qs(mergeSentence(record_.summary())), "merge.sentence");
  sentence->setWordWrap(true);
  f->addWidget(sentence);

  auto* box = new QLineEdit;
  box->setObjectName("merge.search");
  box->setPlaceholderText("Find the surviving record by name, number or phone");
  box->addAction(coloured(Icon::of(Mark::search), qColour(colour::muted), 16), QLineEdit::LeadingPosition);
  // Each change of the text searches straight away, with no delay for typing to pause.
  connect(box, &QLineEdit::textChanged, this, [this](const QString& t) { search(t.toStdString()); });
  f->addWidget(box);

  auto* listBody = new QWidget;
  list_ = new QVBoxLayout(listBody);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(2);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("merge.candidates");
  scroll->setWidget(listBody);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumHeight(180);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  f->addWidget(scroll);

  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet("color: " + hexOf(colour::rule) + ";");
  divider_ = rule;
  f->addWidget(divider_);
  confirmation_ = plainLabel(QString(), "merge.confirmation");
  QFont bold = confirmation_->font();
  bold.setBold(true);
  confirmation_->setFont(bold);
  confirmation_->setWordWrap(true);
  f->addWidget(confirmation_);

  reason_ = new QLineEdit;
  reason_->setObjectName("merge.reason");
  f->addWidget(field("Reason (required)", reason_, "reason"));
  finish("Merge records", "merge.confirm");
  // Must come last: filling the list also touches the divider, the confirmation line and the
  // saving state, which have to exist by then.
  suggest();
}

// Offers likely duplicates of this record while the search field is blank. An empty birth date or
// phone is sent as no value rather than as an empty string. If the lookup gives no answer, the
// present list stays.
void MergeDialog::suggest() {
  const unsigned asked = ++asked_;
  const Patient& p = record_.patient;
  const std::optional<std::vector<DuplicateCandidate>> found = guardedNow(this, [&] {
    return patients_.findPossibleDuplicates(p.surname, p.otherNames,
                                            p.dateOfBirth.empty() ? std::nullopt : std::optional(p.dateOfBirth),
                                            p.phone.empty() ? std::nullopt : std::optional(p.phone), p.patientId);
  });
  if (!found) return;
  std::vector<PatientSummary> list;
  for (const DuplicateCandidate& c : *found) list.push_back(c.summary);
  setCandidates(std::move(list), asked);
}

// Clearing the field brings the suggestions back. Both paths take a fresh number from asked_, so a
// search and a suggestion can supersede each other. A failed search leaves the old list standing.
void MergeDialog::search(const std::string& text) {
  if (isBlank(text)) {
    suggest();
    return;
  }
  const unsigned asked = ++asked_;
  const std::optional<std::vector<PatientSummary>> found = guardedNow(this, [&] { return patients_.search(text); });
  if (found) setCandidates(mergeCandidates(*found, record_.patient.patientId), asked);
}

// If question 4 is still unanswered when question 5 raises asked_ to 5, the answer carrying 4 is
// dropped here and the one carrying 5 is shown.
void MergeDialog::setCandidates(std::vector<PatientSummary> list, unsigned asked) {
  // An answer to an older question never replaces a newer list.
  if (asked != asked_) return;
  candidates_ = std::move(list);
  showCandidates();
}

// Rebuilds the rows from candidates_ and chosen_. The choice is kept apart from the list: after a
// new search it still stands, with its confirmation line, even if the chosen record is no longer
// among the rows. Rows are matched to it by patient id.
void MergeDialog::showCandidates() {
  clearLayout(list_);
  if (candidates_.empty()) {
    QLabel* none = plainLabel("No candidate yet. Search above.", "merge.none");
    none->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    list_->addWidget(none);
  }
  for (const PatientSummary& c : candidates_) {
    const bool isChosen = chosen_ && chosen_->patientId == c.patientId;
    // The candidate is captured by value, because candidates_ may be replaced while the row is
    // still on screen.
    list_->addWidget(new CandidateRow(c, isChosen, [this, c] {
      chosen_ = c;
      // Rebuilt after the click has finished with the row it came from.
      QMetaObject::invokeMethod(this, [this] { showCandidates(); }, Qt::QueuedConnection);
    }));
  }
  // Takes up the spare height, so a few rows sit together at the top.
  list_->addStretch(1);
  divider_->setVisible(chosen_.has_value());
  confirmation_->setVisible(chosen_.has_value());
  if (chosen_) confirmation_->setText(qs(mergeConfirmation(record_.summary(), *chosen_)));
  setSaving(saving());
  // The confirmation line may have just appeared: keep the buttons in view.
  if (isVisible()) fitToContent();
}

void MergeDialog::save() {
  const std::string reason = trimWhiteSpace(reason_->text().toStdString());
  // Without a chosen record nothing happens and no message is shown.
  if (!chosen_) return;
  if (reason.empty()) {
    // The key "reason" matches the one given to the field in the constructor, which is how the
    // message finds its place. Other keys get no message, and the dialog stays open.
    showMessages(std::nullopt, [](const std::string& key) {
      return key == "reason" ? std::optional<std::string>("Give a reason for the merge.") : std::nullopt;
    });
    return;
  }
  result_ = MergeResult{*chosen_, reason};
  accept();
}

MergeDialog* showMergeDialog(QWidget* context, EnginePatientsModel& patients, const PatientRecord& record,
                             std::function<void(const std::optional<MergeResult>&)> answer) {
  return openAnswering(new MergeDialog(patients, record, context), std::move(answer),
                       [](const MergeDialog& d, bool accepted) { return accepted ? d.result() : std::nullopt; });
}

// --- Replacing a lost card ---

void confirmCardReplacement(QWidget* context, const std::string& fullName, std::function<void(bool)> answer) {
  // Asks yes or no in a plain popup, without the form machinery of the two dialogs above.
  auto* dialog = new PopupDialog(context);
  dialog->setObjectName("profile.replaceCard.dialog");
  dialog->setWindowTitle("Replace a lost card");
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  QLabel* title = plainLabel(dialog->windowTitle());
  setTextStyle(title, "title");
  column->addWidget(title);
  QLabel* text = plainLabel(qs(replaceCardText(fullName)), "profile.replaceCard.text");
  text->setWordWrap(true);
  text->setFixedWidth(440);
  column->addWidget(text);
  const DialogActions actions =
      dialogActions(dialog, column, "profile.replaceCard", "Replace the card", "profile.replaceCard.confirm");
  // Holds three states: empty while neither button has been pressed, false for back, true for
  // confirm. It is shared because the click handlers and the closing handler all outlive this
  // function.
  auto said = std::make_shared<std::optional<bool>>();
  QObject::connect(actions.back, &QPushButton::clicked, dialog, [said] { *said = false; });
  QObject::connect(actions.confirm, &QPushButton::clicked, dialog, [dialog, said] {
    *said = true;
    // The answer is recorded before accepting, since closing the dialog leads to the handler that
    // reads it.
    dialog->accept();
  });
  openModal(dialog, [said, answer = std::move(answer)] {
    // The first star reaches the optional and the second its value. If the dialog closes with
    // neither button pressed, the optional is empty and answer is not called at all, so callers
    // must not count on a false.
    if (*said && answer) answer(**said);
  });
}

}  // namespace morvanta::patients
