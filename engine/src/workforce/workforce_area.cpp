/*
 * Registers the workforce with the engine: its name, required area name, tables and projector go
 * to the base class, and build places a new WorkforceService in the shared services.
 */
#include "workforce/workforce_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "workforce/workforce_projector.h"

namespace morvanta::inline workforce {
namespace {

class WorkforceArea final : public EngineArea {
 public:
  WorkforceArea()
      : EngineArea(AreaParts{
            "workforce", {"blob_references"}, {declareWorkforceTables}, makeProjectors<WorkforceProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Its days stay at UTC+1: the facility's offset never reaches it.
    s.workforce = std::make_unique<WorkforceService>(*s.database, *s.events, *s.controlPlane, UlidGenerator(), with.now,
                                                     with.deviceId, s.blobs.get(), 60);
  }
};

}  // namespace

const EngineArea& workforceArea() {
  // Built on the first call; later calls return the same object.
  static const WorkforceArea area;
  return area;
}

}  // namespace morvanta::workforce
