/*
 * Joins the claims tables, projector and HMO service to the engine as one area. The service is
 * built from parts EngineServices already holds, and later follows the facility's UTC offset.
 */
#include "claims/claims_area.h"

#include "claims/claims_projector.h"
#include "db/schema.h"
#include "host/engine_services.h"

namespace morvanta::inline claims {
namespace {

class ClaimsArea final : public EngineArea {
 public:
  ClaimsArea()
      : EngineArea(AreaParts{"claims", {"billing", "visits"}, {declareClaimTables}, makeProjectors<ClaimsProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Billing and visits are dereferenced here, so both must exist by now.
    s.hmo = std::make_unique<HmoService>(*s.database, *s.events, *s.controlPlane, *s.billing, *s.visits,
                                         UlidGenerator(), with.now);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    // A refresh without an offset leaves the current one standing.
    if (f.utcOffsetMinutes && s.hmo) s.hmo->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& claimsArea() {
  static const ClaimsArea area;
  return area;
}

}  // namespace morvanta::claims
