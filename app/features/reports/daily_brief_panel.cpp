/*
 * Draws a daily brief as a column of attention lines, figure tiles by section and notes, and keeps
 * the dashboard's copy of it current. The card reads a brief on the engine loop; take() stores the
 * answer, redraw() offers it to the panel on show through update(), and a new panel is built only
 * when update() says no. update() reaches labels through `tiles_` and `covers_`, which are indexed
 * like the brief's own sections and figures, so sameShape() has to hold before any of them is
 * touched.
 */
#include "features/reports/daily_brief_panel.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/reports/daily_brief_rules.h"
#include "features/reports/engine_reports_model.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline reports {
namespace {

constexpr int kTileWidth = 168;

QLabel* greyLine(const std::string& text, const QString& key, int size = 12) {
  QLabel* l = plainLabel(qs(text));
  l->setObjectName(key);
  l->setWordWrap(true);
  l->setStyleSheet(QString("color: " + hexOf(colour::muted) + "; font-size: %1px; border: none;").arg(size));
  return l;
}

// An empty function comes back when there is nothing to open. Otherwise the title and ids are
// copied into the closure, because the press may come long after the brief that listed them has
// been replaced.
std::function<void()> drillOf(const BriefDrill& drill, const std::string& title, const std::vector<std::string>& ids) {
  if (!drill || ids.empty()) return {};
  return [drill, title, ids] { drill(title, ids); };
}

QWidget* attention(const std::vector<ReportException>& list, const BriefDrill& drill) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (list.empty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(iconLabel(Icon::of(Mark::checkCircle), QColor(hexOf(status::green)), 16));
    row->addWidget(plainLabel("Nothing needs attention today.", "brief.nothing"), 1);
    column->addLayout(row);
    return box;
  }
  // Severities other than critical and high keep the blue information mark set first, so a
  // severity added later is still drawn.
  for (const ReportException& e : list) {
    Argb colour = status::blue;
    Icon icon = Icon::of(Mark::info);
    if (e.severity == ReportSeverity::critical) {
      colour = status::red;
      icon = Icon::of(Mark::errorOutline);
    } else if (e.severity == ReportSeverity::high) {
      colour = status::amber;
      icon = Icon::text("\u26A0");
    }
    auto* line = new PressableFrame(drillOf(drill, e.title, e.eventIds));
    line->setObjectName(qs("brief.exception." + e.code));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    row->addWidget(iconLabel(icon, QColor(hexOf(colour)), 16), 0, Qt::AlignTop);
    auto* texts = new QHBoxLayout;
    texts->setSpacing(0);
    QLabel* title = plainLabel(qs(e.title));
    title->setStyleSheet(QString("color: %1; font-weight: 700;").arg(hexOf(colour)));
    texts->addWidget(title, 0, Qt::AlignTop);
    QLabel* text = plainLabel(qs(" \u2013 " + e.text));
    text->setWordWrap(true);
    texts->addWidget(text, 1);
    row->addLayout(texts, 1);
    column->addWidget(line);
  }
  return box;
}

// A tile in a flow row is as tall as its hint: the label's height leaves room
// for a label that wraps. Both measure in the font the label had when it was
// made: its style sheet, applied when it is first shown, may change the font
// it reports.
void setTileLabel(QLabel* label, const QFont& font, const std::string& text) {
  label->setText(qs(text));
  // The text has 144 pixels to wrap in: the tile's 168 less the column's margins of 12 on either
  // side. The height of 1000 only gives the measurement room to grow downwards. A change to the
  // margins in tile() has to be made here and in setTileNote() too.
  label->setMinimumHeight(
      QFontMetrics(font).boundingRect(QRect(0, 0, kTileWidth - 24, 1000), Qt::TextWordWrap, label->text()).height());
}

void setTileNote(QLabel* note, const QFont& font, const std::string& text) {
  // The note on the tile may be cut, so the tooltip carries the whole text.
  note->setText(cutToLines(qs(text), font, kTileWidth - 24, 2));
  note->setToolTip(qs(text));
}

// A figure with events behind it shows the hand over its tile; the press
// opens the events the tile shows when it comes, and nothing without any.
void setTileEvents(QWidget* tile, const ReportFigure& f) {
  if (f.eventIds.empty()) {
    tile->unsetCursor();
  } else {
    tile->setCursor(Qt::PointingHandCursor);
  }
}

QWidget* tile(const ReportFigure& f, std::function<void()> press, DailyBriefPanel::Tile& parts) {
  // Read before `press` is moved into the frame, since a moved-from function can no longer be
  // relied on to say whether it was set.
  const bool presses = static_cast<bool>(press);
  auto* t = new PressableFrame(std::move(press));
  parts.frame = t;
  if (presses) setTileEvents(t, f);
  t->setObjectName(qs("brief.figure." + f.key));
  t->setFixedWidth(kTileWidth);
  // Object names here contain dots, which a style sheet selector would read as the start of a
  // class name. Escaped, "brief.figure.visits" becomes "brief\.figure\.visits" and the rule
  // matches this frame alone, not the labels inside it, which are QFrames as well.
  t->setStyleSheet(QString("QFrame#%1 { background: " + hexOf(colour::paleWash) + "; border: 1px solid " + hexOf(colour::rule) + "; border-radius: 10px; }")
                       .arg(QString(t->objectName()).replace(".", "\\.")));
  auto* column = new QVBoxLayout(t);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(2);
  parts.value = figureLabel(qs(formatFigure(f)), 22, 700, colour::ink);
  parts.value->setObjectName(qs("brief.value." + f.key));
  column->addWidget(parts.value);
  QLabel* label = plainLabel({});
  label->setWordWrap(true);
  label->setStyleSheet("border: none; background: transparent;");
  // The semi-bold font is set on the label and also kept in `parts`, so that a later
  // setTileLabel() measures with the same weight as this first one.
  QFont semi = label->font();
  semi.setWeight(QFont::DemiBold);
  label->setFont(semi);
  parts.label = label;
  parts.labelFont = semi;
  setTileLabel(label, semi, f.label);
  column->addWidget(label);
  // Without a note no label is made and `parts.note` stays null. A note that appears later
  // therefore needs a new panel, which sameShape() sees to.
  if (!f.note.empty()) {
    QLabel* note = plainLabel({});
    note->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 11px; border: none; background: transparent;");
    parts.note = note;
    parts.noteFont = note->font();
    setTileNote(note, parts.noteFont, f.note);
    column->addWidget(note);
  }
  return t;
}

// Whether a panel drawn for `drawn` can show `next` by new texts alone.
bool sameShape(const DailyBrief& drawn, const DailyBrief& next) {
  // Section counts are compared first, so the loop below can index both briefs with one counter.
  // Differences in values, labels, event ids, attention and the wording of notes under figures are
  // left out on purpose: update() can write those into the widgets that exist.
  if (drawn.refused != next.refused || drawn.day != next.day || drawn.notes != next.notes ||
      drawn.sections.size() != next.sections.size()) {
    return false;
  }
  for (std::size_t s = 0; s < drawn.sections.size(); ++s) {
    const BriefSection& a = drawn.sections[s];
    const BriefSection& b = next.sections[s];
    if (a.key != b.key || a.title != b.title || a.refused != b.refused || a.covers.empty() != b.covers.empty() ||
        a.figures.size() != b.figures.size()) {
      return false;
    }
    for (std::size_t f = 0; f < a.figures.size(); ++f) {
      const ReportFigure& x = a.figures[f];
      const ReportFigure& y = b.figures[f];
      // Only the presence of a note counts. A note going from "a" to "b" keeps the shape; one
      // going from "" to "b" does not, as there is no label to write it in.
      if (x.key != y.key || x.note.empty() != y.note.empty()) return false;
    }
  }
  return true;
}

}  // namespace

// --- The panel ---

DailyBriefPanel::DailyBriefPanel(const DailyBrief& brief, BriefDrill drill, std::function<void()> openReports,
                                 bool compact, QWidget* parent)
    : QFrame(parent), brief_(brief), drill_(std::move(drill)) {
  setObjectName("brief.panel");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QWidget* trailing = nullptr;
  // The corner of the panel holds either the way to all reports or the brief's day, so the day is
  // not shown where the button is.
  if (openReports) {
    QPushButton* all = button(ButtonKind::text, "All reports", "brief.openReports");
    connect(all, &QPushButton::clicked, this, [openReports] { openReports(); });
    trailing = all;
  } else {
    trailing = greyLine(brief.day, "brief.day");
  }
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column_ = column;
  attention_ = attention(brief.attention, drill_);
  column->addWidget(attention_);
  // Both lists get an entry for every section before the loop starts, because the loop skips some.
  // With sections A (refused) and B (two figures), `tiles_[0]` stays empty and `tiles_[1]` holds
  // two, so positions still match the brief's.
  tiles_.resize(brief.sections.size());
  covers_.assign(brief.sections.size(), nullptr);
  for (std::size_t at = 0; at < brief.sections.size(); ++at) {
    const BriefSection& s = brief.sections[at];
    if (!s.refused.empty()) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      row->addWidget(iconLabel(Icon::of(Mark::lock), qColour(colour::muted), 16), 0, Qt::AlignVCenter);
      row->addWidget(greyLine(s.refused, qs("brief.refused." + s.key), 13), 1);
      column->addLayout(row);
      continue;
    }
    // A section without figures shows neither title nor covering line, and its entry in `covers_`
    // stays null even when the brief has a text for it.
    if (s.figures.empty()) continue;
    if (!compact) {
      QLabel* title = plainLabel(qs(s.title), nullptr);
      title->setObjectName(qs("brief.section." + s.key));
      title->setStyleSheet("font-weight: 600;");
      column->addWidget(title);
    }
    auto* tiles = new QWidget;
    auto* flow = new FlowLayout(tiles, 10);
    for (std::size_t i = 0; i < s.figures.size(); ++i) {
      const ReportFigure& f = s.figures[i];
      std::function<void()> press;
      if (drill_) {
        // The press keeps positions, not the figure, and looks the figure up in `brief_` when it
        // comes. After update() has replaced `brief_` it thus opens the new events under the new
        // label. The positions stay valid because update() accepts only a brief with the same
        // sections and figures.
        press = [this, at, i] {
          const ReportFigure& now = brief_.sections[at].figures[i];
          if (!now.eventIds.empty()) drill_(now.label, now.eventIds);
        };
      }
      Tile made;
      flow->addWidget(tile(f, std::move(press), made));
      // Appended in figure order, which lets update() find a figure's tile by the figure's own
      // index.
      tiles_[at].push_back(made);
    }
    column->addWidget(tiles);
    if (!s.covers.empty()) {
      covers_[at] = greyLine(s.covers, qs("brief.covers." + s.key));
      column->addWidget(covers_[at]);
    }
  }
  for (const std::string& note : brief.notes) {
    if (!note.empty()) column->addWidget(greyLine(note, "brief.note"));
  }
  outer->addWidget(new morvanta::Panel("Today at a glance", content, trailing, Icon::of(Mark::calendar)));
}

bool DailyBriefPanel::update(const DailyBrief& brief) {
  // Checked before anything is written, so a refusal leaves the panel exactly as it was.
  if (!sameShape(brief_, brief)) return false;
  // The list of what needs attention is short: drawn again when it changed.
  if (brief.attention != brief_.attention) replaceSlot(column_, attention_, attention(brief.attention, drill_), 0);
  for (std::size_t at = 0; at < brief.sections.size(); ++at) {
    const BriefSection& was = brief_.sections[at];
    const BriefSection& now = brief.sections[at];
    // A section refused or without figures has no tiles.
    for (std::size_t i = 0; i < tiles_[at].size(); ++i) {
      const ReportFigure& a = was.figures[i];
      const ReportFigure& b = now.figures[i];
      const Tile& t = tiles_[at][i];
      // The cursor matters only when events come or go. From three events to five nothing is
      // needed here, since the press reads `brief_` anyway. Without a drill the tile never had a
      // hand to begin with.
      if (a.eventIds.empty() != b.eventIds.empty() && drill_) setTileEvents(t.frame, b);
      // The printed texts are compared rather than the values, so a change that formats the same
      // leaves the label alone.
      if (formatFigure(a) != formatFigure(b)) t.value->setText(qs(formatFigure(b)));
      if (a.label != b.label) setTileLabel(t.label, t.labelFont, b.label);
      if (t.note && a.note != b.note) setTileNote(t.note, t.noteFont, b.note);
    }
    if (covers_[at] && was.covers != now.covers) covers_[at]->setText(qs(now.covers));
  }
  // Replaced last: the comparisons above need the old brief, and the tiles' presses read the new
  // one from here on.
  brief_ = brief;
  return true;
}

// --- The card ---

DailyBriefCard::DailyBriefCard(EngineReportsModel& model, EngineLoop& loop, BriefAccess access, BriefDrill drill,
                               std::function<void()> openReports, DayFiguresAction dayFigures, QWidget* parent)
    : QWidget(parent),
      model_(model),
      loop_(loop),
      access_(std::move(access)),
      drill_(std::move(drill)),
      openReports_(std::move(openReports)),
      dayFigures_(std::move(dayFigures)) {
  setObjectName("brief.card");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  reloadOn(&model_, &EngineReportsModel::changed, this, &DailyBriefCard::reload);
  // Drawn once before the first read, so the card shows the reading line instead of an empty space
  // until an answer comes.
  redraw();
  reload();
}

void DailyBriefCard::reload() {
  guardedReload(this, [&] {
    // One load in flight and at most one waiting: a burst of notices reads once more, not once each.
    ++generation_;
    // Suppose load 1 is in flight and three more notices arrive: `generation_` goes from 1 to 4
    // and `queued_` is set once. When load 1 ends its answer is dropped as out of date, and a
    // single further load starts with number 4.
    if (inFlight_) {
      queued_ = true;
      return;
    }
    start();
  });
}

void DailyBriefCard::start() {
  inFlight_ = true;
  queued_ = false;
  ++loads_;
  // The number is fixed when the load starts; take() compares it with `generation_` to learn
  // whether another was asked for since.
  const unsigned mine = generation_;
  // A QPointer turns null when the card is destroyed, so an answer that arrives after that finds
  // no card and does nothing.
  QPointer<DailyBriefCard> self(this);
  loop_.spawn<ReportsOutcome<DailyBrief>>(
      model_.dailyBriefInTurns(access_),
      [self, mine](ReportsOutcome<DailyBrief> out) {
        if (self) self->take(mine, std::move(out));
      },
      [self](const std::string& failure) {
        // Not a report's refusal: said at the foot, the brief in view stays.
        if (!self) return;
        // Lowered before the queued load starts, because start() raises it again. `brief_` and
        // `error_` are not touched on this path.
        self->inFlight_ = false;
        Snackbar::show(self, qs(failure));
        if (self->queued_) self->start();
      });
}

void DailyBriefCard::take(unsigned generation, ReportsOutcome<DailyBrief> outcome) {
  // Every answer ends the load, even one that is then dropped; left raised, the flag would make
  // each later reload() wait for good.
  inFlight_ = false;
  // A newer load was asked for meanwhile: this answer is already out of date.
  if (generation == generation_) {
    ++taken_;
    // Value and error are replaced together. An outcome without a value therefore takes the old
    // brief out of view, and redraw() shows the error's message in its place, unlike a failure in
    // start(), which keeps the brief.
    brief_ = std::move(outcome.value);
    error_ = std::move(outcome.error);
    redraw();
    if (brief_ && dayFigures_) {
      // A refused brief gives no day figures, so the callback is not called and no zeros are
      // handed on as if they were the day's takings.
      if (const std::optional<DayFigures> day = dayFiguresOfBrief(*brief_)) dayFigures_(day->visits, day->revenueKobo);
    }
  }
  // `queued_` is set only by a reload() that also raised `generation_`, so this load replaces an
  // answer that was just dropped.
  if (queued_) start();
}

void DailyBriefCard::redraw() {
  // A brief read again, most often after a sync pass, changes a few figures:
  // the panel on show takes them in place.
  if (brief_ && !brief_->refused) {
    // The cast gives null when nothing is shown yet or when a plain panel with the reading, error
    // or refusal line is; both cases go on to build anew, as does a brief of another shape.
    if (auto* panel = qobject_cast<DailyBriefPanel*>(shown_); panel && panel->update(*brief_)) return;
  }
  QWidget* next = nullptr;
  // An error is shown only while there is no brief; with neither, the reading line stands.
  if (!brief_) {
    next = new Panel("Today at a glance", greyLine(error_ ? error_->message : kReading, "brief.loading", 13), nullptr,
                     Icon::of(Mark::calendar));
  } else if (brief_->refused) {
    next = new Panel("Today at a glance", greyLine(*brief_->refused, "brief.refused", 13), nullptr,
                     Icon::of(Mark::calendar));
  } else {
    // The card asks for the compact form, which leaves out the section titles.
    next = new DailyBriefPanel(*brief_, drill_, openReports_, true);
  }
  replaceSlot(column_, shown_, next, 0);
}

}  // namespace morvanta::reports
