/*
 * Gives the rows of requests, reports and referrals as plain values, each with its column list and
 * a reader for it. A request points to its referral and to its latest and released reports by id,
 * and those rows are fetched separately. An empty time text marks a placeholder, a row made before
 * the event that creates it arrived.
 */
#pragma once

// Rows of the radiology tables.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta::inline radiology {

// The field order is part of the contract: it has to match kColumns and the positions in read, so
// a new field is added in all three places.
struct RadiologyRequest {
  std::string requestId;
  std::string visitId;  // empty on a placeholder
  std::string patientId;
  // May be absent, while the study's name below is held on the row itself and can be shown without
  // the catalogue.
  std::optional<std::string> studyId;
  std::string study;
  std::optional<std::string> serviceId;
  std::optional<std::string> notes;
  std::string urgency = "routine";
  // Without a charge no payments are looked up and the amount paid counts as 0.
  std::optional<std::string> chargeId;
  std::int64_t amountKobo = 0;
  bool payBefore = true;
  bool covered = false;
  std::optional<std::string> tariffScheduleId;
  std::optional<std::string> hmoSchemeId;
  std::string requestedBy;
  std::string requestedAt;  // empty on a placeholder
  // One of "requested", "scheduled", "performed", "referred", "reported", "released" or
  // "cancelled"; the worklist buckets select on these words.
  std::string status = "requested";
  std::optional<std::string> scheduledFor;
  std::optional<std::string> room;
  std::optional<std::string> preparation;
  std::optional<std::string> scheduledBy;
  std::optional<std::string> scheduledAt;
  std::optional<std::string> performedAt;
  std::optional<std::string> performedBy;
  std::optional<std::string> accessionNumber;
  std::optional<std::string> machine;
  std::optional<std::string> exposureNotes;
  // JSON array as text.
  std::string images = "[]";
  std::optional<std::string> paymentOverrideReason;
  std::optional<std::string> referralId;
  // The latest entered report, which can differ from the released one below.
  std::optional<std::string> reportId;
  std::optional<std::string> reportedAt;
  std::optional<std::string> releasedReportId;
  std::optional<std::string> releasedAt;
  bool critical = false;
  // Compared with releasedAt: an acknowledgement older than the release does not cover it.
  std::optional<std::string> criticalAckAt;
  std::optional<std::string> criticalAckBy;
  std::optional<std::string> criticalAckNote;
  std::optional<std::string> cancelledReason;
  std::optional<std::string> cancelledAt;
  bool operator==(const RadiologyRequest&) const = default;

  // Put straight into SELECT statements, so the names must be the table's own and stay in field
  // order.
  static constexpr const char* kColumns =
      "request_id, visit_id, patient_id, study_id, study, service_id, notes, urgency, charge_id, amount_kobo, "
      "pay_before, covered, tariff_schedule_id, hmo_scheme_id, requested_by, requested_at, status, scheduled_for, "
      "room, preparation, scheduled_by, scheduled_at, performed_at, performed_by, accession_number, machine, "
      "exposure_notes, images, payment_override_reason, referral_id, report_id, reported_at, released_report_id, "
      "released_at, critical, critical_ack_at, critical_ack_by, critical_ack_note, cancelled_reason, cancelled_at";
  static RadiologyRequest read(const Statement& s, int first = 0);
};

// One entry or correction. A request can have several, and they are told apart by their own ids.
struct RadiologyReport {
  std::string reportId;
  std::string requestId;
  std::string findings;    // empty on a placeholder
  std::string impression;  // empty on a placeholder
  bool critical = false;
  std::string attachments = "[]";
  // "manual" or "outsourced" for an entered report; the latter carries a provider id.
  std::string method = "manual";
  std::optional<std::string> externalProviderId;
  std::string enteredBy;
  std::string enteredAt;  // empty on a placeholder
  // Set on a correction, to the report it replaces.
  std::optional<std::string> amendsReportId;
  std::optional<std::string> amendReason;
  std::optional<std::string> verifiedBy;
  std::optional<std::string> registrationNumber;
  std::optional<std::string> releasedAt;
  std::string eventId;
  bool operator==(const RadiologyReport&) const = default;

  static constexpr const char* kColumns =
      "report_id, request_id, findings, impression, critical, attachments, method, external_provider_id, "
      "entered_by, entered_at, amends_report_id, amend_reason, verified_by, registration_number, released_at, "
      "event_id";
  static RadiologyReport read(const Statement& s, int first = 0);
};

// A study sent to an outside centre, with the cost owed for it.
struct RadiologyReferral {
  std::string referralId;
  // A list, though referOut writes a single id into it.
  std::string requestIds = "[]";  // JSON array of texts
  std::string providerId;
  std::optional<std::string> expectedOn;
  // Whole kobo; 0 when nothing is owed.
  std::int64_t costKobo = 0;
  std::optional<std::string> reference;
  std::string referredBy;
  std::string referredAt;
  bool operator==(const RadiologyReferral&) const = default;

  static constexpr const char* kColumns =
      "referral_id, request_ids, provider_id, expected_on, cost_kobo, reference, referred_by, referred_at";
  static RadiologyReferral read(const Statement& s, int first = 0);
};

}  // namespace morvanta::radiology
