#include "wards/ward_rows.h"


namespace morvanta {

Admission Admission::read(const Statement& s, int i) {
  return Admission{s.text(i),           s.text(i + 1),      s.text(i + 2),      s.text(i + 3),
                   s.text(i + 4),       s.text(i + 5),      s.optText(i + 6),   s.text(i + 7),
                   s.optText(i + 8),    s.optText(i + 9),   s.optText(i + 10),  s.int64(i + 11) != 0,
                   s.int64(i + 12),     s.optText(i + 13),  s.optText(i + 14),  s.text(i + 15),
                   s.text(i + 16),      s.text(i + 17),     s.optText(i + 18),  s.optText(i + 19),
                   s.optText(i + 20),   s.optText(i + 21),  s.optText(i + 22),  s.optText(i + 23),
                   s.optText(i + 24),   s.optInt64(i + 25), s.optText(i + 26),  s.optText(i + 27),
                   s.optText(i + 28)};
}

AdmissionMove AdmissionMove::read(const Statement& s, int i) {
  return AdmissionMove{s.text(i),        s.text(i + 1), s.text(i + 2), s.text(i + 3),    s.optText(i + 4),
                       s.optText(i + 5), s.text(i + 6), s.text(i + 7), s.optText(i + 8), s.text(i + 9)};
}

BedNight BedNight::read(const Statement& s, int i) {
  return BedNight{s.text(i),     s.text(i + 1), s.text(i + 2), s.text(i + 3),   s.text(i + 4),      s.text(i + 5),
                  s.text(i + 6), s.text(i + 7), s.text(i + 8), s.int64(i + 9), s.optInt64(i + 10), s.text(i + 11)};
}

AdmissionDeposit AdmissionDeposit::read(const Statement& s, int i) {
  return AdmissionDeposit{s.text(i),     s.text(i + 1),    s.optText(i + 2), s.int64(i + 3),
                          s.text(i + 4), s.optText(i + 5), s.text(i + 6),    s.text(i + 7)};
}

NursingNote NursingNote::read(const Statement& s, int i) {
  return NursingNote{s.text(i),        s.text(i + 1), s.text(i + 2), s.text(i + 3),
                     s.optText(i + 4), s.text(i + 5), s.text(i + 6), s.text(i + 7)};
}

FluidEntry FluidEntry::read(const Statement& s, int i) {
  return FluidEntry{s.text(i),      s.text(i + 1),    s.text(i + 2), s.text(i + 3), s.text(i + 4),
                    s.int64(i + 5), s.optText(i + 6), s.text(i + 7), s.text(i + 8)};
}

DoseRecord DoseRecord::read(const Statement& s, int i) {
  return DoseRecord{s.text(i),        s.text(i + 1),       s.text(i + 2),    s.text(i + 3),
                    s.optText(i + 4), s.int64(i + 5) != 0, s.text(i + 6),    s.optText(i + 7),
                    s.optText(i + 8), s.optText(i + 9),    s.text(i + 10)};
}

std::vector<DiagnosisCode> dischargeDiagnosisCodes(Database& db, const std::vector<std::string>& prefixes) {
  return diagnosisCodesUnder(db, {"discharge"}, prefixes);
}

std::vector<Admission> diedAdmissions(Database& db) {
  Statement s = db.prepare(std::string("SELECT ") + Admission::kColumns +
                           " FROM admissions WHERE outcome = 'died' AND discharged_at IS NOT NULL"
                           " ORDER BY discharged_at, admission_id");
  std::vector<Admission> out;
  while (s.step()) out.push_back(Admission::read(s));
  return out;
}

std::optional<Admission> admissionRow(Database& db, const std::string& admissionId) {
  Statement s = db.prepare(std::string("SELECT ") + Admission::kColumns + " FROM admissions WHERE admission_id = ?");
  s.bind(1, admissionId);
  if (!s.step()) return std::nullopt;
  return Admission::read(s);
}

}  // namespace morvanta
