// The immunisation module's five tables: doses given, doses withheld, growth
// measurements, and the vaccine issued to a day's session and brought back
// from it. Each row is one event's fact under the id it carries, so the
// columns have no defaults. Beside them, each patient's doses and growth
// measurements kept as one row each for the clinic's list.
#include "db/schema.h"
#include "immunisation/immunisation_rows.h"

namespace morvanta::inline immunisation {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::text;

using rows::column;

const rows::Table<VaccineIssue>& VaccineIssue::table() {
  using R = VaccineIssue;
  static const rows::Table<R> t(
      "vaccine_issues", "VaccineIssue", {"issue_id"},
      column("issue_id", &R::issueId),
      column("store_id", &R::storeId),
      column("session_date", &R::sessionDate),
      column("lines", &R::lines),
      column("issued_to", &R::issuedTo),
      column("issued_by", &R::issuedBy),
      column("issued_at", &R::issuedAt));
  return t;
}

const rows::Table<VaccineReturn>& VaccineReturn::table() {
  using R = VaccineReturn;
  static const rows::Table<R> t(
      "vaccine_returns", "VaccineReturn", {"return_id"},
      column("return_id", &R::returnId),
      column("issue_id", &R::issueId),
      column("store_id", &R::storeId),
      column("lines", &R::lines),
      column("note", &R::note),
      column("returned_by", &R::returnedBy),
      column("returned_at", &R::returnedAt));
  return t;
}

const rows::Table<ImmunisationDose>& ImmunisationDose::table() {
  using R = ImmunisationDose;
  static const rows::Table<R> t(
      "immunisation_doses", "ImmunisationDose", {"dose_id"},
      column("dose_id", &R::doseId),
      column("patient_id", &R::patientId),
      column("item_id", &R::itemId),
      column("vaccine_code", &R::vaccineCode),
      column("vaccine_name", &R::vaccineName),
      column("dose_label", &R::doseLabel),
      column("given_at", &R::givenAt),
      column("issue_id", &R::issueId),
      column("batch_id", &R::batchId),
      column("drug_id", &R::drugId),
      column("batch_number", &R::batchNumber),
      column("expires_on", &R::expiresOn),
      column("route", &R::route),
      column("site", &R::site),
      column("visit_id", &R::visitId),
      column("charge_id", &R::chargeId),
      column("pregnancy_id", &R::pregnancyId),
      column("note", &R::note),
      column("given_by", &R::givenBy));
  return t;
}

const rows::Table<DosesWithheldData>& DosesWithheldData::table() {
  using R = DosesWithheldData;
  static const rows::Table<R> t(
      "doses_withheld", "DosesWithheldData", {"withheld_id"},
      column("withheld_id", &R::withheldId),
      column("patient_id", &R::patientId),
      column("item_id", &R::itemId),
      column("vaccine_code", &R::vaccineCode),
      column("reason", &R::reason),
      column("note", &R::note),
      column("withheld_by", &R::withheldBy),
      column("withheld_at", &R::withheldAt));
  return t;
}

// `oedema` is seen, not seen, or not said.
const rows::Table<GrowthMeasurement>& GrowthMeasurement::table() {
  using R = GrowthMeasurement;
  static const rows::Table<R> t(
      "growth_measurements", "GrowthMeasurement", {"measurement_id"},
      column("measurement_id", &R::measurementId),
      column("patient_id", &R::patientId),
      column("measured_at", &R::measuredAt),
      column("weight_g", &R::weightG),
      column("length_mm", &R::lengthMm),
      column("length_position", &R::lengthPosition),
      column("muac_mm", &R::muacMm),
      column("head_mm", &R::headMm),
      column("oedema", &R::oedema),
      column("visit_id", &R::visitId),
      column("measured_by", &R::measuredBy));
  return t;
}

void declareImmunisationTables(Schema& schema) {
  schema.declare(VaccineIssue::table().definition());
  schema.declare(VaccineReturn::table().definition());
  schema.declare(ImmunisationDose::table().definition());
  schema.declare(DosesWithheldData::table().definition());
  schema.declare(GrowthMeasurement::table().definition());

  // The patient's doses, and growth measurements, in the card's order (see
  // immunisation/dose_sets.h).
  schema.declare({"immunisation_dose_sets", {textNotNull("patient_id"), textNotNull("packed")}, {"patient_id"}, {}});
  schema.declare({"immunisation_growth_sets", {textNotNull("patient_id"), textNotNull("packed")}, {"patient_id"}, {}});
}

}  // namespace morvanta::immunisation
