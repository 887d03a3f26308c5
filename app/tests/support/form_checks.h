#pragma once

// What a test reads of a form as a person sees it, and a white page to show
// a component on for a screenshot.

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <initializer_list>
#include <memory>

#include "support/build_paths.h"
#include "theming/theme.h"
#include "widgets/components.h"

namespace morvanta::test {

// The message on show under the input of that key; empty when none.
inline QString messageUnder(QWidget* in, const QString& inputKey) {
  auto* l = in->findChild<QLabel*>(inputKey + ".error");
  return l && !l->isHidden() ? l->text() : QString();
}

// The sentence on the form's error line; empty when none.
inline QString errorLineOf(QWidget* in) {
  for (ErrorLine* e : in->findChildren<ErrorLine*>()) {
    if (!e->isHidden()) return e->error();
  }
  return {};
}

// The component shown on a white page as a panel would hold it.
inline std::unique_ptr<QWidget> whitePage(QWidget* content, int width) {
  auto holder = std::make_unique<QWidget>();
  auto* column = new QVBoxLayout(holder.get());
  column->addWidget(content);
  column->addStretch(1);
  applyTheme(holder.get());
  holder->setStyleSheet(holder->styleSheet() + " QWidget#whitePage { background: #FFFFFF; }");
  holder->setObjectName("whitePage");
  holder->resize(width, 10);
  holder->resize(width, holder->sizeHint().height());
  holder->show();
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  return holder;
}

// What the widget shows, once its layouts have settled, as "<name>.png" in
// the screenshots folder, for a person to look at; false when it cannot be saved.
inline bool saveScreenshot(QWidget& widget, const QString& name) {
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  QDir().mkpath(screenshotsDir());
  return widget.grab().save(QString(screenshotsDir()) + "/" + name + ".png");
}

// A dialog over its parent at each width, as "<name>-<width>.png".
inline void saveDialogAtWidths(QWidget& parent, QWidget& dialog, const QString& name, std::initializer_list<int> widths) {
  for (const int width : widths) {
    parent.resize(width, 900);
    parent.show();
    saveScreenshot(dialog, name + "-" + QString::number(width));
  }
}

}  // namespace morvanta::test
