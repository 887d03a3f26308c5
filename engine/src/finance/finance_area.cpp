/*
 * Plugs finance into the engine: its area names its tables and projector, builds the
 * FinanceService into the shared services and passes on changes of the facility's UTC offset.
 */
#include "finance/finance_area.h"

#include "db/schema.h"
#include "finance/finance_projector.h"
#include "host/engine_services.h"

namespace morvanta::inline finance {
namespace {

class FinanceArea final : public EngineArea {
 public:
  FinanceArea()
      : EngineArea(AreaParts{
            "finance", {"ledger", "blob_references"}, {declareFinanceTables}, makeProjectors<FinanceProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // The database, events, control plane and ledger are dereferenced here, so they must be in
    // place before build runs; blobs goes in as a plain pointer that s still owns.
    s.finance = std::make_unique<FinanceService>(*s.database, *s.events, *s.controlPlane, *s.ledger, UlidGenerator(),
                                                 with.now, with.deviceId, s.blobs.get(), 60);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    if (f.utcOffsetMinutes && s.finance) s.finance->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& financeArea() {
  static const FinanceArea area;
  return area;
}

}  // namespace morvanta::finance
