#pragma once

// What one area of the app brings to the window: its models, kept for the
// window's life, and hooks the root walks in the list's order. The window's
// areas are made by the one list in app/bootstrap/app_areas.cpp.
#include <functional>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/task.h"
#include "features/shell/screen_registry.h"

namespace morvanta {

class AreaDirectory;
class EngineHost;
class EngineLoop;
class EngineShellModel;

// What every area's screens share: the host, the loop that runs its work, the
// shell model, the window's other areas (for the models one area takes from
// another) and the sync pass the shell's "Sync now" runs.
struct WindowParts {
  EngineHost& host;
  EngineLoop& loop;
  EngineShellModel& model;
  const AreaDirectory& areas;
  std::function<Task<void>()> syncNow;
};

// An area of the window. Every hook does nothing unless the area has
// something to bring there.
class AppArea {
 public:
  virtual ~AppArea() = default;
  // Registers the screens of the routes it owns.
  virtual void addScreens(ScreenRegistry&) {}
};

// The window's areas by type, for an area that takes another's model: looked
// up when used, so that the list's order decides only the order the models
// are made in. The areas go in the reverse of that order.
class AreaDirectory {
 public:
  AreaDirectory() = default;
  AreaDirectory(const AreaDirectory&) = delete;
  AreaDirectory& operator=(const AreaDirectory&) = delete;
  virtual ~AreaDirectory() {
    while (!areas_.empty()) areas_.pop_back();
  }

  // The area of that type, or none when the window has none.
  template <class Area>
  Area* find() const {
    for (const std::unique_ptr<AppArea>& a : areas_) {
      if (auto* area = dynamic_cast<Area*>(a.get())) return area;
    }
    return nullptr;
  }
  // The area of that type, which the window must have.
  template <class Area>
  Area& get() const {
    if (Area* area = find<Area>()) return *area;
    throw StateError("An area the window needs is not in its list.");
  }
  // Every area, in the order they were made.
  const std::vector<std::unique_ptr<AppArea>>& all() const { return areas_; }

 protected:
  std::vector<std::unique_ptr<AppArea>> areas_;
};

// An area whose one model is made on the host when first needed. Each such
// area defines its destructor where its model's type is complete.
template <class Model>
class LazyModelArea : public AppArea {
 public:
  explicit LazyModelArea(const WindowParts& parts) : parts_(parts), host_(parts.host) {}
  Model& model() {
    if (!model_) model_ = std::make_unique<Model>(host_);
    return *model_;
  }

 protected:
  WindowParts parts_;
  EngineHost& host_;

 private:
  std::unique_ptr<Model> model_;
};

}  // namespace morvanta
