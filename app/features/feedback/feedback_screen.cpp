/*
 * Shows feedback files as tiles and opens the dialog that adds new ones. A reload reads the lists
 * in startLoad(), whose returned function stores them and calls redraw() if they differ from what
 * is on show. redraw() rebuilds the whole page from mine_, open_ and tab_, so a change to any of
 * these shows only after it has run. generation_ lets a newer load overrule an older one, and the
 * manage permission decides whether the open list is read and offered.
 */
#include "features/feedback/feedback_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/effective_permissions.h"
#include "features/feedback/engine_feedback_model.h"
#include "features/feedback/feedback_dialog.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline feedback {
namespace {

QLabel* tileLine(const std::string& text, const char* key, const QString& style) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

}  // namespace

// Builds the tile once from the file given and keeps no reference to it; a changed file gets a new
// tile when the page is redrawn.
FeedbackFileTile::FeedbackFileTile(const FeedbackFile& file, std::optional<Instant> now, QWidget* parent)
    : QFrame(parent) {
  const FeedbackItem& item = file.item;
  QVBoxLayout* column = tileColumn(this, qs("feedback.file." + item.feedbackId));

  auto* head = new QWidget;
  auto* flow = new FlowLayout(head, 8);
  QLabel* title = plainLabel(qs(feedbackLabel(FeedbackService::kinds(), item.kind) + " · " +
                                feedbackLabel(FeedbackService::categories(), item.category)),
                             "feedback.tile.title");
  title->setStyleSheet("font-weight: 700;");
  flow->addWidget(title);
  if (const std::optional<FeedbackTarget> target = feedbackTarget(file, now)) {
    auto* pill = new Pill(qs(target->label), target->overdue ? status::red : status::slate);
    // The property tells the target pill apart from the status pill, which is the same class and
    // sits in the same row.
    pill->setProperty("target", true);
    flow->addWidget(pill);
  }
  const std::string state = feedbackStatus(file);
  flow->addWidget(new Pill(qs(feedbackStatusLabel(state)), state == "resolved" ? status::green : status::blue));
  column->addWidget(head);

  if (const std::string meta = feedbackMetaLine(file); !meta.empty()) {
    column->addWidget(tileLine(meta, "feedback.tile.meta", "color: " + hexOf(colour::muted) + "; font-size: 12px;"));
  }
  auto* text = new ElidedLabel(qs(item.text), 3);
  text->setObjectName("feedback.tile.text");
  column->addWidget(text);
  for (const std::string& line : feedbackResponseLines(file)) {
    column->addWidget(tileLine(line, "feedback.tile.response", "color: " + hexOf(colour::inkSoft) + ";"));
  }
  if (const std::optional<std::string> outcome = feedbackOutcomeLine(file)) {
    column->addWidget(tileLine(*outcome, "feedback.tile.outcome", "color: " + hexOf(status::green) + ";"));
  }
}

FeedbackScreen::FeedbackScreen(EngineShellModel& shell, EngineFeedbackModel& model, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model) {
  setObjectName("feedback.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  reloadOn(&model_, &EngineFeedbackModel::changed, this, &FeedbackScreen::reload);
  // The page is drawn empty first, and the title and the first load wait for the next timer turn.
  // This draw already sets drawn_, so a first load that finds both lists empty leaves the page
  // alone.
  redraw();
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(
        morvanta::windowTitle(shell_.host().branding().shortName, "Complaints & suggestions"));
    reload();
  });
}

// The permission is asked at each call and not remembered, so a change in rights takes effect at
// the next load or redraw.
bool FeedbackScreen::manages() const { return shell_.permissions().allows("staff.feedback.manage"); }

std::function<void()> FeedbackScreen::startLoad() {
  // The number is taken before the read and compared when the result is shown. If load 1 is shown
  // after load 2 has begun, 1 no longer equals 2 and its lists are dropped.
  const unsigned mine = ++generation_;
  std::vector<FeedbackFile> own, open;
  const bool read = guardedReload(this, [&] {
    own = model_.mine();
    if (manages()) {
      // Counted before the call, so a read of the open list that fails is included.
      ++opensRead_;
      open = model_.open();
    }
  });
  // A failed read has still moved generation_ on, so an earlier load that has not been shown yet
  // is dropped too.
  if (!read) return {};
  QPointer<FeedbackScreen> self(this);
  // The lists are moved into the function and out again when it runs, hence mutable; it is meant
  // to be called once. The QPointer turns null if the screen is destroyed in between.
  return [self, mine, own = std::move(own), open = std::move(open)]() mutable {
    if (!self || mine != self->generation_) return;
    // A reload after every change the engine reports: what is on show
    // already stays as it is.
    if (self->drawn_ && own == self->mine_ && open == self->open_) return;
    self->mine_ = std::move(own);
    self->open_ = std::move(open);
    // Someone who no longer manages feedback has an empty open list and goes back to their own. A
    // manager whose open list is empty stays on the open tab.
    if (self->open_.empty() && !self->manages()) self->tab_ = FeedbackTab::mine;
    self->redraw();
  };
}

void FeedbackScreen::reload() {
  // startLoad() guards only its reads; this outer guard also covers showing the result, with the
  // redraw and the clock reading in it.
  guardedReload(this, [&] {
    if (std::function<void()> show = startLoad()) show();
  });
}

// Switching tabs reads nothing from the engine; it draws the lists of the last load.
void FeedbackScreen::select(FeedbackTab tab) {
  tab_ = tab;
  redraw();
}

void FeedbackScreen::openDialog(FeedbackMode mode) {
  // The answer comes when the dialog closes, by which time the screen may be gone, so it is held
  // by a pointer that turns null.
  QPointer<FeedbackScreen> self(this);
  showFeedbackDialog(this, mode, model_, {}, [self](bool sent) {
    if (!self || !sent) return;
    Snackbar::show(self, kSent);
    self->reload();
  });
}

void FeedbackScreen::redraw() {
  if (!column_) return;
  drawn_ = true;
  // The place on the page has to be noted before the layout is cleared; afterwards there is
  // nothing left to measure.
  const KeptPlace place(page_);
  clearLayout(column_);
  QPushButton* record = button(ButtonKind::outlined, "Record for a patient", "feedback.record");
  QPushButton* make = button(ButtonKind::filled, "Complain or suggest", "feedback.make");
  connect(record, &QPushButton::clicked, this, [this] { openDialog(FeedbackMode::patient); });
  connect(make, &QPushButton::clicked, this, [this] { openDialog(FeedbackMode::named); });
  column_->addWidget(new ScreenHeader("Complaints & suggestions",
                                      "Say what went wrong or what would work better, or write down what a patient "
                                      "or visitor tells you. Each is acknowledged within two working days and "
                                      "resolved within fifteen.",
                                      {record, make}));
  // Asked once for the whole draw, so the tabs and the list below them agree. Without the
  // permission the own list is shown, whatever tab_ says.
  const bool manager = manages();
  const FeedbackTab tab = manager ? tab_ : FeedbackTab::mine;
  if (manager) {
    auto* tabs = new SegmentedControl({{"mine", QString("Mine (%1)").arg(mine_.size())},
                                       {"open", QString("Open (%1)").arg(open_.size())}});
    tabs->setObjectName("feedback.tabs");
    // The value is set before the signal is connected, so marking the current tab cannot set off
    // another redraw.
    tabs->setValue(tab == FeedbackTab::open ? "open" : "mine");
    connect(tabs, &SegmentedControl::changed, this, [this](const std::string& value) {
      // The press is still being handled: the control goes on the next turn.
      const FeedbackTab chosen = value == "open" ? FeedbackTab::open : FeedbackTab::mine;
      // The timer is bound to the screen, so the call is dropped if the screen goes first. The
      // choice is captured by value because the control and its text may not last until then.
      QTimer::singleShot(0, this, [this, chosen] { select(chosen); });
    });
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(tabs);
    line->addStretch(1);
    column_->addWidget(row);
  }
  const bool openView = tab == FeedbackTab::open;
  // A reference into the member list and not a copy; it holds because nothing below changes either
  // list.
  const std::vector<FeedbackFile>& files = openView ? open_ : mine_;
  auto* body = new QWidget;
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(10);
  if (files.empty()) {
    QLabel* none = plainLabel(openView ? "Nothing is open."
                                       : "You have not sent or recorded a complaint or suggestion.",
                              "feedback.none");
    none->setWordWrap(true);
    none->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    list->addWidget(none);
  }
  // The clock is read once, so every tile is measured against the same moment. The own list gets
  // no time, and its tiles therefore show no target.
  const std::optional<Instant> now = openView ? std::optional(model_.now()) : std::nullopt;
  for (const FeedbackFile& f : files) list->addWidget(new FeedbackFileTile(f, now));
  column_->addWidget(new Panel(openView ? "Open" : "What I sent or recorded", body));
  column_->addStretch(1);
  // Comes last, since the old position exists again only once the page has its new content.
  place.restore();
}

}  // namespace morvanta::feedback
