#include "immunisation/immunisation_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "immunisation/immunisation_projector.h"

namespace morvanta {
namespace {

class ImmunisationArea final : public EngineArea {
 public:
  std::string_view name() const override { return "immunisation"; }
  std::vector<std::string_view> needs() const override { return {"billing", "registry", "pharmacy"}; }
  void declareTables(Schema& schema) const override { declareImmunisationTables(schema); }
  std::vector<std::unique_ptr<Projector>> projectors() const override {
    return makeProjectors<ImmunisationProjector>();
  }
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.immunisation =
        std::make_unique<ImmunisationService>(*s.database, *s.events, *s.controlPlane, *s.billing, *s.registry,
                                              UlidGenerator(), with.now, with.deviceId, s.pharmacy.get());
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    if (f.utcOffsetMinutes && s.immunisation) s.immunisation->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& immunisationArea() {
  static const ImmunisationArea area;
  return area;
}

}  // namespace morvanta
