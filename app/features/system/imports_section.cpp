/*
 * Draws the patient import section and runs its three flows: choosing and checking a file,
 * committing the checked run, and listing past runs. Each flow is a static coroutine that awaits
 * the model, stops if the section has gone, writes the answer into the section's fields and calls
 * render(), which sets the widgets from those fields. The row list is painted by a delegate over
 * ImportRowsModel, which holds a copy of the report's rows but only a pointer to the section's map
 * of choices. A pick in a row's drop-down comes back by signal into that map, and commit() sends a
 * copy of it to the model.
 */
#include "features/system/imports_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "clock/clock.h"
#include "core/format.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/kit.h"

namespace morvanta::inline system {

namespace {

// Height in pixels of one painted text line. paint(), sizeHint() and updateEditorGeometry() all
// count in it, so the drop-down stays on its line only while the three agree.
constexpr int kLine = 18;
constexpr int kChoiceWidth = 210;

// Picks more than a colour: the name line also carries the status words on the right, and a
// duplicate line leaves room for the drop-down on a dry run.
enum class Ink { name, message, plain, duplicate };
struct RowLine {
  QString text;
  Ink ink;
};

// The one source of a row's lines, for the display text, the painting, the height and the
// drop-down's place. A line added anywhere else would be painted outside the height asked for.
// Duplicate lines come last because updateEditorGeometry() puts the drop-down on the last line.
std::vector<RowLine> linesOf(const ImportRowReport& row) {
  std::vector<RowLine> out;
  out.push_back({qs("Line " + std::to_string(row.line) + "  " + (row.name.empty() ? "(no name)" : row.name)), Ink::name});
  for (const std::string& m : row.messages) out.push_back({qs(m), Ink::message});
  if (row.hospitalNumber) {
    out.push_back({qs("Hospital number " + *row.hospitalNumber + " comes with the record; no number is taken from a block."),
                   Ink::plain});
  }
  // A zero balance gets no line.
  if (row.openingBalanceKobo > 0) out.push_back({qs("Opening balance " + formatNaira(row.openingBalanceKobo)), Ink::plain});
  // Names the first duplicate alone, the same one whose patientId choose() holds as the merge
  // target, so what is read and what is merged into match.
  if (!row.duplicates.empty()) {
    const ImportDuplicate& d = row.duplicates.front();
    out.push_back({qs("Possibly " + d.name + " (" + d.hospitalNumber + ") \u2014 " + d.evidence), Ink::duplicate});
  }
  if (row.samePersonAsLine) {
    out.push_back({qs("Possibly the same person as line " + std::to_string(*row.samePersonAsLine) +
                      " of this file \u2014 same name, same date of birth, same phone"),
                   Ink::duplicate});
  }
  return out;
}

// The order here is the order in the drop-down, and the first entry is what setEditorData() falls
// back to. Built once, on first use.
const std::vector<std::pair<DuplicateChoice, const char*>>& choiceLabels() {
  static const std::vector<std::pair<DuplicateChoice, const char*>> labels = {
      {DuplicateChoice::skip, "Skip this row"},
      {DuplicateChoice::registerAnyway, "Register anyway"},
      {DuplicateChoice::merge, "Merge into that record"}};
  return labels;
}

// Compares the raw status word of the report, not the wording importStatusWords() gives it.
std::int64_t countStatus(const ImportReport& r, const char* status) {
  return std::count_if(r.rows.begin(), r.rows.end(), [&](const ImportRowReport& row) { return row.status == status; });
}

}  // namespace

// A status that is not in the table is shown as it came, so a new one still appears, only without
// friendlier wording.
std::string importStatusWords(const std::string& status) {
  static const std::map<std::string, std::string> words = {
      {"ok", "will register"}, {"update", "imported before"}, {"error", "needs attention"}, {"created", "registered"},
      {"merged", "merged"},    {"skipped", "skipped"},        {"held", "already imported"}};
  auto it = words.find(status);
  return it == words.end() ? status : it->second;
}

std::string importSummary(const ImportReport& r) {
  return r.fileName + " · " + std::to_string(r.rowsTotal()) + " rows · " + std::to_string(r.rowsWithErrors()) +
         " with a problem · " + std::to_string(r.duplicatesFound()) + " possible duplicates · " +
         std::to_string(r.numbersToConsume()) + " new hospital numbers";
}

// One row with a problem is enough for the first wording: 3 of 200 gives "3 of 200 rows need
// attention."
std::string checkedNote(const ImportReport& r) {
  if (r.rowsWithErrors() > 0) {
    return std::to_string(r.rowsWithErrors()) + " of " + std::to_string(r.rowsTotal()) +
           " rows need attention. Fix them in the file and choose it again.";
  }
  return "Checked " + std::to_string(r.rowsTotal()) + " rows, none with a problem. Nothing is written until you commit.";
}

// Created and merged rows are added together: 5 created, 2 merged, 1 skipped and 3 held give "7
// registered or merged, 1 skipped, 3 already imported before." A row with another status is in
// none of the counts.
std::string committedNote(const ImportReport& r) {
  return std::to_string(countStatus(r, "created") + countStatus(r, "merged")) + " registered or merged, " +
         std::to_string(countStatus(r, "skipped")) + " skipped, " + std::to_string(countStatus(r, "held")) +
         " already imported before.";
}

// --- The row report ---

void ImportRowsModel::setReport(const std::optional<ImportReport>& report,
                                const std::map<std::string, DuplicateChoice>* choices) {
  // The reset makes the view drop its open drop-downs along with the old rows, so after a new dry
  // run openVisibleEditors() has to run again. Pointers handed out by row() also end here.
  beginResetModel();
  rows_ = report ? report->rows : std::vector<ImportRowReport>{};
  dryRun_ = report && report->status == "dry_run";
  // Kept as a pointer, not copied: a later pick is seen by choiceOf() without another reset, and
  // the map must live as long as the model uses it.
  choices_ = choices;
  endResetModel();
}

// A flat list: no row has children, so a valid parent answers 0.
int ImportRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Null for any index outside the rows, including the -1 of an invalid QModelIndex; the callers
// rely on that instead of checking the range themselves.
const ImportRowReport* ImportRowsModel::row(int index) const {
  return index >= 0 && index < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(index)] : nullptr;
}

// A choice held in the map under the row's key wins over the one the report came with. Without
// such a row the answer is registerAnyway.
DuplicateChoice ImportRowsModel::choiceOf(int index) const {
  const ImportRowReport* r = row(index);
  if (!r) return DuplicateChoice::registerAnyway;
  if (choices_) {
    auto it = choices_->find(r->rowKey);
    if (it != choices_->end()) return it->second;
  }
  return r->choice;
}

// The display role gives the painted lines as one text, joined by line breaks; the user role gives
// the status wording by itself.
QVariant ImportRowsModel::data(const QModelIndex& index, int role) const {
  const ImportRowReport* r = row(index.row());
  if (!r) return {};
  if (role == Qt::DisplayRole) {
    QStringList all;
    for (const RowLine& l : linesOf(*r)) all << l.text;
    return all.join('\n');
  }
  if (role == Qt::UserRole) return qs(importStatusWords(r->status));
  return {};
}

// The cast here and in the other delegate methods is unchecked, so the view must be set on an
// ImportRowsModel directly, with no proxy in between.
void ImportRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  auto* model = static_cast<const ImportRowsModel*>(index.model());
  const ImportRowReport* row = model->row(index.row());
  if (!row) return;
  painter->save();
  // The same inset as in updateEditorGeometry(); its 6 above and 6 below are the 12 that
  // sizeHint() adds.
  const QRect r = option.rect.adjusted(10, 6, -10, -6);
  if (row->hasError()) painter->fillRect(option.rect, qColour(colour::redWash));
  painter->setPen(qColour(colour::rule));
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  int y = r.top();
  const QString words = qs(importStatusWords(row->status));
  QFont bold = option.font;
  bold.setWeight(QFont::DemiBold);
  for (const RowLine& line : linesOf(*row)) {
    QRect at(r.left(), y, r.width(), kLine);
    switch (line.ink) {
      case Ink::name:
        painter->setFont(bold);
        painter->setPen(qColour(colour::ink));
        // The last 160 pixels are kept for the status words drawn on the same line, and a longer
        // name is cut with an ellipsis before it reaches them.
        painter->drawText(at.adjusted(0, 0, -160, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bold).elidedText(line.text, Qt::ElideRight, at.width() - 160));
        painter->setPen(row->hasError() ? qColour(status::red) : qColour(status::slate));
        painter->drawText(at, Qt::AlignRight | Qt::AlignVCenter, words);
        painter->setFont(option.font);
        break;
      case Ink::message:
        painter->setPen(qColour(status::red));
        painter->drawText(at.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, line.text);
        break;
      case Ink::plain:
        painter->setPen(qColour(status::slate));
        painter->drawText(at.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, line.text);
        break;
      case Ink::duplicate: {
        painter->setPen(qColour(blendTowardBlack(status::amber, 0.35)));
        // On a dry run the text stops short of the drop-down. With an item 600 wide the inset
        // leaves 580, and 580 - 16 - 218 gives 346 for the text.
        const int room = at.width() - 16 - (model->dryRun() ? kChoiceWidth + 8 : 0);
        painter->drawText(QRect(at.left() + 16, at.top(), room, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(line.text, Qt::ElideRight, room));
        break;
      }
    }
    // The drop-down is taller than a text line, so a dry run's duplicate line takes 10 more;
    // sizeHint() adds the same 10.
    y += kLine + (line.ink == Ink::duplicate && model->dryRun() ? 10 : 0);
  }
  painter->restore();
}

// Three lines, the last a duplicate, ask for 3 * 18 + 12 + 10 = 76 on a dry run, and 66 once
// committed, when there is no drop-down.
QSize ImportRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  auto* model = static_cast<const ImportRowsModel*>(index.model());
  const ImportRowReport* row = model->row(index.row());
  const int lines = row ? static_cast<int>(linesOf(*row).size()) : 1;
  const bool choice = row && model->dryRun() && !row->duplicates.empty();
  return {option.rect.width(), lines * kLine + 12 + (choice ? 10 : 0)};
}

// Returning null tells the view that the row has no editor. Only a dry run's row with a duplicate
// gets one, so a committed report can't be changed.
QWidget* ImportRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  auto* model = static_cast<const ImportRowsModel*>(index.model());
  const ImportRowReport* row = model->row(index.row());
  if (!row || !model->dryRun() || row->duplicates.empty()) return nullptr;
  auto* combo = new QComboBox(parent);
  combo->setObjectName(qs("imports.choice." + row->rowKey));
  // The enum value travels as the item's data, so reading a pick and finding the current one don't
  // depend on the item's position.
  for (const auto& [choice, label] : choiceLabels()) combo->addItem(label, static_cast<int>(choice));
  const int rowIndex = index.row();
  // activated fires when the user picks, not when setEditorData() sets the index, so filling the
  // drop-down never counts as a choice. The signal is the way a pick leaves the delegate, as
  // setModelData() does nothing.
  connect(combo, &QComboBox::activated, this, [this, combo, rowIndex] {
    emit chosen(rowIndex, static_cast<DuplicateChoice>(combo->currentData().toInt()));
  });
  return combo;
}

void ImportRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  auto* model = static_cast<const ImportRowsModel*>(index.model());
  // findData() answers -1 for a value not in the list; max turns that into the first entry instead
  // of an empty drop-down.
  combo->setCurrentIndex(std::max(0, combo->findData(static_cast<int>(model->choiceOf(index.row())))));
}

// Set against the right edge, on the last line, 4 pixels higher than the text and 30 tall. With
// three lines the top is 36 - 4 = 32 below the inset's top.
void ImportRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  auto* model = static_cast<const ImportRowsModel*>(index.model());
  const ImportRowReport* row = model->row(index.row());
  const int lines = row ? static_cast<int>(linesOf(*row).size()) : 1;
  const QRect r = option.rect.adjusted(10, 6, -10, -6);
  editor->setGeometry(r.right() - kChoiceWidth, r.top() + (lines - 1) * kLine - 4, kChoiceWidth, kLine + 12);
}

// --- The section ---

ImportsSection::ImportsSection(EngineImportsModel& model, EngineLoop& loop, QWidget* parent)
    : QFrame(parent), model_(model), loop_(loop) {
  setObjectName("imports.section");
  setProperty("card", true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(10);
  auto* title = new QHBoxLayout;
  title->addWidget(iconLabel(Icon::text("\u25A6"), qColour(status::blue), 18));
  QLabel* heading = plainLabel("Import data", "imports.title");
  setTextStyle(heading, "title");
  title->addWidget(heading, 1);
  column->addLayout(title);
  QLabel* sentence = plainLabel("Load the hospital's patient register from a spreadsheet saved as CSV. Staff, services "
                                "and tariffs, HMO schemes and the chart of accounts are loaded in the portal instead.");
  sentence->setWordWrap(true);
  setTextStyle(sentence, "small");
  column->addWidget(sentence);

  auto* lock = new QFrame;
  lock->setObjectName("imports.locked");
  // The dot in the object name is escaped, since a style sheet would otherwise read what follows
  // it as a class. The error banner does the same.
  lock->setStyleSheet(QString("QFrame#imports\\.locked { background: %1; border-radius: 8px; }")
                          .arg(rgbaOf(status::amber, 0.14)));
  auto* lockRow = new QHBoxLayout(lock);
  lockRow->addWidget(iconLabel(Icon::of(Mark::lock), qColour(blendTowardBlack(status::amber, 0.35)), 16));
  QLabel* lockText = plainLabel("Your role cannot run data imports. Ask an administrator for the imports permission.");
  lockText->setWordWrap(true);
  lockRow->addWidget(lockText, 1);
  lockBanner_ = lock;
  column->addWidget(lock);

  auto* buttons = new QHBoxLayout;
  chooseButton_ = button(ButtonKind::filled, "Choose a file and run the checks", "imports.choose");
  // choose has two overloads; this picks the one without arguments, and the delegate's signal
  // below takes the one with a row and a choice.
  connect(chooseButton_, &QPushButton::clicked, this, qOverload<>(&ImportsSection::choose));
  commitButton_ = button(ButtonKind::tonal, "Commit", "imports.commit");
  connect(commitButton_, &QPushButton::clicked, this, &ImportsSection::commit);
  buttons->addWidget(chooseButton_);
  buttons->addWidget(commitButton_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  progress_ = new QProgressBar;
  progress_->setObjectName("imports.progress");
  // A range of 0 to 0 makes the bar show activity without an amount, until progress() gives it a
  // total.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  column->addWidget(progress_);
  note_label_ = plainLabel(QString(), "imports.note");
  note_label_->setWordWrap(true);
  column->addWidget(note_label_);

  errorBanner_ = new QFrame;
  errorBanner_->setObjectName("imports.errorBanner");
  errorBanner_->setStyleSheet(
      QString("QFrame#imports\\.errorBanner { background: %1; border-radius: 8px; }").arg(rgbaOf(status::red, 0.10)));
  auto* errorRow = new QHBoxLayout(errorBanner_);
  errorRow->addWidget(iconLabel(Icon::of(Mark::errorOutline), qColour(status::red), 16), 0, Qt::AlignTop);
  errorText_ = plainLabel(QString(), "imports.error");
  errorText_->setWordWrap(true);
  errorText_->setStyleSheet(QString("color: %1;").arg(hexOf(blendTowardBlack(status::red, 0.3))));
  errorRow->addWidget(errorText_, 1);
  column->addWidget(errorBanner_);

  summary_ = plainLabel(QString(), "imports.summary");
  summary_->setWordWrap(true);
  summary_->setStyleSheet("font-weight: 600;");
  column->addWidget(summary_);
  rowModel_ = new ImportRowsModel(this);
  rows_ = new QListView;
  rows_->setObjectName("imports.rows");
  rows_->setModel(rowModel_);
  auto* delegate = new ImportRowDelegate(rows_);
  rows_->setItemDelegate(delegate);
  // Rows differ in their number of lines, so the view has to ask sizeHint() for each one.
  rows_->setUniformItemSizes(false);
  rows_->setSelectionMode(QAbstractItemView::NoSelection);
  rows_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  rows_->setMinimumHeight(260);
  // Scrolling brings new rows into view, and a changed range means the list was laid out anew;
  // either can show rows that have no drop-down yet.
  connect(rows_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { openVisibleEditors(); });
  connect(rows_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { openVisibleEditors(); });
  rows_->setStyleSheet("QListView { border: 1px solid " + hexOf(colour::rule) + "; border-radius: 8px; }");
  connect(delegate, &ImportRowDelegate::chosen, this, qOverload<int, DuplicateChoice>(&ImportsSection::choose));
  column->addWidget(rows_);

  QLabel* runsHeading = plainLabel("Imports on this device", "imports.runsTitle");
  setTextStyle(runsHeading, "title");
  column->addWidget(runsHeading);
  runsLoading_ = new QProgressBar;
  runsLoading_->setObjectName("imports.runsLoading");
  runsLoading_->setRange(0, 0);
  runsLoading_->setTextVisible(false);
  column->addWidget(runsLoading_);
  noRuns_ = plainLabel("No file has been imported on this device yet.", "imports.runs.none");
  setTextStyle(noRuns_, "small");
  column->addWidget(noRuns_);
  runList_ = new QVBoxLayout;
  runList_->setSpacing(6);
  column->addLayout(runList_);

  // render() touches nearly every widget made above, so it comes after them. loadingRuns_ starts
  // true, so the runs' bar shows until the first reload is answered.
  render();
  reload();
}

// Sets the widgets from the fields and changes no field itself. Whoever changes busy_, note_,
// error_, report_ or runs_ calls it afterwards.
void ImportsSection::render() {
  const bool may = model_.mayRun();
  lockBanner_->setVisible(!may);
  chooseButton_->setEnabled(may && !busy_);
  // Commit is offered for a clean dry run only, so it goes away once the report of a commit
  // replaces the checked one.
  const bool commitShown = report_ && report_->status == "dry_run" && report_->isClean();
  commitButton_->setVisible(commitShown);
  if (report_) commitButton_->setText(qs("Commit " + std::to_string(report_->rowsTotal()) + " rows"));
  commitButton_->setEnabled(may && !busy_);
  progress_->setVisible(busy_);
  note_label_->setVisible(note_.has_value());
  note_label_->setText(qs(note_.value_or("")));
  errorBanner_->setVisible(error_.has_value());
  errorText_->setText(error_ ? qs(error_->message) : QString());
  summary_->setVisible(report_.has_value());
  rows_->setVisible(report_.has_value());
  if (report_) summary_->setText(qs(importSummary(*report_)));
  runsLoading_->setVisible(loadingRuns_);
  noRuns_->setVisible(!loadingRuns_ && runs_.empty());
  renderRuns();
}

// Clears the list and builds it again on each render, so no entry widget may be kept from one
// render to the next.
void ImportsSection::renderRuns() {
  clearLayout(runList_);
  for (const ImportRun& run : runs_) {
    auto* entry = new QFrame;
    entry->setObjectName("imports.run");
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* t = plainLabel(qs(run.fileName + " · " + run.kind), "imports.run.title");
    t->setStyleSheet("font-weight: 600;");
    std::string when;
    // Without a creation time nothing is parsed, and the subtitle ends with its counts and an
    // empty time.
    if (!run.createdAt.empty()) {
      const Instant at = parseTime(run.createdAt);
      when = formatShortDate(at) + ", " + formatClock(at);
    }
    QLabel* sub = plainLabel(qs(std::string(run.status == "dry_run" ? "checked, not committed" : "committed") + " · " +
                                std::to_string(run.rowsTotal) + " rows, " + std::to_string(run.rowsCommitted) +
                                " written · " + when),
                             "imports.run.subtitle");
    setTextStyle(sub, "small");
    texts->addWidget(t);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    const bool committed = run.status == "committed";
    QLabel* mark = committed ? iconLabel(Icon::of(Mark::checkCircle), qColour(status::green), 18)
                             : iconLabel(Icon::of(Mark::hourglass), qColour(status::slate), 18);
    mark->setObjectName(committed ? "imports.run.committed" : "imports.run.pending");
    row->addWidget(mark);
    runList_->addWidget(entry);
    // A child added to a window that is already visible has to be shown explicitly.
    entry->show();
  }
}

void ImportsSection::progress(const ImportProgress& p) {
  // At least 1, because a total of 0 would turn the bar back into the one without an amount. The
  // range goes first, since a value outside the range is ignored; done is capped at total, so 120
  // of 100 shows as 100.
  progress_->setRange(0, static_cast<int>(std::max<std::int64_t>(p.total, 1)));
  progress_->setValue(static_cast<int>(std::min(p.done, p.total)));
}

// The handler that choose(), commit() and reload() give to spawn. Clearing busy_ lets the buttons
// work again; the report and the choices stay as they were.
void ImportsSection::failed(const std::string& text) {
  busy_ = false;
  error_ = ImportError{text};
  render();
}

// The model reads this map through its pointer, so no reset is needed and the open drop-downs
// stay. A row that is out of range is ignored.
void ImportsSection::choose(int row, DuplicateChoice choice) {
  const ImportRowReport* r = rowModel_->row(row);
  if (!r) return;
  choices_[r->rowKey] = choice;
  // Held at every pick, whichever choice was made, so the target is already there if the user
  // changes to merging.
  if (!r->duplicates.empty()) mergeTargets_[r->rowKey] = r->duplicates.front().patientId;
}

void ImportsSection::choose() {
  busy_ = true;
  error_.reset();
  note_.reset();
  // An earlier run left the bar with its own total; this puts it back to activity without an
  // amount.
  progress_->setRange(0, 0);
  render();
  // The section can be destroyed while the flow waits, so the flow and its handler get a guarded
  // pointer. The model is passed by reference and must outlive the flow.
  QPointer<ImportsSection> self(this);
  loop_.spawn(chooseFlow(self, model_), {}, [self](const std::string& text) {
    if (self) self->failed(text);
  });
}

Task<void> ImportsSection::chooseFlow(QPointer<ImportsSection> self, EngineImportsModel& model) {
  ImportResult<std::optional<ChosenFile>> chosen = co_await model.chooseFile();
  if (!self) co_return;
  // Ends here on an error, on a cancelled call, which has neither value nor error, and on an
  // answer holding no file. Only the first shows a banner, as error_ is empty in the others; an
  // earlier report and its choices stay on screen.
  if (chosen.error || !chosen.value || !*chosen.value) {
    self->busy_ = false;
    self->error_ = chosen.error;
    self->render();
    co_return;
  }
  ChosenFile file = std::move(**chosen.value);
  // Copied, because the name is needed again for fileName_ after the check has returned.
  const std::string name = file.name;
  // Named, not a temporary of the co_await's expression, which GCC 12 frees twice.
  const ImportProgressFn onProgress = [self](const ImportProgress& p) {
    if (self) self->progress(p);
  };
  Task<ImportResult<ImportReport>> check = model.dryRun(std::move(file.bytes), name, onProgress);
  ImportResult<ImportReport> checked = co_await std::move(check);
  // Tested after each wait, before any field is touched, as the section may have gone meanwhile.
  if (!self) co_return;
  self->busy_ = false;
  self->error_ = checked.error;
  // A failed check has no value, so the former report disappears too and can't be committed by
  // mistake.
  self->report_ = checked.value;
  self->fileName_ = name;
  // The keys belong to the former report's rows and must not reach the next commit.
  self->choices_.clear();
  self->mergeTargets_.clear();
  if (self->report_) {
    for (const ImportRowReport& row : self->report_->rows) {
      // Drop-downs are opened only as rows come into view, so each duplicate's starting choice is
      // put in the map here; a row never scrolled to is still committed with a choice.
      if (!row.duplicates.empty()) self->choices_[row.rowKey] = row.choice;
    }
    self->note_ = checkedNote(*self->report_);
  } else {
    self->note_.reset();
  }
  self->rowModel_->setReport(self->report_, &self->choices_);
  self->render();
  // Once the list has its size.
  QTimer::singleShot(0, self.data(), [self] {
    if (self) self->openVisibleEditors();
  });
  self->reload();
}

// A drop-down for each row with a duplicate as it comes into view: opening
// them all at once holds the window for seconds on a register of thousands.
void ImportsSection::openVisibleEditors() {
  // Outside a dry run there is nothing to choose, and a hidden list has no rows in view.
  if (!rowModel_->dryRun() || !rows_->isVisible()) return;
  const int height = rows_->viewport()->height();
  // Starts at the row under the view's top corner and goes down until a row begins below the
  // viewport. Past the last row, index() is invalid and the loop ends; an empty list ends it at
  // once.
  for (QModelIndex index = rows_->indexAt(QPoint(1, 1)); index.isValid();
       index = rowModel_->index(index.row() + 1)) {
    if (rows_->visualRect(index).top() > height) break;
    const ImportRowReport* row = rowModel_->row(index.row());
    // Called on every scroll step, so a row whose drop-down is open already is passed over.
    // Drop-downs stay open when their rows scroll away.
    if (row && !row->duplicates.empty() && !rows_->isPersistentEditorOpen(index)) rows_->openPersistentEditor(index);
  }
}

void ImportsSection::commit() {
  if (!report_) return;
  busy_ = true;
  error_.reset();
  note_ = "Importing " + std::to_string(report_->rowsTotal()) + " rows\u2026";
  progress_->setRange(0, 0);
  render();
  QPointer<ImportsSection> self(this);
  // The run id and both maps are copied into the flow, so a pick made while it runs doesn't change
  // what is sent, and the flow doesn't depend on the section's fields.
  loop_.spawn(commitFlow(self, model_, report_->runId, choices_, mergeTargets_), {}, [self](const std::string& text) {
    if (self) self->failed(text);
  });
}

Task<void> ImportsSection::commitFlow(QPointer<ImportsSection> self, EngineImportsModel& model, std::string runId,
                                      std::map<std::string, DuplicateChoice> choices,
                                      std::map<std::string, std::string> targets) {
  const ImportProgressFn onProgress = [self](const ImportProgress& p) {
    if (self) self->progress(p);
  };
  Task<ImportResult<ImportReport>> run = model.commit(std::move(runId), std::move(choices), std::move(targets), onProgress);
  ImportResult<ImportReport> done = co_await std::move(run);
  if (!self) co_return;
  self->busy_ = false;
  self->error_ = done.error;
  // The commit's report replaces the checked one, and the model, no longer on a dry run, offers no
  // drop-downs. On a failure the checked report and its choices stay, so the commit can be tried
  // again; only the "Importing" note is taken away.
  if (done.value) {
    self->report_ = done.value;
    self->note_ = committedNote(*done.value);
    self->rowModel_->setReport(self->report_, &self->choices_);
  } else {
    self->note_.reset();
  }
  self->render();
  self->reload();
}

// Called at construction and after each check or commit that was answered. It leaves busy_ alone,
// so the buttons stay usable while the runs load.
void ImportsSection::reload() {
  guardedReload(this, [&] {
    QPointer<ImportsSection> self(this);
    loop_.spawn(reloadFlow(self, model_), {}, [self](const std::string& text) {
      if (self) self->failed(text);
    });
  });
}

Task<void> ImportsSection::reloadFlow(QPointer<ImportsSection> self, EngineImportsModel& model) {
  ImportResult<std::vector<ImportRun>> answer = co_await model.runs();
  if (!self) co_return;
  // A failed read empties the list rather than leaving old runs standing.
  self->runs_ = answer.value.value_or(std::vector<ImportRun>{});
  // Set only when there is an error: this often follows a check or commit, and assigning an empty
  // one would wipe the error that flow has just shown.
  if (answer.error) self->error_ = answer.error;
  self->loadingRuns_ = false;
  self->render();
}

}  // namespace morvanta::system
