// morvanta_app: keeps one copy per instance, opens the window and runs the app
// library that lies beside the executable.

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <optional>

#include "engine_window.h"
#include "instance.h"
#include "single_instance.h"

using namespace morvanta::runner;

int main(int argc, char** argv) {
  const char* raw = std::getenv("MORVANTA_INSTANCE");
  std::string suffix = instanceSuffix(raw ? std::optional<std::string_view>(raw) : std::nullopt);
  InstancePaths paths = instancePaths(runtimeFolder(), suffix);

  auto guard = SingleInstance::acquire(paths);
  if (!guard) {
    // Another copy of this instance runs: ask it to come to the front, and end
    // quietly whether or not it could be reached.
    QCoreApplication core(argc, argv);
    SingleInstance::sendRaise(paths);
    return 0;
  }

  std::vector<std::string> arguments = commandLineArguments(argc, argv);
  QApplication application(argc, argv);
  std::filesystem::path folder = executableFolder();
  std::filesystem::path library = folder.empty() ? folder : folder / "libmorvanta_app.so";

  auto* window = new EngineWindow(library, arguments);
  if (!window->createAt("morvanta_app", WindowGeometry{10, 10, 1280, 720})) {
    delete window;
    return 1;
  }
  QObject::connect(guard.get(), &SingleInstance::raiseRequested, window, &EngineWindow::raiseToFront);
  guard->listen();
  window->showWhenPainted();
  // 0 after a normal close; the app ends the loop with 1 when its engine
  // cannot start.
  const int code = application.exec();
  delete window;
  guard.reset();
  return code;
}
