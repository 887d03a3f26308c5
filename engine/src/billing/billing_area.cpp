#include "billing/billing_area.h"

#include "billing/billing_projector.h"
#include "db/schema.h"
#include "host/engine_services.h"

namespace morvanta::inline billing {
namespace {

class BillingArea final : public EngineArea {
 public:
  BillingArea()
      : EngineArea(
            AreaParts{"billing", {"numbering", "ledger"}, {declareBillingTables}, makeProjectors<BillingProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.billing = std::make_unique<BillingService>(*s.database, *s.events, *s.numberBlocks, *s.ledger, *s.controlPlane,
                                                 UlidGenerator(), with.now, with.deviceId);
    // A void or refund named to someone else takes that person's PIN.
    s.billing->setPinCheck(s.pinCheck());
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    if (s.billing) s.billing->applySettings(f.settings);
  }
  void afterPass(EngineServices& s, const AfterPass& pass) const override {
    // A pass is how receipt blocks arrive: the provisional receipts take their numbers.
    if (s.billing) s.billing->backfillProvisional(pass.actor);
  }
  void afterPassBooks(EngineServices& s, const AfterPass& pass) const override {
    // The hub journals what the pass brought without a journal (the portal's
    // discounts, packages, shortfalls).
    if (pass.hub && s.billing) s.billing->correctBooks();
  }
};

}  // namespace

const EngineArea& billingArea() {
  static const BillingArea area;
  return area;
}

}  // namespace morvanta::billing
