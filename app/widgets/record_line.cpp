#include "widgets/record_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "support/plain_widgets.h"
#include "widgets/kit.h"

namespace morvanta {

RecordLine recordLine(const QString& key) {
  auto* row = new QWidget;
  row->setObjectName(key);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  line->addLayout(texts, 1);
  auto* right = new QWidget;
  auto* trailing = new FlowLayout(right, 6);
  line->addWidget(right, 0, Qt::AlignTop);
  return {row, texts, trailing};
}

QWidget* stackedLines(const std::vector<QWidget*>& lines, int spacing) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  for (QWidget* l : lines) column->addWidget(l);
  return body;
}

QLabel* wrappedText(const QString& text, const char* key, const QString& style) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

}  // namespace morvanta
