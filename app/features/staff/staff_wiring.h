#pragma once

// The staff module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineStaffModel;

class StaffArea final : public AppArea {
 public:
  explicit StaffArea(EngineHost& host);
  ~StaffArea() override;
  EngineStaffModel& model();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineStaffModel> model_;
};

std::unique_ptr<StaffArea> wireStaff(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
