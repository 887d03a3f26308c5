// Collecting, rejecting and starting work on specimens, the laboratory's own
// permission check, and the vocabulary its writes and screens share.
#include <algorithm>
#include <set>

#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/text.h"
#include "events/single_event.h"
#include "lab/lab_service.h"
#include "numbering/number_blocks.h"

namespace morvanta::inline lab {

// Takes a request from waiting for a specimen to being worked on, in three steps: collecting,
// rejecting and starting work. Each step reads the stored rows, throws LabRefused when they do not
// allow it, and otherwise appends one event; no step here writes a laboratory table itself. The
// status found on a request is what decides whether the next step is open to it. Appending goes
// through the writers, so a service without them can still use the lists and labels but fails at
// the write. The lists are also the permitted values that collect and reject test their input
// against.
const std::vector<std::string>& specimenKinds() {
  static const std::vector<std::string> kKinds = {"blood", "serum", "plasma", "urine",  "stool", "sputum",
                                                  "swab",  "csf",   "fluid",  "tissue", "semen", "other"};
  return kKinds;
}

// The first of each pair is the key that goes into the event, the second its wording. The key
// "other" has a rule of its own in reject: it needs a note.
const std::vector<std::pair<std::string, std::string>>& rejectionReasons() {
  static const std::vector<std::pair<std::string, std::string>> kReasons = {
      {"haemolysed", "Haemolysed"},           {"clotted", "Clotted"},         {"insufficient", "Not enough"},
      {"wrong_container", "Wrong container"}, {"unlabelled", "Not labelled"}, {"mislabelled", "Labelled wrongly"},
      {"leaked", "Leaked"},                   {"delayed", "Too old to test"}, {"other", "Another reason"},
  };
  return kReasons;
}

const std::vector<std::string>& resultMethods() {
  static const std::vector<std::string> kMethods = {"manual", "analyser", "outsourced"};
  return kMethods;
}

// A status not in the table comes back as its own text, so a message built from it never has an
// empty gap.
std::string labStatusLabel(std::string_view status) {
  static const std::vector<std::pair<std::string_view, std::string_view>> kLabels = {
      {"requested", "Waiting for a specimen"}, {"recollect", "Needs a new specimen"},
      {"collected", "Specimen collected"},     {"referred", "Sent out"},
      {"in_progress", "In progress"},          {"resulted", "Waiting to be verified"},
      {"released", "Released"},                {"cancelled", "Cancelled"},
  };
  for (const auto& [key, label] : kLabels) {
    if (key == status) return std::string(label);
  }
  return std::string(status);
}

LabService::Writers& LabService::writers() {
  if (!writers_) throw StateError("this laboratory service only reads");
  return *writers_;
}

EventEnvelope LabService::append(const Actor& actor, const std::string& type, const std::string& aggregateType,
                                 const std::string& aggregateId, Json payload,
                                 const std::optional<std::string>& correlationId,
                                 const std::optional<std::string>& causationId, std::vector<std::string> blobRefs) {
  // The two ids change places here: this method takes correlation before causation, appendSingle
  // the reverse. Both have the same type, so a mix-up would still compile.
  return appendSingle(writers().events, actor, type, aggregateType, aggregateId, std::move(payload), causationId,
                      correlationId, std::move(blobRefs));
}

void LabService::requirePermission(const std::string& userId, std::string_view permissionKey,
                                   std::string_view verbPhrase, const std::string& field) {
  // The screens' rule: a role that grants "laboratory.*" is offered the
  // step, so it must be allowed it here too.
  requireRoleGrant<LabRefused>(controlPlane_, userId, permissionKey, verbPhrase, field);
}

// All requests are checked first, then payment, then the kind of specimen, and only then is
// anything written. One refused request therefore stops the whole collection, and no number is
// reserved for it.
CollectedSpecimen LabService::collect(const std::vector<std::string>& requestIds, const Actor& actor,
                                      const std::optional<std::string>& container,
                                      const std::optional<std::string>& note,
                                      const std::optional<std::string>& overrideReason,
                                      const std::optional<std::string>& specimenKind) {
  if (requestIds.empty()) throw LabRefused("Choose the tests this specimen is for.");
  std::vector<std::string> ids;
  std::vector<LabRequestItem> chosen;
  for (const std::string& id : requestIds) {
    // A request chosen twice counts once and the order is kept: a, b, a gives a, b. The first one
    // matters below, as it supplies the patient, the default kind and container, and the
    // correlation.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    std::optional<LabRequestItem> item = request(id);
    // A request can be stored as a placeholder before its own event arrives; its empty request
    // time tells it from a real one.
    if (!item || item->request.requestedAt.empty()) {
      throw LabRefused("A test chosen has not reached this machine yet. Sync, then try again.");
    }
    const LabRequest& r = item->request;
    if (r.status == "cancelled") {
      throw LabRefused(r.test + " was cancelled: " + r.cancelledReason.value_or("no reason given") + ".");
    }
    if (r.status != "requested" && r.status != "recollect") {
      throw LabRefused(r.test + " already has a specimen (" + labStatusLabel(r.status) + ").");
    }
    ids.push_back(id);
    chosen.push_back(std::move(*item));
  }
  // The list is never empty here, since the first id was either added or refused. This reference
  // points into it, so nothing may be added to it from here on.
  const LabRequestItem& first = chosen.front();
  for (const LabRequestItem& item : chosen) {
    if (item.request.patientId != first.request.patientId) {
      throw LabRefused("One specimen is for one patient. Collect for each patient separately.");
    }
  }

  std::vector<std::string> unpaid;
  for (const LabRequestItem& item : chosen) {
    if (!nothingOwedFirst(item.paymentState)) unpaid.push_back(item.request.test);
  }
  std::optional<std::string> reason = blank(overrideReason);
  if (unpaid.empty()) {
    // A reason typed for tests that owe nothing is dropped, so the event carries a null override
    // reason and no permission is asked for.
    reason.reset();  // nothing was collected before payment
  } else if (!reason) {
    std::string names;
    // With A and B unpaid the message opens "A, B are not paid."; with A alone, "A is not paid."
    for (const std::string& name : unpaid) names += (names.empty() ? "" : ", ") + name;
    throw LabRefused(names + (unpaid.size() > 1 ? " are" : " is") +
                         " not paid. Send the patient to the cashier, or give the reason for collecting first; it is "
                         "recorded on the specimen.",
                     {{"override_reason", "Give the reason for collecting before payment."}});
  } else {
    // Asked only once a reason is given, so a user without the permission is first told of the
    // unpaid tests.
    requirePermission(actor.userId, "laboratory.specimen.override_payment", "collect a specimen before payment");
  }

  // The caller's kind wins, then that of the first test's catalogue entry, then blood. The check
  // below covers all three sources, so a catalogue entry with a kind outside the list is refused
  // too.
  std::string kind = trimWhiteSpace(specimenKind.value_or(""));
  if (kind.empty() && first.test) kind = first.test->specimen;
  if (kind.empty()) kind = "blood";
  const auto& kinds = specimenKinds();
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
    throw LabRefused("\"" + kind + "\" is not a kind of specimen.");
  }
  std::optional<std::string> containerText = blank(container);
  if (!containerText && first.test) containerText = blank(first.test->container);

  Writers& w = writers();
  return db_.transaction([&] {
    CollectedSpecimen out;
    // The id has to be drawn before the accession number is made, because a device without a free
    // number builds one from it: an id ending in 7K3M9QRT gives P-7K3M9QRT.
    out.specimenId = w.ids.next();
    const Reserved number = w.numbers.reserve("accession");
    out.provisional = number.provisional;
    out.accessionNumber = accessionNumberFor(number, out.specimenId);
    Json requestList = Json::array();
    for (const std::string& id : ids) requestList.push_back(id);
    append(actor, "lab.specimen_collected", "specimen", out.specimenId,
           Json{{"specimen_id", out.specimenId},
                {"accession_number", out.accessionNumber},
                {"patient_id", first.request.patientId},
                {"request_ids", std::move(requestList)},
                {"specimen", kind},
                {"container", textOrNull(containerText)},
                {"note", textOrNull(blank(note))},
                {"payment_override_reason", textOrNull(reason)},
                {"collected_by", actor.userId}},
           visitOf(first.request));
    return out;
  });
}

EventEnvelope LabService::reject(const std::string& specimenId, const Actor& actor,
                                 const std::optional<std::string>& note, const std::string& reason) {
  const auto& reasons = rejectionReasons();
  // Compared with the keys and not the wording: "leaked" passes, "Leaked" is refused.
  if (std::none_of(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == reason; })) {
    throw LabRefused("Choose why the specimen cannot be used.", {{"reason", "Choose a reason."}});
  }
  const std::optional<std::string> noteText = blank(note);
  if (reason == "other" && !noteText) {
    throw LabRefused("Say what is wrong with the specimen.", {{"note", "Say what is wrong."}});
  }
  std::optional<LabSpecimen> specimen;
  {
    Statement s =
        db_.prepare(std::string("SELECT ") + LabSpecimen::kColumns + " FROM lab_specimens WHERE specimen_id = ?");
    s.bind(1, specimenId);
    if (s.step()) specimen = LabSpecimen::read(s);
  }
  // As with requests, an empty collection time marks a placeholder, which cannot be rejected yet.
  if (!specimen || specimen->collectedAt.empty()) throw LabRefused("That specimen is not on this machine yet.");
  if (specimen->rejectedAt) throw LabRefused("That specimen was already rejected.");
  {
    // One released request among those sharing the specimen is enough to refuse, even when the
    // others are still open, as the rejection would apply to the whole specimen.
    Statement s = db_.prepare(
        "SELECT 1 FROM lab_specimen_requests l JOIN lab_requests r ON r.request_id = l.request_id "
        "WHERE l.specimen_id = ? AND r.status = 'released' LIMIT 1");
    s.bind(1, specimenId);
    if (s.step()) throw LabRefused("A result from this specimen has been released. Correct the result instead.");
  }
  return append(actor, "lab.specimen_rejected", "specimen", specimenId,
                Json{{"specimen_id", specimenId},
                     {"reason", reason},
                     {"note", textOrNull(noteText)},
                     {"rejected_by", actor.userId}},
                std::nullopt);
}

// Only the status "collected" passes. A request already started is refused with "is in progress;
// it can be started once its specimen is collected."
EventEnvelope LabService::startWork(const std::string& requestId, const Actor& actor) {
  const LabRequest r = workable(requestId).request;
  if (r.status != "collected") {
    throw LabRefused(r.test + " is " + lowerCase(labStatusLabel(r.status)) +
                     "; it can be started once its specimen is collected.");
  }
  return append(actor, "lab.work_started", "lab_request", requestId,
                Json{{"request_id", requestId},
                     {"specimen_id", textOrNull(r.specimenId)},
                     {"started_by", actor.userId}},
                visitOf(r));
}

}  // namespace morvanta::lab
