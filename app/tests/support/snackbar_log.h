#pragma once

#include <QApplication>
#include <QEvent>
#include <QStringList>

#include "widgets/kit.h"

namespace morvanta::test {

// Every snackbar shown while it lives, its text read as it shows: one on show for
// four seconds may be gone by the time a loaded machine reaches the check.
class SnackbarLog : public QObject {
 public:
  SnackbarLog() { qApp->installEventFilter(this); }
  ~SnackbarLog() override { qApp->removeEventFilter(this); }
  SnackbarLog(const SnackbarLog&) = delete;
  SnackbarLog& operator=(const SnackbarLog&) = delete;
  QString last() const { return shown_.isEmpty() ? QString("<none>") : shown_.last(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* bar = qobject_cast<Snackbar*>(watched)) shown_ << bar->text();
    }
    return false;
  }

 private:
  QStringList shown_;
};

}  // namespace morvanta::test
