#pragma once

// Rows of the theatre tables, read with `kColumns` in column order.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta {

struct TheatreCase {
  std::string caseId;
  std::string patientId;
  std::optional<std::string> visitId;
  std::optional<std::string> admissionId;
  std::optional<std::string> orderId;
  std::string procedureId;
  std::string procedureName;
  std::string side = "not_applicable";
  std::string urgency = "elective";
  std::string theatreId;
  std::string scheduledFor;
  std::string surgeonId;
  std::optional<std::string> anaesthetistId;
  std::string anaesthesiaPlanned = "none";
  std::string consentsRequired = "[]";
  std::optional<std::string> chargeId;
  std::optional<std::string> note;
  std::string bookedBy;
  std::string bookedAt;  // empty on a placeholder
  std::optional<std::string> startedAt;
  std::optional<std::string> cancelledAt;
  std::optional<std::string> cancelReason;
  bool chargeCancelled = false;
  std::optional<std::string> cancelledBy;
  std::string status = "booked";
  std::optional<std::string> cancelledEventId;
  bool operator==(const TheatreCase&) const = default;

  bool placeholder() const { return bookedAt.empty(); }

  static constexpr const char* kColumns =
      "case_id, patient_id, visit_id, admission_id, order_id, procedure_id, procedure_name, side, urgency, "
      "theatre_id, scheduled_for, surgeon_id, anaesthetist_id, anaesthesia_planned, consents_required, charge_id, "
      "note, booked_by, booked_at, started_at, cancelled_at, cancel_reason, charge_cancelled, cancelled_by, status, "
      "cancelled_event_id";
  static TheatreCase read(const Statement& s, int first = 0);
};

struct TheatreCaseMove {
  std::string eventId;
  std::string caseId;
  std::string at;
  std::string theatreId;
  std::string scheduledFor;
  std::optional<std::string> reason;  // none for the booking
  std::string movedBy;
  bool operator==(const TheatreCaseMove&) const = default;

  static constexpr const char* kColumns = "event_id, case_id, at, theatre_id, scheduled_for, reason, moved_by";
  static TheatreCaseMove read(const Statement& s, int first = 0);
};

struct TheatreChecklist {
  std::string checklistId;
  std::string caseId;
  std::string stage;
  std::string items;  // a JSON object
  std::optional<std::string> note;
  std::string recordedBy;
  std::string recordedAt;
  bool operator==(const TheatreChecklist&) const = default;

  static constexpr const char* kColumns = "checklist_id, case_id, stage, items, note, recorded_by, recorded_at";
  static TheatreChecklist read(const Statement& s, int first = 0);
};

struct AnaesthesiaRecord {
  std::string recordId;
  std::string caseId;
  std::string anaesthetistId;
  std::int64_t asaGrade = 1;
  std::string technique;
  std::optional<std::string> airway;
  std::string agents;  // a JSON list
  std::string vitals;  // a JSON list
  std::optional<std::string> notes;
  std::string recordedAt;
  bool operator==(const AnaesthesiaRecord&) const = default;

  static constexpr const char* kColumns =
      "record_id, case_id, anaesthetist_id, asa_grade, technique, airway, agents, vitals, notes, recorded_at";
  static AnaesthesiaRecord read(const Statement& s, int first = 0);
};

struct OperationNote {
  std::string noteId;
  std::string caseId;
  std::string surgeonId;
  std::string assistants;  // a JSON list
  std::string anaesthesiaGiven;
  std::string procedurePerformed;
  std::string findings;
  std::int64_t bloodLossMl = 0;
  std::optional<std::string> specimens;
  std::optional<std::string> complications;
  std::string postOpInstructions;
  std::string endedAt;
  std::string extraChargeIds;  // a JSON list
  std::string writtenBy;
  std::string writtenAt;
  bool operator==(const OperationNote&) const = default;

  static constexpr const char* kColumns =
      "note_id, case_id, surgeon_id, assistants, anaesthesia_given, procedure_performed, findings, blood_loss_ml, "
      "specimens, complications, post_op_instructions, ended_at, extra_charge_ids, written_by, written_at";
  static OperationNote read(const Statement& s, int first = 0);
};

struct TheatreConsumable {
  std::string usageId;
  std::string caseId;
  std::string patientId;
  std::string storeId;
  std::string lines;  // a JSON list
  std::string usedBy;
  std::string usedAt;
  bool operator==(const TheatreConsumable&) const = default;

  static constexpr const char* kColumns = "usage_id, case_id, patient_id, store_id, lines, used_by, used_at";
  static TheatreConsumable read(const Statement& s, int first = 0);
};

struct TheatreRecovery {
  std::string eventId;
  std::string caseId;
  std::string arrivedAt;
  std::optional<std::string> leftAt;  // none while the patient is still there
  std::string condition;
  std::string destination;
  std::string recordedBy;
  std::string recordedAt;
  bool operator==(const TheatreRecovery&) const = default;

  static constexpr const char* kColumns =
      "event_id, case_id, arrived_at, left_at, condition, destination, recorded_by, recorded_at";
  static TheatreRecovery read(const Statement& s, int first = 0);
};

struct TheatreSupply {
  std::string eventId;
  std::string transferId;
  std::string storeId;
  std::string direction;  // "in" or "out"
  std::string lines;      // a JSON list
  std::string movedBy;
  std::string movedAt;
  bool operator==(const TheatreSupply&) const = default;

  static constexpr const char* kColumns = "event_id, transfer_id, store_id, direction, lines, moved_by, moved_at";
  static TheatreSupply read(const Statement& s, int first = 0);
};

struct TheatrePayment {
  std::string receiptId;
  std::string chargeId;
  std::int64_t amountKobo = 0;
  std::optional<std::string> receiptNumber;  // none for a payment drawn from a deposit
  std::string recordedAt;
  bool operator==(const TheatrePayment&) const = default;

  static constexpr const char* kColumns = "receipt_id, charge_id, amount_kobo, receipt_number, recorded_at";
  static TheatrePayment read(const Statement& s, int first = 0);
};

struct TheatrePaymentReversal {
  std::string receiptId;
  std::string reason;
  std::string reversedAt;
  std::optional<std::string> reversedEventId;
  bool operator==(const TheatrePaymentReversal&) const = default;

  static constexpr const char* kColumns = "receipt_id, reason, reversed_at, reversed_event_id";
  static TheatrePaymentReversal read(const Statement& s, int first = 0);
};

}  // namespace morvanta
