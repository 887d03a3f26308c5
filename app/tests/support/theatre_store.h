#pragma once

#include <string>

#include "features/theatre/engine_theatre_model.h"
#include "host/engine_host.h"
#include "pharmacy/pharmacy_service.h"

namespace morvanta::test {

// Ten paracetamol of batch "GOOD-1" received into the store of the demo's
// theatre, as the pharmacy would put them there; the drug's id.
inline std::string stockTheatreStore(EngineHost& host, EngineTheatreModel& theatre) {
  std::string drugId;
  for (const CatalogDrug& drug : host.services().controlPlane->drugs()) {
    if (drug.genericName == "Paracetamol") drugId = drug.drugId;
  }
  const std::optional<std::string> store = theatre.theatres().front().storeId;
  host.services().pharmacy->receive(host.session()->actor(), store.value_or(""), std::nullopt, std::nullopt,
                                    std::nullopt, {{drugId, "GOOD-1", "2030-06-30", 10, 2000}});
  return drugId;
}

}  // namespace morvanta::test
