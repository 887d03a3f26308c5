#include "imports/imports_area.h"

#include "db/schema.h"
#include "host/engine_services.h"

namespace morvanta {
namespace {

class ImportsArea final : public EngineArea {
 public:
  std::string_view name() const override { return "imports"; }
  std::vector<std::string_view> needs() const override { return {"registry", "billing", "blob_references"}; }
  void declareTables(Schema& schema) const override { declareImportTables(schema); }
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.imports = std::make_unique<PatientImport>(*s.database, *s.events, *s.registry, *s.billing, *s.blobs,
                                                *s.controlPlane, UlidGenerator(), with.now);
  }
};

}  // namespace

const EngineArea& importsArea() {
  static const ImportsArea area;
  return area;
}

}  // namespace morvanta
