#pragma once

// The System screen's part of the window: the patient imports' model and the
// screen, which also sets the printers and runs the sync.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline system {

class EngineImportsModel;

class SystemArea final : public AppArea {
 public:
  explicit SystemArea(const WindowParts& parts);
  ~SystemArea() override;
  EngineImportsModel& imports() { return *imports_; }
  void addScreens(ScreenRegistry& screens) override;

 private:
  WindowParts parts_;
  std::unique_ptr<EngineImportsModel> imports_;
};

std::unique_ptr<AppArea> wireSystem(const WindowParts& parts);

}  // namespace morvanta::system
