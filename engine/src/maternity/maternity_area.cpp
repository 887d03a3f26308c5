/*
 * Plugs maternity into the engine: its tables and projector are named at construction, its service
 * is made in build, and later facility refreshes are passed on to that service.
 */
#include "maternity/maternity_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "maternity/maternity_projector.h"

namespace morvanta::inline maternity {
namespace {

class MaternityArea final : public EngineArea {
 public:
  MaternityArea()
      : EngineArea(AreaParts{
            "maternity", {"billing", "registry"}, {declareMaternityTables}, makeProjectors<MaternityProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // The services dereferenced here must be set before this runs.
    s.maternity = std::make_unique<MaternityService>(*s.database, *s.events, *s.controlPlane, *s.billing, *s.registry,
                                                     UlidGenerator(), with.now, with.deviceId);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    // A refresh without an offset, or one that comes before the service exists, changes nothing.
    if (f.utcOffsetMinutes && s.maternity) s.maternity->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& maternityArea() {
  static const MaternityArea area;
  return area;
}

}  // namespace morvanta::maternity
