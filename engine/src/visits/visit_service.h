#pragma once

// The reception desk and the department queues: opening, cancelling and
// completing visits, calling patients, the day's queue and figures, and the
// changes to a booked appointment. The service checks, then appends events;
// the visit projector folds them into the tables in the same transaction, so
// a read after an operation sees its effect.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "core/errors.h"
#include "core/types.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "numbering/number_blocks.h"
#include "registry/patient_rows.h"
#include "visits/slots.h"
#include "visits/triage.h"
#include "visits/visit_rows.h"
#include "visits/vital_signs.h"
#include "visits/wait_times.h"

namespace morvanta::inline registry {
class CardService;
}  // namespace morvanta::registry

namespace morvanta::inline visits {

class VisitRefused : public Refused {
 public:
  explicit VisitRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

// What opening a visit needs, by name: every caller fills the fields it
// means, so a department can never land where the patient id belongs.
struct OpenVisitRequest {
  std::string patientId;
  std::string departmentCode;
  std::string type;
  std::string priority = "standard";
  bool queue = true;  // enter the department's queue with a ticket
  std::optional<std::string> causationId{};
  std::optional<std::string> visitId{};  // a new id when none
};

struct OpenedVisit {
  std::string visitId;
  std::string entryId;       // empty without a queue entry
  std::string ticketNumber;  // empty without a queue entry
  bool provisional = false;
  std::vector<EventEnvelope> events;  // the opening first
};

// A place to take in a department's queue. Nothing is checked: the callers
// have.
struct QueueEntryRequest {
  std::string visitId;
  std::string patientId;
  std::string departmentCode;
  std::string priority;
  std::optional<std::string> causationId{};
  std::optional<std::string> entryId{};  // a new id when none
};

struct EnteredQueue {
  std::string entryId;
  std::vector<EventEnvelope> events;
  bool provisional = false;
  std::string ticketNumber;
};

// An appointment to book, by name: three optional texts in a row are too
// easy to swap.
struct BookingRequest {
  std::string patientId;
  Instant startsAt;
  std::int64_t durationMinutes = 15;
  std::string type;
  std::optional<std::string> clinicianUserId{};
  std::optional<std::string> resource{};
  std::optional<std::string> notes{};
};

struct TransferredEntry {
  std::string newEntryId;
  std::string ticketNumber;
  bool provisional = false;
  std::vector<EventEnvelope> events;  // the transfer, then the new entry
};

struct QueueRow {
  QueueEntry entry;
  std::optional<Visit> visit;
  std::optional<Patient> patient;  // a placeholder row passes through
  WaitTime wait;
  bool cardUnpaid = false;
};

struct ReceptionFigure {
  std::int64_t value = 0;
  std::vector<std::string> eventIds;  // what the figure drills into
  std::vector<std::pair<std::string, std::int64_t>> breakdown;  // label to count, in order
  bool operator==(const ReceptionFigure&) const = default;
};

struct AppointmentRow {
  Appointment appointment;
  std::optional<Patient> patient;
  bool operator==(const AppointmentRow&) const = default;
};

struct ReceptionDashboard {
  ReceptionFigure visits;
  ReceptionFigure registrations;
  ReceptionFigure appointments;
  ReceptionFigure queue;
  Duration meanWait{0};
  Duration longestWait{0};
  std::vector<QueueRow> queueRows;
  std::vector<AppointmentRow> appointmentRows;
  std::vector<Patient> recentPatients;  // newest first, at most 8
};

struct QueueQuery {
  std::optional<Instant> at{};                  // the corrected now when none
  std::optional<std::string> departmentCode{};  // every department when none
};

class VisitService {
 public:
  using TimeFunction = std::function<Instant()>;

  VisitService(EngineDatabase& db, EventStore& events, NumberBlockStore& numbers, UlidGenerator ids,
               TimeFunction correctedNow, std::string deviceId, int utcOffsetMinutes = 60);
  // For reads alone, on a connection that only reads (a screen's background
  // read): every write raises StateError.
  VisitService(EngineDatabase& db, TimeFunction correctedNow, int utcOffsetMinutes);

  // Without a card service nobody's card is flagged unpaid.
  void setCardService(CardService* cards) { cards_ = cards; }
  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // --- Visits and the queue ---

  // Checks everything before writing; the opening and its entry commit
  // together or not at all.
  OpenedVisit open(const OpenVisitRequest& request, const Actor& actor);
  EventEnvelope cancel(const std::string& visitId, const Actor& actor, const std::string& reason);
  EventEnvelope complete(const std::string& visitId, const Actor& actor, const std::string& outcome);
  // None for a placeholder: its opening has not reached this device.
  std::optional<Visit> visit(const std::string& visitId);
  // Placeholders included.
  std::optional<QueueEntry> entry(const std::string& entryId);
  EventEnvelope call(const std::string& entryId, const Actor& actor, const std::optional<std::string>& room);
  // None, and nothing written, when nobody waits.
  std::optional<EventEnvelope> callNext(const std::string& departmentCode, const Actor& actor);
  EventEnvelope inRoom(const std::string& entryId, const Actor& actor);
  EventEnvelope done(const std::string& entryId, const Actor& actor);

  // Inside the caller's transaction when one is open.
  EnteredQueue enter(const QueueEntryRequest& request, const Actor& actor);
  std::string startOfLocalDay(Instant at) const;
  std::map<std::string, Visit> visitsById(const std::vector<std::string>& visitIds);
  std::map<std::string, Patient> patientsById(const std::vector<std::string>& patientIds);
  // Visits of any status opened at or after `from` and before `to` (times of
  // the log), oldest first; placeholders left out.
  std::vector<Visit> openedBetween(const std::string& from, const std::string& to);

  // --- The day's queue and figures ---

  // Entered today, or still open from an earlier day; oldest entry first.
  std::vector<QueueRow> queueToday(const QueueQuery& query = {});
  std::vector<QueueEntry> entriesOf(const std::string& visitId);
  // The entries of each visit given, in order of entry, in one read; a
  // visit without entries is not in the map.
  std::map<std::string, std::vector<QueueEntry>> entriesOfVisits(const std::vector<std::string>& visitIds);
  std::vector<Visit> visitsOf(const std::string& patientId);
  // When each patient given last opened a visit that stands (cancelled ones
  // do not count), in one read; a patient never seen is not in the map.
  std::map<std::string, std::string> lastVisitsOf(const std::vector<std::string>& patientIds);
  ReceptionDashboard dashboard();

  // --- Appointments ---

  std::vector<AppointmentRow> appointmentsOn(Instant day);
  std::vector<Appointment> appointmentsOf(const std::string& patientId);
  std::optional<Appointment> appointment(const std::string& appointmentId);
  EventEnvelope confirm(const std::string& appointmentId, const Actor& actor);
  // The follow-up visit, its entry and the arrival, in one transaction.
  OpenedVisit arrive(const std::string& appointmentId, const Actor& actor, const std::string& departmentCode);
  EventEnvelope reschedule(const std::string& appointmentId, const Actor& actor, const std::string& reason,
                           Instant newStart);
  EventEnvelope cancelAppointment(const std::string& appointmentId, const Actor& actor, const std::string& reason);
  EventEnvelope markNoShow(const std::string& appointmentId, const Actor& actor);

  // --- Booking, sending on, leaving and triage ---

  EventEnvelope book(const BookingRequest& request, const Actor& actor);
  // The transfer and the new entry, with the old priority, in one transaction.
  TransferredEntry sendTo(const std::string& entryId, const std::string& departmentCode, const Actor& actor);
  EventEnvelope left(const std::string& entryId, const Actor& actor, const std::string& reason);
  // Each once, by time of record, device sequence, then event id; ids not in
  // the log are left out.
  std::vector<EventEnvelope> eventsById(const std::vector<std::string>& eventIds);
  EventEnvelope triage(const std::string& visitId, const Actor& actor, TriageCategory category,
                       const std::optional<std::string>& notes, const VitalSigns& vitals);
  static std::vector<Slot> slotsOn(Instant day, const std::optional<std::string>& clinicianUserId,
                                   const std::optional<std::string>& resource, const Json& settings);

 private:
  Visit visitRow(const std::string& visitId);
  Visit openVisit(const std::string& visitId);
  QueueEntry entryRow(const std::string& entryId);
  EventEnvelope entryEvent(const QueueEntry& entry, const std::string& type, Json payload, const Actor& actor);
  EventEnvelope visitEvent(const std::string& visitId, const std::string& type, Json payload, const Actor& actor);
  Appointment appointmentRow(const std::string& appointmentId);
  EventEnvelope appointmentEvent(const Appointment& row, const std::string& type, Json payload, const Actor& actor);
  // One event, no blobs, its id as the idempotency key.
  EventEnvelope appendOne(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                          Json payload, const Actor& actor, std::optional<std::string> causationId,
                          std::optional<std::string> correlationId);
  std::vector<QueueEntry> todaysEntries(const std::string& start, const std::optional<std::string>& departmentCode);
  ReceptionFigure visitsFigure(const std::string& start, const std::string& end);
  ReceptionFigure registrationsFigure(const std::string& start, const std::string& end);
  std::vector<Patient> registeredBetween(const std::string& start, const std::string& end, int limit);

  // The writers; none in a copy for reads alone.
  EventStore& events() { return writerOrRaise(events_); }
  NumberBlockStore& numbers() { return writerOrRaise(numbers_); }
  EngineDatabase& db_;
  EventStore* events_;
  NumberBlockStore* numbers_;
  UlidGenerator ids_;
  TimeFunction now_;
  std::string deviceId_;
  int utcOffsetMinutes_;
  CardService* cards_ = nullptr;
};

}  // namespace morvanta::visits
