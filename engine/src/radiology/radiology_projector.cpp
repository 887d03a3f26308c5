/*
 * Folds the radiology events into tables of requests, payments, reversals, reports and referrals.
 * apply picks a handler by event type; the handler writes its columns, after a placeholder row
 * where the one it builds on may not have come yet, and in most cases ends with refresh, which
 * works out the request's status from what is stored. Where several events compete for the same
 * columns, one is chosen from the stored events by a fixed order, so arrival order does not
 * matter. During a replay the refreshes are put off and run once per request in replayEnds.
 */
#include "radiology/radiology_projector.h"

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "events/put_off.h"
#include "events/stored_reports.h"
#include "lab/lab_shared.h"

namespace morvanta::inline radiology {
namespace {

using payload::amount;
using payload::idList;
using payload::idOf;
using payload::isTrue;
using payload::listText;
using payload::text;
using payload::textOr;


// A rebuild's put-off requests while the projector folds one event of its
// replay; null otherwise.
thread_local PutOffIds* putOffRequests = nullptr;

// A request's status and report columns stand on its own row and its reports
// alone, and nothing the handlers fold reads them back, so a replay may work
// each request out once at its end.
void refresh(EngineDatabase& db, const std::string& requestId) {
  // A null pointer, or a putOff that answers false, has the request worked out here and now; true
  // leaves it to replayEnds. A request that is requested, scheduled, performed, reported and
  // released in the log asks five times and is worked out once.
  if (putOffRequests == nullptr || !putOffRequests->putOff(requestId)) RadiologyProjector::refresh(db, requestId);
}

// The requests and reports a rebuild's replay has stored, while the
// projector folds one event of it; null otherwise.
thread_local StoredIds* requestsStored = nullptr;
// Handlers are plain functions that take only the database and the event, so the projector's sets
// reach them through these pointers; thread_local keeps replays on different threads apart.
thread_local StoredIds* reportsStored = nullptr;

// --- Placeholders: made only when the row is missing.

void ensureRequest(EngineDatabase& db, const std::string& requestId) {
  // Within a replay an id already noted has its row, so the insert is spared.
  if (!mayBeMissing(requestsStored, requestId)) return;
  ensureOrder(db, kImagingOrders, requestId, std::nullopt);
  // Noted only after the row is made: a note ahead of an insert that fails would name a row that
  // is not there.
  noteStored(requestsStored, requestId);
}

// Stands in for a report whose release arrives first. The empty texts are filled in by
// reportEntered's upsert once the report itself comes.
void ensureReport(EngineDatabase& db, const std::string& reportId, const std::string& requestId) {
  if (!mayBeMissing(reportsStored, reportId)) return;
  // A report already there is left as it is, so a late placeholder cannot blank its findings.
  db.prepare(
        "INSERT INTO radiology_reports (report_id, request_id, findings, impression, critical, attachments, method, "
        "entered_by, entered_at, event_id) VALUES (?, ?, '', '', 0, '[]', 'manual', '', '', '') "
        "ON CONFLICT (report_id) DO NOTHING")
      .bindAll(reportId, requestId)
      .run();
  noteStored(reportsStored, reportId);
}

// The later release stands, at equal times the greater texts, of every
// release of the report and every correction that made it.
void release(EngineDatabase& db, const EventEnvelope& e, const std::string& reportId) {
  // What decides between two releases. id points into the envelope it was read from, so a Release
  // must not outlive that envelope.
  struct Release {
    std::string t, by, registration;
    bool critical;
    const std::string* id;
    // The event id comes last, so two different events never tie and the choice does not hang on
    // the order they are read in. The tie refers to this object's members and is good only while
    // the object lives.
    auto key() const { return std::tie(t, by, registration, critical, *id); }
  };
  auto of = [](const EventEnvelope& x) {
    const Json& p = x.payload();
    const bool amended = x.eventType() == "radiology.report_amended";
    return Release{payload::timeOf(x), textOr(p, amended ? "amended_by" : "verified_by", x.actorUserId()),
                   textOr(p, "registration_number", ""), isTrue(p, "critical"), &x.eventId()};
  };
  // keptReport takes the greatest under the comparison given. With releases at 10:00 and 10:05,
  // the 10:05 one is kept even when the 10:00 one is folded last.
  const auto kept = keptReport(
      storedReports(db, e, {"radiology.report_released", "radiology.report_amended"},
                    [&](const EventEnvelope& x) {
                      // A correction without a report_id goes by its own event id, the same rule
                      // as in reportEntered. The two must stay alike, or a correction would be
                      // looked for under another id than its row has.
                      return x.eventType() == "radiology.report_amended"
                                 ? text(x.payload(), "report_id").value_or(x.eventId()) == reportId
                                 : textOr(x.payload(), "report_id", "") == reportId;
                    }),
      [&](const EventEnvelope& a, const EventEnvelope& b) { return of(a).key() < of(b).key(); });
  const Release r = of(*kept);
  // All four columns come from the one kept event, which need not be e. The registration number is
  // read from the payload again so that an absent one is stored as null, though the key compared
  // it as empty text.
  db.prepare(
        "UPDATE radiology_reports SET verified_by = ?, registration_number = ?, released_at = ?, critical = ? "
        "WHERE report_id = ?")
      .bindAll(r.by, text(kept->payload(), "registration_number"), r.t, r.critical ? 1 : 0, reportId)
      .run();
}

// --- Handlers.

void requested(EngineDatabase& db, const EventEnvelope& e) {
  const std::string requestId = foldOrderRequested(db, kImagingOrders, e);
  // Later events of the replay that name this request then skip the placeholder insert.
  noteStored(requestsStored, requestId);
  refresh(db, requestId);
}

void cancelled(EngineDatabase& db, const EventEnvelope& e) {
  // A cancellation does not take the status from a released report: refresh ranks the release
  // first.
  refresh(db, foldOrderCancelled(db, kImagingOrders, e));
}

// No refresh follows a payment or its reversal, as refresh reads no payment when it works out the
// status.
void paymentRecorded(EngineDatabase& db, const EventEnvelope& e) { foldPaymentRecorded(db, kRadiologyPaymentTables, e); }

void paymentReversed(EngineDatabase& db, const EventEnvelope& e) { foldPaymentReversed(db, kRadiologyPaymentTables, e); }

void scheduled(EngineDatabase& db, const EventEnvelope& e) {
  const std::string requestId = idOf(e, "request_id");
  // The write below is an UPDATE, which would match nothing and lose the booking if it came before
  // its request.
  ensureRequest(db, requestId);
  // The five go together: the latest booking, at equal times the greater
  // user id (then the greater values), whichever arrived first.
  struct Booking {
    std::string t, by, when, room, preparation;
    const std::string* id;
    // Time decides first; the texts after it only settle bookings made at the same moment, and the
    // event id settles those alike in everything else.
    auto key() const { return std::tie(t, by, when, room, preparation, *id); }
  };
  auto of = [](const EventEnvelope& x) {
    const Json& q = x.payload();
    return Booking{payload::timeOf(x), textOr(q, "scheduled_by", x.actorUserId()), textOr(q, "scheduled_for", ""),
                   textOr(q, "room", ""), textOr(q, "preparation", ""), &x.eventId()};
  };
  // Bookings made at 09:00 and 09:30 leave the 09:30 one's room, preparation and times on the row,
  // in whichever order the two are folded.
  const auto kept = keptReport(
      storedReports(db, e, {"radiology.scheduled"},
                    [&](const EventEnvelope& x) { return idOf(x, "request_id") == requestId; }),
      [&](const EventEnvelope& a, const EventEnvelope& b) { return of(a).key() < of(b).key(); });
  const Json& k = kept->payload();
  // Read from the kept event and not from e, which may be the older booking. Absent texts become
  // null, and refresh counts a request as scheduled by scheduled_for not being null.
  db.prepare(
        "UPDATE radiology_requests SET scheduled_for = ?, room = ?, preparation = ?, scheduled_by = ?, "
        "scheduled_at = ? WHERE request_id = ?")
      .bindAll(text(k, "scheduled_for"), text(k, "room"), text(k, "preparation"), of(*kept).by,
               payload::timeOf(*kept), requestId)
      .run();
  refresh(db, requestId);
}

void performed(EngineDatabase& db, const EventEnvelope& e) {
  const std::string requestId = idOf(e, "request_id");
  ensureRequest(db, requestId);
  // The seven go together: the earliest performance, at equal times the
  // greater performer (then accession number and images).
  struct Performance {
    std::string t, by, accession, images;
    const std::string* id;
    // Time is left out because it runs the other way from these: the earlier time wins, but the
    // greater text.
    auto texts() const { return std::tie(by, accession, images, *id); }
  };
  auto of = [](const EventEnvelope& x) {
    const Json& q = x.payload();
    return Performance{payload::timeOf(x), textOr(q, "performed_by", x.actorUserId()),
                       textOr(q, "accession_number", ""), listText(q, "attachments"), &x.eventId()};
  };
  const auto kept = keptReport(
      storedReports(db, e, {"radiology.performed"},
                    [&](const EventEnvelope& x) { return idOf(x, "request_id") == requestId; }),
      [&](const EventEnvelope& a, const EventEnvelope& b) {
        // The greatest is kept, so a later time has to compare as less. Of 10:00 and 10:20 the
        // 10:00 one is kept; of two at 10:00, the one with the greater performer.
        const Performance pa = of(a), pb = of(b);
        return pa.t != pb.t ? pa.t > pb.t : pa.texts() < pb.texts();
      });
  const Json& p = kept->payload();
  const Performance k = of(*kept);
  // Machine, exposure notes and override reason take no part in the choice, but are still taken
  // from the same event, so the row never mixes two performances.
  db.prepare(
        "UPDATE radiology_requests SET performed_at = ?, performed_by = ?, accession_number = ?, machine = ?, "
        "exposure_notes = ?, payment_override_reason = ?, images = ? WHERE request_id = ?")
      .bindAll(k.t, k.by, text(p, "accession_number"), text(p, "machine"), text(p, "exposure_notes"),
               text(p, "payment_override_reason"), k.images, requestId)
      .run();
  refresh(db, requestId);
}

// Serves both a first entry and a correction. amended picks the payload key for the author, fills
// the two amend columns, which are null otherwise, and has the report released in the same step.
void reportEntered(EngineDatabase& db, const EventEnvelope& e, bool amended) {
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  // Without a report_id the event's own id serves, so folding the same event again lands on the
  // same row.
  const std::string reportId = text(p, "report_id").value_or(e.eventId());
  const std::string t = payload::timeOf(e);
  const std::string by = textOr(p, amended ? "amended_by" : "entered_by", e.actorUserId());
  const bool critical = isTrue(p, "critical");
  // A release that came first is kept, and with it its critical flag.
  db.prepare(
        "INSERT INTO radiology_reports (report_id, request_id, findings, impression, critical, attachments, method, "
        "external_provider_id, entered_by, entered_at, amends_report_id, amend_reason, event_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (report_id) DO UPDATE SET "
        "request_id = excluded.request_id, findings = excluded.findings, impression = excluded.impression, "
        "critical = CASE WHEN released_at IS NULL THEN excluded.critical ELSE critical END, "
        "attachments = excluded.attachments, method = excluded.method, "
        "external_provider_id = excluded.external_provider_id, entered_by = excluded.entered_by, "
        "entered_at = excluded.entered_at, amends_report_id = excluded.amends_report_id, "
        "amend_reason = excluded.amend_reason, event_id = excluded.event_id")
      .bindAll(reportId, requestId, textOr(p, "findings", ""), textOr(p, "impression", ""), critical ? 1 : 0,
               listText(p, "attachments"), textOr(p, "method", "manual"), text(p, "external_provider_id"), by, t,
               amended ? text(p, "amends_report_id") : std::nullopt, amended ? text(p, "reason") : std::nullopt,
               e.eventId())
      .run();
  // The upsert has made or filled the row, so a release later in the replay needs no placeholder.
  noteStored(reportsStored, reportId);
  // A correction is released at once by whoever made it.
  if (amended) release(db, e, reportId);
  // A report may arrive before its request. Without a row refresh would return at once and the
  // report would not show in any status.
  ensureRequest(db, requestId);
  // Last, because refresh reads the report and release columns written above.
  refresh(db, requestId);
}

// The handler table has no place for the flag, so these two fix it.
void reportEntry(EngineDatabase& db, const EventEnvelope& e) { reportEntered(db, e, false); }
void reportAmended(EngineDatabase& db, const EventEnvelope& e) { reportEntered(db, e, true); }

void reportReleased(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  const std::string reportId = textOr(p, "report_id", "");
  // A release that names no report changes no report row, but its request is still ensured and
  // refreshed.
  if (!reportId.empty()) {
    // Has to come before release, which only updates: with no row there, the release would be
    // lost.
    ensureReport(db, reportId, requestId);
    release(db, e, reportId);
  }
  ensureRequest(db, requestId);
  refresh(db, requestId);
}

void criticalAcknowledged(EngineDatabase& db, const EventEnvelope& e) {
  refresh(db, foldCriticalAcknowledged(db, kImagingOrders, e));
}

void referredOut(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string referralId = idOf(e, "referral_id");
  const std::string t = payload::timeOf(e);
  const std::vector<std::string> requests = idList(p, "request_ids");
  Json ids = Json::array();
  for (const auto& id : requests) ids.push_back(id);
  db.prepare(
        "INSERT INTO radiology_referrals (referral_id, request_ids, provider_id, expected_on, cost_kobo, reference, "
        "referred_by, referred_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (referral_id) DO UPDATE SET "
        "request_ids = excluded.request_ids, provider_id = excluded.provider_id, expected_on = excluded.expected_on, "
        "cost_kobo = excluded.cost_kobo, reference = excluded.reference, referred_by = excluded.referred_by, "
        "referred_at = excluded.referred_at")
      .bindAll(referralId, dumpJson(ids), textOr(p, "external_provider_id", ""), text(p, "expected_on"),
               amount(p, "cost_kobo"), text(p, "reference"), textOr(p, "referred_by", e.actorUserId()), t)
      .run();
  // After the referral's row is stored, since linkReferral gets the table and the request but not
  // the referral's id. An empty list stores the referral and touches no request.
  for (const std::string& requestId : requests) {
    linkReferral(db, kImagingOrders, "radiology_referrals", requestId);
    refresh(db, requestId);
  }
}

// An event type needs an entry here to be folded. A changed handler reaches events already folded
// only through a new version(), which makes the runner rebuild.
constexpr EventHandler kRadiologyHandlers[] = {
    {"radiology.requested", requested},
    {"radiology.cancelled", cancelled},
    {"radiology.payment_recorded", paymentRecorded},
    {"radiology.payment_reversed", paymentReversed},
    {"radiology.scheduled", scheduled},
    {"radiology.performed", performed},
    {"radiology.report_entered", reportEntry},
    {"radiology.report_amended", reportAmended},
    {"radiology.report_released", reportReleased},
    {"radiology.critical_acknowledged", criticalAcknowledged},
    {"radiology.referred_out", referredOut},
};

// The requests' indexes and the payments' by charge: no handler reads
// through them while a replay folds (requests are found by id, reports by
// their request's index, which stays).
constexpr std::string_view kReplayBuildsAfter[] = {"ix_radiology_requests_status", "ix_radiology_requests_patient",
                                                   "ix_radiology_requests_released", "ix_radiology_requests_critical",
                                                   "ix_radiology_payments_charge"};

}  // namespace

void RadiologyProjector::reset(EngineDatabase& db) {
  // The ids go together with the rows: when a first replay fails, the runner calls reset again
  // before the tolerant one, and notes left over would claim rows that are gone.
  putOff_.drop();
  storedRequests_.drop();
  storedReports_.drop();
  // Touches no index. Those a failed replay dropped came back when its transaction was rolled
  // back, so only the memory of them has to go.
  setAside_.forget();
  deleteAllRows(db, {"radiology_requests", "radiology_payments", "radiology_payment_reversals", "radiology_reports",
                     "radiology_referrals"});
}

void RadiologyProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const std::string& type = envelope.eventType();
  // The prefix is ten characters with its dot; a shorter type compares unequal and is passed over
  // too.
  if (type.compare(0, 10, "radiology.") != 0) return;
  // These lend the projector's sets to the handlers for this one event and are scoped, so they end
  // with it even when a handler throws.
  const PutOffIds::Folding folding(putOffRequests, putOff_);
  const StoredIds::Folding requests(requestsStored, storedRequests_), reports(reportsStored, storedReports_);
  dispatchByType(kRadiologyHandlers, db, envelope);
}

void RadiologyProjector::replayBegins(EngineDatabase& db) {
  putOff_.begin();
  // The tables are empty after reset, so from here on an id that is not noted is one whose row may
  // be missing.
  storedRequests_.begin();
  storedReports_.begin();
  // Rows folded from here on need not be entered in these indexes one by one; replayEnds builds
  // them in one go.
  setAside_.drop(db, kReplayBuildsAfter);
}

void RadiologyProjector::replayEnds(EngineDatabase& db) {
  storedRequests_.drop();
  storedReports_.drop();
  // Inside a member function refresh means the class's own, not the wrapper that puts off, so each
  // id is really worked out here.
  putOff_.end([&](const std::string& id) { refresh(db, id); });
  // After the refreshes, so that their updates to radiology_requests do not have to maintain the
  // indexes as well.
  setAside_.remake(db);
}

void RadiologyProjector::refresh(EngineDatabase& db, const std::string& requestId) {
  // Columns 0 to 3 decide the status; 4 to 9 are the results of the last refresh, read for the
  // comparison below. Both go by position, so a column added or moved here shifts them.
  Statement request = db.prepare(
      "SELECT cancelled_at, referral_id, performed_at, scheduled_for, status, report_id, reported_at, "
      "released_report_id, released_at, critical FROM radiology_requests WHERE request_id = ?");
  request.bind(1, requestId);
  if (!request.step()) return;

  const LatestEntries reports = latestEntries(db, "radiology_reports", "report_id", requestId);
  const std::optional<std::string>&reportId = reports.latestId, &reportedAt = reports.latestAt,
                             &releasedId = reports.releasedId, &releasedAt = reports.releasedAt;
  const bool critical = reports.critical;

  // The first that holds wins. A performed request with an unreleased report is reported; once
  // cancelled it is cancelled; if the report is then released, it is released. Events may come in
  // any order, as only what is stored counts.
  const char* status = releasedId                ? "released"
                       : !request.isNull(0)      ? "cancelled"
                       : reportId                ? "reported"
                       : !request.isNull(1)      ? "referred"
                       : !request.isNull(2)      ? "performed"
                       : !request.isNull(3)      ? "scheduled"
                                                 : "requested";
  // Spares the write when nothing would change, as when an event is folded twice. A null column
  // equals an absent value here.
  const bool unchanged = request.text(4) == status && request.optText(5) == reportId &&
                         request.optText(6) == reportedAt && request.optText(7) == releasedId &&
                         request.optText(8) == releasedAt && (request.int64(9) != 0) == critical;
  if (unchanged) return;
  db.prepare(
        "UPDATE radiology_requests SET status = ?, report_id = ?, reported_at = ?, released_report_id = ?, "
        "released_at = ?, critical = ? WHERE request_id = ?")
      .bindAll(status, reportId, reportedAt, releasedId, releasedAt, critical ? 1 : 0, requestId)
      .run();
}

}  // namespace morvanta::radiology
