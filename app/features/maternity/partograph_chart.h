#pragma once

// The course of one labour: cervical dilatation against time with the alert
// and action lines, and above it the fetal heart rate over its normal band.
// It only draws; the lines are worked out afresh from every entry, never
// taken from the flags stored with them.
#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "maternity/maternity_rows.h"

namespace morvanta::inline maternity {

// One thing the chart draws, in the order drawn.
struct ChartMark {
  enum class Kind { band, line, dot, label };
  enum class Align { centre, left, right };
  Kind kind = Kind::line;
  QPointF a;  // a line's start, a band's top left, a dot's centre, a label's anchor
  QPointF b;  // a line's end, a band's bottom right
  QColor colour;
  double size = 0;  // a line's pen width, a dot's radius
  QString text;
  Align align = Align::centre;
};

// What the chart draws for the entries into that size; nothing for no
// entries. An entry whose time does not read is left out.
std::vector<ChartMark> partographMarks(const std::vector<PartographEntry>& entries, QSizeF size);

class PartographChart : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 340;
  using Entries = std::shared_ptr<const std::vector<PartographEntry>>;

  explicit PartographChart(QWidget* parent = nullptr);
  // Repaints only for a list it does not hold already: the screen hands a
  // new one each time it reloads.
  void setEntries(Entries entries);
  const Entries& entries() const { return entries_; }
  // Counts the lists handed over that were new.
  std::uint64_t generation() const { return generation_; }
  QSize sizeHint() const override { return {600, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Entries entries_;
  std::uint64_t generation_ = 0;
};

// Draws the marks; labels in 10.5 px at weight 600 on any device.
void paintChartMarks(QPainter& painter, const std::vector<ChartMark>& marks);

}  // namespace morvanta::maternity
