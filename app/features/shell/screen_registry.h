#pragma once

// The screens of the shell's routes, each registered by the area that owns
// it.
#include <functional>
#include <string>
#include <vector>

#include "navigation/shell_modules.h"

class QWidget;

namespace morvanta::inline shell {

class AppShell;

using ScreenFactory = std::function<QWidget*(const ShellRoute& route, AppShell& shell)>;

class ScreenRegistry {
 public:
  // The route of that name.
  void add(std::string routeName, ScreenFactory factory);
  void add(ModuleId module, ScreenFactory factory);
  // Every route whose name starts with the prefix ("consultation:").
  void addPrefix(std::string prefix, ScreenFactory factory);
  // The screen of the first registration that takes the route; none while no
  // area has one for it (the shell then shows its placeholder).
  QWidget* screenFor(const ShellRoute& route, AppShell& shell) const;

 private:
  struct Entry {
    std::string name;
    bool prefix;
    ScreenFactory factory;
  };
  std::vector<Entry> entries_;
};

// Opens a patient's profile from a screen of the shell, in place of nothing.
std::function<void(const std::string& patientId)> patientOpener(AppShell& shell);

}  // namespace morvanta::shell
