/*
 * Turns queue rows, visits, results and orders into the texts, lists and choices the consulting
 * screens show. The functions keep no state between calls beyond constant tables and a compiled
 * pattern, and they report a missing or unreadable value as none instead of failing. For results,
 * one test for an unacknowledged critical result drives both the order on show and whether a
 * result may be shared, so a change to it moves both.
 */
#include "features/consulting/consultation_rules.h"

#include <algorithm>
#include <chrono>
#include <regex>

#include "core/format.h"
#include "core/json.h"
#include "features/consulting/consulting_rules.h"
#include "features/reception/reception_rules.h"
#include "lab/lab_shared.h"
#include "support/stored_time.h"
#include "visits/visit_projector.h"
#include "visits/visit_vocabulary.h"

namespace morvanta::inline consulting {

namespace {

bool statusIn(std::string_view status, std::initializer_list<std::string_view> among) {
  return std::find(among.begin(), among.end(), status) != among.end();
}

// The pointers lead into `rows`, so the caller must keep that vector alive and unchanged while
// using them. The order of `rows` is kept.
std::vector<const QueueRow*> rowsWith(const std::vector<QueueRow>& rows,
                                      std::initializer_list<std::string_view> statuses) {
  std::vector<const QueueRow*> out;
  for (const QueueRow& r : rows) {
    if (statusIn(r.entry.status, statuses)) out.push_back(&r);
  }
  return out;
}

// Changes ASCII letters only. The bytes of a UTF-8 letter such as "é" lie outside a to z and stay
// as they are, so the text remains valid.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The price is per unit and in kobo: 50000 kobo at quantity 3 makes 150000 kobo, shown as
// ₦1,500.00.
std::string chargeText(const RaisedCharge& c) { return formatNaira(c.priceKobo * c.quantity); }

}  // namespace

// Counts only rows with the status "waiting", so a patient already called is left out although
// myQueueRows lists them. The department merely names the place in the text; rows are not filtered
// by it.
std::string consultingSubtitle(const std::vector<QueueRow>& rows, const std::optional<std::string>& department,
                               const std::vector<QueueDepartment>& departments) {
  const auto waiting = std::count_if(rows.begin(), rows.end(), [](const QueueRow& r) { return r.entry.status == "waiting"; });
  std::string out = std::to_string(waiting) + " waiting";
  if (department) out += " in " + departmentName(departments, *department);
  return out + ". Emergency first, then the longest waiting.";
}

std::vector<const QueueRow*> myQueueRows(const std::vector<QueueRow>& rows) {
  return rowsWith(rows, {"waiting", "called", "in_room"});
}

std::vector<const QueueRow*> seenTodayRows(const std::vector<QueueRow>& rows) {
  return rowsWith(rows, {"done", "transferred"});
}

// Every value other than "emergency" and "standard" gives "Urgent", so an unfamiliar priority is
// still flagged.
std::optional<std::string> priorityTag(std::string_view priority) {
  if (priority == "emergency") return "Emergency";
  if (priority == "standard") return std::nullopt;
  return "Urgent";
}

RemoteState remoteState(std::string_view state) {
  if (state == "booked") return {"Booked", status::blue};
  if (state == "done") return {"Done", status::green};
  if (state == "no_show") return {"Did not attend", status::amber};
  if (state == "cancelled") return {"Cancelled", status::slate};
  // An unfamiliar state is shown by its raw name in the neutral colour.
  return {std::string(state), status::slate};
}

// A booked consultation with a link and a visit gives join, setLink, open, done, noShow. Once
// done, only open is left, and only if there is a visit; a cancelled one has no buttons.
std::vector<std::string> remoteButtons(const Teleconsultation& t) {
  const std::string state = t.status();
  const bool booked = state == "booked";
  std::vector<std::string> out;
  if (booked && t.link) out.push_back("join");
  if (booked) out.push_back("setLink");
  if (t.visit && state != "cancelled") out.push_back("open");
  if (booked) {
    out.push_back("done");
    out.push_back("noShow");
  }
  return out;
}

std::optional<std::string> remotePatientName(const Teleconsultation& t) {
  // A patient record with an empty `registeredAt` counts as not being on this device, the same as
  // no record.
  if (!t.patient || t.patient->registeredAt.empty()) return std::nullopt;
  return upper(t.patient->surname) + ", " + t.patient->otherNames;
}

bool isFinishedVisit(std::string_view status) { return VisitProjector::isTerminalVisit(status); }

std::string consultationSubtitle(const Visit& visit, const std::vector<QueueDepartment>& departments, bool billable) {
  std::string out = visitTypeLabel(visit.type) + " \u00B7 " + departmentName(departments, visit.departmentCode) +
                    " \u00B7 opened " + storedTime(visit.openedAt, formatDateTime) + " \u00B7 " +
                    visitStatusLabel(visit.status);
  if (billable) out += " \u00B7 billable consultation";
  return out;
}

// The limit is inclusive: 1100 is side by side, 1099 is not.
bool consultationSideBySide(int contentWidth) { return contentWidth >= kConsultationColumnsFrom; }

// For "note_sick_leave" the erase leaves "sick_leave" and the replace gives "sick leave". A key
// without "note_" only has its underscores turned into spaces.
std::string noteTemplateLabel(std::string_view key) {
  std::string out(key);
  if (const auto at = out.find("note_"); at != std::string::npos) out.erase(at, 5);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

const std::vector<ClinicalPrintAction>& clinicalPrintActions() {
  static const char* const kRecorded = "Printing a clinical document is recorded: who printed what, and when.";
  static const std::vector<ClinicalPrintAction> actions = {
      {"Referral letter", "consultation.referralLetter", "consulting.refer", "referral_letter", kRecorded},
      {"Discharge summary", "consultation.dischargeSummary", "consulting.discharge", "discharge_summary", kRecorded},
      {"Prescription", "consultation.prescription", "consulting.prescribe", "prescription",
       "The prescriptions raised on this visit, with the recorded allergies beside them."},
  };
  return actions;
}

bool unacknowledgedCritical(const ResultRequest& r) {
  return awaitingAcknowledgement(r.critical, r.criticalAckAt, r.releasedAt);
}

// A critical result is held back from sharing until it is acknowledged; a cancelled or unreleased
// one is never offered.
bool shareable(const ResultRequest& r) { return r.released && !r.cancelledAt && !unacknowledgedCritical(r); }

// The cut comes after the sort, so an unacknowledged critical result from an old visit pushes out
// ordinary ones of this visit, not the other way round. Full ties keep the order given.
std::vector<ResultRequest> resultsOnShow(std::vector<ResultRequest> requests, const std::string& visitId) {
  std::stable_sort(requests.begin(), requests.end(), [&](const ResultRequest& a, const ResultRequest& b) {
    const bool ca = unacknowledgedCritical(a), cb = unacknowledgedCritical(b);
    if (ca != cb) return ca;
    const bool va = a.visitId == visitId, vb = b.visitId == visitId;
    if (va != vb) return va;
    // Compares the stored texts, so latest first depends on all of them having one format that
    // sorts by time.
    return a.requestedAt > b.requestedAt;
  });
  if (requests.size() > kResultsShown) requests.resize(kResultsShown);
  return requests;
}

// Entries in `shared` have the form "lab:<request id>". They are looked up first, so a result
// already shared stays done even if it is no longer shareable or the user may not release.
ShareLine shareLineOf(const ResultRequest& r, std::string_view kind, const std::set<std::string>& shared,
                      bool mayRelease) {
  if (shared.count(std::string(kind) + ":" + r.requestId)) return ShareLine::done;
  if (shareable(r) && mayRelease) return ShareLine::offer;
  return ShareLine::none;
}

const std::vector<NewOrderButton>& newOrderButtons() {
  static const std::vector<NewOrderButton> buttons = {
      {"lab", "Lab test", "consulting.order.lab"},
      {"imaging", "Imaging", "consulting.order.imaging"},
      {"prescription", "Prescription", "consulting.prescribe"},
      {"procedure", "Procedure", "consulting.order.lab"},
      {"admission", "Admission", "consulting.admit"},
      {"referral", "Referral out", "consulting.refer"},
      {"follow_up", "Follow-up", "consulting.note.write"},
      {"nursing", "Nursing instruction", "consulting.note.write"},
  };
  return buttons;
}

std::optional<std::string> chargedSentence(const std::optional<RaisedCharge>& charge) {
  if (!charge) return std::nullopt;
  return "Charged " + chargeText(*charge) + " to the visit.";
}

// Each step that finds nothing usable ends in none: no detail, no "on" text, a text of another
// shape, or a day that does not exist.
std::optional<Instant> followUpDay(const Json& orderPayload) {
  const Json* detail = memberAt(orderPayload, "detail");
  if (!detail) return std::nullopt;
  const std::optional<std::string> on = textAt(*detail, "on");
  if (!on) return std::nullopt;
  // The fixed digit counts also protect the stoi calls below, which get two or four digits and so
  // can neither throw nor overflow.
  static const std::regex kDate(R"(^\s*(\d{4})-(\d{2})-(\d{2})\s*$)");
  std::smatch m;
  if (!std::regex_match(*on, m, kDate)) return std::nullopt;
  using namespace std::chrono;
  const year_month_day day{year{std::stoi(m[1])}, month{static_cast<unsigned>(std::stoi(m[2]))},
                           std::chrono::day{static_cast<unsigned>(std::stoi(m[3]))}};
  // The pattern accepts 2026-02-30, which is no real day; this check turns it away before the
  // conversion.
  if (!day.ok()) return std::nullopt;
  // Noon keeps the same calendar day at every facility offset.
  return Instant(sys_days(day)) + hours(12);
}

// `outcome` goes into the sentence as given, so it must read as a past participle, such as
// "referred".
std::string completionSentence(const std::string& outcome, const std::optional<RaisedCharge>& charge) {
  std::string out = "Consultation " + outcome + ".";
  if (charge) out += " Consultation charged " + chargeText(*charge) + ".";
  return out;
}

std::string cancelOrderMessage(const ClinicalOrder& order) {
  return orderKindLabel(order.kind) + ": " + orderSummary(order) + ". The order stays on the record as cancelled.";
}

}  // namespace morvanta::consulting
