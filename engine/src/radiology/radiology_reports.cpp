// Imaging reports: entering, correcting and releasing them, and
// acknowledging critical findings.
#include "core/json.h"
#include "radiology/radiology_service.h"

namespace morvanta::inline radiology {

// Shared by release and amend, which call it before they append anything and copy the number into
// their event. The permission is checked first, so a member who may not release is told that and
// not that a number is lacking.
std::string RadiologyService::registered(const Actor& actor) {
  requirePermission(actor.userId, "radiology.report.write", "release imaging reports", "verified_by");
  const std::string number = registrationNumberOf(controlPlane_.user(actor.userId));
  if (number.empty()) {
    throw RadiologyRefused(
        "Releasing a report needs a registration number on your staff record. Ask the administrator to add your "
        "council number (MDCN or RRBN) in the portal.");
  }
  return number;
}

// Enters a report that still has to be released. Entering again while the status is "reported" is
// allowed and makes a further report under a new id; the earlier one is not touched here. After
// release only amend can change what stands.
EventEnvelope RadiologyService::enterReport(const std::string& requestId, const Actor& actor,
                                            const std::vector<LabAttachment>& attachments, bool critical,
                                            const std::string& findings, const std::string& impression,
                                            const std::string& method) {
  // The item is a copy read before the transaction, and r points into it, so it has to outlive the
  // append below.
  const ImagingRequestItem item = workable(requestId);
  const RadiologyRequest& r = item.request;
  if (r.status == "released") throw RadiologyRefused(r.study + " has been released. Correct it, giving the reason.");
  // Performed here or referred out both count as done; "requested" and "scheduled" are what this
  // turns away.
  if (r.status != "performed" && r.status != "referred" && r.status != "reported") {
    throw RadiologyRefused(r.study + " has not been done yet. Record it done first.");
  }
  // Both texts are stored as trimmed, and each is tested separately so that the refusal can name
  // the field to fill in.
  const std::optional<std::string> found = trimmedText(findings), meaning = trimmedText(impression);
  if (!found) throw RadiologyRefused("Write the findings.", {{"findings", "Write the findings."}});
  if (!meaning) {
    throw RadiologyRefused("Write the impression: what the findings mean.", {{"impression", "Write the impression."}});
  }
  // The method comes in as free text and goes into the event as it stands, so anything but the two
  // known words is stopped here.
  if (method != "manual" && method != "outsourced") {
    throw RadiologyRefused("\"" + method + "\" is not how a report is entered.");
  }
  std::optional<std::string> provider;
  // The centre is taken from the request's referral and not from the caller, so an outsourced
  // report needs a referral first. A manual report leaves the provider null, even on a request
  // that was referred out.
  if (method == "outsourced") {
    if (!item.referral) {
      throw RadiologyRefused("Say which outside centre the report came from.", {{"provider_id", "Choose the centre."}});
    }
    provider = item.referral->providerId;
  }
  Writers& w = writers();
  return db_.transaction([&] {
    // The files are stored inside the transaction, as store requires. What it returns feeds both
    // the payload's attachment list and the event's blob references, so the two name the same
    // files.
    const std::vector<Json> stored = store(attachments);
    const std::string reportId = w.ids.next();
    return append(actor, "radiology.report_entered", "imaging_request", requestId,
                  Json{{"report_id", reportId},
                       {"request_id", requestId},
                       {"findings", *found},
                       {"impression", *meaning},
                       {"critical", critical},
                       {"attachments", attachmentList(stored)},
                       {"method", method},
                       {"external_provider_id", textOrNull(provider)},
                       {"entered_by", actor.userId}},
                  visitOf(r), blobRefsOf(stored));
  });
}

// Corrects a released report by adding a new one that names the report it amends; the old text
// stays as it was. As the correction needs no separate release, this asks for the same permission
// and registration number as release does.
EventEnvelope RadiologyService::amend(const std::string& requestId, const Actor& actor,
                                      const std::vector<LabAttachment>& attachments, bool critical,
                                      const std::string& findings, const std::string& impression,
                                      const std::optional<std::string>& reason) {
  const ImagingRequestItem item = workable(requestId);
  const RadiologyRequest& r = item.request;
  // The status alone is not enough: the released report's row must have been found too, since its
  // id goes into the event.
  if (r.status != "released" || !item.releasedReport) {
    throw RadiologyRefused(
        "Only a released report is corrected. Enter the report again to replace one not yet released.");
  }
  const std::optional<std::string> why = trimmedText(reason);
  if (!why) {
    throw RadiologyRefused("Give the reason for the correction; it is printed with the report.",
                           {{"reason", "Give a reason."}});
  }
  const std::optional<std::string> found = trimmedText(findings), meaning = trimmedText(impression);
  if (!found || !meaning) throw RadiologyRefused("Write the findings and the impression.");
  // Called before the transaction, so a member who may not release stores no files.
  const std::string registration = registered(actor);
  Writers& w = writers();
  return db_.transaction([&] {
    const std::vector<Json> stored = store(attachments);
    const std::string reportId = w.ids.next();
    // The amended id is that of the latest released report, so a second correction points at the
    // first correction and not at the original.
    return append(actor, "radiology.report_amended", "imaging_request", requestId,
                  Json{{"report_id", reportId},
                       {"request_id", requestId},
                       {"amends_report_id", item.releasedReport->reportId},
                       {"findings", *found},
                       {"impression", *meaning},
                       {"critical", critical},
                       {"attachments", attachmentList(stored)},
                       {"reason", *why},
                       {"amended_by", actor.userId},
                       {"registration_number", registration}},
                  visitOf(r), blobRefsOf(stored));
  });
}

// Releases the latest entered report, not one chosen by the caller: if report A was replaced by B
// before release, B's id goes into the event.
EventEnvelope RadiologyService::release(const std::string& requestId, const Actor& actor) {
  const ImagingRequestItem item = workable(requestId);
  const RadiologyRequest& r = item.request;
  if (r.status != "reported" || !item.report) throw RadiologyRefused(r.study + " has no report waiting to be released.");
  const std::string registration = registered(actor);
  // The critical flag is copied from the stored report, so releasing cannot change what was
  // entered.
  return append(actor, "radiology.report_released", "imaging_request", requestId,
                Json{{"request_id", requestId},
                     {"report_id", item.report->reportId},
                     {"critical", item.report->critical},
                     {"verified_by", actor.userId},
                     {"registration_number", registration}},
                visitOf(r));
}

// Records what was done about a critical finding. It reads through request and not workable, so a
// cancelled request is not turned away for being cancelled.
EventEnvelope RadiologyService::acknowledgeCritical(const std::string& requestId, const Actor& actor,
                                                    const std::optional<std::string>& note) {
  const std::optional<ImagingRequestItem> item = request(requestId);
  if (!item) throw RadiologyRefused("That report is not on this machine yet.");
  const RadiologyRequest& r = item->request;
  // Both are needed: the flag says the finding is critical, and the released report supplies the
  // id that is acknowledged.
  if (!r.critical || !item->releasedReport) throw RadiologyRefused("That report is not critical.");
  // An acknowledgement before the latest release (a critical correction)
  // does not cover it.
  if (!item->awaitingAcknowledgement()) throw RadiologyRefused("That critical finding was already acknowledged.");
  const std::optional<std::string> what = trimmedText(note);
  if (!what) {
    throw RadiologyRefused("Say what was done: the patient called back, surgery arranged.",
                           {{"note", "Say what was done."}});
  }
  // This is the laboratory's permission key, so the roles that may acknowledge critical laboratory
  // results may acknowledge imaging ones as well.
  requirePermission(actor.userId, "laboratory.result.critical_ack", "acknowledge a critical result", "note");
  // The event names the report that was acknowledged, so a later correction with its own id is not
  // mistaken for it.
  return append(actor, "radiology.critical_acknowledged", "imaging_request", requestId,
                Json{{"request_id", requestId},
                     {"report_id", item->releasedReport->reportId},
                     {"note", *what},
                     {"acknowledged_by", actor.userId}},
                visitOf(r));
}

}  // namespace morvanta::radiology
