#pragma once

// The theatre's engine service: booking operations into the facility's
// theatres with their package charge, moving, cancelling and starting them,
// and the day's list, the cases carried over and the view of one case. It
// reads the theatre tables and appends events; the theatre projector folds
// them back. Money goes through billing inside the theatre's own transaction.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "theatre/theatre_rows.h"
#include "wards/ward_vocabulary.h"

namespace morvanta {

class TheatreRefused : public Refused {
 public:
  explicit TheatreRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

// Keys stored on a booking and the labels the dialogs show.
const CodeLabels& operationSides();
const CodeLabels& operationUrgencies();
const CodeLabels& operationConsents();
const CodeLabels& anaesthesiaTechniques();
// The four checklist stages in order, and each stage's items in order.
const CodeLabels& checklistStages();
const CodeLabels& checklistItems(std::string_view stage);

// One case with everything recorded on it, built on each read.
struct CaseItem {
  TheatreCase theatreCase;
  std::string patientName;
  std::optional<std::string> hospitalNumber;
  std::string theatreName;
  std::string surgeonName;
  std::optional<std::string> anaesthetistName;
  std::map<std::string, TheatreChecklist> checklists;  // each stage's latest record
  std::vector<AnaesthesiaRecord> anaesthesiaRecords;   // oldest first
  std::optional<OperationNote> operationNote;          // the first written
  std::vector<TheatreConsumable> consumables;          // oldest first
  std::optional<TheatreRecovery> recovery;             // the latest
  std::int64_t paidKobo = 0;

  // Whether every item of the stage is ticked in its latest record. A stage
  // the checklist does not have, or items stored as anything but a JSON
  // object, is a programming error.
  bool complete(std::string_view stage) const;
};

struct OperationBooking {
  std::string patientId;
  std::string procedureId;
  std::string side;
  std::string urgency;
  std::string theatreId;
  Instant scheduledFor;
  std::string surgeonId;
  std::optional<std::string> anaesthetistId = std::nullopt;
  std::string anaesthesiaPlanned;
  std::vector<std::string> consents = {};
  std::optional<std::string> note = std::nullopt;
};

struct CancelledCase {
  bool chargeCancelled = false;
  std::vector<EventEnvelope> events;  // the charge's cancellation, then "theatre.case_cancelled"
};

// The visit a case and its charges go on, and what opening it appended.
struct CaseVisit {
  std::vector<EventEnvelope> events;
  std::optional<std::string> tariffScheduleId;
  std::string visitId;
};

class TheatreService {
 public:
  using Now = std::function<Instant()>;

  static constexpr std::size_t kTextMost = 500;

  TheatreService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, BillingService& billing,
                 UlidGenerator ids, Now correctedNow, std::string deviceId, int utcOffsetMinutes = 60);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // --- Booking and the case's lifecycle ---

  // The visit's opening when one was opened, the package charge's events,
  // then "theatre.case_booked".
  std::vector<EventEnvelope> book(const Actor& actor, const OperationBooking& request);
  EventEnvelope reschedule(const std::string& caseId, const Actor& actor, const std::string& reason,
                           Instant scheduledFor, const std::string& theatreId);
  CancelledCase cancel(const std::string& caseId, const Actor& actor, const std::string& reason);
  EventEnvelope start(const std::string& caseId, const Actor& actor);

  // Passes when the actor is the system or their roles grant one of the keys
  // (the key or its module's ".*"); the refusal names the first key.
  void require(const Actor& actor, const std::vector<std::string>& permissionKeys, std::string_view verbPhrase);
  // The case, refused when it is not here, cancelled or (for `open`) done.
  CaseItem open(const std::string& caseId);
  CaseItem active(const std::string& caseId);
  // The given visit, else the patient's newest open visit, else a new
  // "procedure" visit; inside the caller's transaction.
  CaseVisit visitFor(const std::string& patientId, const std::optional<std::string>& visitId, const Actor& actor);

  // --- Reads ---

  // Today as the theatre counts days: "YYYY-MM-DD" at the facility's offset.
  std::string localToday() const;
  // The local day's range as times to compare `scheduled_for` with.
  std::pair<std::string, std::string> dayRange(const std::string& day) const;
  // Every case of the day, whatever its status, by time, then id.
  std::vector<CaseItem> list(const std::string& day);
  // Booked or in theatre, scheduled before today.
  std::vector<CaseItem> carriedOver();
  // None for a case not here, or only a placeholder.
  std::optional<CaseItem> caseItem(const std::string& caseId);
  // Kobo paid on the charge by receipts not reversed.
  std::int64_t packagePaid(const std::string& chargeId);
  std::vector<CatalogTheatre> theatres();
  std::vector<CatalogProcedure> procedures();
  // The staff member's name, or "Someone not on this machine".
  std::string name(const std::string& userId);

 private:
  CaseItem guarded(const std::string& caseId, bool refuseDone);
  // The items of the cases, built together in a few reads.
  std::vector<CaseItem> items(std::vector<TheatreCase> cases);
  std::vector<TheatreCase> casesWhere(const std::string& where, const std::vector<std::string>& params);
  EventEnvelope appendOnCase(const TheatreCase& c, const std::string& eventType, Json payload, const Actor& actor);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  BillingService& billing_;
  UlidGenerator ids_;
  Now now_;
  std::string deviceId_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta
