#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>

#include "build_paths.h"
#include "engine_window.h"

namespace morvanta::runner {
namespace {

// Coming back to the window, from another program or a dialog, the keyboard is
// where it was: in the field the user was typing in. Only a window with nothing
// of the view's holding it gives it to the view.
TEST(EngineWindow, ActivationLeavesTheKeyboardInTheViewsField) {
  EngineWindow window(test::probeLib(), {});
  ASSERT_TRUE(window.createAt("probe", WindowGeometry{10, 10, 640, 480}));
  const QList<QWidget*> children = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(children.size(), 1);
  QWidget* view = children.front();
  auto* field = new QLineEdit(view);
  window.show();
  QCoreApplication::processEvents();

  QEvent activate(QEvent::WindowActivate);
  field->setFocus();
  QCoreApplication::sendEvent(&window, &activate);
  EXPECT_EQ(window.focusWidget(), field);

  while (QWidget* focused = window.focusWidget()) focused->clearFocus();
  ASSERT_EQ(window.focusWidget(), nullptr);
  QCoreApplication::sendEvent(&window, &activate);
  EXPECT_EQ(window.focusWidget(), view);
}

}  // namespace
}  // namespace morvanta::runner
