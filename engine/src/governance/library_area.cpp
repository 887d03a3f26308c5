/*
 * Plugs the document library into the engine: one area object declares the tables, makes the
 * projector and builds the service. The build dereferences the database, event store, control
 * plane and blob store, so those must exist by then.
 */
#include "governance/library_area.h"

#include "db/schema.h"
#include "governance/library_projector.h"
#include "host/engine_services.h"

namespace morvanta::inline governance {
namespace {

class LibraryArea final : public EngineArea {
 public:
  LibraryArea()
      : EngineArea(
            AreaParts{"library", {"blob_references"}, {declareLibraryTables}, makeProjectors<LibraryProjector>}) {}
  void build(EngineServices& s, const AreaBuild&) const override {
    s.library = std::make_unique<LibraryService>(*s.database, *s.events, *s.controlPlane, *s.blobs);
  }
};

}  // namespace

const EngineArea& libraryArea() {
  static const LibraryArea area;
  return area;
}

}  // namespace morvanta::governance
