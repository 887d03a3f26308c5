#pragma once

// What the runner hands the app library, and the entry it looks up in it.

#include <string>
#include <vector>

class QObject;
class QWidget;

namespace morvanta {

// One of the machine's services that the runner registers for the app, by
// name: "camera", "secure_storage", "screen_info", "sqlcipher" and
// "window_manager", in that order. Each object belongs to the window.
struct PlatformService {
  std::string name;
  QObject* object = nullptr;
};

struct AppLaunch {
  // The top-level window the app draws in; the runner owns it.
  QWidget* window = nullptr;
  // The command line after the program path, as UTF-8.
  std::vector<std::string> arguments;
  std::vector<PlatformService> services;

  QObject* service(const std::string& name) const {
    for (const PlatformService& s : services) {
      if (s.name == name) return s.object;
    }
    return nullptr;
  }
};

}  // namespace morvanta

// Builds the app's view inside the window and starts the engine; the view is a
// child of the window and owns the engine, so destroying the window shuts the
// engine down. Null when the app cannot start.
extern "C" QWidget* runApp(const morvanta::AppLaunch* launch);
using RunAppFunction = QWidget* (*)(const morvanta::AppLaunch*);
