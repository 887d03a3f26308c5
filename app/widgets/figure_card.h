#pragma once

#include <QFrame>

#include <functional>
#include <vector>

#include "host/facility_branding.h"
#include "widgets/icons.h"

namespace morvanta::inline ui {

// A headline count: a coloured square with the icon beside the value and
// its label; with a tap callback the card runs it when pressed.
class FigureCard : public QFrame {
  Q_OBJECT
 public:
  FigureCard(const QString& label, const QString& value, Icon icon, Argb colour, std::function<void()> onTap,
                 const QString& key, QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
};

// The figures in one row in equal parts when wide, else wrapping, each 280
// logical pixels wide; "wide" is kept as a property of the box for a test.
QWidget* figureStrip(const std::vector<FigureCard*>& figures, bool wide, const QString& key);

}  // namespace morvanta::ui
