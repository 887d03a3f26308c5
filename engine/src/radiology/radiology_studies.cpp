// Booking and performing studies, radiology's permission check and the
// attachments its writes store.
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/text.h"
#include "events/single_event.h"
#include "numbering/number_blocks.h"
#include "radiology/radiology_service.h"
#include "sync/blob_store.h"

namespace morvanta::inline radiology {

// Every write path reaches the event log, the blob store and the number blocks through here, so a
// service built without writers throws StateError instead of using an empty optional or pointer.
// Reads must not call it.
RadiologyService::Writers& RadiologyService::writers() {
  if (!writers_) throw StateError("this radiology service only reads");
  return *writers_;
}

// A request with no visit has an empty id, which becomes no correlation id at all rather than an
// empty one on the event.
std::optional<std::string> RadiologyService::visitOf(const RadiologyRequest& request) {
  if (request.visitId.empty()) return std::nullopt;
  return request.visitId;
}

EventEnvelope RadiologyService::append(const Actor& actor, const std::string& type, const std::string& aggregateType,
                                       const std::string& aggregateId, Json payload,
                                       const std::optional<std::string>& correlationId,
                                       std::vector<std::string> blobRefs) {
  return appendSingle(writers().events, actor, type, aggregateType, aggregateId, std::move(payload), std::nullopt,
                      correlationId, std::move(blobRefs));
}

void RadiologyService::requirePermission(const std::string& userId, std::string_view permissionKey,
                                         std::string_view verbPhrase, const std::string& field) {
  // The screens' rule: a role that grants "radiology.*" is offered the step,
  // so it must be allowed it here too.
  requireRoleGrant<RadiologyRefused>(controlPlane_, userId, permissionKey, verbPhrase, field);
}

std::vector<Json> RadiologyService::store(const std::vector<LabAttachment>& attachments) {
  // This return comes before writers() is asked for a blob store, so a study without images can
  // still be recorded on a machine that has none.
  if (attachments.empty()) return {};
  BlobStore* blobs = writers().blobs;
  if (blobs == nullptr) throw RadiologyRefused("This machine cannot hold images. Save without them.");
  // The whole list is checked before the first image is put, so one bad attachment refuses them
  // all with nothing stored.
  if (std::optional<std::string> problem = attachmentProblem(attachments)) throw RadiologyRefused(*problem);
  return putAttachments(*blobs, attachments, "Image");
}

namespace {

// Returns the reference it was given, so the result lives only as long as the caller's item. Both
// callers use it just for the throw.
const ImagingRequestItem& toDo(const ImagingRequestItem& item) {
  if (!item.toDo()) throw RadiologyRefused(item.request.study + " has already been done.");
  return item;
}

}  // namespace

EventEnvelope RadiologyService::schedule(const std::string& requestId, const Actor& actor, Instant at,
                                         const std::optional<std::string>& preparation,
                                         const std::optional<std::string>& room) {
  const ImagingRequestItem item = workable(requestId);
  toDo(item);
  std::optional<std::string> prepared = trimmedText(preparation);
  // Preparation text given at booking wins. Without it the study's own preparation is written into
  // the event, so the booking keeps the wording that applied then. With neither, the payload holds
  // null.
  if (!prepared && item.study) prepared = trimmedText(item.study->preparation);
  return append(actor, "radiology.scheduled", "imaging_request", requestId,
                Json{{"request_id", requestId},
                     {"scheduled_for", formatTime(at)},
                     {"room", textOrNull(trimmedText(room))},
                     {"preparation", textOrNull(prepared)},
                     {"scheduled_by", actor.userId}},
                visitOf(item.request));
}

EventEnvelope RadiologyService::perform(const std::string& requestId, const Actor& actor,
                                        const std::optional<std::string>& exposureNotes,
                                        const std::vector<LabAttachment>& images,
                                        const std::optional<std::string>& machine,
                                        const std::optional<std::string>& overrideReason) {
  const ImagingRequestItem item = workable(requestId);
  toDo(item);
  // Three cases follow. If nothing is owed first, a reason sent anyway is dropped, so the event
  // does not report an override that never happened. If payment is owed and no reason is given,
  // the step is refused with the field to fill in. If a reason is given, the user must also hold
  // the override permission, which is not asked of anyone performing a paid study.
  std::optional<std::string> reason = trimmedText(overrideReason);
  if (nothingOwedFirst(item.payment)) {
    reason.reset();  // nothing was done before payment
  } else if (!reason) {
    throw RadiologyRefused(item.request.study +
                               " is not paid. Send the patient to the cashier, or give the reason for doing it first; "
                               "it is recorded on the study.",
                           {{"override_reason", "Give the reason for doing it before payment."}});
  } else {
    requirePermission(actor.userId, "radiology.override_payment", "perform a study before payment");
  }
  // Fetched before the transaction opens, so a service that only reads fails without starting one.
  Writers& w = writers();
  return db_.transaction([&] {
    // Images go first because both the payload's attachments and the event's blob references are
    // built from what was stored. A refused image also throws here before an accession number is
    // reserved.
    const std::vector<Json> stored = store(images);
    // The number is reserved in the same transaction that appends the event using it; keep the two
    // together.
    const std::string accession = accessionNumberFor(w.numbers.reserve("accession"), requestId);
    return append(actor, "radiology.performed", "imaging_request", requestId,
                  Json{{"request_id", requestId},
                       {"accession_number", accession},
                       {"performed_by", actor.userId},
                       {"machine", textOrNull(trimmedText(machine))},
                       {"exposure_notes", textOrNull(trimmedText(exposureNotes))},
                       {"attachments", attachmentList(stored)},
                       {"study_uid", nullptr},
                       {"series", Json::array()},
                       {"payment_override_reason", textOrNull(reason)}},
                  visitOf(item.request), blobRefsOf(stored));
  });
}

}  // namespace morvanta::radiology
