#pragma once

// The theatre's engine service: booking operations into the facility's
// theatres with their package charge, moving, cancelling and starting them,
// the checklist, anaesthesia record, consumables, operation note and
// recovery of each, and the day's list, the cases carried over, the view of
// one case and the theatre store's levels. It reads the theatre tables and
// appends events; the theatre projector folds them back. Money goes through
// billing inside the theatre's own transaction.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "theatre/theatre_rows.h"
#include "wards/ward_vocabulary.h"

namespace morvanta::inline theatre {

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
// Where a patient goes from recovery.
const CodeLabels& recoveryDestinations();

// Quantities by drug id, in the order the drugs first came.
using DrugQuantities = std::vector<std::pair<std::string, std::int64_t>>;
// Adds to the drug's total, or gives it one at the end; a sum past 64 bits is
// a StateError.
void addDrugQuantity(DrugQuantities& totals, const std::string& drugId, std::int64_t quantity);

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
  bool onWard = false;  // the patient has a stay open now, whenever the case was booked
  bool operator==(const CaseItem&) const = default;

  // Whether every item of the stage is ticked in its latest record. A stage
  // the checklist does not have, or items stored as anything but a JSON
  // object, is a programming error.
  bool complete(std::string_view stage) const;
  // The total of every line drawn on the case, by drug, implants included.
  DrugQuantities used() const;
};

// One agent given and one set of vital signs, as the anaesthetist enters them.
struct AgentEntry {
  Instant at;
  std::string drug;
  std::string dose;
  std::optional<std::string> route = std::nullopt;
};

struct VitalSignSet {
  Instant at;
  std::optional<std::int64_t> pulse = std::nullopt;
  std::optional<std::int64_t> systolic = std::nullopt;
  std::optional<std::int64_t> diastolic = std::nullopt;
  std::optional<std::int64_t> spo2 = std::nullopt;
};

// One batch of a theatre store, its quantity summed from the movements.
struct StoreBatch {
  std::string batchId;
  std::string drugId;
  std::string batchNumber;
  std::string expiresOn;
  std::int64_t quantity = 0;  // may be zero or below
  bool operator==(const StoreBatch&) const = default;
};

struct ConsumableLine {
  std::string drugId;
  std::int64_t quantity = 0;
  std::optional<std::string> batchId = std::nullopt;  // none: the first to expire
  bool implant = false;
};

// A drug used beyond the package that the note could not charge, and why.
struct UnchargedDrug {
  std::string drugId;
  std::int64_t quantity = 0;
  std::string reason;
  bool operator==(const UnchargedDrug&) const = default;
};

struct NotedOperation {
  // A visit it opened, each charge in turn, then "theatre.operation_noted".
  std::vector<EventEnvelope> events;
  std::vector<UnchargedDrug> uncharged;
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
  EventEnvelope start(const std::string& caseId, const Actor& actor, const std::optional<Instant>& startedAt = std::nullopt);

  // --- Records of the operation ---

  EventEnvelope recordChecklist(const std::string& caseId, const Actor& actor, const std::map<std::string, bool>& items,
                                const std::optional<std::string>& note, const std::string& stage);
  EventEnvelope recordAnaesthesia(const std::string& caseId, const Actor& actor, const std::vector<AgentEntry>& agents,
                                  const std::optional<std::string>& airway, std::int64_t asa,
                                  const std::optional<std::string>& notes, const std::string& technique,
                                  const std::vector<VitalSignSet>& vitals);
  // Taken from the theatre's store first expiry first, unless a batch is named.
  EventEnvelope useConsumables(const std::string& caseId, const Actor& actor, const std::vector<ConsumableLine>& lines);
  // Charges what was used beyond the package and closes the case's records.
  NotedOperation noteOperation(const std::string& caseId, const Actor& actor, const std::string& anaesthesiaGiven,
                               const std::vector<std::string>& assistants, std::int64_t bloodLossMl,
                               const std::optional<std::string>& complications, const std::optional<std::string>& findings,
                               const std::optional<std::string>& postOpInstructions,
                               const std::optional<std::string>& procedurePerformed,
                               const std::optional<std::string>& specimens,
                               const std::optional<Instant>& endedAt = std::nullopt);
  // The times are when it happened, now when none; never later than now.
  EventEnvelope recordRecovery(const std::string& caseId, const Actor& actor, const std::optional<std::string>& condition,
                               const std::string& destination, const std::optional<Instant>& leftAt,
                               const std::optional<Instant>& arrivedAt = std::nullopt);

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
  // Every batch the store's movements name, by expiry, then batch number.
  std::vector<StoreBatch> storeLevels(const std::string& storeId);
  // What the case used over its procedure's package, by drug, in the order used.
  DrugQuantities beyondPackage(const CaseItem& item);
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

}  // namespace morvanta::theatre
