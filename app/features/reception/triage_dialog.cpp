/*
 * Runs the triage dialog, from typed readings to a recorded category. Each change to a reading,
 * and each pick of a category, goes through rebuild(), which works out the suggestion afresh and
 * redraws the box, the category control and the save button from it. The user's pick, once made,
 * outranks the suggestion. save() sends the category, notes and readings to the model, and the
 * dialog closes itself only after that write went through.
 */
#include "features/reception/triage_dialog.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_rules.h"
#include "features/reception/reception_widgets.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/page_parts.h"

namespace morvanta::inline reception {

namespace {

constexpr int kContentWidth = 620;

std::string categoryName(TriageCategory c) { return triageCategoryName(c); }

// The inverse of categoryName() for the values the category control carries. Any name other than
// these two reads as standard, so a new category needs a line here as well as in the options.
TriageCategory categoryOf(const std::string& name) {
  if (name == "emergency") return TriageCategory::emergency;
  if (name == "urgent") return TriageCategory::urgent;
  return TriageCategory::standard;
}

}  // namespace

TriageDialog::TriageDialog(EngineReceptionModel& model, std::string visitId, const QString& patientName,
                           std::optional<std::int64_t> ageYears, QWidget* parent)
    : PopupDialog(parent), model_(model), visitId_(std::move(visitId)), age_(ageYears) {
  setObjectName("triage.dialog");
  setWindowTitle("Triage: " + patientName);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  // The extra 48 is the column's left and right margins of 24 each, leaving kContentWidth for the
  // widgets. Four fields of 140 with three gaps of 12 take 596 of the 620.
  content->setFixedWidth(kContentWidth + 48);
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);

  QLabel* title = plainLabel(windowTitle(), "triage.title");
  setTextStyle(title, "title");
  column->addWidget(title);
  QLabel* ageLine = plainLabel(qs(triageAgeLine(age_)), "triage.age");
  ageLine->setStyleSheet("color: " + hexOf(status::slate) + ";");
  column->addWidget(ageLine);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(4);
  int i = 0;
  for (const TriageReading& r : triageReadings()) {
    auto* cell = new QVBoxLayout;
    cell->setSpacing(2);
    QLabel* label = plainLabel(r.label);
    label->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
    auto* field = new QLineEdit;
    field->setObjectName(QString("triage.") + r.key);
    field->setFixedWidth(140);
    // Only a hint to on-screen keyboards; a hardware keyboard can still type anything, so reading
    // the text has to cope with words and signs.
    field->setInputMethodHints(r.decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    // Connected before the box, the control and the save button exist, and rebuild() uses them
    // all. Text put into a field while the constructor is still building would therefore reach
    // unset pointers.
    connect(field, &QLineEdit::textChanged, this, &TriageDialog::rebuild);
    fields_[r.key] = field;
    cell->addWidget(label);
    cell->addWidget(field);
    // Four to a row: the sixth reading has i = 5 and lands in row 1, column 1.
    grid->addLayout(cell, i / 4, i % 4);
    ++i;
  }
  column->addLayout(grid);

  box_ = new QFrame;
  box_->setObjectName("triage.box");
  // The style rule in rebuild() selects on this property. QLabel is itself a QFrame, so a rule for
  // plain QFrame would also tint the labels inside the box.
  box_->setProperty("tinted", true);
  auto* boxColumn = new QVBoxLayout(box_);
  boxColumn->setContentsMargins(14, 10, 14, 10);
  boxColumn->setSpacing(4);
  suggested_ = plainLabel({}, "triage.suggestion");
  boxColumn->addWidget(suggested_);
  auto* reasonsHolder = new QWidget;
  reasons_ = new QVBoxLayout(reasonsHolder);
  reasons_->setContentsMargins(0, 0, 0, 0);
  reasons_->setSpacing(2);
  boxColumn->addWidget(reasonsHolder);
  column->addWidget(box_);

  column->addWidget(plainLabel("Category to record"));
  std::vector<std::pair<std::string, QString>> options;
  for (TriageCategory c : {TriageCategory::emergency, TriageCategory::urgent, TriageCategory::standard}) {
    options.emplace_back(categoryName(c), qs(triageCategoryLabel(c)));
  }
  category_ = new SegmentedControl(options);
  category_->setObjectName("triage.category");
  category_->setProperty("segmented", true);
  connect(category_, &SegmentedControl::changed, this, [this](const std::string& value) {
    // From here on chosen_ holds a value and is not cleared again, so later readings no longer
    // move the category to record.
    chosen_ = categoryOf(value);
    rebuild();
  });
  column->addWidget(category_, 0, Qt::AlignLeft);

  column->addWidget(plainLabel("Notes (optional)"));
  notes_ = new GrowingTextEdit(2, 6);
  notes_->setObjectName("triage.notes");
  column->addWidget(notes_);
  error_ = errorLabel("triage.error");
  column->addWidget(error_);

  const DialogActions actions = dialogActions(this, column, "triage", {}, "triage.save");
  back_ = actions.back;
  save_ = actions.confirm;
  connect(save_, &QPushButton::clicked, this, &TriageDialog::save);
  // Fills the box and button for the empty form. It must come after all widgets are made and
  // before the size is taken, so that the reason lines count in the height.
  rebuild();
  // As tall as the content, scrolling only when the screen is shorter.
  const QSize hint = content->sizeHint();
  // Keeps 80 pixels of the usable screen height free: with 900 available the dialog is at most 820
  // tall. 800 stands in when no screen is known.
  const int room = screen() ? screen()->availableGeometry().height() - 80 : 800;
  resize(hint.width() + scroll->verticalScrollBar()->sizeHint().width(), std::min(hint.height(), room));
}

// Gives an entry for each field, with an empty string for one left blank; vitalsFrom() sorts out
// which of them count as given.
VitalSigns TriageDialog::readings() const {
  std::map<std::string, std::string> typed;
  for (const auto& [key, field] : fields_) typed[key] = field->text().toStdString();
  return vitalsFrom(typed);
}

// Depends on suggestion_ being current, so rebuild() sets that first. If the user picked urgent
// and a later reading raises the suggestion to emergency, this still returns urgent while the box
// shows emergency.
TriageCategory TriageDialog::toRecord() const { return chosen_.value_or(suggestion_.category); }

void TriageDialog::rebuild() {
  suggestion_ = triageSuggestion(readings(), age_);
  const Argb colour = triageCategoryColour(suggestion_.category);
  box_->setStyleSheet(QString("QFrame[tinted=\"true\"] { background: %1; border-radius: 10px; }").arg(rgbaOf(colour, 0.08)));
  suggested_->setText(qs("Suggested: " + triageCategoryLabel(suggestion_.category)));
  suggested_->setStyleSheet(QString("font-weight: 700; color: %1;").arg(hexOf(colour)));
  // The lines of the previous pass have to go first, or reasons would pile up with each keystroke.
  clearLayout(reasons_);
  if (suggestion_.reasons.empty()) {
    reasons_->addWidget(
        plainLabel("Every reading given is within range. The suggestion never forces the category.", "triage.reason"));
  }
  for (const std::string& reason : suggestion_.reasons) {
    QLabel* line = plainLabel(qs("\u00B7 " + reason), "triage.reason");
    line->setWordWrap(true);
    reasons_->addWidget(line);
  }
  // The box above shows what is suggested; the control and button below show what will be
  // recorded, and the two may differ.
  const TriageCategory record = toRecord();
  // The selection follows the suggestion only until the user picks.
  if (category_->value() != categoryName(record)) category_->setValue(categoryName(record));
  save_->setText(qs("Record " + triageCategoryLabel(record)));
  // The category to record stands out in its own colour.
  const Argb picked = triageCategoryColour(record);
  category_->setStyleSheet(
      QString("QFrame[segmented=\"true\"] { background: " + hexOf(colour::wash) + "; border-radius: 8px; }"
              "QPushButton { border: none; background: transparent; padding: 6px 14px;"
              " color: " + hexOf(status::slate) + "; }"
              "QPushButton:checked { background: %1; color: %2; font-weight: 700;"
              " border: 1px solid %3; border-radius: 6px; }")
          .arg(rgbaOf(picked, 0.16), hexOf(darkened(picked)), hexOf(picked)));
}

// Writes what the form holds now. The readings are taken from the fields again, so they match the
// text on screen at the moment of the click.
void TriageDialog::save() {
  const TriageCategory category = toRecord();
  // Notes of spaces or blank lines alone become empty here and are passed as none.
  const QString notes = notes_->toPlainText().trimmed();
  back_->setEnabled(false);
  save_->setEnabled(false);
  // Clears the message of an earlier attempt before trying again.
  error_->hide();
  const std::optional<QString> failure = attemptWrite([&] {
    model_.triage(visitId_, category, notes.isEmpty() ? std::nullopt : std::optional(notes.toStdString()),
                  readings());
    // Reached only when the model's call returned; an exception skips it, which is how the code
    // below tells success from failure.
    recorded_ = true;
  });
  back_->setEnabled(true);
  save_->setEnabled(true);
  if (recorded_) {
    accept();
    return;
  }
  // The flag is still false, so the call threw and attemptWrite() returned a sentence. The dialog
  // stays open with everything typed, ready for another try.
  error_->setText(*failure);
  error_->show();
}

TriageDialog* showTriageDialog(QWidget* context, EngineReceptionModel& model, std::optional<std::int64_t> ageYears,
                               const QString& patientName, const std::string& visitId,
                               std::function<void(bool)> done) {
  auto* dialog = new TriageDialog(model, visitId, patientName, ageYears, context);
  // Answers from the recorded flag and not from how the dialog was closed. The callback reads the
  // dialog itself, so it has to run while the dialog still exists.
  openModal(dialog, [dialog, done] {
    if (done) done(dialog->recorded());
  });
  return dialog;
}

}  // namespace morvanta::reception
