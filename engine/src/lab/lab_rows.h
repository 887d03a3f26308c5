/*
 * Holds one struct per laboratory table, each with its column list and a read() that fills it from
 * a statement. A query selects kColumns and hands the statement to read(), so the member order,
 * kColumns and read() have to change together. Members that are optional stand for nullable
 * columns, while a plain text that is empty can mark a placeholder, a row stored before the event
 * that creates it has arrived.
 */
#pragma once

// Rows of the laboratory tables.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta::inline lab {

// The request with its progress kept on the same row: specimen, referral, results and
// acknowledgement are derived columns beside what was ordered. That lets the service decide what
// is allowed from this row, mostly by its status.
struct LabRequest {
  std::string requestId;
  std::string visitId;  // empty on a placeholder
  std::string patientId;
  std::optional<std::string> testId;
  std::string test;
  std::optional<std::string> serviceId;
  std::optional<std::string> notes;
  std::string urgency = "routine";
  std::optional<std::string> chargeId;
  // Money is a whole number of kobo, so no fraction is lost: 150000 is 1,500 naira.
  std::int64_t amountKobo = 0;
  bool payBefore = true;
  bool covered = false;
  std::optional<std::string> tariffScheduleId;
  std::optional<std::string> hmoSchemeId;
  std::string requestedBy;
  std::string requestedAt;  // empty on a placeholder
  // The service tests for "collected", "in_progress", "referred", "resulted" and "released" by
  // exact text, so a changed spelling here or in the projector would make it refuse the work.
  std::string status = "requested";
  std::optional<std::string> specimenId;
  std::optional<std::string> collectedAt;
  std::optional<std::string> startedAt;
  std::optional<std::string> startedBy;
  std::optional<std::string> referralId;
  // Kept apart from releasedResultId below, since a result can be entered and still wait for its
  // release.
  std::optional<std::string> resultId;
  std::optional<std::string> resultedAt;
  // The result an acknowledgement is recorded against; without it acknowledgeCritical() refuses.
  std::optional<std::string> releasedResultId;
  std::optional<std::string> releasedAt;
  bool critical = false;
  std::optional<std::string> criticalAckAt;
  std::optional<std::string> criticalAckBy;
  std::optional<std::string> criticalAckNote;
  std::optional<std::string> cancelledReason;
  std::optional<std::string> cancelledAt;
  // Compares every member, so a column added to the struct takes part without further work.
  bool operator==(const LabRequest&) const = default;

  // The order is the contract with read(), which goes by position and not by name. A new column
  // belongs at the same place here, among the members and in read(), and every index after it
  // moves by one.
  static constexpr const char* kColumns =
      "request_id, visit_id, patient_id, test_id, test, service_id, notes, urgency, charge_id, amount_kobo, "
      "pay_before, covered, tariff_schedule_id, hmo_scheme_id, requested_by, requested_at, status, specimen_id, "
      "collected_at, started_at, started_by, referral_id, result_id, resulted_at, released_result_id, released_at, "
      "critical, critical_ack_at, critical_ack_by, critical_ack_note, cancelled_reason, cancelled_at";
  // Here first is the index of request_id in the statement, 0 when the query selects this row
  // alone.
  static LabRequest read(const Statement& s, int first = 0);
};

// The specimen's collection and, if it came to that, its rejection share one row. It names no
// request: those links are rows of LabSpecimenRequest.
struct LabSpecimen {
  std::string specimenId;
  std::string accessionNumber;  // empty on a placeholder
  std::string patientId;
  std::string specimen = "other";
  std::optional<std::string> container;
  std::optional<std::string> note;
  std::optional<std::string> paymentOverrideReason;
  std::string collectedBy;
  std::string collectedAt;  // empty on a placeholder
  std::optional<std::string> rejectedReason;
  std::optional<std::string> rejectedNote;
  std::optional<std::string> rejectedBy;
  std::optional<std::string> rejectedAt;  // once set, never current again
  bool operator==(const LabSpecimen&) const = default;

  static constexpr const char* kColumns =
      "specimen_id, accession_number, patient_id, specimen, container, note, payment_override_reason, "
      "collected_by, collected_at, rejected_reason, rejected_note, rejected_by, rejected_at";
  static LabSpecimen read(const Statement& s, int first = 0);
};

// One link between a specimen and a request. As rows of pairs, one specimen can serve several
// requests, and a request can have a further specimen after a rejection.
struct LabSpecimenRequest {
  std::string specimenId;
  std::string requestId;
  bool operator==(const LabSpecimenRequest&) const = default;

  static constexpr const char* kColumns = "specimen_id, request_id";
  static LabSpecimenRequest read(const Statement& s, int first = 0);
};

// One entered or amended result. A correction is a row of its own with its own resultId, so the
// result it corrects stays readable.
struct LabResult {
  std::string resultId;
  std::string requestId;
  std::optional<std::string> specimenId;
  // JSON array kept as text; the default is a valid empty array, so a placeholder can be parsed
  // like any other row. The same holds for attachments below.
  std::string lines = "[]";
  std::optional<std::string> comment;
  std::string attachments = "[]";
  std::string method = "manual";
  std::optional<std::string> externalProviderId;
  std::string enteredBy;
  std::string enteredAt;  // empty on a placeholder
  // Set on a correction, together with amendReason; empty on a result entered in the ordinary way.
  std::optional<std::string> amendsResultId;
  std::optional<std::string> amendReason;
  bool critical = false;
  // This and the next four members stay empty until the result is verified and released.
  std::optional<std::string> verifiedBy;
  std::optional<std::string> registrationNumber;
  std::optional<std::string> verifiedAt;
  std::optional<std::string> releasedBy;
  std::optional<std::string> releasedAt;
  std::string eventId;
  bool operator==(const LabResult&) const = default;

  static constexpr const char* kColumns =
      "result_id, request_id, specimen_id, lines, comment, attachments, method, external_provider_id, entered_by, "
      "entered_at, amends_result_id, amend_reason, critical, verified_by, registration_number, verified_at, "
      "released_by, released_at, event_id";
  static LabResult read(const Statement& s, int first = 0);
};

// One sending of tests to an outside laboratory. It can cover several requests of one patient, so
// the ids are held as a list, such as ["r1","r2"], and the cost is for the whole sending, not for
// each test.
struct LabReferral {
  std::string referralId;
  std::string requestIds = "[]";  // JSON array of texts
  std::optional<std::string> specimenId;
  std::string providerId;
  std::optional<std::string> expectedOn;
  std::int64_t costKobo = 0;
  std::optional<std::string> reference;
  std::string referredBy;
  std::string referredAt;
  bool operator==(const LabReferral&) const = default;

  static constexpr const char* kColumns =
      "referral_id, request_ids, specimen_id, provider_id, expected_on, cost_kobo, reference, referred_by, "
      "referred_at";
  static LabReferral read(const Statement& s, int first = 0);
};

// Money received against a laboratory charge, tied to a request through chargeId.
struct LabPayment {
  std::string receiptId;  // on a wallet payment, an id made for it
  std::string chargeId;
  std::int64_t amountKobo = 0;
  std::optional<std::string> receiptNumber;
  std::string recordedAt;
  bool operator==(const LabPayment&) const = default;

  static constexpr const char* kColumns = "receipt_id, charge_id, amount_kobo, receipt_number, recorded_at";
  static LabPayment read(const Statement& s, int first = 0);
};

// Carries no amount or charge of its own; those are on the LabPayment with the same receiptId.
struct LabPaymentReversal {
  std::string receiptId;
  std::string reason;
  std::string reversedAt;
  bool operator==(const LabPaymentReversal&) const = default;

  static constexpr const char* kColumns = "receipt_id, reason, reversed_at";
  static LabPaymentReversal read(const Statement& s, int first = 0);
};

}  // namespace morvanta::lab
