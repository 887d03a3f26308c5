/*
 * Answers the pharmacy screens by passing each call to the service, control plane or patient
 * registry the host has at that moment. Lookups come back empty when their source is absent, while
 * prices, plans and stock changes throw PharmacyRefused. A staff action fetches the service and
 * then the session's actor, and that sequence decides which refusal is seen when both are wanting.
 * Dispensing and writing off are coroutines; the rest finish within the call. Notices from the
 * host go out again as the changed signal.
 */
#include "features/pharmacy/engine_pharmacy_model.h"

#include "control_plane/role_grants.h"
#include "core/format.h"
#include "core/money.h"
#include "db/engine_database.h"
#include "support/stored_time.h"
#include "registry/patient_registry.h"
#include "registry/patient_summary.h"

namespace morvanta::inline pharmacy {

// The callback holds this, and changes_ is the last member declared, so it is built after the
// references and destroyed before them.
EnginePharmacyModel::EnginePharmacyModel(EngineHost& host, EngineLoop& loop, QObject* parent)
    : QObject(parent), host_(host), loop_(loop), changes_(host, this, [this] { emit changed(); }) {}

EnginePharmacyModel::~EnginePharmacyModel() = default;

// Turns an absent service into a refusal the dialogs can show. The pointer is looked up on each
// call because the service may have been replaced since the last one.
PharmacyService& EnginePharmacyModel::pharmacyOrRefuse() const {
  if (!pharmacy()) throw PharmacyRefused(kClosed);
  return *pharmacy();
}

// The session is read at the call, so a change is recorded under whoever is signed in then, not
// whoever was when the screen opened.
Actor EnginePharmacyModel::actor() const {
  const std::optional<Session> session = host_.session();
  if (!session) throw PharmacyRefused(kSignIn);
  return session->actor();
}

// --- Lists and lookups ---

std::vector<PrescriptionItem> EnginePharmacyModel::queue(const std::string& filter) {
  // The empty result of a closed database looks the same as a queue with nothing in it; a screen
  // that must tell the two apart needs another check. The same holds for the lists and alerts
  // below.
  return pharmacy() ? pharmacy()->queue(filter) : std::vector<PrescriptionItem>{};
}

PharmacyAlerts EnginePharmacyModel::alerts() { return pharmacy() ? pharmacy()->alerts() : PharmacyAlerts{}; }

std::vector<StockLevel> EnginePharmacyModel::stockLevels(const std::optional<std::string>& storeId) {
  return pharmacy() ? pharmacy()->stockLevels(storeId) : std::vector<StockLevel>{};
}

std::vector<BatchLevel> EnginePharmacyModel::batchLevels(const std::string& drugId,
                                                         const std::optional<std::string>& storeId) {
  return pharmacy() ? pharmacy()->batchLevels(drugId, storeId) : std::vector<BatchLevel>{};
}

std::vector<Dispense> EnginePharmacyModel::dispensingHistory() {
  return pharmacy() ? pharmacy()->dispensingHistory() : std::vector<Dispense>{};
}

std::vector<StockDocument> EnginePharmacyModel::documents() {
  return pharmacy() ? pharmacy()->documents() : std::vector<StockDocument>{};
}

// Reads the tables directly, so it needs the database and the catalogue but not the pharmacy
// service. A document that is not a return, or names no dispense, gives none before any query
// runs.
std::optional<EnginePharmacyModel::ReturnInWords> EnginePharmacyModel::returnInWords(const StockDocument& document) {
  EngineDatabase* db = host_.services().database.get();
  ControlPlane* catalog = host_.services().controlPlane.get();
  if (document.kind != "return" || !document.reference || db == nullptr || catalog == nullptr) return std::nullopt;
  // Left joins keep the dispense when its patient or charge row is absent; an inner join would
  // lose the whole reference. The columns are read by position below, 0 for the drug up to 5 for
  // the price, so a change to the select list must be carried through.
  Statement s = db->prepare(
      "SELECT d.drug_id, d.dispensed_at, p.surname, p.other_names, p.hospital_number, c.price_kobo "
      "FROM dispenses d LEFT JOIN patients p ON p.patient_id = d.patient_id "
      "LEFT JOIN charges c ON c.charge_id = d.charge_id WHERE d.dispense_id = ? AND d.dispensed_at <> ''");
  s.bind(1, *document.reference);
  if (!s.step()) return std::nullopt;
  const std::optional<CatalogDrug> drug = catalog->drug(s.text(0));
  std::string reference = "From the dispense of " + (drug ? ControlPlane::drugLabel(*drug) : std::string("a drug"));
  if (!s.isNull(2) && !s.text(2).empty()) {
    reference += " to " + s.text(2) + ", " + s.text(3);
    if (!s.isNull(4) && !s.text(4).empty()) reference += " (" + s.text(4) + ")";
  }
  reference += " on " + storedTime(s.text(1), formatShortDate);
  ReturnInWords out{std::move(reference), std::nullopt};
  // A dispense with no charge leaves the amount unset, which is not the same as a charge of
  // nothing. A price of 250 kobo and 12 units on the document give 3000 kobo.
  if (!s.isNull(5)) out.chargedKobo = multiplyAmount(s.int64(5), document.totalQuantity);
  return out;
}

std::vector<StockCount> EnginePharmacyModel::counts() {
  return pharmacy() ? pharmacy()->counts() : std::vector<StockCount>{};
}

std::vector<CatalogDrug> EnginePharmacyModel::drugs() {
  return controlPlane() ? controlPlane()->drugs() : std::vector<CatalogDrug>{};
}

std::vector<CatalogDrug> EnginePharmacyModel::searchDrugs(const std::string& text) {
  return controlPlane() ? controlPlane()->searchDrugs(text) : std::vector<CatalogDrug>{};
}

std::vector<Store> EnginePharmacyModel::stores() {
  return controlPlane() ? controlPlane()->stores() : std::vector<Store>{};
}

std::vector<Supplier> EnginePharmacyModel::suppliers() {
  return controlPlane() ? controlPlane()->suppliers() : std::vector<Supplier>{};
}

std::map<std::string, std::string> EnginePharmacyModel::staffNames() {
  return controlPlane() ? controlPlane()->namesByUserId() : std::map<std::string, std::string>{};
}

std::vector<StaffUser> EnginePharmacyModel::staff(const std::optional<std::string>& permission) {
  // Both services must be present although only the control plane is read, so no one is offered
  // while there is no pharmacy service to act on the choice.
  if (!pharmacy() || !controlPlane()) return {};
  if (!permission) return controlPlane()->activeStaff();
  return staffGranted(*controlPlane(), *permission);
}

std::string EnginePharmacyModel::patientName(const std::string& patientId) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return kPatientNotHere;
  const std::optional<PatientRecord> record = registry->get(patientId);
  if (!record) return kPatientNotHere;
  return PatientSummary::fromRow(record->patient).fullName();
}

std::vector<std::string> EnginePharmacyModel::patientNames(const std::vector<std::string>& patientIds) {
  PatientRegistry* registry = host_.services().registry.get();
  // Every place starts with the fallback wording and is overwritten only where a patient is found:
  // of three ids with the second unknown, the second entry keeps the wording. The loop writes by
  // the position in found, so summariesAt must not return more entries than it was given ids.
  std::vector<std::string> out(patientIds.size(), kPatientNotHere);
  if (!registry) return out;
  const std::vector<std::optional<PatientSummary>> found = registry->summariesAt(patientIds);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i]) out[i] = found[i]->fullName();
  }
  return out;
}

std::optional<std::string> EnginePharmacyModel::currentUserId() const {
  const std::optional<Session> session = host_.session();
  if (!session) return std::nullopt;
  return session->userId();
}

Instant EnginePharmacyModel::now() const { return host_.clock().correctedNow(); }

// --- Refused while closed ---

std::int64_t EnginePharmacyModel::daysToExpiry(const StockBatch& batch) {
  return pharmacyOrRefuse().daysToExpiry(batch);
}

// A closed database throws, while an unknown drug or the lack of a schedule gives none, so the
// caller can tell a failed question from a missing price.
std::optional<std::int64_t> EnginePharmacyModel::unitPrice(const std::string& drugId,
                                                           const std::optional<std::string>& scheduleId) {
  PharmacyService& service = pharmacyOrRefuse();
  ControlPlane* plane = controlPlane();
  if (!plane) throw PharmacyRefused(kClosed);
  const std::optional<CatalogDrug> drug = plane->drug(drugId);
  if (!drug) return std::nullopt;
  // The same schedule and day as pricing itself, so that the figure shown is
  // the one charged when two self-pay schedules stand or it is past 23:00 UTC.
  const std::optional<std::string> schedule = scheduleId ? scheduleId : service.selfPaySchedule();
  if (!schedule) return std::nullopt;
  return plane->priceFor(drug->serviceId, *schedule, service.localNow());
}

StockPlan EnginePharmacyModel::plan(const std::string& drugId, std::int64_t quantity, const std::string& storeId) {
  return pharmacyOrRefuse().plan(drugId, quantity, storeId);
}

std::vector<CountLine> EnginePharmacyModel::countLines(const std::string& countId, bool forCounter) {
  return pharmacyOrRefuse().countLines(countId, forCounter);
}

// --- As the signed-in staff member ---

std::vector<EventEnvelope> EnginePharmacyModel::price(const std::string& prescriptionId, const std::string& drugId,
                                                      std::int64_t quantity,
                                                      const std::optional<std::string>& substituteReason) {
  PharmacyService& service = pharmacyOrRefuse();
  return service.price(prescriptionId, actor(), drugId, quantity, substituteReason);
}

// The arguments are taken by value because the coroutine's frame then owns them; references could
// dangle once the caller has returned and the task is still waiting.
Task<EventEnvelope> EnginePharmacyModel::dispense(std::string prescriptionId, DispenseRequest request) {
  PharmacyService& service = pharmacyOrRefuse();
  // Read before the first wait, so the hand-over stays under the person who began it even if the
  // session changes meanwhile.
  const Actor who = actor();
  co_return co_await service.dispense(std::move(prescriptionId), who, std::move(request));
}

EventEnvelope EnginePharmacyModel::returnToStock(const std::string& dispenseId, std::int64_t quantity,
                                                 const std::string& reason) {
  PharmacyService& service = pharmacyOrRefuse();
  return service.returnToStock(dispenseId, actor(), quantity, reason);
}

EventEnvelope EnginePharmacyModel::receive(const std::vector<ReceiptLine>& lines,
                                           const std::optional<std::string>& notes, const std::string& storeId,
                                           const std::optional<std::string>& supplierId,
                                           const std::optional<std::string>& supplierInvoice) {
  PharmacyService& service = pharmacyOrRefuse();
  // The service takes these in another order than this method does. Notes, supplier and invoice
  // are all optional strings, so a swapped pair would still compile and be recorded in the wrong
  // place.
  return service.receive(actor(), storeId, supplierId, supplierInvoice, notes, lines);
}

EventEnvelope EnginePharmacyModel::transfer(const std::string& drugId, const std::string& fromStoreId,
                                            std::int64_t quantity, const std::optional<std::string>& reason,
                                            const std::string& toStoreId) {
  PharmacyService& service = pharmacyOrRefuse();
  return service.transfer(actor(), drugId, fromStoreId, toStoreId, quantity, reason);
}

Task<EventEnvelope> EnginePharmacyModel::writeOff(std::string authorisedBy, std::string batchId, std::string kind,
                                                  std::int64_t quantity, std::string reason, std::string storeId,
                                                  std::optional<std::string> authoriserPin) {
  PharmacyService& service = pharmacyOrRefuse();
  const Actor who = actor();
  // The service wants the store before the kind, unlike this method's own list. Both are plain
  // strings, so the compiler would not notice them exchanged.
  co_return co_await service.writeOff(who, std::move(authorisedBy), std::move(batchId), std::move(storeId),
                                      std::move(kind), quantity, std::move(reason), std::move(authoriserPin));
}

std::string EnginePharmacyModel::openCount(bool blind, const std::string& storeId) {
  PharmacyService& service = pharmacyOrRefuse();
  // The service answers with an event, whose aggregate id is what the later calls on this count
  // take.
  return service.openCount(actor(), blind, storeId).aggregateId();
}

EventEnvelope EnginePharmacyModel::recordCount(const std::string& countId,
                                               const std::map<std::string, std::int64_t>& counted) {
  PharmacyService& service = pharmacyOrRefuse();
  return service.recordCount(countId, counted, actor());
}

EventEnvelope EnginePharmacyModel::signOff(const std::string& countId,
                                           const std::map<std::string, std::string>& explanations) {
  PharmacyService& service = pharmacyOrRefuse();
  return service.signOff(countId, actor(), explanations);
}

EventEnvelope EnginePharmacyModel::abandonCount(const std::string& countId, const std::string& reason) {
  PharmacyService& service = pharmacyOrRefuse();
  return service.abandonCount(countId, actor(), reason);
}

}  // namespace morvanta::pharmacy
