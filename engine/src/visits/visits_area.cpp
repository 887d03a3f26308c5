/*
 * Joins the visit tables, projector and service into one engine area, built from the shared engine
 * services and kept on the facility's UTC offset.
 */
#include "visits/visits_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "visits/visit_projector.h"

namespace morvanta::inline visits {
namespace {

class VisitsArea final : public EngineArea {
 public:
  VisitsArea()
      : EngineArea(AreaParts{"visits", {"numbering", "cards"}, {declareVisitTables}, makeProjectors<VisitProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Local days start at UTC+1 until the facility settings are read.
    s.visits = std::make_unique<VisitService>(*s.database, *s.events, *s.numberBlocks, UlidGenerator(), with.now,
                                              with.deviceId, 60);
    // A plain pointer: s.cards keeps ownership.
    s.visits->setCardService(s.cards.get());
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    // A refresh without an offset leaves the current one in place, and one that finds no visit
    // service does nothing.
    if (f.utcOffsetMinutes && s.visits) s.visits->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& visitsArea() {
  static const VisitsArea area;
  return area;
}

}  // namespace morvanta::visits
