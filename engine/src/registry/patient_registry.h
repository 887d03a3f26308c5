#pragma once

// The patient register of this device: registration under a hospital
// number, reading one patient, the list and its count, and the drafts of
// unfinished registrations.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clinical/clinical_rows.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "numbering/number_blocks.h"
#include "registry/name_matching.h"
#include "registry/patient_rows.h"
#include "registry/patient_summary.h"
#include "registry/registration_form.h"

namespace morvanta::inline registry {

class RegistryRefused : public Refused {
 public:
  explicit RegistryRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

// One registered patient read whole.
struct PatientRecord {
  Patient patient;
  std::optional<PatientNextOfKinData> nextOfKin;
  std::vector<PatientAllergy> allergies;      // by substance
  std::vector<PatientCondition> conditions;   // by condition
  std::vector<PatientMedication> medications; // by medication
  std::optional<PatientConsent> consent;

  PatientSummary summary() const { return PatientSummary::fromRow(patient); }
};

struct RegisteredPatient {
  std::string patientId;
  std::string hospitalNumber;
  bool provisional = false;
  EventEnvelope event;  // the "patient.registered" appended
};

// What a registration may be given beyond the form.
struct RegistrationExtras {
  std::optional<std::string> draftId{};         // the draft the form came from
  std::optional<std::string> hospitalNumber{};  // typed in: an old card, a CSV row
  std::optional<std::string> patientId{};       // chosen by the caller
};

// A registered patient who may be the same person as the one looked for.
struct DuplicateCandidate {
  PatientSummary summary;
  MatchEvidence evidence;
};

// What the search for many records keeps from one call to the next (the
// steps of one file's check): the rows each phone, day and start of a name
// gave, the rows read and the name scores. The rows are forgotten as soon as
// anything has been written to the database since they were read.
class DuplicateLookups {
 public:
  DuplicateLookups();
  ~DuplicateLookups();
  DuplicateLookups(const DuplicateLookups&) = delete;
  DuplicateLookups& operator=(const DuplicateLookups&) = delete;

 private:
  friend class PatientRegistry;
  struct State;
  std::unique_ptr<State> state_;
};

// The record looked for by the duplicate search.
struct DuplicateQuery {
  std::string surname;
  std::string otherNames;
  std::optional<std::string> dateOfBirth{};
  std::optional<std::string> phone{};  // as typed
  std::optional<std::string> excludePatientId{};
  std::int64_t limit = 10;
};

struct Draft {
  std::string id;
  std::string label;
  RegistrationForm form;
  Instant savedAt;
};

// Patient id to `date_of_birth` for the ids that have a row, placeholder or
// not; repeated ids are read once, in reads of at most 500 ids.
std::map<std::string, std::string> birthDatesOf(EngineDatabase& db, const std::vector<std::string>& patientIds);

// A registered patient's name, number and date of birth as a caller's list
// query reads them beside its own columns; valid until its next step.
struct PatientNameColumns {
  std::string_view surname;
  std::string_view otherNames;
  std::string_view hospitalNumber;
  std::string_view dateOfBirth;
};

class PatientRegistry {
 public:
  using TimeFunction = std::function<Instant()>;

  PatientRegistry(EngineDatabase& db, EventStore& events, NumberBlockStore& numbers, UlidGenerator ids,
                  TimeFunction correctedNow, std::string deviceId, int utcOffsetMinutes = 60);
  // For reads alone, on a connection that only reads (a screen's background
  // read): every write raises StateError.
  PatientRegistry(EngineDatabase& db, int utcOffsetMinutes);

  // A date of birth up to the facility's local day is never in the future,
  // whatever the workstation's zone.
  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // Checks the form, the prefix and a typed number before anything is
  // written, then takes the number, appends "patient.registered" and deletes
  // the draft in one transaction (inside the caller's when one is open).
  RegisteredPatient registerPatient(const RegistrationForm& form, const Actor& actor,
                                    const RegistrationExtras& extras = {});

  // Registered patients only: a placeholder row is not a patient here.
  std::optional<PatientSummary> byHospitalNumber(std::string_view number);
  std::optional<PatientRecord> get(const std::string& patientId);
  // Status "all", "active" or "merged"; newest registrations first, at most 200.
  std::vector<PatientSummary> list(std::string_view status);
  // The registered patients among the ids, each once, in the order its id
  // first comes; one query however many ids there are.
  std::vector<PatientSummary> summariesOf(const std::vector<std::string>& patientIds);
  // The same in the ids' own places, absent where the patient is not
  // registered here; an id that comes twice is looked up once.
  std::vector<std::optional<PatientSummary>> summariesAt(const std::vector<std::string>& patientIds);
  // A list's own query with each row's patient joined in it, for a list
  // that names its patients without a second read: `SELECT <columns>, <the
  // name columns> FROM <from> <the join> <rest>`, where `patientIdColumn`
  // names the row's patient. The texts are the caller's constants; no
  // column of theirs may be named `patient_row`.
  Statement prepareWithNames(std::string_view columns, std::string_view from, std::string_view patientIdColumn,
                             std::string_view rest);
  // The name columns of such a query's row, which start at `first`; none
  // where the patient is not registered here.
  static std::optional<PatientNameColumns> namesAt(const Statement& s, int first);
  // The registered, active patients born on the day or later ("YYYY-MM-DD"),
  // in no set order; an empty date of birth never qualifies.
  std::vector<PatientSummary> activeBornFrom(const std::string& earliest);
  std::int64_t count(std::string_view status);
  // The row, placeholder or not.
  std::optional<Patient> row(const std::string& patientId);

  // Writes "patient.updated" with only the fields whose value changes; none
  // when nothing does. `changes` is a map, gone through in its order.
  std::optional<EventEnvelope> update(const std::string& patientId, const Json& changes, const Actor& actor,
                                      const std::optional<std::string>& reason);
  EventEnvelope merge(const Actor& actor, const std::string& mergedId, const std::string& reason,
                      const std::string& survivorId);
  EventEnvelope unmerge(const Actor& actor, const std::string& reason, const std::string& restoredId,
                        const std::string& survivorId);
  // The current values an update is compared with, under the keys it takes.
  static Json asPayload(const PatientRecord& record);

  // A hospital number or its start, a phone or its last digits, or names in
  // any order; status "all" or the one status admitted.
  std::vector<PatientSummary> search(std::string_view query, std::int64_t limit = 50, std::string_view status = "all");
  // Best first.
  std::vector<DuplicateCandidate> findPossibleDuplicates(const DuplicateQuery& query);
  // The same answer for each of many records, found together: the check of a
  // whole file.
  std::vector<std::vector<DuplicateCandidate>> findPossibleDuplicatesOf(const std::vector<DuplicateQuery>& queries,
                                                                         DuplicateLookups& lookups);

  // Drafts are this device's own rows, never events.
  std::string saveDraft(const RegistrationForm& form, const std::optional<std::string>& draftId,
                        const std::string& savedBy);
  std::optional<Draft> loadDraft(const std::string& draftId);
  // Most recently saved first.
  std::vector<Draft> listDrafts();

  static constexpr std::int64_t kListLimit = 200;

 private:
  // The distinct ids' rows, by the place each id first comes.
  struct DistinctSummaries {
    std::vector<PatientSummary> rows;
    std::vector<bool> found;          // which rows were there
    std::vector<std::uint32_t> slot;  // each id's place among the rows
  };
  DistinctSummaries lookUpSummaries(const std::vector<std::string>& patientIds);

  // The writers; none in a registry for reads alone.
  EventStore& events() { return writerOrRaise(events_); }
  NumberBlockStore& numbers() { return writerOrRaise(numbers_); }
  EngineDatabase& db_;
  EventStore* events_;
  NumberBlockStore* numbers_;
  UlidGenerator ids_;
  TimeFunction now_;
  std::string deviceId_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::registry
