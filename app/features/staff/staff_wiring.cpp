#include "features/staff/staff_wiring.h"

#include "features/staff/attendance_camera.h"
#include "features/staff/attendance_point_screen.h"
#include "features/staff/engine_staff_model.h"
#include "features/staff/staff_screen.h"

namespace morvanta {

StaffArea::~StaffArea() = default;

QWidget* StaffArea::attendanceKiosk(std::function<void()> exit, const std::string& facilityName) {
  return new AttendancePointScreen(model(), std::move(exit), std::make_unique<PluginAttendanceCamera>(), facilityName);
}

std::unique_ptr<StaffArea> wireStaff(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<StaffArea>(parts);
  screens.add(ModuleId::staff, [parts, staff = area.get()](const ShellRoute&, AppShell&) {
    return new StaffScreen(parts.model, staff->model());
  });
  return area;
}

}  // namespace morvanta
