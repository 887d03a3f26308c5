#pragma once

// Rows of the patient tables, as the patient projector writes them and the
// registry reads them back.
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace morvanta::inline registry {

// A `patients` row. One whose registeredAt is empty is a placeholder: events
// about the patient arrived before the registration, and every reader treats
// the patient as not on this device.
struct Patient {
  std::string patientId;
  std::string hospitalNumber;
  std::string surname;
  std::string otherNames;
  std::string surnameKey;
  std::string nameKey;
  std::string dateOfBirth;
  bool dobIsEstimate = false;
  std::string sex;
  std::optional<std::string> maritalStatus;
  std::optional<std::string> occupation;
  std::optional<std::string> nationality;
  std::optional<std::string> stateOfOrigin;
  std::optional<std::string> lga;
  std::optional<std::string> religion;
  std::optional<std::string> preferredLanguage;
  std::string address;
  std::optional<std::string> correspondenceAddress;
  std::string phone;
  std::optional<std::string> phoneAlternate;
  std::optional<std::string> email;
  std::optional<std::string> bloodGroup;
  std::optional<std::string> genotype;
  std::optional<std::string> disability;
  std::optional<std::string> nin;
  std::optional<std::string> nhiaEnrolleeNumber;
  std::optional<std::string> hmoSchemeId;
  std::optional<std::string> hmoEnrolleeNumber;
  std::optional<std::string> previousHospitalNumber;
  std::optional<std::string> photoBlob;
  std::string status = "active";
  std::optional<std::string> mergedInto;
  std::string registeredAtDevice;
  std::string registeredAt;
  std::string updatedAt;
  bool operator==(const Patient&) const = default;

  bool registered() const { return !registeredAt.empty(); }

  static constexpr const char* kColumns =
      "patient_id, hospital_number, surname, other_names, surname_key, name_key, date_of_birth, dob_is_estimate, "
      "sex, marital_status, occupation, nationality, state_of_origin, lga, religion, preferred_language, address, "
      "correspondence_address, phone, phone_alternate, email, blood_group, genotype, disability, nin, "
      "nhia_enrollee_number, hmo_scheme_id, hmo_enrollee_number, previous_hospital_number, photo_blob, status, "
      "merged_into, registered_at_device, registered_at, updated_at";
  static Patient read(const Statement& s, int first = 0);
  // Inserts the row, or overwrites every column of the row with its id.
  void write(Database& db) const;
  // The same through a statement of `upsertSql`, held by a caller that
  // writes many rows.
  void write(Statement& upsert) const;
  static const std::string& upsertSql();
};

// The registry's reads of one row for the other areas, which keep no SQL on
// the table: the row, placeholder or not; the row of a patient registered
// here (none for a placeholder or one not here); whether one is.
std::optional<Patient> patientRow(Database& db, const std::string& patientId);
std::optional<Patient> registeredPatientRow(Database& db, const std::string& patientId);
bool patientRegistered(Database& db, const std::string& patientId);

struct PatientNextOfKinData {
  std::string patientId;
  std::string name;
  std::string relationship;
  std::string phone;
  std::optional<std::string> address;
  std::string updatedAt;
  bool operator==(const PatientNextOfKinData&) const = default;

  static constexpr const char* kColumns = "patient_id, name, relationship, phone, address, updated_at";
  static PatientNextOfKinData read(const Statement& s, int first = 0);
};

struct PatientCondition {
  std::string patientId;
  std::string condition;
  std::string recordedAt;
  bool operator==(const PatientCondition&) const = default;

  static constexpr const char* kColumns = "patient_id, condition, recorded_at";
  static PatientCondition read(const Statement& s, int first = 0);
  // The patient's chronic conditions, by condition.
  static std::vector<PatientCondition> of(Database& db, const std::string& patientId);
};

struct PatientConsent {
  std::string patientId;
  bool treatmentRecords = false;
  bool communications = false;
  bool claimsSharing = false;
  std::string recordedAt;
  bool operator==(const PatientConsent&) const = default;

  static constexpr const char* kColumns = "patient_id, treatment_records, communications, claims_sharing, recorded_at";
  static PatientConsent read(const Statement& s, int first = 0);
};

// An unfinished registration kept on this device only.
struct PatientDraft {
  std::string draftId;
  std::string label;
  std::string form;  // the form's JSON text
  std::string savedAt;
  std::string savedBy;
  bool operator==(const PatientDraft&) const = default;

  static constexpr const char* kColumns = "draft_id, label, form, saved_at, saved_by";
  static PatientDraft read(const Statement& s, int first = 0);
};

}  // namespace morvanta::registry
