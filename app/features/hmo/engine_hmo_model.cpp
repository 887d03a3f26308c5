/*
 * Answers the HMO desk's reads from the engine's services, looked up afresh on each call, and
 * sends its one write through writeAndRefresh as the signed-in actor. A null service gives an
 * empty result on a read.
 */
#include "features/hmo/engine_hmo_model.h"

#include "control_plane/control_plane.h"
#include "registry/patient_registry.h"

namespace morvanta::inline hmo {

EngineHmoModel::EngineHmoModel(EngineHost& host, EngineLoop& loop, QObject* parent)
    : QObject(parent), host_(host), loop_(loop), changes_(host, this, [this] { emit changed(); }) {}

EngineHmoModel::~EngineHmoModel() = default;

std::vector<SchemeVisit> EngineHmoModel::visitsToday() {
  return service() ? service()->visitsOn() : std::vector<SchemeVisit>{};
}

std::map<std::string, std::string> EngineHmoModel::schemeNames() {
  std::map<std::string, std::string> out;
  ControlPlane* plane = host_.services().controlPlane.get();
  // The names come from the control plane alone, yet the HMO service must be there too, so names
  // are empty whenever the visits are for want of it.
  if (!service() || !plane) return out;
  for (const HmoScheme& s : plane->hmoSchemes()) out[s.schemeId] = s.name;
  return out;
}

std::vector<SchemeCharge> EngineHmoModel::withScheme(const std::string& patientId) {
  return service() ? service()->withScheme(patientId) : std::vector<SchemeCharge>{};
}

std::vector<PatientSummary> EngineHmoModel::findPatients(const std::string& text) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!service() || !registry) return {};
  return registry->search(text, kSearchLimit, "active");
}

EventEnvelope EngineHmoModel::recordPreauth(const std::string& visitId, const std::string& code,
                                            const std::string& services) {
  // The closed database is named even to someone signed out.
  HmoService& h = openService<HmoRefused>(service());
  // Taken after the service, so that of two reasons to refuse, the closed database is the one
  // reported.
  const Actor actor = signedInActor<HmoRefused>(host_);
  return writeAndRefresh(host_, h, actor, [&](HmoService& s, const Actor& a) {
    return s.recordPreauth(visitId, a, code, services);
  });
}

}  // namespace morvanta::hmo
