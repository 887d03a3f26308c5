#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "instance.h"

namespace morvanta::runner {

// The only window of the runner: it loads the app library from beside the
// executable and makes the app's view its whole content.
class EngineWindow : public QWidget {
  Q_OBJECT
 public:
  EngineWindow(std::filesystem::path appLibrary, std::vector<std::string> arguments);
  ~EngineWindow() override;

  // Places the window (hidden) at the geometry scaled for the screen nearest
  // its origin and creates the app's view; false, with the line on standard
  // error, when the view cannot be created.
  bool createAt(const QString& title, WindowGeometry logical);
  // Shows the window once the view has drawn its first frame.
  void showWhenPainted();
  // Brings a minimised or hidden window back to the front.
  void raiseToFront();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::filesystem::path appLibrary_;
  std::vector<std::string> arguments_;
  QPointer<QWidget> view_;
  bool showPending_ = false;
};

// The folder of the running executable, from /proc/self/exe.
std::filesystem::path executableFolder();

}  // namespace morvanta::runner
