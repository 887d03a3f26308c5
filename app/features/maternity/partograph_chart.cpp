/*
 * Turns the entries of a labour into a flat list of marks and paints that list. partographMarks()
 * does the geometry from the entries and a size alone, without a painter, and adds the marks from
 * back to front: band, grid, alert and action lines, then the readings. paintChartMarks() only
 * translates marks into painter calls. PartographChart keeps the shared list of entries and works
 * the marks out again at each paint, so they follow the current size.
 */
#include "features/maternity/partograph_chart.h"

#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "features/maternity/maternity_lines.h"
#include "maternity/maternity_rules.h"
#include "theming/theme.h"

namespace morvanta::inline maternity {

namespace {

const QColor kSlate(hexOf(status::slate));
const QColor kGrid(hexOf(colour::fieldBorder));
const QColor kBand(hexOf(status::green));
const QColor kAmber(hexOf(status::amber));
const QColor kRed(hexOf(status::red));
const QColor kBlue(hexOf(status::blue));
const QColor kViolet(hexOf(status::purple));

// Room for the scale numbers, which end at x = 38, just left of the plot.
constexpr double kLeft = 44;
constexpr double kRightMargin = 12;
constexpr double kHairline = 0.6;
constexpr double kLabelPx = 10.5;

// Points into the caller's list, so it is good only while that list stays as it is.
struct Timed {
  const PartographEntry* entry;
  Instant at;
};

// Whole minutes after the start, in hours: seconds are dropped.
double hoursAfter(Instant start, Instant at) {
  // The cast cuts towards zero: 90 minutes 45 seconds count as 90 minutes, which is 1.5 hours.
  return static_cast<double>(std::chrono::duration_cast<std::chrono::minutes>(at - start).count()) / 60.0;
}

class Marks {
 public:
  std::vector<ChartMark> all;
  void line(QPointF a, QPointF b, const QColor& colour, double width) {
    all.push_back({ChartMark::Kind::line, a, b, colour, width, {}, ChartMark::Align::centre});
  }
  void dot(QPointF at, const QColor& colour, double radius) {
    all.push_back({ChartMark::Kind::dot, at, at, colour, radius, {}, ChartMark::Align::centre});
  }
  void label(const QString& text, QPointF at, const QColor& colour = kSlate,
             ChartMark::Align align = ChartMark::Align::centre) {
    all.push_back({ChartMark::Kind::label, at, at, colour, kLabelPx, text, align});
  }
};

}  // namespace

std::vector<ChartMark> partographMarks(const std::vector<PartographEntry>& entries, QSizeF size) {
  std::vector<Timed> timed;
  for (const PartographEntry& e : entries) {
    // A row from another machine whose time does not read is not drawn.
    if (const std::optional<Instant> at = readTime(e.at)) timed.push_back({&e, *at});
  }
  // Also reached when entries exist but none has a readable time; front() below needs at least
  // one.
  if (timed.empty()) return {};
  // Ordered by the stored text of the time; entries with the same text keep the order they came
  // in.
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& x, const Timed& y) { return x.entry->at < y.entry->at; });
  Instant t0 = timed.front().at;
  // The start is the earliest instant, not just the first row, since text order and time order can
  // differ. No entry then lies left of the plot.
  for (const Timed& t : timed) t0 = std::min(t0, t.at);
  double last = 0;
  for (const Timed& t : timed) last = std::max(last, hoursAfter(t0, t.at));

  const double W = size.width();
  const double H = size.height();
  const double PW = W - kLeft - kRightMargin;
  const double FH = 0.32 * H;
  // The gap between the two plots holds the cervix title, and the 22 px left below hold the hour
  // labels.
  const double CT = FH + 30;
  const double CB = H - 22;
  const double CH = CB - CT;
  // At least 12 hours, else two hours beyond the last entry, rounded up: a last entry at 3 h gives
  // 12, one at 10.5 h gives 13. Being whole, it puts the last hour line on the right edge.
  const double S = std::max(12.0, std::ceil(last + 2));
  const auto x = [&](double h) { return kLeft + h * PW / S; };
  // Rates beyond 80 to 200 are held at the edge of the scale, so 60 is drawn on the 80 line. At a
  // height of 340, FH is 108.8 and a rate of 140 lies at 4 + 0.5 * 108.8 = 58.4.
  const auto yF = [&](double r) { return 4 + (1 - (std::clamp(r, 80.0, 200.0) - 80) / 120) * FH; };
  // 10 cm is at the top and 0 at the bottom. At a height of 340, 4 cm lies at 138.8 + 0.6 * 179.2
  // = 246.32.
  const auto yC = [&](double c) { return CT + (1 - c / 10) * CH; };

  Marks m;
  QColor band = kBand;
  band.setAlphaF(0.08);
  // 160 comes first because a higher rate has a smaller y; the rectangle needs its top left before
  // its bottom right.
  m.all.push_back({ChartMark::Kind::band, QPointF(kLeft, yF(160)), QPointF(kLeft + PW, yF(110)), band, 0, {},
                   ChartMark::Align::centre});
  for (const int r : {80, 110, 140, 160, 200}) {
    m.line({kLeft, yF(r)}, {kLeft + PW, yF(r)}, kGrid, kHairline);
    m.label(QString::number(r), {38, yF(r)}, kSlate, ChartMark::Align::right);
  }
  for (int c = 0; c <= 10; ++c) {
    m.line({kLeft, yC(c)}, {kLeft + PW, yC(c)}, kGrid, kHairline);
    if (c % 2 == 0) m.label(QString::number(c), {38, yC(c)}, kSlate, ChartMark::Align::right);
  }
  for (int j = 0; j <= static_cast<int>(S); ++j) {
    m.line({x(j), CT}, {x(j), CB}, kGrid, kHairline);
    m.line({x(j), 4}, {x(j), 4 + FH}, kGrid, kHairline);
    if (j % 2 == 0) m.label(QString::number(j) + "h", {x(j), CB + 10});
  }
  m.line({kLeft, CT}, {kLeft, CB}, kSlate, 1);
  m.line({kLeft, CB}, {kLeft + PW, CB}, kSlate, 1);
  m.label("Fetal heart (bpm)", {48, 11}, kSlate, ChartMark::Align::left);
  m.label("Cervix (cm)", {48, CT - 9}, kSlate, ChartMark::Align::left);

  std::vector<PartographPoint> points;
  points.reserve(timed.size());
  // Every timed entry goes in, with or without a cervix reading.
  for (const Timed& t : timed) points.push_back({t.at, t.entry->cervixCm});
  const PartographLines lines = partographLines(std::move(points));
  if (lines.activeSince && lines.startCm) {
    const double a = hoursAfter(t0, *lines.activeSince);
    const double o = static_cast<double>(*lines.startCm);
    const double r = 10 - o;
    // The alert line climbs 1 cm an hour up to 10 cm or the right edge, whichever comes first.
    // From 4 cm at hour 2 on a 12-hour scale it ends at hour 8 and 10 cm; from 4 cm at hour 8 it
    // is cut at hour 12 and 8 cm.
    const QPointF alertEnd(x(std::min(a + r, S)), yC(o + std::min(r, S - a)));
    m.line({x(a), yC(o)}, alertEnd, kAmber, 2);
    // The same slope four hours later. For an active start at hour 6 and 4 cm on a 12-hour scale
    // it runs from hour 10 to the edge at hour 12, where it has reached 6 cm.
    const QPointF actionEnd(x(std::min(a + 4 + r, S)), yC(o + std::max(0.0, std::min(r, S - a - 4))));
    // Past the right edge both ends sit on it and nothing of the line shows.
    if (a + 4 < S) m.line({x(a + 4), yC(o)}, actionEnd, kRed, 2);
    m.label("Alert", alertEnd + QPointF(-16, -8), kAmber);
    if (a + 4 < S) m.label("Action", actionEnd + QPointF(-18, 9), kRed);
  }

  // Each curve joins a reading to the last one of its own kind, so an entry without a value does
  // not break the line.
  std::optional<QPointF> lastCervix, lastRate;
  for (const Timed& t : timed) {
    const double px = x(hoursAfter(t0, t.at));
    if (t.entry->cervixCm) {
      const QPointF p(px, yC(static_cast<double>(*t.entry->cervixCm)));
      if (lastCervix) m.line(*lastCervix, p, kBlue, 2);
      m.line(p + QPointF(-5, -5), p + QPointF(5, 5), kBlue, 2);
      m.line(p + QPointF(-5, 5), p + QPointF(5, -5), kBlue, 2);
      lastCervix = p;
    }
    if (t.entry->fetalHeartRate) {
      const std::int64_t rate = *t.entry->fetalHeartRate;
      const QPointF p(px, yF(static_cast<double>(rate)));
      if (lastRate) m.line(*lastRate, p, kViolet, 1.6);
      // The colour goes by the true rate, not the clamped height: 210 sits on the 200 line but is
      // red. 110 and 160 themselves still count as inside.
      m.dot(p, rate < 110 || rate > 160 ? kRed : kViolet, 3.2);
      lastRate = p;
    }
  }
  return m.all;
}

// The painter's font, pen and antialiasing stay changed afterwards, so a caller that goes on
// drawing must set its own or save the state first.
void paintChartMarks(QPainter& painter, const std::vector<ChartMark>& marks) {
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  // A font's pixel size is whole: 10.5 px goes as points at the device's own resolution.
  const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
  // At 96 dpi this is 10.5 * 72 / 96 = 7.875 points. A device that reports no resolution is taken
  // as 96 dpi.
  font.setPointSizeF(kLabelPx * 72.0 / (dpi > 0 ? dpi : 96));
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  for (const ChartMark& mark : marks) {
    switch (mark.kind) {
      case ChartMark::Kind::band:
        painter.fillRect(QRectF(mark.a, mark.b), mark.colour);
        break;
      case ChartMark::Kind::line: {
        QPen pen(mark.colour, mark.size);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(mark.a, mark.b);
        break;
      }
      case ChartMark::Kind::dot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark.colour);
        painter.drawEllipse(mark.a, mark.size, mark.size);
        painter.setBrush(Qt::NoBrush);
        break;
      case ChartMark::Kind::label: {
        // The text goes into a box 400 px wide whose right edge, left edge or middle is the
        // anchor. The width only leaves room: a right-aligned number at x = 38 has a box starting
        // at -362.
        constexpr double kReach = 400;
        QRectF box;
        int flags = Qt::AlignVCenter | Qt::TextSingleLine;
        switch (mark.align) {
          case ChartMark::Align::right:
            box = QRectF(mark.a.x() - kReach, mark.a.y() - 20, kReach, 40);
            flags |= Qt::AlignRight;
            break;
          case ChartMark::Align::left:
            box = QRectF(mark.a.x(), mark.a.y() - 20, kReach, 40);
            flags |= Qt::AlignLeft;
            break;
          case ChartMark::Align::centre:
            box = QRectF(mark.a.x() - kReach / 2, mark.a.y() - 20, kReach, 40);
            flags |= Qt::AlignHCenter;
            break;
        }
        painter.setPen(mark.colour);
        painter.drawText(box, flags, mark.text);
        break;
      }
    }
  }
}

PartographChart::PartographChart(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PartographChart::setEntries(Entries entries) {
  // Compares the pointers, not the contents: a new list with equal entries still counts as new and
  // repaints.
  if (entries == entries_) return;
  entries_ = std::move(entries);
  ++generation_;
  update();
}

void PartographChart::paintEvent(QPaintEvent*) {
  if (!entries_ || entries_->empty()) return;
  // Nothing may escape a paint: what cannot be drawn is left blank.
  try {
    // The marks are ready before the painter is opened, so a failure in the geometry leaves
    // nothing half drawn.
    const std::vector<ChartMark> marks = partographMarks(*entries_, size());
    QPainter painter(this);
    paintChartMarks(painter, marks);
  } catch (...) {
  }
}

}  // namespace morvanta::maternity
