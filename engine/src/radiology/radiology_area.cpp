/*
 * Declares radiology as an engine area, with its tables and projector, and builds its service from
 * parts the engine already holds.
 */
#include "radiology/radiology_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "radiology/radiology_projector.h"

namespace morvanta::inline radiology {
namespace {

class RadiologyArea final : public EngineArea {
 public:
  RadiologyArea()
      : EngineArea(AreaParts{"radiology",
                             {"numbering", "ledger", "blob_references"},
                             {declareRadiologyTables},
                             makeProjectors<RadiologyProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Database, control plane, events, number blocks and ledger are dereferenced here, so they
    // must be set first; the blobs go in as a plain pointer.
    s.radiology = std::make_unique<RadiologyService>(
        *s.database, *s.controlPlane, RadiologyService::Writers{*s.events, *s.numberBlocks, *s.ledger, s.blobs.get()},
        with.now);
  }
};

}  // namespace

const EngineArea& radiologyArea() {
  static const RadiologyArea area;
  return area;
}

}  // namespace morvanta::radiology
