#include "support/plain_widgets.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace morvanta {

QLabel* plainLabel(const QString& text, const char* objectName) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  if (objectName) label->setObjectName(objectName);
  return label;
}

QWidget* stackedWidgets(const std::vector<QWidget*>& parts, int spacing) {
  auto* box = new QWidget;
  auto* c = new QVBoxLayout(box);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  for (QWidget* w : parts) c->addWidget(w);
  return box;
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A focused widget that hides hands the focus to the next one in the
      // chain, and the keys typed next land in some other field: the owner
      // holds it instead until the rebuilt field takes it back.
      QWidget* focused = w->window()->focusWidget();
      if (focused && (focused == w || w->isAncestorOf(focused))) {
        if (QWidget* owner = layout->parentWidget()) {
          owner->setFocus(Qt::OtherFocusReason);
        } else {
          focused->clearFocus();
        }
      }
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    if (QLayout* nested = item->layout()) clearLayout(nested);
    delete item;
  }
}

}  // namespace morvanta
