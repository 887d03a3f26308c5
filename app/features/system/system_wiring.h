#pragma once

// The System screen's part of the window: the patient imports' model and the
// screen, which also sets the printers.
#include <functional>
#include <memory>

#include "core/task.h"
#include "features/shell/app_area.h"

namespace morvanta {

class EngineImportsModel;
class EnginePrintingModel;

class SystemArea final : public AppArea {
 public:
  explicit SystemArea(EngineHost& host);
  ~SystemArea() override;
  EngineImportsModel& imports() { return *imports_; }

 private:
  std::unique_ptr<EngineImportsModel> imports_;
};

std::unique_ptr<SystemArea> wireSystem(const WindowParts& parts, ScreenRegistry& screens,
                                       std::function<Task<void>()> syncNow, EnginePrintingModel* printing);

}  // namespace morvanta
