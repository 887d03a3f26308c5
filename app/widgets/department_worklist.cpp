/*
 * Draws a worklist screen and keeps it current with little rebuilding. The timer, notices, the
 * Refresh button and tab changes lead to load(), which reads through the screen's read() and lets
 * only the newest reload store its result. load() then refreshes just the banner when nothing
 * changed, calls update() when the same tab is drawn for the same member, and otherwise calls
 * redraw(), which builds the whole body. Those choices rest on the drawn* members, which have to
 * be set whenever something is drawn. The free functions at the end build the cells and rows.
 */
#include "widgets/department_worklist.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "clock/clock.h"
#include "core/format.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/patient_widgets.h"
#include "widgets/figure_card.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline ui {

namespace {

// A one-line name cut to its width that runs its action when clicked.
class WorklistLink : public ElidedLabel {
 public:
  WorklistLink(const QString& text, std::function<void()> open) : ElidedLabel(text), open_(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("color: " + hexOf(colour::ink) + "; font-weight: 600;");
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release, and only inside the label, so dragging off the name before letting go
    // cancels the click. An empty `open_` is skipped, since calling it would throw.
    if (open_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open_();
    ElidedLabel::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> open_;
};

QLabel* worklistSlate(const QString& text, int pixelSize) {
  QLabel* l = plainLabel(text);
  l->setStyleSheet(QString("color: %1; font-size: %2px;").arg(hexOf(status::slate)).arg(pixelSize));
  return l;
}

// The left alignment keeps each widget at its own width instead of stretching it over the column;
// a caller that wants the full width clears it afterwards. The 12 pixels on the right separate the
// cell from the next one, and the stretch holds everything at the top.
QWidget* worklistColumn(QWidget* first, const std::vector<QWidget*>& rest) {
  auto* cell = new QWidget;
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 12, 0);
  column->setSpacing(3);
  column->addWidget(first, 0, Qt::AlignLeft);
  for (QWidget* w : rest) column->addWidget(w, 0, Qt::AlignLeft);
  column->addStretch(1);
  return cell;
}

// Scrolls its content sideways, as tall as the content and its scroll bar.
class SidewaysScroll : public QScrollArea {
 public:
  explicit SidewaysScroll(QWidget* content) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content grows with a wide viewport but is not squeezed below its minimum width, which is
    // when the bar appears.
    setWidgetResizable(true);
    content->setObjectName("worklist.sideways");
    // The dot in the object name is escaped because a bare dot in a style sheet selector starts a
    // class name, and the rule would then not match.
    setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget#worklist\\.sideways { background: transparent; }");
    viewport()->setAutoFillBackground(false);
    setWidget(content);
  }
  QSize sizeHint() const override {
    // Room for the bar is asked for only while it shows: content 40 high with a bar of 12 gives
    // 52, and 40 again once the bar goes.
    const int bar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->sizeHint().height() : 0;
    return {widget()->sizeHint().width(), widget()->sizeHint().height() + bar};
  }
  // A minimum width of 0 lets the page become narrower than the content, while the full height
  // keeps the row from being squashed.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // The bar comes and goes with the width: the height follows it.
    updateGeometry();
  }
};

}  // namespace

// --- FigureLayout ---

FigureLayout::FigureLayout(int oneRowAbove, int itemWidth, int spacing, QWidget* parent)
    : FlowLayout(parent, spacing), oneRowAbove_(oneRowAbove), itemWidth_(itemWidth) {
  setContentsMargins(0, 0, 0, 0);
}

// Measures with the same code that places the items, so the height promised to the parent and the
// one used cannot drift apart.
int FigureLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// The width is one item's, since wrapping can go down to a single column. The height covers one
// row only; the height for several rows comes from heightForWidth().
QSize FigureLayout::minimumSize() const {
  int height = 0;
  for (int i = 0; i < count(); ++i) height = std::max(height, itemAt(i)->sizeHint().height());
  return {std::min(itemWidth_, oneRowAbove_), height};
}

void FigureLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

// Works out both arrangements and returns the height used; items move only when `apply` is set.
// With a limit of 900, items of 280 and a gap of 12, four items in a width of 1000 share one row
// at (1000 - 36) / 4 = 241 each. At exactly 900 they wrap: three start at 0, 292 and 584, and the
// fourth begins a second row.
int FigureLayout::place(const QRect& rect, bool apply) const {
  if (count() == 0) return 0;
  const int gap = spacing();
  const int n = count();
  const bool oneRow = rect.width() > oneRowAbove_;
  const int each = oneRow ? (rect.width() - gap * (n - 1)) / n : itemWidth_;
  // All items get the height of the tallest at the chosen width, so rows line up in both
  // arrangements.
  int height = 0;
  for (int i = 0; i < n; ++i) {
    const QLayoutItem* item = itemAt(i);
    height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(each) : item->sizeHint().height());
  }
  if (oneRow) {
    if (apply) {
      for (int i = 0; i < n; ++i) {
        itemAt(i)->setGeometry(QRect(rect.x() + i * (each + gap), rect.y(), each, height));
      }
    }
    return height;
  }
  int x = rect.x();
  int y = rect.y();
  for (int i = 0; i < n; ++i) {
    QLayoutItem* item = itemAt(i);
    // QRect::right() is x + width - 1, hence the + 1. The first test keeps an item wider than the
    // whole rect on its row; without it, a narrow rect would start with an empty row.
    if (x > rect.x() && x + itemWidth_ > rect.right() + 1) {
      x = rect.x();
      y += height + gap;
    }
    if (apply) item->setGeometry(QRect(x, y, itemWidth_, height));
    x += itemWidth_ + gap;
  }
  // `y` is the top of the last row, so its height is added and the rect's own offset taken off.
  return y + height - rect.y();
}

// --- DepartmentWorklist ---

DepartmentWorklist::DepartmentWorklist(EngineShellModel& shell, WorklistSetup setup, std::string initialTab,
                                       QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), shell_(shell), tab_(std::move(initialTab)) {
  setObjectName(qs(setup_.area));
  timer_ = new QTimer(this);
  timer_->setInterval(kReloadMs);
  connect(timer_, &QTimer::timeout, this, [this] { load(true); });
}

DepartmentWorklist::~DepartmentWorklist() { timer_->stop(); }

void DepartmentWorklist::launch(const QString& section, std::vector<QWidget*> headerControls) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(keyOf("scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  page_ = new QWidget;
  page_->setObjectName("page");
  scroll->setWidget(page_);
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", keyOf("refresh"), Icon::text("\u21BB"));
  connect(refresh, &QPushButton::clicked, this, &DepartmentWorklist::reload);
  headerControls.push_back(refresh);
  auto* header = new ScreenHeader(setup_.title, setup_.subtitle, std::move(headerControls));
  header->setObjectName(keyOf("header"));
  column->addWidget(header);
  auto* body = new QWidget;
  body_ = new QVBoxLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(16);
  column->addWidget(body);
  column->addStretch(1);

  timer_->start();
  shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, section.toStdString()));
  // loading_ is still true here, so this draws the banner and the progress indicator, or the
  // refusal, without calling the screen's rows().
  redraw();
  // The first read in a turn of its own, once the frame is on screen.
  atNextTimerTurn(this, [this] { reload(); });
}

bool DepartmentWorklist::allows(std::string_view key) const { return shell_.permissions().allows(key); }

QString DepartmentWorklist::keyOf(const std::string& control) const { return qs(setup_.area + "." + control); }

// An unknown filter falls back to the first tab, so the setup needs at least one.
const WorklistTab& DepartmentWorklist::tabInfo(const std::string& filter) const {
  for (const WorklistTab& t : setup_.tabs) {
    if (t.filter == filter) return t;
  }
  return setup_.tabs.front();
}

// The redraw records the new tab in drawnTab_, so the reload that follows can usually change the
// list in place instead of building the page a second time.
void DepartmentWorklist::go(const std::string& filter) {
  tab_ = filter;
  redraw();
  scheduleReload();
}

void DepartmentWorklist::showTab(const std::string& filter) {
  tab_ = filter;
  redraw();
}

void DepartmentWorklist::scheduleReload() {
  if (pending_) return;
  pending_ = true;
  QPointer<DepartmentWorklist> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before the read, so that a notice arriving while it runs schedules another reload
    // instead of being lost.
    self->pending_ = false;
    self->load(true);
  });
}

// Can be reached from a row's own button through after(), so it does not claim to come from the
// event loop; the table must not delete that row at once.
void DepartmentWorklist::reload() { load(false); }

void DepartmentWorklist::load(bool fromLoop) {
  // Each reload takes a number, and its result counts only while that number is still the newest.
  // If reload 6 begins while 5 is reading, 5 finds generation_ at 6 and drops what it read.
  const unsigned mine = ++generation_;
  // Counts reloads begun, including those that fail or are overtaken.
  ++reloads_;
  QPointer<DepartmentWorklist> self(this);
  std::function<bool()> take;
  if (!guardedReload(this, [&] { take = read(tab_); })) return;
  // `self` is tested first, because generation_ is a member and cannot be read once the widget is
  // gone.
  if (!self || mine != generation_) return;
  // This is where the screen's data changes; everything below compares the new state with what is
  // drawn.
  const bool changed = take();
  // Most reloads (the timer, a sync that brought nothing for this screen)
  // find what is on show: the rows stay, which on a long list saves seconds.
  if (!changed && !loading_ && drawnTab_ == tab_) {
    refreshBanner();
    return;
  }
  // The same tab drawn for the same member: only what changed is built.
  const bool inPlace = !loading_ && drawnTab_ == tab_ && !refused_ && list_ && drawnSignedIn_ == signedInNow();
  // Cleared only after `inPlace` was worked out, so the first read takes the full redraw, and
  // before that redraw, which would otherwise show the progress indicator again.
  loading_ = false;
  if (inPlace) return update(fromLoop);
  redraw();
}

// Relies on load() having checked that the list is drawn for this tab and member, with no refusal
// showing; figures_ and tabs_ are then set and can be replaced.
void DepartmentWorklist::update(bool fromLoop) {
  refreshBanner();
  if (counts_ != drawnCounts_) {
    replaceInBody(figures_, figures());
    replaceInBody(tabs_, tabs());
    drawnCounts_ = counts_;
  }
  // Asked for once and then passed on: a build made through DrawnItems reads items that are good
  // only until the next rows() call.
  std::vector<WorklistRow> lines = rows();
  // An empty list shows text instead of a table, so going from rows to none, or from none to rows,
  // needs a new card.
  if (lines.empty() || !table_ || !tableHeader_) {
    replaceInBody(list_, listOf(std::move(lines)));
    return;
  }
  std::map<std::string, QPointer<QWidget>> kept = std::move(drawnRows_);
  drawnRows_.clear();
  std::vector<QWidget*> widgets;
  widgets.reserve(lines.size() + 1);
  widgets.push_back(tableHeader_);
  for (WorklistRow& line : lines) {
    QWidget* w = nullptr;
    // A widget is reused only when the screen calls the row unchanged, it was drawn under that key
    // and it still exists.
    if (const auto found = kept.find(line.key); line.same && found != kept.end() && found->second) {
      w = found->second;
      // Taken out of the map so that a repeated key cannot put one widget into the table twice;
      // the second row builds its own.
      kept.erase(found);
    } else {
      // Built in the table it joins: a row moved into the styled table would
      // be styled a second time, every widget of it.
      w = line.build(table_->content());
    }
    drawnRows_[line.key] = w;
    widgets.push_back(w);
  }
  // The list holds the header and then every row in its new order, kept or fresh, so a row that
  // only moved is not rebuilt.
  table_->setRows(widgets, fromLoop);
}

// Swaps one block of the body and points the member behind `slot` at the new one. replaceWidget()
// hands back the old layout item, which the caller has to delete; the widget itself is left alone.
// That widget is detached at once, so searches under the body no longer find it, but is deleted
// later because the call may come from one of its own signals.
void DepartmentWorklist::replaceInBody(QWidget*& slot, QWidget* fresh) {
  delete body_->replaceWidget(slot, fresh);
  slot->hide();
  slot->setParent(nullptr);
  slot->deleteLater();
  slot = fresh;
  fresh->show();
}

void DepartmentWorklist::after(bool succeeded, const QString& message) {
  if (!succeeded) return;
  if (!message.isEmpty()) Snackbar::show(this, message);
  reload();
}

DepartmentWorklist::SignedIn DepartmentWorklist::signedInNow() const {
  const EffectivePermissions permissions = shell_.permissions();
  SignedIn g;
  // Without a session the id stays empty, so signing out alone makes this differ from what was
  // drawn.
  if (permissions.session()) g.userId = permissions.session()->userId();
  g.keys = permissions.permission().keys();
  g.capabilities = permissions.permission().capabilities();
  return g;
}

void DepartmentWorklist::refreshPermissions() {
  if (drawnSignedIn_ != signedInNow()) return redraw();
  // Skipped while the refusal shows, because refreshBanner() would then call redraw() and build
  // the same refusal again on each notice.
  if (!refused_) refreshBanner();
}

// Builds the body from the current state, or the refusal in its place. It can run at any time
// after launch(); before that there is no body and it does nothing.
void DepartmentWorklist::redraw() {
  if (!body_) return;
  drawnSignedIn_ = signedInNow();
  auto* outer = layout();
  // The scroll area was added first, so it stays item 0 with the refusal behind it.
  QWidget* scroll = outer->itemAt(0)->widget();
  if (refused_) {
    outer->removeWidget(refused_);
    refused_->deleteLater();
    refused_ = nullptr;
  }
  const EffectivePermissions permissions = shell_.permissions();
  if (!permissions.allows(setup_.permission)) {
    // Only the refusal: the reloads go on unseen.
    scroll->hide();
    refused_ = new PermissionRefused(setup_.permission, permissions, setup_.refusedAction);
    refused_->setObjectName(keyOf("refused"));
    outer->addWidget(refused_);
    return;
  }
  scroll->show();
  // Taken before the body is emptied and restored once the new list is in; the order matters,
  // since the page loses its height in between.
  const KeptPlace place(page_);
  // The table is rebuilt too: it keeps how far it was scrolled sideways, so
  // that a reload does not pull the actions out from under the pointer. A
  // table built a moment ago has not taken it yet.
  int sideways = 0;
  // A value still waiting wins over the bar. If a table at 300 is redrawn twice in one turn, the
  // second pass finds a new bar still at 0, and reading it would lose the 300.
  if (sideways_) {
    sideways = *sideways_;
  } else if (auto* old = body_->parentWidget()->findChild<TableFrame*>()) {
    sideways = old->horizontalScrollBar()->value();
  }
  clearLayout(body_);
  // While loading, list() does not go through listOf(), so these have to be reset here or they
  // could still refer to the table just removed.
  table_ = nullptr;
  tableHeader_ = nullptr;
  drawnRows_.clear();
  banner_ = new StalenessBanner(shell_.host().staleness());
  banner_->setObjectName(keyOf("staleness"));
  body_->addWidget(banner_);
  drawnTab_ = tab_;
  // The baseline update() compares with to decide whether the figures and tabs need replacing.
  drawnCounts_ = counts_;
  // Before the first read the counts are not known: the figures and tabs
  // come with the list the read brings, and the frame shows only the
  // progress indicator under the banner.
  figures_ = nullptr;
  tabs_ = nullptr;
  if (!loading_) {
    figures_ = figures();
    body_->addWidget(figures_);
    tabs_ = tabs();
    body_->addWidget(tabs_);
  }
  list_ = list();
  body_->addWidget(list_);
  place.restore();
  if (auto* table = body_->parentWidget()->findChild<TableFrame*>(); table && sideways > 0) {
    QPointer<TableFrame> kept(table);
    sideways_ = sideways;
    // The bar's range is known once the rows are laid out.
    QTimer::singleShot(0, this, [this, kept, sideways] {
      // From here the bar itself holds the position, so later redraws read it from there. The
      // pointer is checked because another redraw may have replaced the table meanwhile.
      sideways_.reset();
      if (kept) kept->horizontalScrollBar()->setValue(sideways);
    });
  }
}

void DepartmentWorklist::refreshBanner() {
  // With no banner drawn or the permission gone there is nothing to swap, so the whole screen is
  // drawn again.
  if (!banner_ || !shell_.permissions().allows(setup_.permission)) return redraw();
  const std::optional<Staleness> staleness = shell_.host().staleness();
  // A banner that would read the same stays: a new one lays the page out again.
  const auto* shown = qobject_cast<StalenessBanner*>(banner_);
  if (shown && shown->presentation() == presentStaleness(staleness)) return;
  auto* fresh = new StalenessBanner(staleness);
  fresh->setObjectName(keyOf("staleness"));
  delete body_->replaceWidget(banner_, fresh);
  banner_->deleteLater();
  banner_ = fresh;
}

QWidget* DepartmentWorklist::figures() {
  auto* strip = new QWidget;
  strip->setObjectName(keyOf("figures"));
  auto* layout = new FigureLayout(kFiguresInOneRowAbove, kFigureWidth, 12, strip);
  for (const WorklistFigure& f : setup_.figures) {
    const std::int64_t n = countOf(counts_, f.tab);
    const Argb colour = f.warns ? warningColour(n, f.colour) : f.colour;
    // The click handler needs its own copy of the filter, which it keeps for as long as the card
    // lives.
    const std::string tab = f.tab;
    auto* card = new FigureCard(f.label, QString::number(n), f.icon, colour, [this, tab] { go(tab); },
                                    keyOf("figure." + f.name));
    card->setProperty("colour", static_cast<qulonglong>(colour));
    layout->addWidget(card);
  }
  return strip;
}

QWidget* DepartmentWorklist::tabs() {
  std::vector<std::pair<std::string, QString>> options;
  for (const WorklistTab& t : setup_.tabs) {
    options.emplace_back(t.filter, qs(tabLabel(t.label.toStdString(), counts_, t.filter, t.counted)));
  }
  auto* control = new SegmentedControl(std::move(options));
  control->setObjectName(keyOf("tabs"));
  // Set before the signal is connected, so showing the current tab cannot be taken for a pick and
  // start a reload.
  control->setValue(tab_);
  connect(control, &SegmentedControl::changed, this, [this](const std::string& value) {
    // The control is rebuilt by the redraw this leads to.
    QTimer::singleShot(0, this, [this, value] { go(value); });
  });
  // Six segments are wider than a narrow window: they scroll sideways.
  auto* holder = new QWidget;
  holder->setObjectName(keyOf("tabsRow"));
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(control);
  row->addStretch(1);
  return new SidewaysScroll(holder);
}

QWidget* DepartmentWorklist::list() {
  if (!loading_) return listOf(rows());
  auto* card = new QFrame;
  card->setObjectName(keyOf("list"));
  card->setProperty("card", true);
  auto* column = new QVBoxLayout(card);
  auto* bar = new QProgressBar;
  bar->setObjectName(keyOf("loading"));
  // An equal minimum and maximum of 0 turns the bar into a busy indicator with no percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  column->setContentsMargins(24, 24, 24, 24);
  column->addWidget(bar, 0, Qt::AlignCenter);
  return card;
}

QWidget* DepartmentWorklist::listOf(std::vector<WorklistRow> rows) {
  auto* card = new QFrame;
  card->setObjectName(keyOf("list"));
  card->setProperty("card", true);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  // Reset before anything is built, because the empty list returns early; update() takes the
  // missing table as a sign that it needs a new card.
  table_ = nullptr;
  tableHeader_ = nullptr;
  drawnRows_.clear();
  std::vector<QWidget*> lines;
  lines.reserve(rows.size() + 1);
  // `same` is ignored here: a new card needs all its rows, and the old widgets go with the old
  // card.
  for (WorklistRow& r : rows) {
    QWidget* w = r.build(nullptr);
    drawnRows_[r.key] = w;
    lines.push_back(w);
  }
  if (lines.empty()) {
    QLabel* empty = plainLabel(tabInfo(tab_).empty);
    empty->setObjectName(keyOf("empty"));
    empty->setWordWrap(true);
    empty->setStyleSheet("color: " + hexOf(status::slate) + ";");
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(empty);
    return card;
  }
  tableHeader_ = new TableHeader(setup_.columns);
  // The header travels as the first line, in the same order update() later passes to setRows().
  lines.insert(lines.begin(), tableHeader_);
  auto* table = new TableFrame(kTableWidth, std::move(lines));
  table->setGivingWay(setup_.givingWay);
  table_ = table;
  column->addWidget(table);
  return card;
}

// --- Cells ---

QWidget* orderedCell(const std::string& requestedAt) {
  QString shown;
  if (!requestedAt.empty()) {
    // A time that does not parse leaves this cell blank instead of stopping the whole list from
    // being drawn.
    try {
      shown = qs(formatClock(parseTime(requestedAt)));
    } catch (const std::exception&) {
    }
  }
  return figureLabel(shown, 13, 500, colour::ink);
}

QWidget* patientCell(const std::string& name, const std::optional<std::string>& hospitalNumber, const QString& key,
                     std::function<void()> open) {
  auto* link = new WorklistLink(qs(name), std::move(open));
  link->setObjectName(key);
  // Ignored drops the name's own width from the layout, so a long name is cut instead of widening
  // the column.
  link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  std::vector<QWidget*> under;
  if (hospitalNumber && !hospitalNumber->empty()) under.push_back(new HospitalNumber(*hospitalNumber, 12, 600));
  QWidget* cell = worklistColumn(link, under);
  // The name takes the column's width, so it is cut there.
  static_cast<QVBoxLayout*>(cell->layout())->setAlignment(link, Qt::Alignment());
  return cell;
}

QWidget* requestCell(const std::string& name, bool urgent, const std::string& under) {
  auto* top = new QWidget;
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // One line, cut at its end when the column is narrow: a wrapped name
  // would be clipped by the row's height.
  auto* title = new ElidedLabel(qs(name));
  title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  title->setStyleSheet("font-weight: 600;");
  // The title takes no stretch and the space after it takes all of it, so the pill sits right
  // behind the name and not at the column's edge.
  row->addWidget(title, 0);
  if (urgent) row->addWidget(new Pill("Urgent", status::red), 0, Qt::AlignVCenter);
  row->addStretch(1);
  // Wrapped but held to two lines: with a line spacing of 15 the limit is 15 * 2 + 4 = 34 pixels,
  // and longer text is clipped.
  QLabel* by = worklistSlate(qs(under), 12);
  by->setWordWrap(true);
  by->setMaximumHeight(by->fontMetrics().lineSpacing() * 2 + 4);
  QWidget* cell = worklistColumn(top, {by});
  // The cast holds because worklistColumn() gives its cell a QVBoxLayout. Clearing the alignments
  // lets both lines use the full width, which the cutting and wrapping need.
  auto* column = static_cast<QVBoxLayout*>(cell->layout());
  column->setAlignment(top, Qt::Alignment());
  column->setAlignment(by, Qt::Alignment());
  return cell;
}

QWidget* paymentCell(PaymentState state) {
  return worklistColumn(new Pill(qs(paymentStateLabel(state)), paymentColour(state)), {});
}

QWidget* statusCell(const QString& label, Argb colour, const std::vector<QWidget*>& under) {
  return worklistColumn(new Pill(label, colour), under);
}

QWidget* criticalPill() {
  auto* pill = new Pill("Critical", status::red, Icon::of(Mark::errorOutline));
  pill->setObjectName("worklist.critical");
  return pill;
}

QWidget* actionsCell(const std::vector<RowAction>& actions, const std::function<void(const RowAction&)>& run) {
  auto* cell = new QWidget;
  auto* flow = new FlowLayout(cell, 4);
  flow->setContentsMargins(0, 0, 8, 0);
  for (const RowAction& a : actions) {
    QPushButton* b = nullptr;
    switch (a.kind) {
      case RowAction::Kind::primary:
        b = button(ButtonKind::tonal, qs(a.label), qs(a.key));
        break;
      case RowAction::Kind::danger:
        b = button(ButtonKind::filled, qs(a.label), qs(a.key));
        // Applied before the padding below, which is appended to whatever style sheet the button
        // has by then and so keeps this look.
        dangerLook(b);
        break;
      case RowAction::Kind::text:
        b = button(ButtonKind::text, qs(a.label), qs(a.key));
        break;
    }
    // Denser than a form's buttons: a row holds several.
    b->setStyleSheet(b->styleSheet() + " QPushButton { padding: 6px 12px; }");
    // Captures copies, since the caller's list of actions may be gone by the time of the click.
    // With the cell as context, the connection ends when the cell does.
    QObject::connect(b, &QPushButton::clicked, cell, [run, a] { run(a); });
    flow->addWidget(b);
  }
  return cell;
}

QWidget* worklistRow(const std::vector<std::pair<QWidget*, ColumnWidth>>& cells, std::optional<Argb> tint,
                     const QString& key, QWidget* in) {
  auto* holder = new QWidget(in);
  // Shown by the table once it is in place.
  if (in) holder->hide();
  holder->setObjectName(key);
  // The property keeps the full colour, while the line below is painted with the pale mix; an
  // untinted row has neither.
  if (tint) holder->setProperty("tint", static_cast<qulonglong>(*tint));
  // Built in its holder: a styled line moved into it would be styled again.
  auto* line = new TableLine(cells, tint ? std::optional<Argb>(overWhite(*tint, 0.05)) : std::nullopt, holder);
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(line);
  return holder;
}

}  // namespace morvanta::ui
