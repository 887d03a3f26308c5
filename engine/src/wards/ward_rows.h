#pragma once

// Rows of the ward tables.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clinical/diagnosis_codes.h"
#include "db/table_rows.h"

namespace morvanta::inline wards {

struct Admission {
  std::string admissionId;
  std::string admissionNumber;
  std::string visitId;
  std::string patientId;
  std::string wardId;
  std::string bedId;
  std::optional<std::string> orderId;
  std::string reason;
  std::optional<std::string> attendingClinicianId;
  std::optional<std::string> tariffScheduleId;
  std::optional<std::string> hmoSchemeId;
  bool covered = false;
  std::int64_t depositKobo = 0;
  std::optional<std::string> depositId;
  std::optional<std::string> depositOverrideReason;
  std::string admittedAt;  // empty on a placeholder
  std::string admittedBy;
  std::string status = "open";
  std::optional<std::string> dischargedAt;
  std::optional<std::string> outcome;
  std::optional<std::string> summary;
  std::optional<std::string> referredTo;
  std::optional<std::string> causeOfDeath;
  std::optional<std::string> dischargedBy;
  std::optional<std::string> clearedAt;
  std::optional<std::int64_t> balanceKobo;
  std::optional<std::string> balanceOverrideReason;
  std::optional<std::string> clearedBy;
  std::optional<std::string> clearedEventId;
  bool operator==(const Admission&) const = default;

  bool placeholder() const { return admittedAt.empty(); }

  static const rows::Table<Admission>& table();
};

struct AdmissionMove {
  std::string eventId;
  std::string admissionId;
  std::string at;
  std::string kind;  // "admitted" or "transferred"
  std::optional<std::string> fromWardId;
  std::optional<std::string> fromBedId;
  std::string wardId;
  std::string bedId;
  std::optional<std::string> reason;
  std::string movedBy;
  bool operator==(const AdmissionMove&) const = default;

  static const rows::Table<AdmissionMove>& table();
};

struct BedNight {
  std::string eventId;
  std::string admissionId;
  std::string patientId;
  std::string night;
  std::string kind;  // "midnight" or "short_stay"
  std::string wardId;
  std::string bedId;
  std::string chargeId;
  std::string serviceId;
  std::int64_t priceKobo = 0;
  std::optional<std::int64_t> hubEpoch;
  std::string chargedAt;
  bool operator==(const BedNight&) const = default;

  static const rows::Table<BedNight>& table();
};

struct AdmissionDeposit {
  std::string depositId;
  std::string patientId;
  std::optional<std::string> wardId;
  std::int64_t amountKobo = 0;
  std::string receiptId;
  std::optional<std::string> receiptNumber;
  std::string takenBy;
  std::string takenAt;
  bool operator==(const AdmissionDeposit&) const = default;

  static const rows::Table<AdmissionDeposit>& table();
};

struct NursingNote {
  std::string noteId;
  std::string admissionId;
  std::string patientId;
  std::string kind;
  std::optional<std::string> shift;
  std::string body;
  std::string writtenBy;
  std::string writtenAt;
  bool operator==(const NursingNote&) const = default;

  static const rows::Table<NursingNote>& table();
};

struct FluidEntry {
  std::string entryId;
  std::string admissionId;
  std::string patientId;
  std::string direction;
  std::string route;
  std::int64_t volumeMl = 0;
  std::optional<std::string> fluid;
  std::string recordedAt;
  std::string recordedBy;
  bool operator==(const FluidEntry&) const = default;

  static const rows::Table<FluidEntry>& table();
};

struct DoseRecord {
  std::string administrationId;
  std::string admissionId;
  std::string patientId;
  std::string prescriptionId;
  std::optional<std::string> dueAt;  // none: charted outside the schedule
  bool given = false;
  std::string at;
  std::optional<std::string> dose;
  std::optional<std::string> reasonNotGiven;
  std::optional<std::string> note;
  std::string givenBy;
  bool operator==(const DoseRecord&) const = default;

  static const rows::Table<DoseRecord>& table();
};

// Every code of a discharge summary whose key starts with one of the
// prefixes (a superset: the caller judges each).
std::vector<DiagnosisCode> dischargeDiagnosisCodes(Database& db, const std::vector<std::string>& prefixes);

// Every admission discharged with the outcome "died", by discharge time, at
// equal times by id, so that a reader keeping the last keeps the same one
// everywhere.
std::vector<Admission> diedAdmissions(Database& db);
// The stored row, placeholder or not; none when no event has named it.
std::optional<Admission> admissionRow(Database& db, const std::string& admissionId);

}  // namespace morvanta::wards
