/*
 * Offers the patient registry to the engine as one shared area: it supplies the tables and
 * projector, builds the registry, and passes on later changes of UTC offset.
 */
#include "registry/registry_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "registry/patient_projector.h"

namespace morvanta::inline registry {
namespace {

class RegistryArea final : public EngineArea {
 public:
  RegistryArea()
      : EngineArea(AreaParts{"registry", {"numbering"}, {declareRegistryTables}, makeProjectors<PatientProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // The database, events and number blocks are dereferenced here, so they must be set in the
    // services before this runs.
    s.registry = std::make_unique<PatientRegistry>(*s.database, *s.events, *s.numberBlocks, UlidGenerator(), with.now,
                                                   with.deviceId);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    if (f.utcOffsetMinutes && s.registry) s.registry->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& registryArea() {
  static const RegistryArea area;
  return area;
}

}  // namespace morvanta::registry
