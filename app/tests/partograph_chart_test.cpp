/*
 * Checks the labour chart twice over: as a list of marks with exact places and colours, and as
 * painted pixels. partographMarks turns the examinations into lines, dots, labels and a band for a
 * given size; the tests work out the same places from the constants below and compare. painted()
 * then draws the real widget at that same size, so a mark's coordinates can be used to sample the
 * image. The last test leaves the drawing aside and counts when the widget takes a new list.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <memory>
#include <optional>

#include "clock/clock.h"
#include "features/maternity/partograph_chart.h"
#include "support/form_checks.h"

namespace morvanta {
namespace {

using Kind = ChartMark::Kind;

constexpr double W = 800, H = 340;
// The plot runs from x = 44 to 788, leaving 12 free on the right. The heart part is 108.8 high;
// the cervix part lies below it from 138.8 to 318, so CH is 179.2. These must match the chart's
// own layout, or nearly every place checked here is off.
constexpr double L = 44, PW = W - 56, FH = 0.32 * H, CT = FH + 30, CB = H - 22, CH = CB - CT;
const std::string kStart = "2026-12-19T06:00:00Z";

// Heart rates run from 80 at the bottom to 200 at the top: 200 gives y = 4, 80 gives 112.8 and
// 140, halfway, gives 58.4.
double yF(double r) { return 4 + (1 - (r - 80) / 120) * FH; }
// The cervix scale runs from 0 cm at CB up to 10 cm at CT; 5 cm gives 138.8 + 89.6 = 228.4.
double yC(double c) { return CT + (1 - c / 10) * CH; }

// An examination so many seconds after the start.
PartographEntry at(std::int64_t seconds, std::optional<std::int64_t> cervix, std::optional<std::int64_t> rate = {}) {
  PartographEntry e;
  e.at = formatTime(parseTime(kStart) + std::chrono::seconds(seconds));
  e.cervixCm = cervix;
  e.fetalHeartRate = rate;
  return e;
}

std::vector<ChartMark> marksOf(const std::vector<PartographEntry>& entries) {
  return partographMarks(entries, QSizeF(W, H));
}

// Colour tells the series and lines apart, since marks carry no name. The order of the marks is
// kept, which lets tests pick a stroke by its index.
std::vector<ChartMark> ofColour(const std::vector<ChartMark>& marks, Kind kind, const char* colour) {
  std::vector<ChartMark> out;
  for (const ChartMark& m : marks) {
    if (m.kind == kind && m.colour == QColor(colour)) out.push_back(m);
  }
  return out;
}

// The pointer leads into the vector passed in, so that vector must outlive it. Null means there is
// no such label.
const ChartMark* label(const std::vector<ChartMark>& marks, const QString& text) {
  for (const ChartMark& m : marks) {
    if (m.kind == Kind::label && m.text == text) return &m;
  }
  return nullptr;
}

// The places are sums of fractions worked out in two spots, so they are compared with a small
// tolerance.
bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6; }

// The chart at 800 by 340 on white, saved for a person to look at.
QImage painted(const std::vector<PartographEntry>& entries, const QString& name) {
  // Two charts share the list: one sits on a page for the saved picture, where margins shift it,
  // and one is rendered alone at exactly W by H so that pixels and marks line up.
  const auto list = std::make_shared<const std::vector<PartographEntry>>(entries);
  auto* shown = new PartographChart;
  shown->setEntries(list);
  auto page = test::whitePage(shown, static_cast<int>(W) + 24);
  EXPECT_TRUE(test::saveScreenshot(*page, name));
  PartographChart chart;
  chart.resize(static_cast<int>(W), static_cast<int>(H));
  chart.setEntries(list);
  QImage image(static_cast<int>(W), static_cast<int>(H), QImage::Format_ARGB32);
  image.fill(Qt::white);
  // DrawChildren without the window background leaves the white fill in place wherever the chart
  // paints nothing.
  chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QColor pixel(const QImage& image, QPointF p) { return image.pixelColor(p.toPoint()); }

TEST(PartographChartTest, OneExaminationSpansTwelveHoursWithBothLines) {
  const std::vector<ChartMark> m = marksOf({at(0, 5, 140)});
  // One examination at the start still gets the shortest span, 12 hours, with a label every two
  // hours.
  const double S = 12;
  const auto x = [&](double h) { return L + h * PW / S; };
  for (int j = 0; j <= 12; j += 2) EXPECT_NE(label(m, QString::number(j) + "h"), nullptr) << j;
  EXPECT_EQ(label(m, "14h"), nullptr);
  EXPECT_TRUE(near(label(m, "12h")->a, {x(12), CB + 10}));

  // The alert line climbs 1 cm an hour from the first examination: 5 cm at 0 h reaches 10 cm at 5
  // h.
  const auto alert = ofColour(m, Kind::line, "#F59E0B");
  ASSERT_EQ(alert.size(), 1u);
  EXPECT_TRUE(near(alert[0].a, {x(0), yC(5)}));
  EXPECT_TRUE(near(alert[0].b, {x(5), yC(10)}));
  EXPECT_EQ(alert[0].size, 2);
  // The action line is the same climb four hours later, from 4 h to 9 h.
  const auto action = ofColour(m, Kind::line, "#EF4444");
  ASSERT_EQ(action.size(), 1u);
  EXPECT_TRUE(near(action[0].a, {x(4), yC(5)}));
  EXPECT_TRUE(near(action[0].b, {x(9), yC(10)}));
  ASSERT_NE(label(m, "Alert"), nullptr);
  EXPECT_TRUE(near(label(m, "Alert")->a, {x(5) - 16, yC(10) - 8}));
  ASSERT_NE(label(m, "Action"), nullptr);
  EXPECT_TRUE(near(label(m, "Action")->a, {x(9) - 18, yC(10) + 9}));

  // The cross on the left axis at 5 cm, the dot violet at 140.
  const auto blue = ofColour(m, Kind::line, "#1E88E5");
  // A cross is two strokes, and a single examination has no neighbour to be joined to, so there
  // are two blue lines and no more.
  ASSERT_EQ(blue.size(), 2u);
  EXPECT_TRUE(near(blue[0].a, {L - 5, yC(5) - 5}));
  EXPECT_TRUE(near(blue[0].b, {L + 5, yC(5) + 5}));
  const auto dots = ofColour(m, Kind::dot, "#7C3AED");
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_TRUE(near(dots[0].a, {L, yF(140)}));
  EXPECT_DOUBLE_EQ(dots[0].size, 3.2);

  // Drawn as planned: the titles at their anchors, the band under all.
  EXPECT_TRUE(near(label(m, "Fetal heart (bpm)")->a, {48, 11}));
  EXPECT_TRUE(near(label(m, "Cervix (cm)")->a, {48, CT - 9}));
  // The band for 110 to 160 must be the first mark: marks painted after it stay visible on top.
  EXPECT_EQ(m.front().kind, Kind::band);
  EXPECT_TRUE(near(m.front().a, {L, yF(160)}));
  EXPECT_TRUE(near(m.front().b, {L + PW, yF(110)}));
  EXPECT_NEAR(m.front().colour.alphaF(), 0.08, 0.005);

  const QImage image = painted({at(0, 5, 140)}, "partograph-one-examination");
  EXPECT_GT(pixel(image, {L + 3, yC(5) + 3}).blue(), 150);  // on the cross's stroke
  const QColor amber = pixel(image, (alert[0].a + alert[0].b) / 2);
  // White has equal red and blue, so a wide gap between them shows that amber was painted at the
  // middle of the line.
  EXPECT_GT(amber.red() - amber.blue(), 80);
  const QColor dot = pixel(image, dots[0].a);
  EXPECT_GT(dot.blue(), 180);
  EXPECT_LT(dot.green(), 100);
}

TEST(PartographChartTest, TheSpanReachesTwoHoursPastTheLastExaminationInWholeMinutes) {
  struct Case {
    std::int64_t lastSeconds;
    int span;
  };
  // The last examination plus two hours is rounded up to a whole hour, and 12 is the least. 11 h
  // 40 min gives 13 h 40 min, so 14. At 10 h and 59 s the seconds are dropped and it stays at 12;
  // one full minute past 10 h makes 12 h 1 min, so 13.
  for (const Case& c : std::vector<Case>{{11 * 3600 + 40 * 60, 14}, {10 * 3600, 12}, {10 * 3600 + 59, 12},
                                         {10 * 3600 + 60, 13}}) {
    const std::vector<ChartMark> m = marksOf({at(0, 2), at(c.lastSeconds, 3)});
    // Labels stand on even hours only, so a span of 13 is looked up by its "12h".
    EXPECT_NE(label(m, QString::number(c.span - c.span % 2) + "h"), nullptr) << c.lastSeconds;
    int hourLines = 0;
    // An hour line is upright and starts at the top of the cervix part. A span of 12 has 13 of
    // them, 0 to 12, and the left axis makes 14.
    for (const ChartMark& k : m) hourLines += k.kind == Kind::line && k.a.x() == k.b.x() && k.a.y() == CT ? 1 : 0;
    EXPECT_EQ(hourLines, c.span + 1 + 1) << c.lastSeconds;  // every hour, and the left axis
  }
  painted({at(0, 2, 130), at(11 * 3600 + 40 * 60, 3, 150)}, "partograph-fourteen-hours");
}

TEST(PartographChartTest, TheLinesStartAtTheFirstExaminationPastThreeAndStopAtTheRightEdge) {
  // Never past 3 cm: crosses and the heart series, no lines.
  const std::vector<ChartMark> latent = marksOf({at(0, 2, 140), at(3600, 3, 150)});
  EXPECT_TRUE(ofColour(latent, Kind::line, "#F59E0B").empty());
  EXPECT_TRUE(ofColour(latent, Kind::line, "#EF4444").empty());
  EXPECT_EQ(label(latent, "Alert"), nullptr);
  EXPECT_EQ(ofColour(latent, Kind::line, "#1E88E5").size(), 5u);  // two crosses and the line between
  // Two rates are joined by one violet line; the dots are a different kind of mark.
  EXPECT_EQ(ofColour(latent, Kind::line, "#7C3AED").size(), 1u);
  painted({at(0, 2, 140), at(3600, 3, 150)}, "partograph-latent");

  // 4 cm at 9 h: the alert line to the right edge at 7 cm, no action line.
  const std::vector<PartographEntry> late = {at(0, 2), at(9 * 3600, 4)};
  // The span is 12 hours, as 9 + 2 falls short of it. From 4 cm at 9 h only three hours are left,
  // so the alert line is cut at 7 cm. The action line would start at 13 h, past the edge, and is
  // left out with its label.
  const std::vector<ChartMark> m = marksOf(late);
  const auto alert = ofColour(m, Kind::line, "#F59E0B");
  ASSERT_EQ(alert.size(), 1u);
  EXPECT_TRUE(near(alert[0].a, {L + 9 * PW / 12, yC(4)}));
  EXPECT_TRUE(near(alert[0].b, {L + PW, yC(7)}));
  EXPECT_TRUE(ofColour(m, Kind::line, "#EF4444").empty());
  EXPECT_NE(label(m, "Alert"), nullptr);
  EXPECT_EQ(label(m, "Action"), nullptr);
  painted(late, "partograph-alert-to-the-edge");
}

TEST(PartographChartTest, RatesAreClampedToTheBandAndRedOutsideTheNormalRange) {
  struct Case {
    std::int64_t rate;
    double y;
    const char* colour;
  };
  // Both ends of the normal range, 110 and 160, are still violet; 109 and 161 are red. 60 and 230
  // are drawn at the scale's ends, 80 and 200, and keep the red of their true value.
  const std::vector<Case> cases = {{60, yF(80), "#EF4444"},   {109, yF(109), "#EF4444"}, {110, yF(110), "#7C3AED"},
                                   {160, yF(160), "#7C3AED"}, {161, yF(161), "#EF4444"}, {230, yF(200), "#EF4444"}};
  std::vector<PartographEntry> entries;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    entries.push_back(at(static_cast<std::int64_t>(i) * 3600, std::nullopt, cases[i].rate));
  }
  const std::vector<ChartMark> m = marksOf(entries);
  std::vector<ChartMark> dots;
  for (const ChartMark& k : m) {
    if (k.kind == Kind::dot) dots.push_back(k);
  }
  ASSERT_EQ(dots.size(), cases.size());
  // Dots are compared with cases by index, so they must come in the order of the examinations.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_DOUBLE_EQ(dots[i].a.y(), cases[i].y) << cases[i].rate;
    EXPECT_EQ(dots[i].colour, QColor(cases[i].colour)) << cases[i].rate;
  }
  const QImage image = painted(entries, "partograph-heart-rates");
  // The red channel separates the two colours: 239 in the red, 124 in the violet.
  EXPECT_GT(pixel(image, dots[0].a).red(), 200);  // 60, red on the 80 line
  EXPECT_LT(pixel(image, dots[2].a).red(), 160);  // 110, violet
}

TEST(PartographChartTest, SecondsAreDroppedAndAnUnreadableOrMissingValueLeavesTheSeriesWhole) {
  // 59 s after the first: on the left axis too.
  const std::vector<ChartMark> early = marksOf({at(0, 4), at(59, 5)});
  const auto crosses = ofColour(early, Kind::line, "#1E88E5");
  ASSERT_EQ(crosses.size(), 5u);
  // The last stroke belongs to the second cross. It starts 5 left of its centre, so the centre is
  // on the axis itself: 59 s counts as minute 0.
  EXPECT_DOUBLE_EQ(crosses.back().a.x(), L - 5);

  // A row whose time does not read is left out; a blank cervix joins its
  // neighbours straight.
  PartographEntry foreign = at(3600, 9, 100);
  foreign.at = "yesterday, about noon";
  // The unreadable row holds values that would show if it were drawn: 9 cm would bend the line and
  // 100 would add a red dot.
  const std::vector<PartographEntry> entries = {at(0, 4, 140), foreign, at(2 * 3600, std::nullopt, 150),
                                                at(4 * 3600, 6, std::nullopt)};
  const std::vector<ChartMark> m = marksOf(entries);
  const auto blue = ofColour(m, Kind::line, "#1E88E5");
  // Two crosses of two strokes and a single join. The blank at 2 h neither breaks the line nor
  // adds a cross.
  ASSERT_EQ(blue.size(), 5u);
  EXPECT_TRUE(near(blue[2].a, {L, yC(4)}));  // the join, 0 h to 4 h
  EXPECT_TRUE(near(blue[2].b, {L + 4 * PW / 12, yC(6)}));
  EXPECT_EQ(ofColour(m, Kind::dot, "#EF4444").size(), 0u);  // the foreign 100 is not drawn
  // The last examination has no rate, so only 140 and 150 give dots.
  EXPECT_EQ(ofColour(m, Kind::dot, "#7C3AED").size(), 2u);
  painted(entries, "partograph-foreign-row");

  // Nothing at all for no entries, or none that read.
  foreign.at = "";
  // With no readable time there are no marks whatever, not even the band, axes or titles.
  EXPECT_TRUE(marksOf({}).empty());
  EXPECT_TRUE(marksOf({foreign}).empty());
  const QImage blank = painted({}, "partograph-empty");
  EXPECT_EQ(blank.pixelColor(400, 200), QColor(Qt::white));
  // This point would lie on the left axis, so white here means the axis was not painted either.
  EXPECT_EQ(blank.pixelColor(L, yC(5)), QColor(Qt::white));
}

TEST(PartographChartTest, ANewListRepaintsAndTheSameOneDoesNot) {
  PartographChart chart;
  EXPECT_EQ(chart.height(), PartographChart::kHeight);
  const auto list = std::make_shared<const std::vector<PartographEntry>>(std::vector{at(0, 5)});
  chart.setEntries(list);
  EXPECT_EQ(chart.generation(), 1u);
  // The same pointer again is taken as no change. The lists are const, so one already shown cannot
  // change behind the chart.
  chart.setEntries(list);
  EXPECT_EQ(chart.generation(), 1u);
  // Equal contents in a new list still count: it came from a reload.
  chart.setEntries(std::make_shared<const std::vector<PartographEntry>>(*list));
  EXPECT_EQ(chart.generation(), 2u);
}

}  // namespace
}  // namespace morvanta
