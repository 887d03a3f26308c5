/*
 * Joins the staff module to the window: wireStaff makes the area, which registers the screen and
 * builds the kiosk, both on the one model the area holds.
 */
#include "features/staff/staff_wiring.h"

#include "features/shell/app_shell.h"
#include "features/staff/attendance_camera.h"
#include "features/staff/attendance_point_screen.h"
#include "features/staff/engine_staff_model.h"
#include "features/staff/staff_screen.h"
#include "host/engine_host.h"

namespace morvanta::inline staff {

StaffArea::~StaffArea() = default;

// The name is compared first, so asking about another kiosk does not call for the model.
bool StaffArea::offersKiosk(std::string_view name) { return name == kAttendanceKiosk && model().isAttendancePoint(); }

QWidget* StaffArea::kiosk(std::string_view name, std::function<void()> exit) {
  if (name != kAttendanceKiosk) return nullptr;
  return new AttendancePointScreen(model(), std::move(exit), std::make_unique<PluginAttendanceCamera>(),
                                   host_.branding().name);
}

void StaffArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  // The maker keeps a bare pointer to this area, which must therefore outlive the registry's use
  // of it.
  screens.add(ModuleId::staff, [parts, staff = this](const ShellRoute&, AppShell& shell) {
    return new StaffScreen(parts.model, staff->model(), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireStaff(const WindowParts& parts) { return std::make_unique<StaffArea>(parts); }

}  // namespace morvanta::staff
