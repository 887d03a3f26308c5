#include "features/theatre/theatre_rules.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "core/format.h"
#include "core/text.h"
#include "widgets/component_rules.h"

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

std::map<std::string, Json> checklistTicks(const TheatreChecklist& recorded) {
  std::map<std::string, Json> out;
  Json items;
  try {
    items = parseJson(recorded.items);
  } catch (const std::exception&) {
    return out;
  }
  if (!items.is_object()) return out;
  for (const auto& [key, value] : items.items()) out[key] = value;
  return out;
}

std::map<std::string, bool> heldTicks(const CaseItem& item, const std::string& stage) {
  std::map<std::string, Json> held;
  if (const auto found = item.checklists.find(stage); found != item.checklists.end()) {
    held = checklistTicks(found->second);
  }
  std::map<std::string, bool> ticks;
  for (const auto& [key, label] : checklistItems(stage)) {
    const auto value = held.find(key);
    ticks[key] = value != held.end() && value->second.is_boolean() && value->second.get<bool>();
  }
  return ticks;
}

std::vector<AgentEntry> agentEntries(const std::vector<AgentTyped>& rows, Instant at) {
  std::vector<AgentEntry> out;
  for (const AgentTyped& row : rows) {
    if (isBlank(row.drug) && isBlank(row.dose)) continue;
    std::optional<std::string> route;
    if (!isBlank(row.route)) route = trimWhiteSpace(row.route);
    out.push_back(AgentEntry{.at = at, .drug = row.drug, .dose = row.dose, .route = route});
  }
  return out;
}

std::vector<VitalSignSet> vitalSets(const std::vector<VitalsTyped>& rows) {
  std::vector<VitalSignSet> out;
  for (const VitalsTyped& row : rows) {
    if (isBlank(row.pulse) && isBlank(row.systolic) && isBlank(row.diastolic) && isBlank(row.spo2)) continue;
    out.push_back(VitalSignSet{.at = row.at,
                               .pulse = wholeTyped(row.pulse),
                               .systolic = wholeTyped(row.systolic),
                               .diastolic = wholeTyped(row.diastolic),
                               .spo2 = wholeTyped(row.spo2)});
  }
  return out;
}

std::vector<std::string> assistantNames(std::string_view typed) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= typed.size()) {
    const std::size_t comma = std::min(typed.find(',', from), typed.size());
    std::string name = trimWhiteSpace(typed.substr(from, comma - from));
    if (!name.empty()) out.push_back(std::move(name));
    from = comma + 1;
  }
  return out;
}

std::string beyondSentence(const DrugQuantities& beyond, const std::map<std::string, std::string>& names) {
  std::string out = "Charged beyond the package when the note is signed: ";
  bool first = true;
  for (const auto& [drugId, quantity] : beyond) {
    const auto name = names.find(drugId);
    out += (first ? "" : ", ") + std::to_string(quantity) + " × " + (name != names.end() ? name->second : "an item");
    first = false;
  }
  return out + ".";
}

std::string batchLabel(const StoreBatch& batch) {
  return batch.batchNumber + ", " + formatDateOnly(batch.expiresOn) + " (" + std::to_string(batch.quantity) + ")";
}

std::vector<std::string> drugsOnHand(const std::vector<StoreBatch>& batches) {
  std::vector<std::string> out;
  for (const StoreBatch& b : batches) {
    if (b.quantity > 0 && std::find(out.begin(), out.end(), b.drugId) == out.end()) out.push_back(b.drugId);
  }
  return out;
}

std::string recoveryDestination(const CaseItem& item) {
  if (item.recovery) return item.recovery->destination;
  return item.theatreCase.admissionId ? "ward" : "home";
}

}  // namespace morvanta
