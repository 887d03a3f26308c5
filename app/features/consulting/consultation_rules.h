#pragma once

// What the consulting and consultation screens show and decide, free of the
// toolkit: subtitles, which queue rows go where, the remote consultations'
// states and buttons, the results' order and share line, and the sentences
// after an order or a completion.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clinical/clinical_service.h"
#include "core/types.h"
#include "host/facility_branding.h"
#include "telemedicine/telemedicine_service.h"
#include "visits/queue_department.h"
#include "visits/visit_service.h"

namespace morvanta::inline consulting {

// --- The consulting screen ---

// "2 waiting in Outpatients. Emergency first, then the longest waiting."
std::string consultingSubtitle(const std::vector<QueueRow>& rows, const std::optional<std::string>& department,
                               const std::vector<QueueDepartment>& departments);
// Waiting, called or in the room, in the order given.
std::vector<const QueueRow*> myQueueRows(const std::vector<QueueRow>& rows);
// Done or transferred, in the order given; the heading counts them all.
std::vector<const QueueRow*> seenTodayRows(const std::vector<QueueRow>& rows);
inline constexpr std::size_t kSeenTodayShown = 20;
// "Emergency" or "Urgent" for the priority; none for standard.
std::optional<std::string> priorityTag(std::string_view priority);

struct RemoteState {
  std::string label;
  Argb colour;
};
RemoteState remoteState(std::string_view state);
// The buttons of a remote row, in order, by their key stems: "join",
// "setLink", "open", "done", "noShow".
std::vector<std::string> remoteButtons(const Teleconsultation& t);
// "OKAFOR, Ada", or none when the patient is not on this device.
std::optional<std::string> remotePatientName(const Teleconsultation& t);
inline constexpr const char* kMeetingLinkExample = "https://meet.example.org/abc-defg-hij";

// --- The consultation screen ---

bool isFinishedVisit(std::string_view status);
// "Outpatient · General OPD · opened 7 Mar 2026, 2:05 PM · Open · billable consultation"
std::string consultationSubtitle(const Visit& visit, const std::vector<QueueDepartment>& departments, bool billable);
// Side by side from this content width.
inline constexpr int kConsultationColumnsFrom = 1100;
inline constexpr int kConsultationLeftWidth = 380;
bool consultationSideBySide(int contentWidth);

// "Consultation", or the label a note template's key gives: "note_sick_leave"
// as "sick leave".
std::string noteTemplateLabel(std::string_view key);

// The print actions of the header, in order, each behind its permission.
struct ClinicalPrintAction {
  const char* label;
  const char* key;
  const char* permission;
  const char* documentType;
  const char* subtitle;
};
const std::vector<ClinicalPrintAction>& clinicalPrintActions();

// A laboratory request or an imaging request as the results panels read it.
struct ResultRequest {
  std::string requestId;
  std::string visitId;
  std::string requestedAt;
  bool critical = false;
  std::optional<std::string> criticalAckAt;
  std::optional<std::string> cancelledAt;
  bool released = false;  // a released result, or report
  std::optional<std::string> releasedAt;
  bool operator==(const ResultRequest&) const = default;
};
// Critical, and no acknowledgement at or after the release on show: an
// acknowledgement of an earlier critical release does not answer a later one.
bool unacknowledgedCritical(const ResultRequest& r);
bool shareable(const ResultRequest& r);
// Unacknowledged critical first, then this visit's, then the latest
// requested; only the first 12.
std::vector<ResultRequest> resultsOnShow(std::vector<ResultRequest> requests, const std::string& visitId);
inline constexpr std::size_t kResultsShown = 12;
enum class ShareLine { none, offer, done };
ShareLine shareLineOf(const ResultRequest& r, std::string_view kind, const std::set<std::string>& shared,
                      bool mayRelease);

// The buttons of the orders panel: kind, label and permission, in order.
struct NewOrderButton {
  const char* kind;
  const char* label;
  const char* permission;
};
const std::vector<NewOrderButton>& newOrderButtons();
// "Charged ₦1,500.00 to the visit.", or none without a charge.
std::optional<std::string> chargedSentence(const std::optional<RaisedCharge>& charge);
// The date of a follow-up order as the payload of its first event carries
// it, at noon UTC of that day; none when it does not read as a date.
std::optional<Instant> followUpDay(const Json& orderPayload);
// "Consultation referred." and " Consultation charged ₦X." after a charge.
std::string completionSentence(const std::string& outcome, const std::optional<RaisedCharge>& charge);
// "Lab test: notes. The order stays on the record as cancelled."
std::string cancelOrderMessage(const ClinicalOrder& order);

}  // namespace morvanta::consulting
