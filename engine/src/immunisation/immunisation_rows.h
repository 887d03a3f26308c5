#pragma once

// Rows of the immunisation tables, read with `kColumns` in column order.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta::inline immunisation {

struct ImmunisationDose {
  std::string doseId;
  std::string patientId;
  std::optional<std::string> itemId;
  std::string vaccineCode;
  std::string vaccineName;
  std::string doseLabel;
  std::string givenAt;
  std::optional<std::string> issueId;
  std::optional<std::string> batchId;
  std::optional<std::string> drugId;
  std::optional<std::string> batchNumber;
  std::optional<std::string> expiresOn;
  std::string route;
  std::optional<std::string> site;
  std::optional<std::string> visitId;
  std::optional<std::string> chargeId;
  std::optional<std::string> pregnancyId;
  std::optional<std::string> note;
  std::string givenBy;
  bool operator==(const ImmunisationDose&) const = default;

  static constexpr const char* kColumns =
      "dose_id, patient_id, item_id, vaccine_code, vaccine_name, dose_label, given_at, issue_id, batch_id, drug_id, "
      "batch_number, expires_on, route, site, visit_id, charge_id, pregnancy_id, note, given_by";
  static ImmunisationDose read(const Statement& s, int first = 0);
  // Into a row already in place, reusing its room.
  static void readInto(ImmunisationDose& row, const Statement& s, int first = 0);
};

struct DosesWithheldData {
  std::string withheldId;
  std::string patientId;
  std::optional<std::string> itemId;
  std::string vaccineCode;
  std::string reason;
  std::optional<std::string> note;
  std::string withheldBy;
  std::string withheldAt;
  bool operator==(const DosesWithheldData&) const = default;

  static constexpr const char* kColumns =
      "withheld_id, patient_id, item_id, vaccine_code, reason, note, withheld_by, withheld_at";
  static DosesWithheldData read(const Statement& s, int first = 0);
  static void readInto(DosesWithheldData& row, const Statement& s, int first = 0);
};

struct GrowthMeasurement {
  std::string measurementId;
  std::string patientId;
  std::string measuredAt;
  std::optional<std::int64_t> weightG;
  std::optional<std::int64_t> lengthMm;
  std::optional<std::string> lengthPosition;
  std::optional<std::int64_t> muacMm;
  std::optional<std::int64_t> headMm;
  std::optional<bool> oedema;
  std::optional<std::string> visitId;
  std::string measuredBy;
  bool operator==(const GrowthMeasurement&) const = default;

  static constexpr const char* kColumns =
      "measurement_id, patient_id, measured_at, weight_g, length_mm, length_position, muac_mm, head_mm, oedema, "
      "visit_id, measured_by";
  static GrowthMeasurement read(const Statement& s, int first = 0);
  static void readInto(GrowthMeasurement& row, const Statement& s, int first = 0);
};

struct VaccineIssue {
  std::string issueId;
  std::string storeId;
  std::string sessionDate;
  std::string lines;  // compact JSON list
  std::string issuedTo;
  std::string issuedBy;
  std::string issuedAt;
  bool operator==(const VaccineIssue&) const = default;

  static constexpr const char* kColumns = "issue_id, store_id, session_date, lines, issued_to, issued_by, issued_at";
  static VaccineIssue read(const Statement& s, int first = 0);
};

struct VaccineReturn {
  std::string returnId;
  std::string issueId;
  std::string storeId;
  std::string lines;  // compact JSON list
  std::optional<std::string> note;
  std::string returnedBy;
  std::string returnedAt;
  bool operator==(const VaccineReturn&) const = default;

  static constexpr const char* kColumns = "return_id, issue_id, store_id, lines, note, returned_by, returned_at";
  static VaccineReturn read(const Statement& s, int first = 0);
};

}  // namespace morvanta::immunisation
