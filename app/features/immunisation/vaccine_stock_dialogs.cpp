/*
 * Builds the two stock dialogs and turns the typed doses into request lines for the engine. The
 * issue dialog loads the stores and drug names, then the vaccines of one store, and redraws its
 * rows from the answer; the take-back dialog has its session from the start and draws once. Both
 * save through countedLines and runRecord, which either sets recorded_ or puts the refusal in the
 * dialog as a sentence. The show functions answer true only when the dialog was accepted and
 * recorded_ is set.
 */
#include "features/immunisation/vaccine_stock_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "support/plain_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "theming/theme.h"

namespace morvanta::inline immunisation {
namespace {

constexpr int kCountWidth = 96;

// The row has no parent yet: the layout the caller adds it to takes it over, and the field becomes
// a child of the row. The digits-only setting is just a hint to input methods, so a keyboard can
// still type other characters and countedLines has to sort the text out.
QWidget* countRow(const QString& text, const QString& label, QLineEdit* field) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  QLabel* about = plainLabel(text);
  about->setWordWrap(true);
  line->addWidget(about, 1);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(formFieldLabel(label));
  field->setFixedWidth(kCountWidth);
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  column->addWidget(field);
  line->addLayout(column);
  return row;
}

}  // namespace

std::string vaccineName(const std::map<std::string, std::string>& drugNames, const std::string& drugId) {
  const auto found = drugNames.find(drugId);
  return found == drugNames.end() ? "Vaccine" : found->second;
}

// Follows the order of batchIds, not the map's key order. With ids A, B, C, least 1, and "5" typed
// for A and "0" for B, the result is the single line {A, 5}: B is under the least and C has no
// entry. Unusable text is dropped without a message, so a caller that needs at least one line
// checks for an empty result.
std::vector<VaccineRequestLine> countedLines(const std::vector<std::string>& batchIds,
                                             const std::map<std::string, QString>& typed, std::int64_t least) {
  std::vector<VaccineRequestLine> lines;
  for (const std::string& id : batchIds) {
    const auto found = typed.find(id);
    if (found == typed.end()) continue;
    const std::optional<std::int64_t> n = wholeTyped(found->second.toStdString());
    if (n && *n >= least) lines.push_back({id, *n});
  }
  return lines;
}

IssueVaccinesDialog::IssueVaccinesDialog(EngineImmunisationModel& model, QWidget* parent)
    : ImmunisationDialog("Issue vaccines to today's session", "issue", model, parent) {
  QVBoxLayout* f = form();
  storeBox_ = new QComboBox;
  storeBox_->setObjectName("issue.store");
  // Qt emits activated only for the user's own choice, not for setCurrentIndex. The box is put
  // back to the store whose vaccines are shown, so the chosen id is taken from the signal's index
  // and handed to pick.
  connect(storeBox_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    const std::string id = storeBox_->itemData(index).toString().toStdString();
    // The drop-down shows the store once its vaccines are here.
    {
      const QSignalBlocker quiet(storeBox_);
      storeBox_->setCurrentIndex(chosen_ ? storeBox_->findData(qs(*chosen_)) : -1);
    }
    pick(id);
  });
  f->addWidget(field("From the store", storeBox_));
  auto* batches = new QWidget;
  batchArea_ = new QVBoxLayout(batches);
  batchArea_->setContentsMargins(0, 0, 0, 0);
  batchArea_->setSpacing(10);
  f->addWidget(batches);
  actions("Issue", "issue.confirm");
  drawBatches();
  EngineImmunisationModel* m = &model_;
  // The read captures the model's pointer and nothing of the dialog, which comes back as the
  // parameter d of the second function.
  loadSoon(
      this,
      [m] { return std::make_pair(m->stores(), m->drugNames()); },
      [](IssueVaccinesDialog& d, std::pair<std::vector<Store>, std::map<std::string, std::string>> read) {
        d.loaded(std::move(read.first), std::move(read.second));
      });
}

void IssueVaccinesDialog::loaded(std::vector<Store> stores, std::map<std::string, std::string> names) {
  stores_ = std::move(stores);
  names_ = std::move(names);
  {
    // Adding the first item to an empty box selects it, so the index goes back to -1 until the
    // store's vaccines have arrived. The names are stored before pick, as the rows drawn from its
    // answer need them. With no stores nothing is picked, chosen_ stays empty and save does
    // nothing.
    const QSignalBlocker quiet(storeBox_);
    storeBox_->clear();
    for (const Store& s : stores_) storeBox_->addItem(qs(s.name), qs(s.storeId));
    storeBox_->setCurrentIndex(-1);
  }
  if (!stores_.empty()) pick(stores_.front().storeId);
}

// The id is copied into both functions, as the reference may not last until the answer. It travels
// with the vaccines so that picked can set the two together.
void IssueVaccinesDialog::pick(const std::string& storeId) {
  EngineImmunisationModel* m = &model_;
  loadSoon(
      this, [m, storeId] { return m->vaccinesIn(storeId); },
      [storeId](IssueVaccinesDialog& d, std::vector<BatchLevel> vaccines) { d.picked(storeId, std::move(vaccines)); });
}

void IssueVaccinesDialog::picked(const std::string& storeId, std::vector<BatchLevel> vaccines) {
  // The store and its batches change in one step, so save does not pair a store with another's
  // batches.
  chosen_ = storeId;
  vaccines_ = std::move(vaccines);
  // try_emplace adds an empty text only for a batch not met before. A "5" typed earlier is still
  // there when the user looks at another store and comes back.
  for (const BatchLevel& b : vaccines_) counts_.try_emplace(b.batch.batchId);
  {
    const QSignalBlocker quiet(storeBox_);
    storeBox_->setCurrentIndex(storeBox_->findData(qs(storeId)));
  }
  drawBatches();
}

// Rebuilds every row from vaccines_ and counts_. The typed text lives in counts_, not in the
// fields, which are thrown away at each redraw.
void IssueVaccinesDialog::drawBatches() {
  clearLayout(batchArea_);
  if (vaccines_.empty()) {
    QLabel* none = plainLabel("No vaccine on the schedule is in this store. Receive the vaccines into it first.",
                              "issue.none");
    none->setWordWrap(true);
    none->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    batchArea_->addWidget(none);
  }
  for (const BatchLevel& b : vaccines_) {
    const std::string id = b.batch.batchId;
    auto* count = new QLineEdit(counts_[id]);
    count->setObjectName(qs("issue.qty." + id));
    // The id is captured by value because the handler outlives this turn of the loop.
    connect(count, &QLineEdit::textChanged, this, [this, id](const QString& typed) { counts_[id] = typed; });
    const std::string about = vaccineName(names_, b.batch.drugId) + " \u00B7 " + b.batch.batchNumber + " \u00B7 expires " +
                              b.batch.expiresOn + " \u00B7 " + std::to_string(b.quantity) + " on hand";
    batchArea_->addWidget(countRow(qs(about), "Doses", count));
  }
  // The constructor also draws, before the dialog is shown, and there is no size on screen to
  // adjust then.
  if (isVisible()) fitToContent();
}

void IssueVaccinesDialog::save() {
  if (!chosen_) return;
  std::vector<std::string> shown;
  // Only the batches on show are sent. A "3" typed for a batch of the store looked at before is
  // still in counts_, but its id is not in this list.
  for (const BatchLevel& b : vaccines_) shown.push_back(b.batch.batchId);
  const std::vector<VaccineRequestLine> lines = countedLines(shown, counts_, 1);
  if (lines.empty()) {
    setSentence(ImmunisationError{kNoCount, {}});
    return;
  }
  EngineImmunisationModel* m = &model_;
  const std::string store = *chosen_;
  runRecord(
      QCoreApplication::instance(), [m, lines, store] { return runImmunisation([&] { return m->issue(lines, store); }); },
      [this](const auto&) { recorded_ = true; }, [this](const ImmunisationError& e) { setSentence(e); });
}

// The session is copied into the dialog, while the drug names are used only to write the rows and
// are not kept.
TakeBackDialog::TakeBackDialog(const std::map<std::string, std::string>& drugNames, EngineImmunisationModel& model,
                               VaccineSession session, QWidget* parent)
    : ImmunisationDialog("Take back what the session did not use", "takeBack", model, parent),
      session_(std::move(session)) {
  QVBoxLayout* f = form();
  QLabel* about = plainLabel(
      "Count the unopened doses brought back. What is neither given nor brought back is the session's wastage.",
      "takeBack.about");
  about->setWordWrap(true);
  f->addWidget(about);
  for (const SessionBatch& b : session_.batches) {
    const std::int64_t left = b.left();
    // Starts from everything being brought back: 3 left fills in "3", while 0 or less leaves the
    // field blank.
    auto* count = new QLineEdit(left >= 1 ? QString::number(left) : QString());
    count->setObjectName(qs("takeBack.qty." + b.batchId));
    back_[b.batchId] = count;
    const std::string text = vaccineName(drugNames, b.drugId) + " \u00B7 " + b.batchNumber + " \u00B7 issued " +
                             std::to_string(b.issued) + ", given " + std::to_string(b.given) + ", " +
                             std::to_string(left) + " left";
    f->addWidget(countRow(qs(text), "Back", count));
  }
  note_ = new QLineEdit;
  note_->setObjectName("takeBack.note");
  f->addWidget(field("Note", note_));
  actions("Take back", "takeBack.confirm");
}

void TakeBackDialog::save() {
  std::vector<std::string> ids;
  std::map<std::string, QString> typed;
  // back_.at finds a field for each batch, because the constructor made one for each from this
  // same session_. A blank or a zero gives no line.
  for (const SessionBatch& b : session_.batches) {
    ids.push_back(b.batchId);
    typed[b.batchId] = back_.at(b.batchId)->text();
  }
  // Sent even when none: the engine says what is missing.
  const std::vector<VaccineRequestLine> lines = countedLines(ids, typed, 1);
  const std::optional<std::string> note = text(note_->text());
  EngineImmunisationModel* m = &model_;
  const std::string issueId = session_.issue.issueId;
  runRecord(
      QCoreApplication::instance(),
      [m, issueId, lines, note] { return runImmunisation([&] { return m->takeBack(issueId, lines, note); }); },
      [this](const auto&) { recorded_ = true; },
      [this](const ImmunisationError& e) { setSentence(e); });
}

// The extra test of recorded() makes the answer depend on the engine's record and not just on how
// the dialog was closed.
IssueVaccinesDialog* showIssueVaccinesDialog(QWidget* context, EngineImmunisationModel& model,
                                             std::function<void(bool)> answer) {
  auto* dialog = new IssueVaccinesDialog(model, context);
  return openAnswering(dialog, std::move(answer),
                       [](IssueVaccinesDialog& d, bool accepted) { return accepted && d.recorded(); });
}

TakeBackDialog* showTakeBackDialog(QWidget* context, const std::map<std::string, std::string>& drugNames,
                                   EngineImmunisationModel& model, const VaccineSession& session,
                                   std::function<void(bool)> answer) {
  auto* dialog = new TakeBackDialog(drugNames, model, session, context);
  return openAnswering(dialog, std::move(answer),
                       [](TakeBackDialog& d, bool accepted) { return accepted && d.recorded(); });
}

}  // namespace morvanta::immunisation
