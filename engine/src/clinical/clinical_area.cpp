/*
 * Joins the clinical tables, projector and service to the engine as one area. The service is built
 * from parts EngineServices already holds, and a facility refresh that carries a UTC offset passes
 * it on.
 */
#include "clinical/clinical_area.h"

#include "clinical/clinical_projector.h"
#include "db/schema.h"
#include "host/engine_services.h"

namespace morvanta::inline clinical {
namespace {

class ClinicalArea final : public EngineArea {
 public:
  ClinicalArea()
      : EngineArea(AreaParts{"clinical",
                             {"visits", "billing", "blob_references"},
                             {declareClinicalTables},
                             makeProjectors<ClinicalProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Blobs go in as a plain pointer, which may be null and leaves ownership with `s`; the other
    // parts are dereferenced and must exist.
    s.clinical = std::make_unique<ClinicalService>(*s.database, *s.events, *s.visits, *s.billing, *s.controlPlane,
                                                   UlidGenerator(), with.now, s.blobs.get(), 60);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    if (f.utcOffsetMinutes && s.clinical) s.clinical->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& clinicalArea() {
  static const ClinicalArea area;
  return area;
}

}  // namespace morvanta::clinical
