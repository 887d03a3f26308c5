/*
 * Gives the register screens their data from the engine's services and passes their entries on to
 * it. Reads ask the register service, the control plane or the patient registry, and give an empty
 * result or a fallback when that service is absent. Writes go through act, which hands the lambda
 * a register service and the actor to record. For a long register listsReader takes the time and
 * the offset here and returns a function that reads the lists from a database handed to it.
 */
#include "features/registers/engine_registers_model.h"

#include <chrono>

#include "registry/patient_registry.h"
#include "visits/local_day.h"

namespace morvanta::inline registers {

// changes_ gets a callback that sends the changed signal, so that listeners need to know only this
// object.
EngineRegistersModel::EngineRegistersModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineRegistersModel::~EngineRegistersModel() = default;

// --- Reads ---

std::vector<BirthEntry> EngineRegistersModel::births() {
  // An absent service and an empty register look the same to the caller. The four reads below keep
  // the same rule.
  return service() ? service()->births() : std::vector<BirthEntry>{};
}

std::vector<DeathEntry> EngineRegistersModel::deaths() {
  return service() ? service()->deaths() : std::vector<DeathEntry>{};
}

std::vector<IdsrTask> EngineRegistersModel::idsrTasks() {
  return service() ? service()->idsrTasks() : std::vector<IdsrTask>{};
}

std::vector<IdsrCase> EngineRegistersModel::idsrCases() {
  return service() ? service()->idsrCases() : std::vector<IdsrCase>{};
}

std::vector<StatutoryReturn> EngineRegistersModel::calendar() {
  return service() ? service()->calendar() : std::vector<StatutoryReturn>{};
}

// None has three causes that the caller cannot tell apart: no control plane, no officer on record,
// or an officer without a name.
std::optional<std::string> EngineRegistersModel::officerName() {
  ControlPlane* plane = host_.services().controlPlane.get();
  if (!plane) return std::nullopt;
  const std::optional<IdsrOfficerRow> officer = plane->idsrOfficer();
  return officer ? officer->name : std::nullopt;
}

std::map<std::string, std::string> EngineRegistersModel::staffNames() {
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->namesByUserId() : std::map<std::string, std::string>{};
}

// Without a service the function returned is itself empty and must be tested before it is called,
// as calling it would throw. Otherwise it holds only copies of the time and the offset, not this
// object or its services, so it can run after they are gone.
std::function<RegistersLists(EngineDatabase&)> EngineRegistersModel::listsReader() const {
  RegisterService* registers = service();
  if (!registers) return {};
  // The time and the facility's offset are taken now, on the engine's
  // thread: the read runs on another.
  const Instant at = now();
  const int offset = registers->utcOffsetMinutes();
  return [at, offset](EngineDatabase& db) {
    ControlPlane plane(db);
    // The clock is fixed at the time taken above, so the lists agree on the day: a read begun at
    // 23:59 and ended after midnight still counts as the day it began.
    RegisterService lists(db, plane, [at] { return at; }, offset);
    RegistersLists read;
    read.births = lists.births();
    read.deaths = lists.deaths();
    read.tasks = lists.idsrTasks();
    read.cases = lists.idsrCases();
    read.calendar = lists.calendar();
    read.staffNames = plane.namesByUserId();
    // With no officer on record the field keeps its initial value.
    if (const std::optional<IdsrOfficerRow> officer = plane.idsrOfficer()) read.officer = officer->name;
    return read;
  };
}

std::vector<PatientSummary> EngineRegistersModel::findPatients(const std::string& text) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  // Returns at most kSearchLimit matches and asks for "active" patients only.
  return registry->search(text, kSearchLimit, "active");
}

// The service knows the facility's offset. Without it the clock's time is cut to its day with no
// offset: 22:30 stays on that day, though at an offset of 180 minutes the local day would be the
// next.
std::string EngineRegistersModel::today() const {
  if (service()) return service()->localToday();
  return formatDay(std::chrono::floor<std::chrono::days>(now()));
}

Instant EngineRegistersModel::now() const { return host_.clock().correctedNow(); }

// --- As the signed-in staff member ---

EventEnvelope EngineRegistersModel::notifyBirth(const std::string& babyPatientId,
                                                const std::optional<std::string>& childNames,
                                                const std::optional<std::string>& fatherName,
                                                const std::optional<std::string>& fatherOccupation,
                                                const std::string& informantName,
                                                const std::optional<std::string>& informantPhone,
                                                const std::string& informantRelationship) {
  // The lambda refers to the arguments, so it is good only during this call. The service takes the
  // relationship before the phone, the reverse of the order here, and the child's names, father's
  // name and occupation share one type, so the compiler would not catch a swap among them.
  return act([&](RegisterService& s, const Actor& a) {
    return s.notifyBirth(babyPatientId, a, childNames, fatherName, fatherOccupation, informantName,
                         informantRelationship, informantPhone);
  });
}

EventEnvelope EngineRegistersModel::recordBirthCertificate(const std::string& notificationId,
                                                           const std::string& certificateNumber,
                                                           const std::string& issuedOn) {
  return act([&](RegisterService& s, const Actor& a) {
    return s.recordBirthCertificate(notificationId, a, certificateNumber, issuedOn);
  });
}

EventEnvelope EngineRegistersModel::certifyDeath(const std::string& patientId,
                                                 const std::optional<std::string>& admissionId,
                                                 const std::vector<CauseLine>& causes, Instant diedAt,
                                                 const std::string& manner,
                                                 const std::optional<std::string>& mccdNumber,
                                                 const std::string& place, const std::string& pregnancy) {
  // The service's order differs: the admission follows the actor and the certificate's number
  // comes last. Manner, place and pregnancy are plain strings side by side, so only their order
  // keeps them apart.
  return act([&](RegisterService& s, const Actor& a) {
    return s.certifyDeath(patientId, a, admissionId, causes, diedAt, manner, place, pregnancy, mccdNumber);
  });
}

EventEnvelope EngineRegistersModel::notifyCase(const IdsrTask& task, const std::string& method,
                                               const std::optional<std::string>& note,
                                               const std::optional<std::string>& notifiedTo,
                                               const std::optional<std::string>& onsetOn) {
  return act([&](RegisterService& s, const Actor& a) { return s.notifyCase(task, a, method, note, notifiedTo, onsetOn); });
}

EventEnvelope EngineRegistersModel::setAside(const IdsrTask& task, const std::optional<std::string>& note,
                                             const std::string& reason) {
  // The note comes before the reason, and a plain string would be accepted as a note, so the order
  // matters.
  return act([&](RegisterService& s, const Actor& a) { return s.setAside(task, a, note, reason); });
}

EventEnvelope EngineRegistersModel::submit(const std::string& report, const std::string& period,
                                           const std::optional<std::string>& reference,
                                           const std::string& submittedOn) {
  return act([&](RegisterService& s, const Actor& a) { return s.submit(report, period, a, reference, submittedOn); });
}

}  // namespace morvanta::registers
