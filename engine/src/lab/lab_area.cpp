#include "lab/lab_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "lab/lab_projector.h"

namespace morvanta {
namespace {

class LabArea final : public EngineArea {
 public:
  std::string_view name() const override { return "lab"; }
  std::vector<std::string_view> needs() const override { return {"numbering", "ledger", "blob_references"}; }
  void declareTables(Schema& schema) const override { declareLabTables(schema); }
  std::vector<std::unique_ptr<Projector>> projectors() const override { return makeProjectors<LabProjector>(); }
  void build(EngineServices& s, const AreaBuild& with) const override {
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

}  // namespace morvanta
