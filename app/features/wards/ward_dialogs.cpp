/*
 * Builds the forms through which a ward stay is changed, from admission and bed move to deposit,
 * charting, discharge and clearance. A constructor lays out the fields and ends by bringing the
 * controls in line with the starting state; the show functions create a dialog on the heap and
 * pass the caller's answer to openAnswering. AdmitDialog places its own refusals and sends through
 * runRecord, while the other dialogs derive from WardFormDialog, register fields with routeKey and
 * send through confirm. Ward and bed choices live in members, not in the combos: a handler updates
 * the member first, then the controls are redrawn from it. A save() copies the inputs into a
 * closure that calls the model, so later edits in the form do not alter what was sent.
 */
#include "features/wards/ward_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "features/wards/admit_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/department_outcome.h"
#include "widgets/icons.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"
#include "widgets/record_line.h"
#include "widgets/when_row.h"

namespace morvanta::inline wards {
namespace {

// Every control of a ward dialog stands this far below the one above.
constexpr int kWardGap = 8;

// A block of a ward dialog, spaced as the fields are.
QVBoxLayout* wardBlock(QWidget* box) {
  // Passing box to the layout installs it there, so widgets added to the column become children of
  // box and go with it. The gap is a top margin alone, which spaces stacked blocks by 8 while the
  // forms set their own spacing to 0.
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, kWardGap, 0, 0);
  column->setSpacing(4);
  return column;
}

QComboBox* wardCombo(const char* key) {
  auto* combo = new QComboBox;
  combo->setObjectName(key);
  // The width hint comes from 12 characters and not from the longest item, so a long ward or bed
  // name cannot push the dialog wider than its set width.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(12);
  return combo;
}

// A combo of the choices given, valued with their keys.
QComboBox* choiceCombo(const char* key, const WardChoices& choices) {
  QComboBox* combo = wardCombo(key);
  // The key is stored as item data, where comboValue and findData look for it. The label is for
  // show and can be reworded without changing what is sent.
  for (const auto& [value, label] : choices) combo->addItem(qs(label), qs(value));
  return combo;
}

// A muted line of a ward dialog.
QLabel* mutedLine(const QString& text, const char* key = nullptr) {
  QLabel* l = key ? plainLabel(text, key) : plainLabel(text);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  return l;
}

// Two fields in a row, sharing the width as given.
QWidget* wardRow(QWidget* first, int firstShare, QWidget* second, int secondShare) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Top alignment keeps the two labels level when one field grows taller, for instance because its
  // error line appears.
  row->addWidget(first, firstShare, Qt::AlignTop);
  row->addWidget(second, secondShare, Qt::AlignTop);
  return box;
}

// The board of that ward, or none.
const WardBoard* boardIn(const std::vector<WardBoard>& boards, const std::optional<std::string>& wardId) {
  // The result points into the boards given, so it holds only until that vector is changed or
  // destroyed.
  if (!wardId) return nullptr;
  for (const WardBoard& b : boards) {
    if (b.ward.wardId == *wardId) return &b;
  }
  return nullptr;
}

// The chosen ward, and the free beds of its board with the chosen bed only
// when it is among them.
void showWardBeds(QComboBox* ward, QComboBox* bed, const std::vector<WardBoard>& boards,
                  const std::optional<std::string>& wardId, const std::optional<std::string>& bedId) {
  // Clearing and refilling a combo passes through states nobody chose. The blockers keep those
  // from being signalled; they lift when the function returns.
  const QSignalBlocker quiet(ward);
  const QSignalBlocker quietBeds(bed);
  // findData gives -1 for an id the combo does not hold, so an unknown ward looks the same as no
  // ward: nothing selected.
  ward->setCurrentIndex(wardId ? ward->findData(qs(*wardId)) : -1);
  bed->clear();
  if (const WardBoard* board = boardIn(boards, wardId)) {
    for (const BedView& v : board->free()) bed->addItem(qs(v.bed.label), qs(v.bed.bedId));
  }
  // With beds b1 and b2 free and bedId b3, findData gives -1 and the bed combo shows no choice.
  // This function changes what is displayed and not the caller's bedId, which stays b3.
  bed->setCurrentIndex(bedId ? bed->findData(qs(*bedId)) : -1);
}

// The patient search of the admit and deposit dialogs: six of the matches,
// once two characters are typed; the dialog shows the choice itself.
PatientPicker* wardPicker(const std::string& prefix, PatientPicker::Search search, PatientPicker::OnPicked picked) {
  return new PatientPicker(std::move(search), std::move(picked), std::nullopt,
                           PatientPicker::Look{.prefix = prefix,
                                               .listHeight = 300,
                                               .result = "found",
                                               .shown = 6,
                                               .minChars = 2,
                                               .showPicked = false});
}

// The chosen patient's name in bold, with "Change" beside it.
QWidget* pickedLine(const std::string& prefix, QLabel*& name, QPushButton*& change) {
  // name and change are handed back through the reference parameters. Both belong to the returned
  // row once added to its layout, so the caller keeps the pointers but must not delete them.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  name = plainLabel({});
  name->setObjectName(qs(prefix + ".patient"));
  name->setStyleSheet("font-weight: 700; font-size: 15px;");
  name->setWordWrap(true);
  change = button(ButtonKind::text, "Change", qs(prefix + ".change"));
  line->addWidget(name, 1);
  line->addWidget(change);
  return row;
}

// Nothing selected gives nullopt, but a selected item with empty data gives an empty string. A
// caller for whom the empty item means "no choice" has to turn it into nullopt itself, as
// NoteDialog::save does.
std::optional<std::string> comboValue(const QComboBox* combo) {
  if (combo->currentIndex() < 0) return std::nullopt;
  return combo->currentData().toString().toStdString();
}

}  // namespace

// --- The field ---

WardField::WardField(const std::string& key, const QString& label, const WardFieldLook& look, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, kWardGap, 0, 0);
  column->setSpacing(3);
  // The label stands over the input, where the hint begins, for one line or many.
  column->addWidget(formFieldLabel(label));
  // A lines value of 0 or less counts as 1. One line makes a QLineEdit; lines = 3 makes an edit
  // that starts at one line and grows to three. Just one of line_ and lines_ is created, and the
  // accessors below pick the input by testing line_.
  const int most = std::max(1, look.lines);
  if (most == 1) {
    line_ = new QLineEdit;
    line_->setPlaceholderText(look.hint);
    line_->setInputMethodHints(look.keyboard.value_or(Qt::ImhNone));
    column->addWidget(line_);
  } else {
    lines_ = new GrowingTextEdit(1, most);
    lines_->setPlaceholderText(look.hint);
    lines_->setInputMethodHints(look.keyboard.value_or(Qt::ImhMultiLine));
    column->addWidget(lines_);
  }
  // input() can be used from here on, because one of the two edits now exists. The object name
  // goes on the edit itself, and its message is named after it: "admit.reason" has
  // "admit.reason.error".
  input()->setObjectName(qs(key));
  error_ = fieldMessageLabel(qs(key + ".error"));
  column->addWidget(error_);
  setError(look.error);
}

QWidget* WardField::input() const { return line_ ? static_cast<QWidget*>(line_) : lines_; }

QString WardField::text() const { return line_ ? line_->text() : lines_->toPlainText(); }

void WardField::setText(const QString& text) {
  if (line_) {
    line_->setText(text);
  } else {
    lines_->setPlainText(text);
  }
}

// nullopt empties and hides the message, so it takes no room in the layout. An empty string still
// counts as an error here and leaves a blank line visible, so callers clear a field with nullopt.
void WardField::setError(const std::optional<std::string>& error) {
  error_->setText(error ? qs(*error) : QString());
  error_->setVisible(error.has_value());
}

WardField* wardField(const std::string& key, const QString& label, const WardFieldLook& look) {
  return new WardField(key, label, look);
}

// --- The admit dialog ---

AdmitDialog::AdmitDialog(EngineWardsModel& model, Opening opening, QWidget* parent)
    : FormDialog("Admit a patient", "admit", kWidth, parent), model_(model), opening_(std::move(opening)) {
  // The gaps come from the top margin of the blocks and fields, so any spacing added here would be
  // counted twice.
  form()->setSpacing(0);
  askBeforeDiscarding();

  // The patient: found here, or the order's.
  auto* patient = new QWidget;
  QVBoxLayout* patientColumn = wardBlock(patient);
  picker_ = wardPicker("admit", [this](const std::string& text) { return model_.searchPatients(text); },
                       [this](const std::optional<PatientSummary>& p) {
                         // A pick goes through pick(), which also reads that patient's deposits.
                         // An empty pick drops the patient and brings the search back; save() then
                         // tells admitPrecheck that there is no patient.
                         if (p) {
                           pick(p->patientId, p->fullName());
                         } else {
                           patientId_.reset();
                           showPatient();
                         }
                       });
  patientColumn->addWidget(picker_);
  connect(picker_, &PatientPicker::reshaped, this, [this] {
    // The dialog is not visible while its constructor runs, so this test, repeated wherever the
    // content changes, leaves out refits of a half-built form.
    if (isVisible()) fitToContent();
  });
  pickedRow_ = pickedLine("admit", pickedName_, change_);
  patientColumn->addWidget(pickedRow_);
  // The button does not touch patientId_. That is reset in the picker's callback above, when the
  // picker reports no choice.
  connect(change_, &QPushButton::clicked, this, [this] { picker_->reopen(); });
  form()->addWidget(patient);

  // The ward and a free bed.
  ward_ = wardCombo("admit.ward");
  for (const WardBoard& b : opening_.boards) ward_->addItem(qs(wardChoiceText(b)), qs(b.ward.wardId));
  bed_ = wardCombo("admit.bed");
  bed_->setPlaceholderText("Choose a bed");
  QWidget* wardBox = field("Ward", ward_);
  QWidget* bedBox = field("Bed", bed_, "bed");
  auto* place = new QWidget;
  wardBlock(place)->addWidget(sideBySide({wardBox, bedBox}));
  form()->addWidget(place);
  // activated comes from the user's choice and not from setCurrentIndex, so chooseWard can redraw
  // this same combo through showBeds without being called again.
  connect(ward_, &QComboBox::activated, this, [this](int index) {
    chooseWard(index < 0 ? std::nullopt : std::optional(ward_->itemData(index).toString().toStdString()));
  });
  connect(bed_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) bedId_ = bed_->itemData(index).toString().toStdString();
  });

  reason_ = wardField("admit.reason", "Reason for admission",
                      WardFieldLook{.hint = "Severe malaria, unable to keep drugs down", .lines = 3});
  form()->addWidget(reason_);

  // The deposit the ward asks, and what settles it.
  auto* depositPlace = new QWidget;
  QVBoxLayout* depositColumn = wardBlock(depositPlace);
  depositBox_ = new QFrame;
  depositBox_->setObjectName("admit.depositBox");
  // The object name contains a dot, which a style sheet would read as the start of a class
  // selector, so it is escaped. Selecting by name also keeps the border off the labels inside,
  // since QLabel is itself a QFrame.
  depositBox_->setStyleSheet(
      "QFrame#admit\\.depositBox { border: 1px solid " + hexOf(colour::fieldBorder) + "; border-radius: 8px; background: " + hexOf(colour::paleWash) + "; }");
  auto* box = new QVBoxLayout(depositBox_);
  box->setContentsMargins(14, 12, 14, 12);
  box->setSpacing(6);
  askedLine_ = plainLabel({}, "admit.asked");
  askedLine_->setWordWrap(true);
  box->addWidget(askedLine_);
  // The patient's deposits get a layout of their own, so rebuilding them leaves their place above
  // "Admit without the deposit" unchanged.
  depositChoices_ = new QVBoxLayout;
  depositChoices_->setSpacing(4);
  box->addLayout(depositChoices_);
  noDeposit_ = plainLabel("No deposit from the cashier has reached this machine for this patient.", "admit.noDeposit");
  noDeposit_->setWordWrap(true);
  noDeposit_->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  box->addWidget(noDeposit_);
  // The group makes the radio buttons exclusive across both layouts. withoutDeposit_ is its one
  // lasting member; the deposit buttons come and go with the patient.
  depositGroup_ = new QButtonGroup(this);
  withoutDeposit_ = new QRadioButton("Admit without the deposit");
  withoutDeposit_->setObjectName("admit.withoutDeposit");
  depositGroup_->addButton(withoutDeposit_);
  box->addWidget(withoutDeposit_);
  // clicked is sent for the user's action and not for setChecked, so showDeposits can tick a
  // button without calling chooseDeposit again.
  connect(withoutDeposit_, &QRadioButton::clicked, this, [this] { chooseDeposit(std::nullopt); });
  override_ = wardField("admit.override", "The reason (kept on the admission)",
                        WardFieldLook{.hint = "Emergency; the family is paying at the cashier", .lines = 2});
  box->addWidget(override_);
  cannotOverride_ =
      plainLabel("Your role cannot admit without the deposit. Send the patient to the cashier first.",
                 "admit.cannotOverride");
  cannotOverride_->setWordWrap(true);
  cannotOverride_->setStyleSheet(QString("color: %1; font-weight: 600;").arg(hexOf(status::amber)));
  box->addWidget(cannotOverride_);
  depositColumn->addWidget(depositBox_);
  form()->addWidget(depositPlace);

  auto* linePlace = new QWidget;
  wardBlock(linePlace)->addWidget(errorLine());
  form()->addWidget(linePlace);
  finish("Admit", "admit.confirm", "Back");

  // The starting choices: the ward given, else the one the order asks for
  // (it holds the ward's name as the doctor chose it), else the first board's.
  wardId_ = opening_.wardId;
  // The starting choices are made last in the constructor because the calls below touch nearly
  // every widget created above.
  if (!wardId_ && opening_.order && opening_.order->ward) {
    const QString asked = qs(*opening_.order->ward).trimmed();
    for (const WardBoard& b : opening_.boards) {
      // The order's text may be a ward id or a name. The id must match exactly; the name ignores
      // case and spaces around the order's text, so " male ward " finds a board named "Male Ward".
      // The first match wins.
      if (b.ward.wardId == *opening_.order->ward || qs(b.ward.name).compare(asked, Qt::CaseInsensitive) == 0) {
        wardId_ = b.ward.wardId;
        break;
      }
    }
  }
  // With no boards at all wardId_ stays empty, the bed list is empty and refreshAsked() takes the
  // deposit asked as 0.
  if (!wardId_ && !opening_.boards.empty()) wardId_ = opening_.boards.front().ward.wardId;
  // Set directly and after the ward. Going through chooseWard() would reset the bed the caller
  // asked for.
  bedId_ = opening_.bedId;
  if (opening_.order) {
    reason_->setText(qs(opening_.order->reason));
    // pick() already draws the deposits, but the amount asked is not read until refreshAsked() at
    // the end, which settles whether the deposit box shows and whether Admit is enabled.
    pick(opening_.order->order.patientId, opening_.order->patientName);
  }
  // An order names its patient, so with one there is no way offered to change to somebody else.
  change_->setVisible(!opening_.order);
  showPatient();
  showBeds();
  refreshAsked();
}

void AdmitDialog::pick(const std::string& patientId, const std::string& label) {
  // Read before the members change. When no list comes back, the patient is still chosen with an
  // empty one, and the form shows the choice of admitting without a deposit.
  std::optional<std::vector<AdmissionDeposit>> deposits =
      guardedNow(this, [&] { return model_.depositsFor(patientId); });
  patientId_ = patientId;
  patientLabel_ = label;
  deposits_ = deposits ? std::move(*deposits) : std::vector<AdmissionDeposit>{};
  // Newest first: the deposit the cashier took last is the one meant.
  depositId_ = deposits_.empty() ? std::nullopt : std::optional(deposits_.front().depositId);
  // showPatient() swaps the search for the name. The deposits are then rebuilt with true, because
  // the radio buttons still belong to the patient chosen before.
  showPatient();
  showDeposits(true);
}

void AdmitDialog::showPatient() {
  // Both widgets follow patientId_ in opposite ways, so either the search or the chosen name is on
  // show and not both.
  pickedRow_->setVisible(patientId_.has_value());
  pickedName_->setText(qs(patientLabel_));
  picker_->setVisible(!patientId_);
  if (isVisible()) fitToContent();
}

void AdmitDialog::chooseWard(const std::optional<std::string>& wardId) {
  // A bed belongs to one ward, so changing the ward drops it. The amount asked depends on the ward
  // too and is read again; the patient and the deposit chosen stay as they are.
  wardId_ = wardId;
  bedId_.reset();
  showBeds();
  refreshAsked();
}

void AdmitDialog::showBeds() {
  // A bed chosen beforehand that is not free shows as no choice; it is
  // still the one sent, and the engine says why it cannot be had.
  showWardBeds(ward_, bed_, opening_.boards, wardId_, bedId_);
}

void AdmitDialog::refreshAsked() {
  // No ward, or no value from the model, leaves 0, and showDeposits() hides the whole deposit box
  // at 0.
  std::int64_t asked = 0;
  if (wardId_) {
    const std::string ward = *wardId_;
    const std::optional<std::string> orderId =
        opening_.order ? std::optional(opening_.order->order.orderId) : std::nullopt;
    asked = guardedNow(this, [&] { return model_.depositAsked(ward, orderId); }).value_or(0);
  }
  asked_ = asked;
  // The patient's deposits have not changed, so the radio buttons are kept and just the texts,
  // ticks and visibility are brought up to date.
  showDeposits(false);
}

void AdmitDialog::chooseDeposit(const std::optional<std::string>& depositId) {
  depositId_ = depositId;
  showDeposits(false);
}

void AdmitDialog::showDeposits(bool rebuildChoices) {
  // Only pick() asks for a rebuild. chooseDeposit() must pass false: it runs inside a radio
  // button's clicked signal, and rebuilding would delete the button that is still sending it.
  if (rebuildChoices) {
    // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
    // loop. Deleting a button also takes it out of the layout.
    for (QAbstractButton* b : depositGroup_->buttons()) {
      if (b == withoutDeposit_) continue;
      depositGroup_->removeButton(b);
      delete b;
    }
    for (const AdmissionDeposit& d : deposits_) {
      auto* choice = new QRadioButton(qs(depositChoiceText(d)));
      choice->setObjectName(qs("admit.deposit." + d.depositId));
      depositGroup_->addButton(choice);
      depositChoices_->addWidget(choice);
      // The id is copied for the handler, because d refers into deposits_, which the next pick
      // replaces.
      const std::string id = d.depositId;
      connect(choice, &QRadioButton::clicked, this, [this, id] { chooseDeposit(id); });
    }
  }
  // Hiding the box does not clear depositId_. A deposit chosen for one ward is still the choice
  // after switching to a ward that asks nothing and back.
  depositBox_->setVisible(asked_ > 0);
  askedLine_->setText(qs(depositAskedText(asked_)));
  noDeposit_->setVisible(deposits_.empty());
  // The button is found by its object name: depositId_ "d7" ticks "admit.deposit.d7", and no
  // deposit ticks withoutDeposit_. Ticking one is enough, since the exclusive group unticks the
  // rest.
  for (QAbstractButton* b : depositGroup_->buttons()) {
    const bool chosen = b == withoutDeposit_ ? !depositId_
                                             : depositId_ && b->objectName() == qs("admit.deposit." + *depositId_);
    if (chosen) b->setChecked(true);
  }
  // Without a deposit, one of these two shows: the reason field for a role that may override, the
  // refusal line for one that may not. With a deposit chosen, both are hidden.
  override_->setVisible(!depositId_ && opening_.mayOverride);
  cannotOverride_->setVisible(!depositId_ && !opening_.mayOverride);
  updateAdmit();
  if (isVisible()) fitToContent();
}

void AdmitDialog::updateAdmit() {
  // The result depends on the amount asked, the deposit and the saving state, so this must run
  // after any of them changes. showDeposits() does it for the first two and the failure handler in
  // save() for the last.
  saveButton()->setEnabled(!saving() && !admitHeldBack(asked_, depositId_.has_value(), opening_.mayOverride));
}

void AdmitDialog::setError(const std::optional<WardsError>& error) {
  error_ = error;
  // With no error the lookup returns nullopt for any key, so setError(nullopt) clears the fields'
  // old messages as well as setting none.
  const auto under = [&](const std::string& key) { return error_ ? error_->sentenceUnder(key) : std::nullopt; };
  reason_->setError(under("reason"));
  override_->setError(under("override_reason"));
  // Only the fields on show keep a refusal off the line: the override field
  // is gone while the ward asks nothing or a deposit is chosen.
  const std::set<std::string> shown =
      keysOnShow({{"bed", true}, {"reason", true}, {"override_reason", override_->isVisibleTo(this)}});
  showMessages(error_ ? error_->rest(shown) : std::nullopt, under);
}

void AdmitDialog::save() {
  // The optionals are dereferenced below without another test, so admitPrecheck must return an
  // error whenever the patient, the ward or the bed is missing.
  if (std::optional<WardsError> own = admitPrecheck(patientId_.has_value(), wardId_, bedId_)) {
    setError(own);
    return;
  }
  // The deposit and the override text go as they stand, whether or not their controls are on show
  // at this moment.
  const AdmitRequest request =
      admitRequestOf(*patientId_, *wardId_, *bedId_, reason_->text().toStdString(),
                     opening_.order ? std::optional(opening_.order->order.orderId) : std::nullopt, depositId_,
                     override_->text().toStdString());
  // The working closure holds the model pointer and its own copy of the request and does not
  // capture the dialog. The two result handlers do use the dialog.
  EngineWardsModel* model = &model_;
  runRecord(
      model, [model, request] { return runWards([&] { return model->admit(request); }); },
      [this](const auto& admitted) { admitted_ = admitted; },
      [this](const WardsError& error) {
        setError(error);
        // Whether Admit may be pressed depends on the deposit as well as on saving, so the button
        // is worked out again after a refusal.
        updateAdmit();
      });
}

AdmitDialog* showAdmitDialog(QWidget* parent, const std::optional<std::string>& bedId,
                             const std::vector<WardBoard>& boards, bool mayOverride, EngineWardsModel& model,
                             const std::optional<WaitingAdmission>& order, const std::optional<std::string>& wardId,
                             std::function<void(const std::optional<Admitted>&)> answer) {
  auto* dialog = new AdmitDialog(
      model, AdmitDialog::Opening{.boards = boards, .order = order, .wardId = wardId, .bedId = bedId,
                                  .mayOverride = mayOverride},
      parent);
  // A dialog closed without being accepted answers nullopt; otherwise the answer is what the
  // success handler in save() stored in admitted_.
  return openAnswering(dialog, std::move(answer), [](const AdmitDialog& d, bool accepted) {
    return accepted ? d.admitted() : std::nullopt;
  });
}

// --- The dialogs of the stay ---

WardFormDialog::WardFormDialog(const QString& title, const QString& area, int width, EngineWardsModel& model,
                               QWidget* parent)
    : FormDialog(title, area, width, parent), model_(model) {
  form()->setSpacing(0);
  askBeforeDiscarding();
}

void WardFormDialog::routeKey(const std::string& key, QWidget* shown, WardField* field) {
  // shown decides whether the key's message can be seen at its place; field, when given, is the
  // WardField that displays it. A key without a field, such as "bed", leaves its text to
  // showMessages. Registering a key again replaces its earlier route.
  routed_[key] = Routed{shown, field};
}

void WardFormDialog::setError(const std::optional<WardsError>& error) {
  error_ = error;
  const auto under = [&](const std::string& key) { return error_ ? error_->sentenceUnder(key) : std::nullopt; };
  std::set<std::string> shown;
  for (const auto& [key, r] : routed_) {
    if (r.field) r.field->setError(under(key));
    // isVisibleTo(this) asks whether the widget would show once the dialog does, so it also works
    // before opening. In the discharge form "cause_of_death" counts as shown only while the
    // outcome is "died"; at other times its sentence is left to rest(shown).
    if (r.shown->isVisibleTo(this)) shown.insert(key);
  }
  showMessages(error_ ? error_->rest(shown) : std::nullopt, under);
  if (isVisible()) fitToContent();
}

namespace {

// A field box of a combo or a choice, spaced as the ward fields are.
QWidget* wardBox(QWidget* inner) {
  auto* box = new QWidget;
  wardBlock(box)->addWidget(inner);
  return box;
}


}  // namespace

// --- Bed move ---

TransferDialog::TransferDialog(EngineWardsModel& model, AdmissionItem stay, QWidget* parent)
    : WardFormDialog(qs("Move " + stay.patientName), "transfer", 520, model, parent), stay_(std::move(stay)) {
  // Starting on the stay's own ward means a move within it needs just a bed. The title could still
  // read stay.patientName because the base class is initialised before stay is moved into stay_;
  // the discharge and clearance dialogs rely on the same order.
  wardId_ = stay_.admission.wardId;
  ward_ = wardCombo("transfer.ward");
  bed_ = wardCombo("transfer.bed");
  bed_->setPlaceholderText("Choose a bed");
  QWidget* bedBox = field("Bed", bed_, "bed");
  form()->addWidget(wardBox(sideBySide({field("To ward", ward_), bedBox})));
  // The whole box is routed, not the combo, because the box carries the label and the message for
  // "bed".
  routeKey("bed", bedBox);
  connect(ward_, &QComboBox::activated, this, [this](int index) {
    wardId_ = index < 0 ? std::nullopt : std::optional(ward_->itemData(index).toString().toStdString());
    bedId_.reset();
    showBeds();
  });
  connect(bed_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) bedId_ = bed_->itemData(index).toString().toStdString();
  });
  reason_ = wardField("transfer.reason", "Why", WardFieldLook{.hint = "Needs a side room"});
  form()->addWidget(reason_);
  routeKey("reason", reason_, reason_);
  form()->addWidget(wardBox(errorLine()));
  finish("Move", "transfer.confirm", "Back");

  // The board comes on the next turn; until then there is nothing to offer.
  loadSoon(this, [wards = &model] { return wards->board(); }, [](TransferDialog& d, std::vector<WardBoard> boards) {
    // The boards are kept in the dialog because showBeds() reads the free beds from them again at
    // every change of ward.
    d.boards_ = std::move(boards);
    const QSignalBlocker quiet(d.ward_);
    d.ward_->clear();
    for (const WardBoard& b : d.boards_) d.ward_->addItem(qs(b.ward.name), qs(b.ward.wardId));
    // Adding items to the empty ward combo selects the first one. showBeds() must therefore run
    // after the loop, to set the combo back to wardId_ and list that ward's beds.
    d.showBeds();
  });
}

void TransferDialog::showBeds() { showWardBeds(ward_, bed_, boards_, wardId_, bedId_); }

void TransferDialog::save() {
  // As in the admit dialog, the check must catch a missing ward or bed, because both are
  // dereferenced below.
  if (std::optional<WardsError> own = bedPrecheck(wardId_, bedId_)) {
    setError(own);
    return;
  }
  // The id, reason, bed and ward are all strings, so the compiler will not notice if their order
  // in the transfer call is mixed up.
  confirm([model = &model(), id = stay_.admission.admissionId, reason = reason_->text().toStdString(),
           bed = *bedId_, ward = *wardId_] { return model->transfer(id, reason, bed, ward); });
}

// --- Ward deposit ---

WardDepositDialog::WardDepositDialog(EngineWardsModel& model, QWidget* parent)
    : WardFormDialog("Take a ward deposit", "deposit", 560, model, parent) {
  auto* patient = new QWidget;
  QVBoxLayout* patientColumn = wardBlock(patient);
  // The constructor's parameter model hides the member function of that name, hence this->model().
  // The search runs long after the constructor has returned, so it must go through the dialog.
  picker_ = wardPicker("deposit", [this](const std::string& text) { return this->model().searchPatients(text); },
                       [this](const std::optional<PatientSummary>& p) {
                         patient_ = p;
                         showPatient();
                       });
  picker_->searchBox()->setPlaceholderText("Find the patient");
  patientColumn->addWidget(picker_);
  connect(picker_, &PatientPicker::reshaped, this, [this] {
    if (isVisible()) fitToContent();
  });
  // A local is enough, since nothing after the constructor needs the button; the row owns it.
  QPushButton* change = nullptr;
  pickedRow_ = pickedLine("deposit", pickedName_, change);
  patientColumn->addWidget(pickedRow_);
  connect(change, &QPushButton::clicked, this, [this] { picker_->reopen(); });
  form()->addWidget(patient);

  ward_ = wardCombo("deposit.ward");
  // The empty data marks "Any ward"; chooseWard() turns it into no ward. It is added before the
  // wards load, so it stays at row 0.
  ward_->addItem("Any ward", QString());
  form()->addWidget(wardBox(field("For the ward", ward_)));
  connect(ward_, &QComboBox::activated, this, [this](int index) { chooseWard(index); });

  amount_ = wardField("deposit.amount", "Amount (\u20A6)",
                      WardFieldLook{.keyboard = Qt::ImhFormattedNumbersOnly});
  routeKey("amount", amount_, amount_);
  std::vector<std::pair<std::string, QString>> methods;
  for (const auto& [value, label] : depositMethodChoices()) methods.emplace_back(value, qs(label));
  method_ = new SegmentedControl(methods);
  method_->setObjectName("deposit.method");
  method_->setValue("pos");
  auto* methodBox = new QWidget;
  wardBlock(methodBox)->addWidget(field("Paid by", method_));
  form()->addWidget(wardRow(amount_, 1, methodBox, 1));
  reference_ = wardField("deposit.reference", "Reference (optional)");
  form()->addWidget(reference_);
  form()->addWidget(wardBox(errorLine()));
  finish("Take the deposit", "deposit.confirm", "Back");
  showPatient();

  loadSoon(this, [catalog = &model] { return catalog->wards(); },
           [](WardDepositDialog& d, std::vector<CatalogWard> wards) {
             d.wards_ = std::move(wards);
             // The wards are appended below "Any ward" without signals, then the selection is set
             // from wardId_, falling back to row 0 when no ward is chosen.
             const QSignalBlocker quiet(d.ward_);
             for (const CatalogWard& w : d.wards_) d.ward_->addItem(qs(depositWardText(w)), qs(w.wardId));
             d.ward_->setCurrentIndex(d.wardId_ ? d.ward_->findData(qs(*d.wardId_)) : 0);
           });
}

void WardDepositDialog::showPatient() {
  pickedRow_->setVisible(patient_.has_value());
  pickedName_->setText(patient_ ? qs(patient_->fullName() + " \u00B7 " + patient_->hospitalNumber) : QString());
  picker_->setVisible(!patient_);
  if (isVisible()) fitToContent();
}

void WardDepositDialog::chooseWard(int index) {
  // No selection and "Any ward" both end as an empty id, and so as no wardId_. The loop below then
  // matches nothing and leaves the amount alone.
  const std::string id = index < 0 ? std::string() : ward_->itemData(index).toString().toStdString();
  wardId_ = id.empty() ? std::nullopt : std::optional(id);
  for (const CatalogWard& w : wards_) {
    if (!wardId_ || w.wardId != *wardId_) continue;
    // An amount already typed is the cashier's; only a blank one is filled.
    if (std::optional<std::string> filled = depositPrefill(amount_->text().toStdString(), w.depositKobo)) {
      amount_->setText(qs(*filled));
    }
  }
}

void WardDepositDialog::save() {
  // The checks run one at a time, so with neither patient nor amount the user is told about the
  // patient first. That error names no field and so belongs on the shared line.
  if (!patient_) {
    setError(WardsError{"Choose the patient.", {}});
    return;
  }
  // kobo is dereferenced below once error is empty, so depositAmountOf must give one or the other.
  const DepositAmount amount = depositAmountOf(amount_->text().toStdString());
  if (amount.error) {
    setError(amount.error);
    return;
  }
  // The closure may still be running when the dialog is destroyed. The pointer then becomes null:
  // the receipt is still returned, but not stored. While the dialog lives, receipt_ is what the
  // opener's answer reads.
  QPointer<WardDepositDialog> self(this);
  confirm([self, model = &model(), patient = patient_->patientId, kobo = *amount.kobo, method = method_->value(),
           reference = reference_->text().toStdString(), ward = wardId_] {
    IssuedReceipt issued = model->takeDeposit(patient, kobo, method, reference, ward);
    if (self) self->receipt_ = issued;
    return issued;
  });
}

// --- Discharge ---

DischargeDialog::DischargeDialog(EngineWardsModel& model, AdmissionItem stay, QWidget* parent)
    : WardFormDialog(qs("Discharge " + stay.patientName), "discharge", 600, model, parent), stay_(std::move(stay)) {
  outcomeBox_ = choiceCombo("discharge.outcome", dischargeOutcomes());
  form()->addWidget(wardBox(field("How the stay ended", outcomeBox_)));
  connect(outcomeBox_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    outcome_ = outcomeBox_->itemData(index).toString().toStdString();
    showOutcome();
  });
  // Creates a field and files it in texts_ under the key by which save() passes its text to
  // dischargeRequestOf. The object name is separate: "follow_up" is the key of
  // "discharge.followUp".
  const auto text = [&](const std::string& key, const char* objectName, const QString& label,
                        const WardFieldLook& look) {
    WardField* f = wardField(objectName, label, look);
    texts_[key] = f;
    return f;
  };
  form()->addWidget(text("referred_to", "discharge.referredTo", "Referred to", {}));
  form()->addWidget(text("cause_of_death", "discharge.cause", "Cause of death (goes to the death register)", {}));
  // Only these two texts have a route. A refusal that names another one, such as the diagnosis, is
  // not among the keys shown and is left for the shared line.
  routeKey("referred_to", texts_["referred_to"], texts_["referred_to"]);
  routeKey("cause_of_death", texts_["cause_of_death"], texts_["cause_of_death"]);
  form()->addWidget(
      wardRow(text("diagnosis", "discharge.diagnosis", "Final diagnosis",
                   WardFieldLook{.hint = "Plasmodium falciparum malaria"}),
              3, text("code", "discharge.code", "ICD-10", WardFieldLook{.hint = "B50.9"}), 1));
  form()->addWidget(text("treatment", "discharge.treatment", "Treatment on the ward", WardFieldLook{.lines = 3}));
  form()->addWidget(text("condition", "discharge.condition", "Condition at discharge",
                         WardFieldLook{.hint = "Well, afebrile, eating"}));
  form()->addWidget(text("medicines", "discharge.medicines", "Medicines to take home", WardFieldLook{.lines = 2}));
  form()->addWidget(text("follow_up", "discharge.followUp", "Follow-up", WardFieldLook{.hint = "Clinic in one week"}));
  form()->addWidget(
      wardBox(mutedLine("The bed is free at once. The patient then goes to the cashier to be cleared to leave.")));
  form()->addWidget(wardBox(errorLine()));
  finish("Discharge", "discharge.confirm", "Back");
  // The admission id is part of the key, so two patients' discharge forms do not share one.
  keepAcrossLock("discharge:" + stay_.admission.admissionId);
  showOutcome();
}

void DischargeDialog::showOutcome() {
  // The fields are hidden, not cleared: going from "died" to another outcome and back brings the
  // typed cause of death back.
  texts_["referred_to"]->setVisible(outcome_ == "referred");
  texts_["cause_of_death"]->setVisible(outcome_ == "died");
  if (isVisible()) fitToContent();
}

void DischargeDialog::save() {
  std::map<std::string, std::string> typed;
  for (const auto& [key, f] : texts_) typed[key] = f->text().toStdString();
  // A text typed before the outcome changed still goes: the engine keeps
  // each only for its own outcome.
  confirm([model = &model(), id = stay_.admission.admissionId, request = dischargeRequestOf(outcome_, typed)] {
    return model->discharge(id, request);
  });
}

// --- Clearance ---

ClearDialog::ClearDialog(EngineWardsModel& model, AdmissionItem stay, std::int64_t owedKobo, bool mayLeaveOwing,
                         QWidget* parent)
    : WardFormDialog(qs("Clear " + stay.patientName + " to leave"), "clear", 520, model, parent),
      stay_(std::move(stay)),
      needsReason_(clearanceNeedsReason(owedKobo, stay_.admission.outcome.value_or(""))),
      mayLeaveOwing_(mayLeaveOwing) {
  // needsReason_ is worked out from stay_ because stay has been moved from by then. Members are
  // initialised in the order the class declares them, so stay_ must be declared before
  // needsReason_.
  QLabel* owed = plainLabel(qs(owedText(owedKobo)), "clear.owed");
  owed->setWordWrap(true);
  // Nothing owed, or a negative balance, is green; a single kobo owed is already amber.
  owed->setStyleSheet(QString("font-weight: 700; color: %1;")
                          .arg(hexOf(darkened(owedKobo < 1 ? status::green : status::amber))));
  form()->addWidget(wardBox(owed));
  reason_ = wardField("clear.reason", "Why the patient may leave owing (recorded)",
                      WardFieldLook{.hint = "The employer pays at the end of the month"});
  // There are three cases. If no reason is needed, neither this field nor the line below shows; if
  // one is needed, a role that may let the patient leave owing gets the field, and any other role
  // gets the line.
  if (!(needsReason_ && mayLeaveOwing_)) reason_->hide();
  form()->addWidget(reason_);
  routeKey("override_reason", reason_, reason_);
  QLabel* cannot =
      mutedLine("Take the payment first. Your role cannot let a patient leave owing.", "clear.cannotOverride");
  if (!(needsReason_ && !mayLeaveOwing_)) cannot->hide();
  form()->addWidget(wardBox(cannot));
  form()->addWidget(wardBox(errorLine()));
  finish("Clear to leave", "clear.confirm", "Back");
  setSaving(false);
}

// False just when a reason is needed and the role may not give one. It does not look at whether a
// reason has been typed.
bool ClearDialog::mayConfirm() const { return !(needsReason_ && !mayLeaveOwing_); }

void ClearDialog::save() {
  // Sent as typed, empty when the field is not shown: the engine decides.
  confirm([model = &model(), id = stay_.admission.admissionId, reason = reason_->text().toStdString()] {
    return model->clear(id, reason);
  });
}

// --- Dose ---

DoseDialog::DoseDialog(EngineWardsModel& model, std::string admissionId, Prescription prescription,
                       std::optional<Instant> due, QWidget* parent)
    : WardFormDialog(qs(prescription.drug), "dose", 520, model, parent),
      admissionId_(std::move(admissionId)),
      prescription_(std::move(prescription)),
      due_(due) {
  // A prescription with no facts to show gets no line at all, not an empty gap.
  const std::string facts = doseFactsText(prescription_);
  if (!facts.empty()) form()->addWidget(wardBox(mutedLine(qs(facts), "dose.facts")));
  // due_ is the planned time and may be absent. It is shown here and sent unchanged, apart from
  // the time the nurse enters below.
  QLabel* when = plainLabel(qs(doseTimeText(due_)), "dose.time");
  when->setStyleSheet("font-weight: 600;");
  form()->addWidget(wardBox(when));
  givenChoice_ = new SegmentedControl({{"given", "Given"}, {"not_given", "Not given"}});
  givenChoice_->setObjectName("dose.given");
  givenChoice_->button("given")->setIcon(coloured(Icon::text("\u2713"), qColour(status::green), 16));
  givenChoice_->button("not_given")->setIcon(coloured(Icon::text("\u2715"), qColour(status::slate), 16));
  form()->addWidget(wardBox(atStart(givenChoice_)));
  connect(givenChoice_, &SegmentedControl::changed, this, [this](const std::string& value) {
    given_ = value == "given";
    showGiven();
  });
  // When it was given, or refused: now unless the nurse charts it later.
  at_ = new When("dose.when", facilityClock(model.now()), nullptr);
  QWidget* atField = wardBox(field("Time", at_, "at"));
  form()->addWidget(atField);
  routeKey("at", atField);
  reasonBoxInput_ = choiceCombo("dose.reason", doseNotGivenReasons());
  reasonBoxInput_->setPlaceholderText("Choose the reason");
  // Filling the combo selected its first reason. Clearing that makes the nurse choose one, and
  // reason_ stays unset until she does.
  reasonBoxInput_->setCurrentIndex(-1);
  reasonBox_ = wardBox(field("Why", reasonBoxInput_, "reason_not_given"));
  form()->addWidget(reasonBox_);
  routeKey("reason_not_given", reasonBox_);
  connect(reasonBoxInput_, &QComboBox::activated, this, [this](int) { reason_ = comboValue(reasonBoxInput_); });
  note_ = wardField("dose.note", "Note (optional)");
  form()->addWidget(note_);
  routeKey("note", note_, note_);
  form()->addWidget(wardBox(errorLine()));
  finish("Chart it", "dose.confirm", "Back");
  showGiven();
}

void DoseDialog::showGiven() {
  // Hiding the box leaves reason_ as it was, so switching to "Given" and back restores the earlier
  // choice.
  reasonBox_->setVisible(!given_);
  if (isVisible()) fitToContent();
}

// The time on show is a facility clock reading; instantOfClock converts it back for the model,
// undoing the facilityClock call in the constructor.
void DoseDialog::save() {
  // A reason chosen and then switched back to "Given" is not sent.
  confirm([model = &model(), id = admissionId_, due = due_, given = given_, note = note_->text().toStdString(),
           prescription = prescription_.prescriptionId, reason = given_ ? std::nullopt : reason_,
           at = instantOfClock(at_->at())] {
    return model->chartDose(id, due, given, note, prescription, reason, at);
  });
}

// --- Nursing note ---

NoteDialog::NoteDialog(EngineWardsModel& model, std::string admissionId, QWidget* parent)
    : WardFormDialog("Nursing note", "note", 520, model, parent), admissionId_(std::move(admissionId)) {
  // No placeholder is set and the index is not cleared, so both combos start on their first entry.
  kind_ = choiceCombo("note.kind", nursingNoteKinds());
  shift_ = choiceCombo("note.shift", noteShiftChoices());
  form()->addWidget(wardBox(sideBySide({field("Kind", kind_), field("Shift", shift_)})));
  text_ = wardField("note.text", "Note", WardFieldLook{.lines = 5});
  form()->addWidget(text_);
  routeKey("text", text_, text_);
  form()->addWidget(wardBox(errorLine()));
  finish("Save", "note.confirm", "Back");
  // The prefix keeps this key apart from the discharge form's key for the same admission.
  keepAcrossLock("nursing-note:" + admissionId_);
}

void NoteDialog::save() {
  // "—" is no shift.
  std::optional<std::string> shift = comboValue(shift_);
  // The dash is a selected item with empty data, so comboValue returns an empty string for it; it
  // is sent as no shift at all.
  if (shift && shift->empty()) shift.reset();
  confirm([model = &model(), id = admissionId_, kind = comboValue(kind_).value_or("note"), shift,
           text = text_->text().toStdString()] { return model->writeNote(id, kind, shift, text); });
}

// --- Fluid ---

FluidDialog::FluidDialog(EngineWardsModel& model, std::string admissionId, QWidget* parent)
    : WardFormDialog("Fluid balance", "fluid", 520, model, parent), admissionId_(std::move(admissionId)) {
  std::vector<std::pair<std::string, QString>> directions;
  for (const auto& [value, label] : fluidDirectionChoices()) directions.emplace_back(value, qs(label));
  directionChoice_ = new SegmentedControl(directions);
  directionChoice_->setObjectName("fluid.direction");
  form()->addWidget(wardBox(atStart(directionChoice_)));
  connect(directionChoice_, &SegmentedControl::changed, this, [this](const std::string& value) {
    direction_ = value;
    // A route of the old direction may not exist in the new one, so the first route is taken
    // before the list is redrawn. This needs fluidRoutes to return at least one route for every
    // direction.
    route_ = fluidRoutes(direction_).front().first;
    showRoutes();
  });
  routeBox_ = wardCombo("fluid.route");
  QWidget* routeField = wardBox(field("Route", routeBox_, "route"));
  form()->addWidget(routeField);
  routeKey("route", routeField);
  connect(routeBox_, &QComboBox::activated, this, [this](int) { route_ = comboValue(routeBox_).value_or(route_); });
  at_ = new When("fluid.when", facilityClock(model.now()), nullptr);
  QWidget* atField = wardBox(field("Time", at_, "at"));
  form()->addWidget(atField);
  routeKey("at", atField);
  volume_ = wardField("fluid.ml", "Volume (ml)", WardFieldLook{.keyboard = Qt::ImhDigitsOnly});
  what_ = wardField("fluid.what", "What (optional)", WardFieldLook{.hint = "Dextrose saline"});
  form()->addWidget(wardRow(volume_, 1, what_, 2));
  routeKey("volume", volume_, volume_);
  form()->addWidget(wardBox(errorLine()));
  finish("Record", "fluid.confirm", "Back");
  showRoutes();
}

void FluidDialog::showRoutes() {
  const QSignalBlocker quiet(routeBox_);
  routeBox_->clear();
  const WardChoices routes = fluidRoutes(direction_);
  for (const auto& [value, label] : routes) routeBox_->addItem(qs(label), qs(value));
  // If route_ is not in the list, findData gives -1: the first route is selected and route_ is
  // changed with it, so what is sent matches what is shown.
  int at = routeBox_->findData(qs(route_));
  if (at < 0) {
    at = 0;
    route_ = routes.front().first;
  }
  routeBox_->setCurrentIndex(at);
}

void FluidDialog::save() {
  // Volume is the one thing checked here; the time and the route go to the model as they are. ml
  // is read only after error proves empty.
  const FluidVolume volume = fluidVolumeOf(volume_->text().toStdString());
  if (volume.error) {
    setError(volume.error);
    return;
  }
  confirm([model = &model(), id = admissionId_, direction = direction_, what = what_->text().toStdString(),
           route = route_, ml = *volume.ml, at = instantOfClock(at_->at())] {
    return model->recordFluid(id, direction, what, route, ml, at);
  });
}

// --- The openers ---

namespace {

template <class D>
D* openWardDialog(D* dialog, WardAnswer answer) {
  // The caller learns just whether the dialog was accepted. The concrete type is returned, so an
  // opener can hand back its own dialog class.
  return openAnswering(dialog, std::move(answer), [](const D&, bool accepted) { return accepted; });
}

}  // namespace

TransferDialog* showTransferDialog(QWidget* parent, const AdmissionItem& stay, EngineWardsModel& model,
                                   WardAnswer answer) {
  return openWardDialog(new TransferDialog(model, stay, parent), std::move(answer));
}

DischargeDialog* showDischargeDialog(QWidget* parent, const AdmissionItem& stay, EngineWardsModel& model,
                                     WardAnswer answer) {
  return openWardDialog(new DischargeDialog(model, stay, parent), std::move(answer));
}

NoteDialog* showNursingNoteDialog(QWidget* parent, const std::string& admissionId, EngineWardsModel& model,
                                  WardAnswer answer) {
  return openWardDialog(new NoteDialog(model, admissionId, parent), std::move(answer));
}

FluidDialog* showFluidDialog(QWidget* parent, const std::string& admissionId, EngineWardsModel& model,
                             WardAnswer answer) {
  return openWardDialog(new FluidDialog(model, admissionId, parent), std::move(answer));
}

DoseDialog* showDoseDialog(QWidget* parent, const std::string& admissionId, EngineWardsModel& model,
                           const Prescription& prescription, const std::optional<Instant>& due, WardAnswer answer) {
  return openWardDialog(new DoseDialog(model, admissionId, prescription, due, parent), std::move(answer));
}

ClearDialog* showClearDialog(QWidget* parent, const AdmissionItem& stay, bool mayLeaveOwing, EngineWardsModel& model,
                             std::int64_t owedKobo, WardAnswer answer) {
  // The constructor takes the sum owed before the permission, the reverse of this function. A bool
  // and an integer convert into each other silently, so a swap here would still compile.
  return openWardDialog(new ClearDialog(model, stay, owedKobo, mayLeaveOwing, parent), std::move(answer));
}

WardDepositDialog* showWardDepositDialog(QWidget* parent, EngineWardsModel& model, WardAnswer answer) {
  return openWardDialog(new WardDepositDialog(model, parent), std::move(answer));
}

WardDepositDialog* showWardDepositDialog(QWidget* parent, EngineWardsModel& model,
                                         std::function<void(const std::optional<IssuedReceipt>&)> answer) {
  auto* dialog = new WardDepositDialog(model, parent);
  QPointer<WardDepositDialog> self(dialog);
  // The guarded pointer is needed because the dialog may be gone when the answer arrives. A null
  // answer therefore means either that nothing was taken or that the dialog no longer exists to
  // give its receipt.
  return openWardDialog(dialog, [self, answer = std::move(answer)](bool taken) {
    answer(taken && self ? self->receipt() : std::nullopt);
  });
}

}  // namespace morvanta::wards
