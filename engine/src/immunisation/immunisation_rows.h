/*
 * Plain structs carry one row each, with optional members for values a row can lack, and table()
 * gives queries the column list and reader for the type. The service sorts these rows and matches
 * doses and withholdings to schedule items when it builds a card.
 */
#pragma once

// Rows of the immunisation tables, each declared by its row type (see
// db/table_rows.h).
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"
#include "db/table_rows.h"

namespace morvanta::inline immunisation {

struct ImmunisationDose {
  std::string doseId;
  std::string patientId;
  // When set, it alone decides which schedule item the dose matches; vaccineCode counts only
  // without it.
  std::optional<std::string> itemId;
  std::string vaccineCode;
  std::string vaccineName;
  std::string doseLabel;
  // Doses are taken in order of this text, then doseId, so the earliest match fulfils an item.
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
  // An antenatal item needs this to equal the patient's open pregnancy, so a dose from an earlier
  // one does not fulfil it.
  std::optional<std::string> pregnancyId;
  std::optional<std::string> note;
  std::string givenBy;
  bool operator==(const ImmunisationDose&) const = default;

  static const rows::Table<ImmunisationDose>& table();
};

struct DosesWithheldData {
  std::string withheldId;
  std::string patientId;
  std::optional<std::string> itemId;
  std::string vaccineCode;
  std::string reason;
  std::optional<std::string> note;
  std::string withheldBy;
  // Sorted latest first, so the card shows the newest withholding that matches an unfulfilled
  // item.
  std::string withheldAt;
  bool operator==(const DosesWithheldData&) const = default;

  static const rows::Table<DosesWithheldData>& table();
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

  static const rows::Table<GrowthMeasurement>& table();
};

// Filled by position in read: moving a member here shifts which column it receives.
struct VaccineIssue {
  std::string issueId;
  std::string storeId;
  std::string sessionDate;
  std::string lines;  // compact JSON list
  std::string issuedTo;
  std::string issuedBy;
  std::string issuedAt;
  bool operator==(const VaccineIssue&) const = default;

  static const rows::Table<VaccineIssue>& table();
};

// Also filled by position, so note must stay fifth to meet its optional read.
struct VaccineReturn {
  std::string returnId;
  std::string issueId;
  std::string storeId;
  std::string lines;  // compact JSON list
  std::optional<std::string> note;
  std::string returnedBy;
  std::string returnedAt;
  bool operator==(const VaccineReturn&) const = default;

  static const rows::Table<VaccineReturn>& table();
};

}  // namespace morvanta::immunisation
