#pragma once

// Rows of the six register tables. Only the registers projector writes them,
// one row per register event; every column is text, and a row refers to
// patients, deliveries, admissions and staff by id alone.
#include <optional>
#include <string>
#include <vector>

#include "db/table_rows.h"

namespace morvanta::inline registers {

struct BirthNotification {
  std::string notificationId;
  std::string deliveryId;
  std::string babyPatientId;
  std::optional<std::string> childNames;
  std::optional<std::string> fatherName;
  std::optional<std::string> fatherOccupation;
  std::string informantName;
  std::string informantRelationship;
  std::optional<std::string> informantPhone;
  std::string notifiedBy;
  std::string notifiedAt;
  bool operator==(const BirthNotification&) const = default;
  static const rows::Table<BirthNotification>& table();
};

// Keyed by the recording event: a notification may have several.
struct BirthCertificate {
  std::string eventId;
  std::string notificationId;
  std::string babyPatientId;
  std::string certificateNumber;
  std::string issuedOn;
  std::string recordedBy;
  std::string recordedAt;
  bool operator==(const BirthCertificate&) const = default;
  static const rows::Table<BirthCertificate>& table();
};

struct DeathCertificate {
  std::string certificateId;
  std::string patientId;
  std::string diedAt;
  std::string place;
  std::optional<std::string> admissionId;
  std::string causes;  // the cause lines, a JSON list as the event carried it
  std::string manner;
  std::string pregnancy;
  std::optional<std::string> mccdNumber;
  std::string certifiedBy;
  std::string certifiedAt;
  bool operator==(const DeathCertificate&) const = default;
  static const rows::Table<DeathCertificate>& table();
};

struct IdsrCase {
  std::string caseId;
  std::string patientId;
  std::string conditionCode;
  std::string icd10Code;
  std::optional<std::string> sourceEventId;
  std::optional<std::string> onsetOn;
  std::string notifiedTo;
  std::string method;
  std::string notifiedAt;
  std::optional<std::string> note;
  std::string notifiedBy;
  bool operator==(const IdsrCase&) const = default;
  static const rows::Table<IdsrCase>& table();
};

struct IdsrSetAside {
  std::string setAsideId;
  std::string patientId;
  std::string conditionCode;
  std::string icd10Code;
  std::optional<std::string> sourceEventId;
  std::string reason;
  std::optional<std::string> note;
  std::string setAsideBy;
  std::string setAsideAt;
  bool operator==(const IdsrSetAside&) const = default;
  static const rows::Table<IdsrSetAside>& table();
};

struct ReportSubmission {
  std::string submissionId;
  std::string report;
  std::string period;
  std::string submittedOn;
  std::optional<std::string> reference;
  std::string submittedBy;
  std::string recordedAt;
  bool operator==(const ReportSubmission&) const = default;
  static const rows::Table<ReportSubmission>& table();
};

// The rows the printed register documents read; none when not on this device.
std::optional<BirthNotification> birthNotificationRow(Database& db, const std::string& notificationId);
// The notification's certificates, the one recorded last first.
std::vector<BirthCertificate> birthCertificatesOf(Database& db, const std::string& notificationId);
std::optional<DeathCertificate> deathCertificateRow(Database& db, const std::string& certificateId);

using BirthNotificationsCompanion = rows::Companion<BirthNotification>;
using BirthCertificatesCompanion = rows::Companion<BirthCertificate>;
using DeathCertificatesCompanion = rows::Companion<DeathCertificate>;
using IdsrCasesCompanion = rows::Companion<IdsrCase>;
using IdsrSetAsidesCompanion = rows::Companion<IdsrSetAside>;
using ReportSubmissionsCompanion = rows::Companion<ReportSubmission>;

}  // namespace morvanta::registers
