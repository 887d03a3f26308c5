#include "portal/portal_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "portal/patient_portal_projector.h"

namespace morvanta {
namespace {

class PortalArea final : public EngineArea {
 public:
  std::string_view name() const override { return "portal"; }
  std::vector<std::string_view> needs() const override { return {"billing"}; }
  void declareTables(Schema& schema) const override { declarePortalTables(schema); }
  std::vector<std::unique_ptr<Projector>> projectors() const override {
    return makeProjectors<PatientPortalProjector>();
  }
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.patientPortal = std::make_unique<PatientPortalService>(
        *s.database, *s.events, *s.controlPlane, s.billing.get(), [&s] { return s.hubEpochNow(); },
        with.ground.capabilities);
  }
  void afterPass(EngineServices& s, const AfterPass&) const override {
    if (s.patientPortal) s.patientPortal->settle();
  }
};

}  // namespace

const EngineArea& portalArea() {
  static const PortalArea area;
  return area;
}

}  // namespace morvanta
