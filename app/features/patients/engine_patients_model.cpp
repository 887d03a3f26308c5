/*
 * Carries the patient screens' requests to whichever services the host has open at that moment.
 * Lookups test the service pointer and answer empty when it is null, while changes to patients and
 * cards use the throwing accessors below, so a refusal reaches the caller as an exception. After a
 * change, refreshing the sync state is the last step, and the host's notifications return through
 * changes_ as the changed signal. The only state held between calls is one unfinished
 * registration.
 */
#include "features/patients/engine_patients_model.h"


#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine_link/host_changes.h"
#include "clock/clock.h"
#include "host/engine_host.h"
#include "core/csv.h"
#include "support/file_dialogs.h"
#include "support/images.h"
#include "support/saved_file.h"
#include "visits/visit_service.h"

namespace morvanta::inline patients {

EnginePatientsModel::EnginePatientsModel(EngineHost& host, ImagePicker pickImage, QObject* parent)
    : QObject(parent),
      host_(host),
      pickImage_(std::move(pickImage)),
      changes_(host, this, [this] { emit changed(); }) {
  // An empty std::function throws when called, so the default argument is replaced by the real
  // file dialog here and pickAndStorePhoto can call the picker without a check.
  if (!pickImage_) pickImage_ = [] { return pickImageFile(); };
}

EnginePatientsModel::~EnginePatientsModel() = default;

Instant EnginePatientsModel::now() const { return host_.clock().correctedNow(); }

// Throws when the service is absent, so callers may use the reference straight away. They fetch it
// again for each call and must not keep it, since the host can close the database in between.
PatientRegistry& EnginePatientsModel::registry() {
  PatientRegistry* r = host_.services().registry.get();
  if (!r) throw RegistryRefused(kClosed);
  return *r;
}

CardService& EnginePatientsModel::cards() {
  CardService* c = host_.services().cards.get();
  if (!c) throw RegistryRefused(kClosed);
  return *c;
}

// Callers evaluate this as an argument of the service call, so a missing sign-in throws before the
// service runs and nothing is refreshed.
Actor EnginePatientsModel::actor() {
  std::optional<Session> session = host_.session();
  if (!session) throw RegistryRefused(kSignIn);
  return session->actor();
}

std::optional<PatientRecord> EnginePatientsModel::get(const std::string& patientId) {
  PatientRegistry* r = host_.services().registry.get();
  return r ? r->get(patientId) : std::nullopt;
}

std::optional<CardState> EnginePatientsModel::cardOf(const std::string& patientId) {
  CardService* c = host_.services().cards.get();
  return c ? c->cardOf(patientId) : std::nullopt;
}

std::optional<Bytes> EnginePatientsModel::photoBytes(const std::string& sha256) {
  BlobStore* b = host_.services().blobs.get();
  return b ? b->read(sha256) : std::nullopt;
}

std::vector<PatientSummary> EnginePatientsModel::search(const std::string& query) {
  PatientRegistry* r = host_.services().registry.get();
  return r ? r->search(query) : std::vector<PatientSummary>{};
}

std::vector<DuplicateCandidate> EnginePatientsModel::findPossibleDuplicates(
    const std::string& surname, const std::string& otherNames, const std::optional<std::string>& dateOfBirth,
    const std::optional<std::string>& phone, const std::optional<std::string>& excludePatientId) {
  PatientRegistry* r = host_.services().registry.get();
  // With the database closed the answer is the same empty list as when nobody matches.
  if (!r) return {};
  DuplicateQuery q;
  q.surname = surname;
  q.otherNames = otherNames;
  q.dateOfBirth = dateOfBirth;
  q.phone = phone;
  q.excludePatientId = excludePatientId;
  return r->findPossibleDuplicates(q);
}

std::int64_t EnginePatientsModel::count(const std::string& status) {
  PatientRegistry* r = host_.services().registry.get();
  return r ? r->count(status) : 0;
}

std::vector<PatientSummary> EnginePatientsModel::list(const std::string& status) {
  PatientRegistry* r = host_.services().registry.get();
  return r ? r->list(status) : std::vector<PatientSummary>{};
}

std::map<std::string, std::string> EnginePatientsModel::lastVisitsOf(const std::vector<PatientSummary>& patients) {
  VisitService* visits = host_.services().visits.get();
  if (visits == nullptr) return {};
  // The ids are gathered so that the visit service is asked once for the whole list, not once for
  // each patient.
  std::vector<std::string> ids;
  ids.reserve(patients.size());
  for (const PatientSummary& p : patients) ids.push_back(p.patientId);
  return visits->lastVisitsOf(ids);
}

std::optional<Draft> EnginePatientsModel::loadDraft(const std::string& draftId) {
  PatientRegistry* r = host_.services().registry.get();
  return r ? r->loadDraft(draftId) : std::nullopt;
}

std::vector<Draft> EnginePatientsModel::listDrafts() {
  PatientRegistry* r = host_.services().registry.get();
  return r ? r->listDrafts() : std::vector<Draft>{};
}

// Each change: the service first (a closed database is named before a
// missing sign-in), then the actor, the call, and only after it succeeded
// the refresh that tells every screen.
Task<RegisteredPatient> EnginePatientsModel::registerPatient(RegistrationForm form,
                                                              std::optional<std::string> draftId) {
  // The parameters are taken by value because this is a coroutine: its frame then owns them,
  // whatever happens to the caller's variables while the task is alive.
  PatientRegistry& r = registry();
  RegistrationExtras extras;
  extras.draftId = std::move(draftId);
  RegisteredPatient out = r.registerPatient(form, actor(), extras);
  host_.refreshSyncState();
  co_return out;
}

Task<RegisteredPatient> EnginePatientsModel::registerWithCard(RegistrationForm form, CardChoice choice,
                                                               std::optional<std::string> draftId) {
  CardService& c = cards();
  // The patient and the card are handled in a single service call; only the patient half of the
  // result goes back, so both ways of registering answer alike.
  CardRegistration out = c.registerWithCard(form, choice, actor(), draftId);
  host_.refreshSyncState();
  co_return out.patient;
}

Task<void> EnginePatientsModel::replaceCard(std::string patientId) {
  CardService& c = cards();
  c.replace(patientId, actor());
  host_.refreshSyncState();
  co_return;
}

Task<void> EnginePatientsModel::update(std::string patientId, Json changes, std::optional<std::string> reason) {
  PatientRegistry& r = registry();
  r.update(patientId, changes, actor(), reason);
  host_.refreshSyncState();
  co_return;
}

Task<void> EnginePatientsModel::merge(std::string mergedId, std::string reason, std::string survivorId) {
  PatientRegistry& r = registry();
  // The ids and the reason are all strings, so a swapped pair would still compile. The order here
  // is merged, reason, survivor, whereas unmerge starts with the reason.
  r.merge(actor(), mergedId, reason, survivorId);
  host_.refreshSyncState();
  co_return;
}

Task<void> EnginePatientsModel::unmerge(std::string reason, std::string restoredId, std::string survivorId) {
  PatientRegistry& r = registry();
  r.unmerge(actor(), reason, restoredId, survivorId);
  host_.refreshSyncState();
  co_return;
}

Task<std::string> EnginePatientsModel::saveDraft(RegistrationForm form, std::optional<std::string> draftId) {
  PatientRegistry& r = registry();
  std::optional<Session> session = host_.session();
  // Without a session the draft is filed under "unknown" instead of being refused, so typed work
  // can still be kept.
  co_return r.saveDraft(form, draftId, session ? session->userId() : "unknown");
}

std::optional<EnginePatientsModel::RegistrationLeft> EnginePatientsModel::takeRegistration(const std::string& userId) {
  // Another member's registration stays where it is, waiting for its owner.
  if (!left_ || left_->userId != userId) return std::nullopt;
  std::optional<RegistrationLeft> left = std::move(left_);
  // Moving from an optional leaves it engaged with a moved-from value; without the reset a second
  // call would hand back an emptied form.
  left_.reset();
  return left;
}

std::vector<FamilyOption> EnginePatientsModel::searchFamilies(const std::string& query) {
  std::vector<FamilyOption> out;
  // A closed registry gives no search results, so the loop body, where cards() could throw, is not
  // reached. Patients who head no family are passed over.
  for (const PatientSummary& p : search(query)) {
    std::optional<std::string> familyId = cards().familyOfHead(p.patientId);
    if (!familyId) continue;
    std::optional<CardFamily> family = cards().family(*familyId);
    if (!family) continue;
    // The member list counts the head, who does not use up a place: 4 members give 3 joined. An
    // empty list gives 0, not -1.
    const auto members = static_cast<std::int64_t>(family->members.size());
    out.push_back({family->familyId, p, members > 0 ? members - 1 : 0, family->max});
  }
  return out;
}

std::optional<CardOffer> EnginePatientsModel::cardOffer() {
  CardService* c = host_.services().cards.get();
  // No offer means that registration need not ask about a card: either the service is closed or
  // cards are not required.
  if (!c || !c->required()) return std::nullopt;
  CardOffer offer;
  for (const auto& [kind, price] : c->prices()) {
    // A kind without a price is left out of the map, so finding a kind there means that it can be
    // charged for.
    if (price) offer.prices[kind] = *price;
  }
  // Without a fee record the offer keeps its default family limit of 6.
  if (std::optional<CardFee> fees = c->fees()) offer.familyMax = fees->familyMembersMax;
  return offer;
}

std::optional<std::string> EnginePatientsModel::pickAndStorePhoto() {
  std::optional<std::filesystem::path> path = pickImage_();
  if (!path) return std::nullopt;
  // Looked up after the dialog has returned, because the database may have closed while the user
  // was choosing.
  BlobStore* blobs = host_.services().blobs.get();
  if (!blobs) throw RegistryRefused("The local database is not open.");
  std::ifstream in(*path, std::ios::binary);
  if (!in) throw std::runtime_error("The file " + path->filename().string() + " cannot be read.");
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("The file " + path->filename().string() + " cannot be read.");
  // The blob holds the prepared image, so the hash returned identifies that image and not the file
  // that was picked.
  auto [prepared, mediaType] = downscaleForBlob(bytes);
  return blobs->put(prepared, mediaType).sha256;
}

std::string EnginePatientsModel::exportStamp(Instant time) {
  // Nineteen characters cover the date, the "T" and the time to the second, which drops any
  // fraction and zone. The colons are then replaced because Windows does not allow them in file
  // names.
  std::string stamp = formatTime(time).substr(0, 19);
  for (char& c : stamp) {
    if (c == ':') c = '-';
  }
  return stamp;
}

std::filesystem::path EnginePatientsModel::exportCsv(const std::string& name,
                                                     const std::vector<std::vector<std::string>>& rows) {
  const std::filesystem::path path = downloadsDirectory() / (name + "-" + exportStamp(now()) + ".csv");
  saveWholeFile(path, csvText(rows));
  return path;
}

// The qualified name reaches the free function; a bare csvCell would call this method again
// without end.
std::string EnginePatientsModel::csvCell(const std::string& text) { return morvanta::csvCell(text); }

}  // namespace morvanta::patients
