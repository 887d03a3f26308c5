/*
 * Plugs the theatres into the engine: one constant area object declares their tables and
 * projectors, builds their service from the engine's shared parts, and later hands that service
 * the facility's clock offset.
 */
#include "theatre/theatre_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "theatre/theatre_projector.h"

namespace morvanta::inline theatre {
namespace {

class TheatreArea final : public EngineArea {
 public:
  TheatreArea()
      : EngineArea(AreaParts{"theatre", {"billing"}, {declareTheatreTables}, makeProjectors<TheatreProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Billing is dereferenced here, so it must be built before this area.
    s.theatre = std::make_unique<TheatreService>(*s.database, *s.events, *s.controlPlane, *s.billing, UlidGenerator(),
                                                 with.now, with.deviceId);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    if (f.utcOffsetMinutes && s.theatre) s.theatre->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& theatreArea() {
  static const TheatreArea area;
  return area;
}

}  // namespace morvanta::theatre
