#include "wards/wards_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "wards/ward_projector.h"

namespace morvanta::inline wards {
namespace {

class WardsArea final : public EngineArea {
 public:
  WardsArea()
      : EngineArea(AreaParts{"wards", {"numbering", "billing"}, {declareWardTables}, makeProjectors<WardProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.wards = std::make_unique<WardService>(
        *s.database, *s.events, *s.numberBlocks, *s.controlPlane, UlidGenerator(), with.now, with.deviceId,
        s.billing.get(), [&s] { return s.hubEpochNow(); }, with.ground.capabilities);
  }
  void afterPass(EngineServices& s, const AfterPass&) const override {
    // Bed nights after the receipts: the hub's pass settles against what is
    // paid. It does nothing on a device that is not the hub.
    if (s.wards) s.wards->accrue();
  }
};

}  // namespace

const EngineArea& wardsArea() {
  static const WardsArea area;
  return area;
}

}  // namespace morvanta::wards
