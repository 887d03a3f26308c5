/*
 * Draws the device's state as the host reports it and turns button presses into host operations.
 * Each change the shell model signals leads to refresh, which first tries refreshInPlace and, when
 * labels, notices or buttons differ from those drawn, empties column_ and builds it again. act
 * starts the work behind a button; a sync or an update check also enters running_, so the redraw
 * carries the running label until the handlers from finishing take it out. The flags opened_ and
 * sectionsDue_ hold back the page and then the sections under it, and drawn_, lines_, values_ and
 * banner_ must describe what column_ holds at that moment.
 */
#include "features/system/system_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "features/shell/engine_shell_model.h"
#include "features/printing/printers_section.h"
#include "features/system/imports_section.h"
#include "host/engine_host.h"
#include "shell/shell_state.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline system {

SystemScreen::SystemScreen(EngineShellModel& model, EngineLoop& loop, std::function<Task<void>()> syncNow,
                           EngineImportsModel* imports, PrintingModel* printing, QWidget* parent)
    : QWidget(parent), host_(model.host()), loop_(loop), syncNow_(std::move(syncNow)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  holdScrollPlace(scroll);
  auto* content = new QWidget;
  content->setObjectName("page");
  scroll->setWidget(content);
  auto* page = new QVBoxLayout(content);
  page->setContentsMargins(24, 24, 24, 24);
  page->setSpacing(14);
  // The lines and buttons are drawn again at each change the host reports;
  // the sections below them are built once and keep their place and state.
  column_ = new QVBoxLayout;
  column_->setSpacing(14);
  // column_ has to be the first item of the page: refresh changes its stretch through index 0. The
  // sections and the closing stretch come after it.
  page->addLayout(column_, 1);
  if (printing) {
    printers_ = new PrintersSection(*printing, content);
    // Hidden from the start, since the first refresh draws just the progress bar; showSections
    // decides when it appears.
    printers_->hide();
    page->addWidget(printers_);
  }
  if (imports) {
    imports_ = new ImportsSection(*imports, loop_, content);
    imports_->hide();
    page->addWidget(imports_);
  }
  page->addStretch(0);
  reloadOn(&model, &EngineShellModel::changed, this, &SystemScreen::refresh);
  // Its progress alone at first; the page in the next turn of the loop, once
  // the frame is on screen, and the sections in the turn after.
  refresh();
  // Both timers are tied to this screen. The second is set from inside the first, so the sections
  // cannot come due before the page has been drawn.
  atNextTimerTurn(this, [this] {
    opened_ = true;
    refresh();
    atNextTimerTurn(this, [this] {
      sectionsDue_ = true;
      showSections();
    });
  });
}

// Run from refresh as well as from the second timer turn, because the snapshot may arrive before
// or after the sections come due. Whichever happens last makes them visible, and losing the
// snapshot hides them again.
void SystemScreen::showSections() {
  const bool shown = sectionsDue_ && opened_ && host_.snapshot();
  for (QWidget* section : {static_cast<QWidget*>(printers_), static_cast<QWidget*>(imports_)}) {
    // Either section is null when the screen was made without its model.
    if (section) section->setVisible(shown);
  }
}

namespace {

// Each button as drawn: its action, its label and whether it is emphasised.
std::vector<std::string> buttonsOf(const std::vector<SystemButton>& buttons, const std::set<SystemAction>& running) {
  // Folds what can change on a button into one string, so that two rows of buttons compare with a
  // plain !=. An emphasised button labelled "Sync" whose action has the value 2 becomes "2!Sync",
  // and "2 Sync" once it loses its emphasis.
  std::vector<std::string> out;
  for (const SystemButton& b : buttons) {
    out.push_back(std::to_string(static_cast<int>(b.action)) + (b.emphasised ? "!" : " ") +
                  (running.contains(b.action) ? runningLabel(b) : b.label));
  }
  return out;
}

bool sameLabels(const std::vector<SystemLine>& a, const std::vector<SystemLine>& b) {
  // The form of std::equal that takes both ends also compares lengths, so a line added or removed
  // counts as a difference and never reads past the shorter list.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const SystemLine& x, const SystemLine& y) { return x.label == y.label; });
}

}  // namespace

bool SystemScreen::refreshInPlace(const SystemState& state, const std::vector<SystemLine>& lines,
                                  const std::vector<std::string>& buttons) {
  // The tests for drawn_ and the snapshot come first because the later ones dereference them. The
  // size test at the end keeps values_[i] in range in the loop below. Nothing is written until all
  // have passed, so a false answer leaves the page ready for a full rebuild.
  if (!drawn_ || !banner_ || !host_.snapshot() || drawn_->message != host_.snapshot()->message ||
      drawn_->error != host_.lastError() || drawn_->buttons != buttons || !sameLabels(lines_, lines) ||
      values_.size() != lines.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].value != lines_[i].value) values_[i]->setText(qs(lines[i].value));
  }
  lines_ = lines;
  // banner_ is declared as a plain QWidget, but refresh assigns it nothing except a
  // StalenessBanner, which is what makes the cast valid. The new banner takes the old one's index
  // in the column, and an unchanged presentation keeps the widget it has.
  if (!(static_cast<StalenessBanner*>(banner_)->presentation() == presentStaleness(state.sync.staleness))) {
    replaceSlot(column_, banner_, new StalenessBanner(state.sync.staleness), column_->indexOf(banner_));
  }
  return true;
}

void SystemScreen::refresh() {
  // A refresh after every change the host reports: most change a value or
  // two (the events held, the last sync), which change in place.
  if (host_.snapshot() && opened_) {
    // The permission is applied here just as in the rebuild below. If one path cleared the
    // instance and the other did not, the two could compare different sets of lines and buttons.
    const bool tests = host_.permissions().allows(kSystemTestsKey);
    SystemState state = systemStateOf(host_);
    if (!tests) state.instance.clear();
    if (refreshInPlace(state, systemLines(state),
                       buttonsOf(systemButtons(host_.downloadedInstaller().has_value(), tests), running_))) {
      return;
    }
  }
  // A sync pass refreshes the page under the reader: it stays where it was.
  // The first draw has no place to keep.
  std::optional<KeptPlace> place;
  if (drawn_) place.emplace(column_->parentWidget());
  // The record of what is drawn and the pointers into it are dropped before the layout is emptied,
  // so nothing here still refers to the old labels or banner. With drawn_ empty, a refresh after
  // the progress bar cannot take the in-place path.
  drawn_.reset();
  banner_ = nullptr;
  values_.clear();
  clearLayout(column_);
  lines_.clear();
  if (!host_.snapshot() || !opened_) {
    // Centred in the page, the sections hidden under it.
    if (QBoxLayout* page = pageLayout()) page->setStretch(0, 1);
    showSections();
    auto* progress = new QProgressBar;
    progress->setObjectName("system.loading");
    // A range from 0 to 0 makes Qt show a busy bar with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    column_->addStretch(1);
    column_->addWidget(progress, 0, Qt::AlignCenter);
    column_->addStretch(1);
    return;
  }
  if (QBoxLayout* page = pageLayout()) page->setStretch(0, 0);

  auto* heading = new QHBoxLayout;
  QLabel* badge = plainLabel("\u2714");
  badge->setStyleSheet(QString("color: %1; font-size: 22px;").arg(hexOf(status::green)));
  QLabel* title = plainLabel("System / Devices", "system.title");
  setTextStyle(title, "headline");
  heading->addWidget(badge);
  heading->addWidget(title);
  heading->addStretch(1);
  column_->addLayout(heading);
  QLabel* under = plainLabel("This device as the platform granted it, and how it is reaching the rest of the facility.");
  setTextStyle(under, "small");
  under->setWordWrap(true);
  column_->addWidget(under);

  // The test instance's line and the test event are for whoever may run
  // the system's tests, not for every member at this desk.
  const bool tests = host_.permissions().allows(kSystemTestsKey);
  SystemState state = systemStateOf(host_);
  if (!tests) state.instance.clear();
  banner_ = new StalenessBanner(state.sync.staleness);
  column_->addWidget(banner_);

  lines_ = systemLines(state);
  auto* card = new QFrame;
  card->setObjectName("system.card");
  card->setProperty("card", true);
  auto* grid = new QGridLayout(card);
  grid->setContentsMargins(20, 16, 20, 16);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, 120);
  grid->setColumnStretch(1, 1);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    QLabel* label = plainLabel(qs(lines_[i].label), "system.lineLabel");
    label->setStyleSheet("color: " + hexOf(status::slate) + "; border: none;");
    label->setFixedWidth(120);
    QLabel* value = plainLabel(qs(lines_[i].value), "system.lineValue");
    setTextStyle(value, "mono");
    value->setStyleSheet("border: none; font-size: 12px;");
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Added in the same order as lines_, so values_[i] is the label of lines_[i]; refreshInPlace
    // relies on that pairing.
    values_.push_back(value);
    // Aligned to the top so that the label stays beside the first row of a value that wraps.
    grid->addWidget(label, static_cast<int>(i), 0, Qt::AlignTop);
    grid->addWidget(value, static_cast<int>(i), 1);
  }
  column_->addWidget(card);

  if (const std::optional<std::string>& message = host_.snapshot()->message) {
    QLabel* text = plainLabel(qs(*message), "system.message");
    text->setWordWrap(true);
    text->setStyleSheet(QString("color: %1;").arg(hexOf(status::amber)));
    column_->addWidget(text);
  }
  if (const std::optional<std::string>& error = host_.lastError()) {
    QLabel* text = plainLabel(qs(*error), "system.error");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QString("color: %1;").arg(hexOf(status::red)));
    column_->addWidget(text);
  }

  auto* buttons = new QWidget;
  auto* flow = new FlowLayout(buttons, 8);
  const std::vector<SystemButton> shownButtons = systemButtons(host_.downloadedInstaller().has_value(), tests);
  // Records the very inputs refreshInPlace compares, buttons with their running labels included. A
  // notice or button drawn here but left out of Drawn would go stale on the page.
  drawn_ = Drawn{host_.snapshot()->message, host_.lastError(), buttonsOf(shownButtons, running_)};
  for (const SystemButton& b : shownButtons) {
    const std::string label = running_.contains(b.action) ? runningLabel(b) : b.label;
    QPushButton* button = morvanta::button(b.emphasised ? ButtonKind::filled : ButtonKind::outlined, qs(label),
                                           QString("system.button.%1").arg(static_cast<int>(b.action)));
    button->setProperty("action", static_cast<int>(b.action));
    // Copied for the slot, which runs long after shownButtons has gone.
    const SystemAction action = b.action;
    connect(button, &QPushButton::clicked, this, [this, action] { act(action); });
    flow->addWidget(button);
  }
  column_->addWidget(buttons);
  showSections();
  // Put back last, when the page has its new content and the sections have been shown or hidden.
  if (place) place->restore();
}

QBoxLayout* SystemScreen::pageLayout() const {
  return column_->parentWidget() ? qobject_cast<QBoxLayout*>(column_->parentWidget()->layout()) : nullptr;
}

QPushButton* SystemScreen::button(SystemAction action) const {
  for (QPushButton* b : findChildren<QPushButton*>()) {
    // The validity test matters: a button without the property, such as one in a section below,
    // would otherwise read as 0 and could match the action with that value.
    if (b->property("action").isValid() && b->property("action").toInt() == static_cast<int>(action)) {
      return b;
    }
  }
  return nullptr;
}

// The notice is passed as a function and called once the work is done, so it speaks of the host's
// state at that moment and not at the click. Dropping the action from running_ before refresh is
// what brings the ordinary label back.
Guarded<void> SystemScreen::finishing(SystemAction action, std::function<std::string()> notice) {
  Guarded<void> handlers;
  handlers.done = [this, notice = std::move(notice)] { Snackbar::show(this, qs(notice())); };
  handlers.always = [this, action] {
    running_.erase(action);
    refresh();
  };
  return handlers;
}

bool SystemScreen::loading() const { return findChild<QProgressBar*>("system.loading") != nullptr; }

void SystemScreen::act(SystemAction action) {
  // For operations that keep no running label: they pass empty handlers and can be started again
  // while one is under way.
  const auto run = [this](Task<void> task) { guardedCall(loop_, this, std::move(task), Guarded<void>{}); };
  switch (action) {
    case SystemAction::refresh:
      run(host_.poll());
      return;
    case SystemAction::renew:
      run(host_.renew());
      return;
    case SystemAction::syncNow:
      // A second press while the first sync runs is ignored, as is a press on a screen made
      // without a sync function.
      if (!syncNow_ || running_.contains(action)) return;
      // Entered before refresh, since buttonsOf reads running_ to choose the label.
      running_.insert(action);
      refresh();
      guardedStart<void>(loop_, this, syncNow_, finishing(action, [this] {
                           return syncedNotice(host_.lastError(), syncLine(syncStateOf(host_)));
                         }));
      return;
    case SystemAction::testEvent:
      // Asked again at the press, as the permission may have changed since the button was drawn.
      if (host_.permissions().allows(kSystemTestsKey)) guardedNow(this, [this] { host_.writeTestEvent(); });
      return;
    case SystemAction::checkUpdates:
      if (running_.contains(action)) return;
      running_.insert(action);
      refresh();
      guardedCall(loop_, this, host_.checkForUpdate(true),
                  finishing(action, [this] { return updateCheckedNotice(host_.updateLine()); }));
      return;
    case SystemAction::install:
      run(host_.installUpdate());
      return;
  }
}

}  // namespace morvanta::system
