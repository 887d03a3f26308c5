/*
 * Holds one plain struct for each theatre table, with members in the order the row readers fill
 * them. Identifiers and times are kept as text, lists and objects as unparsed JSON text, and
 * columns that may be null as optionals. The structs are aggregates filled by position, so a
 * member added, removed or moved here needs the same change in its `read`. The case id ties most
 * of them to a case, while payments hang on a charge and reversals on a receipt.
 */
#pragma once

// Rows of the theatre tables.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline theatre {

// The central row: the booking, and what later became of it. The default values serve a struct
// built in code; `read` supplies each member and so overrides them.
struct TheatreCase {
  std::string caseId;
  std::string patientId;
  // Becomes the correlation id of events appended on the case.
  std::optional<std::string> visitId;
  // The stay that was open when the case was booked. It can differ from `CaseItem::onWard`, which
  // looks at the present.
  std::optional<std::string> admissionId;
  std::optional<std::string> orderId;
  std::string procedureId;
  // Booking copies the name from the catalogue into its event, and refusals about the case quote
  // this copy.
  std::string procedureName;
  std::string side = "not_applicable";
  std::string urgency = "elective";
  std::string theatreId;
  std::string scheduledFor;
  std::string surgeonId;
  std::optional<std::string> anaesthetistId;
  std::string anaesthesiaPlanned = "none";
  // Keys of the consents as a JSON list; booking writes each key once.
  std::string consentsRequired = "[]";
  // None when the procedure has no service to charge or billing refused the charge.
  std::optional<std::string> chargeId;
  std::optional<std::string> note;
  std::string bookedBy;
  std::string bookedAt;  // empty on a placeholder
  std::optional<std::string> startedAt;
  std::optional<std::string> cancelledAt;
  std::optional<std::string> cancelReason;
  // True when cancelling the case also cancelled its package charge. It stays false if money had
  // been paid or the charge was not open.
  bool chargeCancelled = false;
  std::optional<std::string> cancelledBy;
  // The service tests for "booked", "in_theatre", "done" and "cancelled". Moving, cancelling and
  // starting need "booked".
  std::string status = "booked";
  std::optional<std::string> cancelledEventId;
  bool operator==(const TheatreCase&) const = default;

  // A placeholder is no booking: the duplicate check in `book` leaves such rows out.
  bool placeholder() const { return bookedAt.empty(); }

  static const rows::Table<TheatreCase>& table();
};

// One entry in the history of a case's place and time, keyed by the event that set it.
struct TheatreCaseMove {
  std::string eventId;
  std::string caseId;
  std::string at;
  std::string theatreId;
  std::string scheduledFor;
  std::optional<std::string> reason;  // none for the booking
  std::string movedBy;
  bool operator==(const TheatreCaseMove&) const = default;

  static const rows::Table<TheatreCaseMove>& table();
};

// A stage may have several rows for one case; `CaseItem` keeps the latest of each stage.
struct TheatreChecklist {
  std::string checklistId;
  std::string caseId;
  std::string stage;
  // Item keys mapped to true or false.
  std::string items;  // a JSON object
  std::optional<std::string> note;
  std::string recordedBy;
  std::string recordedAt;
  bool operator==(const TheatreChecklist&) const = default;

  static const rows::Table<TheatreChecklist>& table();
};

struct AnaesthesiaRecord {
  std::string recordId;
  std::string caseId;
  std::string anaesthetistId;
  // `recordAnaesthesia` accepts 1 to 6.
  std::int64_t asaGrade = 1;
  std::string technique;
  std::optional<std::string> airway;
  std::string agents;  // a JSON list
  std::string vitals;  // a JSON list
  std::optional<std::string> notes;
  std::string recordedAt;
  bool operator==(const AnaesthesiaRecord&) const = default;

  static const rows::Table<AnaesthesiaRecord>& table();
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

  static const rows::Table<OperationNote>& table();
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

  static const rows::Table<TheatreConsumable>& table();
};

// Keyed by event, so a case can have several rows; `CaseItem` shows the latest.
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

  static const rows::Table<TheatreRecovery>& table();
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

  static const rows::Table<TheatreSupply>& table();
};

// Money received on a charge. There is no case id here: a case reaches its payments through
// `chargeId`.
struct TheatrePayment {
  std::string receiptId;
  std::string chargeId;
  // In kobo, a hundredth of a naira: 250000 is 2,500 naira.
  std::int64_t amountKobo = 0;
  std::optional<std::string> receiptNumber;  // none for a payment drawn from a deposit
  std::string recordedAt;
  bool operator==(const TheatrePayment&) const = default;

  static const rows::Table<TheatrePayment>& table();
};

// Shares its receipt id with the payment it undoes. The payment row is left in place, and sums of
// what was paid must leave reversed receipts out.
struct TheatrePaymentReversal {
  std::string receiptId;
  std::string reason;
  std::string reversedAt;
  std::optional<std::string> reversedEventId;
  bool operator==(const TheatrePaymentReversal&) const = default;

  static const rows::Table<TheatrePaymentReversal>& table();
};

}  // namespace morvanta::theatre
