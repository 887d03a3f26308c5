/*
 * Builds a scrolling page once, in the constructor, and from then on refills it. refresh() takes a
 * snapshot of the shell model's dashboard, lays the day figures over its tiles, writes the texts
 * and ends in relayout(), which turns the viewport's width into a column count, a tile size and
 * the direction of header and panels. A resize of the viewport reaches relayout() through the
 * event filter, without reading the model again. The figure cards live as long as the screen and
 * are matched to the tiles by index, while exception and health rows are rebuilt when their data
 * differs from what was last drawn.
 */
#include "features/dashboard/dashboard_screen.h"

#include <algorithm>

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>

#include "features/shell/engine_shell_model.h"
#include "core/format.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline dashboard {

namespace {

constexpr int kMargin = 24;
constexpr int kQuoteWidth = 320;
// Compared with the page width less its margins, so the header is one row from a viewport of 900 +
// 2 * 24 = 948 pixels.
constexpr int kHeaderRowWidth = 900;

// A label inside a tappable card: the tap goes through to the card.
QLabel* plain(const QString& text = {}, const char* name = nullptr) {
  QLabel* label = plainLabel(text, name);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The bed icon leaves the switch and takes the last glyph. With no default case, a compiler that
// checks enum switches can point out a new icon left out here.
QString figureGlyph(FigureIcon icon) {
  switch (icon) {
    case FigureIcon::people:
      return "\u263B";
    case FigureIcon::payments:
      return "\u20A6";
    case FigureIcon::flask:
      return "\u2697";
    case FigureIcon::medication:
      return "\u271A";
    case FigureIcon::bed:
      break;
  }
  return "\u2302";
}

// A panel whose rows are filled on every refresh.
Panel* rowsPanel(const char* name, const QString& title, QVBoxLayout*& rows) {
  // The rows layout goes back to the caller through the reference: the fill methods empty and
  // refill it, while the panel around it stays.
  auto* body = new QWidget;
  rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  auto* panel = new Panel(title, body);
  panel->setObjectName(name);
  // The expanding spacer takes up spare height, so that the rows are not spread out when the panel
  // beside this one is taller.
  panel->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  return panel;
}

// A flat, full-width button holding a row of labels.
QPushButton* tappableRow(const char* name) {
  auto* row = new QPushButton;
  row->setObjectName(name);
  row->setFlat(true);
  row->setCursor(Qt::PointingHandCursor);
  row->setStyleSheet(
      "QPushButton { border: none; border-radius: 8px; background: transparent; padding: 0; text-align: left; }"
      "QPushButton:hover { background: " + hexOf(colour::wash) + "; }");
  return row;
}

// Colours the icon only. fillExceptions() picks the title's colour itself, so a high exception has
// an amber icon beside a red title.
Argb severityColour(ExceptionSeverity severity) {
  switch (severity) {
    case ExceptionSeverity::critical:
      return status::red;
    case ExceptionSeverity::high:
      return status::amber;
    case ExceptionSeverity::info:
      break;
  }
  return status::blue;
}

QString severityGlyph(ExceptionSeverity severity) {
  switch (severity) {
    case ExceptionSeverity::critical:
      return "\u2716";
    case ExceptionSeverity::high:
      return "\u26A0";
    case ExceptionSeverity::info:
      break;
  }
  return "\u2139";
}

// A muted row gets the colour used for borders, a pale dot, and fillHealth() makes its text faint
// as well.
Argb healthColour(HealthStatus s) {
  switch (s) {
    case HealthStatus::ok:
      return status::green;
    case HealthStatus::warning:
      return status::amber;
    case HealthStatus::critical:
      return status::red;
    case HealthStatus::muted:
      break;
  }
  return colour::rule;
}

}  // namespace

// QTextLayout finds the line breaks and each line's text is copied out, until the last permitted
// line takes all the text that is left and is elided. With lines = 3, the first two are kept as
// they break and the third starts at its own break and runs to the end of the text, shortened to
// the width. Shorter text gives fewer lines. The count must be at least 1: with 0 the comparison
// with lines - 1 never holds and nothing is cut.
QString cutToLines(const QString& text, const QFont& font, int width, int lines) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList kept;
  int shown = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Setting the width is what breaks the line: the length read below and the start of the next
    // line both depend on it.
    line.setLineWidth(width);
    if (shown == lines - 1) {
      // The rest of the whole text, not just of this line: what fits on the line alone would give
      // elidedText nothing to shorten, and no ellipsis would show.
      const QString rest = text.mid(line.textStart());
      kept << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
      ++shown;
      break;
    }
    // A line broken at a space keeps that space at its end, so it is trimmed before the hard line
    // breaks go in.
    kept << text.mid(line.textStart(), line.textLength()).trimmed();
    ++shown;
  }
  layout.endLayout();
  return kept.join('\n');
}

// The widgets start with empty texts and the refresh() at the end fills them, so everything the
// fill methods and relayout() touch has to exist before that call. The model is held by reference
// and must outlive the screen.
DashboardScreen::DashboardScreen(EngineShellModel& model, DrillAction drill, std::optional<DayFigures> day,
                                 QWidget* dailyBrief, QWidget* parent)
    : QWidget(parent), model_(model), drill_(std::move(drill)), day_(day) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setObjectName("dashboard.scroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Without a horizontal bar, content wider than the viewport is cut off, so the page depends on
  // relayout() to fit it to the width.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);
  content_ = new QWidget;
  content_->setObjectName("page");
  scroll_->setWidget(content_);
  // The layout follows the visible width, which a scroll bar coming or going
  // changes without resizing the screen.
  scroll_->viewport()->installEventFilter(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->setSpacing(kDashboardGap);

  // Header: greeting and overview, the date card, the quote card.
  header_ = new QBoxLayout(QBoxLayout::LeftToRight);
  auto* header = header_;
  header->setSpacing(kDashboardGap);
  auto* hello = new QVBoxLayout;
  hello->setSpacing(4);
  greeting_ = plain({}, "dashboard.greeting");
  greeting_->setStyleSheet("font-family: \"Plus Jakarta Sans\"; font-size: 26px; font-weight: 800;");
  greeting_->setWordWrap(true);
  overview_ = plain({}, "dashboard.overview");
  overview_->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 14px;");
  overview_->setWordWrap(true);
  hello->addWidget(greeting_);
  hello->addWidget(overview_);
  hello->addStretch(1);
  header->addLayout(hello, 1);

  auto* dateCard = new QFrame;
  dateCard->setObjectName("dashboard.date");
  dateCard->setProperty("card", true);
  auto* dateRow = new QHBoxLayout(dateCard);
  dateRow->setContentsMargins(16, 10, 16, 10);
  QLabel* calendar = plain("\u25A6");
  calendar->setStyleSheet(QString("color: %1; font-size: 22px; border: none;").arg(hexOf(status::blue)));
  auto* dateText = new QVBoxLayout;
  dateText->setSpacing(0);
  date_ = plain({}, "dashboard.dateText");
  date_->setStyleSheet("font-weight: 600; border: none;");
  clock_ = plain({}, "dashboard.clock");
  clock_->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; border: none;");
  dateText->addWidget(date_);
  dateText->addWidget(clock_);
  dateRow->addWidget(calendar);
  dateRow->addLayout(dateText);
  header->addWidget(dateCard, 0, Qt::AlignTop | Qt::AlignLeft);

  quoteCard_ = new QFrame;
  quoteCard_->setObjectName("dashboard.quote");
  quoteCard_->setProperty("card", true);
  quoteCard_->setMaximumWidth(kQuoteWidth);
  auto* quoteBox = new QVBoxLayout(quoteCard_);
  quoteBox->setContentsMargins(16, 10, 16, 10);
  // No word wrap on this label: its text arrives from cutToLines() with the line breaks already in
  // it.
  quoteText_ = plain({}, "dashboard.quoteText");
  quoteText_->setStyleSheet("font-style: italic; color: " + hexOf(colour::inkSoft) + "; border: none;");
  quoteBox->addWidget(quoteText_);
  header->addWidget(quoteCard_, 0, Qt::AlignTop | Qt::AlignLeft);
  column->addLayout(header);

  // The five figures.
  figures_ = new QWidget;
  figures_->setObjectName("dashboard.figures");
  figureGrid_ = new QGridLayout(figures_);
  figureGrid_->setContentsMargins(0, 0, 0, 0);
  figureGrid_->setSpacing(kDashboardGap);
  figureGrid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The cards take their id, icon and label from these constants once, and fillFigures() later
  // writes the model's values by position. Both lists must therefore keep the same order, or a
  // value would stand under another figure's label.
  for (const KpiTile& tile : dashboardFigureConstants()) {
    auto* button = new QPushButton;
    button->setObjectName(qs("figure." + tile.id));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        "QPushButton { background: " + hexOf(colour::white) + "; border: 1px solid " + hexOf(colour::rule) + "; border-radius: 12px; text-align: left; }"
        "QPushButton:hover { border-color: " + hexOf(colour::fieldBorder) + "; }");
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    QLabel* icon = plain(figureGlyph(tile.icon), "figure.icon");
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(
        QString("background: %1; color: " + hexOf(colour::white) + "; border-radius: 10px; font-size: 20px;").arg(hexOf(tile.colour)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // Value and caption stay empty here. fillFigures() finds them again by object name, so the
    // names have to match in both places.
    QLabel* value = plain({}, "figure.value");
    QLabel* label = plain(qs(tile.label), "figure.label");
    label->setStyleSheet("font-weight: 600;");
    label->setWordWrap(true);
    QLabel* caption = plain({}, "figure.caption");
    caption->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 11px;");
    caption->setWordWrap(true);
    texts->addWidget(value);
    texts->addWidget(label);
    texts->addWidget(caption);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    // The click handler outlives the loop, so it holds its own copy of the id and not a reference
    // into the tile.
    const std::string id = tile.id;
    connect(button, &QPushButton::clicked, this, [this, id] {
      if (drill_) drill_(id);
    });
    figureCards_.push_back(button);
  }
  column->addWidget(figures_);

  // The layout gives the card to the page as a child, so it is deleted with the screen. Null
  // leaves the place out.
  if (dailyBrief) column->addWidget(dailyBrief);

  // The two panels.
  panels_ = new QBoxLayout(QBoxLayout::LeftToRight);
  panels_->setSpacing(kDashboardGap);
  // The 7 to 5 shares apply while the panels are side by side; relayout() clears them when they
  // are stacked.
  panels_->addWidget(rowsPanel("dashboard.exceptions", "Critical & High Priority", exceptionRows_), 7);
  panels_->addWidget(rowsPanel("dashboard.health", "System Health", healthRows_), 5);
  column->addLayout(panels_);
  column->addStretch(1);

  refresh();
}

// A change goes through the whole refresh(), since the tiles are made anew from the model's
// figures with the day laid over them. Two empty values compare equal, so setting nothing over
// nothing does no work.
void DashboardScreen::setDayFigures(const std::optional<DayFigures>& day) {
  if (day == day_) return;
  day_ = day;
  refresh();
}

// The members are set first because the fill methods read those and not the model. relayout()
// comes last because the height of the tiles depends on the texts just written.
void DashboardScreen::refresh() {
  const DashboardData data = model_.dashboard();
  tiles_ = withDayFigures(data.figures, day_);
  exceptions_ = data.exceptions;
  health_ = data.health;

  EngineHost& host = model_.host();
  greeting_->setText(qs(model_.greeting()));
  overview_->setText(qs(overviewLine(host.branding().name)));
  // One reading serves both labels, so that the date and the time cannot fall on different sides
  // of midnight.
  const Instant now = host.clock().correctedNow();
  date_->setText(qs(formatLongDate(now)));
  clock_->setText(qs(formatClock(now)));
  quote_ = quoteCardText(host.branding().dailyQuote);
  fillQuote();
  fillFigures();
  fillExceptions();
  fillHealth();
  relayout();
}

void DashboardScreen::fillQuote() {
  quoteCard_->setVisible(quote_.has_value());
  // Without a quote the card is hidden and its old text stays in the label unseen; the value must
  // not be read past this point when it is empty.
  if (!quote_) return;
  const QMargins m = quoteCard_->layout()->contentsMargins();
  // The text gets the card's width less its side margins, 320 - 16 - 16 = 288 pixels, measured in
  // the label's own font, and at most three lines.
  quoteText_->setText(cutToLines(qs(*quote_), quoteText_->font(), kQuoteWidth - m.left() - m.right(), 3));
}

void DashboardScreen::fillFigures() {
  // Stops at the shorter list: a card without a tile keeps the text it had, and a tile without a
  // card is not shown.
  for (std::size_t i = 0; i < figureCards_.size() && i < tiles_.size(); ++i) {
    const FigureCardText text = figureCardText(tiles_[i]);
    QPushButton* cardButton = figureCards_[i];
    auto* value = cardButton->findChild<QLabel*>("figure.value");
    value->setText(qs(text.value));
    // A style sheet set again restyles the label even when it is the same.
    const QString style = QString("font-family: \"JetBrains Mono\"; font-size: 24px; font-weight: 700; color: %1;")
                              .arg(text.valueMuted ? hexOf(colour::faint) : hexOf(colour::ink));
    if (value->styleSheet() != style) value->setStyleSheet(style);
    cardButton->findChild<QLabel*>("figure.caption")->setText(qs(text.caption));
  }
}

void DashboardScreen::fillExceptions() {
  // A refresh after every change the engine reports: rows that read the same stay.
  if (exceptionsDrawn_ && *exceptionsDrawn_ == exceptions_) return;
  // This starts out unset, which is not the same as an empty list: the first call draws even with
  // no exceptions, and the line saying so appears.
  exceptionsDrawn_ = exceptions_;
  clearLayout(exceptionRows_);
  if (exceptions_.empty()) {
    auto* row = new QWidget;
    row->setObjectName("exceptions.none");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    QLabel* check = plain("\u2714");
    check->setStyleSheet(QString("color: %1; font-size: 18px; border: none;").arg(hexOf(status::green)));
    QLabel* text = plain("Nothing needs attention on this device right now.", "exceptions.noneText");
    text->setStyleSheet("color: " + hexOf(status::slate) + "; border: none;");
    line->addWidget(check);
    line->addWidget(text, 1);
    exceptionRows_->addWidget(row);
    return;
  }
  for (const ShellException& e : exceptions_) {
    QPushButton* row = tappableRow("exception.row");
    // The property makes the id readable on the widget; the click below uses its own copy.
    row->setProperty("drillId", qs(e.id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 6, 6, 6);
    line->setSpacing(8);
    const QString colour = hexOf(severityColour(e.severity));
    QLabel* icon = plain(severityGlyph(e.severity), "exception.icon");
    icon->setStyleSheet(QString("color: %1; font-size: 15px;").arg(colour));
    QLabel* title = plain(qs(e.title), "exception.title");
    title->setStyleSheet(
        QString("font-weight: 600; color: %1;").arg(e.severity == ExceptionSeverity::info ? hexOf(status::blue)
                                                                                          : hexOf(status::red)));
    auto* detail = new ElidedLabel(qs(" – " + e.detail));
    detail->setObjectName("exception.detail");
    // Made without plain(), so the attribute that sends the tap through to the row is set here.
    detail->setAttribute(Qt::WA_TransparentForMouseEvents);
    detail->setToolTip(qs(e.detail));
    // The detail follows the title directly.
    auto* words = new QHBoxLayout;
    words->setSpacing(0);
    words->addWidget(title);
    words->addWidget(detail, 1);
    line->addWidget(icon);
    line->addLayout(words, 1);
    if (e.time) {
      QLabel* time = plain(qs(formatClock(*e.time)), "exception.time");
      time->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
      line->addWidget(time);
    }
    const std::string id = e.id;
    connect(row, &QPushButton::clicked, this, [this, id] {
      if (drill_) drill_(id);
    });
    // A push button works out its size from its own text and icon, both empty here, and not from
    // the layout inside it. The minimum height keeps room for the labels.
    row->setMinimumHeight(32);
    exceptionRows_->addWidget(row);
  }
}

// Skips and rebuilds as fillExceptions() does, but an empty list leaves the panel without any row
// or message.
void DashboardScreen::fillHealth() {
  if (healthDrawn_ && *healthDrawn_ == health_) return;
  healthDrawn_ = health_;
  clearLayout(healthRows_);
  for (const HealthRow& h : health_) {
    QPushButton* row = tappableRow("health.row");
    row->setProperty("drillId", qs(h.id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 6, 6, 6);
    line->setSpacing(10);
    QLabel* dot = plain({}, "health.dot");
    // Ten by ten with a corner radius of 5 draws a full circle; change one and the other has to
    // follow.
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QString("background: %1; border-radius: 5px;").arg(hexOf(healthColour(h.status))));
    QLabel* label = plain(qs(h.label), "health.label");
    // The same width in each row lines up the texts that follow in one column.
    label->setFixedWidth(110);
    label->setStyleSheet("font-weight: 600;");
    auto* text = new ElidedLabel(qs(h.text));
    text->setObjectName("health.text");
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setStyleSheet(QString("color: %1;").arg(h.status == HealthStatus::muted ? hexOf(colour::faint) : hexOf(colour::ink)));
    line->addWidget(dot);
    line->addWidget(label);
    line->addWidget(text, 1);
    const std::string id = h.id;
    connect(row, &QPushButton::clicked, this, [this, id] {
      if (drill_) drill_(id);
    });
    row->setMinimumHeight(30);
    healthRows_->addWidget(row);
  }
}

// The resize is only observed, and the event goes on to the base class, so the viewport still
// handles it itself.
bool DashboardScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

// The grid is rearranged only when the column count changes, but the tile size is worked out on
// every call, because new texts can need another height at the same width.
void DashboardScreen::relayout() {
  // The width the figures and panels have: the visible page less its margins.
  const int width = std::max(0, scroll_->viewport()->width() - 2 * kMargin);
  // On a narrow screen the date and quote cards go under the greeting.
  header_->setDirection(width >= kHeaderRowWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // The count is a divisor below and the stretch loop covers five columns, so it has to lie
  // between 1 and 5. columns_ starts at 0, so the first call places the cards.
  const int columns = figureColumns(width);
  if (columns != columns_) {
    columns_ = columns;
    // This takes the cards out of the grid only. They stay children of the figures widget and are
    // placed again below.
    for (QPushButton* b : figureCards_) figureGrid_->removeWidget(b);
    // Columns no longer in use are reset too, as they would keep their stretch and take up width:
    // going from 5 to 3 sets columns 3 and 4 to 0.
    for (int c = 0; c < 5; ++c) figureGrid_->setColumnStretch(c, c < columns ? 1 : 0);
    for (std::size_t i = 0; i < figureCards_.size(); ++i) {
      // Fills row by row: with 3 columns the card at index 4 goes to row 4 / 3 = 1, column 4 % 3 =
      // 1.
      figureGrid_->addWidget(figureCards_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
  }
  const int tile = figureTileWidth(width);
  // A narrow tile wraps its label and caption: every tile grows to the
  // tallest one's text, so that nothing is cut and the rows stay even.
  int height = 92;
  for (QPushButton* b : figureCards_) {
    // Asks the layout inside the card, as the button's own size hint leaves the wrapped labels
    // out.
    if (b->layout()->hasHeightForWidth()) height = std::max(height, b->layout()->heightForWidth(tile));
  }
  // A second loop, because the common height is known only once each card has been measured.
  for (QPushButton* b : figureCards_) b->setFixedSize(tile, height);
  // Qualified because the member function of the same name would otherwise hide the free one.
  sideBySide_ = morvanta::panelsSideBySide(width);
  panels_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  panels_->setStretch(0, sideBySide_ ? 7 : 0);
  panels_->setStretch(1, sideBySide_ ? 5 : 0);
}

}  // namespace morvanta::dashboard
