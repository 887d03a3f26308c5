/*
 * Plugs the ledger into the host by supplying its tables, its projector and, at build, a Ledger
 * over the host's database and event store, all through one area object created on the first
 * ledgerArea call.
 */
#include "ledger/ledger_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "ledger/ledger_projector.h"

namespace morvanta::inline ledger {
namespace {

class LedgerArea final : public EngineArea {
 public:
  LedgerArea() : EngineArea(AreaParts{"ledger", {}, {declareLedgerTables}, makeProjectors<LedgerProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.ledger = std::make_unique<Ledger>(*s.database, *s.events, UlidGenerator(), with.now);
    // Billing posts against the chart from its first charge on.
    s.ledger->ensureChart();
  }
};

}  // namespace

const EngineArea& ledgerArea() {
  static const LedgerArea area;
  return area;
}

}  // namespace morvanta::ledger
