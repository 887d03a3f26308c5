/*
 * Plugs immunisation into the engine through one static area object, which names the areas it
 * depends on, its tables and its projector. It builds the service into the shared EngineServices
 * and passes later facility refreshes on to it.
 */
#include "immunisation/immunisation_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "immunisation/immunisation_projector.h"

namespace morvanta::inline immunisation {
namespace {

class ImmunisationArea final : public EngineArea {
 public:
  ImmunisationArea()
      : EngineArea(AreaParts{"immunisation",
                             {"billing", "registry", "pharmacy"},
                             {declareImmunisationTables},
                             makeProjectors<ImmunisationProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Pharmacy goes in as a plain pointer, the other services by dereference, so those must
    // already be set.
    s.immunisation =
        std::make_unique<ImmunisationService>(*s.database, *s.events, *s.controlPlane, *s.billing, *s.registry,
                                              UlidGenerator(), with.now, with.deviceId, s.pharmacy.get());
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    // Without a new offset, or before the service is built, nothing changes.
    if (f.utcOffsetMinutes && s.immunisation) s.immunisation->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& immunisationArea() {
  static const ImmunisationArea area;
  return area;
}

}  // namespace morvanta::immunisation
