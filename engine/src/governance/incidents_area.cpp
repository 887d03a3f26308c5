/*
 * Joins the incident tables, their projector and the incident service into one engine area.
 */
#include "governance/incidents_area.h"

#include "db/schema.h"
#include "governance/incidents_projector.h"
#include "host/engine_services.h"

namespace morvanta::inline governance {
namespace {

class IncidentsArea final : public EngineArea {
 public:
  IncidentsArea()
      : EngineArea(AreaParts{"incidents", {}, {declareIncidentTables}, makeProjectors<IncidentsProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Database, events and control plane are dereferenced here, so they must exist before this
    // area is built. The secure random source feeds the receipt codes.
    s.incidents = std::make_unique<IncidentService>(*s.database, *s.events, *s.controlPlane, UlidGenerator(), with.now,
                                                    UlidGenerator::secureRandom);
  }
};

}  // namespace

// One shared instance, built on the first call.
const EngineArea& incidentsArea() {
  static const IncidentsArea area;
  return area;
}

}  // namespace morvanta::governance
