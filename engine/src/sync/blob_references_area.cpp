/*
 * Contributes the blob references projector to the engine and, when built, places the blob
 * directory and the store on top of it in the shared services.
 */
#include "sync/blob_references_area.h"

#include "host/engine_services.h"
#include "sync/blob_store.h"

namespace morvanta::inline sync {
namespace {

class BlobReferencesArea final : public EngineArea {
 public:
  BlobReferencesArea() : EngineArea(AreaParts{"blob_references", {}, {}, makeProjectors<BlobReferencesProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.blobFiles = std::make_shared<DirectoryBlobFiles>(with.ground.dataFolder / "blobs");
    // Built second because the store keeps plain references to the database and the files.
    s.blobs = std::make_shared<BlobStore>(*s.database, *s.blobFiles, with.ground.clock);
  }
};

}  // namespace

const EngineArea& blobReferencesArea() {
  static const BlobReferencesArea area;
  return area;
}

}  // namespace morvanta::sync
