#include "governance/library_area.h"

#include "db/schema.h"
#include "governance/library_projector.h"
#include "host/engine_services.h"

namespace morvanta {
namespace {

class LibraryArea final : public EngineArea {
 public:
  std::string_view name() const override { return "library"; }
  std::vector<std::string_view> needs() const override { return {"blob_references"}; }
  void declareTables(Schema& schema) const override { declareLibraryTables(schema); }
  std::vector<std::unique_ptr<Projector>> projectors() const override { return makeProjectors<LibraryProjector>(); }
  void build(EngineServices& s, const AreaBuild&) const override {
    s.library = std::make_unique<LibraryService>(*s.database, *s.events, *s.controlPlane, *s.blobs);
  }
};

}  // namespace

const EngineArea& libraryArea() {
  static const LibraryArea area;
  return area;
}

}  // namespace morvanta
