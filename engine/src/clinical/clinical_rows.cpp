#include "clinical/clinical_rows.h"

#include "core/json.h"
#include "db/text_filter.h"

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

std::vector<std::string> raisedOrderIdsOfKind(Database& db, std::string_view kind) {
  Statement s = db.prepare(
      "SELECT order_id FROM orders WHERE kind = ? AND status = 'raised' AND raised_at <> '' ORDER BY raised_at");
  s.bind(1, kind);
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

std::map<std::string, std::string> latestNoteTimes(Database& db, const std::vector<std::string>& visitIds) {
  std::map<std::string, std::string> out;
  if (visitIds.empty()) return out;
  Json ids = Json::array();
  for (const std::string& id : visitIds) ids.push_back(id);
  Statement s = db.prepare(
      "SELECT visit_id, MAX(written_at) FROM clinical_notes WHERE visit_id IN (SELECT value FROM json_each(?)) "
      "AND written_at <> '' GROUP BY visit_id");
  s.bind(1, ids.dump());
  while (s.step()) out[s.text(0)] = s.text(1);
  return out;
}

std::vector<NoteDiagnoses> writtenNoteDiagnoses(Database& db, const std::vector<std::string>& mayHold) {
  std::vector<NoteDiagnoses> out;
  Statement s = db.prepare("SELECT note_id, patient_id, diagnoses, written_at FROM clinical_notes WHERE written_at <> '' "
                           "AND " + mayHoldUpperCased("diagnoses", mayHold.size()));
  for (std::size_t i = 0; i < mayHold.size(); ++i) s.bind(static_cast<int>(i + 1), mayHold[i]);
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
  return out;
}

std::vector<ProblemCode> addedProblemCodes(Database& db, const std::vector<std::string>& mayHold) {
  std::vector<ProblemCode> out;
  Statement s = db.prepare("SELECT problem_id, patient_id, icd10_code, term, added_at FROM problems WHERE added_at <> '' "
                           "AND " + mayHoldUpperCased("icd10_code", mayHold.size()));
  for (std::size_t i = 0; i < mayHold.size(); ++i) s.bind(static_cast<int>(i + 1), mayHold[i]);
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)});
  return out;
}

}  // namespace morvanta
