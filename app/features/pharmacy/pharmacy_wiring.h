#pragma once

// The pharmacy's part of the window: its model, made when first needed, and
// its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EnginePharmacyModel;

class PharmacyArea final : public AppArea {
 public:
  PharmacyArea(EngineHost& host, EngineLoop& loop);
  ~PharmacyArea() override;
  EnginePharmacyModel& model();

 private:
  EngineHost& host_;
  EngineLoop& loop_;
  std::unique_ptr<EnginePharmacyModel> model_;
};

std::unique_ptr<PharmacyArea> wirePharmacy(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
