#include "wards/wards_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "wards/ward_projector.h"

namespace morvanta {
namespace {

class WardsArea final : public EngineArea {
 public:
  std::string_view name() const override { return "wards"; }
  std::vector<std::string_view> needs() const override { return {"numbering", "billing"}; }
  void declareTables(Schema& schema) const override { declareWardTables(schema); }
  std::vector<std::unique_ptr<Projector>> projectors() const override { return makeProjectors<WardProjector>(); }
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

}  // namespace morvanta
