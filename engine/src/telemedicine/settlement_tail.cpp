/*
 * Works out which patients, bookings and payments the event log has touched since the previous
 * call. Events come from two reads, the rows added after the mark and those folded again, and both
 * pass through touch into the same sets. The mark is moved before those reads, so after a failure
 * the caller needs forget() for the next call to return none and start over.
 */
#include "telemedicine/settlement_tail.h"

#include <utility>

#include "core/json.h"
#include "events/event_rows.h"
#include "events/payload_readers.h"

namespace morvanta::inline telemedicine {
namespace {

// The events that can give a booking, a payment or a verification work: the
// portal's records, the receipts and refunds, the visits, the registrations.
constexpr const char* kTypes =
    "('telemedicine.booked', 'telemedicine.cancelled', 'telemedicine.refunded', 'telemedicine.identity_verified', "
    "'cash.online_payment_received', 'receipt.issued', 'receipt.voided', 'cash.refund_paid', 'visit.opened', "
    "'visit.completed', 'visit.cancelled', 'patient.registered')";

std::string idOf(const EventEnvelope& e, const char* key) { return payload::string(e.payload(), key).value_or(e.aggregateId()); }

// The patient of a row the event names without naming the patient.
void patientOfRow(EngineDatabase& db, const char* sql, const std::string& id, SettlementTail::Touched& touched) {
  Statement s = db.prepare(sql);
  s.bind(1, id);
  if (s.step() && !s.text(0).empty()) touched.patients.insert(s.text(0));
}

void touch(EngineDatabase& db, const EventEnvelope& e, SettlementTail::Touched& touched) {
  const std::string& type = e.eventType();
  // Runs for every type: receipt.issued, cash.refund_paid and visit.opened have no branch below
  // and count only through this patient.
  if (std::optional<std::string> patient = payload::string(e.payload(), "patient_id")) touched.patients.insert(*patient);
  if (type == "telemedicine.booked" || type == "telemedicine.cancelled" || type == "telemedicine.refunded") {
    touched.bookings.insert(idOf(e, "booking_id"));
  } else if (type == "cash.online_payment_received") {
    touched.payments.insert(idOf(e, "payment_id"));
  } else if (type == "receipt.voided") {
    patientOfRow(db, "SELECT patient_id FROM receipts WHERE receipt_id = ?", idOf(e, "receipt_id"), touched);
  } else if (type == "visit.completed" || type == "visit.cancelled") {
    patientOfRow(db, "SELECT patient_id FROM visits WHERE visit_id = ?", idOf(e, "visit_id"), touched);
  } else if (type == "patient.registered" && e.aggregateType() == "patient") {
    touched.patients.insert(e.aggregateId());
  }
}

void touchAll(EngineDatabase& db, Statement& s, SettlementTail::Touched& touched) {
  while (s.step()) touch(db, EventStoreRows::currentFromRow(EventStoreRows::readRow(s)), touched);
}

}  // namespace

std::optional<SettlementTail::Touched> SettlementTail::advance(EngineDatabase& db, const ProjectionRunner& runner) {
  Mark now;
  {
    Statement s = db.prepare("SELECT COALESCE(MAX(rowid), 0) FROM events");
    s.step();
    now.row = s.int64(0);
  }
  now.refolds = runner.refolds();
  const std::optional<Mark> from = std::exchange(mark_, now);
  // A log that now ends before the mark has lost rows, so counting on from the mark could miss
  // events. The mark is already moved, so the next call can go on from here.
  if (!from || now.row < from->row) return std::nullopt;
  const std::optional<std::vector<std::string>> refolded = runner.refoldedSince(from->refolds);
  if (!refolded) return std::nullopt;

  Touched touched;
  const std::string columns = EventStoreRows::kColumns;
  {
    // Bounded above too: with a mark of 40 and an end of 45 this reads 41 to 45, and a later row
    // waits for the next call.
    Statement s = db.prepare("SELECT " + columns + " FROM events WHERE rowid > ? AND rowid <= ? AND event_type IN " +
                             kTypes + " ORDER BY rowid");
    s.bindAll(from->row, now.row);
    touchAll(db, s, touched);
  }
  // These may lie below the mark, out of the first read's reach; an event found by both adds
  // nothing twice, since the sets drop duplicates.
  if (!refolded->empty()) {
    Statement s = db.prepare("SELECT " + columns +
                             " FROM events WHERE event_id IN (SELECT value FROM json_each(?)) AND event_type IN " +
                             kTypes);
    // All ids travel as one JSON list, so a single placeholder serves any number of them.
    s.bind(1, Json(*refolded).dump());
    touchAll(db, s, touched);
  }
  return touched;
}

}  // namespace morvanta::telemedicine
