/*
 * Reads the clinical tables for callers that hold a database but no service. Patient lists share
 * one template that binds the patient id, while the other queries leave placeholders out by their
 * empty times. Nothing here writes.
 */
#include "clinical/clinical_rows.h"

#include "core/json.h"

namespace morvanta::inline clinical {
namespace {

// `order` is pasted in unbound, so pass only fixed column names.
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

std::vector<std::string> raisedOrderIdsOfKind(Database& db, std::string_view kind) {
  Statement s = db.prepare(
      "SELECT order_id FROM orders WHERE kind = ? AND status = 'raised' AND raised_at <> '' ORDER BY raised_at");
  s.bind(1, kind);
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

// A visit without a written note has no entry in the map, so look it up with find.
std::map<std::string, std::string> latestNoteTimes(Database& db, const std::vector<std::string>& visitIds) {
  std::map<std::string, std::string> out;
  if (visitIds.empty()) return out;
  // The ids travel as one JSON text, such as ["v1","v2"], which json_each opens into rows. One
  // parameter thus serves any number of visits.
  Json ids = Json::array();
  for (const std::string& id : visitIds) ids.push_back(id);
  Statement s = db.prepare(
      "SELECT visit_id, MAX(written_at) FROM clinical_notes WHERE visit_id IN (SELECT value FROM json_each(?)) "
      "AND written_at <> '' GROUP BY visit_id");
  s.bind(1, ids.dump());
  while (s.step()) out[s.text(0)] = s.text(1);
  return out;
}

std::vector<DiagnosisCode> recordedDiagnosisCodes(Database& db, const std::vector<std::string>& prefixes) {
  return diagnosisCodesUnder(db, {"note", "problem"}, prefixes);
}

}  // namespace morvanta::clinical
