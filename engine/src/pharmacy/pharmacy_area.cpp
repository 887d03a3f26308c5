/*
 * Registers the pharmacy as an engine area that names billing as the area it relies on and
 * supplies its own tables and projector. Its build step dereferences the database, events, billing
 * and control plane, so all four must be in place first.
 */
#include "pharmacy/pharmacy_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "pharmacy/pharmacy_projector.h"

namespace morvanta::inline pharmacy {
namespace {

class PharmacyArea final : public EngineArea {
 public:
  PharmacyArea()
      : EngineArea(AreaParts{"pharmacy", {"billing"}, {declarePharmacyTables}, makeProjectors<PharmacyProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.pharmacy = std::make_unique<PharmacyService>(*s.database, *s.events, *s.billing, *s.controlPlane, UlidGenerator(),
                                                   with.now, s.pinCheck(), 60);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    // A refresh without an offset, or one before the service is built, changes nothing.
    if (f.utcOffsetMinutes && s.pharmacy) s.pharmacy->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& pharmacyArea() {
  static const PharmacyArea area;
  return area;
}

}  // namespace morvanta::pharmacy
