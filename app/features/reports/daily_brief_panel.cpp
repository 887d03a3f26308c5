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

QWidget* tile(const ReportFigure& f, const BriefDrill& drill) {
  auto* t = new PressableFrame(drillOf(drill, f.label, f.eventIds));
  t->setObjectName(qs("brief.figure." + f.key));
  t->setFixedWidth(kTileWidth);
  t->setStyleSheet(QString("QFrame#%1 { background: " + hexOf(colour::paleWash) + "; border: 1px solid " + hexOf(colour::rule) + "; border-radius: 10px; }")
                       .arg(QString(t->objectName()).replace(".", "\\.")));
  auto* column = new QVBoxLayout(t);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(2);
  QLabel* value = figureLabel(qs(formatFigure(f)), 22, 700, colour::ink);
  value->setObjectName(qs("brief.value." + f.key));
  column->addWidget(value);
  QLabel* label = plainLabel(qs(f.label));
  label->setWordWrap(true);
  label->setStyleSheet("border: none; background: transparent;");
  QFont semi = label->font();
  semi.setWeight(QFont::DemiBold);
  label->setFont(semi);
  // A tile in a flow row is as tall as its hint: room for a label that wraps.
  label->setMinimumHeight(
      QFontMetrics(semi).boundingRect(QRect(0, 0, kTileWidth - 24, 1000), Qt::TextWordWrap, label->text()).height());
  column->addWidget(label);
  if (!f.note.empty()) {
    QLabel* note = plainLabel({});
    note->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 11px; border: none; background: transparent;");
    note->setText(cutToLines(qs(f.note), note->font(), kTileWidth - 24, 2));
    note->setToolTip(qs(f.note));
    column->addWidget(note);
  }
  return t;
}

}  // namespace

// --- The panel ---

DailyBriefPanel::DailyBriefPanel(const DailyBrief& brief, BriefDrill drill, std::function<void()> openReports,
                                 bool compact, QWidget* parent)
    : QFrame(parent) {
  setObjectName("brief.panel");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QWidget* trailing = nullptr;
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
  column->addWidget(attention(brief.attention, drill));
  for (const BriefSection& s : brief.sections) {
    if (!s.refused.empty()) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      row->addWidget(iconLabel(Icon::of(Mark::lock), qColour(colour::muted), 16), 0, Qt::AlignVCenter);
      row->addWidget(greyLine(s.refused, qs("brief.refused." + s.key), 13), 1);
      column->addLayout(row);
      continue;
    }
    if (s.figures.empty()) continue;
    if (!compact) {
      QLabel* title = plainLabel(qs(s.title), nullptr);
      title->setObjectName(qs("brief.section." + s.key));
      title->setStyleSheet("font-weight: 600;");
      column->addWidget(title);
    }
    auto* tiles = new QWidget;
    auto* flow = new FlowLayout(tiles, 10);
    for (const ReportFigure& f : s.figures) flow->addWidget(tile(f, drill));
    column->addWidget(tiles);
    if (!s.covers.empty()) column->addWidget(greyLine(s.covers, qs("brief.covers." + s.key)));
  }
  for (const std::string& note : brief.notes) {
    if (!note.empty()) column->addWidget(greyLine(note, "brief.note"));
  }
  outer->addWidget(new morvanta::Panel("Today at a glance", content, trailing, Icon::of(Mark::calendar)));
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
  redraw();
  reload();
}

void DailyBriefCard::reload() {
  guardedReload(this, [&] {
    // One load in flight and at most one waiting: a burst of notices reads once more, not once each.
    ++generation_;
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
  const unsigned mine = generation_;
  QPointer<DailyBriefCard> self(this);
  loop_.spawn<ReportsOutcome<DailyBrief>>(
      model_.dailyBriefInTurns(access_),
      [self, mine](ReportsOutcome<DailyBrief> out) {
        if (self) self->take(mine, std::move(out));
      },
      [self](const std::string& failure) {
        // Not a report's refusal: said at the foot, the brief in view stays.
        if (!self) return;
        self->inFlight_ = false;
        Snackbar::show(self, qs(failure));
        if (self->queued_) self->start();
      });
}

void DailyBriefCard::take(unsigned generation, ReportsOutcome<DailyBrief> outcome) {
  inFlight_ = false;
  // A newer load was asked for meanwhile: this answer is already out of date.
  if (generation == generation_) {
    ++taken_;
    brief_ = std::move(outcome.value);
    error_ = std::move(outcome.error);
    redraw();
    if (brief_ && dayFigures_) {
      if (const std::optional<DayFigures> day = dayFiguresOfBrief(*brief_)) dayFigures_(day->visits, day->revenueKobo);
    }
  }
  if (queued_) start();
}

void DailyBriefCard::redraw() {
  QWidget* next = nullptr;
  if (!brief_) {
    next = new Panel("Today at a glance", greyLine(error_ ? error_->message : kReading, "brief.loading", 13), nullptr,
                     Icon::of(Mark::calendar));
  } else if (brief_->refused) {
    next = new Panel("Today at a glance", greyLine(*brief_->refused, "brief.refused", 13), nullptr,
                     Icon::of(Mark::calendar));
  } else {
    next = new DailyBriefPanel(*brief_, drill_, openReports_, true);
  }
  replaceSlot(column_, shown_, next, 0);
}

}  // namespace morvanta::reports
