#pragma once

// The wards' engine service: admissions into free beds, and the bed nights
// charged for every night on a ward. It reads the ward tables and appends
// events; the ward projector folds them back. Other areas are read through
// their own rows and services: patients, clinical orders, visits, billing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "billing/billing_service.h"
#include "clinical/clinical_rows.h"
#include "capabilities/capability.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "numbering/number_blocks.h"
#include "pharmacy/pharmacy_rows.h"
#include "wards/ward_rows.h"
#include "wards/ward_times.h"

namespace morvanta::inline wards {

class WardRefused : public Refused {
 public:
  explicit WardRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

struct Admitted {
  std::string number;
  bool provisional = false;
  bool operator==(const Admitted&) const = default;
};

struct AdmitRequest {
  std::string patientId;
  std::string wardId;
  std::string bedId;
  std::string reason;
  std::optional<std::string> orderId = std::nullopt;
  std::optional<std::string> depositId = std::nullopt;
  std::optional<std::string> overrideReason = std::nullopt;
};

// An admission order still waiting for a bed.
struct WaitingAdmission {
  ClinicalOrder order;
  std::string patientName;
  std::optional<std::string> hospitalNumber;
  std::string reason;               // "" when the order gives none
  std::optional<std::string> ward;  // the ward asked for, as typed
};

// One admission as the screens show it.
struct AdmissionItem {
  Admission admission;
  std::string patientName;
  std::optional<std::string> hospitalNumber;
  std::optional<CatalogWard> ward;
  std::optional<CatalogBed> bed;
  std::string lastReview;  // the later of the admission and the visit's latest note
  bool reviewDue = false;
  std::int64_t nightsCharged = 0;  // distinct nights with a live charge

  bool awaitingClearance() const { return admission.status == "discharged"; }
};

// One diagnosis of a discharge summary.
struct DischargeDiagnosis {
  std::optional<std::string> icd10Code;
  std::string term;
};

// How a stay ended and the summary the discharge dialog gathers.
struct DischargeRequest {
  std::string outcome;
  std::optional<std::string> referredTo = std::nullopt;    // kept for "referred" only
  std::optional<std::string> causeOfDeath = std::nullopt;  // kept for "died" only
  std::vector<DischargeDiagnosis> diagnoses = {};
  std::optional<std::string> treatment = std::nullopt;
  std::optional<std::string> condition = std::nullopt;
  std::optional<std::string> medicines = std::nullopt;
  std::optional<std::string> followUp = std::nullopt;
};

struct FluidBalance {
  std::int64_t intakeMl = 0;
  std::int64_t outputMl = 0;
  std::vector<FluidEntry> entries;  // the last 24 hours, oldest first
};

// A bed of the board and the open admissions on it (two are a conflict).
struct BedView {
  CatalogBed bed;
  std::vector<AdmissionItem> occupants;
  bool free() const { return occupants.empty() && bed.inUse; }
  const AdmissionItem* occupant() const { return occupants.empty() ? nullptr : &occupants.front(); }
};

struct WardBoard {
  CatalogWard ward;
  std::vector<BedView> beds;
  std::vector<BedView> free() const {
    std::vector<BedView> out;
    for (const BedView& b : beds) {
      if (b.free()) out.push_back(b);
    }
    return out;
  }
  // Beds with a stay on them, a conflict counted once.
  std::size_t occupied() const {
    std::size_t n = 0;
    for (const BedView& b : beds) n += b.occupants.empty() ? 0 : 1;
    return n;
  }
};

// A due dose time of a prescription and what was charted for it.
struct DueDose {
  Instant at;
  std::optional<DoseRecord> record;
  bool missed = false;  // nothing charted and more than 2 hours past
};

// One prescription of the stay's visit on the drug chart.
struct ChartLine {
  Prescription prescription;
  DoseSchedule schedule;
  std::vector<DueDose> due;
  std::vector<DoseRecord> extra;  // charted doses no due time took, in charting order
  std::int64_t gaps() const {
    std::int64_t n = 0;
    for (const DueDose& d : due) n += d.missed ? 1 : 0;
    return n;
  }
};

// One bed of a stay, its ward and bed named: "General ward, GW-1".
struct BedMove {
  std::string from;  // "" for the admission
  std::string to;
  AdmissionMove move;
};

class WardService {
 public:
  using Now = std::function<Instant()>;
  // This device's hub epoch while it is the hub; none otherwise.
  using HubEpoch = std::function<std::optional<std::int64_t>()>;

  static constexpr std::size_t kReasonMost = 1000;
  static constexpr std::size_t kOverrideReasonMost = 500;

  // `billing` may be null on a device without billing. `capabilities` are
  // this device's: only a hub that holds receipts settles bed nights.
  WardService(EngineDatabase& db, EventStore& events, NumberBlockStore& numbers, ControlPlane& controlPlane,
              UlidGenerator ids, Now correctedNow, std::string deviceId, BillingService* billing, HubEpoch hubEpoch,
              CapabilitySet capabilities);

  // --- Admission ---

  Admitted admit(const Actor& actor, const AdmitRequest& request);
  // The patient's ward deposits that no admission names yet, newest first.
  std::vector<AdmissionDeposit> depositsFor(const std::string& patientId);
  // 0 for a covered patient, else what the ward asks (0 for a ward not here).
  std::int64_t depositAsked(const std::string& wardId, bool covered);
  // What admitting to the ward asks, as `admit` works it out: nothing for a
  // patient whose order's visit has an HMO or NHIA cover.
  std::int64_t depositAskedFor(const std::string& wardId, const std::optional<std::string>& orderId);

  // --- The stay after admission ---

  EventEnvelope transfer(const std::string& admissionId, const Actor& actor, const std::string& reason,
                         const std::string& bedId, const std::string& wardId);
  // "admission.discharged", then "visit.completed" when the stay's visit is
  // here and still open.
  std::vector<EventEnvelope> discharge(const std::string& admissionId, const Actor& actor,
                                       const DischargeRequest& request);
  // The stay's bed nights still due, then "admission.cleared"; a refusal
  // leaves no night charged.
  std::vector<EventEnvelope> clear(const std::string& admissionId, const Actor& actor,
                                   const std::optional<std::string>& overrideReason = std::nullopt);
  // Billing's deposit marked as a ward deposit, which an admission can name.
  IssuedReceipt takeDeposit(const std::string& patientId, const Actor& actor, std::int64_t amountKobo,
                            const std::string& method, const std::optional<std::string>& reference,
                            const std::string& wardId);

  // --- Nursing records; a discharged or cleared stay is still charted ---

  // `at` is when the dose was given or refused, now when none; never later than now.
  EventEnvelope chartDose(const std::string& admissionId, const Actor& actor, const std::optional<Instant>& dueAt,
                          bool given, const std::optional<std::string>& note, const std::string& prescriptionId,
                          const std::optional<std::string>& reasonNotGiven,
                          const std::optional<Instant>& at = std::nullopt);
  EventEnvelope writeNote(const std::string& admissionId, const Actor& actor, const std::string& kind,
                          const std::optional<std::string>& shift, const std::string& text);
  // `at` is when the fluid went in or out, now when none; never later than now.
  EventEnvelope recordFluid(const std::string& admissionId, const Actor& actor, const std::string& direction,
                            const std::optional<std::string>& fluid, const std::string& route, std::int64_t volumeMl,
                            const std::optional<Instant>& at = std::nullopt);

  // --- Bed nights ---

  // Without an admission: the hub's pass over every stay (nothing on a
  // device that is not the hub). With one: that stay's nights due, charged
  // in the caller's transaction when there is one. The events appended, in order.
  std::vector<EventEnvelope> accrue(const Actor& actor = Actor::system(),
                                    const std::optional<std::string>& onlyAdmissionId = std::nullopt);

  // A stay the last accrual charged nothing for, and why.
  struct DeclinedStay {
    std::string admissionId;
    std::string reason;
  };
  // What the last accrual on this service declined, in the order it met them.
  const std::vector<DeclinedStay>& declinedStays() const { return declined_; }
  // An admission time this long before the admission was recorded is a
  // clock or a message gone wrong, not a stay: its nights are not charged.
  static constexpr std::chrono::days kLongestBackdating{365};

  // --- Reads ---

  // Raised admission orders no admission names, oldest first.
  std::vector<WaitingAdmission> waiting();
  // Newest first.
  std::vector<AdmissionItem> admissionsOf(const std::string& patientId);
  // None for an admission not here, or only a placeholder.
  std::optional<AdmissionItem> admission(const std::string& admissionId);
  // The visit's stay as stored, the latest admitted when there are several;
  // none for a visit without one here, or only a placeholder.
  std::optional<Admission> admissionOfVisit(const std::string& visitId);
  // The discharged stays not yet cleared, oldest first.
  std::vector<AdmissionItem> awaitingClearance();
  std::vector<AdmissionItem> openAdmissions();
  // Every active ward by name with its beds by position, then label; a bed
  // out of use only while a stay still occupies it.
  std::vector<WardBoard> board();
  // Newest first.
  std::vector<NursingNote> notesOf(const std::string& admissionId);
  // The stay's beds in the order it lay in them: its admission, then each move.
  std::vector<BedMove> bedMovesOf(const std::string& admissionId);
  // The entries of the last 24 hours, both ends included.
  FluidBalance fluidBalance(const std::string& admissionId);
  // One line per prescription of the stay's visit, in the order written.
  std::vector<ChartLine> drugChart(const std::string& admissionId);

  // --- Shared by the ward operations ---

  // The system actor passes; anyone else needs the key (or its module's
  // ".*") among their roles' keys. `field` names the hint.
  void requirePermission(const std::string& userId, std::string_view permissionKey, const std::string& field,
                         std::string_view verbPhrase);
  // The bed, when it is a bed of the ward, in use and free.
  CatalogBed freeBed(const std::string& wardId, const std::string& bedId);
  // The time of record of an action.
  Instant when() const;

 private:
  // The cover of an admission: only the visit its order was raised on gives one.
  struct Cover {
    std::optional<std::string> scheduleId, schemeId;
    bool covered = false;
  };
  Cover coverOf(const std::optional<ClinicalOrder>& order);
  // The order an admission names, when it is here and not a placeholder.
  std::optional<ClinicalOrder> admissionOrder(const std::optional<std::string>& orderId);
  BillingService& requireBilling();
  // At clearance: what the wallet holds paid against the stay's open charges.
  std::vector<EventEnvelope> drawWalletOnStay(BillingService& billing, const Admission& a, const Actor& actor);
  // The admission, or the refusal that it is not on this machine.
  AdmissionItem held(const std::string& admissionId);
  // A held admission that is still open, for a move or a discharge.
  AdmissionItem open(const std::string& admissionId);
  // One event on an admission's aggregate, correlated with its visit.
  EventEnvelope appendOnStay(const Admission& admission, const std::string& eventType, Json payload,
                             const Actor& actor);
  // The items of the admissions the condition keeps (placeholders never),
  // built together in a few reads.
  std::vector<AdmissionItem> items(const std::string& where, const std::vector<std::string>& params,
                                   bool newestFirst = false);
  // The distinct nights of each stay with a live charge.
  std::map<std::string, std::int64_t> nightsChargedOf(const std::vector<std::string>& admissionIds);
  // The stays' moves by `at`, then event id; and their nights whose charge
  // is not cancelled.
  std::map<std::string, std::vector<AdmissionMove>> movesOf(const std::vector<std::string>& admissionIds);
  // What the accrual compares of a bed night whose charge is live.
  struct LiveNight {
    std::string night;
    std::string chargeId;
    std::string eventId;
    std::optional<std::int64_t> hubEpoch;
  };
  std::unordered_map<std::string, std::vector<LiveNight>> liveNightsOf(const std::vector<std::string>& admissionIds);
  // The hub's pass over every stay, and the stays it must accrue (in id
  // order): those whose live nights are not exactly the nights they owe.
  std::vector<EventEnvelope> accrueAll(std::int64_t hubEpoch, const Actor& actor);
  std::vector<std::string> staysToAccrue(Instant now);
  std::vector<std::string> staysToAccrueReading(Instant now);
  // What the accrual reads of a stay, from a row of its six columns.
  static Admission stayToAccrue(Statement& s);
  std::vector<EventEnvelope> accrueOne(const Admission& admission, const std::vector<LiveNight>& live,
                                       const std::optional<std::int64_t>& hubEpoch, bool hubPass, Instant now,
                                       const Actor& actor);
  std::vector<EventEnvelope> chargeNight(const Admission& admission, const DueNight& night,
                                         const std::vector<AdmissionMove>& moves,
                                         const std::optional<std::int64_t>& hubEpoch, const Actor& actor);
  // Cancels in billing's own step; a billing refusal leaves the charge as it is.
  void cancelQuietly(const std::string& chargeId, const Actor& actor, const std::string& reason,
                     std::vector<EventEnvelope>& out, bool releasePayment = false);
  // Why the stay's admission time is not to be charged from; none when it may be.
  std::optional<std::string> backdated(const Admission& admission, Instant admittedAt);

  EngineDatabase& db_;
  EventStore& events_;
  NumberBlockStore& numbers_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  Now now_;
  std::string deviceId_;
  BillingService* billing_;
  HubEpoch hubEpoch_;
  CapabilitySet capabilities_;
  std::vector<DeclinedStay> declined_;
};

}  // namespace morvanta::wards
