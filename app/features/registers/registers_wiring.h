#pragma once

// The registers module's part of the window: its model, made when first
// needed, and its screen, opened on the tab the shell asked for once.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline registers {

class EngineRegistersModel;

class RegistersArea final : public LazyModelArea<EngineRegistersModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~RegistersArea() override;
  void addScreens(ScreenRegistry& screens) override;
};

std::unique_ptr<AppArea> wireRegisters(const WindowParts& parts);

}  // namespace morvanta::registers
