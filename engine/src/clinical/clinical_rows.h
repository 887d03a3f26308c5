#pragma once

// Rows of a patient's allergy and medication lists, and their readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/table_rows.h"

namespace morvanta {

struct PatientAllergy {
  std::string patientId;
  std::string substance;
  std::optional<std::string> reaction;
  std::string severity;
  std::string recordedAt;
  std::optional<std::string> resolvedAt;
  std::optional<std::string> allergyId;
  std::string source;  // "registration" or "consultation"
  std::optional<std::string> resolvedReason;
  std::optional<std::string> clinicalUpdatedAt;
  std::optional<std::string> clinicalEventId;
  bool operator==(const PatientAllergy&) const = default;

  static constexpr const char* kColumns =
      "patient_id, substance, reaction, severity, recorded_at, resolved_at, allergy_id, source, resolved_reason, "
      "clinical_updated_at, clinical_event_id";
  static PatientAllergy read(const Statement& s, int first = 0);
};

struct PatientMedication {
  std::string patientId;
  std::string medication;
  std::string recordedAt;
  std::optional<std::string> medicationId;
  std::optional<std::string> dose;
  std::optional<std::string> frequency;
  std::optional<std::string> route;
  std::optional<std::string> startedOn;
  std::optional<std::string> stoppedAt;
  std::optional<std::string> stopReason;
  std::string source;  // "registration" or "consultation"
  std::optional<std::string> clinicalUpdatedAt;
  std::optional<std::string> clinicalEventId;
  bool operator==(const PatientMedication&) const = default;

  static constexpr const char* kColumns =
      "patient_id, medication, recorded_at, medication_id, dose, frequency, route, started_on, stopped_at, "
      "stop_reason, source, clinical_updated_at, clinical_event_id";
  static PatientMedication read(const Statement& s, int first = 0);
};

// One set of readings, carried by a triage ("visit.triaged", source
// "triage") or a consultation ("clinical.vitals_recorded", "consultation").
struct Vital {
  std::string eventId;
  std::string visitId;
  std::string recordedAt;
  std::string recordedBy;
  std::string category;  // the triage category; empty for a consultation's readings
  std::string source;
  std::optional<std::int64_t> systolic;
  std::optional<std::int64_t> diastolic;
  std::optional<std::int64_t> pulse;
  std::optional<std::int64_t> temperatureTenths;
  std::optional<std::int64_t> respiratoryRate;
  std::optional<std::int64_t> spo2;
  std::optional<std::int64_t> weightG;
  std::optional<std::int64_t> heightMm;
  std::optional<std::string> notes;
  bool operator==(const Vital&) const = default;
  static const rows::Table<Vital>& table();
};
using VitalsCompanion = rows::Companion<Vital>;

// Every row of the patient, of either source, resolved or stopped ones
// included, by substance or medication text.
std::vector<PatientAllergy> allergiesOf(Database& db, std::string_view patientId);
std::vector<PatientMedication> medicationsOf(Database& db, std::string_view patientId);

}  // namespace morvanta
