/*
 * Carries the laboratory screens' calls to whatever service the host holds at that moment. Reads
 * test the pointer from service() or controlPlane() and fall back to an empty container when it is
 * null, while the preview goes through lab(), which refuses instead. The writes all pass through
 * write(), which settles the service and the actor first and hands both to the lambda, so no
 * lambda looks either up itself. Host changes come back out through changes_ as the changed()
 * signal.
 */
#include "features/lab/engine_lab_model.h"

#include "clock/clock.h"
#include "sync/blob_store.h"

namespace morvanta::inline lab {

// The test reads the parameter before it is moved from. The callback of changes_ captures this,
// and changes_ is the last member declared, so the host and the picker are in place before it is
// built and outlive it on the way down.
EngineLabModel::EngineLabModel(EngineHost& host, std::shared_ptr<DocumentPicker> picker, QObject* parent)
    : QObject(parent),
      host_(host),
      picker_(picker ? std::move(picker) : documentDialogPicker()),
      changes_(host, this, [this] { emit changed(); }) {}

EngineLabModel::~EngineLabModel() = default;

LabService& EngineLabModel::lab() const { return openService<LabRefused>(service()); }

Actor EngineLabModel::actor() const { return signedInActor<LabRefused>(host_); }

// --- Reads ---

std::vector<LabRequestItem> EngineLabModel::requestsOf(const std::string& patientId) {
  // An empty list can mean that there are no requests or that no service is open; the caller
  // cannot tell the two apart from the answer.
  return service() ? service()->requestsOf(patientId) : std::vector<LabRequestItem>{};
}

std::vector<LabRequestItem> EngineLabModel::worklist(const std::string& filter) {
  return service() ? service()->worklist(filter) : std::vector<LabRequestItem>{};
}

std::map<std::string, std::int64_t> EngineLabModel::counts() {
  return service() ? service()->counts() : std::map<std::string, std::int64_t>{};
}

std::vector<LabResult> EngineLabModel::historyOf(const std::string& requestId) {
  return service() ? service()->historyOf(requestId) : std::vector<LabResult>{};
}

std::vector<LabRequestItem> EngineLabModel::byAccession(const std::string& accessionNumber) {
  return service() ? service()->byAccession(accessionNumber) : std::vector<LabRequestItem>{};
}

std::vector<ExternalProvider> EngineLabModel::providers() {
  return controlPlane() ? controlPlane()->externalProviders("lab") : std::vector<ExternalProvider>{};
}

std::map<std::string, std::string> EngineLabModel::staffNames() {
  // Names come from the control plane, not the laboratory service. With an empty map, callers that
  // look a name up have to bring their own fallback word.
  return controlPlane() ? controlPlane()->namesByUserId() : std::map<std::string, std::string>{};
}

std::string EngineLabModel::today() const {
  if (service()) return service()->localToday();
  // Keeps the ten characters of the date and drops the time. For a facility one hour ahead of UTC,
  // 00:30 local time still gives the previous day here.
  return formatTime(host_.clock().correctedNow()).substr(0, 10);
}

std::optional<PickedFile> EngineLabModel::pickFile() {
  // Too large a file leaves by exception, not as an empty answer, so the caller needs a guard that
  // knows LabRefused, as ResultDialog::attach() has.
  return pickDocument(*picker_, [] { throw LabRefused(BlobStore::kTooLarge); });
}

// --- The preview and the writes ---

std::vector<LabLine> EngineLabModel::preview(const std::string& requestId,
                                             const std::map<std::string, std::string>& values) {
  // Does not go through write(): no actor is asked for and no refresh follows, so a preview after
  // each pause in typing does not repaint the other screens.
  return lab().linesFor(requestId, values);
}

CollectedSpecimen EngineLabModel::collect(const std::vector<std::string>& requestIds,
                                          const std::optional<std::string>& container,
                                          const std::optional<std::string>& note,
                                          const std::optional<std::string>& overrideReason,
                                          const std::optional<std::string>& specimenKind) {
  // The captures by reference rely on write() running the lambda before it returns, which the
  // value it returns requires. The same holds for the writes below.
  return write([&](LabService& s, const Actor& a) {
    return s.collect(requestIds, a, container, note, overrideReason, specimenKind);
  });
}

EventEnvelope EngineLabModel::reject(const std::string& specimenId, const std::optional<std::string>& note,
                                     const std::string& reason) {
  return write([&](LabService& s, const Actor& a) { return s.reject(specimenId, a, note, reason); });
}

EventEnvelope EngineLabModel::startWork(const std::string& requestId) {
  return write([&](LabService& s, const Actor& a) { return s.startWork(requestId, a); });
}

EventEnvelope EngineLabModel::enterResult(const std::string& requestId, const std::vector<PickedFile>& files,
                                          const std::optional<std::string>& comment, const std::string& method,
                                          const std::optional<std::string>& providerId,
                                          const std::map<std::string, std::string>& values) {
  return write([&](LabService& s, const Actor& a) {
    // The picked files are turned into attachments inside the lambda, so that work starts only
    // after the service and the actor have been found.
    return s.enterResult(requestId, a, attachmentsOfPicked(files), comment, method, providerId, values);
  });
}

EventEnvelope EngineLabModel::amend(const std::string& requestId, const std::vector<PickedFile>& files,
                                    const std::optional<std::string>& comment,
                                    const std::optional<std::string>& reason,
                                    const std::map<std::string, std::string>& values) {
  return write(
      [&](LabService& s, const Actor& a) { return s.amend(requestId, a, attachmentsOfPicked(files), comment, reason, values); });
}

std::vector<EventEnvelope> EngineLabModel::verifyAndRelease(const std::string& requestId) {
  return write([&](LabService& s, const Actor& a) { return s.verifyAndRelease(requestId, a); });
}

EventEnvelope EngineLabModel::acknowledgeCritical(const std::string& requestId,
                                                  const std::optional<std::string>& note) {
  return write([&](LabService& s, const Actor& a) { return s.acknowledgeCritical(requestId, a, note); });
}

std::vector<EventEnvelope> EngineLabModel::referOut(const std::vector<std::string>& requestIds, std::int64_t costKobo,
                                                    const std::optional<std::string>& expectedOn,
                                                    const std::string& providerId,
                                                    const std::optional<std::string>& reference) {
  return write([&](LabService& s, const Actor& a) {
    // The cost is a whole number of kobo, a hundredth of a naira. One figure is handed over beside
    // the list of requests, not one for each request.
    return s.referOut(requestIds, a, costKobo, expectedOn, providerId, reference);
  });
}

}  // namespace morvanta::lab
