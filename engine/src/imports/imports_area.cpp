/*
 * Plugs the patient import into the engine as an area that declares the two import tables and,
 * when built, gives the services their PatientImport.
 */
#include "imports/imports_area.h"

#include "db/schema.h"
#include "host/engine_services.h"

namespace morvanta::inline imports {
namespace {

class ImportsArea final : public EngineArea {
 public:
  ImportsArea()
      : EngineArea(AreaParts{"imports", {"registry", "billing", "blob_references"}, {declareImportTables}, nullptr}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // The services dereferenced here must already exist when build runs.
    s.imports = std::make_unique<PatientImport>(*s.database, *s.events, *s.registry, *s.billing, *s.blobs,
                                                *s.controlPlane, UlidGenerator(), with.now);
  }
};

}  // namespace

const EngineArea& importsArea() {
  static const ImportsArea area;
  return area;
}

}  // namespace morvanta::imports
