/*
 * Passes the theatre screens' requests on to the engine's services, which it looks up afresh for
 * each call. Writes go through act, which resolves the service, then the actor, and then runs the
 * lambda it was given. Reads check the service pointer and fall back to an empty value, while a
 * few gather their answer from billing, the control plane or the patient registry instead. Notices
 * from the host come back through changes_ as the changed signal.
 */
#include "features/theatre/engine_theatre_model.h"

#include <chrono>

#include "billing/billing_service.h"
#include "registry/patient_registry.h"
#include "visits/local_day.h"

namespace morvanta::inline theatre {

// changes_ is declared after host_, so the host reference is in place when the link is made and
// the link is destroyed first.
EngineTheatreModel::EngineTheatreModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineTheatreModel::~EngineTheatreModel() = default;

// --- As the signed-in staff member ---

std::vector<EventEnvelope> EngineTheatreModel::book(const OperationBooking& request) {
  // The lambda may capture the arguments by reference because act calls it before returning. What
  // the service or act throws passes straight to the caller.
  return act([&](TheatreService& s, const Actor& a) { return s.book(a, request); });
}

EventEnvelope EngineTheatreModel::reschedule(const std::string& caseId, const std::string& reason,
                                             Instant scheduledFor, const std::string& theatreId) {
  return act([&](TheatreService& s, const Actor& a) { return s.reschedule(caseId, a, reason, scheduledFor, theatreId); });
}

bool EngineTheatreModel::cancel(const std::string& caseId, const std::string& reason) {
  // The service's fuller result is cut down to the one flag, so false still means the case was
  // cancelled, with no charge cancelled alongside it.
  return act([&](TheatreService& s, const Actor& a) { return s.cancel(caseId, a, reason).chargeCancelled; });
}

EventEnvelope EngineTheatreModel::start(const std::string& caseId) {
  return act([&](TheatreService& s, const Actor& a) { return s.start(caseId, a); });
}

EventEnvelope EngineTheatreModel::recordChecklist(const std::string& caseId, const std::map<std::string, bool>& items,
                                                  const std::optional<std::string>& note, const std::string& stage) {
  return act([&](TheatreService& s, const Actor& a) { return s.recordChecklist(caseId, a, items, note, stage); });
}

EventEnvelope EngineTheatreModel::recordAnaesthesia(const std::string& caseId, const std::vector<AgentEntry>& agents,
                                                    const std::optional<std::string>& airway, std::int64_t asa,
                                                    const std::optional<std::string>& notes,
                                                    const std::string& technique,
                                                    const std::vector<VitalSignSet>& vitals) {
  return act([&](TheatreService& s, const Actor& a) {
    return s.recordAnaesthesia(caseId, a, agents, airway, asa, notes, technique, vitals);
  });
}

EventEnvelope EngineTheatreModel::useConsumables(const std::string& caseId, const std::vector<ConsumableLine>& lines) {
  return act([&](TheatreService& s, const Actor& a) { return s.useConsumables(caseId, a, lines); });
}

NotedOperation EngineTheatreModel::noteOperation(const std::string& caseId, const std::string& anaesthesiaGiven,
                                                 const std::vector<std::string>& assistants, std::int64_t bloodLossMl,
                                                 const std::optional<std::string>& complications,
                                                 const std::optional<std::string>& findings,
                                                 const std::optional<std::string>& postOpInstructions,
                                                 const std::optional<std::string>& procedurePerformed,
                                                 const std::optional<std::string>& specimens,
                                                 const std::optional<Instant>& endedAt) {
  return act([&](TheatreService& s, const Actor& a) {
    // The arguments are matched by position and several neighbours share the type optional string.
    // Two of them swapped would still compile and store one text under another's heading.
    return s.noteOperation(caseId, a, anaesthesiaGiven, assistants, bloodLossMl, complications, findings,
                           postOpInstructions, procedurePerformed, specimens, endedAt);
  });
}

EventEnvelope EngineTheatreModel::recordRecovery(const std::string& caseId, const std::optional<std::string>& condition,
                                                 const std::string& destination, const std::optional<Instant>& leftAt,
                                                 const std::optional<Instant>& arrivedAt) {
  return act([&](TheatreService& s, const Actor& a) {
    // leftAt comes before arrivedAt, against the order of events, and both have the same type:
    // keep the order when adding a caller.
    return s.recordRecovery(caseId, a, condition, destination, leftAt, arrivedAt);
  });
}

// --- Reads ---

std::vector<CaseItem> EngineTheatreModel::list(const std::string& day) {
  // An empty list can mean a closed database as well as a day with no cases; the caller cannot
  // tell which from the answer.
  return service() ? service()->list(day) : std::vector<CaseItem>{};
}

std::vector<CaseItem> EngineTheatreModel::carriedOver() {
  return service() ? service()->carriedOver() : std::vector<CaseItem>{};
}

std::optional<CaseItem> EngineTheatreModel::caseItem(const std::string& caseId) {
  return service() ? service()->caseItem(caseId) : std::nullopt;
}

std::vector<CatalogTheatre> EngineTheatreModel::theatres() {
  return service() ? service()->theatres() : std::vector<CatalogTheatre>{};
}

std::vector<CatalogProcedure> EngineTheatreModel::procedures() {
  return service() ? service()->procedures() : std::vector<CatalogProcedure>{};
}

DrugQuantities EngineTheatreModel::beyondPackage(const CaseItem& item) {
  return service() ? service()->beyondPackage(item) : DrugQuantities{};
}

std::string EngineTheatreModel::today() const {
  if (service()) return service()->localToday();
  // floor goes down to the start of the UTC day. At 23:30 UTC on a Monday this gives Monday,
  // though a facility one hour ahead is already in Tuesday.
  return formatDay(std::chrono::floor<std::chrono::days>(now()));
}

std::vector<StaffChoice> EngineTheatreModel::grantedTo(std::string_view permissionKey) {
  // Comes from billing and not from the theatre service, so it has a null check of its own.
  BillingService* billing = host_.services().billing.get();
  if (!billing) return {};
  std::vector<StaffChoice> out;
  for (const StaffUser& u : billing->authorisersFor(permissionKey)) out.push_back({u.userId, u.name});
  return out;
}

// Both lists follow the permission held and not a job title, so one person can appear in each.
std::vector<StaffChoice> EngineTheatreModel::surgeons() { return grantedTo("theatre.book"); }

std::vector<StaffChoice> EngineTheatreModel::anaesthetists() { return grantedTo("theatre.note.write"); }

std::map<std::string, std::string> EngineTheatreModel::drugNames() {
  ControlPlane* plane = host_.services().controlPlane.get();
  std::map<std::string, std::string> out;
  if (!plane) return out;
  // emplace keeps the first label if an id comes twice.
  for (const CatalogDrug& d : plane->drugs(true)) out.emplace(d.drugId, ControlPlane::drugLabel(d));
  return out;
}

// Follows the case to its theatre and the theatre to its store, and answers with no batches as
// soon as one link is missing. The case is read afresh, so one moved to another theatre gets that
// theatre's store.
std::vector<StoreBatch> EngineTheatreModel::storeOf(const std::string& caseId) {
  ControlPlane* plane = host_.services().controlPlane.get();
  if (!service() || !plane) return {};
  const std::optional<CaseItem> item = service()->caseItem(caseId);
  if (!item) return {};
  const std::optional<CatalogTheatre> theatre = plane->theatre(item->theatreCase.theatreId);
  // A store id that is present but empty counts as no store.
  if (!theatre || !theatre->storeId || theatre->storeId->empty()) return {};
  return service()->storeLevels(*theatre->storeId);
}

std::map<std::string, std::string> EngineTheatreModel::staffNames() {
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->namesByUserId() : std::map<std::string, std::string>{};
}

std::vector<PatientSummary> EngineTheatreModel::searchPatients(const std::string& text) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  // The search is narrowed to active patients and capped in the registry call itself, so a long
  // match list comes back cut without a sign that there was more.
  return registry->search(text, kSearchLimit, "active");
}

Instant EngineTheatreModel::now() const { return host_.clock().correctedNow(); }

}  // namespace morvanta::theatre
