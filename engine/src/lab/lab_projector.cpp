#include "lab/lab_projector.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"
#include "events/event_dispatch.h"
#include "events/event_rows.h"
#include "events/payload_readers.h"
#include "events/put_off.h"
#include "events/stored_reports.h"
#include "lab/lab_shared.h"

namespace morvanta::inline lab {
namespace {

using payload::amount;
using payload::idList;
using payload::idOf;
using payload::isTrue;
using payload::listText;
using payload::mapList;
using payload::text;
using payload::textOr;

// A rebuild's put-off requests while the projector folds one event of its
// replay; null otherwise.
thread_local PutOffIds* putOffRequests = nullptr;

// A request's status, current specimen and result columns stand on its own
// row, its specimens and its results alone, and nothing the handlers fold
// reads them back, so a replay may work each request out once at its end.
void refresh(EngineDatabase& db, const std::string& requestId) {
  if (putOffRequests == nullptr || !putOffRequests->putOff(requestId)) LabProjector::refresh(db, requestId);
}

// The requests and results a rebuild's replay has stored, while the
// projector folds one event of it; null otherwise.
thread_local StoredIds* requestsStored = nullptr;
thread_local StoredIds* resultsStored = nullptr;

// --- Placeholders: made only when the row is missing.

void ensureRequest(EngineDatabase& db, const std::string& requestId, const std::optional<std::string>& patientId) {
  if (!mayBeMissing(requestsStored, requestId)) return;
  ensureOrder(db, kLabOrders, requestId, patientId);
  noteStored(requestsStored, requestId);
}

void ensureSpecimen(EngineDatabase& db, const std::string& specimenId) {
  db.prepare(
        "INSERT INTO lab_specimens (specimen_id, accession_number, patient_id, specimen, collected_by, collected_at) "
        "VALUES (?, '', '', 'other', '', '') ON CONFLICT (specimen_id) DO NOTHING")
      .bind(1, specimenId)
      .run();
}

void ensureResult(EngineDatabase& db, const std::string& resultId, const std::string& requestId) {
  if (resultId.empty() || !mayBeMissing(resultsStored, resultId)) return;
  db.prepare(
        "INSERT INTO lab_results (result_id, request_id, lines, attachments, method, entered_by, entered_at, "
        "critical, event_id) VALUES (?, ?, '[]', '[]', 'manual', '', '', 0, '') ON CONFLICT (result_id) DO NOTHING")
      .bindAll(resultId, requestId)
      .run();
  noteStored(resultsStored, resultId);
}

// --- Facts that devices may report twice. The later time of record stands;
// at equal times the greater texts, so arrival order never decides. A
// correction is verified and released at once by whoever made it, so it
// counts among both.

bool aboutResult(const EventEnvelope& x, const std::string& resultId) {
  return x.eventType() == "lab.result_amended" ? text(x.payload(), "result_id").value_or(x.eventId()) == resultId
                                                : textOr(x.payload(), "result_id", "") == resultId;
}

// What a report writes, with the key its rule weighs it by.
struct Start {
  std::pair<std::string, std::string> key;  // time of record, event id
  std::string by;
};
struct Verification {
  std::tuple<std::string, std::string, std::string, std::string> key;  // time, by, registration, event id
  std::optional<std::string> registration;
};
struct Release {
  std::tuple<std::string, std::string, bool, std::string> key;  // time, by, critical, event id
};

// The earliest start stands; the latest verification and release.
struct EarlierKey {
  template <class Facts>
  bool operator()(const Facts& a, const Facts& b) const { return a.key < b.key; }
};
struct LaterKey {
  template <class Facts>
  bool operator()(const Facts& a, const Facts& b) const { return b.key < a.key; }
};

Start startOf(const EventEnvelope& x) {
  return {{payload::timeOf(x), x.eventId()}, textOr(x.payload(), "started_by", x.actorUserId())};
}

Verification verificationOf(const EventEnvelope& x) {
  const bool amended = x.eventType() == "lab.result_amended";
  std::optional<std::string> registration = text(x.payload(), "registration_number");
  return {{payload::timeOf(x), textOr(x.payload(), amended ? "amended_by" : "verified_by", x.actorUserId()),
           registration.value_or(""), x.eventId()},
          registration};
}

Release releaseOf(const EventEnvelope& x) {
  const bool amended = x.eventType() == "lab.result_amended";
  return {{payload::timeOf(x), textOr(x.payload(), amended ? "amended_by" : "released_by", x.actorUserId()),
           isTrue(x.payload(), "critical"), x.eventId()}};
}

void writeStart(EngineDatabase& db, const std::string& requestId, const Start& start) {
  db.prepare("UPDATE lab_requests SET started_at = ?, started_by = ? WHERE request_id = ?")
      .bindAll(start.key.first, start.by, requestId)
      .run();
}

void writeVerification(EngineDatabase& db, const std::string& resultId, const Verification& v) {
  db.prepare("UPDATE lab_results SET verified_by = ?, registration_number = ?, verified_at = ? WHERE result_id = ?")
      .bindAll(std::get<1>(v.key), v.registration, std::get<0>(v.key), resultId)
      .run();
}

void writeRelease(EngineDatabase& db, const std::string& resultId, const Release& r) {
  db.prepare("UPDATE lab_results SET released_by = ?, released_at = ?, critical = ? WHERE result_id = ?")
      .bindAll(std::get<1>(r.key), std::get<0>(r.key), std::get<2>(r.key) ? 1 : 0, resultId)
      .run();
}

// Of the stored reports of `types` on e's aggregate that `about` accepts, the
// facts of the one `keep` keeps.
template <class Facts, class Keep>
Facts keptFacts(EngineDatabase& db, const EventEnvelope& e, std::initializer_list<std::string_view> types,
                const std::function<bool(const EventEnvelope&)>& about, Facts (*factsOf)(const EventEnvelope&),
                Keep keep) {
  std::optional<Facts> kept;
  for (const EventEnvelope& x : storedReports(db, e, types, about)) {
    Facts facts = factsOf(x);
    if (!kept || keep(facts, *kept)) kept = std::move(facts);
  }
  return std::move(*kept);
}

}  // namespace

// A rebuild's replay: the reports its rules keep among, each known once the
// whole log has been walked.
struct LabReplayWalk {
  KeptAlongTheWalk<Start, EarlierKey> starts;
  KeptAlongTheWalk<Verification, LaterKey> verifications;
  KeptAlongTheWalk<Release, LaterKey> releases;
};

namespace {

// The replay's walk while the projector folds one event of it; null
// otherwise.
thread_local LabReplayWalk* walk = nullptr;

// Which verification or release the result keeps: decided at once from its
// stored reports, or during a replay at the replay's end.
template <class Facts>
void keepForResult(EngineDatabase& db, const EventEnvelope& e, const std::string& resultId, std::string_view type,
                   KeptAlongTheWalk<Facts, LaterKey> LabReplayWalk::*along, Facts (*factsOf)(const EventEnvelope&),
                   void (*write)(EngineDatabase&, const std::string&, const Facts&)) {
  if (walk != nullptr) {
    (walk->*along).fold(e, resultId, resultId, factsOf(e));
    return;
  }
  write(db, resultId,
        keptFacts(db, e, {type, "lab.result_amended"}, [&](const EventEnvelope& x) { return aboutResult(x, resultId); },
                  factsOf, LaterKey{}));
}

void verify(EngineDatabase& db, const EventEnvelope& e, const std::string& resultId) {
  keepForResult(db, e, resultId, "lab.result_verified", &LabReplayWalk::verifications, verificationOf,
                writeVerification);
}

void release(EngineDatabase& db, const EventEnvelope& e, const std::string& resultId) {
  keepForResult(db, e, resultId, "lab.result_released", &LabReplayWalk::releases, releaseOf, writeRelease);
}

// --- Handlers.

void requested(EngineDatabase& db, const EventEnvelope& e) {
  const std::string requestId = foldOrderRequested(db, kLabOrders, e);
  noteStored(requestsStored, requestId);
  refresh(db, requestId);
}

void cancelled(EngineDatabase& db, const EventEnvelope& e) {
  refresh(db, foldOrderCancelled(db, kLabOrders, e));
}

void paymentRecorded(EngineDatabase& db, const EventEnvelope& e) { foldPaymentRecorded(db, kLabPaymentTables, e); }

void paymentReversed(EngineDatabase& db, const EventEnvelope& e) { foldPaymentReversed(db, kLabPaymentTables, e); }

void specimenCollected(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string specimenId = idOf(e, "specimen_id");
  const std::optional<std::string> patientId = text(p, "patient_id");
  const std::vector<std::string> requests = idList(p, "request_ids");
  // A rejection that came first is kept: collecting never clears it.
  db.prepare(
        "INSERT INTO lab_specimens (specimen_id, accession_number, patient_id, specimen, container, note, "
        "payment_override_reason, collected_by, collected_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (specimen_id) DO UPDATE SET accession_number = excluded.accession_number, "
        "patient_id = excluded.patient_id, specimen = excluded.specimen, container = excluded.container, "
        "note = excluded.note, payment_override_reason = excluded.payment_override_reason, "
        "collected_by = excluded.collected_by, collected_at = excluded.collected_at")
      .bindAll(specimenId, textOr(p, "accession_number", ""), patientId.value_or(""), textOr(p, "specimen", "other"),
               text(p, "container"), text(p, "note"), text(p, "payment_override_reason"),
               textOr(p, "collected_by", e.actorUserId()), payload::timeOf(e))
      .run();
  for (const std::string& requestId : requests) {
    db.prepare("INSERT INTO lab_specimen_requests (specimen_id, request_id) VALUES (?, ?) ON CONFLICT DO NOTHING")
        .bindAll(specimenId, requestId)
        .run();
    ensureRequest(db, requestId, patientId);
    refresh(db, requestId);
  }
}

void specimenRejected(EngineDatabase& db, const EventEnvelope& e) {
  const std::string specimenId = idOf(e, "specimen_id");
  ensureSpecimen(db, specimenId);
  auto key = [](const EventEnvelope& x) {
    const Json& p = x.payload();
    return std::tuple{payload::timeOf(x), textOr(p, "rejected_by", x.actorUserId()), textOr(p, "reason", ""),
                      textOr(p, "note", ""), x.eventId()};
  };
  const auto kept = keptReport(
      storedReports(db, e, {"lab.specimen_rejected"},
                    [&](const EventEnvelope& x) { return idOf(x, "specimen_id") == specimenId; }),
      [&](const EventEnvelope& a, const EventEnvelope& b) { return key(a) < key(b); });
  const auto [t, by, reason, note, id] = key(*kept);
  db.prepare(
        "UPDATE lab_specimens SET rejected_reason = ?, rejected_note = ?, rejected_by = ?, rejected_at = ? "
        "WHERE specimen_id = ?")
      .bindAll(text(kept->payload(), "reason"), text(kept->payload(), "note"), by, t, specimenId)
      .run();
  std::vector<std::string> requests;
  {
    Statement s = db.prepare("SELECT request_id FROM lab_specimen_requests WHERE specimen_id = ? ORDER BY request_id");
    s.bind(1, specimenId);
    while (s.step()) requests.push_back(s.text(0));
  }
  for (const std::string& requestId : requests) refresh(db, requestId);
}

void workStarted(EngineDatabase& db, const EventEnvelope& e) {
  const std::string requestId = idOf(e, "request_id");
  ensureRequest(db, requestId, std::nullopt);
  // Every start on the aggregate is weighed, whichever request it names.
  if (walk != nullptr) {
    walk->starts.fold(e, "", requestId, startOf(e));
  } else {
    writeStart(db, requestId,
               keptFacts(db, e, {"lab.work_started"}, [](const EventEnvelope&) { return true; }, startOf,
                         EarlierKey{}));
  }
  refresh(db, requestId);
}

bool anyCritical(const Json& p) {
  for (const Json* line : mapList(p, "lines")) {
    const std::optional<std::string> flag = text(*line, "flag");
    if (flag == "critical_low" || flag == "critical_high") return true;
  }
  return false;
}

void resultEntered(EngineDatabase& db, const EventEnvelope& e, bool amended) {
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  const std::string resultId = text(p, "result_id").value_or(e.eventId());
  const std::string t = payload::timeOf(e);
  const std::string by = textOr(p, amended ? "amended_by" : "entered_by", e.actorUserId());
  const bool critical = amended ? isTrue(p, "critical") : anyCritical(p);
  // A verification or release that came first is kept, and with a release
  // its critical flag.
  db.prepare(
        "INSERT INTO lab_results (result_id, request_id, specimen_id, lines, comment, attachments, method, "
        "external_provider_id, entered_by, entered_at, amends_result_id, amend_reason, critical, event_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (result_id) DO UPDATE SET "
        "request_id = excluded.request_id, specimen_id = excluded.specimen_id, lines = excluded.lines, "
        "comment = excluded.comment, attachments = excluded.attachments, method = excluded.method, "
        "external_provider_id = excluded.external_provider_id, entered_by = excluded.entered_by, "
        "entered_at = excluded.entered_at, amends_result_id = excluded.amends_result_id, "
        "amend_reason = excluded.amend_reason, "
        "critical = CASE WHEN released_at IS NULL THEN excluded.critical ELSE critical END, "
        "event_id = excluded.event_id")
      .bindAll(resultId, requestId, text(p, "specimen_id"), listText(p, "lines"), text(p, "comment"),
               listText(p, "attachments"), textOr(p, "method", "manual"), text(p, "external_provider_id"), by, t,
               amended ? text(p, "amends_result_id") : std::nullopt, amended ? text(p, "reason") : std::nullopt,
               critical ? 1 : 0, e.eventId())
      .run();
  noteStored(resultsStored, resultId);
  if (amended) {
    verify(db, e, resultId);
    release(db, e, resultId);
  }
  ensureRequest(db, requestId, std::nullopt);
  refresh(db, requestId);
}

void resultEntry(EngineDatabase& db, const EventEnvelope& e) { resultEntered(db, e, false); }
void resultAmended(EngineDatabase& db, const EventEnvelope& e) { resultEntered(db, e, true); }

void resultVerified(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  const std::string resultId = textOr(p, "result_id", "");
  ensureResult(db, resultId, requestId);
  if (!resultId.empty()) verify(db, e, resultId);
  refresh(db, requestId);
}

void resultReleased(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  const std::string resultId = textOr(p, "result_id", "");
  ensureResult(db, resultId, requestId);
  if (!resultId.empty()) release(db, e, resultId);
  ensureRequest(db, requestId, std::nullopt);
  refresh(db, requestId);
}

void criticalAcknowledged(EngineDatabase& db, const EventEnvelope& e) {
  refresh(db, foldCriticalAcknowledged(db, kLabOrders, e));
}

void referredOut(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string referralId = idOf(e, "referral_id");
  const std::string t = payload::timeOf(e);
  const std::vector<std::string> requests = idList(p, "request_ids");
  Json ids = Json::array();
  for (const auto& id : requests) ids.push_back(id);
  db.prepare(
        "INSERT INTO lab_referrals (referral_id, request_ids, specimen_id, provider_id, expected_on, cost_kobo, "
        "reference, referred_by, referred_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (referral_id) DO UPDATE "
        "SET request_ids = excluded.request_ids, specimen_id = excluded.specimen_id, "
        "provider_id = excluded.provider_id, expected_on = excluded.expected_on, cost_kobo = excluded.cost_kobo, "
        "reference = excluded.reference, referred_by = excluded.referred_by, referred_at = excluded.referred_at")
      .bindAll(referralId, dumpJson(ids), text(p, "specimen_id"), textOr(p, "external_provider_id", ""),
               text(p, "expected_on"), amount(p, "cost_kobo"), text(p, "reference"),
               textOr(p, "referred_by", e.actorUserId()), t)
      .run();
  for (const std::string& requestId : requests) {
    linkReferral(db, kLabOrders, "lab_referrals", requestId);
    refresh(db, requestId);
  }
}

constexpr EventHandler kLabHandlers[] = {
    {"lab.requested", requested},
    {"lab.cancelled", cancelled},
    {"lab.payment_recorded", paymentRecorded},
    {"lab.payment_reversed", paymentReversed},
    {"lab.specimen_collected", specimenCollected},
    {"lab.specimen_rejected", specimenRejected},
    {"lab.work_started", workStarted},
    {"lab.result_entered", resultEntry},
    {"lab.result_amended", resultAmended},
    {"lab.result_verified", resultVerified},
    {"lab.result_released", resultReleased},
    {"lab.critical_acknowledged", criticalAcknowledged},
    {"lab.referred_out", referredOut},
};

// A request's row as the refresh weighs it: what its status stands on, and
// the figures it last worked out.
constexpr const char* kRequestColumns =
    "request_id, started_at, referral_id, cancelled_at, status, specimen_id, collected_at, result_id, resulted_at, "
    "released_result_id, released_at, critical";
// A request's specimens, and its results that are entries, each after the
// request's id.
constexpr const char* kSpecimensOfRequests =
    "SELECT l.request_id, s.specimen_id, s.collected_at, s.rejected_at IS NOT NULL FROM lab_specimen_requests l "
    "JOIN lab_specimens s ON s.specimen_id = l.specimen_id";
constexpr const char* kResultsOfRequests =
    "SELECT request_id, result_id, entered_at, released_at, critical FROM lab_results WHERE entered_at <> ''";

// The current specimen: the latest collected and not rejected (equal
// times: the greater id).
struct CurrentSpecimen {
  std::optional<std::string> id, collectedAt;
  bool rejected = false;

  // Columns from `first` on: the specimen's id, collection time and whether
  // it was rejected.
  void take(const Statement& s, int first) {
    if (s.int64(first + 2) != 0) {
      rejected = true;
      return;
    }
    std::string specimen = s.text(first), at = s.text(first + 1);
    if (at.empty() || (collectedAt && !laterStamp(at, specimen, *collectedAt, *id))) return;
    id = std::move(specimen);
    collectedAt = std::move(at);
  }
};

// Works the request's status and derived columns out from its row (read by
// kRequestColumns), its specimens and its results, and writes them when they
// differ from the row's. A start that a replay kept for the request is
// written with them, rather than by an update of its own.
void settle(EngineDatabase& db, const Statement& request, const CurrentSpecimen& specimen,
            const LatestEntries& results, const Start* start = nullptr) {
  const bool started = start != nullptr || !request.isNull(1);
  const bool referred = !request.isNull(2);
  const bool isCancelled = !request.isNull(3);
  const std::optional<std::string>& specimenId = specimen.id;
  const std::optional<std::string>&resultId = results.latestId, &resultedAt = results.latestAt,
                             &releasedId = results.releasedId, &releasedAt = results.releasedAt;
  const bool critical = results.critical;

  const char* status = releasedId              ? "released"
                       : isCancelled           ? "cancelled"
                       : resultId              ? "resulted"
                       : started && specimenId ? "in_progress"
                       : referred              ? "referred"
                       : specimenId            ? "collected"
                       : specimen.rejected     ? "recollect"
                                               : "requested";
  const bool unchanged = request.text(4) == status && request.optText(5) == specimenId &&
                         request.optText(6) == specimen.collectedAt && request.optText(7) == resultId &&
                         request.optText(8) == resultedAt && request.optText(9) == releasedId &&
                         request.optText(10) == releasedAt && (request.int64(11) != 0) == critical;
  if (start != nullptr) {
    db.prepare(
          "UPDATE lab_requests SET started_at = ?, started_by = ?, status = ?, specimen_id = ?, collected_at = ?, "
          "result_id = ?, resulted_at = ?, released_result_id = ?, released_at = ?, critical = ? WHERE request_id = ?")
        .bindAll(start->key.first, start->by, status, specimenId, specimen.collectedAt, resultId, resultedAt,
                 releasedId, releasedAt, critical ? 1 : 0, request.textView(0))
        .run();
    return;
  }
  if (unchanged) return;
  db.prepare(
        "UPDATE lab_requests SET status = ?, specimen_id = ?, collected_at = ?, result_id = ?, resulted_at = ?, "
        "released_result_id = ?, released_at = ?, critical = ? WHERE request_id = ?")
      .bindAll(status, specimenId, specimen.collectedAt, resultId, resultedAt, releasedId, releasedAt,
               critical ? 1 : 0, request.textView(0))
      .run();
}

// A statement's rows in order of the request id in their first column, read
// as far as the request at hand.
class RowsByRequest {
 public:
  explicit RowsByRequest(Statement s) : s_(std::move(s)) { more_ = s_.step(); }
  // Passes the rows of requests before `id`; true while a row of `id` is at hand.
  bool at(std::string_view id) {
    while (more_ && s_.textView(0) < id) more_ = s_.step();
    return more_ && s_.textView(0) == id;
  }
  void next() { more_ = s_.step(); }
  const Statement& row() const { return s_; }

 private:
  Statement s_;
  bool more_ = false;
};

// The refresh of many requests, in id order: the three tables read once
// each, in that order, rather than three look-ups a request. `starts`: a
// replay's, every request they name among the ids.
void refreshAll(EngineDatabase& db, const std::vector<std::string>& requestIds,
                const KeptAlongTheWalk<Start, EarlierKey>& starts) {
  RowsByRequest requests(db.prepare(std::string("SELECT ") + kRequestColumns + " FROM lab_requests ORDER BY request_id"));
  RowsByRequest specimens(db.prepare(std::string(kSpecimensOfRequests) + " ORDER BY l.request_id"));
  RowsByRequest results(db.prepare(std::string(kResultsOfRequests) + " ORDER BY request_id"));
  for (const std::string& id : requestIds) {
    if (!requests.at(id)) continue;
    CurrentSpecimen specimen;
    for (; specimens.at(id); specimens.next()) specimen.take(specimens.row(), 1);
    LatestEntries entries;
    for (; results.at(id); results.next()) entries.take(results.row(), 1);
    // The update leaves the request's id, by which the walk goes, as it is.
    settle(db, requests.row(), specimen, entries, starts.find(id));
  }
}

// No handler reads through these while a replay folds: requests are found
// by id, a request's specimens and results by the indexes that stay.
constexpr std::string_view kReplayBuildsAfter[] = {
    "ix_lab_requests_status",   "ix_lab_requests_patient", "ix_lab_requests_charge",    "ix_lab_requests_released",
    "ix_lab_requests_critical", "ix_lab_payments_charge",  "ix_lab_specimens_accession"};

}  // namespace

LabProjector::LabProjector() = default;
LabProjector::~LabProjector() = default;

void LabProjector::reset(EngineDatabase& db) {
  putOff_.drop();
  walked_.reset();
  storedRequests_.drop();
  storedResults_.drop();
  setAside_.forget();
  deleteAllRows(db, {"lab_requests", "lab_payments", "lab_payment_reversals", "lab_specimens", "lab_specimen_requests",
                     "lab_results", "lab_referrals"});
}

void LabProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const std::string& type = envelope.eventType();
  if (type.compare(0, 4, "lab.") != 0) return;
  const PutOffIds::Folding folding(putOffRequests, putOff_);
  const StoredIds::Folding requests(requestsStored, storedRequests_), results(resultsStored, storedResults_);
  const FoldingWith<LabReplayWalk> walking(walk, walked_.get());
  dispatchByType(kLabHandlers, db, envelope);
}

void LabProjector::replayBegins(EngineDatabase& db) {
  putOff_.begin();
  storedRequests_.begin();
  storedResults_.begin();
  walked_ = std::make_unique<LabReplayWalk>();
  setAside_.drop(db, kReplayBuildsAfter);
}

void LabProjector::replayEnds(EngineDatabase& db) {
  storedRequests_.drop();
  storedResults_.drop();
  // What each result's last report kept, before the refresh reads it; the
  // starts go with the refresh of their requests, each of which a start put off.
  walked_->verifications.write([&](const std::string& id, const Verification& v) { writeVerification(db, id, v); });
  walked_->releases.write([&](const std::string& id, const Release& r) { writeRelease(db, id, r); });
  std::vector<std::string> requestIds;
  putOff_.end([&](const std::string& id) { requestIds.push_back(id); });
  refreshAll(db, requestIds, walked_->starts);
  walked_.reset();
  setAside_.remake(db);
}

void LabProjector::refresh(EngineDatabase& db, const std::string& requestId) {
  Statement request =
      db.prepare(std::string("SELECT ") + kRequestColumns + " FROM lab_requests WHERE request_id = ?");
  request.bind(1, requestId);
  if (!request.step()) return;
  CurrentSpecimen specimen;
  {
    Statement s = db.prepare(std::string(kSpecimensOfRequests) + " WHERE l.request_id = ?");
    s.bind(1, requestId);
    while (s.step()) specimen.take(s, 1);
  }
  LatestEntries results;
  {
    Statement s = db.prepare(std::string(kResultsOfRequests) + " AND request_id = ?");
    s.bind(1, requestId);
    while (s.step()) results.take(s, 1);
  }
  settle(db, request, specimen, results);
}

}  // namespace morvanta::lab
