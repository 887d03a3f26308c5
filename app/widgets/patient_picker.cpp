/*
 * Lets a form search for one patient and holds the choice. Typing restarts pending_, and its
 * timeout calls runSearch, which fills results_ and foundNobody_. A click or Return on a match
 * goes to pick, which sets picked_. Both then call rebuild, which makes the match rows anew and
 * shows the parts that fit the state, so state must be changed before that call. The search
 * function is called directly, so the window waits until it returns.
 */
#include "widgets/patient_picker.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "theming/theme.h"

namespace morvanta::inline ui {
namespace {

// In pixels; used both as a row's minimum height and to work out the height of the list.
constexpr int kPickerRowHeight = 44;

}  // namespace

PatientPicker::PatientPicker(Search search, OnPicked onPicked, std::optional<PatientSummary> initial, QWidget* parent)
    : PatientPicker(std::move(search), std::move(onPicked), std::move(initial), Look{}, parent) {}

PatientPicker::PatientPicker(Search search, OnPicked onPicked, std::optional<PatientSummary> initial, Look look,
                             QWidget* parent)
    : QWidget(parent),
      searchFn_(std::move(search)),
      onPicked_(std::move(onPicked)),
      picked_(std::move(initial)),
      look_(std::move(look)) {
  const QString prefix = qs(look_.prefix);
  setObjectName("picker");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  pickedRow_ = new QWidget;
  auto* line = new QHBoxLayout(pickedRow_);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(iconLabel(Icon::of(Mark::people), qColour(status::slate), 16));
  pickedText_ = plainLabel({});
  pickedText_->setObjectName(prefix + ".picked");
  pickedText_->setStyleSheet("font-weight: 600;");
  QPushButton* change = button(ButtonKind::text, "Change", prefix + ".change");
  line->addWidget(pickedText_, 1);
  line->addWidget(change);
  column->addWidget(pickedRow_);

  searchPart_ = new QWidget;
  auto* searchColumn = new QVBoxLayout(searchPart_);
  searchColumn->setContentsMargins(0, 0, 0, 0);
  searchColumn->setSpacing(4);
  search_ = new QLineEdit;
  search_->setObjectName(prefix + ".search");
  search_->setPlaceholderText("Find the patient by name, hospital number or phone");
  search_->addAction(coloured(Icon::of(Mark::search), qColour(colour::muted), 16), QLineEdit::LeadingPosition);
  // Lets eventFilter see the keys before the line edit handles them; rebuild does the same for
  // each row.
  search_->installEventFilter(this);
  searchColumn->addWidget(search_);
  list_ = new QScrollArea;
  list_->setObjectName(prefix + ".results");
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::StyledPanel);
  auto* holder = new QWidget;
  rows_ = new QVBoxLayout(holder);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  list_->setWidget(holder);
  searchColumn->addWidget(list_);
  noMatch_ = plainLabel(qs(look_.noMatch));
  noMatch_->setObjectName(prefix + ".noMatch");
  noMatch_->setWordWrap(true);
  noMatch_->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
  noMatch_->hide();
  searchColumn->addWidget(noMatch_);
  column->addWidget(searchPart_);

  pending_ = new QTimer(this);
  pending_->setSingleShot(true);
  pending_->setInterval(kDelayMs);
  connect(pending_, &QTimer::timeout, this, &PatientPicker::runSearch);
  // Every keystroke starts the wait afresh.
  connect(search_, &QLineEdit::textChanged, pending_, qOverload<>(&QTimer::start));
  connect(change, &QPushButton::clicked, this, [this] { pick(std::nullopt); });
  // Comes last because it touches the widgets made above; it also brings an initial patient on
  // show.
  rebuild();
  // Put off until the event loop runs, when the form around the picker has had time to be built.
  // The guarded pointer covers a box that is gone by then.
  if (!picked_) QTimer::singleShot(0, search_, [s = QPointer<QLineEdit>(search_)] {
    if (s) s->setFocus();
  });
}

// A wait cut off here is not taken up again on showing; the next change of the text starts a new
// one.
void PatientPicker::hideEvent(QHideEvent* event) {
  pending_->stop();
  QWidget::hideEvent(event);
}

// Read from the layout, so the order is the one on screen and no second list has to be kept in
// step.
std::vector<QWidget*> PatientPicker::rows() const {
  std::vector<QWidget*> out;
  for (int i = 0; i < rows_->count(); ++i) {
    if (QWidget* w = rows_->itemAt(i)->widget()) out.push_back(w);
  }
  return out;
}

// Handles key presses from the box and from the match rows. Returning true uses the key up, so
// Return does not go on to a dialog around the picker and press its default button.
bool PatientPicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  const std::vector<QWidget*> shown = rows();
  if (watched == search_) {
    if (key == Qt::Key_Down && !shown.empty()) {
      shown.front()->setFocus(Qt::TabFocusReason);
      list_->ensureWidgetVisible(shown.front());
      return true;
    }
    // While pending_ runs, results_ may belong to an earlier text, so Return picks the single
    // match only once the wait is over.
    if (enter && results_.size() == 1 && !pending_->isActive()) {
      pick(results_.front());
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  const auto at = std::find(shown.begin(), shown.end(), watched);
  if (at == shown.end()) return QWidget::eventFilter(watched, event);
  if (enter) {
    // The cast holds because rebuild adds nothing but QPushButtons to rows_. Clicking takes the
    // same path as the mouse.
    static_cast<QPushButton*>(*at)->click();
    return true;
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    QWidget* next = nullptr;
    if (key == Qt::Key_Down) {
      // Down on the last row stays there; Up on the first goes back to the box.
      next = at + 1 != shown.end() ? *(at + 1) : *at;
    } else {
      next = at == shown.begin() ? static_cast<QWidget*>(search_) : *(at - 1);
    }
    next->setFocus(key == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (next != search_) list_->ensureWidgetVisible(next);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool PatientPicker::waiting() const { return pending_->isActive(); }

// Length is measured on the trimmed text, but the search gets the text as typed. With minChars 2,
// " a " counts as 1 and clears the matches without asking; with minChars 0 even an empty box asks.
void PatientPicker::runSearch() {
  std::vector<PatientSummary> found;
  if (search_->text().trimmed().size() < look_.minChars) {
    results_.clear();
    foundNobody_ = false;
    rebuild();
    return;
  }
  // Counted before the call, so a search that throws counts too, while a text that is too short
  // does not.
  ++searches_;
  const std::string text = search_->text().toStdString();
  try {
    found = searchFn_ ? searchFn_(text) : std::vector<PatientSummary>{};
    if (found.size() > look_.shown) found.resize(look_.shown);
  } catch (const std::exception& e) {
    // A search that fails finds nobody, or leaves the matches as they were;
    // the box stays for another try.
    qWarning("morvanta: the patient search failed: %s", e.what());
    // Leaves before results_ and foundNobody_ are touched. Otherwise `found` goes on empty and is
    // treated as a search without matches.
    if (look_.keepOnFailure) return;
  }
  results_ = std::move(found);
  // A blank text never counts as having found nobody, so an empty box does not bring up the
  // message.
  foundNobody_ = results_.empty() && !search_->text().trimmed().isEmpty();
  rebuild();
}

// The rebuild comes before the callback, so the owner finds the picker already in its new state.
// The callback is given picked_, the picker's own copy, and gets nullopt when the choice is
// dropped.
void PatientPicker::pick(const std::optional<PatientSummary>& patient) {
  picked_ = patient;
  rebuild();
  if (!picked_) search_->setFocus();
  if (onPicked_) onPicked_(picked_);
}

void PatientPicker::rebuild() {
  // Here the owner shows the choice, so the whole picker hides. It is shown again only if it has a
  // parent, because show() on a widget without one would open a window of its own.
  if (!look_.showPicked) {
    if (picked_) {
      hide();
    } else if (parentWidget()) {
      show();
    }
  }
  pickedRow_->setVisible(picked_.has_value() && look_.showPicked);
  searchPart_->setVisible(!picked_);
  if (picked_) pickedText_->setText(qs(picked_->fullName() + "  \u00B7  " + picked_->hospitalNumber));
  // The old rows are cleared first, as the loop below adds one for each entry of results_.
  clearLayout(rows_);
  list_->setVisible(!results_.empty());
  noMatch_->setVisible(foundNobody_ && !look_.noMatch.empty());
  for (const PatientSummary& p : results_) {
    auto* row = new QPushButton;
    row->setObjectName(qs(look_.prefix + "." + look_.result + "." + p.patientId));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet("QPushButton { text-align: left; border: none; padding: 0; }"
                       "QPushButton:hover, QPushButton:focus { background: " + hexOf(colour::wash) + "; }");
    row->installEventFilter(this);
    auto* texts = new QVBoxLayout(row);
    texts->setContentsMargins(10, 6, 10, 6);
    texts->setSpacing(0);
    QLabel* name = plainLabel(qs(p.fullName()));
    QLabel* number = plainLabel(qs(p.hospitalNumber));
    number->setStyleSheet("font-family: \"JetBrains Mono\"; color: " + hexOf(status::slate) + "; font-size: 12px;");
    // The labels cover the button, so they let the mouse through for clicks to reach it.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    number->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    texts->addWidget(number);
    row->setMinimumHeight(kPickerRowHeight);
    // Copied because `p` refers into results_, which a later search replaces.
    const PatientSummary chosen = p;
    connect(row, &QPushButton::clicked, this, [this, chosen] { pick(chosen); });
    rows_->addWidget(row);
  }
  // As tall as its matches, up to the most it may take: a form that sizes
  // itself to its content neither squeezes the list to a line nor hands it
  // room to draw empty above and below its rows.
  const int rows = static_cast<int>(std::min<std::size_t>(results_.size(), 64));
  // With a frame of 1 pixel, 3 matches take 3 * 44 + 2 = 134, while 5 would take 222 and are held
  // to the default 200, where the list scrolls. Counting at most 64 rows keeps the product small
  // however many matches there are.
  list_->setFixedHeight(std::min(look_.listHeight, rows * kPickerRowHeight + 2 * list_->frameWidth()));
  emit reshaped();
}

}  // namespace morvanta::ui
