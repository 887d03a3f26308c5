#pragma once

// The staff module's part of the window: its model, made when first
// needed, and its screen.
#include <functional>
#include <memory>
#include <string>

#include "features/shell/app_area.h"

class QWidget;

namespace morvanta::inline staff {

class EngineStaffModel;

class StaffArea final : public LazyModelArea<EngineStaffModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~StaffArea() override;
  void addScreens(ScreenRegistry& screens) override;
  // The attendance kiosk with the platform's camera, leaving through `exit`;
  // offered only where the portal lists this machine as an attendance point.
  bool offersKiosk(std::string_view name) override;
  QWidget* kiosk(std::string_view name, std::function<void()> exit) override;
};

std::unique_ptr<AppArea> wireStaff(const WindowParts& parts);

}  // namespace morvanta::staff
