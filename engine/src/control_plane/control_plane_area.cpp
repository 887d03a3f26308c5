#include "control_plane/control_plane_area.h"

#include "control_plane/control_plane_projector.h"
#include "db/schema.h"

namespace morvanta {
namespace {

class ControlPlaneArea final : public EngineArea {
 public:
  std::string_view name() const override { return "control_plane"; }
  void declareTables(Schema& schema) const override {
    declareControlPlaneTables(schema);
    declareCatalogTables(schema);
    declareWardAndHmoTables(schema);
    declareClinicalAndFinanceCatalogTables(schema);
  }
  std::vector<std::unique_ptr<Projector>> projectors() const override {
    return makeProjectors<ControlPlaneProjector>();
  }
};

}  // namespace

const EngineArea& controlPlaneArea() {
  static const ControlPlaneArea area;
  return area;
}

}  // namespace morvanta
