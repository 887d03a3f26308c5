#pragma once

// The statutory registers' engine service: the birth register with its
// notifications and certificates, the death register with its medical
// certificates, the IDSR tasks raised from diagnoses anywhere in the record,
// the cases notified or set aside, and the calendar of returns owed with
// their submissions. It reads the clinical, maternity, ward and register
// tables and appends one event per action.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "maternity/maternity_rows.h"
#include "registers/registers_rows.h"
#include "registry/patient_rows.h"
#include "wards/ward_rows.h"

namespace morvanta::inline registry {
class PatientRegistry;
}  // namespace morvanta::registry

namespace morvanta::inline registers {

class RegisterRefused : public Refused {
 public:
  explicit RegisterRefused(const std::string& message, std::map<std::string, std::string> fields = {})
      : Refused(message, std::move(fields)) {}
};

// Whether a recorded code falls under one of a condition's listed codes: the
// code trimmed and upper-cased equals a listed one, continues it after ".",
// or continues a three-character category. Listed codes are used as stored.
bool codeMatches(std::string_view recorded, const std::vector<std::string>& listed);
// The same rule over a code already trimmed and upper-cased.
bool codeKeyMatches(std::string_view key, const std::vector<std::string>& listed);

struct IdsrTask {
  std::string patientId;
  std::string patientName;
  std::optional<std::string> hospitalNumber;  // none when the patient is not on this machine
  NotifiableConditionRow condition;
  std::string code;  // as recorded
  std::string term;
  std::string at;
  std::string source;  // the note, problem or admission
  bool operator==(const IdsrTask&) const = default;
};

// One baby of one delivery.
struct BirthEntry {
  Delivery delivery;
  std::int64_t babyIndex = 0;  // from 0, among the delivery's babies
  std::string sex;             // empty when not recorded
  std::int64_t weightGrams = 0;
  std::string outcome;  // "live" when not recorded
  std::optional<std::string> babyPatientId;
  std::optional<std::string> babyName;  // only for a registered patient
  std::string motherName;
  std::vector<BirthNotification> notifications;  // oldest first
  std::optional<BirthCertificate> certificate;   // the one recorded last
  bool operator==(const BirthEntry&) const = default;

  bool live() const { return outcome == "live"; }
};

// One line of the death register: one per patient.
struct DeathEntry {
  std::string patientId;
  std::string patientName;
  std::optional<std::string> hospitalNumber;  // none when the patient is not on this machine
  std::string sex;
  std::string diedAt;
  std::string place;
  std::optional<Admission> admission;          // none for a line made from certificates alone
  std::optional<DeathCertificate> certificate;  // none for a ward death not yet certified
  bool operator==(const DeathEntry&) const = default;
};

// A cause line as the certifying dialog hands it over.
struct CauseLine {
  std::string line;
  std::string icd10Code;
  std::string term;
  std::optional<std::string> interval;
};

struct StatutoryReturn {
  std::string report;
  std::string period;
  std::string due;
  std::optional<ReportSubmission> submission;  // the one recorded last
  bool operator==(const StatutoryReturn&) const = default;

  // Unsubmitted and due before the day.
  bool overdueOn(const std::string& day) const { return !submission && due < day; }
};

class RegisterService {
 public:
  using Now = std::function<Instant()>;
  using Vocabulary = std::vector<std::pair<std::string, std::string>>;

  static constexpr const char* kNotifyKey = "registers.idsr.notify";
  static constexpr const char* kSubmitKey = "registers.submit";
  static constexpr const char* kBirthKey = "registers.birth.record";
  static constexpr const char* kDeathKey = "registers.death.certify";

  static const Vocabulary& deathPlaces();
  static const Vocabulary& deathManners();
  static const Vocabulary& pregnancyStatuses();
  static const std::vector<std::string>& causeLines();
  static const Vocabulary& notificationMethods();
  static const Vocabulary& setAsideReasons();
  static const Vocabulary& statutoryReports();

  RegisterService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, PatientRegistry& registry,
                  UlidGenerator ids, Now correctedNow, int utcOffsetMinutes = 60);
  // For the lists alone, on a connection that only reads (a screen's
  // background read): every write raises StateError.
  RegisterService(EngineDatabase& db, ControlPlane& controlPlane, Now correctedNow, int utcOffsetMinutes);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // --- Births ---
  // Deliveries newest first, each delivery's babies in their recorded order.
  std::vector<BirthEntry> births();
  EventEnvelope notifyBirth(const std::string& babyPatientId, const Actor& actor,
                            const std::optional<std::string>& childNames, const std::optional<std::string>& fatherName,
                            const std::optional<std::string>& fatherOccupation, const std::string& informantName,
                            const std::string& informantRelationship,
                            const std::optional<std::string>& informantPhone);
  EventEnvelope recordBirthCertificate(const std::string& notificationId, const Actor& actor,
                                       const std::string& certificateNumber, const std::string& issuedOn);

  // --- Deaths ---
  // Latest death first.
  std::vector<DeathEntry> deaths();
  EventEnvelope certifyDeath(const std::string& patientId, const Actor& actor,
                             const std::optional<std::string>& admissionId, const std::vector<CauseLine>& causes,
                             Instant diedAt, const std::string& manner, const std::string& place,
                             const std::string& pregnancy, const std::optional<std::string>& mccdNumber);
  DeathEntry death(const std::string& patientId, const std::string& diedAt, const std::string& place,
                   const std::optional<Admission>& admission, const std::optional<DeathCertificate>& certificate);

  // --- IDSR ---
  // Oldest diagnosis first; one per patient and condition.
  std::vector<IdsrTask> idsrTasks();
  // Newest notification first.
  std::vector<IdsrCase> idsrCases();
  EventEnvelope notifyCase(const IdsrTask& task, const Actor& actor, const std::string& method,
                           const std::optional<std::string>& note, const std::optional<std::string>& notifiedTo,
                           const std::optional<std::string>& onsetOn);
  EventEnvelope setAside(const IdsrTask& task, const Actor& actor, const std::optional<std::string>& note,
                         const std::string& reason);

  // --- Returns ---
  // Six weeks before the current one, most recent first, then three months
  // of the three monthly returns.
  std::vector<StatutoryReturn> calendar();
  EventEnvelope submit(const std::string& report, const std::string& period, const Actor& actor,
                       const std::optional<std::string>& reference, const std::string& submittedOn);
  static std::string isoWeek(const std::string& day);
  static std::pair<std::string, std::string> weekBounds(const std::string& week);

  // --- Shared by every operation ---
  void require(const Actor& actor, const std::string& permissionKey, const std::string& verbPhrase);
  // None for a placeholder row.
  std::optional<Patient> patient(const std::string& patientId);
  static std::optional<std::string> ulidOrNull(const std::string& text);
  std::string localDay(const std::string& time) const;
  std::string localToday() const;

 private:
  struct Named {
    std::string name;  // surname, ", " and other names
    std::string hospitalNumber;
    std::string sex;
  };
  // The registered patients among the ids, by id; one query.
  std::unordered_map<std::string, Named> patientsOf(const std::vector<std::string>& patientIds);

  EngineDatabase& db_;
  // The writers; none in a copy for the lists alone.
  EventStore& events() { return writerOrRaise(events_); }
  PatientRegistry& registry() { return writerOrRaise(registry_); }
  EventStore* events_;
  ControlPlane& controlPlane_;
  PatientRegistry* registry_;
  UlidGenerator ids_;
  Now now_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::registers
