/*
 * Checks each request against the rows on this device, then appends events and returns their
 * envelopes; no visit or queue row is written here directly. A change usually runs from trimming
 * and checking the input, through openVisit or entryRow, which refuse what is missing, to
 * visitEvent or entryEvent and at last appendOne. Refusals are thrown as VisitRefused before the
 * first append. Opening with a queue entry and sending on append two events each, so they wrap
 * both in one transaction and reuse enter for the second. The batch reads share distinctIds and
 * marks to build one IN list.
 */
#include "visits/visit_service.h"

#include <algorithm>
#include <tuple>

#include "core/text.h"
#include "events/event_rows.h"
#include "events/single_event.h"
#include "visits/local_day.h"
#include "visits/visit_projector.h"
#include "visits/visit_vocabulary.h"

namespace morvanta::inline visits {
namespace {

// For messages only: "in_consultation" reads as "in consultation". The status is taken by value,
// so the row keeps its underscore.
std::string spaced(std::string status) {
  std::replace(status.begin(), status.end(), '_', ' ');
  return status;
}

// Lets an entry without a visit id be appended with no correlation id at all, rather than be
// correlated under an empty one.
std::optional<std::string> noneIfEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Each id once, the empty ones dropped, in first-seen order.
std::vector<std::string> distinctIds(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    // The linear search keeps the order without a second container; its cost grows with the square
    // of the number of distinct ids.
    if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

// The placeholders of an IN list: 3 gives "?, ?, ?". Zero gives an empty text, which the callers
// avoid by returning, or not looping, when there are no ids.
std::string marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace

// The writers come as references but are kept as pointers, so that the constructor for reads can
// leave them null. The database, the event store and the number blocks must outlive the service.
VisitService::VisitService(EngineDatabase& db, EventStore& events, NumberBlockStore& numbers, UlidGenerator ids,
                           TimeFunction correctedNow, std::string deviceId, int utcOffsetMinutes)
    : db_(db),
      events_(&events),
      numbers_(&numbers),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// With both writers null, events() and numbers() raise as soon as a change reaches them. The
// device id stays empty, since only events carry it.
VisitService::VisitService(EngineDatabase& db, TimeFunction correctedNow, int utcOffsetMinutes)
    : db_(db),
      events_(nullptr),
      numbers_(nullptr),
      now_(std::move(correctedNow)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// The checks run from the request's own fields to the patient's row and then the number prefix, so
// the cheapest refusal comes first and nothing is written until all have passed.
OpenedVisit VisitService::open(const OpenVisitRequest& request, const Actor& actor) {
  if (!isVisitType(request.type)) {
    throw VisitRefused("\"" + request.type + "\" is not a visit type.", {{"type", "Choose a visit type."}});
  }
  // " opd " and "OPD" must name the same queue, since callNext matches the code exactly. sendTo
  // and callNext normalise in the same way; enter does not, and relies on its callers.
  const std::string department = upperCase(trimWhiteSpace(request.departmentCode));
  if (department.empty()) {
    throw VisitRefused("Choose the department to send the patient to.", {{"department", "Choose a department."}});
  }
  // The batch read serves for one patient too. An empty id is dropped by distinctIds, so it finds
  // nobody and is refused below.
  const std::map<std::string, Patient> patients = patientsById({request.patientId});
  const auto patient = patients.find(request.patientId);
  if (patient == patients.end() || !patient->second.registered()) {
    throw VisitRefused("That patient is not on this device yet. Wait for the registration to sync, then try again.");
  }
  // A merged record still counts as found, so it needs its own refusal, which points the desk to
  // the surviving record.
  if (patient->second.status == "merged") {
    throw VisitRefused("This record was merged into " + patient->second.mergedInto.value_or("") +
                       ". Open the visit on the surviving record.");
  }
  // Asked even without a queue entry: a visit opened here is soon queued.
  if (isBlank(numbers().prefix())) {
    throw VisitRefused(
        "This device has not learned the facility's number prefix yet. Sync once with the hub or the internet, "
        "then try again.");
  }
  // The type wins over the requested priority: an "emergency" visit asked for as "standard" is
  // still queued as "emergency". For other types the request's priority passes through as given.
  const std::string priority = request.type == "emergency" ? "emergency" : request.priority;

  return db_.transaction([&] {
    // An empty id in the request counts as none, so a visit never gets an empty id.
    const std::string visitId = request.visitId && !request.visitId->empty() ? *request.visitId : ids_.next();
    // The visit id is both the aggregate id and the correlation id, which ties the opening to the
    // queue events that follow it. The tariff and HMO fields are written as nulls.
    EventEnvelope opening = appendOne("visit.opened", "visit", visitId,
                                      Json{{"visit_id", visitId},
                                           {"patient_id", request.patientId},
                                           {"type", request.type},
                                           {"tariff_schedule_id", nullptr},
                                           {"hmo_scheme_id", nullptr},
                                           {"hmo_enrollee_number", nullptr},
                                           {"department_code", department},
                                           {"opened_at_device", deviceId_}},
                                      actor, request.causationId, visitId);
    OpenedVisit opened{visitId, "", "", false, {std::move(opening)}};
    if (!request.queue) return opened;

    // The opening is named as the cause of the entry. Its id is read from opened.events, because
    // the local envelope has already been moved from.
    EnteredQueue entered = enter(QueueEntryRequest{.visitId = visitId,
                                                   .patientId = request.patientId,
                                                   .departmentCode = department,
                                                   .priority = priority,
                                                   .causationId = opened.events.front().eventId()},
                                 actor);
    opened.entryId = entered.entryId;
    opened.ticketNumber = entered.ticketNumber;
    opened.provisional = entered.provisional;
    // Appended after the opening, which keeps the envelopes in the order they were written.
    for (EventEnvelope& e : entered.events) opened.events.push_back(std::move(e));
    return opened;
  });
}

// Shared by open and sendTo. It runs a transaction of its own so that it also works when called
// alone.
EnteredQueue VisitService::enter(const QueueEntryRequest& request, const Actor& actor) {
  return db_.transaction([&] {
    // Reserved before the append because the payload carries the number. Whether it is provisional
    // is not in the event, only in the result.
    const Reserved ticket = numbers().reserve("ticket");
    const std::string entryId = request.entryId && !request.entryId->empty() ? *request.entryId : ids_.next();
    // The aggregate is the entry, not the visit; the visit is reached through the payload and the
    // correlation id.
    EventEnvelope entered = appendOne("queue.entered", "queue", entryId,
                                      Json{{"entry_id", entryId},
                                           {"visit_id", request.visitId},
                                           {"patient_id", request.patientId},
                                           {"ticket_number", ticket.number},
                                           {"department_code", request.departmentCode},
                                           {"priority", request.priority},
                                           {"entered_at_device", deviceId_}},
                                      actor, request.causationId, noneIfEmpty(request.visitId));
    return EnteredQueue{entryId, {std::move(entered)}, ticket.provisional, ticket.number};
  });
}

// A reason of blanks alone is refused, and the trimmed text is what the event keeps.
EventEnvelope VisitService::cancel(const std::string& visitId, const Actor& actor, const std::string& reason) {
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) throw VisitRefused("Give a reason for cancelling the visit.", {{"reason", "Give a reason."}});
  const Visit v = openVisit(visitId);
  // openVisit has already refused the terminal statuses. This one is refused for cancelling only;
  // complete has no such check, so the visit can still be ended.
  if (v.status == "in_consultation") {
    throw VisitRefused("The patient is with the clinician; complete the visit instead of cancelling it.");
  }
  return visitEvent(visitId, "visit.cancelled", Json{{"visit_id", visitId}, {"reason", why}}, actor);
}

// The outcome must match a word of visitOutcomes() exactly: it is neither trimmed nor changed in
// case.
EventEnvelope VisitService::complete(const std::string& visitId, const Actor& actor, const std::string& outcome) {
  const std::vector<std::string>& outcomes = visitOutcomes();
  if (std::find(outcomes.begin(), outcomes.end(), outcome) == outcomes.end()) {
    throw VisitRefused("\"" + outcome + "\" is not an outcome.");
  }
  // Called for its refusal alone: a missing or already ended visit throws here, and the row is not
  // needed.
  openVisit(visitId);
  return visitEvent(visitId, "visit.completed", Json{{"visit_id", visitId}, {"outcome", outcome}}, actor);
}

std::optional<Visit> VisitService::visit(const std::string& visitId) {
  std::optional<Visit> row = rows::find<Visit>(db_, visitId);
  if (!row || row->openedAt.empty()) return std::nullopt;
  return row;
}

std::optional<QueueEntry> VisitService::entry(const std::string& entryId) {
  return rows::find<QueueEntry>(db_, entryId);
}

EventEnvelope VisitService::call(const std::string& entryId, const Actor& actor,
                                 const std::optional<std::string>& room) {
  const QueueEntry e = entryRow(entryId);
  // "called" is accepted as well as "waiting", so a patient who did not come can be called again,
  // perhaps to another room. Each call appends an event of its own.
  if (e.status != "waiting" && e.status != "called") {
    throw VisitRefused("This patient is already " + spaced(e.status) + ".");
  }
  // A missing room and a blank one both become null in the payload; " 3 " becomes "3".
  const std::string trimmed = trimWhiteSpace(room.value_or(""));
  return entryEvent(e, "queue.called",
                    Json{{"entry_id", e.entryId}, {"room", trimmed.empty() ? Json(nullptr) : Json(trimmed)}}, actor);
}

std::optional<EventEnvelope> VisitService::callNext(const std::string& departmentCode, const Actor& actor) {
  const std::string department = upperCase(trimWhiteSpace(departmentCode));
  // Reads all who wait in the department instead of one row, because nextToCall, not the SQL,
  // decides whose turn it is. Placeholders are left out here, since call would refuse one through
  // entryRow.
  Statement s = db_.prepare(QueueEntry::table().select() +
                            " WHERE department_code = ? AND status = 'waiting' AND entered_at <> ''");
  s.bind(1, department);
  const std::optional<QueueEntry> next = nextToCall(rows::readAll<QueueEntry>(s), department);
  if (!next) return std::nullopt;
  // Goes through call so that the entry is read again by its id and meets the same checks as a
  // patient picked by hand. No room is given.
  return call(next->entryId, actor, std::nullopt);
}

// Asks only that the entry is open; it does not itself require that the patient was called first.
EventEnvelope VisitService::inRoom(const std::string& entryId, const Actor& actor) {
  const QueueEntry e = entryRow(entryId);
  if (!VisitProjector::isOpenEntry(e.status)) {
    throw VisitRefused("This queue entry is already " + spaced(e.status) + ".");
  }
  return entryEvent(e, "queue.in_room", Json{{"entry_id", e.entryId}}, actor);
}

// As with inRoom, only openness is checked, so an entry need not have been marked in the room
// before it is done.
EventEnvelope VisitService::done(const std::string& entryId, const Actor& actor) {
  const QueueEntry e = entryRow(entryId);
  if (!VisitProjector::isOpenEntry(e.status)) {
    throw VisitRefused("This queue entry is already " + spaced(e.status) + ".");
  }
  return entryEvent(e, "queue.done", Json{{"entry_id", e.entryId}}, actor);
}

// Finds the local calendar day, then takes the offset off its midnight to get back to the log's
// time. With an offset of 60, 23:30 UTC on the 9th is 00:30 local on the 10th, and the result is
// 23:00 UTC on the 9th.
std::string VisitService::startOfLocalDay(Instant at) const {
  const std::chrono::sys_days day = *parseDay(localDayOf(at, utcOffsetMinutes_));
  return formatTime(Instant{day} - std::chrono::minutes(utcOffsetMinutes_));
}

// Unlike visit(), this does not filter on openedAt, so the map can hold placeholders and callers
// must check for them. Ids without a row are simply missing from it.
std::map<std::string, Visit> VisitService::visitsById(const std::vector<std::string>& visitIds) {
  std::map<std::string, Visit> out;
  const std::vector<std::string> ids = distinctIds(visitIds);
  if (ids.empty()) return out;
  Statement s = db_.prepare(Visit::table().select() + " WHERE visit_id IN (" + marks(ids.size()) + ")");
  int i = 0;
  // Parameters count from 1, hence the increment before use. All ids go into one statement, so a
  // list must stay within SQLite's limit on bound parameters.
  for (const std::string& id : ids) s.bind(++i, id);
  // The map's pair builds its key before its value, so the id is copied before the row is moved
  // from.
  for (Visit& v : rows::readAll<Visit>(s)) out.emplace(v.visitId, std::move(v));
  return out;
}

std::map<std::string, std::vector<QueueEntry>> VisitService::entriesOfVisits(const std::vector<std::string>& visitIds) {
  std::map<std::string, std::vector<QueueEntry>> out;
  const std::vector<std::string> ids = distinctIds(visitIds);
  if (ids.empty()) return out;
  // The entry id settles entries with the same time, so the order is stable between reads.
  // Placeholders are included and, with their empty time, sort first within their visit.
  Statement s = db_.prepare(QueueEntry::table().select() + " WHERE visit_id IN (" + marks(ids.size()) +
                            ") ORDER BY visit_id, entered_at, entry_id");
  int i = 0;
  for (const std::string& id : ids) s.bind(++i, id);
  for (QueueEntry& e : rows::readAll<QueueEntry>(s)) out[e.visitId].push_back(std::move(e));
  return out;
}

std::map<std::string, std::string> VisitService::lastVisitsOf(const std::vector<std::string>& patientIds) {
  std::map<std::string, std::string> out;
  const std::vector<std::string> ids = distinctIds(patientIds);
  if (ids.empty()) return out;
  // MAX works on the stored text. A patient with a visit at 08:00 and a cancelled one at 10:00
  // gets 08:00; one with only cancelled visits gets no row. Without the test for an empty time, a
  // patient known only by a placeholder would appear with an empty time.
  Statement s = db_.prepare("SELECT patient_id, MAX(opened_at) FROM visits WHERE opened_at <> '' AND status <> "
                            "'cancelled' AND patient_id IN (" + marks(ids.size()) + ") GROUP BY patient_id");
  int i = 0;
  for (const std::string& id : ids) s.bind(++i, id);
  while (s.step()) out.emplace(s.text(0), s.text(1));
  return out;
}

std::map<std::string, Patient> VisitService::patientsById(const std::vector<std::string>& patientIds) {
  std::map<std::string, Patient> out;
  const std::vector<std::string> ids = distinctIds(patientIds);
  if (ids.empty()) return out;
  // The column list and Patient::read belong together: read takes the values by position. Rows
  // come back whatever their state, so open and book ask registered() themselves.
  Statement s = db_.prepare(std::string("SELECT ") + Patient::kColumns + " FROM patients WHERE patient_id IN (" +
                            marks(ids.size()) + ")");
  int i = 0;
  for (const std::string& id : ids) s.bind(++i, id);
  while (s.step()) {
    Patient p = Patient::read(s);
    out.emplace(p.patientId, std::move(p));
  }
  return out;
}

// Turns "none" into a refusal, for operations that cannot go on without the visit.
Visit VisitService::visitRow(const std::string& visitId) {
  std::optional<Visit> v = visit(visitId);
  if (!v) throw VisitRefused("That visit is not on this device yet.");
  return *v;
}

// Opens nothing: it returns a visit that has not ended, or refuses. Cancelling, completing and
// triage all pass through it.
Visit VisitService::openVisit(const std::string& visitId) {
  Visit v = visitRow(visitId);
  if (VisitProjector::isTerminalVisit(v.status)) throw VisitRefused("This visit is already " + v.status + ".");
  return v;
}

// entry() hands out placeholders, so they are refused here, before an operation acts on an entry
// whose entering is not known yet.
QueueEntry VisitService::entryRow(const std::string& entryId) {
  std::optional<QueueEntry> e = entry(entryId);
  if (!e || e->enteredAt.empty()) throw VisitRefused("That queue entry is not on this device yet.");
  return *e;
}

// Correlates the event with the entry's visit, so that the queue's events and the visit's own can
// be found together. No cause is recorded.
EventEnvelope VisitService::entryEvent(const QueueEntry& entry, const std::string& type, Json payload,
                                       const Actor& actor) {
  return appendOne(type, "queue", entry.entryId, std::move(payload), actor, std::nullopt, noneIfEmpty(entry.visitId));
}

// The visit id is given twice, as aggregate and as correlation, matching what open writes for the
// first event.
EventEnvelope VisitService::visitEvent(const std::string& visitId, const std::string& type, Json payload,
                                       const Actor& actor) {
  return appendOne(type, "visit", visitId, std::move(payload), actor, std::nullopt, visitId);
}

EventEnvelope VisitService::book(const BookingRequest& request, const Actor& actor) {
  const std::string type = trimWhiteSpace(request.type);
  if (type.empty()) throw VisitRefused("Say what the appointment is for.", {{"type", "Enter the appointment type."}});
  // Both ends are allowed: 5 and 480 pass, 4 and 481 are refused.
  if (request.durationMinutes < 5 || request.durationMinutes > 480) {
    throw VisitRefused("The duration must be between 5 minutes and 8 hours.",
                       {{"duration", "Between 5 and 480 minutes."}});
  }
  const std::map<std::string, Patient> patients = patientsById({request.patientId});
  if (auto p = patients.find(request.patientId); p == patients.end() || !p->second.registered()) {
    throw VisitRefused("That patient is not on this device yet.");
  }
  // Missing and blank texts both become null, so a reader of the event has one form of "not given"
  // to handle.
  auto textOrNull = [](const std::optional<std::string>& value) {
    const std::string t = trimWhiteSpace(value.value_or(""));
    return t.empty() ? Json(nullptr) : Json(t);
  };
  const std::string appointmentId = ids_.next();
  // A booking belongs to no visit yet, so it carries neither cause nor correlation. It is a single
  // event and needs no transaction around it here.
  return appendOne("appointment.booked", "appointment", appointmentId,
                   Json{{"appointment_id", appointmentId},
                        {"patient_id", request.patientId},
                        {"clinician_user_id", textOrNull(request.clinicianUserId)},
                        {"resource", textOrNull(request.resource)},
                        {"starts_at", formatTime(request.startsAt)},
                        {"duration_minutes", request.durationMinutes},
                        {"type", type},
                        {"notes", textOrNull(request.notes)}},
                   actor, std::nullopt, std::nullopt);
}

// Ends one entry and starts another rather than changing the department of the first, so each
// queue keeps its own entry and ticket.
TransferredEntry VisitService::sendTo(const std::string& entryId, const std::string& departmentCode,
                                      const Actor& actor) {
  const std::string to = upperCase(trimWhiteSpace(departmentCode));
  if (to.empty()) {
    throw VisitRefused("Choose the department to send the patient to.", {{"department", "Choose a department."}});
  }
  const QueueEntry from = entryRow(entryId);
  if (!VisitProjector::isOpenEntry(from.status)) {
    throw VisitRefused("This queue entry is already " + spaced(from.status) + ".");
  }
  // Compared after normalising, so "opd" is recognised as the "OPD" queue the patient is already
  // in.
  if (from.departmentCode == to) throw VisitRefused("The patient is already in the " + to + " queue.");
  // Asked before the transaction begins, because the new entry will need a ticket number and a
  // refusal must come before the transfer is appended.
  if (isBlank(numbers().prefix())) {
    throw VisitRefused("This device has not learned the facility's number prefix yet. Sync once, then try again.");
  }
  return db_.transaction([&] {
    // Drawn before either event: the transfer names the new entry in its payload, and enter must
    // then use this same id instead of drawing another.
    const std::string newEntryId = ids_.next();
    EventEnvelope transfer = entryEvent(
        from, "queue.transferred",
        Json{{"entry_id", from.entryId}, {"to_department_code", to}, {"new_entry_id", newEntryId}}, actor);
    // The new entry stays with the same visit and patient and names the transfer as its cause, so
    // the two events can be followed from one to the other.
    EnteredQueue entered = enter(QueueEntryRequest{.visitId = from.visitId,
                                                   .patientId = from.patientId,
                                                   .departmentCode = to,
                                                   .priority = from.priority,
                                                   .causationId = transfer.eventId(),
                                                   .entryId = newEntryId},
                                 actor);
    // The transfer may be moved only now, after its id has been read for the entry above.
    TransferredEntry out{newEntryId, entered.ticketNumber, entered.provisional, {std::move(transfer)}};
    for (EventEnvelope& e : entered.events) out.events.push_back(std::move(e));
    return out;
  });
}

// Closes an open entry with a reason. It appends a queue event only, and none for the visit
// itself.
EventEnvelope VisitService::left(const std::string& entryId, const Actor& actor, const std::string& reason) {
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) throw VisitRefused("Say why the patient left.", {{"reason", "Give a reason."}});
  const QueueEntry e = entryRow(entryId);
  if (!VisitProjector::isOpenEntry(e.status)) {
    throw VisitRefused("This queue entry is already " + spaced(e.status) + ".");
  }
  return entryEvent(e, "queue.left", Json{{"entry_id", e.entryId}, {"reason", why}}, actor);
}

std::vector<EventEnvelope> VisitService::eventsById(const std::vector<std::string>& eventIds) {
  const std::vector<std::string> ids = distinctIds(eventIds);
  std::vector<EventEnvelope> out;
  // A figure may drill into a whole day's events: a bounded list per statement.
  constexpr std::size_t kChunk = 500;
  // 1,200 distinct ids are read as 500, 500 and 200. Because duplicates were dropped first, no
  // event can come back from two chunks.
  for (std::size_t first = 0; first < ids.size(); first += kChunk) {
    const std::size_t count = std::min(kChunk, ids.size() - first);
    Statement s = db_.prepare(std::string("SELECT ") + EventStoreRows::kColumns + " FROM events WHERE event_id IN (" +
                              marks(count) + ")");
    // The marks start again at 1 in each statement, while the ids continue from the chunk's first.
    for (std::size_t i = 0; i < count; ++i) s.bind(static_cast<int>(i + 1), ids[first + i]);
    while (s.step()) out.push_back(EventStoreRows::currentFromStatement(s));
  }
  // Two devices may share a time and a sequence number: the id settles it.
  auto key = [](const EventEnvelope& e) {
    // The tuple holds references to the texts, so a comparison copies none of them; it must not
    // outlive the envelopes it was made from.
    return std::tuple<const std::string&, std::int64_t, const std::string&>(e.timeOfRecord(), e.deviceSeq(), e.eventId());
  };
  // Sorted once over everything read, since the statements ask for no order and the chunks follow
  // the order of the ids given.
  std::sort(out.begin(), out.end(), [&](const EventEnvelope& a, const EventEnvelope& b) { return key(a) < key(b); });
  return out;
}

// Any visit that has not ended can be triaged, and triaged again: each time appends a further
// event. The category is an enum, so there is no free text to check.
EventEnvelope VisitService::triage(const std::string& visitId, const Actor& actor, TriageCategory category,
                                   const std::optional<std::string>& notes, const VitalSigns& vitals) {
  openVisit(visitId);
  const std::string trimmed = trimWhiteSpace(notes.value_or(""));
  return visitEvent(visitId, "visit.triaged",
                    Json{{"visit_id", visitId},
                         {"category", triageCategoryName(category)},
                         {"vitals", vitals.toJson()},
                         {"notes", trimmed.empty() ? Json(nullptr) : Json(trimmed)}},
                    actor);
}

// Needs no service object and reads no table: the slots follow from the settings, the clinician,
// the resource and the day alone.
std::vector<Slot> VisitService::slotsOn(Instant day, const std::optional<std::string>& clinicianUserId,
                                        const std::optional<std::string>& resource, const Json& settings) {
  return slotsFor(SlotTemplate::fromSettings(settings, clinicianUserId, resource), day);
}

// The one way to the event store for this service's changes. events() is evaluated here, so on a
// service made for reads alone the change raises before anything is appended.
EventEnvelope VisitService::appendOne(const std::string& type, const std::string& aggregateType,
                                      const std::string& aggregateId, Json payload, const Actor& actor,
                                      std::optional<std::string> causationId,
                                      std::optional<std::string> correlationId) {
  return appendSingle(events(), actor, type, aggregateType, aggregateId, std::move(payload), std::move(causationId),
                      std::move(correlationId));
}

}  // namespace morvanta::visits
