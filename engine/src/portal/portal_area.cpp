/*
 * Plugs the portal into the engine: it declares the area's tables, projector and dependence on
 * billing, builds the service, and runs one settlement after a pass.
 */
#include "portal/portal_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "portal/patient_portal_projector.h"

namespace morvanta::inline portal {
namespace {

class PortalArea final : public EngineArea {
 public:
  PortalArea()
      : EngineArea(AreaParts{"portal", {"billing"}, {declarePortalTables}, makeProjectors<PatientPortalProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // The epoch is asked for anew at each settlement through the captured services, which must
    // therefore outlive the portal service.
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

}  // namespace morvanta::portal
