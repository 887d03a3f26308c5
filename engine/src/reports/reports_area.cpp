/*
 * Joins the report engine to the host as an area that names billing and ledger, builds the engine
 * over the host's services and passes it the settings at each facility refresh.
 */
#include "reports/reports_area.h"

#include "host/engine_services.h"

namespace morvanta::inline reports {
namespace {

class ReportsArea final : public EngineArea {
 public:
  ReportsArea() : EngineArea(AreaParts{"reports", {"billing", "ledger"}, {}, nullptr}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    const SystemClock* clock = &with.ground.clock;
    // The clock's offset is asked for at each call, while the capabilities are captured once,
    // here.
    s.reports = std::make_unique<ReportEngine>(
        *s.database, *s.events, *s.billing, *s.ledger, *s.controlPlane, with.now, with.deviceId,
        [clock] { return clock->offset(); }, 60, [caps = with.ground.capabilities] { return caps; });
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    if (s.reports) s.reports->applySettings(f.settings);
  }
};

}  // namespace

const EngineArea& reportsArea() {
  static const ReportsArea area;
  return area;
}

}  // namespace morvanta::reports
