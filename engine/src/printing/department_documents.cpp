// The laboratory's and radiology's documents: the laboratory report of one
// request, the label of one specimen and the radiology report of one study.
#include <initializer_list>

#include "core/text.h"
#include "lab/lab_service.h"
#include "printing/document_models.h"
#include "radiology/radiology_service.h"

namespace morvanta::inline printing {
namespace {

// The parts that hold something, joined; absent and empty ones left out.
std::string joinedPresent(std::initializer_list<std::optional<std::string>> parts, std::string_view separator) {
  std::string out;
  for (const std::optional<std::string>& part : parts) {
    if (!part || part->empty()) continue;
    // The separator goes in only once something has been written, so skipped parts leave no
    // doubled or trailing one: "A", absent, "", "B" joined with ", " gives "A, B".
    if (!out.empty()) out += separator;
    out += *part;
  }
  return out;
}

// The text is built before the call whatever the condition is, so callers write value_or("")
// inside it; dereferencing an absent optional there would be undefined even when the condition is
// false.
std::optional<std::string> when(bool condition, std::string text) {
  if (!condition) return std::nullopt;
  return text;
}

// Folds an empty string into an absent one, so that a later has_value test means there is
// something to print.
std::optional<std::string> present(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

// A stored council number as the system prints it elsewhere: "MDCN/123" and
// "mdcn: 123" both read "MDCN 123"; another council's number as stored.
std::string registrationText(const std::string& stored) {
  const std::string trimmed = trimWhiteSpace(stored);
  const std::optional<std::string> council = ControlPlane::councilNumber(trimmed);
  if (!council) return trimmed;
  // When the council number is the whole trimmed text there was no prefix to tidy, and it is
  // printed bare, without "MDCN".
  return *council == trimmed ? trimmed : "MDCN " + *council;
}

// " (number)" after a signer's name, when the record carries one.
std::string registrationSuffix(const std::optional<std::string>& stored) {
  if (!stored || isBlank(*stored)) return "";
  return " (" + registrationText(*stored) + ")";
}

// Critical values double the letter of the plain flag. Normal and none both give an empty string,
// so the flag column stays blank for them.
std::string flagText(LabFlag flag) {
  switch (flag) {
    case LabFlag::criticalLow: return "LL";
    case LabFlag::criticalHigh: return "HH";
    case LabFlag::low: return "L";
    case LabFlag::high: return "H";
    case LabFlag::abnormal: return "A";
    case LabFlag::normal:
    case LabFlag::none: break;
  }
  return "";
}

// An absent id, an empty id and a user not found all end as no name, and the caller decides
// whether to leave the part out or to print a general word instead.
std::optional<std::string> userName(ControlPlane& controlPlane, const std::optional<std::string>& userId) {
  if (!userId || userId->empty()) return std::nullopt;
  const std::optional<StaffUser> user = controlPlane.user(*userId);
  if (!user) return std::nullopt;
  return user->name;
}

std::optional<std::string> providerName(ControlPlane& controlPlane, const std::optional<std::string>& providerId) {
  if (!providerId || providerId->empty()) return std::nullopt;
  const std::optional<ExternalProvider> provider = controlPlane.externalProvider(*providerId);
  if (!provider) return std::nullopt;
  return provider->name;
}

std::string specimenText(const LabSpecimen& specimen) {
  return joinedPresent({DocumentModels::specimenKindLabel(specimen.specimen), specimen.container}, ", ");
}

}  // namespace

// The two special cases come first because raising the first letter would give "Csf" and the bare
// word "Fluid". Any other kind only has an initial a to z raised, so "blood" becomes "Blood"; an
// empty kind stays empty.
std::string DocumentModels::specimenKindLabel(std::string_view kind) {
  if (kind == "csf") return "CSF";
  if (kind == "fluid") return "Body fluid";
  std::string out(kind);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

DocumentModel DocumentModels::labReport(const std::string& requestId, const std::string& by) {
  const std::optional<LabRequest> request = lab_ ? lab_->row(requestId) : std::nullopt;
  // The code below dereferences the request, so refuse must not return. A row with an empty
  // requestedAt counts as not here yet, just like a missing row, and so does a device without the
  // laboratory service.
  if (!request || request->requestedAt.empty()) refuse("That test is not on this device yet. Sync, then try again.");
  if (!request->releasedResultId) refuse(request->test + " has not been released yet. It prints once it is verified.");
  const std::optional<LabResult> result = lab_->result(*request->releasedResultId);
  if (!result || result->enteredAt.empty()) {
    refuse("The released result is not on this device yet. Sync, then try again.");
  }
  const PatientRecord patient = this->patient(request->patientId);
  std::optional<LabSpecimen> specimen;
  if (request->specimenId) specimen = lab_->specimen(*request->specimenId);
  // A placeholder tube is one not collected here yet: as good as absent.
  if (specimen && specimen->collectedAt.empty()) specimen.reset();

  const std::optional<std::string> requester = userName(controlPlane_, request->requestedBy);
  const std::optional<std::string> verifier = userName(controlPlane_, result->verifiedBy);
  // Someone who both entered and verified the result is named once, as the verifier. With no
  // verifier the comparison is against an empty string, so the person who entered it is still
  // named.
  const bool enteredBySomeoneElse = result->enteredBy != result->verifiedBy.value_or("");
  const std::optional<std::string> enterer =
      enteredBySomeoneElse ? userName(controlPlane_, result->enteredBy) : std::nullopt;
  const std::optional<std::string> outside = providerName(controlPlane_, result->externalProviderId);
  // Every line from the one stored list; text that is not JSON fails here.
  const std::vector<LabLine> lines = LabService::linesOf(result);

  Json results = Json::array();
  bool unconfirmed = false;
  for (const LabLine& line : lines) {
    const bool ranged = line.range && !line.range->empty();
    // One unreviewed range is enough to set this for the whole report. A range "3.5-5.0" not yet
    // reviewed prints as "3.5-5.0 *", and the note explaining the star is added to the findings
    // below; the two must stay in step.
    unconfirmed = unconfirmed || (ranged && !line.rangeReviewed);
    results.push_back({{"test", line.name},
                       {"result", line.value},
                       {"unit", line.resultType == "numeric" ? line.unit.value_or("") : ""},
                       {"range", ranged ? *line.range + (line.rangeReviewed ? "" : " *") : ""},
                       {"flag", flagText(line.flag)}});
  }

  const std::string title = "Laboratory report";
  CommonFields common = this->common(by, title);
  // Only the fields are moved out here; common.images is still needed for modelOf at the end. The
  // patient fields are merged next and the report's own keys set last, so on a clash the later
  // value wins.
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["report.date"] = result->releasedAt.value_or(result->enteredAt);
  f["report.accession"] = specimen ? specimen->accessionNumber : "";
  f["report.requested_by"] = joinedPresent({requester.value_or("A clinician"), request->test}, " \u00B7 ");
  // With all three parts this reads like "Verified by A (MDCN 123) · entered by B · done at C".
  // The registration number is taken from the result, not from the user's record.
  f["report.reported_by"] =
      joinedPresent({when(verifier.has_value(), "Verified by " + verifier.value_or("") +
                                                    registrationSuffix(result->registrationNumber)),
                     when(enterer.has_value(), "entered by " + enterer.value_or("")),
                     when(outside.has_value(), "done at " + outside.value_or(""))},
                    " \u00B7 ");
  f["report.specimen"] = specimen ? specimenText(*specimen) : "";
  f["report.collected_at"] = specimen ? specimen->collectedAt : "";
  f["report.findings"] = joinedPresent(
      {present(result->comment), when(unconfirmed, "Ranges marked * are not yet confirmed by the laboratory.")}, " ");
  f["report.conclusion"] =
      result->amendsResultId ? "This corrects an earlier result: " + result->amendReason.value_or("") : "";
  f["results"] = std::move(results);
  return modelOf("lab_report", std::move(f), std::move(common.images), "lab_request", requestId, title);
}

DocumentModel DocumentModels::specimenLabel(const std::string& specimenId, const std::string& by) {
  const std::optional<LabSpecimen> specimen = lab_ ? lab_->specimen(specimenId) : std::nullopt;
  // The label is refused for a tube without a collection time, where the laboratory report only
  // leaves the specimen out.
  if (!specimen || specimen->collectedAt.empty()) {
    refuse("That specimen is not on this device yet. Sync, then try again.");
  }
  const PatientRecord patient = this->patient(specimen->patientId);
  std::string tests;
  // One tube can serve several requests, and their tests are listed in the order the service
  // returns them. Requests without a test name are skipped before the comma is added; if none has
  // a name, the text stays empty.
  for (const LabRequest& request : lab_->requestsOfSpecimen(specimenId)) {
    if (request.test.empty()) continue;
    tests += (tests.empty() ? "" : ", ") + request.test;
  }

  const std::string title = "Specimen label";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["specimen.accession"] = specimen->accessionNumber;
  f["specimen.type"] = specimenText(*specimen);
  f["specimen.tests"] = tests;
  f["specimen.collected_at"] = specimen->collectedAt;
  return modelOf("specimen_label", std::move(f), std::move(common.images), "specimen", specimenId, title);
}

DocumentModel DocumentModels::radiologyReport(const std::string& requestId, const std::string& by) {
  const std::optional<RadiologyRequest> request = radiology_ ? radiology_->row(requestId) : std::nullopt;
  if (!request || request->requestedAt.empty()) refuse("That study is not on this device yet. Sync, then try again.");
  // Only the report the request points to as released can be printed; the check comes after the
  // one above because it reads the request.
  if (!request->releasedReportId) {
    refuse(request->study + " has not been released yet. It prints once it is released.");
  }
  const std::optional<RadiologyReport> report = radiology_->report(*request->releasedReportId);
  if (!report || report->enteredAt.empty()) {
    refuse("The released report is not on this device yet. Sync, then try again.");
  }
  const PatientRecord patient = this->patient(request->patientId);

  const std::optional<std::string> requester = userName(controlPlane_, request->requestedBy);
  const std::optional<std::string> verifier = userName(controlPlane_, report->verifiedBy);
  const std::optional<std::string> performer = userName(controlPlane_, request->performedBy);
  const std::optional<std::string> outside = providerName(controlPlane_, report->externalProviderId);
  // Tested with has_value for the examination line below, hence the folding of an empty time.
  // facilityDay is still called when there is no time, with an empty string, and its result is
  // then dropped by when.
  const std::optional<std::string> performedAt = present(request->performedAt);

  const std::string title = "Radiology report";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["report.date"] = report->releasedAt.value_or(report->enteredAt);
  f["report.accession"] = request->accessionNumber.value_or("");
  f["report.requested_by"] = joinedPresent({requester.value_or("A clinician"), present(request->notes)}, " \u00B7 ");
  // The day the study was done on the facility's own calendar, as every
  // other printed time.
  f["report.examination"] =
      joinedPresent({request->study, when(performedAt.has_value(), "done " + facilityDay(performedAt.value_or(""))),
                     when(performer.has_value(), "by " + performer.value_or(""))},
                    ", ");
  f["report.findings"] = report->findings;
  // A correction follows the impression in brackets, as in "No fracture seen (This corrects an
  // earlier report: wrong side)". Without an impression the bracket stands alone.
  f["report.conclusion"] = joinedPresent(
      {report->impression, when(report->amendsReportId.has_value(),
                                "(This corrects an earlier report: " + report->amendReason.value_or("") + ")")},
      " ");
  f["report.reported_by"] = joinedPresent(
      {when(verifier.has_value(), "Reported by " + verifier.value_or("") + registrationSuffix(report->registrationNumber)),
       when(outside.has_value(), "done at " + outside.value_or(""))},
      " \u00B7 ");
  return modelOf("radiology_report", std::move(f), std::move(common.images), "imaging_request", requestId, title);
}

}  // namespace morvanta::printing
