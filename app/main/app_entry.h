#pragma once

// What the runner hands the app library, and the entry it looks up in it.

#include <string>
#include <vector>

class QWidget;

namespace morvanta {

struct AppLaunch {
  // The top-level window the app draws in; the runner owns it.
  QWidget* window = nullptr;
  // The command line after the program path, as UTF-8.
  std::vector<std::string> arguments;
};

}  // namespace morvanta

// Builds the app's view inside the window and starts the engine; the view is a
// child of the window and owns the engine, so destroying the window shuts the
// engine down. Null when the app cannot start.
extern "C" QWidget* runApp(const morvanta::AppLaunch* launch);
using RunAppFunction = QWidget* (*)(const morvanta::AppLaunch*);
