#include "sync/slices.h"

#include <array>

namespace morvanta {
namespace {

using C = Capability;

struct SliceRow {
  const char* slice;
  CapabilitySet seenBy;
};

constexpr CapabilitySet kEveryDepartment{C::reception, C::consulting, C::lab,     C::radiology, C::pharmacy,
                                         C::ward,      C::theatre,    C::finance, C::admin};

const std::array<SliceRow, 36>& table() {
  static const std::array<SliceRow, 36> rows = {{
      {"patient", {C::reception, C::consulting, C::lab, C::radiology, C::pharmacy, C::ward, C::theatre}},
      {"visit", {C::reception, C::consulting, C::ward, C::theatre}},
      {"appointment", {C::reception, C::consulting}},
      {"queue", {C::reception, C::consulting, C::lab, C::radiology, C::pharmacy}},
      {"billing", {C::reception, C::finance}},
      {"receipt", {C::reception, C::finance}},
      {"cash", {C::reception, C::finance}},
      {"clinical", {C::consulting, C::ward, C::theatre}},
      {"prescription", {C::consulting, C::pharmacy, C::ward}},
      {"lab", {C::lab, C::consulting, C::ward}},
      {"radiology", {C::radiology, C::consulting, C::ward}},
      {"stock", {C::pharmacy}},
      {"dispense", {C::pharmacy, C::consulting}},
      {"admission", {C::ward, C::reception, C::consulting}},
      {"nursing", {C::ward}},
      {"maternity", {C::consulting, C::ward, C::reception}},
      {"immunisation", {C::consulting, C::ward, C::reception, C::pharmacy}},
      {"register", {C::consulting, C::ward, C::reception}},
      {"idsr", {C::consulting, C::ward, C::reception}},
      {"theatre", {C::theatre, C::ward, C::consulting, C::pharmacy}},
      {"ledger", {C::finance}},
      {"request", {C::finance}},
      {"expense", {C::finance}},
      {"pettycash", {C::finance}},
      {"claim", {C::finance, C::reception}},
      {"bank", {C::finance}},
      {"communication", {C::reception, C::consulting, C::ward, C::finance}},
      {"hmo", {C::reception, C::finance, C::consulting}},
      {"attendance", {C::admin}},
      {"document", {C::admin}},
      {"system", {C::admin}},
      {"feedback", kEveryDepartment},
      {"equipment", kEveryDepartment},
      {"library", kEveryDepartment},
      {"incident", kEveryDepartment},
      {"telemedicine", {C::telemedicine, C::consulting}},
  }};
  return rows;
}

}  // namespace

std::string Slices::prefixOf(std::string_view eventType) {
  return std::string(eventType.substr(0, eventType.find('.')));
}

std::vector<std::string> Slices::prefixesNotVisibleTo(const CapabilitySet& capabilities) {
  std::vector<std::string> out;
  for (const SliceRow& row : table()) {
    if (!capabilities.hasAnyOf(row.seenBy)) out.emplace_back(row.slice);
  }
  return out;
}

}  // namespace morvanta
