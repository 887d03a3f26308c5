/*
 * Passes the ward screens' calls on to whichever engine service answers them, looking that service
 * up anew on each call. Most reads turn a missing service into an empty answer, while the chart
 * reads, the balance and every write throw WardRefused instead. Writes first get the ward service
 * and then the signed-in actor, and hand both to the service together with the caller's arguments.
 * Notices from the host come out as the changed signal.
 */
#include "features/wards/engine_wards_model.h"

#include "billing/billing_service.h"
#include "registry/patient_registry.h"

namespace morvanta::inline wards {

EngineWardsModel::EngineWardsModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineWardsModel::~EngineWardsModel() = default;

// The one place where a closed database becomes a refusal. Use the reference within the call and
// do not keep it: the host may hold another service, or none, the next time.
WardService& EngineWardsModel::serviceOrRefuse() const {
  if (!service()) throw WardRefused(kClosed);
  return *service();
}

// Reads the session at the moment of the call, so a write is made in the name of whoever is signed
// in then. Throws when nobody is.
Actor EngineWardsModel::actor() const {
  const std::optional<Session> session = host_.session();
  if (!session) throw WardRefused(kSignIn);
  return session->actor();
}

// --- Lists and lookups ---

bool EngineWardsModel::handlesMoney() const {
  // There may be no snapshot; the missing capabilities are then passed on as such and the rule
  // decides what that means.
  const std::optional<EnrolmentSnapshot>& snapshot = host_.snapshot();
  return wardMoneyHandledOn(host_.services().billing != nullptr,
                            snapshot ? std::optional(snapshot->capabilities) : std::nullopt);
}

// An empty list can mean no admissions or a closed database; the caller cannot tell which from the
// answer. The same holds for the other lists below.
std::vector<AdmissionItem> EngineWardsModel::admissionsOf(const std::string& patientId) {
  return service() ? service()->admissionsOf(patientId) : std::vector<AdmissionItem>{};
}

// Empty both for an unknown id and while closed; the chart screen treats the two alike.
std::optional<AdmissionItem> EngineWardsModel::admission(const std::string& admissionId) {
  return service() ? service()->admission(admissionId) : std::nullopt;
}

std::vector<NursingNote> EngineWardsModel::notesOf(const std::string& admissionId) {
  return service() ? service()->notesOf(admissionId) : std::vector<NursingNote>{};
}

std::vector<BedMove> EngineWardsModel::bedMovesOf(const std::string& admissionId) {
  return service() ? service()->bedMovesOf(admissionId) : std::vector<BedMove>{};
}

std::vector<AdmissionItem> EngineWardsModel::awaitingClearance() {
  return service() ? service()->awaitingClearance() : std::vector<AdmissionItem>{};
}

// Comes from the control plane and not from the ward service, so it is that pointer which is
// tested. wards() does the same.
std::map<std::string, std::string> EngineWardsModel::staffNames() {
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->namesByUserId() : std::map<std::string, std::string>{};
}

std::vector<WaitingAdmission> EngineWardsModel::waiting() {
  return service() ? service()->waiting() : std::vector<WaitingAdmission>{};
}

std::vector<WardBoard> EngineWardsModel::board() {
  return service() ? service()->board() : std::vector<WardBoard>{};
}

std::vector<CatalogWard> EngineWardsModel::wards() {
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->wards() : std::vector<CatalogWard>{};
}

std::vector<AdmissionDeposit> EngineWardsModel::depositsFor(const std::string& patientId) {
  return service() ? service()->depositsFor(patientId) : std::vector<AdmissionDeposit>{};
}

// Answers 0 while closed, which admitHeldBack reads as no deposit asked; admit itself still
// refuses then.
std::int64_t EngineWardsModel::depositAsked(const std::string& wardId, const std::optional<std::string>& orderId) {
  return service() ? service()->depositAskedFor(wardId, orderId) : 0;
}

// Depends on the patient registry alone and answers empty without it. The limit and the "active"
// filter are fixed here, so a caller cannot widen the search.
std::vector<PatientSummary> EngineWardsModel::searchPatients(const std::string& text) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  return registry->search(text, kSearchLimit, "active");
}

// The host's corrected clock and not the computer's own; the chart judges its doses and stay pills
// by it.
Instant EngineWardsModel::now() const { return host_.clock().correctedNow(); }

// --- Refused while closed ---

FluidBalance EngineWardsModel::fluidBalance(const std::string& admissionId) {
  // Throws where the lists above would answer empty, since an empty balance would read as nothing
  // taken in or put out.
  return serviceOrRefuse().fluidBalance(admissionId);
}

std::vector<ChartLine> EngineWardsModel::drugChart(const std::string& admissionId) {
  return serviceOrRefuse().drugChart(admissionId);
}

std::int64_t EngineWardsModel::balanceOf(const std::string& patientId) {
  // Needs billing and not the ward service, so a machine without billing is refused with its own
  // sentence whatever the state of the wards.
  BillingService* billing = host_.services().billing.get();
  if (!billing) throw WardRefused(kNoBilling);
  return billing->account(patientId).balanceKobo();
}

// --- As the signed-in staff member ---

std::vector<EventEnvelope> EngineWardsModel::chargeNightsDue(const std::string& admissionId) {
  // Fetched in a statement of its own before actor() is called, so that with both missing the user
  // is told of the closed database and not to sign in. The other writes below keep this order.
  WardService& wards = serviceOrRefuse();
  return wards.accrue(actor(), admissionId);
}

Admitted EngineWardsModel::admit(const AdmitRequest& request) {
  WardService& wards = serviceOrRefuse();
  return wards.admit(actor(), request);
}

// Reason, bed and ward are all plain strings, so the compiler will not notice two of them swapped.
// The service takes them in the same order, after the admission and the actor.
EventEnvelope EngineWardsModel::transfer(const std::string& admissionId, const std::string& reason,
                                       const std::string& bedId, const std::string& wardId) {
  WardService& wards = serviceOrRefuse();
  return wards.transfer(admissionId, actor(), reason, bedId, wardId);
}

std::vector<EventEnvelope> EngineWardsModel::discharge(const std::string& admissionId,
                                                       const DischargeRequest& request) {
  WardService& wards = serviceOrRefuse();
  return wards.discharge(admissionId, actor(), request);
}

// Hands the override reason on as given, present or not; whether the stay may be cleared is left
// to the service.
std::vector<EventEnvelope> EngineWardsModel::clear(const std::string& admissionId,
                                                   const std::optional<std::string>& overrideReason) {
  WardService& wards = serviceOrRefuse();
  return wards.clear(admissionId, actor(), overrideReason);
}

// The amount is in kobo, a hundred to the naira: 5000000 stands for ₦50,000.00.
IssuedReceipt EngineWardsModel::takeDeposit(const std::string& patientId, std::int64_t amountKobo,
                                            const std::string& method, const std::optional<std::string>& reference,
                                            const std::optional<std::string>& wardId) {
  WardService& wards = serviceOrRefuse();
  // The service records the ward as given; an empty one names no ward.
  return wards.takeDeposit(patientId, actor(), amountKobo, method, reference, wardId.value_or(""));
}

// Both times are optional and passed on as they come. The chart screen opens its dialog without a
// due time for a dose charted by hand, and with one for a dose on the schedule.
EventEnvelope EngineWardsModel::chartDose(const std::string& admissionId, const std::optional<Instant>& dueAt,
                                          bool given, const std::optional<std::string>& note,
                                          const std::string& prescriptionId,
                                          const std::optional<std::string>& reasonNotGiven,
                                          const std::optional<Instant>& at) {
  WardService& wards = serviceOrRefuse();
  return wards.chartDose(admissionId, actor(), dueAt, given, note, prescriptionId, reasonNotGiven, at);
}

EventEnvelope EngineWardsModel::writeNote(const std::string& admissionId, const std::string& kind,
                                          const std::optional<std::string>& shift, const std::string& text) {
  WardService& wards = serviceOrRefuse();
  return wards.writeNote(admissionId, actor(), kind, shift, text);
}

// The time may be left out, as with a dose; it is then handed on as missing and not filled in
// here.
EventEnvelope EngineWardsModel::recordFluid(const std::string& admissionId, const std::string& direction,
                                            const std::optional<std::string>& fluid, const std::string& route,
                                            std::int64_t volumeMl, const std::optional<Instant>& at) {
  WardService& wards = serviceOrRefuse();
  return wards.recordFluid(admissionId, actor(), direction, fluid, route, volumeMl, at);
}

}  // namespace morvanta::wards
