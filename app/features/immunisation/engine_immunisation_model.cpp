/*
 * Stands between the immunisation pages and the engine's services. The writes go through act(),
 * which takes the service and the signed-in staff member and has writeAndRefresh() run the call.
 * The reads answer with an empty result when the service they need is null. listsReader() differs
 * from both: it hands out a function that builds its own services over the database it is given,
 * so that the clinic lists can be read on another thread.
 */
#include "features/immunisation/engine_immunisation_model.h"

#include <set>

#include "control_plane/control_plane.h"
#include "registry/patient_registry.h"

namespace morvanta::inline immunisation {

// What changes_ hears from the host leaves this object as its changed() signal.
EngineImmunisationModel::EngineImmunisationModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

// The return type is deduced from the body, so this definition must stand above give() and the
// other writes that call it.
template <class F>
auto EngineImmunisationModel::act(F&& call) {
  // The page under the card counts the doses given there: every write tells
  // the host's listeners.
  ImmunisationService& s = openService<ImmunisationRefused>(service());
  const Actor who = signedInActor<ImmunisationRefused>(host_);
  return writeAndRefresh(host_, s, who, std::forward<F>(call));
}

// --- As the signed-in staff member ---

std::vector<EventEnvelope> EngineImmunisationModel::give(const std::string& patientId,
                                                         const std::optional<std::string>& batchId,
                                                         const std::optional<std::string>& batchNumber,
                                                         const std::optional<std::string>& issueId,
                                                         const std::string& itemId,
                                                         const std::optional<std::string>& note,
                                                         const std::optional<std::string>& site) {
  // act() passes back what the lambda returns: a list of envelopes here, a single one in the other
  // four writes.
  return act([&](ImmunisationService& s, const Actor& who) {
    // batchId, batchNumber and issueId share one type, so a swapped pair would still compile: keep
    // the service's order.
    return s.give(patientId, who, batchId, batchNumber, issueId, itemId, note, site);
  });
}

EventEnvelope EngineImmunisationModel::withhold(const std::string& patientId, const std::string& itemId,
                                                const std::optional<std::string>& note, const std::string& reason) {
  return act([&](ImmunisationService& s, const Actor& who) { return s.withhold(patientId, who, itemId, note, reason); });
}

EventEnvelope EngineImmunisationModel::recordGrowth(const std::string& patientId, std::optional<std::int64_t> headMm,
                                                    std::optional<std::int64_t> lengthMm,
                                                    const std::string& lengthPosition,
                                                    std::optional<std::int64_t> muacMm, bool oedema,
                                                    std::optional<std::int64_t> weightG) {
  return act([&](ImmunisationService& s, const Actor& who) {
    // The same care is needed here: headMm and lengthMm stand side by side with one type, and
    // muacMm and weightG share it.
    return s.recordGrowth(patientId, who, headMm, lengthMm, lengthPosition, muacMm, oedema, weightG);
  });
}

EventEnvelope EngineImmunisationModel::issue(const std::vector<VaccineRequestLine>& lines, const std::string& storeId) {
  return act([&](ImmunisationService& s, const Actor& who) { return s.issue(who, lines, storeId); });
}

EventEnvelope EngineImmunisationModel::takeBack(const std::string& issueId, const std::vector<VaccineRequestLine>& lines,
                                                const std::optional<std::string>& note) {
  return act([&](ImmunisationService& s, const Actor& who) { return s.takeBack(issueId, who, lines, note); });
}

// --- Reads ---

std::optional<ImmunisationCard> EngineImmunisationModel::cardOf(const std::string& patientId) {
  // An absent service gives none here, where a write would go through openService() and its
  // refusal type.
  return service() ? service()->cardOf(patientId) : std::nullopt;
}

namespace {

std::map<std::string, std::string> drugNamesIn(ControlPlane& plane) {
  std::map<std::string, std::string> names;
  // Should an id come twice, the later name wins.
  for (const CatalogDrug& d : plane.drugs()) names[d.drugId] = d.genericName;
  return names;
}

std::map<std::string, std::string> phonesIn(PatientRegistry& registry, const std::vector<std::string>& patientIds) {
  std::map<std::string, std::string> phones;
  // An id for which the registry returns no summary has no entry, so a lookup must allow for a
  // missing key.
  for (const PatientSummary& p : registry.summariesOf(patientIds)) phones[p.patientId] = p.phone;
  return phones;
}

}  // namespace

// The result is an empty function when there is no service. Test it before the call: calling an
// empty std::function throws.
std::function<ImmunisationLists(EngineDatabase&)> EngineImmunisationModel::listsReader() const {
  ImmunisationService* immunisation = service();
  if (!immunisation) return {};
  // The time and the facility's offset are taken now, on the engine's
  // thread: the read runs on another.
  const Instant at = host_.clock().correctedNow();
  const int offset = immunisation->utcOffsetMinutes();
  // Holds two plain values and neither this nor the service pointer, so the other thread does not
  // reach into objects of the engine's thread.
  return [at, offset](EngineDatabase& db) {
    // The service below is built from plane and registry, so they come first and, as locals, are
    // destroyed after it.
    ControlPlane plane(db);
    PatientRegistry registry(db, offset);
    // The clock is fixed at the captured moment, so clinic and sessions are worked out for the
    // same time even if the read runs past midnight.
    ImmunisationService lists(db, plane, registry, [at] { return at; }, offset);
    ImmunisationLists read;
    read.clinic = lists.clinic();
    read.sessions = lists.sessions();
    read.drugNames = drugNamesIn(plane);
    // Only cards with something overdue need a phone. With none, the registry is not asked and
    // phones stays empty.
    std::vector<std::string> overdue;
    for (const ImmunisationCard& c : read.clinic) {
      if (!c.overdue().empty()) overdue.push_back(c.patientId);
    }
    // One read for every phone of the recall list.
    if (!overdue.empty()) read.phones = phonesIn(registry, overdue);
    return read;
  };
}

std::vector<ImmunisationCard> EngineImmunisationModel::clinic() {
  return service() ? service()->clinic() : std::vector<ImmunisationCard>{};
}

std::vector<VaccineSession> EngineImmunisationModel::sessions() {
  return service() ? service()->sessions() : std::vector<VaccineSession>{};
}

std::vector<BatchToGive> EngineImmunisationModel::batchesToGive(const std::optional<std::string>& drugId) {
  return service() ? service()->batchesToGive(drugId) : std::vector<BatchToGive>{};
}

std::vector<Store> EngineImmunisationModel::stores() {
  // Stores come from the control plane, so they can be listed even when the immunisation service
  // is absent.
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->stores() : std::vector<Store>{};
}

std::map<std::string, std::string> EngineImmunisationModel::drugNames() {
  ControlPlane* plane = host_.services().controlPlane.get();
  if (!plane) return {};
  return drugNamesIn(*plane);
}

std::optional<std::string> EngineImmunisationModel::phoneOf(const std::string& patientId) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return std::nullopt;
  // A patient without a record gives none, the same answer as an absent registry.
  const std::optional<PatientRecord> record = registry->get(patientId);
  if (!record) return std::nullopt;
  return record->patient.phone;
}

std::map<std::string, std::string> EngineImmunisationModel::phonesOf(const std::vector<std::string>& patientIds) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  return phonesIn(*registry, patientIds);
}

// Joins two sources: the schedule says which drugs are vaccines, and the pharmacy says what the
// store holds of them.
std::vector<BatchLevel> EngineImmunisationModel::vaccinesIn(const std::string& storeId) {
  PharmacyService* pharmacy = host_.services().pharmacy.get();
  ControlPlane* plane = host_.services().controlPlane.get();
  if (!pharmacy || !plane) return {};
  std::set<std::string> vaccines;
  for (const ScheduleItem& item : plane->immunisationSchedule()) {
    // Schedule items without a drug are skipped. The set also folds together items that share one,
    // such as several doses of a vaccine.
    if (item.drugId && !item.drugId->empty()) vaccines.insert(*item.drugId);
  }
  // The UTC date of the corrected clock, not the facility's day.
  const std::string today = ControlPlane::isoDate(host_.clock().correctedNow());
  std::vector<BatchLevel> kept;
  for (BatchLevel& level : pharmacy->batchLevels(std::nullopt, storeId)) {
    // ISO dates sort as text in date order, so plain string comparison works. A batch that expires
    // today is kept, one that expired yesterday is dropped, and so is one with nothing left.
    if (vaccines.contains(level.batch.drugId) && level.quantity > 0 && level.batch.expiresOn >= today) {
      kept.push_back(std::move(level));
    }
  }
  return kept;
}

std::vector<PatientSummary> EngineImmunisationModel::findPatients(const std::string& text) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  // The result may be cut at kSearchLimit, so a full list does not prove that there are no further
  // matches.
  return registry->search(text, kSearchLimit, "active");
}

std::map<std::string, std::string> EngineImmunisationModel::staffNames() {
  // An absent control plane gives an empty map, so callers need a fallback for an id without a
  // name.
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->namesByUserId() : std::map<std::string, std::string>{};
}

}  // namespace morvanta::immunisation
