// Runs the tests inside a QApplication on the offscreen platform, so that
// widgets can be built, shown and grabbed without a display.
#include <QApplication>
#include <QEvent>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A widget shown before it is given a parent opens for a moment as a window of
// its own, and on a desktop that closes whatever menu or drop-down list is open.
// Any widget that is shown as a plain window and then put inside another fails
// the test that built it.
class StrayWindowWatch final : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* widget = qobject_cast<QWidget*>(object);
      if (widget && widget->isWindow() && widget->windowType() == Qt::Window && !shown_.contains(widget)) {
        shown_.insert(widget);
        connect(widget, &QObject::destroyed, this, [this, widget] { shown_.remove(widget); });
      }
    } else if (event->type() == QEvent::ParentChange && shown_.contains(object)) {
      auto* widget = static_cast<QWidget*>(object);
      if (widget->parentWidget()) {
        shown_.remove(object);
        ADD_FAILURE() << "a " << widget->metaObject()->className() << " ("
                      << widget->objectName().toStdString()
                      << ") was shown as a window of its own before it was put in its place";
      }
    }
    return false;
  }

 private:
  QSet<QObject*> shown_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  StrayWindowWatch watch;
  application.installEventFilter(&watch);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
