#include "lab/lab_projector.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"
#include "events/event_rows.h"
#include "events/payload_readers.h"

namespace morvanta {
namespace {

// --- Payload readers. A text that is empty counts as absent; where a number
// or a list is read, a value of another kind is broken data and refused.

std::optional<std::string> text(const Json& p, std::string_view key) {
  std::optional<std::string> v = payload::string(p, key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::string textOr(const Json& p, std::string_view key, std::string fallback) {
  return text(p, key).value_or(std::move(fallback));
}

std::optional<std::int64_t> number(const Json& p, std::string_view key) {
  if (memberAt(p, key) == nullptr) return std::nullopt;
  std::optional<std::int64_t> n = payload::integer(p, key);
  if (!n) throw FormatError(std::string(key) + " is not a number that fits 64 bits");
  return n;
}

std::int64_t amount(const Json& p, std::string_view key) {
  return boundedAmount(number(p, key), std::string(key)).value_or(0);
}

const Json* array(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  if (v != nullptr && !v->is_array()) throw FormatError(std::string(key) + " is not a list");
  return v;
}

std::vector<std::string> idList(const Json& p, std::string_view key) {
  std::vector<std::string> out;
  if (const Json* v = array(p, key)) {
    for (const Json& id : *v) out.push_back(id.is_string() ? id.get<std::string>() : dumpJson(id));
  }
  return out;
}

std::vector<const Json*> mapList(const Json& p, std::string_view key) {
  std::vector<const Json*> out;
  if (const Json* v = array(p, key)) {
    for (const Json& element : *v) {
      if (element.is_object()) out.push_back(&element);
    }
  }
  return out;
}

bool isTrue(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

bool isFalse(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  return v != nullptr && v->is_boolean() && !v->get<bool>();
}

// The member's JSON text when it is a list, else "[]".
std::string listText(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  return v != nullptr && v->is_array() ? dumpJson(*v) : "[]";
}

std::string idOf(const EventEnvelope& e, std::string_view key) {
  return text(e.payload(), key).value_or(e.aggregateId());
}

// --- Placeholders: made only when the row is missing.

void ensureRequest(EngineDatabase& db, const std::string& requestId, const std::optional<std::string>& patientId) {
  db.prepare(
        "INSERT INTO lab_requests (request_id, visit_id, patient_id, test, requested_at, status) "
        "VALUES (?, '', ?, '', '', 'requested') ON CONFLICT (request_id) DO NOTHING")
      .bindAll(requestId, patientId.value_or(""))
      .run();
}

void ensureSpecimen(EngineDatabase& db, const std::string& specimenId) {
  db.prepare(
        "INSERT INTO lab_specimens (specimen_id, accession_number, patient_id, specimen, collected_by, collected_at) "
        "VALUES (?, '', '', 'other', '', '') ON CONFLICT (specimen_id) DO NOTHING")
      .bind(1, specimenId)
      .run();
}

void ensureResult(EngineDatabase& db, const std::string& resultId, const std::string& requestId) {
  if (resultId.empty()) return;
  db.prepare(
        "INSERT INTO lab_results (result_id, request_id, lines, attachments, method, entered_by, entered_at, "
        "critical, event_id) VALUES (?, ?, '[]', '[]', 'manual', '', '', 0, '') ON CONFLICT (result_id) DO NOTHING")
      .bindAll(resultId, requestId)
      .run();
}

// --- Facts that devices may report twice. The later time of record stands;
// at equal times the greater texts, so arrival order never decides.

void verify(EngineDatabase& db, const std::string& resultId, const std::string& t, const std::string& by,
            const std::optional<std::string>& registration) {
  db.prepare(
        "UPDATE lab_results SET verified_by = ?, registration_number = ?, verified_at = ? WHERE result_id = ? "
        "AND (verified_at IS NULL OR (?, ?, ?) >= (verified_at, COALESCE(verified_by, ''), "
        "COALESCE(registration_number, '')))")
      .bindAll(by, registration, t, resultId, t, by, registration.value_or(""))
      .run();
}

void release(EngineDatabase& db, const std::string& resultId, const std::string& t, const std::string& by,
             bool critical) {
  db.prepare(
        "UPDATE lab_results SET released_by = ?, released_at = ?, critical = ? WHERE result_id = ? "
        "AND (released_at IS NULL OR (?, ?, ?) >= (released_at, COALESCE(released_by, ''), critical))")
      .bindAll(by, t, critical ? 1 : 0, resultId, t, by, critical ? 1 : 0)
      .run();
}

// --- Handlers.

void requested(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare(
        "INSERT INTO lab_requests (request_id, visit_id, patient_id, test_id, test, service_id, notes, urgency, "
        "charge_id, amount_kobo, pay_before, covered, tariff_schedule_id, hmo_scheme_id, requested_by, "
        "requested_at, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'requested') "
        "ON CONFLICT (request_id) DO UPDATE SET visit_id = excluded.visit_id, patient_id = excluded.patient_id, "
        "test_id = excluded.test_id, test = excluded.test, service_id = excluded.service_id, "
        "notes = excluded.notes, urgency = excluded.urgency, charge_id = excluded.charge_id, "
        "amount_kobo = excluded.amount_kobo, pay_before = excluded.pay_before, covered = excluded.covered, "
        "tariff_schedule_id = excluded.tariff_schedule_id, hmo_scheme_id = excluded.hmo_scheme_id, "
        "requested_by = excluded.requested_by, requested_at = excluded.requested_at")
      .bindAll(idOf(e, "request_id"), textOr(p, "visit_id", ""), textOr(p, "patient_id", ""), text(p, "test_id"),
               textOr(p, "test", ""), text(p, "service_id"), text(p, "notes"), textOr(p, "urgency", "routine"),
               text(p, "charge_id"), amount(p, "amount_kobo"), isFalse(p, "pay_before") ? 0 : 1,
               isTrue(p, "covered") ? 1 : 0, text(p, "tariff_schedule_id"), text(p, "hmo_scheme_id"),
               textOr(p, "requested_by", e.actorUserId()), payload::timeOf(e))
      .run();
  LabProjector::refresh(db, idOf(e, "request_id"));
}

void cancelled(EngineDatabase& db, const EventEnvelope& e) {
  const std::string requestId = idOf(e, "request_id");
  const std::string t = payload::timeOf(e);
  const std::optional<std::string> reason = text(e.payload(), "reason");
  ensureRequest(db, requestId, std::nullopt);
  db.prepare(
        "UPDATE lab_requests SET cancelled_reason = ?, cancelled_at = ? WHERE request_id = ? "
        "AND (cancelled_at IS NULL OR (?, ?) >= (cancelled_at, COALESCE(cancelled_reason, '')))")
      .bindAll(reason, t, requestId, t, reason.value_or(""))
      .run();
  LabProjector::refresh(db, requestId);
}

void paymentRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  payload::ChargeAmounts allocations;
  for (const Json* a : mapList(p, "allocations")) {
    allocations.emplace_back(textOr(*a, "charge_id", ""), amount(*a, "amount_kobo"));
  }
  const payload::ChargeAmounts paid = payload::sumPerCharge(allocations);
  const std::string receiptId = idOf(e, "receipt_id");
  const std::optional<std::string> number = text(p, "receipt_number");
  for (const auto& [chargeId, kobo] : paid) {
    db.prepare(
          "INSERT INTO lab_payments (receipt_id, charge_id, amount_kobo, receipt_number, recorded_at) "
          "VALUES (?, ?, ?, ?, ?) ON CONFLICT (receipt_id, charge_id) DO UPDATE SET "
          "amount_kobo = excluded.amount_kobo, receipt_number = excluded.receipt_number, "
          "recorded_at = excluded.recorded_at")
        .bindAll(receiptId, chargeId, kobo, number, payload::timeOf(e))
        .run();
  }
}

void paymentReversed(EngineDatabase& db, const EventEnvelope& e) {
  db.prepare(
        "INSERT INTO lab_payment_reversals (receipt_id, reason, reversed_at) VALUES (?, ?, ?) "
        "ON CONFLICT (receipt_id) DO UPDATE SET reason = excluded.reason, reversed_at = excluded.reversed_at")
      .bindAll(idOf(e, "receipt_id"), textOr(e.payload(), "reason", ""), payload::timeOf(e))
      .run();
}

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
    LabProjector::refresh(db, requestId);
  }
}

void specimenRejected(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string specimenId = idOf(e, "specimen_id");
  const std::string t = payload::timeOf(e);
  const std::optional<std::string> reason = text(p, "reason");
  const std::optional<std::string> note = text(p, "note");
  const std::string by = textOr(p, "rejected_by", e.actorUserId());
  ensureSpecimen(db, specimenId);
  db.prepare(
        "UPDATE lab_specimens SET rejected_reason = ?, rejected_note = ?, rejected_by = ?, rejected_at = ? "
        "WHERE specimen_id = ? AND (rejected_at IS NULL OR (?, ?, ?, ?) >= (rejected_at, COALESCE(rejected_by, ''), "
        "COALESCE(rejected_reason, ''), COALESCE(rejected_note, '')))")
      .bindAll(reason, note, by, t, specimenId, t, by, reason.value_or(""), note.value_or(""))
      .run();
  std::vector<std::string> requests;
  {
    Statement s = db.prepare("SELECT request_id FROM lab_specimen_requests WHERE specimen_id = ? ORDER BY request_id");
    s.bind(1, specimenId);
    while (s.step()) requests.push_back(s.text(0));
  }
  for (const std::string& requestId : requests) LabProjector::refresh(db, requestId);
}

void workStarted(EngineDatabase& db, const EventEnvelope& e) {
  const std::string requestId = idOf(e, "request_id");
  const std::string t = payload::timeOf(e);
  ensureRequest(db, requestId, std::nullopt);
  // The earliest start stands, by time of record and then event id, read
  // from every report of it: a later stamp can move the one first seen
  // behind another.
  std::string by = textOr(e.payload(), "started_by", e.actorUserId());
  std::pair<std::string, std::string> earliest{t, e.eventId()};
  Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                           " FROM events WHERE aggregate_type = ? AND aggregate_id = ? "
                           "AND event_type = 'lab.work_started'");
  // Every report of a start is kept under the request, as the one at hand.
  s.bindAll(e.aggregateType(), e.aggregateId());
  while (s.step()) {
    const EventEnvelope other = EventStoreRows::currentFromRow(EventStoreRows::readRow(s));
    const std::pair<std::string, std::string> stamp{payload::timeOf(other), other.eventId()};
    if (stamp < earliest) {
      earliest = stamp;
      by = textOr(other.payload(), "started_by", other.actorUserId());
    }
  }
  db.prepare("UPDATE lab_requests SET started_at = ?, started_by = ? WHERE request_id = ?")
      .bindAll(earliest.first, by, requestId)
      .run();
  LabProjector::refresh(db, requestId);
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
  if (amended) {
    // A correction is verified and released at once by whoever made it.
    verify(db, resultId, t, by, text(p, "registration_number"));
    release(db, resultId, t, by, critical);
  }
  ensureRequest(db, requestId, std::nullopt);
  LabProjector::refresh(db, requestId);
}

void resultEntry(EngineDatabase& db, const EventEnvelope& e) { resultEntered(db, e, false); }
void resultAmended(EngineDatabase& db, const EventEnvelope& e) { resultEntered(db, e, true); }

void resultVerified(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  const std::string resultId = textOr(p, "result_id", "");
  ensureResult(db, resultId, requestId);
  verify(db, resultId, payload::timeOf(e), textOr(p, "verified_by", e.actorUserId()), text(p, "registration_number"));
  LabProjector::refresh(db, requestId);
}

void resultReleased(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  const std::string resultId = textOr(p, "result_id", "");
  ensureResult(db, resultId, requestId);
  release(db, resultId, payload::timeOf(e), textOr(p, "released_by", e.actorUserId()), isTrue(p, "critical"));
  ensureRequest(db, requestId, std::nullopt);
  LabProjector::refresh(db, requestId);
}

void criticalAcknowledged(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string requestId = idOf(e, "request_id");
  const std::string t = payload::timeOf(e);
  const std::string by = textOr(p, "acknowledged_by", e.actorUserId());
  const std::optional<std::string> note = text(p, "note");
  ensureRequest(db, requestId, std::nullopt);
  // The latest stands: a critical result released after an acknowledgement
  // is asked about again, which only a later acknowledgement answers.
  db.prepare(
        "UPDATE lab_requests SET critical_ack_at = ?, critical_ack_by = ?, critical_ack_note = ? WHERE request_id = ? "
        "AND (critical_ack_at IS NULL OR (?, ?, ?) >= (critical_ack_at, COALESCE(critical_ack_by, ''), "
        "COALESCE(critical_ack_note, '')))")
      .bindAll(t, by, note, requestId, t, by, note.value_or(""))
      .run();
  LabProjector::refresh(db, requestId);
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
    ensureRequest(db, requestId, std::nullopt);
    // A request sent twice names the referral made last (then the greater id).
    db.prepare(
          "UPDATE lab_requests SET referral_id = ? WHERE request_id = ? AND (referral_id IS NULL OR NOT EXISTS "
          "(SELECT 1 FROM lab_referrals f WHERE f.referral_id = lab_requests.referral_id "
          "AND (f.referred_at, f.referral_id) > (?, ?)))")
        .bindAll(referralId, requestId, t, referralId)
        .run();
    LabProjector::refresh(db, requestId);
  }
}

using Handler = void (*)(EngineDatabase&, const EventEnvelope&);

struct Dispatch {
  std::string_view eventType;
  Handler handler;
};

constexpr Dispatch kDispatch[] = {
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

}  // namespace

void LabProjector::reset(EngineDatabase& db) {
  for (const char* table : {"lab_requests", "lab_payments", "lab_payment_reversals", "lab_specimens",
                            "lab_specimen_requests", "lab_results", "lab_referrals"}) {
    db.exec(std::string("DELETE FROM ") + table);
  }
}

void LabProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const std::string& type = envelope.eventType();
  if (type.compare(0, 4, "lab.") != 0) return;
  for (const auto& d : kDispatch) {
    if (d.eventType == type) {
      d.handler(db, envelope);
      return;
    }
  }
}

void LabProjector::refresh(EngineDatabase& db, const std::string& requestId) {
  Statement request = db.prepare(
      "SELECT started_at, referral_id, cancelled_at, status, specimen_id, collected_at, result_id, resulted_at, "
      "released_result_id, released_at, critical FROM lab_requests WHERE request_id = ?");
  request.bind(1, requestId);
  if (!request.step()) return;
  const bool started = !request.isNull(0);
  const bool referred = !request.isNull(1);
  const bool isCancelled = !request.isNull(2);

  // The current specimen: the latest collected and not rejected (equal
  // times: the greater id).
  std::optional<std::string> specimenId, collectedAt;
  bool rejected = false;
  {
    Statement s = db.prepare(
        "SELECT s.specimen_id, s.collected_at, s.rejected_at IS NOT NULL FROM lab_specimen_requests l "
        "JOIN lab_specimens s ON s.specimen_id = l.specimen_id WHERE l.request_id = ?");
    s.bind(1, requestId);
    while (s.step()) {
      if (s.int64(2) != 0) {
        rejected = true;
        continue;
      }
      std::string id = s.text(0), at = s.text(1);
      if (at.empty() || (collectedAt && !laterStamp(at, id, *collectedAt, *specimenId))) continue;
      specimenId = std::move(id);
      collectedAt = std::move(at);
    }
  }

  // The latest result entered, and the latest released one, both by entry
  // (equal times: the greater id). Placeholders are not results yet.
  std::optional<std::string> resultId, resultedAt, releasedId, releasedAt, releasedEntry;
  bool critical = false;
  {
    Statement s = db.prepare(
        "SELECT result_id, entered_at, released_at, critical FROM lab_results WHERE request_id = ? "
        "AND entered_at <> ''");
    s.bind(1, requestId);
    while (s.step()) {
      const std::string id = s.text(0), entered = s.text(1);
      if (!resultedAt || laterStamp(entered, id, *resultedAt, *resultId)) {
        resultId = id;
        resultedAt = entered;
      }
      if (!s.isNull(2) && (!releasedEntry || laterStamp(entered, id, *releasedEntry, *releasedId))) {
        releasedId = id;
        releasedEntry = entered;
        releasedAt = s.text(2);
        critical = s.int64(3) != 0;
      }
    }
  }

  const char* status = releasedId              ? "released"
                       : isCancelled           ? "cancelled"
                       : resultId              ? "resulted"
                       : started && specimenId ? "in_progress"
                       : referred              ? "referred"
                       : specimenId            ? "collected"
                       : rejected              ? "recollect"
                                               : "requested";
  const bool unchanged = request.text(3) == status && request.optText(4) == specimenId &&
                         request.optText(5) == collectedAt && request.optText(6) == resultId &&
                         request.optText(7) == resultedAt && request.optText(8) == releasedId &&
                         request.optText(9) == releasedAt && (request.int64(10) != 0) == critical;
  if (unchanged) return;
  db.prepare(
        "UPDATE lab_requests SET status = ?, specimen_id = ?, collected_at = ?, result_id = ?, resulted_at = ?, "
        "released_result_id = ?, released_at = ?, critical = ? WHERE request_id = ?")
      .bindAll(status, specimenId, collectedAt, resultId, resultedAt, releasedId, releasedAt, critical ? 1 : 0,
               requestId)
      .run();
}

}  // namespace morvanta
