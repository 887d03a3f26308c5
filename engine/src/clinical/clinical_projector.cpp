/*
 * Turns stored clinical events into the rows that the clinical screens read: notes, problems,
 * orders, allergies, medications, vitals, documents and reads. apply() sends an event through a
 * table to its handler, then refreshes the diagnosis codes for a new note or problem. Events may
 * come out of order, or again with a different time of record, so handlers keep placeholder rows
 * and settle conflicts by time and event id. Allergies and medications, which can end and be
 * recorded again, go through foldDeciding(), which may replay events from the log. reset() clears
 * what the handlers wrote before a rebuild.
 */
#include "clinical/clinical_projector.h"

#include <algorithm>
#include <utility>

#include "clinical/clinical_rows.h"
#include "clinical/diagnosis_codes.h"
#include "core/json.h"
#include "events/event_dispatch.h"
#include "events/event_rows.h"
#include "events/stored_reports.h"

namespace morvanta::inline clinical {
namespace {

// The fallback is built by the caller even when the key is present, so it should be a cheap value
// and not a call with side effects.
std::string textOr(const Json& p, std::string_view key, std::string fallback = {}) {
  return textAt(p, key).value_or(std::move(fallback));
}

// A missing key is passed on as a null value, which diagnoses() turns into an empty list; the note
// column is then written as "[]" and stays readable as an array.
std::vector<Json> diagnosesIn(const Json& payload) {
  const Json* given = memberAt(payload, "diagnoses");
  return ClinicalProjector::diagnoses(given != nullptr ? *given : Json());
}

// Whether the event may overwrite an allergy's or medication's clinical
// fields: nothing clinical decided the row yet, it is the event that did,
// or it sorts after that one.
bool decides(const EventEnvelope& e, const std::optional<std::string>& storedTime,
             const std::optional<std::string>& storedEventId) {
  // An event may return with another time of record, so the one that decided the row must pass
  // whatever its time now is. Any other has to sort later: with 10:00 stored, a different event of
  // 09:00 is refused and one of 11:00 accepted.
  if (!storedTime || storedEventId == e.eventId()) return true;
  return ClinicalProjector::laterThan(e.timeOfRecord(), e.eventId(), *storedTime, storedEventId.value_or(""));
}

// An ending (a cancellation, a resolution) replaces another only when its
// event id is the greater, so that every device keeps the same one whatever
// the order, and applying either again changes nothing but times.
bool endingStands(const EventEnvelope& e, const std::optional<std::string>& storedEventId) {
  // With "b" stored, an ending "a" is ignored and "c" takes over. Equality passes as well, so "b"
  // coming back with a new time of record can refresh the time kept on the row.
  return !storedEventId || e.eventId() >= *storedEventId;
}

// The earlier of two first-recorded times, an empty one not counting.
std::string firstRecorded(const std::string& stored, const std::string& time) {
  // The condition groups as (empty or earlier), then picks. Times are compared as text, which
  // relies on them sharing one format: "2024-05-01T08:00" comes before "2024-05-01T09:00".
  return stored.empty() || time < stored ? time : stored;
}

// --- Notes ---

void noteWritten(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = entityId(e, "note_id");
  const std::string& t = e.timeOfRecord();
  std::optional<ClinicalNote> held = rows::find<ClinicalNote>(db, id);
  // A written time marks a real note. A row without one is a placeholder made by noteAmended()
  // when the amendment came first, and that one is still to be filled in.
  if (held && !held->writtenAt.empty()) {
    // The first creating event keeps the row; only its own time may move.
    if (held->writtenEventId == e.eventId() && held->writtenAt != t) {
      ClinicalNotesCompanion().set(&ClinicalNote::writtenAt, t).update(db, id);
    }
    return;
  }
  const std::vector<Json> diagnoses = diagnosesIn(p);
  ClinicalNote n;
  n.noteId = id;
  // The payload wins, and the placeholder's value is used only where the payload has none.
  n.visitId = textOr(p, "visit_id", held ? held->visitId : "");
  n.patientId = textOr(p, "patient_id", held ? held->patientId : "");
  n.presentingComplaint = textOr(p, "presenting_complaint");
  n.history = textOr(p, "history");
  n.examination = textOr(p, "examination");
  n.assessment = textOr(p, "assessment");
  n.plan = textOr(p, "plan");
  n.freeText = textAt(p, "free_text");
  n.templateId = textAt(p, "template_id");
  n.diagnoses = dumpJson(Json(diagnoses));
  n.primaryIcd10 = ClinicalProjector::primaryCodeOf(diagnoses);
  n.writtenBy = textOr(p, "written_by", e.actorUserId());
  n.mdcnNumber = textAt(p, "mdcn_number");
  n.writtenAt = t;
  n.writtenEventId = e.eventId();
  // A placeholder already says "amended" and names its latest amendment. Writing "current" here
  // would lose that, because the amendment is not folded again when the note arrives.
  n.status = held ? held->status : "current";
  if (held) {
    n.latestAmendmentId = held->latestAmendmentId;
    n.amendedAt = held->amendedAt;
  }
  // Takes the later of the two times, so a note that arrives after its amendment does not move the
  // row's update time backwards.
  n.updatedAt = held ? laterTime(held->updatedAt, t) : t;
  rows::upsert(db, n);
}

void noteAmended(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string noteId = entityId(e, "note_id");
  std::optional<std::string> given = textAt(p, "amendment_id");
  // An amendment without an id of its own goes by its event id. The amendmentOf() helper below
  // must apply the same rule, or the id stored on the note would not match its amendment row.
  const std::string amendmentId = given && !given->empty() ? *given : e.eventId();
  const std::string& t = e.timeOfRecord();

  NoteAmendment a;
  a.amendmentId = amendmentId;
  a.noteId = noteId;
  a.amendsEventId = textOr(p, "amends_event_id", e.causationId().value_or(""));
  a.presentingComplaint = textOr(p, "presenting_complaint");
  a.history = textOr(p, "history");
  a.examination = textOr(p, "examination");
  a.assessment = textOr(p, "assessment");
  a.plan = textOr(p, "plan");
  a.freeText = textAt(p, "free_text");
  a.diagnoses = dumpJson(Json(diagnosesIn(p)));
  a.reason = textOr(p, "reason");
  a.amendedBy = textOr(p, "amended_by", e.actorUserId());
  a.mdcnNumber = textAt(p, "mdcn_number");
  a.amendedAt = t;
  a.eventId = e.eventId();
  // The amendment's own row is written whether or not it is the latest, so the history is
  // complete; only the pointer on the note depends on which one wins.
  rows::upsert(db, a);

  // The latest amendment, by time of record and amendment id, of every one
  // stored for the note: an amendment whose time moves decides again.
  auto amendmentOf = [](const EventEnvelope& x) {
    std::optional<std::string> id = textAt(x.payload(), "amendment_id");
    return id && !id->empty() ? *id : x.eventId();
  };
  // Pairs compare by time first and by id only when the times are equal: (10:00, "a2") beats
  // (10:00, "a1"), and (10:05, "a1") beats both.
  auto key = [&](const EventEnvelope& x) { return std::pair{x.timeOfRecord(), amendmentOf(x)}; };
  const auto kept = keptReport(
      storedReports(db, e, {"clinical.note_amended"}, [&](const EventEnvelope& x) { return entityId(x, "note_id") == noteId; }),
      [&](const EventEnvelope& x, const EventEnvelope& y) { return key(x) < key(y); });
  const auto [latestAt, latestId] = key(*kept);

  std::optional<ClinicalNote> note = rows::find<ClinicalNote>(db, noteId);
  if (!note) {
    // The amended note has not arrived. The visit comes from the event's correlation id, and
    // writtenAt is left empty, which is the sign noteWritten() looks for before it fills in the
    // rest.
    ClinicalNote n;
    n.noteId = noteId;
    n.visitId = e.correlationId().value_or("");
    n.diagnoses = "[]";
    n.status = "amended";
    n.latestAmendmentId = latestId;
    n.amendedAt = latestAt;
    n.updatedAt = t;
    rows::upsert(db, n);
    return;
  }
  ClinicalNotesCompanion c;
  c.set(&ClinicalNote::status, "amended").set(&ClinicalNote::updatedAt, laterTime(note->updatedAt, t));
  c.set(&ClinicalNote::latestAmendmentId, latestId).set(&ClinicalNote::amendedAt, latestAt);
  c.update(db, noteId);
}

// --- Problems ---

void problemAdded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = entityId(e, "problem_id");
  const std::string& t = e.timeOfRecord();
  std::optional<Problem> held = rows::find<Problem>(db, id);
  // The first adding event keeps the problem. Its return with a different time of record moves
  // addedAt alone; an adding event with another id changes nothing.
  if (held && !held->addedAt.empty()) {
    if (held->addedEventId == e.eventId() && held->addedAt != t) {
      ProblemsCompanion().set(&Problem::addedAt, t).update(db, id);
    }
    return;
  }
  Problem r;
  r.problemId = id;
  r.patientId = textOr(p, "patient_id", held ? held->patientId : "");
  r.icd10Code = textOr(p, "icd10_code");
  r.term = textOr(p, "term");
  // Without a given date, the problem counts as noted on the day of its time of record, the first
  // ten characters of that time.
  r.notedOn = textOr(p, "noted_on", t.substr(0, 10));
  r.fromNoteId = textAt(p, "from_note_id");
  // When the resolution came first, its status and the resolution fields copied below are kept, so
  // the problem shows as resolved as soon as it is filled in.
  r.status = held ? held->status : "active";
  r.addedAt = t;
  r.addedEventId = e.eventId();
  if (held) {
    r.resolvedOn = held->resolvedOn;
    r.resolvedReason = held->resolvedReason;
    r.resolvedEventId = held->resolvedEventId;
  }
  r.updatedAt = held ? laterTime(held->updatedAt, t) : t;
  rows::upsert(db, r);
}

void problemResolved(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = entityId(e, "problem_id");
  const std::string& t = e.timeOfRecord();
  std::optional<Problem> held = rows::find<Problem>(db, id);
  // Starts from the stored row, so the code, term and added time survive the full-row upsert. With
  // no row it makes a placeholder whose empty addedAt lets problemAdded() complete it later.
  Problem r = held.value_or(Problem{});
  if (!held) {
    r.problemId = id;
    r.patientId = textOr(p, "patient_id");
    r.updatedAt = t;
  }
  // Of two resolutions, the one with the greater event id supplies the date and reason on each
  // device, whichever arrived first. The loser still moves updatedAt below.
  if (!held || endingStands(e, held->resolvedEventId)) {
    r.status = "resolved";
    r.resolvedOn = textAt(p, "resolved_on");
    r.resolvedReason = textAt(p, "reason");
    r.resolvedEventId = e.eventId();
  }
  r.updatedAt = laterTime(r.updatedAt, t);
  rows::upsert(db, r);
}

// --- Orders ---

void orderRaised(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = entityId(e, "order_id");
  const std::string& t = e.timeOfRecord();
  std::optional<ClinicalOrder> held = rows::find<ClinicalOrder>(db, id);
  // The first raise stands; the same raise again at its server time leaves
  // the row alone.
  if (held && !held->raisedAt.empty()) return;
  const Json* detail = memberAt(p, "detail");
  ClinicalOrder o;
  o.orderId = id;
  o.visitId = textOr(p, "visit_id", held ? held->visitId : "");
  o.patientId = textOr(p, "patient_id", held ? held->patientId : "");
  o.kind = textOr(p, "kind");
  // The column always gets an object, "{}" when the event has none, so ClinicalService::detailOf()
  // can parse it.
  o.detail = detail != nullptr && detail->is_object() ? dumpJson(*detail) : "{}";
  o.serviceId = textAt(p, "service_id");
  // If the cancellation was folded first, the placeholder's "cancelled" stands; setting "raised"
  // here would bring a cancelled order back.
  o.status = held ? held->status : "raised";
  o.raisedBy = textOr(p, "raised_by", e.actorUserId());
  // When the clinician raised it, by the writing machine's corrected clock:
  // the hub's stamp is when the order reached it, and the order's time must
  // not move on a sync.
  o.raisedAt = e.deviceTimeCorrected();
  o.raisedEventId = e.eventId();
  o.causationId = e.causationId();
  if (held) {
    o.cancelledAt = held->cancelledAt;
    o.cancelReason = held->cancelReason;
    o.cancelledEventId = held->cancelledEventId;
  }
  // Uses the time of record, unlike raisedAt above, so the two columns of one row can come from
  // different clocks.
  o.updatedAt = held ? laterTime(held->updatedAt, t) : t;
  rows::upsert(db, o);
}

void orderCancelled(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = entityId(e, "order_id");
  const std::string& t = e.timeOfRecord();
  std::optional<ClinicalOrder> held = rows::find<ClinicalOrder>(db, id);
  // An order not yet seen gets a placeholder with an empty raisedAt. That keeps it out of the
  // order lists and lets orderRaised() fill it in later without losing the cancellation.
  ClinicalOrder o = held.value_or(ClinicalOrder{});
  if (!held) {
    o.orderId = id;
    o.visitId = e.correlationId().value_or("");
    o.detail = "{}";
    o.updatedAt = t;
  }
  // The greater event id wins among several cancellations. The same one returning passes too, so
  // cancelledAt follows its new time of record.
  if (!held || endingStands(e, held->cancelledEventId)) {
    o.status = "cancelled";
    o.cancelledAt = t;
    o.cancelReason = textAt(e.payload(), "reason");
    o.cancelledEventId = e.eventId();
  }
  o.updatedAt = laterTime(o.updatedAt, t);
  rows::upsert(db, o);
}

// --- Allergies and medications ---

// A recording's time of first record: the allergy's "noted_at", else the
// time of record.
struct Recording {
  std::string first;
  bool decides;
  // A row no recording has given details yet: a placeholder an ending made,
  // or a row of the registration record.
  bool fills;
};

template <class Row>
Recording recording(const EventEnvelope& e, const std::optional<Row>& held, const std::string& first) {
  // Say a row was recorded at 10:00 and resolved at 12:00. Another recording from 09:00 moves the
  // first time to 09:00 but neither decides nor fills, so the row stays resolved with its details.
  // Had the resolution made the row on its own, the same recording would fill the details and
  // still leave it resolved.
  if (!held) return {first, true, true};
  return {firstRecorded(held->recordedAt, first), decides(e, held->clinicalUpdatedAt, held->clinicalEventId),
          held->source != "consultation" || held->recordedAt.empty()};
}

void allergyRecorded(EngineDatabase& db, const EventEnvelope& e, const std::optional<PatientAllergy>& held) {
  const Json& p = e.payload();
  const std::string patient = textOr(p, "patient_id"), substance = textOr(p, "substance");
  // Patient and substance together are the row's key, so an event lacking either has no row to go
  // to and is dropped.
  if (patient.empty() || substance.empty()) return;
  const std::string& t = e.timeOfRecord();
  const Recording r = recording(e, held, textOr(p, "noted_at", t));

  PatientAllergy a = held.value_or(PatientAllergy{});
  a.patientId = patient;
  a.substance = substance;
  a.recordedAt = r.first;
  // An event that does not decide may still supply the id when the row has none, as with a row
  // that came from registration.
  if (r.decides || !a.allergyId) a.allergyId = textAt(p, "allergy_id");
  // Details are wider than the decision: an older recording may give them to a row that has none
  // from a consultation, without touching its resolution.
  if (r.decides || r.fills) {
    a.reaction = textAt(p, "reaction");
    a.severity = textOr(p, "severity", "mild");
  }
  if (r.decides) {
    // A recording that sorts after the resolution makes the allergy active again. The stamp set
    // with it is what later events are measured against.
    a.resolvedAt.reset();
    a.resolvedReason.reset();
    a.clinicalUpdatedAt = t;
    a.clinicalEventId = e.eventId();
  }
  // From here on the row belongs to the consultation record: `fills` is false for later
  // recordings, and reset() deletes the row instead of only clearing its clinical fields.
  a.source = "consultation";
  rows::upsert(db, a);
}

void medicationRecorded(EngineDatabase& db, const EventEnvelope& e, const std::optional<PatientMedication>& held) {
  const Json& p = e.payload();
  const std::string patient = textOr(p, "patient_id"), drug = textOr(p, "drug");
  if (patient.empty() || drug.empty()) return;
  const std::string& t = e.timeOfRecord();
  // Follows allergyRecorded(), except that a medication's first recorded time is always the time
  // of record, with no date read from the payload.
  const Recording r = recording(e, held, t);

  PatientMedication m = held.value_or(PatientMedication{});
  m.patientId = patient;
  m.medication = drug;
  m.recordedAt = r.first;
  if (r.decides || !m.medicationId) m.medicationId = textAt(p, "medication_id");
  if (r.decides || r.fills) {
    m.dose = textAt(p, "dose");
    m.frequency = textAt(p, "frequency");
    m.route = textAt(p, "route");
    m.startedOn = textAt(p, "started_on");
  }
  // Only a deciding event clears the stop. An older recording that merely fills the details leaves
  // a stopped medication stopped.
  if (r.decides) {
    m.stoppedAt.reset();
    m.stopReason.reset();
    m.clinicalUpdatedAt = t;
    m.clinicalEventId = e.eventId();
  }
  m.source = "consultation";
  rows::upsert(db, m);
}

void allergyResolved(EngineDatabase& db, const EventEnvelope& e, const std::optional<PatientAllergy>& held) {
  const Json& p = e.payload();
  const std::string patient = textOr(p, "patient_id"), substance = textOr(p, "substance");
  if (patient.empty() || substance.empty()) return;
  const std::string& t = e.timeOfRecord();
  // A resolution older than the event that decided the row changes nothing: an allergy recorded
  // again at 11:00 is not ended by a resolution of 10:00 that arrives late.
  if (held && !decides(e, held->clinicalUpdatedAt, held->clinicalEventId)) return;
  PatientAllergy a = held.value_or(PatientAllergy{});
  // The resolution came before its recording. recordedAt is left empty, which makes the first
  // recording to arrive fill in the reaction and severity over this provisional "mild".
  if (!held) {
    a.patientId = patient;
    a.substance = substance;
    a.severity = "mild";
    a.allergyId = textAt(p, "allergy_id");
    a.source = "consultation";
  }
  // `source` is left alone on a row that already existed, so a registration row ended here is kept
  // by reset(), which only undoes the ending.
  a.resolvedAt = t;
  a.resolvedReason = textAt(p, "reason");
  a.clinicalUpdatedAt = t;
  a.clinicalEventId = e.eventId();
  rows::upsert(db, a);
}

void medicationStopped(EngineDatabase& db, const EventEnvelope& e, const std::optional<PatientMedication>& held) {
  const Json& p = e.payload();
  const std::string patient = textOr(p, "patient_id"), drug = textOr(p, "drug");
  if (patient.empty() || drug.empty()) return;
  const std::string& t = e.timeOfRecord();
  // The same rule as for allergies: a stop must sort after the event that decided the row, or be
  // that event itself.
  if (held && !decides(e, held->clinicalUpdatedAt, held->clinicalEventId)) return;
  PatientMedication m = held.value_or(PatientMedication{});
  // Placeholder for a stop that arrived first; the empty recordedAt lets medicationRecorded()
  // supply the dose, frequency and route later.
  if (!held) {
    m.patientId = patient;
    m.medication = drug;
    m.medicationId = textAt(p, "medication_id");
    m.source = "consultation";
  }
  m.stoppedAt = t;
  m.stopReason = textAt(p, "reason");
  m.clinicalUpdatedAt = t;
  m.clinicalEventId = e.eventId();
  rows::upsert(db, m);
}

// The recording and the ending of an allergy or a medication, and the
// payload key that names it beside the patient.
template <class Row>
struct Lifecycle {
  // Lets foldDeciding() serve both row types. The two event types must be those that handlers()
  // routes to it, and `key` becomes part of the SQL text there, so it has to stay a plain literal
  // name.
  const char* recordedType;
  void (*recorded)(EngineDatabase&, const EventEnvelope&, const std::optional<Row>&);
  const char* endedType;
  void (*ended)(EngineDatabase&, const EventEnvelope&, const std::optional<Row>&);
  const char* key;
};

const Lifecycle<PatientAllergy> kAllergyLifecycle{"clinical.allergy_recorded", allergyRecorded,
                                                  "clinical.allergy_resolved", allergyResolved, "substance"};
const Lifecycle<PatientMedication> kMedicationLifecycle{"clinical.medication_recorded", medicationRecorded,
                                                        "clinical.medication_stopped", medicationStopped, "drug"};

// Uses the same comparison as decides(), so the order in which events are folded again agrees with
// the rule that lets each one overwrite the last.
bool sortsAfter(const EventEnvelope& a, const EventEnvelope& b) {
  return ClinicalProjector::laterThan(a.timeOfRecord(), a.eventId(), b.timeOfRecord(), b.eventId());
}

// Folds `e`. When it had decided the row's clinical fields and its time of
// record has moved earlier, events of the same allergy or medication that it
// outranked may now sort after it: those are folded again, oldest first, as
// a replay in time order would fold them. Only such a move reads the log.
template <class Row>
void foldDeciding(EngineDatabase& db, const EventEnvelope& e, const Lifecycle<Row>& l) {
  // A resolution decides at 10:05, and a recording of 10:03 is therefore passed over. The
  // resolution then returns with 10:01 as its time of record. The recording now sorts after it, so
  // it is folded again and the allergy is active, as it would be had the events come in time
  // order.
  const Json& p = e.payload();
  const std::string patient = textOr(p, "patient_id"), key = textOr(p, l.key);
  if (patient.empty() || key.empty()) return;
  auto fold = [&](const EventEnvelope& x, const std::optional<Row>& held) {
    (x.eventType() == l.recordedType ? l.recorded : l.ended)(db, x, held);
  };
  // Read before folding, because the fold overwrites clinicalUpdatedAt with the new time and the
  // move could no longer be seen.
  const std::optional<Row> held = rows::find<Row>(db, patient, key);
  // The event id is the same on both sides, so only the times can make the stored stamp the later
  // one.
  const bool movedEarlier = held && held->clinicalEventId == e.eventId() && held->clinicalUpdatedAt &&
                            ClinicalProjector::laterThan(*held->clinicalUpdatedAt, e.eventId(), e.timeOfRecord(), e.eventId());
  fold(e, held);
  if (!movedEarlier) return;
  Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                           " FROM events WHERE event_type IN (?, ?) AND event_id <> ? "
                           "AND json_extract(payload, '$.patient_id') = ? AND json_extract(payload, '$." + l.key + "') = ?");
  // Bound in the order of the placeholders: the two event types, the event to leave out, the
  // patient, and the value under the payload key.
  s.bindAll(std::string(l.recordedType), std::string(l.endedType), e.eventId(), patient, key);
  std::vector<EventEnvelope> later;
  while (s.step()) {
    EventEnvelope other = EventStoreRows::currentFromStatement(s);
    if (sortsAfter(other, e)) later.push_back(std::move(other));
  }
  // The arguments are swapped on purpose: sortsAfter(b, a) puts the earlier event first, so the
  // latest is folded last and its decision stands.
  std::sort(later.begin(), later.end(), [](const EventEnvelope& a, const EventEnvelope& b) { return sortsAfter(b, a); });
  // The row is read again for each event, since the previous fold may have changed the stamp that
  // decides() compares with.
  for (const EventEnvelope& other : later) fold(other, rows::find<Row>(db, patient, key));
}

// Recordings and resolutions share this entry, because either kind can be the one that decided the
// row and then moved earlier.
void allergyEvent(EngineDatabase& db, const EventEnvelope& e) { foldDeciding<PatientAllergy>(db, e, kAllergyLifecycle); }

void medicationEvent(EngineDatabase& db, const EventEnvelope& e) {
  foldDeciding<PatientMedication>(db, e, kMedicationLifecycle);
}

// --- Readings, documents, reads ---

void vitalsRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  static const Json kNone = Json::object();
  const Json* given = memberAt(p, "vitals");
  const Json& readings = given != nullptr && given->is_object() ? *given : kNone;
  Vital v;
  v.eventId = e.eventId();
  v.visitId = textOr(p, "visit_id");
  // Prefers the time the reading was taken, as the payload gives it, over the event's time of
  // record.
  v.recordedAt = textOr(p, "recorded_at", e.timeOfRecord());
  v.recordedBy = textOr(p, "recorded_by", e.actorUserId());
  // Marks the row as written from here, so that reset() removes these vitals and leaves those from
  // other sources.
  v.source = "consultation";
  v.systolic = wholeNumberAt(readings, "systolic");
  v.diastolic = wholeNumberAt(readings, "diastolic");
  v.pulse = wholeNumberAt(readings, "pulse");
  v.temperatureTenths = wholeNumberAt(readings, "temperature_c");
  v.respiratoryRate = wholeNumberAt(readings, "respiratory_rate");
  v.spo2 = wholeNumberAt(readings, "spo2");
  v.weightG = wholeNumberAt(readings, "weight_g");
  v.heightMm = wholeNumberAt(readings, "height_mm");
  v.notes = textAt(p, "notes");
  rows::upsert(db, v);
}

void documentAttached(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  PatientDocument d;
  d.documentId = entityId(e, "document_id");
  d.patientId = textOr(p, "patient_id");
  d.visitId = textAt(p, "visit_id");
  d.kind = textOr(p, "kind", "other");
  d.title = textOr(p, "title");
  // The file's hash comes from the payload, or else from the event's first blob reference, or is
  // empty when there is neither.
  d.blobSha256 = textOr(p, "blob", e.blobRefs().empty() ? "" : e.blobRefs().front());
  d.mediaType = textOr(p, "media_type", "application/octet-stream");
  d.uploadedBy = textOr(p, "uploaded_by", e.actorUserId());
  d.uploadedAt = e.timeOfRecord();
  d.eventId = e.eventId();
  rows::upsert(db, d);
}

void recordRead(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const Json* glass = memberAt(p, "break_glass");
  ClinicalRead r;
  r.eventId = e.eventId();
  r.patientId = textOr(p, "patient_id");
  r.visitId = textAt(p, "visit_id");
  r.what = textOr(p, "what", "summary");
  r.readBy = textOr(p, "read_by", e.actorUserId());
  // Only a JSON boolean true counts. A text "true", a number or a missing key all record an
  // ordinary read.
  r.breakGlass = glass != nullptr && glass->is_boolean() && glass->get<bool>();
  r.reason = textAt(p, "reason");
  r.readAt = e.timeOfRecord();
  rows::upsert(db, r);
}

// Built once and shared. Allergy and medication types point at the folding entries and not at the
// plain handlers; wiring allergyRecorded() in directly would skip the replay after a time moves.
const std::vector<EventHandler>& handlers() {
  static const std::vector<EventHandler> kHandlers = {
      {"clinical.vitals_recorded", vitalsRecorded},
      {"clinical.allergy_recorded", allergyEvent},
      {"clinical.allergy_resolved", allergyEvent},
      {"clinical.medication_recorded", medicationEvent},
      {"clinical.medication_stopped", medicationEvent},
      {"clinical.note_written", noteWritten},
      {"clinical.note_amended", noteAmended},
      {"clinical.problem_added", problemAdded},
      {"clinical.problem_resolved", problemResolved},
      {"clinical.order_raised", orderRaised},
      {"clinical.order_cancelled", orderCancelled},
      {"clinical.document_attached", documentAttached},
      {"clinical.record_read", recordRead},
  };
  return kHandlers;
}

}  // namespace

// The one ordering for allergy and medication events, used for the decision, for spotting a moved
// time and for sorting the replay. Changing it for one of these alone would make the result depend
// on arrival order.
bool ClinicalProjector::laterThan(const std::string& timeA, const std::string& idA, const std::string& timeB,
                                  const std::string& idB) {
  return laterStamp(timeA, idA, timeB, idB);
}

// Reduces each entry to three keys, so the stored column has one shape. {"icd10_code": "I10",
// "primary": "yes", "note": "x"} becomes code "I10", an empty term and primary false. Entries that
// are not objects are skipped, and the order is kept.
std::vector<Json> ClinicalProjector::diagnoses(const Json& value) {
  std::vector<Json> out;
  if (!value.is_array()) return out;
  for (const Json& d : value) {
    if (!d.is_object()) continue;
    const Json* primary = memberAt(d, "primary");
    Json item = Json::object();
    item["icd10_code"] = textAt(d, "icd10_code").value_or("");
    item["term"] = textAt(d, "term").value_or("");
    item["primary"] = primary != nullptr && primary->is_boolean() && primary->get<bool>();
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<Json> ClinicalProjector::diagnosesOf(const std::string& column) {
  std::vector<Json> out;
  // Reads back what diagnoses() produced and noteWritten() stored, so entries are returned as they
  // are, without being reduced to three keys again.
  if (column.empty()) return out;
  const Json value = parseJson(column);
  if (!value.is_array()) return out;
  for (const Json& d : value) {
    if (d.is_object()) out.push_back(d);
  }
  return out;
}

// Takes the first entry flagged as primary, else the first of the list: with A unflagged and B
// flagged the answer is B, with neither flagged it is A. An empty list gives no value, while a
// chosen entry without a code gives an empty text.
std::optional<std::string> ClinicalProjector::primaryCodeOf(const std::vector<Json>& diagnoses) {
  if (diagnoses.empty()) return std::nullopt;
  for (const Json& d : diagnoses) {
    const Json* primary = memberAt(d, "primary");
    if (primary != nullptr && primary->is_boolean() && primary->get<bool>()) return textAt(d, "icd10_code").value_or("");
  }
  return textAt(diagnoses.front(), "icd10_code").value_or("");
}

// Tables that only this projector's events fill are emptied; shared ones lose only the rows or
// fields written from here. An allergy or medication from another source survives, and the ending
// with its stamp is cleared. A stamp left behind would make decides() refuse older events during
// the replay.
void ClinicalProjector::reset(EngineDatabase& db) {
  db.exec(
      "DELETE FROM clinical_notes; DELETE FROM note_amendments; DELETE FROM problems; DELETE FROM orders; "
      "DELETE FROM patient_documents; DELETE FROM clinical_reads; "
      "DELETE FROM diagnosis_codes WHERE kind IN ('note', 'problem'); "
      "DELETE FROM vitals WHERE source = 'consultation'; "
      "DELETE FROM patient_allergies WHERE source = 'consultation'; "
      "UPDATE patient_allergies SET resolved_at = NULL, resolved_reason = NULL, clinical_updated_at = NULL, "
      "clinical_event_id = NULL WHERE clinical_updated_at IS NOT NULL; "
      "DELETE FROM patient_medications WHERE source = 'consultation'; "
      "UPDATE patient_medications SET stopped_at = NULL, stop_reason = NULL, clinical_updated_at = NULL, "
      "clinical_event_id = NULL WHERE clinical_updated_at IS NOT NULL");
}

void ClinicalProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  // The handler must run first: the code-keeping calls below receive only an id, so they depend on
  // the row it has just stored.
  dispatchByType(handlers(), db, envelope);
  // Only these write a note's or a problem's codes, patient or time.
  const std::string& type = envelope.eventType();
  if (type == "clinical.note_written") {
    keepNoteDiagnosisCodes(db, entityId(envelope, "note_id"));
  } else if (type == "clinical.problem_added") {
    keepProblemDiagnosisCodes(db, entityId(envelope, "problem_id"));
  }
}

}  // namespace morvanta::clinical
