// The theatre's ten tables: cases with their placements, checklist stages,
// anaesthesia records, operation notes, consumables, recovery entries, the
// theatre stores' supply movements, and billing's payment notices. Written
// only by the theatre projector. `cancelled_event_id` and `reversed_event_id`
// keep which of two cancellations, or of two reversals, stands.
#include "db/schema.h"
#include "theatre/theatre_rows.h"

namespace morvanta::inline theatre {

using rows::column;

// The definition is a function-local static: the first call builds it, C++ lets only one thread do
// so, and later calls return a reference to the same object. The reference stays good until the
// program ends, so callers may keep it. The other table() functions here work the same way.
const rows::Table<TheatreCase>& TheatreCase::table() {
  using R = TheatreCase;
  // The braces hold the key, so a case has one row. The optional third argument of a column is an
  // SQL literal passed as text, hence the inner quotes: "''" is the empty text, "'[]'" is an empty
  // list written as text, and "0" is a number. Dropping the single quotes would change what the
  // SQL says.
  static const rows::Table<R> t(
      "theatre_cases", "TheatreCase", {"case_id"},
      column("case_id", &R::caseId),
      column("patient_id", &R::patientId, "''"),
      column("visit_id", &R::visitId),
      column("admission_id", &R::admissionId),
      column("order_id", &R::orderId),
      column("procedure_id", &R::procedureId, "''"),
      column("procedure_name", &R::procedureName, "''"),
      column("side", &R::side, "'not_applicable'"),
      column("urgency", &R::urgency, "'elective'"),
      column("theatre_id", &R::theatreId, "''"),
      column("scheduled_for", &R::scheduledFor, "''"),
      column("surgeon_id", &R::surgeonId, "''"),
      column("anaesthetist_id", &R::anaesthetistId),
      column("anaesthesia_planned", &R::anaesthesiaPlanned, "'none'"),
      column("consents_required", &R::consentsRequired, "'[]'"),
      column("charge_id", &R::chargeId),
      column("note", &R::note),
      column("booked_by", &R::bookedBy, "''"),
      column("booked_at", &R::bookedAt),
      column("started_at", &R::startedAt),
      column("cancelled_at", &R::cancelledAt),
      column("cancel_reason", &R::cancelReason),
      column("charge_cancelled", &R::chargeCancelled, "0"),
      column("cancelled_by", &R::cancelledBy),
      column("status", &R::status),
      column("cancelled_event_id", &R::cancelledEventId));
  return t;
}

const rows::Table<TheatreCaseMove>& TheatreCaseMove::table() {
  using R = TheatreCaseMove;
  // Keyed by the event and not by the case, so a case moved three times has three rows with the
  // same case_id. The rows keep the history of placements, and a reader must pick by case and
  // time.
  static const rows::Table<R> t(
      "theatre_case_moves", "TheatreCaseMove", {"event_id"},
      column("event_id", &R::eventId),
      column("case_id", &R::caseId),
      column("at", &R::at),
      column("theatre_id", &R::theatreId),
      column("scheduled_for", &R::scheduledFor),
      column("reason", &R::reason),
      column("moved_by", &R::movedBy));
  return t;
}

const rows::Table<TheatreChecklist>& TheatreChecklist::table() {
  using R = TheatreChecklist;
  // The key is checklist_id alone. It does not hold a case to one row per stage, so code that
  // looks up a stage cannot rely on the key to find a single row.
  static const rows::Table<R> t(
      "theatre_checklists", "TheatreChecklist", {"checklist_id"},
      column("checklist_id", &R::checklistId),
      column("case_id", &R::caseId),
      column("stage", &R::stage),
      column("items", &R::items),
      column("note", &R::note),
      column("recorded_by", &R::recordedBy),
      column("recorded_at", &R::recordedAt));
  return t;
}

const rows::Table<AnaesthesiaRecord>& AnaesthesiaRecord::table() {
  using R = AnaesthesiaRecord;
  // The case is an ordinary column here, so the key does not limit a case to one record.
  static const rows::Table<R> t(
      "anaesthesia_records", "AnaesthesiaRecord", {"record_id"},
      column("record_id", &R::recordId),
      column("case_id", &R::caseId),
      column("anaesthetist_id", &R::anaesthetistId),
      column("asa_grade", &R::asaGrade),
      column("technique", &R::technique),
      column("airway", &R::airway),
      column("agents", &R::agents),
      column("vitals", &R::vitals),
      column("notes", &R::notes),
      column("recorded_at", &R::recordedAt));
  return t;
}

const rows::Table<OperationNote>& OperationNote::table() {
  using R = OperationNote;
  // As with the anaesthesia records, the key leaves room for several notes on one case. The blood
  // loss is in millilitres, as the column name says, so a value in another unit must be converted
  // before it is stored.
  static const rows::Table<R> t(
      "operation_notes", "OperationNote", {"note_id"},
      column("note_id", &R::noteId),
      column("case_id", &R::caseId),
      column("surgeon_id", &R::surgeonId),
      column("assistants", &R::assistants),
      column("anaesthesia_given", &R::anaesthesiaGiven),
      column("procedure_performed", &R::procedurePerformed),
      column("findings", &R::findings),
      column("blood_loss_ml", &R::bloodLossMl),
      column("specimens", &R::specimens),
      column("complications", &R::complications),
      column("post_op_instructions", &R::postOpInstructions),
      column("ended_at", &R::endedAt),
      column("extra_charge_ids", &R::extraChargeIds),
      column("written_by", &R::writtenBy),
      column("written_at", &R::writtenAt));
  return t;
}

const rows::Table<TheatreConsumable>& TheatreConsumable::table() {
  using R = TheatreConsumable;
  // One row is one usage, with its items together in the lines column. The store and the patient
  // sit beside the case, so a row can be matched to either without reading theatre_cases.
  static const rows::Table<R> t(
      "theatre_consumables", "TheatreConsumable", {"usage_id"},
      column("usage_id", &R::usageId),
      column("case_id", &R::caseId),
      column("patient_id", &R::patientId),
      column("store_id", &R::storeId),
      column("lines", &R::lines),
      column("used_by", &R::usedBy),
      column("used_at", &R::usedAt));
  return t;
}

const rows::Table<TheatreRecovery>& TheatreRecovery::table() {
  using R = TheatreRecovery;
  // Keyed by the event, so one case may have more than one recovery entry.
  static const rows::Table<R> t(
      "theatre_recoveries", "TheatreRecovery", {"event_id"},
      column("event_id", &R::eventId),
      column("case_id", &R::caseId),
      column("arrived_at", &R::arrivedAt),
      column("left_at", &R::leftAt),
      column("condition", &R::condition),
      column("destination", &R::destination),
      column("recorded_by", &R::recordedBy),
      column("recorded_at", &R::recordedAt));
  return t;
}

const rows::Table<TheatreSupply>& TheatreSupply::table() {
  using R = TheatreSupply;
  // The event is the key and the transfer is not, so one transfer_id may stand in several rows,
  // for instance once for each direction.
  static const rows::Table<R> t(
      "theatre_supplies", "TheatreSupply", {"event_id"},
      column("event_id", &R::eventId),
      column("transfer_id", &R::transferId),
      column("store_id", &R::storeId),
      column("direction", &R::direction),
      column("lines", &R::lines),
      column("moved_by", &R::movedBy),
      column("moved_at", &R::movedAt));
  return t;
}

const rows::Table<TheatrePayment>& TheatrePayment::table() {
  using R = TheatrePayment;
  // Both columns are needed in the key because one receipt can pay several charges: receipt A
  // paying charges X and Y gives the rows (A, X) and (A, Y). With receipt_id alone the second
  // would collide with the first. Amounts are in kobo, a hundredth of a naira, so 150000 is 1,500
  // naira.
  static const rows::Table<R> t(
      "theatre_payments", "TheatrePayment", {"receipt_id", "charge_id"},
      column("receipt_id", &R::receiptId),
      column("charge_id", &R::chargeId),
      column("amount_kobo", &R::amountKobo),
      column("receipt_number", &R::receiptNumber),
      column("recorded_at", &R::recordedAt));
  return t;
}

const rows::Table<TheatrePaymentReversal>& TheatrePaymentReversal::table() {
  using R = TheatrePaymentReversal;
  // Keyed by the receipt alone and without a charge column: a reversal applies to the receipt as a
  // whole, and so to each theatre_payments row that carries the same receipt_id.
  static const rows::Table<R> t(
      "theatre_payment_reversals", "TheatrePaymentReversal", {"receipt_id"},
      column("receipt_id", &R::receiptId),
      column("reason", &R::reason),
      column("reversed_at", &R::reversedAt),
      column("reversed_event_id", &R::reversedEventId));
  return t;
}


// Tables with a row type are declared from the same definition that maps their rows, so a column
// added there reaches the schema too. The two store tables are spelled out by hand, and their
// columns must be kept in step with the code that writes them.
void declareTheatreTables(Schema& schema) {
  schema.declare(TheatreCase::table().definition());

  schema.declare(TheatreCaseMove::table().definition());

  schema.declare(TheatreChecklist::table().definition());

  schema.declare(AnaesthesiaRecord::table().definition());

  schema.declare(OperationNote::table().definition());

  schema.declare(TheatreConsumable::table().definition());

  schema.declare(TheatreRecovery::table().definition());

  schema.declare(TheatreSupply::table().definition());

  // Kept by the projector beside the two above, in the same transaction:
  // each object line of a movement with a batch id, signed as it moves the
  // store, and each batch's level summed from them, described by its first
  // line (supplies before uses, each by time, then id, then place).
  schema.declare({"theatre_store_lines",
                  {integerNotNull("source"), textNotNull("movement_id"), integerNotNull("place"),
                   textNotNull("store_id"), textNotNull("batch_id"), textNotNull("drug_id"),
                   textNotNull("batch_number"), textNotNull("expires_on"), integerNotNull("quantity"),
                   textNotNull("first_key")},
                  {"source", "movement_id", "place"},
                  {}});
  // One row for each batch in each store, so a batch held in two stores has two levels. The
  // quantity is a running sum of signed lines: 10 supplied and 3 used, stored as 10 and -3, leave
  // 7. A line written without its level, or the reverse, would make the two tables disagree.
  schema.declare({"theatre_store_levels",
                  {textNotNull("store_id"), textNotNull("batch_id"), textNotNull("drug_id"),
                   textNotNull("batch_number"), textNotNull("expires_on"), integerNotNull("quantity")},
                  {"store_id", "batch_id"},
                  {}});

  schema.declare(TheatrePayment::table().definition());

  schema.declare(TheatrePaymentReversal::table().definition());
}

}  // namespace morvanta::theatre
