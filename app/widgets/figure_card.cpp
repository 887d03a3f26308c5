#include "widgets/figure_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

FigureCard::FigureCard(const QString& label, const QString& value, Icon icon, Argb colour,
                               std::function<void()> onTap, const QString& key, QWidget* parent)
    : QFrame(parent), onTap_(std::move(onTap)) {
  setObjectName(key);
  setProperty("card", true);
  if (onTap_) setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  auto* square = new QLabel;
  square->setFixedSize(40, 40);
  square->setAlignment(Qt::AlignCenter);
  square->setPixmap(iconPixmap(icon, Qt::white, 20));
  square->setStyleSheet("QLabel { background: " + hexOf(colour) + "; border-radius: 10px; border: none; }");
  row->addWidget(square, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* shown = figureLabel(value, 22, 700, colour::ink);
  shown->setObjectName("figure.value");
  auto* name = new QLabel(label);
  name->setObjectName("figure.label");
  name->setTextFormat(Qt::PlainText);
  // A long label takes a second line rather than losing its end.
  name->setWordWrap(true);
  name->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; border: none;");
  column->addWidget(shown);
  column->addWidget(name);
  row->addLayout(column, 1);
}

void FigureCard::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  QFrame::mouseReleaseEvent(event);
}

QWidget* figureStrip(const std::vector<FigureCard*>& figures, bool wide, const QString& key) {
  auto* box = new QWidget;
  box->setObjectName(key);
  box->setProperty("wide", wide);
  if (wide) {
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    for (FigureCard* f : figures) row->addWidget(f, 1);
  } else {
    auto* flow = new FlowLayout(box, 16);
    flow->setContentsMargins(0, 0, 0, 0);
    for (FigureCard* f : figures) {
      f->setFixedWidth(280);
      flow->addWidget(f);
    }
  }
  return box;
}

}  // namespace morvanta::ui
