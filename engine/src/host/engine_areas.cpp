/*
 * Holds the fixed list of the engine's areas and derives from such a list an order in which an
 * area comes after the ones it needs. The two orders are separate: the first is written by hand,
 * the second comes from a depth-first walk over the names that needs() gives. A name listed twice,
 * a need that is not listed or a ring of needs ends in std::logic_error, so a caller gets a
 * complete order or none.
 */
#include <map>
#include <stdexcept>
#include <string>

#include "host/engine_area.h"

#include "auth/auth_area.h"
#include "billing/billing_area.h"
#include "claims/claims_area.h"
#include "clinical/clinical_area.h"
#include "communications/communications_area.h"
#include "control_plane/control_plane_area.h"
#include "finance/finance_area.h"
#include "governance/equipment_area.h"
#include "governance/feedback_area.h"
#include "governance/incidents_area.h"
#include "governance/library_area.h"
#include "hub/hub_area.h"
#include "immunisation/immunisation_area.h"
#include "imports/imports_area.h"
#include "lab/lab_area.h"
#include "ledger/ledger_area.h"
#include "maternity/maternity_area.h"
#include "numbering/numbering_area.h"
#include "pharmacy/pharmacy_area.h"
#include "portal/portal_area.h"
#include "printing/printing_area.h"
#include "radiology/radiology_area.h"
#include "registers/registers_area.h"
#include "registry/cards_area.h"
#include "registry/registry_area.h"
#include "reports/reports_area.h"
#include "sync/blob_references_area.h"
#include "sync/peer_directory_area.h"
#include "telemedicine/telemedicine_area.h"
#include "theatre/theatre_area.h"
#include "update/update_area.h"
#include "visits/visits_area.h"
#include "wards/wards_area.h"
#include "workforce/workforce_area.h"

namespace morvanta {

// The order of the areas with projectors is the order of the projectors,
// which is fixed: each goes in at its own place. The areas without one
// (the sign-in's tables, the numbering, the hub, the updater, the printing,
// the imports and the reports) sit where the order is free.
const std::vector<const EngineArea*>& engineAreas() {
  static const std::vector<const EngineArea*> all{
      &authArea(),
      &numberingArea(),
      &peerDirectoryArea(),
      &blobReferencesArea(),
      &controlPlaneArea(),
      &registryArea(),
      &visitsArea(),
      &billingArea(),
      &ledgerArea(),
      &clinicalArea(),
      &pharmacyArea(),
      &labArea(),
      &radiologyArea(),
      &wardsArea(),
      &maternityArea(),
      &immunisationArea(),
      &theatreArea(),
      &financeArea(),
      &claimsArea(),
      &communicationsArea(),
      &workforceArea(),
      &incidentsArea(),
      &feedbackArea(),
      &libraryArea(),
      &equipmentArea(),
      &telemedicineArea(),
      &portalArea(),
      &cardsArea(),
      &registersArea(),
      &hubArea(),
      &updateArea(),
      &printingArea(),
      &importsArea(),
      &reportsArea(),
  };
  return all;
}

// The list's order is kept except where a need pulls an area forward. With A, B, C listed and A
// needing C, the result is C, A, B: the visit of A goes into C first, and the later visit of C
// finds it built.
std::vector<const EngineArea*> areasInBuildOrder(const std::vector<const EngineArea*>& areas) {
  std::map<std::string_view, const EngineArea*, std::less<>> byName;
  // The map is filled before the walk begins, so that an area may need one listed further down.
  for (const EngineArea* area : areas) {
    if (!byName.emplace(area->name(), area).second) {
      throw std::logic_error("the area " + std::string(area->name()) + " is listed twice");
    }
  }
  enum class Mark { building, built };
  std::map<std::string_view, Mark, std::less<>> marks;
  std::vector<const EngineArea*> order;
  const auto visit = [&](const auto& self, const EngineArea& area) -> void {
    const auto [at, first] = marks.try_emplace(area.name(), Mark::building);
    if (!first) {
      // A mark still at building means the walk is inside this area's own needs. An area that
      // names itself ends here too.
      if (at->second == Mark::building) {
        throw std::logic_error("the needs of the area " + std::string(area.name()) + " come round to it");
      }
      return;
    }
    for (std::string_view need : area.needs()) {
      const auto found = byName.find(need);
      if (found == byName.end()) {
        throw std::logic_error("the area " + std::string(area.name()) + " needs " + std::string(need) +
                               ", which is not listed");
      }
      self(self, *found->second);
    }
    // The iterator taken before the recursion still holds, since inserting into a std::map leaves
    // its other iterators valid.
    at->second = Mark::built;
    order.push_back(&area);
  };
  for (const EngineArea* area : areas) visit(visit, *area);
  return order;
}

}  // namespace morvanta
