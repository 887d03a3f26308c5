/*
 * Gives the engine its hub failover, whose assigned role comes from the role of this device,
 * through a single area object created on first use.
 */
#include "hub/hub_area.h"

#include "host/engine_services.h"
#include "hub/hub_failover.h"

namespace morvanta::inline hub {
namespace {

class HubArea final : public EngineArea {
 public:
  HubArea() : EngineArea(AreaParts{"hub", {}, {}, nullptr}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.failover =
        std::make_unique<HubFailover>(with.deviceId, with.ground.clock, HubFailover::assignedRoleOf(with.ground.role));
  }
};

}  // namespace

const EngineArea& hubArea() {
  static const HubArea area;
  return area;
}

}  // namespace morvanta::hub
