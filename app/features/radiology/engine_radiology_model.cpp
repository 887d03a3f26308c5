/*
 * Passes the radiology screens' reads and writes on to the engine's services, which it looks up
 * afresh on each call. Reads test the service pointer and fall back to an empty answer. Writes go
 * through the write template, which supplies the open service and the signed-in actor to a lambda
 * and then refreshes. Changes reported by the host come out as the changed signal, on which
 * screens read again.
 */
#include "features/radiology/engine_radiology_model.h"

#include "sync/blob_store.h"

namespace morvanta::inline radiology {

// A null picker is replaced here, so pickFile can use picker_ without a test. The change listener
// is the last member and so the first destroyed: its callback is gone before the picker is.
EngineRadiologyModel::EngineRadiologyModel(EngineHost& host, std::shared_ptr<DocumentPicker> picker, QObject* parent)
    : QObject(parent),
      host_(host),
      picker_(picker ? std::move(picker) : documentDialogPicker()),
      changes_(host, this, [this] { emit changed(); }) {}

EngineRadiologyModel::~EngineRadiologyModel() = default;

// --- Reads ---

std::vector<ImagingRequestItem> EngineRadiologyModel::requestsOf(const std::string& patientId) {
  // The pointer is null while the database is closed. An empty list therefore means either no
  // requests or no open database, and a caller that must tell them apart has to ask the host.
  return service() ? service()->requestsOf(patientId) : std::vector<ImagingRequestItem>{};
}

std::vector<ImagingRequestItem> EngineRadiologyModel::worklist(const std::string& bucket) {
  return service() ? service()->worklist(bucket) : std::vector<ImagingRequestItem>{};
}

std::map<std::string, std::int64_t> EngineRadiologyModel::counts() {
  return service() ? service()->counts() : std::map<std::string, std::int64_t>{};
}

std::vector<RadiologyReport> EngineRadiologyModel::historyOf(const std::string& requestId) {
  return service() ? service()->historyOf(requestId) : std::vector<RadiologyReport>{};
}

std::vector<ExternalProvider> EngineRadiologyModel::providers() {
  // Outside centres and staff names come from the control plane, not the radiology service, so
  // each of these reads tests its own pointer.
  return controlPlane() ? controlPlane()->externalProviders("imaging") : std::vector<ExternalProvider>{};
}

std::map<std::string, std::string> EngineRadiologyModel::staffNames() {
  return controlPlane() ? controlPlane()->namesByUserId() : std::map<std::string, std::string>{};
}

std::optional<Bytes> EngineRadiologyModel::attachmentBytes(const std::string& sha256) {
  // The raw pointer is used within this call and not kept, since the services can be replaced when
  // the database closes and opens again.
  BlobStore* blobs = host_.services().blobs.get();
  return blobs ? blobs->read(sha256) : std::nullopt;
}

std::optional<PickedFile> EngineRadiologyModel::pickFile() {
  // The callback runs for a file over the size limit and throws a radiology refusal, so a dialog
  // can show it like a refusal from the service. A cancelled choice gives none instead.
  return pickDocument(*picker_, [] { throw RadiologyRefused(BlobStore::kTooLarge); });
}

Instant EngineRadiologyModel::now() const { return host_.clock().correctedNow(); }

// --- Writes ---

EventEnvelope EngineRadiologyModel::schedule(const std::string& requestId, Instant at,
                                             const std::optional<std::string>& preparation,
                                             const std::optional<std::string>& room) {
  // The lambda may capture by reference because write calls it before returning. This holds for
  // the other writes too; one that kept the lambda for later would be left with dangling
  // arguments.
  return write([&](RadiologyService& s, const Actor& a) { return s.schedule(requestId, a, at, preparation, room); });
}

EventEnvelope EngineRadiologyModel::perform(const std::string& requestId,
                                            const std::optional<std::string>& exposureNotes,
                                            const std::vector<PickedFile>& images,
                                            const std::optional<std::string>& machine,
                                            const std::optional<std::string>& overrideReason) {
  return write([&](RadiologyService& s, const Actor& a) {
    // The picked files become attachments inside the lambda, after write has found an open
    // database and a signed-in member. A write refused on either ground never gets as far as the
    // files.
    return s.perform(requestId, a, exposureNotes, attachmentsOfPicked(images), machine, overrideReason);
  });
}

EventEnvelope EngineRadiologyModel::enterReport(const std::string& requestId, const std::vector<PickedFile>& files,
                                                bool critical, const std::string& findings,
                                                const std::string& impression, const std::string& method) {
  return write([&](RadiologyService& s, const Actor& a) {
    return s.enterReport(requestId, a, attachmentsOfPicked(files), critical, findings, impression, method);
  });
}

EventEnvelope EngineRadiologyModel::amend(const std::string& requestId, const std::vector<PickedFile>& files,
                                          bool critical, const std::string& findings, const std::string& impression,
                                          const std::optional<std::string>& reason) {
  return write([&](RadiologyService& s, const Actor& a) {
    // A correction carries a reason where a first report carries a method; otherwise the two take
    // the same arguments.
    return s.amend(requestId, a, attachmentsOfPicked(files), critical, findings, impression, reason);
  });
}

EventEnvelope EngineRadiologyModel::release(const std::string& requestId) {
  return write([&](RadiologyService& s, const Actor& a) { return s.release(requestId, a); });
}

EventEnvelope EngineRadiologyModel::acknowledgeCritical(const std::string& requestId,
                                                        const std::optional<std::string>& note) {
  return write([&](RadiologyService& s, const Actor& a) { return s.acknowledgeCritical(requestId, a, note); });
}

std::vector<EventEnvelope> EngineRadiologyModel::referOut(const std::string& requestId, std::int64_t costKobo,
                                                          const std::optional<std::string>& expectedOn,
                                                          const std::string& providerId,
                                                          const std::optional<std::string>& reference) {
  // A referral yields several envelopes where the other writes yield one, so the result is a
  // vector.
  return write([&](RadiologyService& s, const Actor& a) {
    return s.referOut(requestId, a, costKobo, expectedOn, providerId, reference);
  });
}

}  // namespace morvanta::radiology
