#include "visits/visit_projector.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "clinical/clinical_rows.h"
#include "core/json.h"
#include "events/put_off.h"
#include "events/stored_reports.h"
#include "events/upcasters.h"
#include "visits/visit_report_lines.h"
#include "visits/visit_rows.h"
#include "visits/visit_vocabulary.h"

namespace morvanta::inline visits {
namespace {

bool later(const std::string& timeA, const std::string& idA, const std::string& timeB, const std::string& idB) {
  return laterStamp(timeA, idA, timeB, idB);
}

// The visits whose report lines the event being folded changes, written
// again once it is folded; null while a replay leaves them to its end.
thread_local std::set<std::string>* linesDue = nullptr;

void linesOfVisitChanged(const std::string& visitId) {
  if (linesDue != nullptr && !visitId.empty()) linesDue->insert(visitId);
}

// --- Visits ---

void visitPlaceholder(EngineDatabase& db, const std::string& visitId, const std::string& time) {
  Visit v;
  v.visitId = visitId;
  v.status = "registered";
  v.updatedAt = time;
  if (rows::insertIfAbsent(db, v)) linesOfVisitChanged(visitId);
}

struct Completion {
  std::string at;
  std::string eventId;
  std::optional<std::string> outcome;
  std::optional<std::string> cancelReason;
};

// The only way a visit's status changes once its row exists: upwards by
// rank, and among the closing statuses to the latest completion.
void advance(EngineDatabase& db, const std::string& visitId, const std::string& status, const std::string& time,
             const Completion* completion = nullptr, const std::optional<std::string>* triageCategory = nullptr) {
  std::optional<Visit> row = rows::find<Visit>(db, visitId);
  if (!row) return;
  const int current = visitStatusRank(row->status);
  const int next = visitStatusRank(status);
  const bool terminal = next == 4;
  // A completion comes decided among every stored ending of the visit.
  const bool wins = next > current || (terminal && completion);
  row->updatedAt = laterTime(row->updatedAt, time);
  if (wins) row->status = status;
  if (terminal && wins && completion) {
    row->completedAt = completion->at;
    row->completedEventId = completion->eventId;
    row->outcome = completion->outcome;
    row->cancelReason = completion->cancelReason;
  }
  if (triageCategory) row->triageCategory = *triageCategory;
  rows::upsert(db, *row);
  linesOfVisitChanged(visitId);
}

// The patient's first visit, other than `exceptVisit`, opened after `after`.
// The few candidates are compared here: an ORDER BY would sort them in a
// temporary b-tree, whose allocations cost more than the query.
std::optional<std::string> firstVisitAfter(EngineDatabase& db, const std::string& patientId,
                                           const std::string& exceptVisit, const std::string& after) {
  Statement s = db.prepare("SELECT visit_id, opened_at FROM visits WHERE patient_id = ? AND opened_at > ? AND visit_id <> ?");
  s.bindAll(patientId, after, exceptVisit);
  std::optional<std::string> first, firstAt;
  while (s.step()) {
    std::string at = s.text(1), id = s.text(0);
    if (!first || later(*firstAt, *first, at, id)) {
      first = std::move(id);
      firstAt = std::move(at);
    }
  }
  return first;
}

// A recall is satisfied by the patient's first visit opened after it was
// set, as the times of record stand now. Worked out again for each of the
// patient's recalls on other visits whenever an opening is folded, so that
// two visits arriving in either order end the same, and a visit whose time
// moves before the recall no longer satisfies it.
void satisfyRecalls(EngineDatabase& db, const std::string& patientId, const std::string& visitId) {
  if (patientId.empty()) return;
  std::vector<Recall> recalls;
  {
    Statement s = db.prepare(Recall::table().select() + " WHERE patient_id = ? AND visit_id <> ?");
    s.bindAll(patientId, visitId);
    recalls = rows::readAll<Recall>(s);
  }
  for (Recall& r : recalls) {
    std::optional<std::string> first = firstVisitAfter(db, patientId, r.visitId, r.setAt);
    if (first == r.satisfiedByVisitId) continue;
    r.satisfiedByVisitId = std::move(first);
    rows::upsert(db, r);
  }
}

void visitOpened(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = entityId(e, "visit_id");
  const std::string& t = e.timeOfRecord();
  const std::string device = textAt(p, "opened_at_device").value_or(e.deviceId());
  std::optional<Visit> row = rows::find<Visit>(db, id);

  if (row && !row->openedAt.empty()) {
    bool moved = false;
    if (row->openedEventId == e.eventId() && row->openedAt != t) {
      row->openedAt = t;  // the same event, applied again at its new time of record
      moved = true;
    }
    // Of several openings of one visit, the smallest event id defines it.
    if (!row->openedEventId.empty() && e.eventId() < row->openedEventId) {
      row->openedAt = t;
      row->openedAtDevice = device;
      row->openedEventId = e.eventId();
      moved = true;
    }
    if (moved) {
      row->updatedAt = laterTime(row->updatedAt, t);
      rows::upsert(db, *row);
      linesOfVisitChanged(id);
      satisfyRecalls(db, row->patientId, id);
    }
    return;
  }

  Visit v;
  v.visitId = id;
  v.patientId = textAt(p, "patient_id").value_or(row ? row->patientId : "");
  v.type = textAt(p, "type").value_or("outpatient");
  v.status = row ? row->status : "registered";
  v.departmentCode = textAt(p, "department_code").value_or("");
  v.tariffScheduleId = textAt(p, "tariff_schedule_id");
  v.hmoSchemeId = textAt(p, "hmo_scheme_id");
  v.hmoEnrolleeNumber = textAt(p, "hmo_enrollee_number");
  v.openedAt = t;
  v.openedAtDevice = device;
  v.openedEventId = e.eventId();
  v.updatedAt = row ? laterTime(row->updatedAt, t) : t;
  if (row) {
    v.triageCategory = row->triageCategory;
    v.completedAt = row->completedAt;
    v.completedEventId = row->completedEventId;
    v.outcome = row->outcome;
    v.cancelReason = row->cancelReason;
  }
  rows::upsert(db, v);
  linesOfVisitChanged(id);
  satisfyRecalls(db, v.patientId, id);
}

struct Triage {
  std::string category;
  std::string recordedAt;
};

// The visit's latest triage reading, picked here rather than by a sort.
std::optional<Triage> latestTriage(EngineDatabase& db, const std::string& visitId) {
  Statement s = db.prepare("SELECT category, recorded_at, event_id FROM vitals WHERE visit_id = ? AND source = 'triage'");
  s.bind(1, visitId);
  std::optional<Triage> latest;
  std::string latestEventId;
  while (s.step()) {
    std::string at = s.text(1), eventId = s.text(2);
    if (!latest || later(at, eventId, latest->recordedAt, latestEventId)) {
      latest = Triage{s.text(0), std::move(at)};
      latestEventId = std::move(eventId);
    }
  }
  return latest;
}

void refreshEntry(EngineDatabase& db, const std::string& entryId);

// A rebuild's put-off queue entries while the projector folds one event of
// its replay; null otherwise.
thread_local PutOffIds* putOffEntries = nullptr;

// An entry is derived from its own stored events, its visit and the visit's
// triage alone. The handlers read back only its link to its visit, which
// only its entering sets: an entering is worked out at once, and a replay
// may work out the rest once, at its end.
void refreshEntryOrPutOff(EngineDatabase& db, const std::string& entryId) {
  if (putOffEntries == nullptr || !putOffEntries->putOff(entryId)) refreshEntry(db, entryId);
}

void refreshEntriesOf(EngineDatabase& db, const std::string& visitId) {
  std::vector<std::string> ids;
  {
    Statement s = db.prepare("SELECT entry_id FROM queue_entries WHERE visit_id = ?");
    s.bind(1, visitId);
    while (s.step()) ids.push_back(s.text(0));
  }
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids) refreshEntryOrPutOff(db, id);
}

void visitTriaged(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = entityId(e, "visit_id");
  const std::string& t = e.timeOfRecord();
  visitPlaceholder(db, id, t);

  static const Json kNone = Json::object();
  const Json* given = memberAt(p, "vitals");
  const Json& readings = given != nullptr && given->is_object() ? *given : kNone;
  Vital v;
  v.eventId = e.eventId();
  v.visitId = id;
  v.recordedAt = t;
  v.recordedBy = e.actorUserId();
  v.category = textAt(p, "category").value_or("standard");
  v.source = "triage";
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

  const std::optional<std::string> category = latestTriage(db, id)->category;
  advance(db, id, "triaged", t, nullptr, &category);
  refreshEntriesOf(db, id);
}

// The latest ending of the visit, by time of record and event id, of every
// one stored: an ending whose time moves decides again.
void visitEnded(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = entityId(e, "visit_id");
  visitPlaceholder(db, id, e.timeOfRecord());
  auto key = [](const EventEnvelope& x) { return std::pair{x.timeOfRecord(), x.eventId()}; };
  const auto kept = keptReport(
      storedReports(db, e, {"visit.completed", "visit.cancelled"},
                    [&](const EventEnvelope& x) { return entityId(x, "visit_id") == id; }),
      [&](const EventEnvelope& a, const EventEnvelope& b) { return key(a) < key(b); });
  const Json& p = kept->payload();
  const std::string& t = kept->timeOfRecord();
  if (kept->eventType() == "visit.cancelled") {
    Completion c{t, kept->eventId(), std::nullopt, textAt(p, "reason")};
    advance(db, id, "cancelled", t, &c);
  } else {
    const std::string outcome = textAt(p, "outcome").value_or("completed");
    Completion c{t, kept->eventId(), outcome, std::nullopt};
    advance(db, id, statusForOutcome(outcome), t, &c);
  }
  refreshEntriesOf(db, id);
}

// --- Queue entries ---

// One stored event of an entry, its payload read only when it is kept.
struct EntryEvent {
  std::string eventId;
  std::string type;
  std::int64_t schemaVersion = 0;
  std::string payloadText;
  std::string time;

  Json payload() const {
    const Upcasters& upcasters = Upcasters::builtIn();
    Json p = parseJson(payloadText);
    if (schemaVersion < upcasters.latestVersion(type)) p = upcasters.payloadAt(type, schemaVersion, p);
    return p;
  }
};

void keepEarliest(std::optional<EntryEvent>& kept, const EntryEvent& e) {
  if (!kept || later(kept->time, kept->eventId, e.time, e.eventId)) kept = e;
}

void keepLatest(std::optional<EntryEvent>& kept, const EntryEvent& e) {
  if (!kept || later(e.time, e.eventId, kept->time, kept->eventId)) kept = e;
}

// The entry derived from all of its stored events, whatever order they came in.
void refreshEntry(EngineDatabase& db, const std::string& entryId) {
  std::string latestTime;
  std::optional<EntryEvent> entering, called, inRoom, ending;
  {
    Statement s = db.prepare(
        "SELECT event_id, event_type, schema_version, payload, COALESCE(server_time, device_time_corrected) "
        "FROM events WHERE aggregate_type = 'queue' AND aggregate_id = ?");
    s.bind(1, entryId);
    while (s.step()) {
      EntryEvent e{s.text(0), s.text(1), s.int64(2), s.text(3), s.text(4)};
      latestTime = std::max(latestTime, e.time);
      if (e.type == "queue.entered") keepEarliest(entering, e);
      else if (e.type == "queue.called") keepLatest(called, e);
      else if (e.type == "queue.in_room") keepLatest(inRoom, e);
      else if (e.type == "queue.done" || e.type == "queue.transferred" || e.type == "queue.left") keepLatest(ending, e);
    }
  }
  std::optional<QueueEntry> row = rows::find<QueueEntry>(db, entryId);
  if (!row && !entering && !called && !inRoom && !ending) return;

  const Json enteringPayload = entering ? entering->payload() : Json::object();
  QueueEntry q;
  q.entryId = entryId;
  q.enteredAt = entering ? entering->time : "";
  q.enteredEventId = entering ? entering->eventId : "";
  q.visitId = textAt(enteringPayload, "visit_id").value_or(row ? row->visitId : "");
  const std::optional<Visit> visit = q.visitId.empty() ? std::nullopt : rows::find<Visit>(db, q.visitId);

  if (ending) {
    const Json p = ending->payload();
    q.status = ending->type.substr(std::string_view("queue.").size());
    q.doneAt = ending->time;
    q.endedEventId = ending->eventId;
    q.transferredTo = textAt(p, "new_entry_id");
    q.leftReason = textAt(p, "reason");
  } else if (visit && VisitProjector::isTerminalVisit(visit->status) && visit->completedAt &&
             !(*visit->completedAt < q.enteredAt)) {
    // Ended by its visit's completion, unless it was entered after that.
    q.status = visit->status == "cancelled" ? "left" : "done";
    q.doneAt = visit->completedAt;
    q.endedEventId = visit->completedEventId;
    q.leftReason = visit->cancelReason;
  } else {
    q.status = inRoom ? "in_room" : called ? "called" : "waiting";
  }

  std::string priority = textAt(enteringPayload, "priority").value_or(row ? row->priority : "standard");
  if (!q.visitId.empty()) {
    // Only the visit's latest triage counts, and only while the entry was
    // open: it makes the entry more urgent than it was entered, never less.
    std::optional<Triage> triage = latestTriage(db, q.visitId);
    if (triage && (!q.doneAt || !(triage->recordedAt > *q.doneAt)) &&
        priorityRank(triage->category) < priorityRank(priority)) {
      priority = triage->category;
      latestTime = std::max(latestTime, triage->recordedAt);
    }
  }
  q.priority = priority;

  if (entering) {
    q.patientId = textAt(enteringPayload, "patient_id").value_or("");
    q.ticketNumber = textAt(enteringPayload, "ticket_number").value_or("");
    q.departmentCode = textAt(enteringPayload, "department_code").value_or("");
  } else if (row) {
    q.patientId = row->patientId;
    q.ticketNumber = row->ticketNumber;
    q.departmentCode = row->departmentCode;
  }
  if (called) {
    q.calledAt = called->time;
    q.calledEventId = called->eventId;
    q.room = textAt(called->payload(), "room");
  }
  if (inRoom) q.inRoomAt = inRoom->time;
  q.updatedAt = std::max(latestTime, q.enteredAt);
  rows::upsert(db, q);
  // An entry whose entering moved it to another visit leaves its old one.
  if (row && row->visitId != q.visitId) linesOfVisitChanged(row->visitId);
  linesOfVisitChanged(q.visitId);
}

// In a replay every event of the log is already stored, so an entering, too,
// can be worked out at the end with the rest of its entry's events. Nothing
// folded in between needs the entry's row: the latest time in the room,
// found among those events, puts the visit in consultation now, so the
// in-room events that follow, finding no row, have nothing left to add. An
// entry entered more than once, or whose entering leaves its visit or its
// priority to what the row held before, is worked out at once, as outside a
// replay, so that it ends the same. True when put off.
bool putOffEntering(EngineDatabase& db, const EventEnvelope& e, const std::string& entryId) {
  if (putOffEntries == nullptr) return false;
  const std::optional<std::string> visitId = textAt(e.payload(), "visit_id");
  if (!visitId || visitId->empty() || !textAt(e.payload(), "priority")) return false;
  std::optional<std::string> inRoomAt, inRoomEventId;
  {
    Statement s = db.prepare(
        "SELECT event_id, event_type, COALESCE(server_time, device_time_corrected) FROM events "
        "WHERE aggregate_type = 'queue' AND aggregate_id = ?");
    s.bind(1, entryId);
    bool thisEntering = false;
    while (s.step()) {
      const std::string_view type = s.textView(1);
      if (type == "queue.entered") {
        if (thisEntering || s.textView(0) != e.eventId()) return false;
        thisEntering = true;
      } else if (type == "queue.in_room") {
        std::string time = s.text(2), id = s.text(0);
        if (!inRoomAt || later(time, id, *inRoomAt, *inRoomEventId)) {
          inRoomAt = std::move(time);
          inRoomEventId = std::move(id);
        }
      }
    }
    if (!thisEntering) return false;
  }
  putOffEntries->putOff(entryId);
  if (inRoomAt) {
    visitPlaceholder(db, *visitId, *inRoomAt);
    advance(db, *visitId, "in_consultation", *inRoomAt);
  }
  return true;
}

void queueEvent(EngineDatabase& db, const EventEnvelope& e) {
  const std::string entryId = entityId(e, "entry_id");
  const std::string& t = e.timeOfRecord();
  const bool entered = e.eventType() == "queue.entered";
  if (entered) {
    std::optional<std::string> visitId = textAt(e.payload(), "visit_id");
    if (visitId && !visitId->empty()) {
      visitPlaceholder(db, *visitId, t);
      advance(db, *visitId, "queued", t);
    }
  }
  if (entered && putOffEntering(db, e, entryId)) return;
  if (entered) {
    if (putOffEntries != nullptr) putOffEntries->takeBack(entryId);
    refreshEntry(db, entryId);
  } else {
    refreshEntryOrPutOff(db, entryId);
  }
  if (!entered && e.eventType() != "queue.in_room") return;
  // The patient in the room puts the visit in consultation, also when the
  // in-room event came before the entry it belongs to. An in-room event's
  // own time is the one taken, so its entry's row need not be worked out yet.
  std::optional<QueueEntry> row = rows::find<QueueEntry>(db, entryId);
  if (!row || row->visitId.empty() || (entered && !row->inRoomAt)) return;
  const std::string at = entered ? *row->inRoomAt : t;
  visitPlaceholder(db, row->visitId, at);
  advance(db, row->visitId, "in_consultation", at);
}

// --- Recalls ---

// The latest recall set on the visit stands, by time of record and event
// id, of every one stored.
void recallSet(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = entityId(e, "visit_id");
  auto key = [](const EventEnvelope& x) { return std::pair{x.timeOfRecord(), x.eventId()}; };
  const auto kept = keptReport(
      storedReports(db, e, {"visit.recall_set"}, [&](const EventEnvelope& x) { return entityId(x, "visit_id") == id; }),
      [&](const EventEnvelope& a, const EventEnvelope& b) { return key(a) < key(b); });
  const Json& p = kept->payload();
  const std::string& t = kept->timeOfRecord();
  const std::string patientId = textAt(p, "patient_id").value_or("");
  // Satisfied only by a visit after its own time as it stands now.
  Recall r{id, patientId, textAt(p, "recall_on").value_or(""), textAt(p, "reason").value_or(""), t, kept->eventId(),
           firstVisitAfter(db, patientId, id, t)};
  rows::upsert(db, r);
}

// --- Appointments ---

void appointmentBooked(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = entityId(e, "appointment_id");
  const std::string& t = e.timeOfRecord();
  std::optional<Appointment> row = rows::find<Appointment>(db, id);

  if (row && !row->bookedAt.empty()) {
    // Another booking of an appointment already booked changes nothing.
    if (row->bookedEventId == e.eventId() && row->bookedAt != t) {
      row->bookedAt = t;
      if (row->updatedEventId == e.eventId()) row->updatedAt = t;
      rows::upsert(db, *row);
    }
    return;
  }

  Appointment a;
  a.appointmentId = id;
  a.patientId = textAt(p, "patient_id").value_or("");
  a.clinicianUserId = textAt(p, "clinician_user_id");
  a.resource = textAt(p, "resource");
  a.durationMinutes = wholeNumberAt(p, "duration_minutes").value_or(15);
  a.type = textAt(p, "type").value_or("");
  a.notes = textAt(p, "notes");
  a.bookedAt = t;
  a.bookedEventId = e.eventId();
  if (row) {
    // A placeholder holds a change that came before the booking. It keeps
    // its status, start and stamp whatever the times, as the change would
    // have had applied after the booking: the first change after a booking
    // always applies.
    a.status = row->status;
    a.startsAt = !row->startsAt.empty() ? row->startsAt : textAt(p, "starts_at").value_or("");
    a.visitId = row->visitId;
    a.updatedAt = row->updatedAt;
    a.updatedEventId = row->updatedEventId;
  } else {
    a.status = "scheduled";
    a.startsAt = textAt(p, "starts_at").value_or("");
    a.updatedAt = t;
    a.updatedEventId = e.eventId();
  }
  rows::upsert(db, a);
}

const char* appointmentStatusAfter(const std::string& type) {
  if (type == "appointment.confirmed") return "confirmed";
  if (type == "appointment.arrived") return "arrived";
  if (type == "appointment.cancelled" || type == "appointment.cancelled_by_patient") return "cancelled";
  if (type == "appointment.no_show") return "no_show";
  return "scheduled";
}

// The status is the latest change's, by time of record and event id, of
// every change stored for the appointment.
void appointmentChanged(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = entityId(e, "appointment_id");
  auto key = [](const EventEnvelope& x) { return std::pair{x.timeOfRecord(), x.eventId()}; };
  const auto kept = keptReport(
      storedReports(db, e,
                    {"appointment.confirmed", "appointment.arrived", "appointment.rescheduled", "appointment.cancelled",
                     "appointment.cancelled_by_patient", "appointment.no_show"},
                    [&](const EventEnvelope& x) { return entityId(x, "appointment_id") == id; }),
      [&](const EventEnvelope& a, const EventEnvelope& b) { return key(a) < key(b); });
  std::optional<Appointment> row = rows::find<Appointment>(db, id);
  if (!row) {
    row = Appointment{};
    row->appointmentId = id;
  }
  row->status = appointmentStatusAfter(kept->eventType());
  row->updatedAt = kept->timeOfRecord();
  row->updatedEventId = kept->eventId();
  rows::upsert(db, *row);
}

// The latest stored event of the type on the appointment, by time of record
// and event id.
std::optional<EntryEvent> latestOnAppointment(EngineDatabase& db, const std::string& id, const std::string& type) {
  // The unary plus keeps the planner on the aggregate's index: by the type's
  // it walked every arrival in the log for each one folded.
  Statement s = db.prepare(
      "SELECT event_id, event_type, schema_version, payload, COALESCE(server_time, device_time_corrected) "
      "FROM events WHERE aggregate_type = 'appointment' AND aggregate_id = ? AND +event_type = ?");
  s.bindAll(id, type);
  std::optional<EntryEvent> latest;
  while (s.step()) keepLatest(latest, EntryEvent{s.text(0), s.text(1), s.int64(2), s.text(3), s.text(4)});
  return latest;
}

// An arrival's visit and a new start stand whichever change decides the
// status: in the order of their times every one of them applied, the latest
// last. So the visit is the latest arrival's and the start the latest
// move's, or the booking's.
void appointmentMoved(EngineDatabase& db, const EventEnvelope& e, bool setsVisit) {
  appointmentChanged(db, e);
  const std::string id = entityId(e, "appointment_id");
  std::optional<Appointment> row = rows::find<Appointment>(db, id);
  if (setsVisit) {
    const std::optional<EntryEvent> arrival = latestOnAppointment(db, id, "appointment.arrived");
    row->visitId = arrival ? textAt(arrival->payload(), "visit_id") : std::nullopt;
  } else if (const std::optional<EntryEvent> move = latestOnAppointment(db, id, "appointment.rescheduled")) {
    if (std::optional<std::string> start = textAt(move->payload(), "starts_at")) row->startsAt = *start;
  }
  rows::upsert(db, *row);
}

}  // namespace

bool VisitProjector::isTerminalVisit(std::string_view status) { return visitStatusRank(status) == 4; }

bool VisitProjector::isOpenEntry(std::string_view status) { return entryStatusRank(status) < 3; }

void VisitProjector::reset(EngineDatabase& db) {
  putOff_.drop();
  db.exec(
      "DELETE FROM visits; DELETE FROM queue_entries; DELETE FROM appointments; DELETE FROM recalls; "
      "DELETE FROM vitals WHERE source = 'triage'; DELETE FROM visit_report_lines");
  replaying_ = false;
}

void VisitProjector::replayBegins(EngineDatabase& /*db*/) {
  putOff_.begin();
  replaying_ = true;
}

void VisitProjector::replayEnds(EngineDatabase& db) {
  putOff_.end([&](const std::string& id) { refreshEntry(db, id); });
  VisitReportLines::writeAll(db);
  replaying_ = false;
}

void VisitProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  const std::string& type = e.eventType();
  const PutOffIds::Folding folding(putOffEntries, putOff_);
  linesDue_.clear();
  struct LinesDue {
    explicit LinesDue(std::set<std::string>* due) { linesDue = due; }
    ~LinesDue() { linesDue = nullptr; }
    LinesDue(const LinesDue&) = delete;
    LinesDue& operator=(const LinesDue&) = delete;
  } collecting(replaying_ ? nullptr : &linesDue_);
  if (type == "visit.opened") visitOpened(db, e);
  else if (type == "visit.triaged") visitTriaged(db, e);
  else if (type == "visit.completed" || type == "visit.cancelled") visitEnded(db, e);
  else if (type == "visit.recall_set") recallSet(db, e);
  else if (type == "queue.entered" || type == "queue.called" || type == "queue.in_room" || type == "queue.done" ||
           type == "queue.transferred" || type == "queue.left") {
    queueEvent(db, e);
  } else if (type == "appointment.booked") appointmentBooked(db, e);
  else if (type == "appointment.confirmed") appointmentChanged(db, e);
  else if (type == "appointment.arrived") {
    appointmentMoved(db, e, true);
  } else if (type == "appointment.rescheduled") {
    appointmentMoved(db, e, false);
  } else if (type == "appointment.cancelled" || type == "appointment.cancelled_by_patient") {
    appointmentChanged(db, e);
  } else if (type == "appointment.no_show") appointmentChanged(db, e);
  for (const std::string& visitId : linesDue_) VisitReportLines::writeOf(db, visitId);
}

}  // namespace morvanta::visits
