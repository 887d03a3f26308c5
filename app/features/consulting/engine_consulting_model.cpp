/*
 * Answers the consulting screens' reads and carries out their writes by forwarding to the engine's
 * services. A read that depends on a service fetches its pointer from the host and returns an
 * empty value when it is null, except clinicalSummary and drillHistory, which throw
 * ClinicalRefused. A write hands a lambda to write(), which supplies the service and the signed-in
 * actor or throws before the lambda runs. The state kept here between calls is the map of unsaved
 * note drafts, filled by keepNoteDraft and emptied by takeNoteDraft. Changes in the host reach the
 * screens through the changed signal.
 */
#include "features/consulting/engine_consulting_model.h"

#include <system_error>

#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "host/engine_services.h"
#include "shell/event_lines.h"
#include "lab/lab_service.h"
#include "pharmacy/pharmacy_service.h"
#include "radiology/radiology_service.h"
#include "wards/ward_service.h"
#include "support/file_dialogs.h"

namespace morvanta::inline consulting {

bool isMeetingLink(const std::string& text) {
  static constexpr std::string_view kScheme = "https://";
  if (text.size() <= kScheme.size() || text.compare(0, kScheme.size(), kScheme) != 0) return false;
  // Any white space, Unicode's included, ends a link.
  bool blank = false;
  // Goes by code point, not by byte, because a white space character outside ASCII takes several
  // bytes in UTF-8.
  forEachCodePoint(text, [&](char32_t c, std::string_view) { blank = blank || isWhiteSpace(c); });
  return !blank;
}

// A null picker or launcher is replaced here, so pickFile and openLink can use theirs without a
// check. The host is kept by reference and must outlive the model.
EngineConsultingModel::EngineConsultingModel(EngineHost& host, std::shared_ptr<DocumentPicker> picker,
                                             std::shared_ptr<LinkLauncher> launcher, QObject* parent)
    : QObject(parent),
      host_(host),
      picker_(picker ? std::move(picker) : documentDialogPicker()),
      launcher_(launcher ? std::move(launcher) : desktopLauncher()),
      changes_(host, this, [this] { emit changed(); }) {}

EngineConsultingModel::~EngineConsultingModel() = default;

// The session is read at each call, so a write is made under whoever is signed in at that moment.
// It throws the same exception type as a closed database, which lets runClinical turn both into a
// message for the dialog.
Actor EngineConsultingModel::actor() const {
  const std::optional<Session> session = host_.session();
  if (!session) throw ClinicalRefused(kSignedOutMessage);
  return session->actor();
}

// --- Reads ---

std::vector<QueueRow> EngineConsultingModel::queue(const std::optional<std::string>& departmentCode) {
  if (!visits()) return {};
  return visits()->queueToday(QueueQuery{std::nullopt, departmentCode});
}

// Rows without a registered patient, or whose patient's sex is not "female", are passed over
// without a lookup. A patient with no current pregnancy, or one that is no longer open, has no
// entry in the map.
std::map<std::string, PregnancyItem> EngineConsultingModel::openPregnancies(const std::vector<QueueRow>& rows) {
  std::map<std::string, PregnancyItem> out;
  if (!maternity()) return out;
  std::set<std::string> asked;
  for (const QueueRow& r : rows) {
    if (!r.patient || !r.patient->registered() || r.patient->sex != "female") continue;
    // Remembers who was asked, not who was found: a patient with two queue rows costs one lookup
    // even when the answer was none.
    if (!asked.insert(r.entry.patientId).second) continue;
    std::optional<PregnancyItem> current = maternity()->currentOf(r.entry.patientId);
    if (current && current->open()) out.emplace(r.entry.patientId, std::move(*current));
  }
  return out;
}

// Asks the database directly and gets one row holding 0 or 1. False also stands for a closed
// database, so it does not prove that nobody has opened the consultation.
bool EngineConsultingModel::consultationOpened(const std::string& visitId) {
  EngineDatabase* db = host_.services().database.get();
  if (!db) return false;
  Statement s = db->prepare(
      "SELECT EXISTS (SELECT 1 FROM clinical_reads WHERE visit_id = ?) OR EXISTS (SELECT 1 FROM clinical_notes "
      "WHERE visit_id = ?) OR EXISTS (SELECT 1 FROM orders WHERE visit_id = ?)");
  // The same id three times, once for each placeholder in the query.
  s.bindAll(visitId, visitId, visitId);
  return s.step() && s.int64(0) != 0;
}

// Comes from the host's settings rather than a service, so it needs no check for a closed
// database.
std::vector<QueueDepartment> EngineConsultingModel::departments() const {
  return QueueDepartment::fromSettings(host_.settings());
}

std::optional<Visit> EngineConsultingModel::visit(const std::string& visitId) {
  if (!visits()) return std::nullopt;
  return visits()->visit(visitId);
}

// None covers both a closed database and an id the registry has no row for.
std::optional<PatientSummary> EngineConsultingModel::patient(const std::string& patientId) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return std::nullopt;
  const std::optional<Patient> row = registry->row(patientId);
  if (!row) return std::nullopt;
  return PatientSummary::fromRow(*row);
}

// Throws instead of returning an empty summary, so a closed database cannot be mistaken for a
// patient with nothing on record.
ClinicalSummary EngineConsultingModel::clinicalSummary(const std::string& patientId) {
  return serviceFor(clinical()).clinicalSummary(patientId);
}

// An empty list can mean no notes or a closed database, and the same holds for the other list
// reads below.
std::vector<NoteWithHistory> EngineConsultingModel::notesOf(const std::string& patientId) {
  return clinical() ? clinical()->notesOf(patientId) : std::vector<NoteWithHistory>{};
}

std::vector<NoteWithHistory> EngineConsultingModel::notesOfVisit(const std::string& visitId) {
  return clinical() ? clinical()->notesOfVisit(visitId) : std::vector<NoteWithHistory>{};
}

std::optional<EngineConsultingModel::NoteDraft> EngineConsultingModel::takeNoteDraft(const std::string& visitId,
                                                                                  const std::string& userId) {
  const auto it = drafts_.find(visitId);
  // Another user's request gets nothing and leaves the draft in place, so the doctor who typed it
  // can still collect it later.
  if (it == drafts_.end() || it->second.userId != userId) return std::nullopt;
  // Moved out before the erase, which destroys the stored draft; a second call for the visit then
  // finds nothing.
  NoteDraft draft = std::move(it->second);
  drafts_.erase(it);
  return draft;
}

std::optional<std::string> EngineConsultingModel::lastPlanOf(const std::string& patientId,
                                                             const std::string& skipVisitId) {
  return clinical() ? clinical()->lastPlanOf(patientId, skipVisitId) : std::nullopt;
}

std::vector<ClinicalOrder> EngineConsultingModel::ordersOf(const std::string& patientId) {
  return clinical() ? clinical()->ordersOf(patientId) : std::vector<ClinicalOrder>{};
}

std::vector<ClinicalOrder> EngineConsultingModel::ordersOfVisit(const std::string& visitId) {
  return clinical() ? clinical()->ordersOfVisit(visitId) : std::vector<ClinicalOrder>{};
}

// Looks up each raised order in the service for its kind. An order in another status, of another
// kind, or whose service is absent is left out of the result, as is one the service does not know.
// If an order is listed twice, emplace keeps the first entry.
std::map<std::string, OrderProgress> EngineConsultingModel::orderProgress(const std::vector<ClinicalOrder>& orders) {
  const EngineServices& s = host_.services();
  std::map<std::string, OrderProgress> out;
  // Stays already fetched, by patient, so several admission orders of one patient cost a single
  // call to the ward service.
  std::map<std::string, std::vector<AdmissionItem>> staysOf;
  for (const ClinicalOrder& o : orders) {
    if (o.status != "raised") continue;
    if (o.kind == "lab" && s.lab) {
      // The request is found under the order's own id. A row with an empty requestedAt counts as
      // not held, and the order gets no entry.
      if (std::optional<LabRequest> r = s.lab->row(o.orderId); r && !r->requestedAt.empty()) {
        // Qualified because this method has the same name and would hide the free function.
        OrderProgress made = morvanta::orderProgress(o.kind, r->test, r->status);
        // The amount is passed on only once a charge exists; until then the progress carries no
        // price from here.
        if (r->chargeId) made.priceKobo = r->amountKobo;
        out.emplace(o.orderId, std::move(made));
      }
    } else if (o.kind == "imaging" && s.radiology) {
      if (std::optional<ImagingRequestItem> r = s.radiology->request(o.orderId); r && !r->request.requestedAt.empty()) {
        OrderProgress made = morvanta::orderProgress(o.kind, r->request.study, r->request.status);
        if (r->request.chargeId) made.priceKobo = r->request.amountKobo;
        out.emplace(o.orderId, std::move(made));
      }
    } else if (o.kind == "prescription" && s.pharmacy) {
      if (std::optional<PrescriptionItem> p = s.pharmacy->prescription(o.orderId); p && !p->prescription.drug.empty()) {
        const Prescription& rx = p->prescription;
        OrderProgress made = morvanta::orderProgress(o.kind, rx.drug, rx.status);
        // Both the unit price and the priced quantity must be known. At 15000 kobo a unit and 20
        // units the price is 300000 kobo; with either one missing no price is set.
        if (rx.unitPriceKobo && rx.pricedQuantity) made.priceKobo = *rx.unitPriceKobo * *rx.pricedQuantity;
        out.emplace(o.orderId, std::move(made));
      }
    } else if (o.kind == "admission" && s.wards) {
      // The stay that answers the order: the ward it went to and how far it is.
      auto stays = staysOf.find(o.patientId);
      if (stays == staysOf.end()) stays = staysOf.emplace(o.patientId, s.wards->admissionsOf(o.patientId)).first;
      for (const AdmissionItem& stay : stays->second) {
        // A patient can have several stays, and only the one made from this order answers it. If
        // none matches, the order has no entry.
        if (stay.admission.orderId != o.orderId) continue;
        out.emplace(o.orderId, morvanta::orderProgress(o.kind, stay.ward ? stay.ward->name : std::string(),
                                                       stay.admission.status));
        break;
      }
    }
  }
  return out;
}

std::vector<Problem> EngineConsultingModel::problemsOf(const std::string& patientId) {
  return clinical() ? clinical()->problemsOf(patientId) : std::vector<Problem>{};
}

std::vector<PatientDocument> EngineConsultingModel::documentsOf(const std::string& patientId) {
  return clinical() ? clinical()->documentsOf(patientId) : std::vector<PatientDocument>{};
}

std::vector<Vital> EngineConsultingModel::vitalsTrend(const std::string& patientId) {
  return clinical() ? clinical()->vitalsTrend(patientId) : std::vector<Vital>{};
}

// False when the visit is not found as well as when it is not billable, since the clinical service
// judges the visit itself and not its id.
bool EngineConsultingModel::isBillable(const std::string& visitId) {
  if (!clinical() || !visits()) return false;
  const std::optional<Visit> v = visits()->visit(visitId);
  return v && clinical()->isBillable(*v);
}

// A grant belongs to a user and a patient together, so nobody signed in means no grant.
bool EngineConsultingModel::hasBreakGlass(const std::string& patientId) {
  const std::optional<std::string> user = currentUserId();
  return clinical() && user && clinical()->hasBreakGlass(*user, patientId);
}

std::map<std::string, std::string> EngineConsultingModel::staffNames() {
  return controlPlane() ? controlPlane()->namesByUserId() : std::map<std::string, std::string>{};
}

std::vector<Icd10Code> EngineConsultingModel::searchIcd10(const std::string& query) {
  return controlPlane() ? controlPlane()->searchIcd10(query) : std::vector<Icd10Code>{};
}

std::vector<CatalogDrug> EngineConsultingModel::searchDrugs(const std::string& query) {
  return controlPlane() ? controlPlane()->searchDrugs(query) : std::vector<CatalogDrug>{};
}

std::vector<CatalogService> EngineConsultingModel::services() {
  return controlPlane() ? controlPlane()->services() : std::vector<CatalogService>{};
}

std::vector<CatalogWard> EngineConsultingModel::wards() {
  return controlPlane() ? controlPlane()->wards() : std::vector<CatalogWard>{};
}

// Filters the control plane's print template types by prefix: "note_x" is kept whole, prefix
// included, and "x" is dropped.
std::vector<std::string> EngineConsultingModel::noteTemplates() {
  if (!controlPlane()) return {};
  std::vector<std::string> out;
  for (std::string& type : controlPlane()->printTemplateTypes()) {
    if (type.starts_with("note_")) out.push_back(std::move(type));
  }
  return out;
}

std::set<std::string> EngineConsultingModel::sharedResults(const std::string& patientId) {
  if (!portal()) return {};
  return portal()->sharedFor(patientId);
}

std::vector<Teleconsultation> EngineConsultingModel::teleconsultations() {
  if (!telemedicine()) return {};
  return telemedicine()->day();
}

DrillDown EngineConsultingModel::drillHistory(const std::string& title, const std::string& aggregateType,
                                              const std::string& aggregateId) {
  // The returned service is not used: the call is made for its throw, which must come before the
  // event store is reached below.
  serviceFor(visits());
  DrillDown drill{title, "Every event on record, in order of record", {}, "No events yet."};
  // Made once for the whole history and reused for each event.
  EventLines lines = eventLinesOf(host_);
  for (const EventEnvelope& e : host_.services().events->byAggregate(aggregateType, aggregateId)) {
    drill.entries.push_back(lines.entryOf(e));
  }
  return drill;
}

std::optional<std::string> EngineConsultingModel::currentUserId() const {
  const std::optional<Session> session = host_.session();
  if (!session) return std::nullopt;
  return session->userId();
}

Instant EngineConsultingModel::now() const { return host_.clock().correctedNow(); }

// --- Writes ---

WrittenNote EngineConsultingModel::writeNote(const std::string& visitId, const std::vector<Diagnosis>& diagnoses,
                                             const std::optional<std::string>& freeText, const NoteSections& sections,
                                             const std::optional<std::string>& templateId) {
  // The lambda runs after write() has found the service and the actor, so it needs no checks of
  // its own. A refusal thrown by the service passes through to the caller, which can catch it with
  // runClinical.
  return write(clinical(), [&](ClinicalService& s, const Actor& a) {
    return s.writeNote(visitId, a, diagnoses, freeText, sections, templateId);
  });
}

// Works like the other writes but drops what the service returns; a normal return means the
// amendment was accepted.
void EngineConsultingModel::amendNote(const std::string& noteId, const std::vector<Diagnosis>& diagnoses,
                                      const std::optional<std::string>& freeText, const std::string& reason,
                                      const NoteSections& sections) {
  write(clinical(),
        [&](ClinicalService& s, const Actor& a) { s.amendNote(noteId, a, diagnoses, freeText, reason, sections); });
}

RaisedOrder EngineConsultingModel::raiseOrder(const std::string& visitId, const OrderRequest& request) {
  return write(clinical(), [&](ClinicalService& s, const Actor& a) { return s.raiseOrder(visitId, a, request); });
}

EventEnvelope EngineConsultingModel::cancelOrder(const std::string& orderId, const std::string& reason) {
  return write(clinical(), [&](ClinicalService& s, const Actor& a) { return s.cancelOrder(orderId, a, reason); });
}

// Completes the visit in the clinical service only; the queue entry has its own step in done().
CompletedConsultation EngineConsultingModel::completeConsultation(const std::string& visitId,
                                                                  const std::string& outcome) {
  return write(clinical(),
               [&](ClinicalService& s, const Actor& a) { return s.completeConsultation(visitId, a, outcome); });
}

EventEnvelope EngineConsultingModel::recordVitals(const std::string& visitId, const std::optional<std::string>& notes,
                                                  const VitalSigns& readings) {
  return write(clinical(),
               [&](ClinicalService& s, const Actor& a) { return s.recordVitals(visitId, a, notes, readings); });
}

EventEnvelope EngineConsultingModel::recordAllergy(const std::string& patientId, const AllergyEntry& entry) {
  return write(clinical(), [&](ClinicalService& s, const Actor& a) { return s.recordAllergy(patientId, a, entry); });
}

EventEnvelope EngineConsultingModel::resolveAllergy(const std::string& patientId, const AllergyResolution& request) {
  return write(clinical(),
               [&](ClinicalService& s, const Actor& a) { return s.resolveAllergy(patientId, a, request); });
}

EventEnvelope EngineConsultingModel::recordMedication(const std::string& patientId, const MedicationEntry& entry) {
  return write(clinical(),
               [&](ClinicalService& s, const Actor& a) { return s.recordMedication(patientId, a, entry); });
}

EventEnvelope EngineConsultingModel::stopMedication(const std::string& patientId, const MedicationStop& request) {
  return write(clinical(),
               [&](ClinicalService& s, const Actor& a) { return s.stopMedication(patientId, a, request); });
}

EventEnvelope EngineConsultingModel::addProblem(const std::string& patientId, const ProblemEntry& entry) {
  return write(clinical(), [&](ClinicalService& s, const Actor& a) { return s.addProblem(patientId, a, entry); });
}

EventEnvelope EngineConsultingModel::resolveProblem(const std::string& problemId, const std::string& reason) {
  return write(clinical(),
               [&](ClinicalService& s, const Actor& a) { return s.resolveProblem(problemId, a, reason); });
}

// Takes the bytes and media type from the picked file, while kind and title come from the caller.
// The file's size was already checked if it came through pickFile.
EventEnvelope EngineConsultingModel::attachDocument(const std::string& patientId, const PickedFile& file,
                                                    const std::string& kind, const std::string& title) {
  return write(clinical(), [&](ClinicalService& s, const Actor& a) {
    return s.attachDocument(patientId, a, DocumentUpload{file.bytes, kind, file.mediaType, title});
  });
}

// The grant made here is what hasBreakGlass looks for and what recordRead marks later reads with.
BreakGlassGrant EngineConsultingModel::breakGlass(const std::string& patientId, const std::string& reason) {
  return write(clinical(), [&](ClinicalService& s, const Actor& a) { return s.breakGlass(patientId, a, reason); });
}

// Goes through the portal service, so it is refused when that service is absent even if the
// clinical one is there.
EventEnvelope EngineConsultingModel::shareResult(const std::string& kind, const std::string& requestId,
                                                 const std::optional<std::string>& note) {
  return write(portal(), [&](PatientPortalService& s, const Actor& a) { return s.shareResult(kind, requestId, a, note); });
}

EventEnvelope EngineConsultingModel::setTeleLink(const std::string& bookingId, const std::string& link) {
  return write(telemedicine(), [&](TelemedicineService& s, const Actor& a) { return s.setLink(bookingId, link, a); });
}

std::vector<EventEnvelope> EngineConsultingModel::markTeleAttended(const std::string& bookingId,
                                                                   const std::string& outcome) {
  return write(telemedicine(),
               [&](TelemedicineService& s, const Actor& a) { return s.markAttended(bookingId, outcome, a); });
}

// The service answers with the event of the call, not the entry, so the entry is read back by the
// id in the event's payload. None also comes back when the payload carries no "entry_id", although
// the call itself has then been made.
std::optional<QueueEntry> EngineConsultingModel::callNext(const std::string& departmentCode) {
  return write(visits(), [&](VisitService& s, const Actor& a) -> std::optional<QueueEntry> {
    const std::optional<EventEnvelope> called = s.callNext(departmentCode, a);
    if (!called) return std::nullopt;
    const std::optional<std::string> entryId = textAt(called->payload(), "entry_id");
    if (!entryId) return std::nullopt;
    return s.entry(*entryId);
  });
}

// Takes the id of the queue entry, not of the visit; callNext returns the entry that carries it.
EventEnvelope EngineConsultingModel::inRoom(const std::string& entryId) {
  return write(visits(), [&](VisitService& s, const Actor& a) { return s.inRoom(entryId, a); });
}

EventEnvelope EngineConsultingModel::done(const std::string& entryId) {
  return write(visits(), [&](VisitService& s, const Actor& a) { return s.done(entryId, a); });
}

// --- Others ---

void EngineConsultingModel::recordRead(const std::string& patientId, const std::string& what,
                                       const std::optional<std::string>& visitId) {
  // Does not use write(), which would throw: opening a chart must not fail because the read cannot
  // be logged for want of a service or a session.
  ClinicalService* service = clinical();
  const std::optional<Session> session = host_.session();
  if (!service || !session) return;
  // Looked up at the time of the read, so the log shows whether a grant was held at that moment.
  // Flag and reason come from the same lookup and therefore agree: with no grant they are false
  // and none.
  const std::optional<BreakGlassGrant> grant = service->breakGlassGrant(session->userId(), patientId);
  service->recordRead(patientId, session->actor(), what, visitId, grant.has_value(),
                      grant ? std::optional<std::string>(grant->reason) : std::nullopt);
}

std::optional<PickedFile> EngineConsultingModel::pickFile() {
  // The callback turns an oversized file into the same kind of refusal the writes throw, so
  // runClinical can show it beside the dialog's fields.
  return pickDocument(*picker_, [] { throw ClinicalRefused(ClinicalService::kFileTooLarge); });
}

void EngineConsultingModel::openLink(const std::string& link) {
  if (!isMeetingLink(link)) return;
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return;
  launcher_->open(url);
}

}  // namespace morvanta::consulting
