/*
 * Turns an imaging request, its reports and a signed-in member's rights into what the radiology
 * screen and dialogs show: labels, colours, one-line summaries, tabs, row actions and a suggested
 * booking time. The functions change nothing they are given and keep no state beyond two constant
 * tables, the status looks and the tab list. The request's status string drives most choices, and
 * an unknown one still gets a label and a colour but no actions. Times go through shownTime, and
 * an empty result leaves a booking or release time out of the line.
 */
#include "features/radiology/radiology_rules.h"

#include <array>
#include <ctime>

#include "clock/clock.h"
#include "core/json.h"
#include "shell/status_colours.h"
#include "widgets/component_rules.h"

namespace morvanta::inline radiology {
namespace {

// One row of the status table. The texts point at string literals, so a row can be handed out by
// pointer without any copying.
struct ImagingStatusLook {
  std::string_view status;
  const char* label;
  Argb colour;
};

// The array size has to follow the rows. With a number too high, the spare row would have an empty
// status and a null label, and an empty status would match it and build a string from null.
constexpr std::array<ImagingStatusLook, 7> kImagingStatuses = {{
    {"requested", "To be booked or done", status::blue},
    {"scheduled", "Booked", status::purple},
    {"performed", "Done, to be reported", status::amber},
    {"referred", "Sent out", status::amber},
    {"reported", "Reported, to be released", status::amber},
    {"released", "Released", status::green},
    {"cancelled", "Cancelled", status::slate},
}};

// Returns a pointer into the constant table, so it stays valid for the whole run. Null means the
// status is unknown, and both callers supply a fallback.
const ImagingStatusLook* imagingLookOf(std::string_view status) {
  for (const ImagingStatusLook& look : kImagingStatuses) {
    if (look.status == status) return &look;
  }
  return nullptr;
}

// Checks the type before reading, because get would throw on a number or null. A missing or
// mistyped member becomes empty text, so one odd member doesn't lose the whole attachment.
std::string textMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string radiologyStatusLabel(std::string_view status) {
  const ImagingStatusLook* look = imagingLookOf(status);
  // An unknown status is shown as its raw text, so the row still says something.
  return look ? look->label : std::string(status);
}

Argb radiologyStatusColour(std::string_view status) {
  const ImagingStatusLook* look = imagingLookOf(status);
  return look ? look->colour : status::slate;
}

// Keeps the order of the stored list. A list that can't be read gives no attachments at all, not
// the part before the error.
std::vector<ShownAttachment> shownAttachments(std::string_view json) {
  std::vector<Json> objects;
  try {
    objects = RadiologyService::attachmentsOf(json);
  } catch (const std::exception&) {
    return {};  // a list another device wrote that does not read
  }
  std::vector<ShownAttachment> out;
  out.reserve(objects.size());
  for (const Json& o : objects) {
    out.push_back({textMember(o, "blob"), textMember(o, "media_type"), textMember(o, "title")});
  }
  return out;
}

// Both halves are needed: a study that isn't critical may also have nothing awaiting
// acknowledgement, yet nobody acknowledged anything.
bool acknowledgedFinding(const ImagingRequestItem& item) {
  return item.request.critical && !item.awaitingAcknowledgement();
}

std::string imagingFacts(const ImagingRequestItem& item, const std::map<std::string, std::string>& names) {
  const RadiologyRequest& r = item.request;
  std::vector<std::string> parts;
  const std::string ordered = shownTime(r.requestedAt);
  parts.push_back("Ordered " + (ordered.empty() ? "" : ordered + " ") + "by " + item.requesterName);
  // The booking matters only until the study is done, so a recorded performing time hides it even
  // while the status still says scheduled.
  if (r.status == "scheduled" && !r.performedAt) {
    if (const std::string at = shownTime(r.scheduledFor); !at.empty()) parts.push_back("booked for " + at);
  }
  if (r.accessionNumber) parts.push_back(*r.accessionNumber);
  // Release facts depend on the released report being present, not on the status.
  if (const std::optional<RadiologyReport>& report = item.releasedReport) {
    if (const std::string at = shownTime(report->releasedAt); !at.empty()) parts.push_back("released " + at);
    if (report->verifiedBy) {
      std::string by = "by " + staffName(names, report->verifiedBy, "radiology");
      if (report->registrationNumber && !report->registrationNumber->empty()) {
        by += " (" + *report->registrationNumber + ")";
      }
      parts.push_back(std::move(by));
    }
  }
  if (item.providerName) parts.push_back("done at " + *item.providerName);
  return joinedFacts(parts);
}

std::optional<std::string> imagingCorrectionLine(const ImagingRequestItem& item) {
  if (!item.releasedReport || !item.releasedReport->amendsReportId) return std::nullopt;
  return "Corrected: " + item.releasedReport->amendReason.value_or("");
}

std::optional<std::string> imagingAcknowledgementLine(const ImagingRequestItem& item) {
  const std::optional<std::string>& note = item.request.criticalAckNote;
  // An acknowledgement of an earlier release says nothing of this one.
  if (!note || note->empty() || item.awaitingAcknowledgement()) return std::nullopt;
  return "Acknowledged: " + *note;
}

// --- The dialogs ---

std::string who(const ImagingRequestItem& item) {
  std::string line = item.request.study + " · " + item.patientName;
  if (item.hospitalNumber && !item.hospitalNumber->empty()) line += " · " + *item.hospitalNumber;
  return line;
}

// Gives the message for the dialog's general error line. If the refusal names even one of the
// given fields it returns nothing, as that field shows the message: with fields {room}, an error
// on room gives none, while one on another field gives its message.
std::optional<std::string> rest(const std::optional<DepartmentError>& error, const std::set<std::string>& fields) {
  if (!error) return std::nullopt;
  for (const std::string& field : fields) {
    if (error->fields.contains(field)) return std::nullopt;
  }
  return error->message;
}

// An existing booking that reads is kept as it is, even in the past. Otherwise suggests the first
// local half hour strictly later than 30 minutes from now: 9:35 gives 10:05 and then 10:30, while
// 10:00 gives 10:30 exactly and so moves on to 11:00.
Instant initialBooking(const std::optional<std::string>& scheduledFor, Instant now) {
  if (scheduledFor && !scheduledFor->empty()) {
    // Other devices may write anything here: a time that does not read is none.
    try {
      return parseTime(*scheduledFor);
    } catch (const std::exception&) {
    }
  }
  using namespace std::chrono;
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(now + minutes(30)));
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_sec = 0;
  if (local.tm_min < 30) {
    local.tm_min = 30;
  } else {
    local.tm_min = 0;
    // The hour may become 24 here; mktime carries it into the next day, so 23:10 suggests
    // midnight.
    ++local.tm_hour;
  }
  // Lets mktime work out whether summer time applies at the rounded time, which may differ from
  // the time localtime_r converted.
  local.tm_isdst = -1;
  return time_point_cast<microseconds>(system_clock::from_time_t(std::mktime(&local)));
}

bool unpaid(PaymentState state) { return !nothingOwedFirst(state); }

std::string reportContext(const ImagingRequestItem& item) {
  const RadiologyRequest& r = item.request;
  std::vector<std::string> parts;
  if (r.accessionNumber) parts.push_back(*r.accessionNumber);
  if (r.notes && !r.notes->empty()) parts.push_back("Clinical note: " + *r.notes);
  if (item.referral) parts.push_back("Done at " + item.providerName.value_or("an outside centre") + ": copy their report");
  return joinedFacts(parts);
}

std::string writtenBy(const ImagingRequestItem& item, const std::map<std::string, std::string>& names) {
  const std::optional<RadiologyReport>& report = item.report;
  std::string line = "Written by " + staffName(names, report ? std::optional(report->enteredBy) : std::nullopt, "radiology");
  if (report) line += " at " + shownTime(report->enteredAt);
  return line;
}

// --- The screen ---

const std::vector<RadiologyTabInfo>& radiologyTabs() {
  // Built on first use and kept for the whole run, which lets radiologyTabInfo return a reference
  // into it.
  static const std::vector<RadiologyTabInfo> kTabs = {
      {RadiologyTab::toDo, "to_do", "To do"},
      {RadiologyTab::toReport, "to_report", "To report"},
      {RadiologyTab::toRelease, "to_release", "To release"},
      {RadiologyTab::released, "released", "Released today"},
      {RadiologyTab::critical, "critical", "Critical"},
      {RadiologyTab::all, "all", "All", false},
  };
  return kTabs;
}

const RadiologyTabInfo& radiologyTabInfo(RadiologyTab tab) { return tabIn(radiologyTabs(), tab); }

std::optional<RadiologyTab> radiologyTabOf(std::string_view filter) { return tabOfFilter(radiologyTabs(), filter); }

std::string radiologyEmptyText(RadiologyTab tab) {
  if (tab == RadiologyTab::toDo) {
    return "Nothing waiting. A study appears here as soon as the doctor orders it and the machines sync.";
  }
  if (tab == RadiologyTab::critical) return "No critical finding is waiting to be acknowledged.";
  return "Nothing here.";
}

// Actions come out in the order they are added. A cancelled or unknown status matches no branch
// and gives an empty list.
std::vector<RowAction> radiologyRowActions(const ImagingRequestItem& item, const Grants& allows) {
  using Kind = RowAction::Kind;
  const std::string& status = item.request.status;
  const std::string id = item.request.requestId;
  const bool write = allows("radiology.report.write");
  std::vector<RowAction> out;
  // The action and the key stem are separate because they can differ: for request r1, a reader
  // without the write right gets a View button keyed radiology.view.r1 that still carries out
  // release.
  auto add = [&](const char* does, const char* label, const std::string& stem, Kind kind) {
    out.push_back({does, label, "radiology." + stem + "." + id, kind});
  };
  if (status == "requested" || status == "scheduled") {
    // The services refuse what the member may not do; the dialogs say so.
    add("perform", "Done", "perform", Kind::primary);
    add("schedule", status == "requested" ? "Book" : "Rebook", "schedule", Kind::text);
    if (write) add("refer", "Send out", "refer", Kind::text);
  } else if (status == "performed" || status == "referred") {
    if (write) add("report", "Write report", "report", Kind::primary);
    // A study that already has a referral isn't offered for sending out again.
    if (write && !item.referral) add("refer", "Send out", "refer", Kind::text);
  } else if (status == "reported") {
    // Without the right the release dialog only shows the report.
    if (write) {
      add("release", "Release", "release", Kind::primary);
    } else {
      add("release", "View", "view", Kind::primary);
    }
    if (write) add("rewrite", "Write again", "rewrite", Kind::text);
  } else if (status == "released") {
    // Acknowledging depends on a laboratory right, so a member may have it without being able to
    // write reports.
    if (item.awaitingAcknowledgement() && allows("laboratory.result.critical_ack")) {
      add("ack", "Acknowledge", "ack", Kind::danger);
    }
    add("view", "View", "view", Kind::text);
    add("print", "Print", "print", Kind::text);
    if (write) add("amend", "Correct", "amend", Kind::text);
  }
  return out;
}

// Without a readable time there is no line, even if a room is set.
std::optional<std::string> bookedLine(const ImagingRequestItem& item) {
  const RadiologyRequest& r = item.request;
  if (r.status != "scheduled") return std::nullopt;
  std::string line = shownTime(r.scheduledFor);
  if (line.empty()) return std::nullopt;
  if (r.room && !r.room->empty()) line += " · " + *r.room;
  return line;
}

std::string orderedByLine(const ImagingRequestItem& item) {
  std::vector<std::string> parts{"by " + item.requesterName};
  if (item.request.notes && !item.request.notes->empty()) parts.push_back(*item.request.notes);
  return joinedFacts(parts);
}

// Lists the reports from the end of the history back to its start, leaving out the released one:
// a, b, c with b released gives c, a. With nothing released, all are listed. A history of one
// report gives an empty list, whether or not it was released.
std::vector<RadiologyReport> earlierReports(const std::vector<RadiologyReport>& history,
                                            const ImagingRequestItem& item) {
  std::vector<RadiologyReport> out;
  if (history.size() <= 1) return out;
  // The loaded report's id wins; the id on the request is used only when no released report came
  // with the item.
  const std::optional<std::string> released =
      item.releasedReport ? std::optional(item.releasedReport->reportId) : item.request.releasedReportId;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (!released || it->reportId != *released) out.push_back(*it);
  }
  return out;
}

std::string earlierReportLine(const RadiologyReport& report, const std::map<std::string, std::string>& names) {
  const std::string at = shownTime(report.enteredAt);
  std::string line =
      "Written " + (at.empty() ? "" : at + " ") + "by " + staffName(names, report.enteredBy, "radiology");
  if (!report.releasedAt || report.releasedAt->empty()) line += " · not released";
  return line;
}

}  // namespace morvanta::radiology
