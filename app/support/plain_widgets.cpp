#include "support/plain_widgets.h"

#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace morvanta {

QLabel* plainLabel(const QString& text, const char* objectName) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  if (objectName) label->setObjectName(objectName);
  return label;
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    if (QLayout* nested = item->layout()) clearLayout(nested);
    delete item;
  }
}

}  // namespace morvanta
