/*
 * Reads requests out of the radiology tables and dresses them with what a screen needs. The reads
 * of requests select plain rows first and then pass them through items, which gathers the ids of
 * all rows, fetches each kind together and joins the results in memory. Placeholders, known by an
 * empty requested_at, are kept out of the lists and counts, but row, request and report do return
 * them. The write methods start from workable, or from request where a cancelled study must not be
 * refused.
 */
#include "radiology/radiology_service.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "clock/clock.h"
#include "core/json.h"

namespace morvanta::inline radiology {
namespace {

constexpr const char* kNotHere = "That study has not reached this machine yet. Sync, then try again.";
// Radiology's day starts at this offset from UTC, whatever the facility's.
constexpr std::chrono::minutes kDayOffset{60};
// The SQL form of the rule that awaitingAcknowledgement applies to a loaded item; the two have to
// agree, or the critical list would show items that refuse an acknowledgement.
const std::string kAwaitingAck = kAwaitingAcknowledgementSql;
// Leaves out placeholders, whose creating event has not arrived.
const std::string kLive = "requested_at <> ''";
// The comparison yields 1 or 0, so DESC puts urgent requests first, then the longest waiting. The
// request id settles equal times and keeps the order steady between reads.
const std::string kUrgentFirst = " ORDER BY urgency = 'urgent' DESC, requested_at, request_id LIMIT 300";
const std::string kNewestFirst = " ORDER BY requested_at DESC, request_id LIMIT 300";

}  // namespace

// The times matter as well as the flag: released at 10:00 and acknowledged at 10:05 is settled,
// but a critical correction released at 11:00 waits again.
bool ImagingRequestItem::awaitingAcknowledgement() const {
  return morvanta::awaitingAcknowledgement(request.critical, request.criticalAckAt, request.releasedAt);
}

// Leaves writers_ empty, which is what makes this service read-only.
RadiologyService::RadiologyService(EngineDatabase& db, ControlPlane& controlPlane, TimeFunction now)
    : db_(db), controlPlane_(controlPlane), now_(std::move(now)) {}

RadiologyService::RadiologyService(EngineDatabase& db, ControlPlane& controlPlane, Writers writers, TimeFunction now)
    : db_(db), controlPlane_(controlPlane), writers_(std::move(writers)), now_(std::move(now)) {}

// --- Requests ---

std::optional<RadiologyRequest> RadiologyService::row(std::string_view requestId) {
  Statement s = db_.prepare(std::string("SELECT ") + RadiologyRequest::kColumns +
                            " FROM radiology_requests WHERE request_id = ?");
  s.bind(1, requestId);
  if (!s.step()) return std::nullopt;
  return RadiologyRequest::read(s);
}

std::optional<ImagingRequestItem> RadiologyService::request(std::string_view requestId) {
  std::optional<RadiologyRequest> r = row(requestId);
  if (!r) return std::nullopt;
  return item(*r);
}

// Safe on front because items gives exactly one item for each row.
ImagingRequestItem RadiologyService::item(const RadiologyRequest& row) { return items({row}).front(); }

// Sets drop repeated ids, so ten requests of one patient ask for that patient once. An empty input
// gives an empty result.
std::vector<ImagingRequestItem> RadiologyService::items(const std::vector<RadiologyRequest>& rows) {
  std::set<std::string> patients, charges, reports, referrals;
  for (const RadiologyRequest& r : rows) {
    patients.insert(r.patientId);
    if (r.chargeId) charges.insert(*r.chargeId);
    if (r.reportId) reports.insert(*r.reportId);
    // Latest and released reports share one set, as both come from the same table and are often
    // the same report.
    if (r.releasedReportId) reports.insert(*r.releasedReportId);
    if (r.referralId) referrals.insert(*r.referralId);
  }
  const auto patientFacts = patientFactsOf(db_, patients);
  const auto paid = paidPerCharge(db_, kRadiologyPaymentTables, charges);
  const auto reportRows = rowsById<RadiologyReport>(db_, "radiology_reports", "report_id", reports);
  const auto referralRows = rowsById<RadiologyReferral>(db_, "radiology_referrals", "referral_id", referrals);

  NamesOnce staffNames = NamesOnce::staff(controlPlane_), providerNames = NamesOnce::providers(controlPlane_);
  std::map<std::string, std::optional<CatalogImagingStudy>> studies;
  std::vector<ImagingRequestItem> out;
  out.reserve(rows.size());
  for (const RadiologyRequest& r : rows) {
    ImagingRequestItem item;
    item.request = r;
    if (auto p = patientFacts.find(r.patientId); p != patientFacts.end()) {
      item.patientName = p->second.name;
      item.hospitalNumber = p->second.hospitalNumber;
    } else {
      item.patientName = "A patient not yet on this machine";
    }
    // Both an empty requester and one whose name cannot be found fall back to the same words.
    item.requesterName = r.requestedBy.empty() ? "A clinician" : staffNames.of(r.requestedBy).value_or("A clinician");
    // The end iterator stands for no charge as well as for a charge with no payments found; either
    // way 0 counts as paid.
    const auto charge = r.chargeId ? paid.find(*r.chargeId) : paid.end();
    item.payment =
        orderPaymentState(r.covered, r.chargeId, r.amountKobo, r.payBefore, charge == paid.end() ? 0 : charge->second)
            .first;
    if (r.studyId) {
      // A study the catalogue does not have is remembered as empty, so it too is looked up only
      // once.
      auto [it, fresh] = studies.try_emplace(*r.studyId);
      if (fresh) it->second = controlPlane_.imagingStudy(*r.studyId);
      item.study = it->second;
    }
    // The item gets its own copy of the report, left empty when the request has no id for it or
    // the row is not here.
    item.report = foundIn(reportRows, r.reportId);
    item.releasedReport = foundIn(reportRows, r.releasedReportId);
    item.referral = foundIn(referralRows, r.referralId);
    if (item.referral) item.providerName = providerNames.of(item.referral->providerId);
    out.push_back(std::move(item));
  }
  return out;
}

// The common gate of the write methods: it gives the full item or throws, so callers need not test
// for absence or cancellation.
ImagingRequestItem RadiologyService::workable(std::string_view requestId) {
  std::optional<ImagingRequestItem> found = request(requestId);
  // A placeholder is refused like a missing request, since its patient, study and visit are not
  // known yet.
  if (!found || found->request.requestedAt.empty()) throw RadiologyRefused(kNotHere);
  if (found->request.status == "cancelled") {
    throw RadiologyRefused(found->request.study + " was cancelled: " +
                           found->request.cancelledReason.value_or("no reason given") + ".");
  }
  return *found;
}

// The text goes into the statement as SQL, so values from a caller belong in the parameter and not
// in the text.
std::vector<RadiologyRequest> RadiologyService::rowsWhere(std::string_view sql, const std::optional<std::string>& parameter) {
  return morvanta::rowsWhere<RadiologyRequest>(db_, "radiology_requests", sql, parameter);
}

// Has no limit, unlike the worklist.
std::vector<ImagingRequestItem> RadiologyService::requestsOf(std::string_view patientId) {
  return items(rowsWhere("patient_id = ? AND requested_at <> '' ORDER BY requested_at DESC, request_id",
                         std::string(patientId)));
}

// Each bucket's conditions are written again in counts, so a change to one has to be made in both.
std::vector<ImagingRequestItem> RadiologyService::worklist(std::string_view bucket) {
  if (bucket == "to_do") {
    // Booked studies before unbooked ones, the soonest booking first.
    return items(rowsWhere(kLive + " AND status IN ('requested', 'scheduled') ORDER BY urgency = 'urgent' DESC, "
                                   "scheduled_for IS NULL, scheduled_for, requested_at, request_id LIMIT 300",
                           {}));
  }
  if (bucket == "to_report") return items(rowsWhere(kLive + " AND status IN ('performed', 'referred')" + kUrgentFirst, {}));
  if (bucket == "to_release") return items(rowsWhere(kLive + " AND status = 'reported'" + kUrgentFirst, {}));
  if (bucket == "released") {
    // Only releases since the start of radiology's day; older ones are found under "all".
    return items(rowsWhere(kLive + " AND status = 'released' AND released_at >= ?" + kNewestFirst, dayStartUtc()));
  }
  if (bucket == "critical") return items(rowsWhere(kLive + " AND " + kAwaitingAck + kUrgentFirst, {}));
  if (bucket == "all") return items(rowsWhere(kLive + kNewestFirst, {}));
  // An unknown bucket is not an error: it gives the live requests of any status, urgent first.
  return items(rowsWhere(kLive + kUrgentFirst, {}));
}

// Five subqueries in one statement, so the figures come from a single read. Having no limit, a
// count can exceed the 300 items its list shows.
std::map<std::string, std::int64_t> RadiologyService::counts() {
  Statement s = db_.prepare(
      "SELECT "
      "(SELECT COUNT(*) FROM radiology_requests WHERE status IN ('requested', 'scheduled') AND " + kLive + "), "
      "(SELECT COUNT(*) FROM radiology_requests WHERE status IN ('performed', 'referred') AND " + kLive + "), "
      "(SELECT COUNT(*) FROM radiology_requests WHERE status = 'reported' AND " + kLive + "), "
      "(SELECT COUNT(*) FROM radiology_requests WHERE status = 'released' AND released_at >= ?1 AND " + kLive + "), "
      "(SELECT COUNT(*) FROM radiology_requests WHERE " + kAwaitingAck + " AND " + kLive + ")");
  s.bind(1, dayStartUtc());
  // A SELECT of bare subqueries always has one row, even over empty tables, where the counts are
  // 0.
  s.step();
  return {{"to_do", s.int64(0)},
          {"to_report", s.int64(1)},
          {"to_release", s.int64(2)},
          {"released", s.int64(3)},
          {"critical", s.int64(4)}};
}

// Skips placeholder reports, which have no entry time; equal times are ordered by id.
std::vector<RadiologyReport> RadiologyService::historyOf(std::string_view requestId) {
  Statement s = db_.prepare(std::string("SELECT ") + RadiologyReport::kColumns +
                            " FROM radiology_reports WHERE request_id = ? AND entered_at <> '' "
                            "ORDER BY entered_at, report_id");
  s.bind(1, requestId);
  std::vector<RadiologyReport> out;
  while (s.step()) out.push_back(RadiologyReport::read(s));
  return out;
}

std::optional<RadiologyReport> RadiologyService::report(std::string_view reportId) {
  const std::string id(reportId);
  return foundIn(rowsById<RadiologyReport>(db_, "radiology_reports", "report_id", {id}), id);
}

std::vector<ImagingCritical> RadiologyService::criticalAlerts() {
  const Instant now = now_();
  std::vector<ImagingCritical> out;
  for (ImagingRequestItem& item : worklist("critical")) {
    // Worked out before the item is moved from on the next line.
    const std::int64_t minutes = minutesSinceRelease(now, item.request.releasedAt);
    out.push_back({std::move(item), minutes});
  }
  // Stable, so alerts with equal minutes keep the worklist's order, urgent first.
  std::stable_sort(out.begin(), out.end(),
                   [](const ImagingCritical& a, const ImagingCritical& b) { return a.minutes > b.minutes; });
  return out;
}

std::vector<Json> RadiologyService::attachmentsOf(std::string_view json) {
  const Json list = parseJson(json);
  std::vector<Json> out;
  if (!list.is_array()) return out;
  for (const Json& element : list) {
    // Elements that are not objects are dropped without an error: [{"a":1}, 5] gives one entry.
    if (element.is_object()) out.push_back(element);
  }
  return out;
}

// --- Payment ---

std::pair<PaymentState, std::int64_t> RadiologyService::payment(const RadiologyRequest& r) {
  // The same rule as in items, but with a payment read of its own for each call; for many rows
  // items is the cheaper way.
  return orderPaymentState(r.covered, r.chargeId, r.amountKobo, r.payBefore, r.chargeId ? paidTowards(*r.chargeId) : 0);
}

std::int64_t RadiologyService::paidTowards(std::string_view chargeId) {
  return morvanta::paidTowards(db_, kRadiologyPaymentTables, chargeId);
}

// At 22:30 UTC on Monday the shifted time is 23:30 Monday, whose midnight less an hour is Sunday
// 23:00. At 23:30 UTC it is 00:30 Tuesday, which gives Monday 23:00.
std::string RadiologyService::dayStartUtc() const {
  const Instant shifted = now_() + kDayOffset;
  const auto day = std::chrono::floor<std::chrono::days>(shifted);
  // The offset is taken off again because the result is compared with stored release times, not
  // with shifted ones.
  return formatTime(Instant(day) - kDayOffset);
}

}  // namespace morvanta::radiology
