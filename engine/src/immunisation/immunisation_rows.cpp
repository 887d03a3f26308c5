#include "immunisation/immunisation_rows.h"

namespace morvanta {

ImmunisationDose ImmunisationDose::read(const Statement& s, int i) {
  return ImmunisationDose{s.text(i),          s.text(i + 1),      s.optText(i + 2),  s.text(i + 3),
                          s.text(i + 4),      s.text(i + 5),      s.text(i + 6),     s.optText(i + 7),
                          s.optText(i + 8),   s.optText(i + 9),   s.optText(i + 10), s.optText(i + 11),
                          s.text(i + 12),     s.optText(i + 13),  s.optText(i + 14), s.optText(i + 15),
                          s.optText(i + 16),  s.optText(i + 17),  s.text(i + 18)};
}

DosesWithheldData DosesWithheldData::read(const Statement& s, int i) {
  return DosesWithheldData{s.text(i),     s.text(i + 1),    s.optText(i + 2), s.text(i + 3),
                           s.text(i + 4), s.optText(i + 5), s.text(i + 6),    s.text(i + 7)};
}

GrowthMeasurement GrowthMeasurement::read(const Statement& s, int i) {
  std::optional<bool> oedema;
  if (!s.isNull(i + 8)) oedema = s.int64(i + 8) != 0;
  return GrowthMeasurement{s.text(i),          s.text(i + 1),     s.text(i + 2),     s.optInt64(i + 3),
                           s.optInt64(i + 4),  s.optText(i + 5),  s.optInt64(i + 6), s.optInt64(i + 7),
                           oedema,             s.optText(i + 9),  s.text(i + 10)};
}

VaccineIssue VaccineIssue::read(const Statement& s, int i) {
  return VaccineIssue{s.text(i),     s.text(i + 1), s.text(i + 2), s.text(i + 3),
                      s.text(i + 4), s.text(i + 5), s.text(i + 6)};
}

VaccineReturn VaccineReturn::read(const Statement& s, int i) {
  return VaccineReturn{s.text(i),        s.text(i + 1), s.text(i + 2), s.text(i + 3),
                       s.optText(i + 4), s.text(i + 5), s.text(i + 6)};
}

}  // namespace morvanta
