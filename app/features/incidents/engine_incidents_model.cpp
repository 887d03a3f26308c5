/*
 * Stands between the incident screens and the host's services, adding the signed-in person where a
 * call needs one. Signed-in writes go through writeAndRefresh with an actor, while the anonymous
 * path names nobody. Changes reported by the host come out as the changed signal, so screens know
 * when to read again.
 */
#include "features/incidents/engine_incidents_model.h"

#include "control_plane/control_plane.h"
#include "registry/patient_registry.h"

namespace morvanta::inline incidents {

EngineIncidentsModel::EngineIncidentsModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineIncidentsModel::~EngineIncidentsModel() = default;

// A missing service gives an empty list here, whereas the calls through openService refuse with
// IncidentRefused.
std::vector<IncidentFile> EngineIncidentsModel::open() {
  return service() ? service()->open() : std::vector<IncidentFile>{};
}

// The session is checked first: with nobody signed in the list is empty, even if the service is
// missing too.
std::vector<IncidentFile> EngineIncidentsModel::mine() {
  const std::optional<Session> session = host_.session();
  if (!session) return {};
  return openService<IncidentRefused>(service()).mine(session->userId());
}

std::vector<OwnedAction> EngineIncidentsModel::myActions() {
  const std::optional<Session> session = host_.session();
  if (!session) return {};
  return openService<IncidentRefused>(service()).myActions(session->userId());
}

EventEnvelope EngineIncidentsModel::markDone(const std::string& actionId) {
  IncidentService& s = openService<IncidentRefused>(service());
  const Actor who = signedInActor<IncidentRefused>(host_);
  return writeAndRefresh(host_, s, who, [&](IncidentService& i, const Actor& a) { return i.markDone(actionId, a); });
}

EventEnvelope EngineIncidentsModel::report(const IncidentReport& report) {
  IncidentService& s = openService<IncidentRefused>(service());
  const Actor who = signedInActor<IncidentRefused>(host_);
  return writeAndRefresh(host_, s, who, [&](IncidentService& i, const Actor& a) { return i.report(a, report); });
}

// Neither the session nor an actor is read, even if someone is signed in. The sync state is
// refreshed by hand because this write does not pass through writeAndRefresh.
std::string EngineIncidentsModel::reportAnonymously(const IncidentReport& report) {
  IncidentService& s = openService<IncidentRefused>(service());
  std::string receipt = s.reportAnonymously(report).receipt;
  host_.refreshSyncState();
  return receipt;
}

std::optional<IncidentFile> EngineIncidentsModel::byReceipt(const std::string& code) {
  return openService<IncidentRefused>(service()).byReceipt(code);
}

std::map<std::string, std::string> EngineIncidentsModel::staffNames() {
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->namesByUserId() : std::map<std::string, std::string>{};
}

std::optional<std::string> EngineIncidentsModel::patientLabel(const std::string& patientId) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return std::nullopt;
  const std::vector<std::optional<PatientSummary>> found = registry->summariesAt({patientId});
  // One id is asked for, so only the first entry matters, and it can itself be empty.
  if (found.empty() || !found.front()) return std::nullopt;
  return found.front()->fullName() + " \u00B7 " + found.front()->hospitalNumber;
}

}  // namespace morvanta::incidents
