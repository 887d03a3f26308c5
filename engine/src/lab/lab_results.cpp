// Entering results, correcting released ones, verifying and releasing, and
// acknowledging critical results.
#include <algorithm>

#include "core/json.h"
#include "core/text.h"
#include "lab/lab_service.h"
#include "sync/blob_store.h"

namespace morvanta::inline lab {
namespace {

// Keeps the order of the lines; no lines give an empty array, not null.
Json linesJson(const std::vector<LabLine>& lines) {
  Json out = Json::array();
  for (const LabLine& line : lines) out.push_back(line.toJson());
  return out;
}

// One critical line makes the whole result critical, and an empty list is not critical. amend()
// uses this for the flag it puts in its event.
bool anyCritical(const std::vector<LabLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const LabLine& l) { return isCritical(l.flag); });
}

}  // namespace

// Asks for the permission first and the registration number second, throwing if either is lacking.
// The number is returned so that amend() and verifyAndRelease() can record it in their events next
// to the user's id.
std::string LabService::verifier(const Actor& actor) {
  requirePermission(actor.userId, "laboratory.result.verify", "verify results", "verified_by");
  const std::string number = registrationNumberOf(controlPlane_.user(actor.userId));
  if (number.empty()) {
    throw LabRefused(
        "Verifying needs a registration number on your staff record. Ask the administrator to add your council "
        "number (MLSCN or MDCN) in the portal.");
  }
  return number;
}

// Returns one JSON entry for the event per stored attachment. An empty list returns before the
// blob store is looked at, so a machine without one can still take results that have no
// attachments.
std::vector<Json> LabService::store(const std::vector<LabAttachment>& attachments) {
  if (attachments.empty()) return {};
  BlobStore* blobs = writers().blobs;
  if (blobs == nullptr) throw LabRefused("This machine cannot hold attachments. Enter the result without them.");
  // The whole list is checked before any of it is put in the store, so one bad attachment refuses
  // them all.
  if (std::optional<std::string> problem = attachmentProblem(attachments)) throw LabRefused(*problem);
  return putAttachments(*blobs, attachments, "Attachment");
}

// The same stored entries go into the payload and, through blobRefsOf(), into the event's blob
// references, so the two cannot disagree. The "attachments" key is set here for both callers,
// which leave it out of the payloads they build.
EventEnvelope LabService::appendResult(const Actor& actor, const std::string& type, const LabRequest& request,
                                       Json payload, const std::vector<Json>& attachments) {
  payload["attachments"] = attachmentList(attachments);
  return append(actor, type, "lab_request", request.requestId, std::move(payload), visitOf(request), std::nullopt,
                blobRefsOf(attachments));
}

// Records a result that is not yet verified or released. The request, method, provider and values
// are checked before the transaction opens; only the attachments are checked inside it, by
// store().
EventEnvelope LabService::enterResult(const std::string& requestId, const Actor& actor,
                                      const std::vector<LabAttachment>& attachments,
                                      const std::optional<std::string>& comment, const std::string& method,
                                      const std::optional<std::string>& providerId,
                                      const std::map<std::string, std::string>& values) {
  const LabRequestItem item = workable(requestId);
  const LabRequest& r = item.request;
  // Tested ahead of the list below, which lacks "released" too; otherwise a released test would be
  // refused with the message about a missing specimen.
  if (r.status == "released") {
    throw LabRefused(r.test + " has been released. Correct it with an amendment, giving the reason.");
  }
  // "resulted" is in the list so that a result can be entered again until it is released, and
  // "referred" so that a test sent out can receive its result.
  static const std::vector<std::string> kEnterable = {"collected", "in_progress", "resulted", "referred"};
  if (std::find(kEnterable.begin(), kEnterable.end(), r.status) == kEnterable.end()) {
    throw LabRefused(r.test + " has no specimen yet. Collect it first.");
  }
  const auto& methods = resultMethods();
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
    throw LabRefused("\"" + method + "\" is not how a result is entered.");
  }
  std::optional<std::string> provider;
  // The provider named by the caller wins, and the request's referral is the fallback: with none
  // named and a referral to P7, P7 is recorded. For any other method the provider stays null, even
  // if the caller passed one.
  if (method == "outsourced") {
    provider = blank(providerId);
    if (!provider && item.referral) provider = item.referral->providerId;
    if (!provider) {
      throw LabRefused("Say which outside laboratory the result came from.", {{"provider_id", "Choose the laboratory."}});
    }
    // Only the provider's presence is asked for, not whether it is active, so a result can still
    // be entered from a laboratory that referOut() would now refuse.
    if (!controlPlane_.externalProvider(*provider)) {
      throw LabRefused("That laboratory is not on this machine yet. Sync, then try again.");
    }
  }
  const std::vector<LabLine> lines = linesFor(requestId, values);
  Writers& w = writers();
  return db_.transaction([&] {
    // The attachments are stored before the event is appended because its payload and blob
    // references are made from the entries this returns.
    const std::vector<Json> stored = store(attachments);
    const std::string resultId = w.ids.next();
    return appendResult(actor, "lab.result_entered", r,
                        Json{{"result_id", resultId},
                             {"request_id", requestId},
                             {"specimen_id", textOrNull(r.specimenId)},
                             {"lines", linesJson(lines)},
                             {"comment", textOrNull(blank(comment))},
                             {"method", method},
                             {"external_provider_id", textOrNull(provider)},
                             {"entered_by", actor.userId}},
                        stored);
  });
}

// Corrects a released result by appending a new one under its own id that names the result it
// amends. It needs the same permission and registration number as verifying, and appends no
// separate verification or release event.
EventEnvelope LabService::amend(const std::string& requestId, const Actor& actor,
                                const std::vector<LabAttachment>& attachments,
                                const std::optional<std::string>& comment, const std::optional<std::string>& reason,
                                const std::map<std::string, std::string>& values) {
  const LabRequestItem item = workable(requestId);
  const LabRequest& r = item.request;
  // Both halves are needed: the status makes the rule, and the presence of the released result
  // makes the dereference in the payload below valid.
  if (r.status != "released" || !item.released) {
    throw LabRefused("Only a released result is corrected. Enter the result again to replace one not yet released.");
  }
  const std::optional<std::string> why = blank(reason);
  // A correction without a reason is refused before verifier() runs, so the missing reason is
  // reported ahead of a missing permission or registration number.
  if (!why) {
    throw LabRefused("Give the reason for the correction; it is printed with the result.", {{"reason", "Give a reason."}});
  }
  const std::string registration = verifier(actor);
  const std::vector<LabLine> lines = linesFor(requestId, values);
  Writers& w = writers();
  return db_.transaction([&] {
    const std::vector<Json> stored = store(attachments);
    const std::string resultId = w.ids.next();
    return appendResult(actor, "lab.result_amended", r,
                        Json{{"result_id", resultId},
                             {"request_id", requestId},
                             {"amends_result_id", item.released->resultId},
                             {"lines", linesJson(lines)},
                             {"comment", textOrNull(blank(comment))},
                             {"reason", *why},
                             {"critical", anyCritical(lines)},
                             {"amended_by", actor.userId},
                             {"registration_number", registration}},
                        stored);
  });
}

// Appends the verification and then the release for the same result in one transaction, so a
// failure in the second does not leave a result verified but unreleased. The same user is recorded
// for both.
std::vector<EventEnvelope> LabService::verifyAndRelease(const std::string& requestId, const Actor& actor) {
  const LabRequestItem item = workable(requestId);
  const LabRequest& r = item.request;
  // Also guards the dereferences of item.result below, one of them inside the transaction.
  if (r.status != "resulted" || !item.result) throw LabRefused(r.test + " has no result waiting to be verified.");
  const std::string registration = verifier(actor);
  const std::string resultId = item.result->resultId;
  return db_.transaction([&] {
    std::vector<EventEnvelope> out;
    out.push_back(append(actor, "lab.result_verified", "lab_request", requestId,
                         Json{{"request_id", requestId},
                              {"result_id", resultId},
                              {"verified_by", actor.userId},
                              {"registration_number", registration}},
                         visitOf(r)));
    // The release is given the verification's event id. The argument is evaluated before push_back
    // runs, so out.front() is the verification. The critical flag is copied from the stored
    // result, not worked out again from its lines.
    out.push_back(append(actor, "lab.result_released", "lab_request", requestId,
                         Json{{"request_id", requestId},
                              {"result_id", resultId},
                              {"critical", item.result->critical},
                              {"released_by", actor.userId}},
                         visitOf(r), out.front().eventId()));
    return out;
  });
}

// Records who acted on a critical result and what they did. A single event is appended, so no
// transaction is opened around it here.
EventEnvelope LabService::acknowledgeCritical(const std::string& requestId, const Actor& actor,
                                              const std::optional<std::string>& note) {
  const std::optional<LabRequestItem> item = request(requestId);
  if (!item) throw LabRefused("That result is not on this machine yet.");
  const LabRequest& r = item->request;
  // The released result's id must be present because the event names it: the acknowledgement
  // belongs to the result now released, not to one entered later and still waiting.
  if (!r.critical || !r.releasedResultId) throw LabRefused("That result is not critical.");
  // An acknowledgement before the latest release (a critical correction)
  // does not cover it.
  if (!item->awaitingAcknowledgement()) throw LabRefused("That critical result was already acknowledged.");
  const std::optional<std::string> what = blank(note);
  if (!what) {
    throw LabRefused("Say what was done: the patient called back, treatment started.", {{"note", "Say what was done."}});
  }
  // Asked last, so a result that is missing, not critical or already acknowledged is reported as
  // such whatever the user's permissions.
  requirePermission(actor.userId, "laboratory.result.critical_ack", "acknowledge a critical result", "note");
  return append(actor, "lab.critical_acknowledged", "lab_request", requestId,
                Json{{"request_id", requestId},
                     {"result_id", *r.releasedResultId},
                     {"note", *what},
                     {"acknowledged_by", actor.userId}},
                visitOf(r));
}

}  // namespace morvanta::lab
