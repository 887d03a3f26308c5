#pragma once

// The screens of the shell's routes, each registered by the area that owns
// it, and what every area's wiring is handed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navigation/shell_modules.h"

class QWidget;

namespace morvanta {

class AppShell;
class EngineHost;
class EngineLoop;
class EngineShellModel;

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

// What an area keeps for the window's life: its models. The root holds one
// of each and destroys them after the screens that use them.
class AppArea {
 public:
  virtual ~AppArea() = default;
};

// An area whose one model is made on the host when first needed. Each such
// area defines its destructor where its model's type is complete.
template <class Model>
class LazyModelArea : public AppArea {
 public:
  explicit LazyModelArea(EngineHost& host) : host_(host) {}
  Model& model() {
    if (!model_) model_ = std::make_unique<Model>(host_);
    return *model_;
  }

 protected:
  EngineHost& host_;

 private:
  std::unique_ptr<Model> model_;
};

// What every area's screens share: the host, the loop that runs its work and
// the shell model.
struct WindowParts {
  EngineHost& host;
  EngineLoop& loop;
  EngineShellModel& model;
};

}  // namespace morvanta
