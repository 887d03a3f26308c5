/*
 * Fills immunisation rows from a statement's columns, starting at column i so that a query can
 * select something else ahead of them. Doses, withholdings and measurements are filled in place by
 * readInto, which read wraps; issues and returns are built whole.
 */
#include "immunisation/immunisation_rows.h"

#include "db/row_fields.h"

namespace morvanta::inline immunisation {

ImmunisationDose ImmunisationDose::read(const Statement& s, int i) {
  ImmunisationDose row;
  readInto(row, s, i);
  return row;
}

void ImmunisationDose::readInto(ImmunisationDose& row, const Statement& s, int i) {
  // The order is the column order: with i = 1, itemId comes third, from column 3. The clinic list
  // takes packed doses by the same places counted from 0: itemId 2, vaccineCode 3, givenAt 6,
  // pregnancyId 16.
  readFields(s, i, row.doseId, row.patientId, row.itemId, row.vaccineCode, row.vaccineName, row.doseLabel, row.givenAt,
             row.issueId, row.batchId, row.drugId, row.batchNumber, row.expiresOn, row.route, row.site, row.visitId,
             row.chargeId, row.pregnancyId, row.note, row.givenBy);
}

DosesWithheldData DosesWithheldData::read(const Statement& s, int i) {
  DosesWithheldData row;
  readInto(row, s, i);
  return row;
}

void DosesWithheldData::readInto(DosesWithheldData& row, const Statement& s, int i) {
  readFields(s, i, row.withheldId, row.patientId, row.itemId, row.vaccineCode, row.reason, row.note, row.withheldBy,
             row.withheldAt);
}

GrowthMeasurement GrowthMeasurement::read(const Statement& s, int i) {
  GrowthMeasurement row;
  readInto(row, s, i);
  return row;
}

void GrowthMeasurement::readInto(GrowthMeasurement& row, const Statement& s, int i) {
  readFields(s, i, row.measurementId, row.patientId, row.measuredAt, row.weightG, row.lengthMm, row.lengthPosition,
             row.muacMm, row.headMm, row.oedema, row.visitId, row.measuredBy);
}

VaccineIssue VaccineIssue::read(const Statement& s, int i) {
  // Braces fill the members in declaration order; all seven are strings, so a swapped pair would
  // still compile.
  return VaccineIssue{s.text(i),     s.text(i + 1), s.text(i + 2), s.text(i + 3),
                      s.text(i + 4), s.text(i + 5), s.text(i + 6)};
}

VaccineReturn VaccineReturn::read(const Statement& s, int i) {
  // The fifth column goes through optText because note is optional.
  return VaccineReturn{s.text(i),        s.text(i + 1), s.text(i + 2), s.text(i + 3),
                       s.optText(i + 4), s.text(i + 5), s.text(i + 6)};
}

}  // namespace morvanta::immunisation
