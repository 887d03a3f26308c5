/*
 * Reads stored admissions back as Admission values by pairing the table's own select with its
 * read, and hands discharge prefixes to the clinical lookup with the context fixed to "discharge".
 */
#include "wards/ward_rows.h"

namespace morvanta::inline wards {

std::vector<DiagnosisCode> dischargeDiagnosisCodes(Database& db, const std::vector<std::string>& prefixes) {
  return diagnosisCodesUnder(db, {"discharge"}, prefixes);
}

std::vector<Admission> diedAdmissions(Database& db) {
  Statement s = db.prepare(Admission::table().select() + " WHERE outcome = 'died' AND discharged_at IS NOT NULL"
                           " ORDER BY discharged_at, admission_id");
  std::vector<Admission> out;
  while (s.step()) out.push_back(Admission::table().read(s));
  return out;
}

std::optional<Admission> admissionRow(Database& db, const std::string& admissionId) {
  Statement s = db.prepare(Admission::table().select() + " WHERE admission_id = ?");
  s.bind(1, admissionId);
  // Having no row is an ordinary answer here, not an error.
  if (!s.step()) return std::nullopt;
  return Admission::table().read(s);
}

}  // namespace morvanta::wards
