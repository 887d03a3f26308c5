/*
 * Joins remote consultations to the engine: the area brings its tables and projector, builds the
 * service from the other areas' services and runs a settlement after a pass.
 */
#include "telemedicine/telemedicine_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "telemedicine/telemedicine_projector.h"

namespace morvanta::inline telemedicine {
namespace {

class TelemedicineArea final : public EngineArea {
 public:
  TelemedicineArea()
      : EngineArea(AreaParts{"telemedicine",
                             {"visits", "registry", "billing"},
                             {declareTelemedicineTables},
                             makeProjectors<TelemedicineProjector>}) {}
  // The registry and billing may be null here, and settle() then does nothing. The lambda holds s
  // by reference, so s must outlive the service it owns.
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.telemedicine = std::make_unique<TelemedicineService>(
        *s.database, *s.events, *s.controlPlane, *s.visits, with.now, s.registry.get(), s.billing.get(),
        [&s] { return s.hubEpochNow(); }, with.ground.capabilities);
  }
  void afterPass(EngineServices& s, const AfterPass&) const override {
    // The portal's consultations, then its payments: each does nothing off the hub.
    if (s.telemedicine) s.telemedicine->settle();
  }
};

}  // namespace

const EngineArea& telemedicineArea() {
  static const TelemedicineArea area;
  return area;
}

}  // namespace morvanta::telemedicine
