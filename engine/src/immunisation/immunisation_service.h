#pragma once

// The immunisation module's engine service: a patient's card worked out on
// each request from the facility's schedule and the patient's doses,
// withholdings, growth and open pregnancy, the clinic's list of those with a
// dose due today, and the checks every recording operation shares.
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
#include "core/held.h"
#include "core/shared.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "immunisation/immunisation_rows.h"
#include "immunisation/vaccine_lines.h"
#include "pharmacy/pharmacy_service.h"
#include "registry/patient_registry.h"

namespace morvanta::inline immunisation {

class ImmunisationRefused : public Refused {
 public:
  explicit ImmunisationRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

// The order is relied on by the card screen.
enum class DoseStatus { given, due, overdue, upcoming };

// The clinic builds thousands of these, most without a withholding and many
// without a dose: the two rows are held apart, so an entry without them stays
// small, and the item is the schedule's own, shared by every card.
struct ScheduledDose {
  Shared<ScheduleItem> item;
  DoseStatus status = DoseStatus::upcoming;
  std::optional<std::string> dueOn;
  Held<ImmunisationDose> dose;
  Held<DosesWithheldData> withheld;
  bool operator==(const ScheduledDose&) const = default;
};

struct ImmunisationCard {
  std::string patientId;
  std::string name;
  std::string hospitalNumber;
  std::string sex;
  std::string dateOfBirth;
  std::optional<std::int64_t> ageDays;
  std::vector<ScheduledDose> doses;
  std::vector<ImmunisationDose> otherDoses;
  std::vector<GrowthMeasurement> growth;
  std::optional<std::string> pregnancyId;
  bool operator==(const ImmunisationCard&) const = default;

  std::vector<ScheduledDose> due() const { return withStatus(DoseStatus::due); }
  std::vector<ScheduledDose> overdue() const { return withStatus(DoseStatus::overdue); }
  bool hasStatus(DoseStatus status) const;

 private:
  std::vector<ScheduledDose> withStatus(DoseStatus status) const;
};

// How a vaccine is given, and why a dose is not: key and label, in the
// order the dialogs show them.
const std::vector<std::pair<std::string, std::string>>& vaccineRoutes();
const std::vector<std::pair<std::string, std::string>>& withholdReasons();

// A line of an issue or a take-back as asked for.
struct VaccineRequestLine {
  std::string batchId;
  std::int64_t quantity = 0;
};

// One batch of a session: what was issued, and the doses given from it and
// brought back, summed from the records on every read.
struct SessionBatch {
  std::string batchId;
  std::string drugId;
  std::string batchNumber;
  std::string expiresOn;
  std::int64_t issued = 0;
  std::int64_t given = 0;
  std::int64_t returned = 0;
  bool operator==(const SessionBatch&) const = default;
  std::int64_t left() const { return issued - given - returned; }
};

struct VaccineSession {
  VaccineIssue issue;
  std::vector<SessionBatch> batches;  // the issue's line order
  bool operator==(const VaccineSession&) const = default;
  std::int64_t left() const;
};

struct BatchToGive {
  SessionBatch batch;
  std::string issueId;
  bool operator==(const BatchToGive&) const = default;
};

// The clinic's list and the phones of its overdue cards, from one read of
// the patients.
struct ClinicList {
  std::vector<ImmunisationCard> cards;
  std::map<std::string, std::string> phones;  // patient id to phone, overdue cards only
};

class ImmunisationService {
 public:
  using Now = std::function<Instant()>;

  ImmunisationService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, BillingService& billing,
                      PatientRegistry& registry, UlidGenerator ids, Now correctedNow, std::string deviceId,
                      PharmacyService* pharmacy, int utcOffsetMinutes = 60);
  // For the lists alone, on a connection that only reads (a screen's
  // background read), over a registry of the same: every write raises.
  ImmunisationService(EngineDatabase& db, ControlPlane& controlPlane, PatientRegistry& registry, Now correctedNow,
                      int utcOffsetMinutes);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // The active items, by position, then vaccine code.
  std::vector<ScheduleItem> schedule();
  // None for a patient not here, or only a placeholder. A date that does
  // not read in the patient's rows raises FormatError.
  std::optional<ImmunisationCard> cardOf(const std::string& patientId);
  // "YYYY-MM-DD" at the facility's offset.
  std::string localToday() const;
  // Patients with a dose due or overdue today: overdue first, then by name,
  // then by patient id.
  std::vector<ImmunisationCard> clinic();
  ClinicList clinicList();

  // Passes for the system, and for a member whose roles grant the key or
  // its module's ".*"; otherwise refuses with no field messages.
  void require(const Actor& actor, const std::string& permissionKey, std::string_view verbPhrase);

  // --- Days ---
  std::string localDay(const std::string& timestamp) const;
  // A day out of the years 0 to 9999 raises FormatError.
  static std::string addDays(const std::string& day, std::int64_t days);
  static std::int64_t days(const std::string& from, const std::string& to);

  // The decoded lines of a stored issue or return.
  static std::vector<VaccineLine> lines(std::string_view stored) { return decodeVaccineLines(stored); }

  // --- Recording ---
  // A dose of the schedule item, from a session's batch or from a vial: the
  // "visit.opened" when a visit had to be opened, billing's events when the
  // dose was charged, then the dose. All or nothing.
  std::vector<EventEnvelope> give(const std::string& patientId, const Actor& actor,
                                  const std::optional<std::string>& batchId,
                                  const std::optional<std::string>& batchNumber,
                                  const std::optional<std::string>& issueId, const std::string& itemId,
                                  const std::optional<std::string>& note, const std::optional<std::string>& site);
  // Any patient id is taken as given, a merged one too.
  EventEnvelope withhold(const std::string& patientId, const Actor& actor, const std::string& itemId,
                         const std::optional<std::string>& note, const std::string& reason);
  EventEnvelope recordGrowth(const std::string& patientId, const Actor& actor, std::optional<std::int64_t> headMm,
                             std::optional<std::int64_t> lengthMm, const std::optional<std::string>& lengthPosition,
                             std::optional<std::int64_t> muacMm, std::optional<bool> oedema,
                             std::optional<std::int64_t> weightG);

  // --- Vaccine sessions ---
  EventEnvelope issue(const Actor& actor, const std::vector<VaccineRequestLine>& lines, const std::string& storeId);
  EventEnvelope takeBack(const std::string& issueId, const Actor& actor, const std::vector<VaccineRequestLine>& lines,
                         const std::optional<std::string>& note);
  // Any day's session. A stored list that does not read raises TypeError.
  std::optional<VaccineSession> session(const std::string& issueId);
  // Today's, by issued_at, then issue id.
  std::vector<VaccineSession> sessions();
  // Today's batches with doses left and in date, of the drug when one is
  // asked for; in session order, then line order.
  std::vector<BatchToGive> batchesToGive(const std::optional<std::string>& drugId = std::nullopt);


  // What a card is worked out from, read beforehand.
  struct CardFacts {
    std::vector<Held<ImmunisationDose>> doses;     // by given_at, then id; each row held, so the card takes it as read
    std::vector<DosesWithheldData> withholdings;   // newest first, then the greater id
    std::vector<GrowthMeasurement> growth;         // oldest first
    std::optional<std::string> pregnancyId;
    std::optional<std::string> pregnancyBookedAt;
  };
  // Whether the dose fulfils the item for the current pregnancy.
  static bool fulfils(const ImmunisationDose& dose, const ScheduleItem& item,
                      const std::optional<std::string>& pregnancyId);

 private:
  CardFacts factsOf(const PatientSummary& patient);
  VaccineSession sessionOf(VaccineIssue issue);
  std::vector<VaccineSession> sessionsOn(const std::string& day);
  ImmunisationCard card(const PatientSummary& patient, const std::vector<ScheduleItem>& schedule,
                        CardFacts facts, const std::string& today) const;

  // The writers; none in a copy for the lists alone.
  EventStore& events() { return writerOrRaise(events_); }
  BillingService& billing() { return writerOrRaise(billing_); }
  EngineDatabase& db_;
  EventStore* events_;
  ControlPlane& controlPlane_;
  BillingService* billing_;
  PatientRegistry& registry_;
  UlidGenerator ids_;
  Now now_;
  std::string deviceId_;
  PharmacyService* pharmacy_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::immunisation
