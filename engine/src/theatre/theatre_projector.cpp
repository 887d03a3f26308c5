#include "theatre/theatre_projector.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "billing/payment_notice_fold.h"
#include "clock/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "events/put_off.h"
#include "events/stored_reports.h"
#include "theatre/theatre_rows.h"

namespace morvanta::inline theatre {
namespace {

using payload::listText;
using payload::number;
using payload::text;
using payload::textOr;
using payload::timeOf;

constexpr PaymentTables kTheatrePaymentTables{"theatre_payments", "theatre_payment_reversals", "reversed_event_id"};

std::string caseOf(const EventEnvelope& e) { return payload::idOf(e, "case_id"); }

// A rebuild's put-off cases while the projector folds one event of its
// replay; null otherwise.
thread_local PutOffIds* putOffCases = nullptr;

// A case's theatre, time and status stand on its own row, its placements and
// its notes alone, and nothing the handlers fold reads them back, so a replay
// may work each case out once at its end.
void refresh(EngineDatabase& db, const std::string& caseId) {
  if (putOffCases == nullptr || !putOffCases->putOff(caseId)) TheatreProjector::refresh(db, caseId);
}

// A time of the payload as this system writes it. A text that is no time, a
// time past what formatTime writes, or one without a zone (which each device
// would read in its own) is none, so that lists order every device's times
// alike and no foreign text breaks a reader.
std::optional<std::string> timeText(const Json& p, std::string_view key) {
  const std::optional<std::string> s = text(p, key);
  if (!s) return std::nullopt;
  const std::size_t clock = s->find_first_of("T ");
  if (clock == std::string::npos || s->find_first_of("Zz+-", clock) == std::string::npos) return std::nullopt;
  try {
    return formatTime(parseTime(*s));
  } catch (const FormatError&) {
  } catch (const ArgumentError&) {
  }
  return std::nullopt;
}

// The lines of stock as they came, once every line's quantity is within
// what a line of stock may carry.
std::string stockLines(const Json& p) {
  const Json* lines = memberAt(p, "lines");
  if (lines == nullptr || !lines->is_array()) return "[]";
  for (const Json& line : *lines) boundedUnits(number(line, "quantity"), "quantity");
  return dumpJson(*lines);
}

std::string itemsText(const Json& p) {
  const Json* items = memberAt(p, "items");
  return items != nullptr && items->is_object() ? dumpJson(*items) : "{}";
}

// --- The store's kept lines and levels.

// A movement's object lines with a batch id as the store counts them: the
// quantity signed, and the key whose least gives the batch its description
// (supplies before uses, each by time, then id, then place in its list, one
// text ordered as that tuple; the ids never hold a control character).
constexpr const char* kLineColumns =
    "source, movement_id, place, store_id, batch_id, drug_id, batch_number, expires_on, quantity, first_key";
// `quantity` joins the line's quantity and its sign: multiplied for rows
// inserted by the select itself, apart for rows inserted one by one.
std::string storeLinesOf(const std::string& movements, const char* quantity) {
  return std::string("SELECT source, id, place, store_id, CAST(line ->> '$.batch_id' AS TEXT) AS batch_id, "
                     "COALESCE(CAST(line ->> '$.drug_id' AS TEXT), ''), "
                     "COALESCE(CAST(line ->> '$.batch_number' AS TEXT), ''), "
                     "COALESCE(CAST(line ->> '$.expires_on' AS TEXT), ''), "
                     "COALESCE(CAST(line ->> '$.quantity' AS INTEGER), 0)") +
         quantity + "sign, source || at || id || char(1) || (1000000000 + place) FROM (" + movements +
         ") WHERE batch_id IS NOT NULL AND batch_id <> ''";
}
constexpr const char* kSupplyLines =
    "SELECT 0 AS source, s.event_id AS id, s.store_id AS store_id, s.moved_at AS at, j.key AS place, "
    "j.value AS line, CASE WHEN s.direction = 'in' THEN 1 ELSE -1 END AS sign "
    "FROM theatre_supplies s, json_each(s.lines) j WHERE j.type = 'object'";
constexpr const char* kUseLines =
    "SELECT 1 AS source, c.usage_id AS id, c.store_id AS store_id, c.used_at AS at, j.key AS place, "
    "j.value AS line, -1 AS sign FROM theatre_consumables c, json_each(c.lines) j WHERE j.type = 'object'";

// The batch's level moved by what its lines changed by, described by its
// first line; none when it has no line left.
void keepStoreLevel(EngineDatabase& db, const std::string& storeId, const std::string& batchId,
                    std::int64_t change) {
  Statement first = db.prepare(
      "SELECT drug_id, batch_number, expires_on FROM theatre_store_lines WHERE store_id = ? AND batch_id = ? "
      "ORDER BY first_key LIMIT 1");
  first.bindAll(storeId, batchId);
  if (!first.step()) {
    db.prepare("DELETE FROM theatre_store_levels WHERE store_id = ? AND batch_id = ?").bindAll(storeId, batchId).run();
    return;
  }
  db.prepare(
        "INSERT INTO theatre_store_levels (store_id, batch_id, drug_id, batch_number, expires_on, quantity) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (store_id, batch_id) DO UPDATE SET drug_id = excluded.drug_id, "
        "batch_number = excluded.batch_number, expires_on = excluded.expires_on, "
        "quantity = quantity + excluded.quantity")
      .bindAll(storeId, batchId, first.text(0), first.text(1), first.text(2), change)
      .run();
}

// The movement's lines in place of those kept before, and the level of every
// batch they touch now or touched moved by the difference. A replay keeps
// none: its end works every line and level out at once from the movements.
void keepStoreLines(EngineDatabase& db, int source, const std::string& movementId) {
  if (putOffCases != nullptr) return;
  std::map<std::pair<std::string, std::string>, std::int64_t> changes;
  const auto tally = [&](int sign) {
    Statement s = db.prepare(
        "SELECT store_id, batch_id, SUM(quantity) FROM theatre_store_lines WHERE source = ? AND movement_id = ? "
        "GROUP BY store_id, batch_id");
    s.bindAll(source, movementId);
    while (s.step()) {
      std::int64_t& change = changes[{s.text(0), s.text(1)}];
      change = sign > 0 ? addAmounts(change, s.int64(2)) : subtractAmounts(change, s.int64(2));
    }
  };
  tally(-1);
  db.prepare("DELETE FROM theatre_store_lines WHERE source = ? AND movement_id = ?").bindAll(source, movementId).run();
  // Row by row: an insert from a select inside a caller's savepoint would
  // keep a statement journal that every later one walks again.
  Statement lines = db.prepare(storeLinesOf(std::string(source == 0 ? kSupplyLines : kUseLines) +
                                                (source == 0 ? " AND s.event_id = ?" : " AND c.usage_id = ?"),
                                            ", "));
  lines.bind(1, movementId);
  Statement keep = db.prepare(std::string("INSERT INTO theatre_store_lines (") + kLineColumns +
                              ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?9 * ?10, ?11)");
  while (lines.step()) {
    keep.reset();
    keep.bindAll(lines.int64(0), lines.text(1), lines.int64(2), lines.text(3), lines.text(4), lines.text(5),
                 lines.text(6), lines.text(7), lines.int64(8), lines.int64(9), lines.text(10))
        .run();
  }
  tally(1);
  for (const auto& [batch, change] : changes) keepStoreLevel(db, batch.first, batch.second, change);
}

// --- The case's lifecycle.

void booked(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = caseOf(e);
  const std::string bookedBy = textOr(p, "booked_by", e.actorUserId());
  TheatreProjector::ensure(db, id);
  db.prepare(
        "UPDATE theatre_cases SET patient_id = ?, visit_id = ?, admission_id = ?, order_id = ?, procedure_id = ?, "
        "procedure_name = ?, side = ?, urgency = ?, surgeon_id = ?, anaesthetist_id = ?, anaesthesia_planned = ?, "
        "consents_required = ?, charge_id = ?, note = ?, booked_by = ?, booked_at = ? WHERE case_id = ?")
      .bindAll(textOr(p, "patient_id", ""), text(p, "visit_id"), text(p, "admission_id"), text(p, "order_id"),
               textOr(p, "procedure_id", ""), textOr(p, "procedure_name", ""), textOr(p, "side", "not_applicable"),
               textOr(p, "urgency", "elective"), textOr(p, "surgeon_id", ""), text(p, "anaesthetist_id"),
               textOr(p, "anaesthesia_planned", "none"), listText(p, "consents_required"), text(p, "charge_id"),
               text(p, "note"), bookedBy, timeOf(e), id)
      .run();
  TheatreProjector::move(db, e, id, std::nullopt, bookedBy);
  refresh(db, id);
}

void rescheduled(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = caseOf(e);
  TheatreProjector::ensure(db, id);
  TheatreProjector::move(db, e, id, text(p, "reason"), textOr(p, "rescheduled_by", e.actorUserId()));
  refresh(db, id);
}

// Of two cancellations the first written stands whole, so that neither
// arrival order nor which server time landed first decides the reason; its
// own re-application moves it to its new time of record. Either may have
// cancelled the package charge.
void cancelled(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = caseOf(e);
  TheatreProjector::ensure(db, id);
  db.prepare(
        "UPDATE theatre_cases SET cancelled_at = ?2, cancel_reason = ?3, cancelled_by = ?4, cancelled_event_id = ?5 "
        "WHERE case_id = ?1 AND (cancelled_event_id IS NULL OR cancelled_event_id >= ?5)")
      .bindAll(id, timeOf(e), text(p, "reason"), textOr(p, "cancelled_by", e.actorUserId()), e.eventId())
      .run();
  if (payload::isTrue(p, "charge_cancelled")) {
    db.prepare("UPDATE theatre_cases SET charge_cancelled = 1 WHERE case_id = ?").bind(1, id).run();
  }
  refresh(db, id);
}

// The earliest start of every one stored, each at its own time or, without
// one, at its time of record as held now.
void started(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = caseOf(e);
  TheatreProjector::ensure(db, id);
  const auto startOf = [](const EventEnvelope& x) { return timeText(x.payload(), "started_at").value_or(timeOf(x)); };
  const std::vector<EventEnvelope> starts =
      storedReports(db, e, {"theatre.case_started"}, [&](const EventEnvelope& x) { return caseOf(x) == id; });
  std::string earliest = startOf(starts.front());
  for (const EventEnvelope& x : starts) earliest = std::min(earliest, startOf(x));
  db.prepare("UPDATE theatre_cases SET started_at = ? WHERE case_id = ?").bindAll(earliest, id).run();
  refresh(db, id);
}

// --- Records on a case.

void checklistRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = caseOf(e);
  TheatreProjector::ensure(db, id);
  rows::upsert(db, TheatreChecklist{textOr(p, "checklist_id", e.eventId()), id, textOr(p, "stage", "pre_op"), itemsText(p), text(p, "note"), textOr(p, "recorded_by", e.actorUserId()), timeOf(e)});
}

void anaesthesiaRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = caseOf(e);
  TheatreProjector::ensure(db, id);
  rows::upsert(db, AnaesthesiaRecord{textOr(p, "record_id", e.eventId()), id, textOr(p, "anaesthetist_id", e.actorUserId()), number(p, "asa_grade").value_or(1), textOr(p, "technique", "none"), text(p, "airway"), listText(p, "agents"), listText(p, "vitals"), text(p, "notes"), timeOf(e)});
}

// The note's writer is whoever signed it, whatever surgeon it names.
void operationNoted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = caseOf(e);
  const std::string t = timeOf(e);
  TheatreProjector::ensure(db, id);
  rows::upsert(db, OperationNote{textOr(p, "note_id", e.eventId()), id, textOr(p, "surgeon_id", e.actorUserId()), listText(p, "assistants"), textOr(p, "anaesthesia_given", "none"), textOr(p, "procedure_performed", ""), textOr(p, "findings", ""), number(p, "blood_loss_ml").value_or(0), text(p, "specimens"), text(p, "complications"), textOr(p, "post_op_instructions", ""), timeText(p, "ended_at").value_or(t), listText(p, "extra_charge_ids"), e.actorUserId(), t});
  refresh(db, id);
}

void consumablesUsed(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = caseOf(e);
  TheatreProjector::ensure(db, id);
  rows::upsert(db, TheatreConsumable{textOr(p, "usage_id", e.eventId()), id, textOr(p, "patient_id", ""), textOr(p, "store_id", ""), stockLines(p), textOr(p, "used_by", e.actorUserId()), timeOf(e)});
  keepStoreLines(db, 1, textOr(p, "usage_id", e.eventId()));
}

void recoveryRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = caseOf(e);
  const std::string t = timeOf(e);
  TheatreProjector::ensure(db, id);
  rows::upsert(db, TheatreRecovery{e.eventId(), id, timeText(p, "arrived_at").value_or(t), timeText(p, "left_at"), textOr(p, "condition", ""), textOr(p, "destination", "ward"), textOr(p, "recorded_by", e.actorUserId()), t});
}

// --- Notices of other areas.

// One side of a pharmacy movement that touched a theatre store: it names no case.
void suppliesMoved(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, TheatreSupply{e.eventId(), textOr(p, "transfer_id", e.aggregateId()), textOr(p, "store_id", ""), textOr(p, "direction", "in"), stockLines(p), textOr(p, "moved_by", e.actorUserId()), timeOf(e)});
  keepStoreLines(db, 0, e.eventId());
}

void paymentRecorded(EngineDatabase& db, const EventEnvelope& e) { foldPaymentRecorded(db, kTheatrePaymentTables, e); }

void paymentReversed(EngineDatabase& db, const EventEnvelope& e) { foldPaymentReversed(db, kTheatrePaymentTables, e); }

constexpr EventHandler kTheatreHandlers[] = {
    {"theatre.case_booked", booked},
    {"theatre.case_rescheduled", rescheduled},
    {"theatre.case_cancelled", cancelled},
    {"theatre.case_started", started},
    {"theatre.checklist_recorded", checklistRecorded},
    {"theatre.anaesthesia_recorded", anaesthesiaRecorded},
    {"theatre.operation_noted", operationNoted},
    {"theatre.consumables_used", consumablesUsed},
    {"theatre.recovery_recorded", recoveryRecorded},
    {"theatre.supplies_moved", suppliesMoved},
    {"theatre.payment_recorded", paymentRecorded},
    {"theatre.payment_reversed", paymentReversed},
};

// No handler reads through these while a replay folds: cases are found by
// id, and a case's moves and operation notes, which its status is worked out
// from, by the indexes that stay.
constexpr std::string_view kReplayBuildsAfter[] = {
    "ix_theatre_cases_day",        "ix_theatre_cases_status",      "ix_theatre_cases_patient",
    "ix_theatre_checklists_case",  "ix_theatre_consumables_case",  "ix_theatre_consumables_store",
    "ix_theatre_supplies_store",   "ix_theatre_payments_charge",   "ix_anaesthesia_records_case",
    "ix_theatre_recoveries_case",  "ix_theatre_store_lines_batch"};

}  // namespace

void TheatreProjector::reset(EngineDatabase& db) {
  putOff_.drop();
  setAside_.forget();
  deleteAllRows(db, {"theatre_cases", "theatre_case_moves", "theatre_checklists", "anaesthesia_records",
                     "operation_notes", "theatre_consumables", "theatre_recoveries", "theatre_supplies",
                     "theatre_payments", "theatre_payment_reversals", "theatre_store_lines", "theatre_store_levels"});
}

void TheatreProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  if (!envelope.eventType().starts_with("theatre.")) return;
  const PutOffIds::Folding folding(putOffCases, putOff_);
  dispatchByType(kTheatreHandlers, db, envelope);
}

void TheatreProjector::replayBegins(EngineDatabase& db) {
  putOff_.begin();
  setAside_.drop(db, kReplayBuildsAfter);
}

void TheatreProjector::replayEnds(EngineDatabase& db) {
  const bool replayed = putOff_.active();
  putOff_.end([&](const std::string& id) { refresh(db, id); });
  if (replayed) sumStoreLevels(db);
  setAside_.remake(db);
}

void TheatreProjector::sumStoreLevels(EngineDatabase& db) {
  db.exec(std::string("DELETE FROM theatre_store_lines; INSERT INTO theatre_store_lines (") + kLineColumns + ") " +
          storeLinesOf(std::string(kSupplyLines) + " UNION ALL " + kUseLines, " * ") +
          "; DELETE FROM theatre_store_levels;");
  // Every object line of each store's movements summed by batch id, the
  // bare columns given their row by the query's only MIN. SQLite's SUM
  // refuses to wrap past 64 bits; a line without a batch id falls into a
  // group left out.
  Statement sum = db.prepare(std::string(R"(
SELECT store_id, CAST(line ->> '$.batch_id' AS TEXT) AS batch_id,
       COALESCE(CAST(line ->> '$.drug_id' AS TEXT), ''), COALESCE(CAST(line ->> '$.batch_number' AS TEXT), ''),
       COALESCE(CAST(line ->> '$.expires_on' AS TEXT), ''), SUM(COALESCE(CAST(line ->> '$.quantity' AS INTEGER), 0) * sign),
       MIN(source || at || id || char(1) || (1000000000 + place))
FROM ()") + kSupplyLines + " UNION ALL " + kUseLines +
                             ") GROUP BY 1, 2 HAVING batch_id IS NOT NULL AND batch_id <> ''");
  Statement keep = db.prepare(
      "INSERT INTO theatre_store_levels (store_id, batch_id, drug_id, batch_number, expires_on, quantity) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  while (sum.step()) {
    keep.reset();
    keep.bindAll(sum.text(0), sum.text(1), sum.text(2), sum.text(3), sum.text(4), sum.int64(5)).run();
  }
}

void TheatreProjector::ensure(EngineDatabase& db, const std::string& caseId) {
  db.prepare(
        "INSERT INTO theatre_cases (case_id, booked_at, status) VALUES (?, '', 'booked') "
        "ON CONFLICT (case_id) DO NOTHING")
      .bind(1, caseId)
      .run();
}

void TheatreProjector::move(EngineDatabase& db, const EventEnvelope& e, const std::string& caseId,
                            const std::optional<std::string>& reason, const std::string& movedBy) {
  const Json& p = e.payload();
  rows::upsert(db, TheatreCaseMove{e.eventId(), caseId, timeOf(e), textOr(p, "theatre_id", ""), timeText(p, "scheduled_for").value_or(""), reason, movedBy});
}

void TheatreProjector::refresh(EngineDatabase& db, const std::string& caseId) {
  db.prepare(
        "UPDATE theatre_cases SET "
        "theatre_id = COALESCE((SELECT theatre_id FROM theatre_case_moves WHERE case_id = ?1 "
        "ORDER BY at DESC, event_id DESC LIMIT 1), ''), "
        "scheduled_for = COALESCE((SELECT scheduled_for FROM theatre_case_moves WHERE case_id = ?1 "
        "ORDER BY at DESC, event_id DESC LIMIT 1), ''), "
        "status = CASE WHEN EXISTS (SELECT 1 FROM operation_notes WHERE case_id = ?1) THEN 'done' "
        "WHEN cancelled_at IS NOT NULL THEN 'cancelled' WHEN started_at IS NOT NULL THEN 'in_theatre' "
        "ELSE 'booked' END WHERE case_id = ?1")
      .bind(1, caseId)
      .run();
}

}  // namespace morvanta::theatre
