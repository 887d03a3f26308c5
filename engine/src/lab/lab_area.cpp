/*
 * Registers the laboratory with the engine: its tables, its projector and, in build, the
 * LabService over the services the engine already holds. The area keeps no state, so one shared
 * instance serves.
 */
#include "lab/lab_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "lab/lab_projector.h"

namespace morvanta::inline lab {
namespace {

class LabArea final : public EngineArea {
 public:
  LabArea()
      : EngineArea(AreaParts{
            "lab", {"numbering", "ledger", "blob_references"}, {declareLabTables}, makeProjectors<LabProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // The dereferenced services must exist by now; blobs goes over as a plain pointer.
    s.lab = std::make_unique<LabService>(*s.database, *s.controlPlane,
                                         LabService::Writers{*s.events, *s.numberBlocks, *s.ledger, s.blobs.get()},
                                         with.now, 60);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    if (f.utcOffsetMinutes && s.lab) s.lab->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& labArea() {
  static const LabArea area;
  return area;
}

}  // namespace morvanta::lab
