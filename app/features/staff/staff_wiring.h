#pragma once

// The staff module's part of the window: its model, made when first
// needed, and its screen.
#include <functional>
#include <memory>
#include <string>

#include "features/shell/app_area.h"

class QWidget;

namespace morvanta {

class EngineStaffModel;

class StaffArea final : public LazyModelArea<EngineStaffModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~StaffArea() override;
  // The attendance kiosk with the platform's camera, leaving through `exit`.
  QWidget* attendanceKiosk(std::function<void()> exit, const std::string& facilityName);
};

std::unique_ptr<StaffArea> wireStaff(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
