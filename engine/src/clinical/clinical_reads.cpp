// Reading a patient's record: the audit of reads, break-glass openings and
// their grants, and the summary and vitals trend the consultation shows.
#include <algorithm>
#include <array>
#include <tuple>

#include "clinical/clinical_service.h"
#include "clock/clock.h"
#include "core/errors.h"
#include "core/text.h"

namespace morvanta::inline clinical {
namespace {

// Names match exactly, so "Notes" or an empty text is no view and recordRead refuses it.
bool isView(std::string_view what) {
  static constexpr std::array<std::string_view, 5> kViews = {"summary", "notes", "results", "documents", "full"};
  return std::find(kViews.begin(), kViews.end(), what) != kViews.end();
}

// The user comes first: user "u1" and patient "p7" give "u1:p7". Storing and looking up a grant
// both go through here, so the two cannot drift apart.
std::string grantKey(const std::string& userId, const std::string& patientId) { return userId + ":" + patientId; }

// Not before `now`; a start that is no time never is.
bool startsFrom(const std::string& startsAt, Instant now) {
  if (startsAt.empty()) return false;
  try {
    // A start equal to `now` still counts as coming.
    return parseTime(startsAt) >= now;
  } catch (const FormatError&) {
    // One unreadable start drops that appointment alone, instead of failing the whole summary.
    return false;
  }
}

}  // namespace

// Keeps one event for repeated reads: while the same user has a read of the same patient and view
// inside kReadWindow, nothing is appended and the result is empty. Another user or another view
// gets its own event.
std::optional<EventEnvelope> ClinicalService::recordRead(const std::string& patientId, const Actor& actor,
                                                         const std::string& what,
                                                         const std::optional<std::string>& visitId, bool breakGlass,
                                                         const std::optional<std::string>& reason) {
  if (!isView(what)) throw ClinicalRefused("\"" + what + "\" is not a clinical view.");
  // A break-glass read skips the look-back, so it is kept however recent the last one was. The
  // query does not look at break_glass, so an earlier break-glass read of the same view does cover
  // a later ordinary one.
  if (!breakGlass) {
    // Times of record are kept in one text form, so text order is time order.
    Statement s = db_.prepare(
        "SELECT 1 FROM clinical_reads WHERE read_by = ? AND patient_id = ? AND what = ? AND read_at >= ? LIMIT 1");
    // The bound is inclusive. With a window of ten minutes, say, a read at 09:20 still covers one
    // at 09:30, and a read at 09:19 does not.
    s.bindAll(actor.userId, patientId, what, formatTime(now_() - kReadWindow));
    if (s.step()) return std::nullopt;
  }
  return appendOne("clinical.record_read", "patient_record", patientId,
                   Json{{"patient_id", patientId},
                        {"visit_id", visitId ? Json(*visitId) : Json(nullptr)},
                        {"what", what},
                        {"read_by", actor.userId},
                        {"break_glass", breakGlass},
                        {"reason", blank(reason)}},
                   actor, std::nullopt, visitId);
}

BreakGlassGrant ClinicalService::breakGlass(const std::string& patientId, const Actor& actor,
                                            const std::string& reason) {
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) {
    throw ClinicalRefused("Give the reason for opening this record outside your scope; it is reported to management.",
                          {{"reason", "Give a reason."}});
  }
  // The opening and the read it allows stand or fall together. The read is appended directly
  // because recordRead has no parameter for the opening event's id, which links the two.
  db_.transaction([&] {
    const EventEnvelope opened = appendOne(
        "clinical.break_glass", "patient_record", patientId,
        Json{{"patient_id", patientId}, {"reason", why}, {"opened_by", actor.userId}, {"scope", "full"}}, actor);
    appendOne("clinical.record_read", "patient_record", patientId,
              Json{{"patient_id", patientId},
                   {"visit_id", nullptr},
                   {"what", "full"},
                   {"read_by", actor.userId},
                   {"break_glass", true},
                   {"reason", why}},
              actor, opened.eventId());
  });
  // Only once both events are kept: a failed opening grants nothing.
  BreakGlassGrant grant{why};
  // A second opening by the same user for the same patient replaces the reason held before.
  grants_[grantKey(actor.userId, patientId)] = grant;
  return grant;
}

std::optional<BreakGlassGrant> ClinicalService::breakGlassGrant(const std::string& userId,
                                                                const std::string& patientId) const {
  const auto found = grants_.find(grantKey(userId, patientId));
  if (found == grants_.end()) return std::nullopt;
  return found->second;
}

bool ClinicalService::hasBreakGlass(const std::string& userId, const std::string& patientId) const {
  return grants_.contains(grantKey(userId, patientId));
}

ClinicalSummary ClinicalService::clinicalSummary(const std::string& patientId) {
  ClinicalSummary summary;
  // Resolved rows are read too and dropped in the last loops, while medicationsOf has already left
  // the stopped ones out.
  const std::vector<PatientAllergy> allergies = allergiesOf(patientId, false);
  summary.conditions = PatientCondition::of(db_, patientId);
  const std::vector<PatientMedication> medications = medicationsOf(patientId);
  summary.problems = problemsOf(patientId, true);

  const std::vector<Visit> visits = visits_.visitsOf(patientId);
  for (const Visit& v : visits) {
    // Takes the first visit that is not cancelled, so the result rests on the order visitsOf
    // gives. If all are cancelled, lastVisit stays unset.
    if (v.status != "cancelled") {
      summary.lastVisit = v;
      break;
    }
  }
  const Instant now = now_();
  std::vector<Appointment> coming;
  for (Appointment& a : visits_.appointmentsOf(patientId)) {
    if ((a.status == "scheduled" || a.status == "confirmed") && startsFrom(a.startsAt, now)) {
      coming.push_back(std::move(a));
    }
  }
  std::sort(coming.begin(), coming.end(), [](const Appointment& a, const Appointment& b) {
    // Starts are compared as text and the id settles a tie: of "a1" and "a2" at the same start,
    // "a1" is next.
    return std::tie(a.startsAt, a.appointmentId) < std::tie(b.startsAt, b.appointmentId);
  });
  if (!coming.empty()) summary.nextAppointment = coming.front();

  // The trend's last row, read alone.
  std::vector<std::string> visitIds;
  for (const Visit& v : visits) visitIds.push_back(v.visitId);
  // The LIMIT can ride in the order text because rowsWhereIn puts that text at the very end of the
  // statement. Both sort keys are those of vitalsTrend turned round, which makes this row the
  // trend's last.
  std::vector<Vital> last = rowsWhereIn<Vital>(db_, "visit_id", visitIds, "recorded_at DESC, event_id DESC LIMIT 1");
  if (!last.empty()) summary.lastVital = std::move(last.front());

  for (const PatientAllergy& a : allergies) {
    if (!a.resolvedAt && !a.recordedAt.empty()) summary.allergies.push_back(a);
  }
  for (const PatientMedication& m : medications) {
    // An empty recordedAt means no creating event has filled the row, so there is nothing to show
    // yet.
    if (!m.recordedAt.empty()) summary.medications.push_back(m);
  }
  return summary;
}

// Oldest first, with the event id settling equal times. Readings are found through the patient's
// visits, since a vitals row holds no patient id; a patient without visits gets an empty list.
std::vector<Vital> ClinicalService::vitalsTrend(const std::string& patientId) {
  std::vector<std::string> visitIds;
  for (const Visit& v : visits_.visitsOf(patientId)) visitIds.push_back(v.visitId);
  return rowsWhereIn<Vital>(db_, "visit_id", visitIds, "recorded_at, event_id");
}

}  // namespace morvanta::clinical
