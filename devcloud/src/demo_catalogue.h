#pragma once

#include <cstdint>
#include <vector>

namespace morvanta::devcloud {

// Which of the demo's stores a delivery brings an item into.
enum DemoStores : unsigned {
  kPharmacyStore = 1,
  kMainStore = 2,
  kTheatreStore = 4,
  kVaccineStore = 8,
};

// One item of the demo formulary with its price-list service.
struct DemoDrug {
  const char* code;
  const char* serviceName;
  const char* generic;
  const char* strength;
  const char* form;
  const char* route;
  const char* unit;
  std::int64_t packSize;
  const char* dose;
  std::int64_t priceKobo;
  std::int64_t reorderLevel;
  unsigned stores;
  const char* allergyClass = nullptr;
  bool controlled = false;
};

// The drugs and consumables a general hospital keeps, vaccines included.
const std::vector<DemoDrug>& demoFormulary();

// A vaccine of the national schedule: the formulary item issued for it and
// the service under which each dose is recorded.
struct DemoVaccine {
  const char* code;  // the formulary item's code
  const char* serviceCode;
  const char* serviceName;
};
const std::vector<DemoVaccine>& demoVaccines();

// One dose of the national immunisation schedule.
struct DemoDose {
  const char* vaccineCode;
  const char* vaccineName;
  const char* doseLabel;
  std::int64_t dueAgeDays;
  std::int64_t untilAgeDays;  // 0: no limit
  const char* route;
  const char* site;
  const char* drugCode;
};
const std::vector<DemoDose>& demoSchedule();

// A consumable a procedure's package includes.
struct DemoPackageLine {
  const char* drugCode;
  std::int64_t quantity;
};

// A theatre procedure, charged under its own package.
struct DemoProcedure {
  const char* code;
  const char* name;
  const char* category;  // "major" books a theatre, "minor" a treatment room
  bool needsAnaesthetist;
  std::int64_t packageKobo;
  std::vector<DemoPackageLine> package;
};
const std::vector<DemoProcedure>& demoProcedures();

// A ward with its beds, charged per bed night.
struct DemoWard {
  const char* code;
  const char* name;
  const char* kind;
  int beds;
  std::int64_t bedNightKobo;
  std::int64_t depositKobo;
};
const std::vector<DemoWard>& demoWards();

}  // namespace morvanta::devcloud
