#pragma once

// What radiology's screens, cards and dialogs show, free of the toolkit: the
// words and colours of a request's status, the attachments a stored list
// holds, the texts of the imaging report card, and what the dialogs start
// from and say.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/shell_modules.h"
#include "host/facility_branding.h"
#include "radiology/radiology_service.h"
#include "support/department_error.h"
#include "widgets/worklist_rules.h"

namespace morvanta::inline radiology {

// A status the table does not know reads as itself, in slate.
std::string radiologyStatusLabel(std::string_view status);
Argb radiologyStatusColour(std::string_view status);

// One attachment of a study or a report, as a tile or a chip shows it.
struct ShownAttachment {
  std::string blob;  // the blob store's key
  std::string mediaType;
  std::string title;  // empty when it has none
  bool picture() const { return mediaType.starts_with("image/"); }
  bool operator==(const ShownAttachment&) const = default;
};
// The attachments of a stored list, in order: text that is no JSON or no
// list gives none, and entries that are not objects are skipped.
std::vector<ShownAttachment> shownAttachments(std::string_view json);

// Critical, and the acknowledgement covers the release on show.
bool acknowledgedFinding(const ImagingRequestItem& item);
// "Ordered <time> by <requester> · booked for <time> · <accession> ·
// released <time> · by <name> (<number>) · done at <centre>", each part only
// with its facts.
std::string imagingFacts(const ImagingRequestItem& item, const std::map<std::string, std::string>& names);
// "Corrected: <reason>" when the released report corrects an earlier one.
std::optional<std::string> imagingCorrectionLine(const ImagingRequestItem& item);
// "Acknowledged: <note>" while the acknowledgement with that note stands.
std::optional<std::string> imagingAcknowledgementLine(const ImagingRequestItem& item);

// --- The dialogs ---

// The line every radiology dialog starts with: "<study> · <patient>", then
// " · <hospital number>" when there is one.
std::string who(const ImagingRequestItem& item);
// The sentence for the line under a form: none when the refusal names one
// of the fields the form shows, which shows it there.
std::optional<std::string> rest(const std::optional<DepartmentError>& error, const std::set<std::string>& fields);
// The time a booking starts from: the booked time when it reads, else the
// first local half-hour mark strictly more than 30 minutes after `now`.
Instant initialBooking(const std::optional<std::string>& scheduledFor, Instant now);
// Not priced, part paid or not paid: the study waits for the cashier.
bool unpaid(PaymentState state);
// "<accession> · Clinical note: <notes> · Done at <centre>: copy their
// report", each part only when it applies.
std::string reportContext(const ImagingRequestItem& item);
// "Written by <name> at <time>" of the report waiting for release.
std::string writtenBy(const ImagingRequestItem& item, const std::map<std::string, std::string>& names);

// --- The screen ---

using RadiologyTabInfo = DepartmentTab<RadiologyTab>;
// The six tabs in their order.
const std::vector<RadiologyTabInfo>& radiologyTabs();
const RadiologyTabInfo& radiologyTabInfo(RadiologyTab tab);
std::optional<RadiologyTab> radiologyTabOf(std::string_view filter);
// What the empty list of the tab says.
std::string radiologyEmptyText(RadiologyTab tab);

// The buttons of the request's row, in order, as its status and the staff
// member's permissions allow.
std::vector<RowAction> radiologyRowActions(const ImagingRequestItem& item, const Grants& allows);
// "<booked time> · <room>" under a booked study's status; none when it is not
// booked or its time does not read.
std::optional<std::string> bookedLine(const ImagingRequestItem& item);
// "by <requester>" and the notes, joined.
std::string orderedByLine(const ImagingRequestItem& item);

// The reports of the history other than the released one, newest first;
// none when the history holds a single report.
std::vector<RadiologyReport> earlierReports(const std::vector<RadiologyReport>& history,
                                            const ImagingRequestItem& item);
// "Written <date>, <time> by <name>", " · not released" when it never was.
std::string earlierReportLine(const RadiologyReport& report, const std::map<std::string, std::string>& names);

}  // namespace morvanta::radiology
