#pragma once

// Rows of the clinical record's tables. Only projectors write them: the
// clinical projector all of them, the patient projector the allergy and
// medication rows of source "registration", the visit projector the
// readings of source "triage". A note whose `writtenAt`, an order whose
// `raisedAt` or a problem whose `addedAt` is empty is a placeholder (an
// ending or amendment arrived first), which readers skip.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clinical/diagnosis_codes.h"
#include "db/database.h"
#include "db/table_rows.h"

namespace morvanta::inline clinical {

struct ClinicalNote {
  std::string noteId;
  std::string visitId;
  std::string patientId;
  std::string presentingComplaint;
  std::string history;
  std::string examination;
  std::string assessment;
  std::string plan;
  std::optional<std::string> freeText;
  std::optional<std::string> templateId;
  std::string diagnoses;  // a JSON array of {"icd10_code", "term", "primary"}
  std::optional<std::string> primaryIcd10;
  std::string writtenBy;
  std::optional<std::string> mdcnNumber;
  std::string writtenAt;
  std::string writtenEventId;
  std::string status;  // "current", or "amended" from the first amendment on
  std::optional<std::string> latestAmendmentId;
  std::optional<std::string> amendedAt;
  std::string updatedAt;
  bool operator==(const ClinicalNote&) const = default;
  static const rows::Table<ClinicalNote>& table();
};

// A whole new version of a note's sections and diagnoses.
struct NoteAmendment {
  std::string amendmentId;
  std::string noteId;
  std::string amendsEventId;
  std::string presentingComplaint;
  std::string history;
  std::string examination;
  std::string assessment;
  std::string plan;
  std::optional<std::string> freeText;
  std::string diagnoses;
  std::string reason;
  std::string amendedBy;
  std::optional<std::string> mdcnNumber;
  std::string amendedAt;
  std::string eventId;
  bool operator==(const NoteAmendment&) const = default;
  static const rows::Table<NoteAmendment>& table();
};

struct ClinicalOrder {
  std::string orderId;
  std::string visitId;
  std::string patientId;
  std::string kind;
  std::string detail;  // a JSON object, by kind
  std::optional<std::string> serviceId;
  std::string status;  // "raised" or "cancelled"
  std::string raisedBy;
  std::string raisedAt;
  std::string raisedEventId;
  std::optional<std::string> causationId;
  std::optional<std::string> cancelledAt;
  std::optional<std::string> cancelReason;
  std::optional<std::string> cancelledEventId;
  std::string updatedAt;
  bool operator==(const ClinicalOrder&) const = default;
  static const rows::Table<ClinicalOrder>& table();
};

// One audited read of a patient's record.
struct ClinicalRead {
  std::string eventId;
  std::string patientId;
  std::optional<std::string> visitId;
  std::string what;
  std::string readBy;
  bool breakGlass = false;
  std::optional<std::string> reason;
  std::string readAt;
  bool operator==(const ClinicalRead&) const = default;
  static const rows::Table<ClinicalRead>& table();
};

struct PatientDocument {
  std::string documentId;
  std::string patientId;
  std::optional<std::string> visitId;
  std::string kind;
  std::string title;
  std::string blobSha256;
  std::string mediaType;
  std::string uploadedBy;
  std::string uploadedAt;
  std::string eventId;
  bool operator==(const PatientDocument&) const = default;
  static const rows::Table<PatientDocument>& table();
};

struct Problem {
  std::string problemId;
  std::string patientId;
  std::string icd10Code;
  std::string term;
  std::string notedOn;
  std::optional<std::string> fromNoteId;
  std::string status;  // "active" or "resolved"
  std::string addedAt;
  std::string addedEventId;
  std::optional<std::string> resolvedOn;
  std::optional<std::string> resolvedReason;
  std::optional<std::string> resolvedEventId;
  std::string updatedAt;
  bool operator==(const Problem&) const = default;
  static const rows::Table<Problem>& table();
};

struct PatientAllergy {
  std::string patientId;
  std::string substance;
  std::optional<std::string> reaction;
  std::string severity;
  std::string recordedAt;
  std::optional<std::string> resolvedAt;
  std::optional<std::string> allergyId;
  std::string source;  // "registration" or "consultation"
  std::optional<std::string> resolvedReason;
  std::optional<std::string> clinicalUpdatedAt;
  std::optional<std::string> clinicalEventId;
  bool operator==(const PatientAllergy&) const = default;
  static const rows::Table<PatientAllergy>& table();
};

struct PatientMedication {
  std::string patientId;
  std::string medication;
  std::string recordedAt;
  std::optional<std::string> medicationId;
  std::optional<std::string> dose;
  std::optional<std::string> frequency;
  std::optional<std::string> route;
  std::optional<std::string> startedOn;
  std::optional<std::string> stoppedAt;
  std::optional<std::string> stopReason;
  std::string source;  // "registration" or "consultation"
  std::optional<std::string> clinicalUpdatedAt;
  std::optional<std::string> clinicalEventId;
  bool operator==(const PatientMedication&) const = default;
  static const rows::Table<PatientMedication>& table();
};

// One set of readings, carried by a triage ("visit.triaged", source
// "triage") or a consultation ("clinical.vitals_recorded", "consultation").
struct Vital {
  std::string eventId;
  std::string visitId;
  std::string recordedAt;
  std::string recordedBy;
  std::string category;  // the triage category; empty for a consultation's readings
  std::string source;
  std::optional<std::int64_t> systolic;
  std::optional<std::int64_t> diastolic;
  std::optional<std::int64_t> pulse;
  std::optional<std::int64_t> temperatureTenths;
  std::optional<std::int64_t> respiratoryRate;
  std::optional<std::int64_t> spo2;
  std::optional<std::int64_t> weightG;
  std::optional<std::int64_t> heightMm;
  std::optional<std::string> notes;
  bool operator==(const Vital&) const = default;
  static const rows::Table<Vital>& table();
};

using ClinicalNotesCompanion = rows::Companion<ClinicalNote>;
using NoteAmendmentsCompanion = rows::Companion<NoteAmendment>;
using ClinicalOrdersCompanion = rows::Companion<ClinicalOrder>;
using ClinicalReadsCompanion = rows::Companion<ClinicalRead>;
using PatientDocumentsCompanion = rows::Companion<PatientDocument>;
using ProblemsCompanion = rows::Companion<Problem>;
using PatientAllergiesCompanion = rows::Companion<PatientAllergy>;
using PatientMedicationsCompanion = rows::Companion<PatientMedication>;
using VitalsCompanion = rows::Companion<Vital>;

// The rows whose `column` holds one of `values`, in one read; none for no values.
template <class Row>
std::vector<Row> rowsWhereIn(Database& db, std::string_view column, const std::vector<std::string>& values,
                             std::string_view orderBy) {
  if (values.empty()) return {};
  std::string marks;
  for (std::size_t i = 0; i < values.size(); ++i) marks += i == 0 ? "?" : ", ?";
  Statement s = db.prepare(rows::tableOf<Row>().select() + " WHERE " + std::string(column) + " IN (" + marks +
                           ") ORDER BY " + std::string(orderBy));
  for (std::size_t i = 0; i < values.size(); ++i) s.bind(static_cast<int>(i + 1), values[i]);
  return rows::readAll<Row>(s);
}

// Every row of the patient, of either source, resolved or stopped ones
// included, by substance or medication text.
std::vector<PatientAllergy> allergiesOf(Database& db, std::string_view patientId);
std::vector<PatientMedication> medicationsOf(Database& db, std::string_view patientId);

// The ids of the orders of a kind still raised (neither fulfilled nor
// cancelled), oldest first; placeholders are left out. Read from an index
// alone, so that a long history of orders costs little.
std::vector<std::string> raisedOrderIdsOfKind(Database& db, std::string_view kind);
// The `written_at` of each visit's latest note; placeholders are left out.
std::map<std::string, std::string> latestNoteTimes(Database& db, const std::vector<std::string>& visitIds);

// Every code of a written note or an added problem, whatever its status,
// whose key starts with one of the prefixes (a superset: the caller judges
// each); placeholders left out.
std::vector<DiagnosisCode> recordedDiagnosisCodes(Database& db, const std::vector<std::string>& prefixes);

}  // namespace morvanta::clinical
