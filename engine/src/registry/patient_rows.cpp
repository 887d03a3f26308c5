/*
 * Turns rows of the patient tables into structs and writes patients back, matching columns to
 * fields purely by position. Each read expects its type's kColumns in order, starting at column i,
 * so a query may select other columns before them. The functions at the end look one patient up by
 * id and differ in whether a placeholder row counts.
 */
#include "registry/patient_rows.h"

namespace morvanta::inline registry {

// Takes 35 columns, from i to i + 34. Columns that may be NULL are read with optText and stay
// absent; a change of order here must be matched in kColumns and in write.
Patient Patient::read(const Statement& s, int i) {
  return Patient{s.text(i),          s.text(i + 1),      s.text(i + 2),      s.text(i + 3),      s.text(i + 4),
                 s.text(i + 5),      s.text(i + 6),      s.int64(i + 7) != 0, s.text(i + 8),     s.optText(i + 9),
                 s.optText(i + 10),  s.optText(i + 11),  s.optText(i + 12),  s.optText(i + 13),  s.optText(i + 14),
                 s.optText(i + 15),  s.text(i + 16),     s.optText(i + 17),  s.text(i + 18),     s.optText(i + 19),
                 s.optText(i + 20),  s.optText(i + 21),  s.optText(i + 22),  s.optText(i + 23),  s.optText(i + 24),
                 s.optText(i + 25),  s.optText(i + 26),  s.optText(i + 27),  s.optText(i + 28),  s.optText(i + 29),
                 s.text(i + 30),     s.optText(i + 31),  s.text(i + 32),     s.text(i + 33),     s.text(i + 34)};
}

// Inserts a patient or replaces every column but the id, so an absent value clears what the row
// held before. A new column needs its place in kColumns, one more question mark, a line in the
// update part, and its value in read and write. The text is built once, on first use.
const std::string& Patient::upsertSql() {
  static const std::string kSql = std::string("INSERT INTO patients (") + kColumns +
      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?) ON CONFLICT (patient_id) DO UPDATE SET hospital_number = excluded.hospital_number, "
      "surname = excluded.surname, other_names = excluded.other_names, surname_key = excluded.surname_key, "
      "name_key = excluded.name_key, date_of_birth = excluded.date_of_birth, "
      "dob_is_estimate = excluded.dob_is_estimate, sex = excluded.sex, "
      "marital_status = excluded.marital_status, occupation = excluded.occupation, "
      "nationality = excluded.nationality, state_of_origin = excluded.state_of_origin, lga = excluded.lga, "
      "religion = excluded.religion, preferred_language = excluded.preferred_language, "
      "address = excluded.address, correspondence_address = excluded.correspondence_address, "
      "phone = excluded.phone, phone_alternate = excluded.phone_alternate, email = excluded.email, "
      "blood_group = excluded.blood_group, genotype = excluded.genotype, disability = excluded.disability, "
      "nin = excluded.nin, nhia_enrollee_number = excluded.nhia_enrollee_number, "
      "hmo_scheme_id = excluded.hmo_scheme_id, hmo_enrollee_number = excluded.hmo_enrollee_number, "
      "previous_hospital_number = excluded.previous_hospital_number, photo_blob = excluded.photo_blob, "
      "status = excluded.status, merged_into = excluded.merged_into, "
      "registered_at_device = excluded.registered_at_device, registered_at = excluded.registered_at, "
      "updated_at = excluded.updated_at";
  return kSql;
}

// Prepares the statement for a single row; to write many, prepare upsertSql once and pass that
// statement to the other write.
void Patient::write(Database& db) const {
  Statement s = db.prepare(upsertSql());
  write(s);
}

// The statement must come from upsertSql, as the values are bound in the order of its columns.
void Patient::write(Statement& s) const {
  s.bindAll(patientId, hospitalNumber, surname, otherNames, surnameKey, nameKey, dateOfBirth, dobIsEstimate, sex,
            maritalStatus, occupation, nationality, stateOfOrigin, lga, religion, preferredLanguage, address,
            correspondenceAddress, phone, phoneAlternate, email, bloodGroup, genotype, disability, nin,
            nhiaEnrolleeNumber, hmoSchemeId, hmoEnrolleeNumber, previousHospitalNumber, photoBlob, status, mergedInto,
            registeredAtDevice, registeredAt, updatedAt)
      .run();
  // SQLite does not accept new values on a statement that has run until it is reset, so this
  // readies it for the next patient.
  s.reset();
}

// Six columns, of which only the fifth may be absent.
PatientNextOfKinData PatientNextOfKinData::read(const Statement& s, int i) {
  return PatientNextOfKinData{s.text(i), s.text(i + 1), s.text(i + 2), s.text(i + 3), s.optText(i + 4), s.text(i + 5)};
}

PatientCondition PatientCondition::read(const Statement& s, int i) {
  return PatientCondition{s.text(i), s.text(i + 1), s.text(i + 2)};
}

// Sorted by condition, so the same rows come back in the same order; a patient without any gives
// an empty list.
std::vector<PatientCondition> PatientCondition::of(Database& db, const std::string& patientId) {
  Statement s = db.prepare(std::string("SELECT ") + kColumns +
                           " FROM patient_conditions WHERE patient_id = ? ORDER BY condition");
  s.bind(1, patientId);
  std::vector<PatientCondition> out;
  while (s.step()) out.push_back(read(s));
  return out;
}

// The three flags between the texts are stored as integers, and any value but zero is true.
PatientConsent PatientConsent::read(const Statement& s, int i) {
  return PatientConsent{s.text(i), s.int64(i + 1) != 0, s.int64(i + 2) != 0, s.int64(i + 3) != 0, s.text(i + 4)};
}

// The form and the time saved stay as stored text here; the registry parses them when it builds a
// Draft.
PatientDraft PatientDraft::read(const Statement& s, int i) {
  return PatientDraft{s.text(i), s.text(i + 1), s.text(i + 2), s.text(i + 3), s.text(i + 4)};
}

// Returns placeholders too, so a caller that needs a real registration must check registered() or
// use the function below.
std::optional<Patient> patientRow(Database& db, const std::string& patientId) {
  Statement s = db.prepare(std::string("SELECT ") + Patient::kColumns + " FROM patients WHERE patient_id = ?");
  s.bind(1, patientId);
  if (!s.step()) return std::nullopt;
  return Patient::read(s);
}

// An unknown id and a placeholder give the same empty answer, so the caller cannot tell them
// apart.
std::optional<Patient> registeredPatientRow(Database& db, const std::string& patientId) {
  std::optional<Patient> row = patientRow(db, patientId);
  if (!row || !row->registered()) return std::nullopt;
  return row;
}

// Answers from whether a row comes back, without reading the patient's columns; an unknown id
// gives false, like a placeholder.
bool patientRegistered(Database& db, const std::string& patientId) {
  Statement s = db.prepare("SELECT 1 FROM patients WHERE patient_id = ? AND registered_at <> ''");
  s.bind(1, patientId);
  return s.step();
}

}  // namespace morvanta::registry
