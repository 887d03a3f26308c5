/*
 * Holds the laboratory's dialogs: entering or correcting a result, verifying it, acknowledging a
 * critical one, referring a test out, and collecting or rejecting a specimen. Each constructor
 * fills form(), then calls finish() for the buttons, and only afterwards touches saveButton() or
 * shows a changing state. Each save() copies what was typed into a lambda and gives it to run(),
 * which carries the write to the model. A refusal comes back through showError(), where several
 * dialogs place it under the input it names or else on the general line. The show functions at the
 * end open a dialog and pass its outcome to the caller's answer.
 */
#include "features/lab/lab_dialogs.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "clock/clock.h"
#include "core/format.h"
#include "features/lab/lab_components.h"
#include "features/lab/lab_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline lab {
namespace {

// Marks the message slot of a component's input, so that a component id cannot be mistaken for a
// plain field such as "reason". The slot's key is this prefix and the id; showError() cuts the
// prefix off again.
constexpr const char* kComponentField = "component:";

QLabel* boldLine(const std::string& text) {
  QLabel* l = plainLabel(qs(text), "lab.heading");
  l->setWordWrap(true);
  l->setStyleSheet("font-weight: 700;");
  return l;
}

QLabel* slateLine(const std::string& text, const char* key) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(status::slate) + ";");
  return l;
}

// The answer is set even for blank text: an input left empty is sent as an empty string, not as
// none.
std::optional<std::string> typed(const QString& text) { return text.toStdString(); }

}  // namespace

// --- ResultDialog ---

ResultDialog::ResultDialog(EngineLabModel& model, LabRequestItem item, bool amending,
                           std::vector<ExternalProvider> providers, QWidget* parent)
    : LabFormDialog(model, amending ? "Correct the result" : "Enter the result", "result", 720, parent),
      item_(std::move(item)),
      amending_(amending),
      providers_(std::move(providers)),
      sex_(item_.sex),
      timer_(new QTimer(this)) {
  // From here on only item_ holds the request; the parameter has been moved from. The day is read
  // once, so the age behind the ranges and the facts line agree even if the dialog stays open past
  // midnight.
  const std::string today = model_.today();
  ageDays_ = ageInDays(item_.dateOfBirth, today);
  timer_->setSingleShot(true);
  timer_->setInterval(kPreviewPauseMs);
  connect(timer_, &QTimer::timeout, this, &ResultDialog::runPreview);

  QVBoxLayout* f = form();
  f->addWidget(boldLine(resultHeading(item_, true)));
  const std::string facts = patientFacts(item_, today);
  if (!facts.empty()) f->addWidget(slateLine(facts, "result.facts"));
  if (item_.test && !item_.test->reviewed) {
    QLabel* note = plainLabel(
        "The ranges of this test are not yet confirmed by the laboratory; flags say so on the result.",
        "result.unreviewed");
    note->setWordWrap(true);
    note->setStyleSheet("color: " + hexOf(status::amber) + ";");
    f->addWidget(note);
  }

  // Read once: the catalogue as it stood when the dialog opened.
  std::vector<LabComponent> components;
  // When the read fails the list stays empty: the dialog still opens, without value rows and with
  // the error set.
  if (auto read = guardedOutcome(this, [&] { return runLab([&] { return LabService::componentsFor(item_); }); });
      read.value) {
    components = std::move(*read.value);
  } else {
    setError(read.error);
  }
  // Keyed by componentKey(), the same key that entered() and preview_ use. All three must go on
  // sharing it, or a value loses its starting text or its flag.
  const std::map<std::string, std::string> prefill = prefillOf(item_);
  for (const LabComponent& c : components) {
    Row row;
    row.component = c;
    row.key = componentKey(c);
    const auto start = prefill.find(row.key);
    const QString key = qs("result.value." + c.name);
    QWidget* input = nullptr;
    if (c.resultType == "coded") {
      row.coded = new QComboBox;
      // The first entry has no data and means no answer; entered() leaves it out by taking only an
      // index above 0. Another entry without a code would have to be left out there too.
      row.coded->addItem("Not done");
      for (const std::string& code : c.codes) row.coded->addItem(qs(code), qs(code));
      if (start != prefill.end()) {
        int at = row.coded->findData(qs(start->second));
        // An answer the catalogue no longer lists stays, and is sent, until
        // another is chosen.
        if (at < 0) {
          row.coded->addItem(qs(start->second), qs(start->second));
          at = row.coded->count() - 1;
        }
        row.coded->setCurrentIndex(at);
      }
      // QComboBox emits activated only when the user chooses, so setting the prefilled index above
      // starts no preview.
      connect(row.coded, &QComboBox::activated, this, [this] { schedulePreview(); });
      input = row.coded;
    } else if (c.resultType == "numeric") {
      auto* field = new UnitField(qs(c.unit.value_or("")));
      field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      // Filled before the signal is connected, so the prefilled text does not start the timer; the
      // constructor does that once at its end for all rows.
      if (start != prefill.end()) field->setText(qs(start->second));
      connect(field, &QLineEdit::textChanged, this, [this] { schedulePreview(); });
      row.line = field;
      input = field;
    } else {
      // Any type other than coded and numeric is taken as free text. Each branch sets just one of
      // the row's three input pointers, and entered() relies on that to know where to read.
      auto* text = new GrowingTextEdit(1, 6);
      if (start != prefill.end()) text->setPlainText(qs(start->second));
      connect(text, &QPlainTextEdit::textChanged, this, [this] { schedulePreview(); });
      row.text = text;
      input = text;
    }
    input->setObjectName(key);

    auto* line = new QWidget;
    line->setObjectName(qs("result.row." + row.key));
    auto* cells = new QHBoxLayout(line);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(12);
    QLabel* name = plainLabel(qs(c.name), "result.name");
    name->setWordWrap(true);
    name->setFixedWidth(150);
    name->setStyleSheet("font-weight: 600;");
    // Level with the text inside the input beside it.
    name->setContentsMargins(0, 8, 0, 0);
    cells->addWidget(name, 0, Qt::AlignTop);
    auto* inputColumn = new QWidget;
    auto* inputBox = new QVBoxLayout(inputColumn);
    inputBox->setContentsMargins(0, 0, 0, 0);
    inputBox->setSpacing(3);
    inputBox->addWidget(input);
    // The message slot goes by component id and not by row.key, because refusals name their fields
    // by that id.
    inputBox->addWidget(fieldMessage(kComponentField + c.componentId, key + ".error"));
    cells->addWidget(inputColumn, 1, Qt::AlignTop);
    // An empty box of fixed width: showPreview() puts the pill in and takes it out later, and the
    // range beside it does not move when it does.
    row.flag = new QWidget;
    row.flag->setFixedWidth(120);
    auto* flagBox = new QVBoxLayout(row.flag);
    flagBox->setContentsMargins(0, 6, 0, 0);
    cells->addWidget(row.flag, 0, Qt::AlignTop);
    row.range = plainLabel({}, "result.range");
    row.range->setObjectName(qs("result.range." + row.key));
    row.range->setFixedWidth(150);
    row.range->setWordWrap(true);
    row.range->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
    row.range->setContentsMargins(0, 9, 0, 0);
    cells->addWidget(row.range, 0, Qt::AlignTop);
    f->addWidget(line);
    // The handlers above capture only the dialog, not the row, so rows_ may move its elements as
    // it grows.
    rows_.push_back(std::move(row));
  }

  comment_ = new GrowingTextEdit(2, 6);
  comment_->setObjectName("result.comment");
  f->addWidget(field("Comment (optional)", comment_));

  if (!amending_) {
    // A test that was already referred out starts as an outside result from the laboratory it was
    // sent to; both can still be changed.
    if (item_.referral) {
      method_ = "outsourced";
      providerId_ = item_.referral->providerId;
    }
    methodControl_ = new SegmentedControl({{"manual", "Done here"}, {"outsourced", "From an outside laboratory"}});
    methodControl_->setValue(method_);
    auto* methodBox = new QWidget;
    methodBox->setObjectName("result.method");
    auto* methodRow = new QVBoxLayout(methodBox);
    methodRow->setContentsMargins(0, 0, 0, 0);
    // Level with the laboratory's drop-down, under its label.
    methodRow->addSpacing(18);
    methodRow->addWidget(methodControl_, 0, Qt::AlignLeft);
    methodRow->addStretch(1);
    provider_ = new QComboBox;
    provider_->setObjectName("result.provider");
    for (const ExternalProvider& p : providers_) provider_->addItem(qs(p.name), qs(p.providerId));
    // An index of -1 leaves the box without a choice, so that the first laboratory in the list is
    // not taken by default.
    provider_->setCurrentIndex(providerId_ ? provider_->findData(qs(*providerId_)) : -1);
    connect(provider_, &QComboBox::activated, this, [this](int index) {
      providerId_ = provider_->itemData(index).toString().toStdString();
    });
    providerField_ = field("Which laboratory", provider_, "provider_id");
    if (method_ != "outsourced") providerField_->hide();
    connect(methodControl_, &SegmentedControl::changed, this, [this](const std::string& value) {
      // The chosen laboratory is kept when the method changes, so switching there and back does
      // not lose it; save() sends it only for an outside result.
      method_ = value;
      providerField_->setVisible(method_ == "outsourced");
      // Placed again because the answer depends on the method: a refusal about the laboratory
      // belongs under its field while that is visible, and on the general line once it is hidden.
      showError(error());
      fitToContent();
    });
    f->addWidget(sideBySide({methodBox, providerField_}));
  } else {
    // The reason exists only when correcting, and the method and laboratory only when entering.
    // Code that touches any of them has to test amending_ first.
    reason_ = new QLineEdit;
    reason_->setObjectName("result.reason");
    f->addWidget(field("Why it is corrected (required, printed with the result)", reason_, "reason"));
  }

  auto* attachRow = new QWidget;
  auto* attachBox = new QHBoxLayout(attachRow);
  attachBox->setContentsMargins(0, 0, 0, 0);
  QPushButton* attachButton =
      button(ButtonKind::outlined, "Attach a report or image", "result.attach", Icon::of(Mark::paperclip));
  connect(attachButton, &QPushButton::clicked, this, &ResultDialog::attach);
  attachBox->addWidget(attachButton, 0, Qt::AlignTop);
  chips_ = new QWidget;
  new FlowLayout(chips_, 6);
  chips_->layout()->setContentsMargins(0, 0, 0, 0);
  attachBox->addWidget(chips_, 1);
  f->addWidget(attachRow);

  finish(amending_ ? "Correct and release" : "Save the result", "result.confirm", "Back");
  // Nothing has been previewed yet, so this fills the ranges from the catalogue and the form does
  // not open with that column blank.
  showPreview();
  // The prefilled values get their flags once the first pause is over.
  schedulePreview();
}

// Collects the answers by component key, leaving out what is blank: " 5.2 " is sent as "5.2",
// while a field of spaces is not sent at all. Both the preview and save() read the form through
// here, so they see the same values.
std::map<std::string, std::string> ResultDialog::entered() const {
  std::map<std::string, std::string> out;
  for (const Row& r : rows_) {
    const QString text = r.line ? r.line->text() : r.text ? r.text->toPlainText() : QString();
    if (!r.coded && !text.trimmed().isEmpty()) out[r.key] = text.trimmed().toStdString();
  }
  for (const Row& r : rows_) {
    // Takes the entry's data, not its label, so "Not done" can never be sent as a code.
    if (r.coded && r.coded->currentIndex() > 0) out[r.key] = r.coded->currentData().toString().toStdString();
  }
  return out;
}

// Starting a running QTimer begins its interval again, so a burst of typing gives one preview,
// after the last change.
void ResultDialog::schedulePreview() { timer_->start(); }

// Previews each value in a call of its own, so one that is refused does not cost the others their
// flags: of three values with one refused, two still get a line. The refusal itself is not shown
// here, since the user may still be typing.
void ResultDialog::runPreview() {
  std::map<std::string, LabLine> lines;
  for (const auto& entry : entered()) {
    const std::string& key = entry.first;
    const auto one =
        guardedOutcome(this, [&] { return runLab([&] { return model_.preview(item_.request.requestId, {entry}); }); });
    if (one.value && !one.value->empty()) lines.emplace(key, one.value->front());
  }
  // The calls run one after another on this thread, so no later run can
  // have ended first; only a dialog still on show takes the answer.
  if (!isVisible()) return;
  // The whole map is replaced, not added to, so a value that was cleared or is now refused loses
  // its old flag.
  preview_ = std::move(lines);
  showPreview();
}

void ResultDialog::showPreview() {
  for (Row& r : rows_) {
    const auto found = preview_.find(r.key);
    const LabLine* line = found == preview_.end() ? nullptr : &found->second;
    QLayout* box = r.flag->layout();
    // takeAt() gives up the layout item but does not delete the widget in it, so both are deleted
    // here. Without this each preview would add one more pill to the row.
    while (QLayoutItem* old = box->takeAt(0)) {
      delete old->widget();
      delete old;
    }
    if (line) box->addWidget(new FlagPill(line->flag));
    // The range the preview answered comes first. Without one the catalogue's range for this sex
    // and age is shown, so the column is filled before anything is typed.
    std::optional<std::string> range = line ? line->range : std::nullopt;
    if (!range) range = r.component.rangeText(sex_, ageDays_);
    r.range->setText(qs(range.value_or("")));
  }
}

void ResultDialog::attach() {
  std::optional<PickedFile> picked = pickAs<LabRefused>([&] { return model_.pickFile(); });
  if (!picked) return;
  files_.push_back(std::move(*picked));
  showFiles();
}

void ResultDialog::showFiles() {
  // The chip whose cross was pressed is still in its signal: it leaves the
  // form now and goes once the press is over.
  QLayout* flow = chips_->layout();
  clearLayout(flow);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    auto* chip = new Chip(qs(files_[i].name), false, true);
    // The index is right because each removal builds all chips anew: with three files, removing
    // the second makes the third chip number 1. The bounds test covers a press that arrives from a
    // chip of the earlier list.
    connect(chip, &Chip::removed, this, [this, i] {
      if (i < files_.size()) files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
      showFiles();
    });
    flow->addWidget(chip);
  }
  fitToContent();
}

void ResultDialog::showError(const std::optional<LabError>& error) {
  // A refusal about an input on show goes under it; any other on the line.
  std::vector<std::string> shown;
  // Lists the inputs that are on show now. The laboratory counts only for an outside result and
  // the reason only for a correction, so a refusal naming a hidden input goes to the general line
  // and is not lost.
  for (const Row& r : rows_) shown.push_back(r.component.componentId);
  if (!amending_ && method_ == "outsourced") shown.push_back("provider_id");
  if (amending_) shown.push_back("reason");
  // One named input on show is enough to keep the message off the general line.
  const bool underAField = error && namesAnyOf(error->fields, shown);
  showMessages(error && !underAField ? std::optional<std::string>(error->message) : std::nullopt,
               [&](const std::string& key) -> std::optional<std::string> {
                 if (!error) return std::nullopt;
                 if (key.starts_with(kComponentField)) return error->sentenceUnder(key.substr(std::string(kComponentField).size()));
                 if (key == "provider_id" && (amending_ || method_ != "outsourced")) return std::nullopt;
                 return error->sentenceUnder(key);
               });
}

void ResultDialog::save() {
  // The lambdas below hold copies of what was typed and a reference to the model, and never read
  // the dialog's widgets.
  const std::string id = item_.request.requestId;
  const std::map<std::string, std::string> values = entered();
  const std::optional<std::string> comment = typed(comment_->toPlainText());
  EngineLabModel& model = model_;
  if (amending_) {
    run([&model, id, values, comment, files = files_, reason = typed(reason_->text())] {
      return model.amend(id, files, comment, reason, values);
    });
    return;
  }
  // A laboratory chosen before switching back to "Done here" is dropped at this point.
  const std::optional<std::string> provider = method_ == "outsourced" ? providerId_ : std::nullopt;
  run([&model, id, values, comment, files = files_, method = method_, provider] {
    return model.enterResult(id, files, comment, method, provider, values);
  });
}

// --- VerifyDialog ---

VerifyDialog::VerifyDialog(EngineLabModel& model, LabRequestItem item, bool mayVerify,
                           const std::map<std::string, std::string>& staffNames, QWidget* parent)
    // Wide enough for the full result lines (690) beside the form's margins.
    : LabFormDialog(model, "Verify and release", "verify", 760, parent), item_(std::move(item)) {
  QVBoxLayout* f = form();
  f->addWidget(boldLine(resultHeading(item_, false)));
  // Without a result there is no name to look up, and the line falls back to "the laboratory" with
  // no time after it.
  std::string entered = "Entered by " + staffName(staffNames, item_.result ? std::optional(item_.result->enteredBy)
                                                                             : std::nullopt,
                                                  "the laboratory");
  if (item_.result) entered += " at " + shownTime(item_.result->enteredAt);
  f->addWidget(slateLine(entered, "verify.entered"));
  // Reads the entered result, not the released one that ReleasedResultCard shows: this is what the
  // verifier is about to release.
  const std::vector<LabLine> lines = LabService::linesOf(item_.result);
  f->addWidget(new ResultLines(lines, false));
  if (item_.result && item_.result->comment && !item_.result->comment->empty()) {
    f->addWidget(plainLabel(qs(*item_.result->comment), "verify.comment"));
  }
  if (std::any_of(lines.begin(), lines.end(), [](const LabLine& l) { return isCritical(l.flag); })) {
    auto* box = new QFrame;
    box->setObjectName("verify.critical");
    // The dot in the object name is escaped because a style sheet would read it as the start of a
    // class. Naming the box also keeps the rule off the label inside, as a QLabel is itself a
    // QFrame.
    box->setStyleSheet("QFrame#verify\\.critical { background: " + rgbaOf(status::red, 0.08) +
                       "; border-radius: 8px; }");
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 10, 12, 10);
    QLabel* warning = plainLabel(
        "This result is critical. Releasing it alerts the doctor who ordered it until someone acknowledges it.",
        "verify.critical.text");
    warning->setWordWrap(true);
    warning->setStyleSheet("color: " + hexOf(status::red) + "; font-weight: 600;");
    inside->addWidget(warning);
    f->addWidget(box);
  }
  if (!mayVerify) f->addWidget(slateLine("Your role cannot verify results.", "verify.notAllowed"));
  finish("Verify and release", "verify.confirm", "Back");
  // Without the right the dialog only shows the result.
  saveButton()->setVisible(mayVerify);
  saveButton()->setEnabled(mayVerify);
}

void VerifyDialog::showError(const std::optional<LabError>& error) {
  // The dialog has no input a refusal could belong to, so the whole message goes on the general
  // line and each slot answers none.
  showMessages(error ? std::optional<std::string>(error->message) : std::nullopt,
               [](const std::string&) { return std::nullopt; });
}

void VerifyDialog::save() {
  // A hidden button means the role may not verify, so a save that arrives by another way than the
  // button stops here too. isVisible() is also false while the dialog itself is not on show.
  if (!saveButton()->isVisible()) return;
  EngineLabModel& model = model_;
  run([&model, id = item_.request.requestId] { return model.verifyAndRelease(id); });
}

// --- AcknowledgeDialog ---

AcknowledgeDialog::AcknowledgeDialog(EngineLabModel& model, LabRequestItem item, QWidget* parent)
    // Wide enough for the compact result lines (610) beside the form's margins.
    : LabFormDialog(model, "Acknowledge a critical result", "ack", 680, parent), item_(std::move(item)) {
  QVBoxLayout* f = form();
  f->addWidget(boldLine(resultHeading(item_, false)));
  // Only the abnormal lines are repeated here; when there are none the table is left out, not
  // shown empty.
  const std::vector<LabLine> abnormal = abnormalLines(item_);
  if (!abnormal.empty()) f->addWidget(new ResultLines(abnormal, true));
  note_ = new GrowingTextEdit(2, 2);
  note_->setObjectName("ack.note");
  note_->setPlaceholderText("Patient called back; treatment started");
  f->addWidget(field("What was done (required)", note_, "note"));
  finish("Acknowledge", "ack.confirm", "Back");
  dangerLook(saveButton());
}

void AcknowledgeDialog::save() {
  EngineLabModel& model = model_;
  run([&model, id = item_.request.requestId, note = typed(note_->toPlainText())] {
    return model.acknowledgeCritical(id, note);
  });
}

// --- ReferOutDialog ---

ReferOutDialog::ReferOutDialog(EngineLabModel& model, LabRequestItem item, std::vector<ExternalProvider> providers,
                               QWidget* parent)
    : LabFormDialog(model, "Send to an outside laboratory", "refer", 640, parent),
      item_(std::move(item)),
      providers_(std::move(providers)) {
  QVBoxLayout* f = form();
  // With no laboratory to choose, the cost, date and reference inputs are never made. save() does
  // not reach them, because providerId_ stays unset and its first test returns.
  if (providers_.empty()) {
    QLabel* none = plainLabel(
        "No outside laboratory is set up. The administrator adds them in the portal, under Lab tests.", "refer.none");
    none->setWordWrap(true);
    f->addWidget(none);
    finish("Send out", "refer.confirm", "Back");
    saveButton()->hide();
    return;
  }
  f->addWidget(boldLine(resultHeading(item_, false)));
  // Nothing else in this dialog sets providerId_, so the laboratory chosen in these fields reaches
  // save() through this last argument.
  const ReferralInputs in =
      addReferralFields("refer", providers_, "Laboratory", "Result expected on",
                        "What they charge is recorded as owed to them. The patient pays the hospital as for any test.",
                        providerId_);
  cost_ = in.cost;
  expected_ = in.expected;
  reference_ = in.reference;
  finish("Send out", "refer.confirm", "Back");
}

void ReferOutDialog::save() {
  // The laboratory is tested before the cost, so with both missing only this message shows. It
  // names no field and therefore belongs to the general line, while the cost message below is tied
  // to "cost".
  if (!providerId_) {
    setError(LabError{"Choose the outside laboratory.", {}});
    return;
  }
  // The amount is typed in naira and sent in kobo, 100 to the naira, so 1,500 naira is 150,000
  // kobo. Text that gives no amount stops the save before the model is called.
  const std::optional<std::int64_t> kobo = referralCost(cost_->text().toStdString());
  if (!kobo) {
    setError(LabError{"Enter what they charge, in naira.", {{"cost", "Enter what they charge, in naira."}}});
    return;
  }
  EngineLabModel& model = model_;
  run([&model, id = item_.request.requestId, cost = *kobo, expected = typed(expected_->text()),
       provider = *providerId_, reference = typed(reference_->text())] {
    // The model takes a list of requests; this dialog sends just the one it was opened for.
    return model.referOut({id}, cost, expected, provider, reference);
  });
}

// --- CollectDialog ---

CollectDialog::CollectDialog(EngineLabModel& model, LabRequestItem item, bool mayOverride,
                             const std::vector<LabRequestItem>& toCollect, QWidget* parent)
    : LabFormDialog(model, "Collect a specimen", "collect", 640, parent),
      item_(std::move(item)),
      mayOverride_(mayOverride),
      same_(collectCandidates(item_, toCollect)),
      chosen_{item_.request.requestId},
      specimen_(startingSpecimen(item_)) {
  QVBoxLayout* f = form();
  QLabel* patient = boldLine(collectPatientLine(item_));
  patient->setObjectName("collect.patient");
  f->addWidget(patient);
  f->addWidget(slateLine("Tests this specimen is for", "collect.testsHeading"));
  // One row for each request that could share this specimen. The ticks mirror chosen_, which
  // starts with only the request the dialog was opened for.
  for (const LabRequestItem& i : same_) {
    const std::string id = i.request.requestId;
    auto* line = new QFrame;
    line->setObjectName(qs("collect.line." + id));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    auto* tick = new QCheckBox;
    tick->setObjectName(qs("collect.test." + id));
    // Ticked before the signal is connected. Otherwise choose() would run now and reach
    // showPayment() while the notice it shows or hides is not yet made.
    tick->setChecked(id == item_.request.requestId);
    connect(tick, &QCheckBox::toggled, this, [this, id](bool on) { choose(id, on); });
    row->addWidget(tick, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    QLabel* name = plainLabel(qs(i.request.test), "collect.testName");
    name->setStyleSheet("font-weight: 600;");
    name->setWordWrap(true);
    words->addWidget(name);
    const std::string under = collectTestLine(i);
    if (!under.empty()) {
      QLabel* sub = plainLabel(qs(under), "collect.testLine");
      sub->setWordWrap(true);
      sub->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
      words->addWidget(sub);
    }
    row->addLayout(words, 1);
    row->addWidget(new Pill(qs(paymentStateLabel(i.paymentState)), paymentColour(i.paymentState)), 0, Qt::AlignTop);
    f->addWidget(line);
  }

  auto* kind = new QComboBox;
  kind->setObjectName("collect.specimen");
  for (const auto& [value, label] : specimenChoices(specimen_)) kind->addItem(qs(label), qs(value));
  kind->setCurrentIndex(kind->findData(qs(specimen_)));
  connect(kind, &QComboBox::activated, this,
          [this, kind](int index) { specimen_ = kind->itemData(index).toString().toStdString(); });
  container_ = new QLineEdit;
  container_->setObjectName("collect.container");
  // The catalogue's container is only a starting text; what stands in the field at the end is
  // sent.
  if (item_.test && item_.test->container) container_->setText(qs(*item_.test->container));
  f->addWidget(sideBySide({field("Specimen", kind), field("Container", container_)}));
  note_ = new QLineEdit;
  note_->setObjectName("collect.note");
  note_->setPlaceholderText("Fasting, time of last dose");
  f->addWidget(field("Note (optional)", note_));

  notice_ = new QFrame;
  notice_->setObjectName("collect.notice");
  notice_->setStyleSheet("QFrame#collect\\.notice { border: 1px solid " + hexOf(status::amber) +
                         "; background: " + rgbaOf(status::amber, 0.08) + "; border-radius: 8px; }");
  auto* inside = new QVBoxLayout(notice_);
  inside->setContentsMargins(12, 10, 12, 10);
  inside->setSpacing(8);
  QLabel* warning = plainLabel("Not paid yet. Send the patient to the cashier first.", "collect.unpaid");
  warning->setWordWrap(true);
  warning->setStyleSheet("font-weight: 600; border: none; background: transparent;");
  inside->addWidget(warning);
  // The reason field is made only for a role that may override. That is why showError() and save()
  // test the pointer before using it.
  if (mayOverride_) {
    reason_ = new QLineEdit;
    reason_->setObjectName("collect.overrideReason");
    inside->addWidget(field("Or give the reason to collect before payment (recorded)", reason_, "override_reason"));
  } else {
    QLabel* cannot = slateLine("Your role cannot collect before payment.", "collect.cannotOverride");
    cannot->setStyleSheet(cannot->styleSheet() + " border: none; background: transparent;");
    inside->addWidget(cannot);
  }
  f->addWidget(notice_);
  finish("Collect and number", "collect.confirm", "Back");
  // Comes last because it needs the notice and the finished form; it hides the notice at once when
  // the chosen request awaits no payment.
  showPayment();
}

// One unpaid request among those ticked is enough; requests that are listed but not ticked do not
// count.
bool CollectDialog::unpaid() const { return anyAwaitsPayment(same_, chosen_); }

// With nothing ticked the answer is false. With all ticked tests paid it is true for every role;
// with one unpaid it is true only for a role that may override.
bool CollectDialog::mayConfirm() const { return !chosen_.empty() && (!unpaid() || mayOverride_); }

void CollectDialog::choose(const std::string& requestId, bool ticked) {
  // Erasing first keeps each id in the list once at most, even if the same state is reported
  // twice. A test ticked again goes to the end: from A, B, unticking and ticking A gives B, A.
  std::erase(chosen_, requestId);
  if (ticked) chosen_.push_back(requestId);
  showPayment();
}

void CollectDialog::showPayment() {
  // isVisibleTo() tells whether the notice would show if the dialog did, so the comparison below
  // also works before the dialog is on screen.
  const bool shown = notice_->isVisibleTo(this);
  notice_->setVisible(unpaid());
  setSaving(saving());
  // The last refusal is placed again, because a message about the reason moves to the general line
  // once the reason is no longer asked for.
  showError(error());
  // The dialog is resized only when the notice came or went while on show; ticking another paid
  // test leaves its size alone.
  if (shown != unpaid() && isVisible()) fitToContent();
}

void CollectDialog::showError(const std::optional<LabError>& error) {
  // Under the reason only while the reason is asked for.
  const bool underReason = error && reason_ && unpaid() && error->fields.contains("override_reason");
  showMessages(error && !underReason ? std::optional<std::string>(error->message) : std::nullopt,
               [&](const std::string& key) -> std::optional<std::string> {
                 if (!underReason) return std::nullopt;
                 return error->sentenceUnder(key);
               });
}

void CollectDialog::save() {
  // Stops a save that may not go ahead, and a second one while the first is still running.
  if (!mayConfirm() || saving()) return;
  EngineLabModel& model = model_;
  // The reason goes along only while an unpaid test is ticked. Text typed earlier is dropped once
  // the unpaid tests are unticked.
  const std::optional<std::string> reason =
      unpaid() && reason_ ? typed(reason_->text()) : std::optional<std::string>();
  run(
      [&model, ids = chosen_, container = typed(container_->text()), note = typed(note_->text()), reason,
       kind = specimen_] { return model.collect(ids, container, note, reason, kind); },
      [this](const CollectedSpecimen& c) { collected_ = c; });
}

// --- RejectDialog ---

RejectDialog::RejectDialog(EngineLabModel& model, LabRequestItem item, QWidget* parent)
    : LabFormDialog(model, "Reject the specimen", "reject", 560, parent), item_(std::move(item)) {
  QVBoxLayout* f = form();
  QLabel* heading = boldLine((item_.specimen ? item_.specimen->accessionNumber : std::string()) + " · " +
                             item_.patientName);
  heading->setObjectName("reject.heading");
  heading->setStyleSheet("font-weight: 600;");
  f->addWidget(heading);
  f->addWidget(slateLine("Its tests go back to waiting for a new specimen.", "reject.line"));
  auto* why = new QComboBox;
  why->setObjectName("reject.reason");
  for (const auto& [value, label] : rejectionReasons()) why->addItem(qs(label), qs(value));
  // Setting the index does not emit activated, so reason_ keeps the value it was declared with.
  // That value and the first of rejectionReasons() have to stay the same, or the box shows one
  // reason and another is sent.
  why->setCurrentIndex(0);
  f->addWidget(field("Why", why));
  auto* noteBox = new QWidget;
  auto* column = new QVBoxLayout(noteBox);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  // The label is built by hand and kept, because its wording changes with the reason chosen below.
  noteLabel_ = formFieldLabel("Note (optional)");
  noteLabel_->setObjectName("reject.noteLabel");
  note_ = new GrowingTextEdit(2, 4);
  note_->setObjectName("reject.note");
  column->addWidget(noteLabel_);
  column->addWidget(note_);
  column->addWidget(fieldMessage("note", "reject.note.error"));
  f->addWidget(noteBox);
  connect(why, &QComboBox::activated, this, [this, why](int index) {
    reason_ = why->itemData(index).toString().toStdString();
    // Only the wording changes here. Whether a note is there is not tested in this dialog; a
    // refusal naming "note" appears under the input.
    noteLabel_->setText(reason_ == "other" ? "What is wrong (required)" : "Note (optional)");
  });
  finish("Reject", "reject.confirm", "Back");
  dangerLook(saveButton());
}

void RejectDialog::showError(const std::optional<LabError>& error) {
  const bool underNote = error && error->fields.contains("note");
  // The note has the only message slot in this form, so a refusal goes either there or on the
  // general line, never on both.
  showMessages(error && !underNote ? std::optional<std::string>(error->message) : std::nullopt,
               [&](const std::string& key) { return underNote ? error->sentenceUnder(key) : std::nullopt; });
}

void RejectDialog::save() {
  // A row without a specimen offers no rejection; nothing to send.
  if (!item_.specimen) return;
  EngineLabModel& model = model_;
  run([&model, id = item_.specimen->specimenId, note = typed(note_->toPlainText()), reason = reason_] {
    return model.reject(id, note, reason);
  });
}

// --- Opening them ---

ResultDialog* showResultDialog(QWidget* context, const LabRequestItem& item, EngineLabModel& model, LabAnswer answer,
                               bool amending, std::vector<ExternalProvider> providers) {
  // The dialog takes its own copy of the request, so the caller's row may change or go while it is
  // open.
  return openDepartmentDialog(new ResultDialog(model, item, amending, std::move(providers), context), std::move(answer));
}

VerifyDialog* showVerifyDialog(QWidget* context, const LabRequestItem& item, bool mayVerify, EngineLabModel& model,
                               const std::map<std::string, std::string>& staffNames, LabAnswer answer) {
  return openDepartmentDialog(new VerifyDialog(model, item, mayVerify, staffNames, context), std::move(answer));
}

AcknowledgeDialog* showAcknowledgeDialog(QWidget* context, const LabRequestItem& item, EngineLabModel& model,
                                         LabAnswer answer) {
  return openDepartmentDialog(new AcknowledgeDialog(model, item, context), std::move(answer));
}

ReferOutDialog* showReferOutDialog(QWidget* context, const LabRequestItem& item, EngineLabModel& model,
                                   std::vector<ExternalProvider> providers, LabAnswer answer) {
  return openDepartmentDialog(new ReferOutDialog(model, item, std::move(providers), context), std::move(answer));
}

CollectDialog* showCollectDialog(QWidget* context, const LabRequestItem& item, bool mayOverride, EngineLabModel& model,
                                 const std::vector<LabRequestItem>& toCollect, CollectAnswer answer) {
  // Opened through openAnswering() because the caller gets the collected specimen itself, for its
  // number, and not just a yes or no.
  return openAnswering(new CollectDialog(model, item, mayOverride, toCollect, context), std::move(answer),
                       [](const CollectDialog& d, bool accepted) {
                         // Both tests must hold: a dialog that was closed, or whose write did not
                         // succeed, answers none.
                         return accepted && d.succeeded() ? d.collected() : std::nullopt;
                       });
}

RejectDialog* showRejectDialog(QWidget* context, const LabRequestItem& item, EngineLabModel& model, LabAnswer answer) {
  return openDepartmentDialog(new RejectDialog(model, item, context), std::move(answer));
}

}  // namespace morvanta::lab
