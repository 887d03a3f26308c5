// A stand-in app library for the runner's tests. It writes what happens to the
// window it was handed to the file named by MORVANTA_PROBE_LOG, one line each.
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include "main/app_entry.h"

namespace {

// Opens and closes the file for one line at a time, so a test can read the log while this process
// still runs, and killing the process loses no line already written. With the variable unset
// nothing is logged.
void logLine(const QByteArray& line) {
  QFile file(qEnvironmentVariable("MORVANTA_PROBE_LOG"));
  if (file.fileName().isEmpty() || !file.open(QIODevice::Append)) return;
  file.write(line + "\n");
}

class ProbeView : public QWidget {
 public:
  explicit ProbeView(QWidget* window) : QWidget(window), window_(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != window_) return false;
    // A window restored later may be shown again; the flag keeps "shown" and the timers to the
    // first time.
    if (e->type() == QEvent::Show && !shown_) {
      shown_ = true;
      logLine("shown");
      if (qEnvironmentVariableIsSet("MORVANTA_PROBE_MINIMISE")) {
        // The zero timer lets the Show event finish before the window changes state.
        QTimer::singleShot(0, window_, [w = window_] { w->showMinimized(); });
      }
      if (qEnvironmentVariableIsSet("MORVANTA_PROBE_CLOSE")) {
        QTimer::singleShot(0, window_, [w = window_] { w->close(); });
      }
    } else if (e->type() == QEvent::WindowStateChange) {
      logLine(window_->isMinimized() ? "minimised" : "normal");
    }
    // False passes the event on, so the window still handles it.
    return false;
  }

 private:
  QWidget* window_;
  bool shown_ = false;
};

}  // namespace

extern "C" QWidget* runApp(const morvanta::AppLaunch* launch) {
  if (qEnvironmentVariableIsSet("MORVANTA_PROBE_REFUSE")) return nullptr;
  for (const std::string& arg : launch->arguments) logLine("arg:" + QByteArray::fromStdString(arg));
  for (const morvanta::PlatformService& s : launch->services) {
    logLine("service:" + QByteArray::fromStdString(s.name) + (s.object ? "" : " (none)"));
  }
  // The window is the view's parent and deletes it.
  return new ProbeView(launch->window);
}
