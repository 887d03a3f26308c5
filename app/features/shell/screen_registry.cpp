#include "features/shell/screen_registry.h"

#include <utility>

#include "features/shell/app_shell.h"

namespace morvanta::inline shell {

void ScreenRegistry::add(std::string routeName, ScreenFactory factory) {
  entries_.push_back({std::move(routeName), false, std::move(factory)});
}

void ScreenRegistry::add(ModuleId module, ScreenFactory factory) { add(std::string(nameOf(module)), std::move(factory)); }

void ScreenRegistry::addPrefix(std::string prefix, ScreenFactory factory) {
  entries_.push_back({std::move(prefix), true, std::move(factory)});
}

QWidget* ScreenRegistry::screenFor(const ShellRoute& route, AppShell& shell) const {
  for (const Entry& e : entries_) {
    if (e.prefix ? route.name.starts_with(e.name) : route.name == e.name) return e.factory(route, shell);
  }
  return nullptr;
}

std::function<void(const std::string& patientId)> patientOpener(AppShell& shell) {
  return [&shell](const std::string& id) { shell.openPatient(id, false); };
}

}  // namespace morvanta::shell
