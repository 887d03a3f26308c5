#include "immunisation/immunisation_rows.h"

namespace morvanta {

void assignText(std::string& to, const Statement& s, int column) { to.assign(s.textView(column)); }

void assignText(std::optional<std::string>& to, const Statement& s, int column) {
  const std::string_view text = s.textView(column);  // no data for NULL
  if (text.data() == nullptr) {
    to.reset();
  } else if (to) {
    to->assign(text);
  } else {
    to.emplace(text);
  }
}

ImmunisationDose ImmunisationDose::read(const Statement& s, int i) {
  ImmunisationDose row;
  readInto(row, s, i);
  return row;
}

void ImmunisationDose::readInto(ImmunisationDose& row, const Statement& s, int i) {
  assignText(row.doseId, s, i);
  assignText(row.patientId, s, i + 1);
  assignText(row.itemId, s, i + 2);
  assignText(row.vaccineCode, s, i + 3);
  assignText(row.vaccineName, s, i + 4);
  assignText(row.doseLabel, s, i + 5);
  assignText(row.givenAt, s, i + 6);
  assignText(row.issueId, s, i + 7);
  assignText(row.batchId, s, i + 8);
  assignText(row.drugId, s, i + 9);
  assignText(row.batchNumber, s, i + 10);
  assignText(row.expiresOn, s, i + 11);
  assignText(row.route, s, i + 12);
  assignText(row.site, s, i + 13);
  assignText(row.visitId, s, i + 14);
  assignText(row.chargeId, s, i + 15);
  assignText(row.pregnancyId, s, i + 16);
  assignText(row.note, s, i + 17);
  assignText(row.givenBy, s, i + 18);
}

DosesWithheldData DosesWithheldData::read(const Statement& s, int i) {
  DosesWithheldData row;
  readInto(row, s, i);
  return row;
}

void DosesWithheldData::readInto(DosesWithheldData& row, const Statement& s, int i) {
  assignText(row.withheldId, s, i);
  assignText(row.patientId, s, i + 1);
  assignText(row.itemId, s, i + 2);
  assignText(row.vaccineCode, s, i + 3);
  assignText(row.reason, s, i + 4);
  assignText(row.note, s, i + 5);
  assignText(row.withheldBy, s, i + 6);
  assignText(row.withheldAt, s, i + 7);
}

GrowthMeasurement GrowthMeasurement::read(const Statement& s, int i) {
  GrowthMeasurement row;
  readInto(row, s, i);
  return row;
}

void GrowthMeasurement::readInto(GrowthMeasurement& row, const Statement& s, int i) {
  assignText(row.measurementId, s, i);
  assignText(row.patientId, s, i + 1);
  assignText(row.measuredAt, s, i + 2);
  row.weightG = s.optInt64(i + 3);
  row.lengthMm = s.optInt64(i + 4);
  assignText(row.lengthPosition, s, i + 5);
  row.muacMm = s.optInt64(i + 6);
  row.headMm = s.optInt64(i + 7);
  row.oedema = s.isNull(i + 8) ? std::nullopt : std::optional<bool>(s.int64(i + 8) != 0);
  assignText(row.visitId, s, i + 9);
  assignText(row.measuredBy, s, i + 10);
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
