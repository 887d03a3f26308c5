#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "instance.h"
#include "main/app_entry.h"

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

  const std::vector<morvanta::PlatformService>& services() const { return services_; }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::filesystem::path appLibrary_;
  std::vector<std::string> arguments_;
  // Made once, in the order they are registered.
  void registerPlatformServices();

  std::vector<morvanta::PlatformService> services_;
  QPointer<QWidget> view_;
  bool showPending_ = false;
};

// The folder of the running executable, from /proc/self/exe.
std::filesystem::path executableFolder();

// The names of the machine's services, in the order they are registered.
const std::vector<std::string>& platformServiceNames();
// Where the device's secret files live: $XDG_CONFIG_HOME (when absolute),
// else ~/.config, then "morvanta/secure-store"; empty when neither is set.
std::filesystem::path secureStoreFolder();

}  // namespace morvanta::runner
