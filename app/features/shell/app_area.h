#pragma once

// What one area of the app brings to the window: its models, kept for the
// window's life, and hooks the root walks in the list's order. The window's
// areas are made by the one list in app/bootstrap/app_areas.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/task.h"
#include "features/shell/screen_registry.h"

class QWidget;

namespace morvanta::inline patients {
struct ProfileModels;
}  // namespace morvanta::patients

namespace morvanta {
class EngineHost;
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline shell {

class AppShell;
class AreaDirectory;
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

// What a dashboard card reports of the day to the dashboard's figures.
using DayFiguresReport = std::function<void(std::int64_t visits, std::int64_t revenueKobo)>;

// The kiosks the root shows by name in place of the sign-in screen.
inline constexpr std::string_view kAnonymousKiosk = "anonymous";
inline constexpr std::string_view kAttendanceKiosk = "attendance";

// An area of the window. Every hook does nothing unless the area has
// something to bring there.
class AppArea {
 public:
  virtual ~AppArea() = default;
  // Registers the screens of the routes it owns.
  virtual void addScreens(ScreenRegistry&) {}
  // Hands the patient profile, opening in the shell, what its tabs read from
  // this area and the pages they open; asked each time a profile opens.
  virtual void addProfileTabs(ProfileModels&, AppShell&) {}
  // The card the dashboard shows below its figures, opening its pages in the
  // shell and reporting the day's figures; none from an area without one.
  virtual QWidget* dashboardCard(AppShell&, const DayFiguresReport&) { return nullptr; }
  // Whether this device offers the kiosk of that name from this area.
  virtual bool offersKiosk(std::string_view /*name*/) { return false; }
  // The kiosk of that name, leaving through `exit`; none from an area that
  // has no kiosk of that name.
  virtual QWidget* kiosk(std::string_view /*name*/, std::function<void()> /*exit*/) { return nullptr; }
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

  // The walks of the hooks, in the list's order.
  void addScreens(ScreenRegistry& screens) const {
    for (const std::unique_ptr<AppArea>& a : areas_) a->addScreens(screens);
  }
  void addProfileTabs(ProfileModels& models, AppShell& shell) const {
    for (const std::unique_ptr<AppArea>& a : areas_) a->addProfileTabs(models, shell);
  }
  // The dashboard's card from the first area that has one.
  QWidget* dashboardCard(AppShell& shell, const DayFiguresReport& dayFigures) const {
    for (const std::unique_ptr<AppArea>& a : areas_) {
      if (QWidget* card = a->dashboardCard(shell, dayFigures)) return card;
    }
    return nullptr;
  }
  bool offersKiosk(std::string_view name) const {
    for (const std::unique_ptr<AppArea>& a : areas_) {
      if (a->offersKiosk(name)) return true;
    }
    return false;
  }
  // The kiosk from the first area that has one of that name; none when no
  // area has.
  QWidget* kiosk(std::string_view name, const std::function<void()>& exit) const {
    for (const std::unique_ptr<AppArea>& a : areas_) {
      if (QWidget* k = a->kiosk(name, exit)) return k;
    }
    return nullptr;
  }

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

}  // namespace morvanta::shell
