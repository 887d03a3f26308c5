#include "clinical/clinical_rows.h"

namespace morvanta {
namespace {

template <class Row>
std::vector<Row> rowsOf(Database& db, std::string_view order, std::string_view patientId) {
  Statement s = db.prepare(rows::tableOf<Row>().select() + " WHERE patient_id = ? ORDER BY " + std::string(order));
  s.bind(1, patientId);
  return rows::readAll<Row>(s);
}

}  // namespace

std::vector<PatientAllergy> allergiesOf(Database& db, std::string_view patientId) {
  return rowsOf<PatientAllergy>(db, "substance", patientId);
}

std::vector<PatientMedication> medicationsOf(Database& db, std::string_view patientId) {
  return rowsOf<PatientMedication>(db, "medication", patientId);
}

}  // namespace morvanta
