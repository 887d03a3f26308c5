/*
 * Turns admission and nursing events into rows, with one handler per event type picked from
 * kWardHandlers. A handler works out the admission id and the time of record, fills missing fields
 * with fallbacks and writes by key. Handlers that change a stay then derive its bed and status
 * again from the stored rows, so arrival order does not matter. Admissions, discharges and night
 * charges also update unsettled_stays. During a replay that last step is collected in putOff_,
 * which apply exposes through a thread-local pointer, and it runs in replayEnds; the replay's
 * events therefore have to fall between replayBegins and replayEnds.
 */
#include "wards/ward_projector.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "clinical/diagnosis_codes.h"
#include "clock/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "events/stored_reports.h"
#include "wards/ward_rows.h"
#include "wards/ward_times.h"

namespace morvanta::inline wards {
namespace {

// --- Payload readers. A text counts only when it is a non-empty text; a
// number of the wrong kind, or past 64 bits, is missing and takes its
// fallback; an amount past what this system takes is broken data.

std::optional<std::string> text(const Json& p, std::string_view key) {
  std::optional<std::string> s = payload::string(p, key);
  if (s && s->empty()) return std::nullopt;
  return s;
}

std::string textOr(const Json& p, std::string_view key, const std::string& fallback) {
  return text(p, key).value_or(fallback);
}

std::optional<std::int64_t> number(const Json& p, std::string_view key) { return payload::integer(p, key); }

// A missing amount passes through as empty, and the callers turn it into 0. The key goes along as
// the name of the amount being checked.
std::optional<std::int64_t> kobo(const Json& p, std::string_view key) {
  return boundedAmount(number(p, key), std::string(key));
}

// Only a JSON true counts. A missing field, null, 1 or the text "true" all read as false, so a
// dose event without "given" is stored as not given.
bool flag(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// A missing or empty admission_id falls back to the aggregate id. The discharge handler also uses
// this to pick out a stay's stored reports, so both uses have to resolve the id alike.
std::string admissionOf(const EventEnvelope& e) { return textOr(e.payload(), "admission_id", e.aggregateId()); }

// --- Admissions.

void ensureAdmission(EngineDatabase& db, const std::string& id) {
  // The empty admitted_at marks the row as a placeholder, and the ward lists leave such rows out
  // by that mark. An existing row is left untouched, so a handler can call this first every time
  // and then rely on its UPDATE finding a row.
  db.prepare(
        "INSERT INTO admissions (admission_id, admitted_at, status) VALUES (?, '', 'open') "
        "ON CONFLICT (admission_id) DO NOTHING")
      .bind(1, id)
      .run();
}

// The bed of the latest move (by when it happened, then by event id) and the
// status the stored facts give.
void refreshAdmission(EngineDatabase& db, const std::string& id) {
  // Both stay empty when no move is stored, as when a discharge arrives before its admission, and
  // the UPDATE then writes an empty ward and bed.
  std::string wardId;
  std::string bedId;
  {
    // The order is by when the move happened, not when it arrived. If a transfer at 10:00 is
    // folded before the admission at 08:00, the transfer's bed still stands after both.
    Statement s = db.prepare(
        "SELECT ward_id, bed_id FROM admission_moves WHERE admission_id = ? ORDER BY at DESC, event_id DESC "
        "LIMIT 1");
    s.bind(1, id);
    if (s.step()) {
      wardId = s.text(0);
      bedId = s.text(1);
    }
  }
  // A clearance outranks a discharge, so one that arrives first already gives 'cleared', and the
  // later discharge does not set the status back.
  db.prepare(
        "UPDATE admissions SET ward_id = ?, bed_id = ?, status = CASE WHEN cleared_at IS NOT NULL THEN 'cleared' "
        "WHEN discharged_at IS NOT NULL THEN 'discharged' ELSE 'open' END WHERE admission_id = ?")
      .bindAll(wardId, bedId, id)
      .run();
}

// The from fields stay empty for an admission, which has no earlier bed; a transfer fills them
// when its payload names them.
struct Move {
  std::string kind;
  std::string at;
  std::optional<std::string> fromWardId;
  std::optional<std::string> fromBedId;
  std::string wardId;
  std::string bedId;
  std::optional<std::string> reason;
  std::string movedBy;
};

// The row is keyed by the event id, so applying the same event again rewrites its move and does
// not add a second one.
void upsertMove(EngineDatabase& db, const EventEnvelope& e, const std::string& admissionId, const Move& m) {
  rows::upsert(db, AdmissionMove{e.eventId(), admissionId, m.at, m.kind, m.fromWardId, m.fromBedId, m.wardId, m.bedId, m.reason, m.movedBy});
}

// Writes only the columns an admission brings. Discharge and clearance columns are left alone, so
// facts that arrived earlier on a placeholder survive, and the final refresh takes them into the
// status.
void admitted(EngineDatabase& db, const EventEnvelope& e, const std::string& id, const std::string& t) {
  const Json& p = e.payload();
  const std::string admittedAt = textOr(p, "admitted_at", t);
  const std::string admittedBy = textOr(p, "admitted_by", e.actorUserId());
  ensureAdmission(db, id);
  db.prepare(
        "UPDATE admissions SET admission_number = ?, visit_id = ?, patient_id = ?, reason = ?, order_id = ?, "
        "attending_clinician_id = ?, tariff_schedule_id = ?, hmo_scheme_id = ?, deposit_id = ?, "
        "deposit_override_reason = ?, covered = ?, deposit_kobo = ?, admitted_at = ?, admitted_by = ? "
        "WHERE admission_id = ?")
      .bindAll(textOr(p, "admission_number", ""), textOr(p, "visit_id", ""), textOr(p, "patient_id", ""),
               textOr(p, "reason", ""), text(p, "order_id"), text(p, "attending_clinician_id"),
               text(p, "tariff_schedule_id"), text(p, "hmo_scheme_id"), text(p, "deposit_id"),
               text(p, "deposit_override_reason"), flag(p, "covered"), kobo(p, "deposit_kobo").value_or(0),
               admittedAt, admittedBy, id)
      .run();
  // The admission is stored as the stay's first move, at the same time as admitted_at. Without it
  // a stay that was never transferred would have no move, and refreshAdmission would blank its
  // bed.
  upsertMove(db, e, id,
             Move{"admitted", admittedAt, std::nullopt, std::nullopt, textOr(p, "ward_id", ""),
                  textOr(p, "bed_id", ""), std::nullopt, admittedBy});
  refreshAdmission(db, id);
}

// Touches the stay only through its moves: the new ward and bed reach the admission row by way of
// refreshAdmission, and only if this move is the latest.
void transferred(EngineDatabase& db, const EventEnvelope& e, const std::string& id, const std::string& t) {
  const Json& p = e.payload();
  ensureAdmission(db, id);
  upsertMove(db, e, id,
             Move{"transferred", textOr(p, "transferred_at", t), text(p, "from_ward_id"), text(p, "from_bed_id"),
                  textOr(p, "to_ward_id", ""), textOr(p, "to_bed_id", ""), text(p, "reason"),
                  textOr(p, "transferred_by", e.actorUserId())});
  refreshAdmission(db, id);
}

// A missing row and a NULL column both come back empty. The callers treat the two alike: no
// clearance stands yet, or the night is not stored yet.
std::optional<std::string> storedText(EngineDatabase& db, const char* sql, const std::string& id) {
  Statement s = db.prepare(sql);
  s.bind(1, id);
  return s.step() ? s.optText(0) : std::nullopt;
}

// The earliest discharge stands whole, at equal times the smaller event id,
// of every discharge stored for the admission.
void discharged(EngineDatabase& db, const EventEnvelope& e, const std::string& id, const std::string& /*t*/) {
  ensureAdmission(db, id);
  // Pairs compare by time text first and by event id second, so the smallest pair is the discharge
  // that stands. At equal times, id "a1" wins over "b7".
  auto key = [](const EventEnvelope& x) {
    return std::pair{textOr(x.payload(), "discharged_at", payload::timeOf(x)), x.eventId()};
  };
  // The report kept may be another event than the one in hand. Everything written below therefore
  // comes from its payload and its actor, so folding a later discharge writes the earlier one's
  // values again.
  const auto kept = keptReport(
      storedReports(db, e, {"admission.discharged"}, [&](const EventEnvelope& x) { return admissionOf(x) == id; }),
      [&](const EventEnvelope& a, const EventEnvelope& b) { return key(b) < key(a); });
  const Json& p = kept->payload();
  const Json* summary = memberAt(p, "summary");
  // Visit and patient are filled only where still empty. A placeholder thus gets its patient from
  // the discharge, while values an admission has already written are not replaced.
  db.prepare(
        "UPDATE admissions SET visit_id = CASE WHEN visit_id = '' THEN ? ELSE visit_id END, "
        "patient_id = CASE WHEN patient_id = '' THEN ? ELSE patient_id END, discharged_at = ?, outcome = ?, "
        "referred_to = ?, cause_of_death = ?, summary = ?, discharged_by = ? WHERE admission_id = ?")
      .bindAll(textOr(p, "visit_id", ""), textOr(p, "patient_id", ""), key(*kept).first, text(p, "outcome"),
               text(p, "referred_to"), text(p, "cause_of_death"),
               summary != nullptr && summary->is_object() ? dumpJson(*summary) : std::string("{}"),
               textOr(p, "discharged_by", kept->actorUserId()), id)
      .run();
  refreshAdmission(db, id);
}

// A clearance carries no time of its own: its time of record is when the
// patient was cleared. Of two clearances the first written stands, so that
// no device's row hangs on arrival order or on which server time landed
// first; the standing one's own re-application moves it to its server time.
void cleared(EngineDatabase& db, const EventEnvelope& e, const std::string& id, const std::string& t) {
  const Json& p = e.payload();
  ensureAdmission(db, id);
  const std::optional<std::string> standing =
      storedText(db, "SELECT cleared_event_id FROM admissions WHERE admission_id = ?", id);
  // Equality has to pass, as it is the standing clearance applied again with a new time. With "c5"
  // standing, "c3" replaces it, "c9" changes nothing, and "c5" rewrites its own row.
  if (!standing || *standing >= e.eventId()) {
    db.prepare(
          "UPDATE admissions SET cleared_at = ?, balance_kobo = ?, balance_override_reason = ?, cleared_by = ?, "
          "cleared_event_id = ? WHERE admission_id = ?")
        .bindAll(t, kobo(p, "balance_kobo").value_or(0), text(p, "balance_override_reason"),
                 textOr(p, "cleared_by", e.actorUserId()), e.eventId(), id)
        .run();
  }
  refreshAdmission(db, id);
}

// --- Whether a stay's nights are settled for good: discharged, its times
// readable and its nights the nights it owes, each once. A cancelled
// charge is billing's; the hub's pass looks at those stays itself.

void keepNightsSettled(EngineDatabase& db, const std::string& id) {
  NightsTally tally;
  {
    // Nights are read in order and without DISTINCT, so a night stored twice reaches the tally
    // twice and is not hidden from the comparison with the nights owed.
    Statement n = db.prepare("SELECT night FROM bed_nights WHERE admission_id = ? ORDER BY night");
    n.bind(1, id);
    std::vector<std::string> nights;
    while (n.step()) nights.push_back(n.text(0));
    tally = tallyOf(nights);
  }
  bool settled = false;
  Statement s = db.prepare("SELECT admitted_at, discharged_at FROM admissions WHERE admission_id = ?");
  s.bind(1, id);
  // A stay not yet discharged, or a placeholder with an empty admission time, has no full span to
  // compare and stays unsettled.
  if (s.step() && !s.isNull(1) && !s.textView(0).empty()) {
    // A time that does not read leaves settled false. Letting the exception out would make one
    // badly written time fail the whole event.
    try {
      const Instant discharged = parseTime(s.textView(1));
      settled = tallyMatchesSpan(tally, nightSpan(parseTime(s.textView(0)), discharged, discharged));
    } catch (const FormatError&) {
    } catch (const ArgumentError&) {
    }
  }
  // Being settled is recorded as the absence of a row. A later event that changes the times or
  // nights can put the stay back through the insert below.
  if (settled) {
    db.prepare("DELETE FROM unsettled_stays WHERE admission_id = ?").bind(1, id).run();
    return;
  }
  // The tally is stored with the stay, and the conflict branch refreshes it, because an open stay
  // comes through here again with each night charged.
  db.prepare(
        "INSERT INTO unsettled_stays (admission_id, nights, first_night, consecutive) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (admission_id) DO UPDATE SET nights = excluded.nights, first_night = excluded.first_night, "
        "consecutive = excluded.consecutive")
      .bindAll(id, tally.count, tally.first, tally.consecutive)
      .run();
}

// --- Records that name an admission without touching it.

void depositPaid(EngineDatabase& db, const EventEnvelope& e, const std::string& t) {
  // No placeholder is made, because a deposit names no admission here. It stands under its own id,
  // the same deposit_id an admission's payload can carry.
  const Json& p = e.payload();
  rows::upsert(db, AdmissionDeposit{textOr(p, "deposit_id", e.aggregateId()), textOr(p, "patient_id", ""), text(p, "ward_id"), kobo(p, "amount_kobo").value_or(0), textOr(p, "receipt_id", ""), text(p, "receipt_number"), textOr(p, "taken_by", e.actorUserId()), t});
}

// The night's stay, and the stay it stood under before when it is stored
// under another, whose nights it changes.
std::vector<std::string> bedNightCharged(EngineDatabase& db, const EventEnvelope& e, const std::string& id,
                                         const std::string& t) {
  const Json& p = e.payload();
  ensureAdmission(db, id);
  std::vector<std::string> stays{id};
  // This lookup has to come before the upsert, which overwrites the stay stored for the event. If
  // the night was under A1 and now names A2, the result is A2 and A1, and both get a new tally;
  // otherwise A1 would keep counting a night it no longer has.
  if (std::optional<std::string> before =
          storedText(db, "SELECT admission_id FROM bed_nights WHERE event_id = ?", e.eventId());
      before && *before != id) {
    stays.push_back(*before);
  }
  rows::upsert(db, BedNight{e.eventId(), id, textOr(p, "patient_id", ""), textOr(p, "night", ""), textOr(p, "kind", "midnight"), textOr(p, "ward_id", ""), textOr(p, "bed_id", ""), textOr(p, "charge_id", ""), textOr(p, "service_id", ""), kobo(p, "price_kobo").value_or(0), number(p, "hub_epoch"), t});
  return stays;
}

// The key falls back to the event id, so a note without its own id still lands on the same row
// when applied again.
void noteWritten(EngineDatabase& db, const EventEnvelope& e, const std::string& id, const std::string& t) {
  const Json& p = e.payload();
  rows::upsert(db, NursingNote{textOr(p, "note_id", e.eventId()), id, textOr(p, "patient_id", ""), textOr(p, "kind", "note"), text(p, "shift"), textOr(p, "text", ""), textOr(p, "written_by", e.actorUserId()), t});
}

// A missing volume is stored as 0 and so adds nothing to the balance. A missing direction is
// stored as intake.
void fluidRecorded(EngineDatabase& db, const EventEnvelope& e, const std::string& id, const std::string& t) {
  const Json& p = e.payload();
  rows::upsert(db, FluidEntry{textOr(p, "entry_id", e.eventId()), id, textOr(p, "patient_id", ""), textOr(p, "direction", "intake"), textOr(p, "route", "other"), number(p, "volume_ml").value_or(0), text(p, "fluid"), textOr(p, "recorded_at", t), textOr(p, "recorded_by", e.actorUserId())});
}

void doseGiven(EngineDatabase& db, const EventEnvelope& e, const std::string& id, const std::string& t) {
  const Json& p = e.payload();
  rows::upsert(db, DoseRecord{textOr(p, "administration_id", e.eventId()), id, textOr(p, "patient_id", ""), textOr(p, "prescription_id", ""), text(p, "due_at"), flag(p, "given"), textOr(p, "at", t), text(p, "dose"), text(p, "reason_not_given"), text(p, "note"), textOr(p, "given_by", e.actorUserId())});
}

// A rebuild's put-off stays while the projector folds one event of its
// replay; null otherwise.
thread_local PutOffIds* putOffStays = nullptr;

// When the id is taken for later, the tally is left to replayEnds; in every other case it is
// written at once. Handlers call this and not keepNightsSettled, or a replay would recount a
// stay's nights at every event.
void keepSettled(EngineDatabase& db, const std::string& admissionId) {
  if (putOffStays == nullptr || !putOffStays->putOff(admissionId)) keepNightsSettled(db, admissionId);
}

// --- The handlers by event type.

using AdmissionWrite = void (*)(EngineDatabase&, const EventEnvelope&, const std::string&, const std::string&);

// The write for the event's admission at the event's time of record.
template <AdmissionWrite write>
void ofAdmission(EngineDatabase& db, const EventEnvelope& e) {
  // The write is a template argument, so each instance is a plain function of two parameters that
  // fits the handler table.
  write(db, e, admissionOf(e), payload::timeOf(e));
}

// The admission is written first because both later steps read stored rows: the diagnosis codes
// may need the patient it brings, and the tally needs admitted_at.
void onAdmitted(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = admissionOf(e);
  admitted(db, e, id, payload::timeOf(e));
  keepDischargeDiagnosisCodes(db, id);  // it may bring the patient
  keepSettled(db, id);
}

void onDischarged(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = admissionOf(e);
  discharged(db, e, id, payload::timeOf(e));
  keepDischargeDiagnosisCodes(db, id);
  keepSettled(db, id);
}

void onDepositPaid(EngineDatabase& db, const EventEnvelope& e) { depositPaid(db, e, payload::timeOf(e)); }

// Usually one stay, but two when the night has moved from one stay to another.
void onBedNightCharged(EngineDatabase& db, const EventEnvelope& e) {
  for (const std::string& id : bedNightCharged(db, e, admissionOf(e), payload::timeOf(e))) keepSettled(db, id);
}

// Transfers and clearances skip keepSettled, since they change neither a stay's admission and
// discharge times nor its nights. The nursing handlers write only their own tables.
constexpr EventHandler kWardHandlers[] = {
    {"admission.admitted", onAdmitted},
    {"admission.transferred", ofAdmission<transferred>},
    {"admission.discharged", onDischarged},
    {"admission.cleared", ofAdmission<cleared>},
    {"admission.deposit_paid", onDepositPaid},
    {"admission.bed_night_charged", onBedNightCharged},
    {"nursing.note_written", ofAdmission<noteWritten>},
    {"nursing.fluid_recorded", ofAdmission<fluidRecorded>},
    {"nursing.dose_given", ofAdmission<doseGiven>},
};

}  // namespace

void WardProjector::reset(EngineDatabase& db) {
  // Ids still waiting from an unfinished replay refer to rows about to be deleted, so they go too.
  putOff_.drop();
  deleteAllRows(db, {"admissions", "admission_moves", "bed_nights", "admission_deposits", "unsettled_stays",
                     "nursing_notes", "fluid_entries", "dose_records"});
  // Only the discharge codes are the wards' own.
  db.exec("DELETE FROM diagnosis_codes WHERE kind = 'discharge'");
}

void WardProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  // This has to be a named local: its lifetime spans the dispatch, during which the handlers reach
  // putOff_ through the thread-local pointer. A temporary would be gone before the first handler
  // ran.
  const PutOffIds::Folding folding(putOffStays, putOff_);
  dispatchByType(kWardHandlers, db, e);
}

void WardProjector::replayBegins(EngineDatabase& /*db*/) { putOff_.begin(); }

// By now all the replay's rows are in place, so one tally per collected stay gives the final
// answer. It calls keepNightsSettled directly, as nothing is put off any more.
void WardProjector::replayEnds(EngineDatabase& db) {
  putOff_.end([&](const std::string& id) { keepNightsSettled(db, id); });
}

void keepUnsettledStays(EngineDatabase& db) {
  // Clearing first also removes rows for stays that are no longer in admissions, which the loop
  // below would never reach.
  db.exec("DELETE FROM unsettled_stays");
  std::vector<std::string> ids;
  {
    Statement s = db.prepare("SELECT admission_id FROM admissions");
    while (s.step()) ids.push_back(s.text(0));
  }
  // The ids are gathered before this loop, so the read of admissions is over when the writes
  // start. Placeholders are included and come out unsettled.
  for (const std::string& id : ids) keepNightsSettled(db, id);
}

}  // namespace morvanta::wards
