/*
 * Plugs the equipment register into the engine: one shared area object brings its tables and
 * projectors, builds its service and runs the depreciation after a pass.
 */
#include "governance/equipment_area.h"

#include "db/schema.h"
#include "governance/equipment_projector.h"
#include "host/engine_services.h"

namespace morvanta::inline governance {
namespace {

class EquipmentArea final : public EngineArea {
 public:
  EquipmentArea()
      : EngineArea(AreaParts{"equipment", {"ledger"}, {declareEquipmentTables}, makeProjectors<EquipmentProjector>}) {}
  // The lambda holds s by reference, so s must outlive the service; the hub epoch is asked for at
  // each call, not fixed here.
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.equipment = std::make_unique<EquipmentService>(*s.database, *s.events, *s.controlPlane, UlidGenerator(), with.now,
                                                     s.ledger.get(), [&s] { return s.hubEpochNow(); });
  }
  void afterPass(EngineServices& s, const AfterPass&) const override {
    // The month's depreciation after the bed nights; it too runs on the hub alone.
    if (s.equipment) s.equipment->depreciate();
  }
};

}  // namespace

const EngineArea& equipmentArea() {
  static const EquipmentArea area;
  return area;
}

}  // namespace morvanta::governance
