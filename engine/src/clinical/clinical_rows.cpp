#include "clinical/clinical_rows.h"

namespace morvanta {

PatientAllergy PatientAllergy::read(const Statement& s, int i) {
  return PatientAllergy{s.text(i),        s.text(i + 1),     s.optText(i + 2), s.text(i + 3),
                        s.text(i + 4),    s.optText(i + 5),  s.optText(i + 6), s.text(i + 7),
                        s.optText(i + 8), s.optText(i + 9),  s.optText(i + 10)};
}

PatientMedication PatientMedication::read(const Statement& s, int i) {
  return PatientMedication{s.text(i),         s.text(i + 1),     s.text(i + 2),     s.optText(i + 3),
                           s.optText(i + 4),  s.optText(i + 5),  s.optText(i + 6),  s.optText(i + 7),
                           s.optText(i + 8),  s.optText(i + 9),  s.text(i + 10),    s.optText(i + 11),
                           s.optText(i + 12)};
}

namespace {

template <class Row>
std::vector<Row> rowsOf(Database& db, std::string_view table, std::string_view order, std::string_view patientId) {
  std::vector<Row> out;
  Statement s = db.prepare(std::string("SELECT ") + Row::kColumns + " FROM " + std::string(table) +
                           " WHERE patient_id = ? ORDER BY " + std::string(order));
  s.bind(1, patientId);
  while (s.step()) out.push_back(Row::read(s));
  return out;
}

}  // namespace

std::vector<PatientAllergy> allergiesOf(Database& db, std::string_view patientId) {
  return rowsOf<PatientAllergy>(db, "patient_allergies", "substance", patientId);
}

std::vector<PatientMedication> medicationsOf(Database& db, std::string_view patientId) {
  return rowsOf<PatientMedication>(db, "patient_medications", "medication", patientId);
}

}  // namespace morvanta
