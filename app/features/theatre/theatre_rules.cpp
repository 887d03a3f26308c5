#include "features/theatre/theatre_rules.h"

#include <chrono>
#include <ctime>

#include "core/format.h"

namespace morvanta {

Instant nextHour(Instant at) {
  using namespace std::chrono;
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(at));
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_min = 0;
  local.tm_sec = 0;
  ++local.tm_hour;
  local.tm_isdst = -1;
  return time_point_cast<microseconds>(system_clock::from_time_t(std::mktime(&local)));
}

namespace {

const CatalogProcedure* procedureOf(const std::optional<std::string>& id, const std::vector<CatalogProcedure>& all) {
  if (!id) return nullptr;
  for (const CatalogProcedure& p : all) {
    if (p.procedureId == *id) return &p;
  }
  return nullptr;
}

}  // namespace

void chooseProcedure(ProcedureChoice& choice, const std::string& procedureId,
                     const std::vector<CatalogProcedure>& procedures, const std::vector<CatalogTheatre>& theatres) {
  choice.procedureId = procedureId;
  const CatalogProcedure* p = procedureOf(procedureId, procedures);
  if (!p) return;
  const std::string kind = p->category == "minor" ? "treatment_room" : "theatre";
  if (!choice.theatreId) {
    for (const CatalogTheatre& t : theatres) {
      if (t.kind == kind) {
        choice.theatreId = t.theatreId;
        break;
      }
    }
  }
  if (!p->needsAnaesthetist) choice.anaesthesia = "local";
}

std::string procedureChoiceText(const CatalogProcedure& procedure) {
  return procedure.name + (procedure.category == "minor" ? " (minor)" : "");
}

std::string anaesthetistLabel(const std::optional<std::string>& procedureId,
                              const std::vector<CatalogProcedure>& procedures) {
  const CatalogProcedure* p = procedureOf(procedureId, procedures);
  return !p || p->needsAnaesthetist ? "Anaesthetist" : "Anaesthetist (if any)";
}

std::string cancelChargeSentence(std::int64_t paidKobo) {
  if (paidKobo < 1) {
    return "The package charge is cancelled with it if it was raised on this machine; otherwise the cashier cancels it.";
  }
  return formatNaira(paidKobo) + " has been paid towards the package. It stays on the bill for the cashier to refund.";
}

}  // namespace morvanta
