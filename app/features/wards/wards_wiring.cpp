#include "features/wards/wards_wiring.h"

#include "features/wards/engine_wards_model.h"

namespace morvanta {

WardsArea::WardsArea(EngineHost& host) : host_(host) {}

WardsArea::~WardsArea() = default;

EngineWardsModel& WardsArea::model() {
  if (!model_) model_ = std::make_unique<EngineWardsModel>(host_);
  return *model_;
}

std::unique_ptr<WardsArea> wireWards(const WindowParts& parts, ScreenRegistry& /*screens*/) {
  return std::make_unique<WardsArea>(parts.host);
}

}  // namespace morvanta
