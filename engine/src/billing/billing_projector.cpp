/*
 * Turns billing events into rows, one event at a time: the event type picks a handler, the handler
 * reads the payload and writes its row, and the charges it may have affected are then weighed
 * again. The handlers share no memory; what one leaves for another is in the database. Mostly they
 * write by upsert, or make sure of a row and then update it under a condition. Times and event ids
 * are compared as text throughout, so the outcome rests on their text order.
 */
#include "billing/billing_projector.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"

namespace morvanta::inline billing {

// The table is built on the first call and shared from then on. A new event type needs a line here
// as well as its handler, which takes the database and the envelope.
const std::vector<EventHandler>& BillingProjector::dispatch() {
  // First match wins; the order is the order of precedence.
  static const std::vector<EventHandler> kDispatch = {
      {"billing.charge_raised", chargeRaised},
      {"billing.opening_balance_recorded", openingBalance},
      {"billing.card_fee_charged", cardFee},
      {"billing.account_charge_raised", accountCharge},
      {"billing.charge_cancelled", chargeCancelled},
      {"receipt.issued", receiptIssued},
      {"receipt.voided", receiptVoided},
      {"cash.session_opened", sessionOpened},
      {"cash.session_closed", sessionClosed},
      {"cash.deposit_taken", depositTaken},
      {"cash.deposit_drawn", depositDrawn},
      {"cash.refund_paid", refundPaid},
      {"billing.charge_credited", chargeCredited},
      {"billing.discount_applied", discountApplied},
      {"billing.discount_authorised", discountAuthorised},
      {"billing.bill_issued", billIssued},
      {"billing.package_applied", packageApplied},
      {"claim.shortfall_billed", shortfallBilled},
      {"cash.lodged", lodged},
      {"receipt.provisional_backfilled", provisionalBackfilled},
      {"document.printed", documentPrinted},
  };
  return kDispatch;
}

// A table the handlers fill has to be listed here. Left out, its old rows would still stand when
// the events are folded in again, and the checks for an earlier event would be made against them.
const std::vector<std::string_view>& BillingProjector::resetTables() {
  static const std::vector<std::string_view> kTables = {
      "charges", "bills", "discounts", "receipts", "receipt_allocations", "cash_sessions", "lodgements",
      "deposits", "deposit_drawdowns", "refunds", "charge_credits", "print_jobs", "owing_charges"};
  return kTables;
}

void BillingProjector::reset(EngineDatabase& db) {
  for (auto table : resetTables()) {
    // A table the schema does not have is passed over, since SQLite refuses a DELETE on an unknown
    // table. The name is joined into the text because a table name cannot be bound as a parameter.
    if (db.schema().table(table) != nullptr) db.exec("DELETE FROM " + std::string(table));
  }
}

void BillingProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  dispatchByType(dispatch(), db, envelope);
  // This has to follow the dispatch: the weighing goes by the rows as they stand, so done first it
  // would leave owing_charges one event behind.
  weighCharges(db, chargesWeighedBy(db, envelope));
}

// The caller decides what a missing amount means: charges, receipts, deposits and refunds store 0,
// while a session's closing passes the empty value on to the row.
std::optional<std::int64_t> BillingProjector::amount(const Json& payload, std::string_view key) {
  return boundedAmount(integer(payload, key), std::string(key));
}

// The fallback lets an event whose payload leaves out the id still reach the record it is filed
// under.
std::string BillingProjector::id(const EventEnvelope& e, std::string_view key) {
  return string(e.payload(), key).value_or(e.aggregateId());
}

// Anything but an array gives an empty list, and elements that are not text are skipped: ["a", 7,
// "b"] gives a and b.
std::vector<std::string> BillingProjector::list(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// A row found is not proof that the charge was raised: a placeholder comes back too, and callers
// know it by its empty raisedAt.
std::optional<Charge> BillingProjector::charge(EngineDatabase& db, std::string_view chargeId) {
  Statement s = db.prepare(std::string("SELECT ") + Charge::kColumns + " FROM charges WHERE charge_id = ?");
  s.bind(1, chargeId);
  if (!s.step()) return std::nullopt;
  return Charge::read(s);
}

// The placeholder is 'open' so that a cancellation arriving before the charge finds a status it
// may change. The empty raised_at lets raised() fill the row in later, and DO NOTHING leaves a row
// already there untouched.
void BillingProjector::ensureCharge(EngineDatabase& db, const std::string& chargeId) {
  // depositDrawn passes an empty id when its payload names no charge. Without this test such draws
  // would all share one nameless charge row.
  if (chargeId.empty()) return;
  // No stamp of its own: the row's time is that of the events that change
  // it, so it ends the same whichever arrived first.
  db.prepare(
        "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, tariff_schedule_id, price_kobo, quantity, "
        "description, pay_before_service, status, raised_by, raised_at, raised_event_id, updated_at) "
        "VALUES (?, '', '', '', NULL, 0, 1, '', 0, 'open', '', '', '', '') ON CONFLICT (charge_id) DO NOTHING")
      .bind(1, chargeId)
      .run();
}

// The time only moves forward: a row stamped 10:05 stays at 10:05 when an event of 10:02 arrives
// late. A placeholder's empty time sorts below every other text, so the first stamp replaces it.
// With no such row, nothing happens.
void BillingProjector::stampCharge(EngineDatabase& db, const std::string& chargeId, const std::string& time) {
  db.prepare("UPDATE charges SET updated_at = MAX(updated_at, ?) WHERE charge_id = ?").bindAll(time, chargeId).run();
}

// The shared body of the four events that create a charge. The kind decides which payload fields
// are read and which defaults apply; the rule for two raisings of one charge and the final write
// are the same for all.
void BillingProjector::raised(EngineDatabase& db, const EventEnvelope& e, Raising kind) {
  const Json& p = e.payload();
  const std::string chargeId = id(e, "charge_id");
  const std::string t = timeOf(e);
  // There are three cases: no row, a placeholder, or a raised charge. If event "b" raised the row,
  // then "c", or "b" once more, only stamps it and returns, while "a" goes on and overwrites the
  // raising fields.
  std::optional<Charge> held = charge(db, chargeId);
  // A raised charge stays unless this event was written before the one that
  // raised it: then this one takes its place, keeping what later events did.
  if (held && !held->raisedAt.empty() && held->raisedEventId <= e.eventId()) {
    // It still counts as applied, so the row's time ends the same whichever
    // of the two arrived first.
    stampCharge(db, chargeId, t);
    return;
  }

  const bool opening = kind == Raising::openingBalance;
  std::string description;
  switch (kind) {
    case Raising::charge: description = string(p, "description").value_or(""); break;
    case Raising::accountCharge:
    case Raising::cardFee: description = string(p, "description").value_or("Hospital card"); break;
    case Raising::openingBalance: description = string(p, "description").value_or("Opening balance"); break;
  }
  // A card fee is always paid before service and an opening balance never is, whatever the payload
  // says. For the other two kinds only a JSON true counts; the text "true" or the number 1 reads
  // as false.
  bool payBefore = false;
  if (kind == Raising::cardFee) {
    payBefore = true;
  } else if (!opening) {
    auto it = p.is_object() ? p.find("pay_before_service") : p.end();
    payBefore = p.is_object() && it != p.end() && it->is_boolean() && it->get<bool>();
  }
  // An opening balance is put down to the actor of the event, even if its payload has a raised_by.
  const std::string raisedBy = opening ? e.actorUserId() : string(p, "raised_by").value_or(e.actorUserId());
  // An opening balance carries one sum under its own key, so it is stored as that price with a
  // quantity of 1 and price times quantity still gives what is owed.
  const std::int64_t price = amount(p, opening ? "amount_kobo" : "price_kobo").value_or(0);
  const std::int64_t quantity = opening ? 1 : integer(p, "quantity").value_or(1);
  // The total is only tested, not stored. The quantity has no bound of its own, so a price within
  // bounds can still give too large a product: 1,000 times 10^16 is 10^19, beyond the 9.2 x 10^18
  // or so that 64 bits hold. The overflow test must come first, as a wrapped total could pass the
  // bound. Throwing here comes before the write, so the charge row is left as it was.
  std::int64_t total = 0;
  if (__builtin_mul_overflow(price, quantity, &total) || !withinAmountBound(total)) {
    throw FormatError("the charge's price times its quantity is beyond any amount this system takes");
  }

  // An opening balance writes no schedule and no pay-first flag: a new row
  // takes null and false, a placeholder keeps its own.
  const std::string openingSet = opening ? "" : "tariff_schedule_id = excluded.tariff_schedule_id, "
                                                "pay_before_service = excluded.pay_before_service, ";
  // The status is set for a new row only. The update part leaves out the status and the
  // cancellation columns, so a charge cancelled before its raising arrived stays cancelled. Only
  // the plain charge kind stores a visit id; the others leave it empty. The row keeps the later of
  // the two update times.
  db.prepare(
        "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, tariff_schedule_id, price_kobo, quantity, "
        "description, pay_before_service, status, raised_by, raised_at, raised_event_id, causation_id, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'open', ?, ?, ?, ?, ?) ON CONFLICT (charge_id) DO UPDATE SET "
        "visit_id = excluded.visit_id, patient_id = excluded.patient_id, service_id = excluded.service_id, " +
        openingSet +
        "price_kobo = excluded.price_kobo, quantity = excluded.quantity, description = excluded.description, "
        "raised_by = excluded.raised_by, raised_at = excluded.raised_at, raised_event_id = excluded.raised_event_id, "
        "causation_id = excluded.causation_id, "
        "updated_at = CASE WHEN charges.updated_at >= excluded.updated_at THEN charges.updated_at "
        "ELSE excluded.updated_at END")
      .bindAll(chargeId, kind == Raising::charge ? string(p, "visit_id").value_or("") : std::string(),
               string(p, "patient_id").value_or(""), opening ? std::string() : string(p, "service_id").value_or(""),
               opening ? std::nullopt : string(p, "tariff_schedule_id"), price, quantity, description, payBefore,
               raisedBy, t, e.eventId(), e.causationId(), t)
      .run();
}

// The order matters: both the stamp and the cancellation are plain updates, which do nothing
// without a row, so the placeholder has to be there first.
void BillingProjector::chargeCancelled(EngineDatabase& db, const EventEnvelope& e) {
  const std::string chargeId = id(e, "charge_id");
  const std::string t = timeOf(e);
  ensureCharge(db, chargeId);
  // Every cancellation stamps the row, the one that stands or not.
  stampCharge(db, chargeId, t);
  // An open or suppressed charge takes the cancellation, and a charge in some other status is left
  // alone. If it was cancelled by event "m", then "k" takes over the time, reason and event id,
  // while "p" changes nothing but the stamp made above.
  db.prepare(
        "UPDATE charges SET status = 'cancelled', cancelled_at = ?, cancel_reason = ?, cancelled_event_id = ? "
        "WHERE charge_id = ? AND (status IN ('open', 'suppressed') OR "
        "(status = 'cancelled' AND cancelled_event_id > ?))")
      .bindAll(t, string(e.payload(), "reason"), e.eventId(), chargeId, e.eventId())
      .run();
}

std::optional<Receipt> BillingProjector::receipt(EngineDatabase& db, std::string_view receiptId) {
  Statement s = db.prepare(std::string("SELECT ") + Receipt::kColumns + " FROM receipts WHERE receipt_id = ?");
  s.bind(1, receiptId);
  if (!s.step()) return std::nullopt;
  return Receipt::read(s);
}

// The status 'issued' lets a void that arrives first take hold of the row. The empty issued_at
// marks it as not issued yet, and also keeps it out of the missing-number report, which reads only
// rows with an issue time.
void BillingProjector::ensureReceipt(EngineDatabase& db, const std::string& receiptId) {
  db.prepare(
        "INSERT INTO receipts (receipt_id, receipt_number, provisional, patient_id, method, amount_kobo, "
        "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id) "
        "VALUES (?, '', 0, '', '', 0, 0, 'issued', '', '', '', '') ON CONFLICT (receipt_id) DO NOTHING")
      .bind(1, receiptId)
      .run();
}

void BillingProjector::receiptIssued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string receiptId = id(e, "receipt_id");
  const std::string t = timeOf(e);
  std::optional<Receipt> held = receipt(db, receiptId);
  // A row with an empty issue time is a placeholder left by a void or a numbering, and goes on to
  // be filled in.
  if (held && !held->issuedAt.empty()) return;

  // A numbering or a void that arrived first keeps what it recorded.
  const bool backfilled = held && held->backfilledEventId;
  // Say a numbering from PROV-7 to R-105 came first: the issue event still says PROV-7, but the
  // row keeps R-105 and is not marked provisional. Without that numbering the row takes PROV-7 and
  // is marked provisional.
  const std::string number = backfilled ? held->receiptNumber : string(p, "receipt_number").value_or("");
  const bool provisionalNumber = number.starts_with("PROV-");
  // The provisional number is kept in its own column so that it outlives the real one. What the
  // row already holds comes first; otherwise the number itself is taken if it has the provisional
  // prefix.
  std::optional<std::string> firstNumber = held ? held->provisionalNumber : std::nullopt;
  if (!firstNumber && provisionalNumber) firstNumber = number;
  // The update part leaves out the status and the void columns, so a receipt voided before its
  // issue arrived stays voided. The device id stored here is what backfillProvisional later uses
  // to pick out the receipts this device issued.
  db.prepare(
        "INSERT INTO receipts (receipt_id, receipt_number, provisional, provisional_number, patient_id, visit_id, "
        "session_id, method, amount_kobo, unallocated_kobo, reference, status, issued_by, issued_at, "
        "issued_at_device, issued_event_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'issued', ?, ?, ?, ?) "
        "ON CONFLICT (receipt_id) DO UPDATE SET receipt_number = excluded.receipt_number, "
        "provisional = excluded.provisional, provisional_number = excluded.provisional_number, "
        "patient_id = excluded.patient_id, visit_id = excluded.visit_id, session_id = excluded.session_id, "
        "method = excluded.method, amount_kobo = excluded.amount_kobo, unallocated_kobo = excluded.unallocated_kobo, "
        "reference = excluded.reference, issued_by = excluded.issued_by, issued_at = excluded.issued_at, "
        "issued_at_device = excluded.issued_at_device, issued_event_id = excluded.issued_event_id")
      .bindAll(receiptId, number, !backfilled && provisionalNumber, firstNumber, string(p, "patient_id").value_or(""),
               string(p, "visit_id"), string(p, "session_id"), string(p, "method").value_or("cash"),
               amount(p, "amount_kobo").value_or(0), amount(p, "unallocated_kobo").value_or(0),
               string(p, "reference"), string(p, "issued_by").value_or(e.actorUserId()), t, e.deviceId(), e.eventId())
      .run();

  auto allocations = p.is_object() ? p.find("allocations") : p.end();
  // A receipt without a list of allocations is complete as it stands; its row has been written
  // already.
  if (!p.is_object() || allocations == p.end() || !allocations->is_array()) return;
  for (const Json& a : *allocations) {
    std::optional<std::string> chargeId = string(a, "charge_id");
    // An allocation that names no charge has no row to belong to and is skipped; the rest of the
    // list is still read.
    if (!chargeId || chargeId->empty()) continue;
    // The receipt may arrive before the charge it pays, so the charge gets a placeholder for the
    // allocation to point at.
    ensureCharge(db, *chargeId);
    // There is one row for each pair of receipt and charge. A second entry for the same charge
    // replaces the first and is not added to it: 300 and then 200 leaves 200.
    db.prepare(
          "INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, ?) "
          "ON CONFLICT (receipt_id, charge_id) DO UPDATE SET amount_kobo = excluded.amount_kobo")
        .bindAll(receiptId, *chargeId, amount(a, "amount_kobo").value_or(0))
        .run();
  }
}

// The void is an update, so the placeholder must exist before it. The amount, number and
// allocations are not touched here; only the status and the void's own columns change.
void BillingProjector::receiptVoided(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string receiptId = id(e, "receipt_id");
  ensureReceipt(db, receiptId);
  // Of two voids of one receipt (made on two devices apart) the one written
  // first stands, whichever arrived first, so every device names the same.
  db.prepare(
        "UPDATE receipts SET status = 'voided', void_reason = ?, voided_by = ?, void_authorised_by = ?, "
        "voided_at = ?, voided_event_id = ? WHERE receipt_id = ? AND (status = 'issued' OR voided_event_id > ?)")
      .bindAll(string(p, "reason"), e.actorUserId(), string(p, "authorised_by"), timeOf(e), e.eventId(), receiptId,
               e.eventId())
      .run();
}

std::optional<Deposit> BillingProjector::deposit(EngineDatabase& db, std::string_view depositId) {
  Statement s = db.prepare(std::string("SELECT ") + Deposit::kColumns + " FROM deposits WHERE deposit_id = ?");
  s.bind(1, depositId);
  if (!s.step()) return std::nullopt;
  return Deposit::read(s);
}

// The empty taken_at tells depositTaken that the row is still to be filled in; until then the
// deposit stands at 0.
void BillingProjector::ensureDeposit(EngineDatabase& db, const std::string& depositId) {
  db.prepare(
        "INSERT INTO deposits (deposit_id, patient_id, amount_kobo, method, receipt_id, taken_by, taken_at, event_id) "
        "VALUES (?, '', 0, '', '', '', '', '') ON CONFLICT (deposit_id) DO NOTHING")
      .bind(1, depositId)
      .run();
}

void BillingProjector::depositTaken(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string depositId = id(e, "deposit_id");
  std::optional<Deposit> held = deposit(db, depositId);
  // Of two records of one deposit the one written first stands, whichever arrived first.
  if (held && !held->takenAt.empty() && held->eventId <= e.eventId()) return;
  // Draws are kept in a table of their own, so overwriting the deposit's row loses none that
  // arrived before it.
  db.prepare(
        "INSERT INTO deposits (deposit_id, patient_id, amount_kobo, method, receipt_id, taken_by, taken_at, event_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (deposit_id) DO UPDATE SET patient_id = excluded.patient_id, "
        "amount_kobo = excluded.amount_kobo, method = excluded.method, receipt_id = excluded.receipt_id, "
        "taken_by = excluded.taken_by, taken_at = excluded.taken_at, event_id = excluded.event_id")
      .bindAll(depositId, string(p, "patient_id").value_or(""), amount(p, "amount_kobo").value_or(0),
               string(p, "method").value_or("cash"), string(p, "receipt_id").value_or(""), e.actorUserId(),
               timeOf(e), e.eventId())
      .run();
}

// Both the deposit and the charge may still be unseen, so each gets a placeholder before the draw
// is recorded. The draw is keyed by its event id: each event is a draw of its own, and the same
// event again rewrites one row. The deposit's amount is not reduced here.
void BillingProjector::depositDrawn(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string depositId = id(e, "deposit_id");
  const std::string t = timeOf(e);
  ensureDeposit(db, depositId);
  const std::string chargeId = string(p, "charge_id").value_or("");
  ensureCharge(db, chargeId);
  db.prepare(
        "INSERT INTO deposit_drawdowns (event_id, deposit_id, charge_id, amount_kobo, drawn_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (event_id) DO UPDATE SET deposit_id = excluded.deposit_id, charge_id = excluded.charge_id, "
        "amount_kobo = excluded.amount_kobo, drawn_at = excluded.drawn_at")
      .bindAll(e.eventId(), depositId, chargeId, amount(p, "amount_kobo").value_or(0), t)
      .run();
}

void BillingProjector::refundPaid(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string refundId = id(e, "refund_id");
  {
    // The braces end the reading statement before the same table is written to.
    Statement s = db.prepare("SELECT event_id FROM refunds WHERE refund_id = ?");
    s.bind(1, refundId);
    // The test is strict, so the event that wrote the row passes and writes the same values again.
    // With "b" held, "c" returns here and "a" replaces the row.
    if (s.step() && s.text(0) < e.eventId()) return;
  }
  // A missing receipt or session stays null, so a refund tied to neither can be told apart;
  // missing text in the other columns becomes empty.
  db.prepare(
        "INSERT INTO refunds (refund_id, patient_id, amount_kobo, method, reason, authorised_by, receipt_id, "
        "session_id, paid_by, paid_at, event_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (refund_id) "
        "DO UPDATE SET patient_id = excluded.patient_id, amount_kobo = excluded.amount_kobo, method = excluded.method, "
        "reason = excluded.reason, authorised_by = excluded.authorised_by, receipt_id = excluded.receipt_id, "
        "session_id = excluded.session_id, paid_by = excluded.paid_by, paid_at = excluded.paid_at, "
        "event_id = excluded.event_id")
      .bindAll(refundId, string(p, "patient_id").value_or(""), amount(p, "amount_kobo").value_or(0),
               string(p, "method").value_or("cash"), string(p, "reason").value_or(""),
               string(p, "authorised_by").value_or(""), string(p, "receipt_id"), string(p, "session_id"),
               e.actorUserId(), timeOf(e), e.eventId())
      .run();
}

// The credit is a row of its own: the charge is neither changed nor stamped here, and no
// placeholder is made for it.
void BillingProjector::chargeCredited(EngineDatabase& db, const EventEnvelope& e) {
  // As a refund: the row keeps the event with the smallest id for its credit.
  const Json& p = e.payload();
  const std::string creditId = id(e, "credit_id");
  {
    Statement s = db.prepare("SELECT event_id FROM charge_credits WHERE credit_id = ?");
    s.bind(1, creditId);
    if (s.step() && s.text(0) < e.eventId()) return;
  }
  // The units are read through amount() too, so they keep to the same bound as the money, and
  // missing units are stored as 0.
  db.prepare(
        "INSERT INTO charge_credits (credit_id, charge_id, patient_id, amount_kobo, units, reason, credited_by, "
        "credited_at, event_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (credit_id) DO UPDATE SET "
        "charge_id = excluded.charge_id, patient_id = excluded.patient_id, amount_kobo = excluded.amount_kobo, "
        "units = excluded.units, reason = excluded.reason, credited_by = excluded.credited_by, "
        "credited_at = excluded.credited_at, event_id = excluded.event_id")
      .bindAll(creditId, string(p, "charge_id").value_or(""), string(p, "patient_id").value_or(""),
               amount(p, "amount_kobo").value_or(0), amount(p, "units").value_or(0), string(p, "reason").value_or(""),
               e.actorUserId(), timeOf(e), e.eventId())
      .run();
}

std::optional<CashSession> BillingProjector::session(EngineDatabase& db, std::string_view sessionId) {
  Statement s =
      db.prepare(std::string("SELECT ") + CashSession::kColumns + " FROM cash_sessions WHERE session_id = ?");
  s.bind(1, sessionId);
  if (!s.step()) return std::nullopt;
  return CashSession::read(s);
}

// The status 'open' lets sessionClosed close a session whose opening has not arrived, and the
// empty opened_at lets sessionOpened fill the row in afterwards.
void BillingProjector::ensureSession(EngineDatabase& db, const std::string& sessionId) {
  db.prepare(
        "INSERT INTO cash_sessions (session_id, cashier_user_id, float_kobo, status, opened_at, opened_at_device, "
        "opened_event_id) VALUES (?, '', 0, 'open', '', '', '') ON CONFLICT (session_id) DO NOTHING")
      .bind(1, sessionId)
      .run();
}

void BillingProjector::sessionOpened(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string sessionId = id(e, "session_id");
  std::optional<CashSession> held = session(db, sessionId);
  // Of two openings of one session the one written first stands, whichever
  // arrived first; the status and closing facts stay with the row.
  if (held && !held->openedAt.empty() && held->openedEventId <= e.eventId()) return;
  // 'open' applies to a new row only: if the closing came first, this fills in the cashier, float
  // and opening time, and the session stays closed. The payload's own opening time is preferred to
  // the event's.
  db.prepare(
        "INSERT INTO cash_sessions (session_id, cashier_user_id, float_kobo, status, opened_at, opened_at_device, "
        "opened_event_id) VALUES (?, ?, ?, 'open', ?, ?, ?) ON CONFLICT (session_id) DO UPDATE SET "
        "cashier_user_id = excluded.cashier_user_id, float_kobo = excluded.float_kobo, "
        "opened_at = excluded.opened_at, opened_at_device = excluded.opened_at_device, "
        "opened_event_id = excluded.opened_event_id")
      .bindAll(sessionId, string(p, "cashier_user_id").value_or(e.actorUserId()), amount(p, "float_kobo").value_or(0),
               string(p, "opened_at").value_or(timeOf(e)), e.deviceId(), e.eventId())
      .run();
}

// The declared, expected and variance sums are stored as the event gives them; the variance is not
// worked out again from the other two. The placeholder comes first because the closing is an
// update. An open session takes any closing, and a closed one gives way only to a closing with a
// smaller event id.
void BillingProjector::sessionClosed(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string sessionId = id(e, "session_id");
  ensureSession(db, sessionId);
  // Of two closings of one session the one written first stands, whichever
  // arrived first.
  db.prepare(
        "UPDATE cash_sessions SET status = 'closed', declared_kobo = ?, expected_kobo = ?, variance_kobo = ?, "
        "closed_by = ?, closed_at = ?, close_notes = ?, closed_event_id = ? WHERE session_id = ? AND "
        "(status = 'open' OR closed_event_id > ?)")
      .bindAll(amount(p, "declared_kobo"), amount(p, "expected_kobo"), amount(p, "variance_kobo"),
               string(p, "closed_by").value_or(e.actorUserId()), timeOf(e), string(p, "notes"), e.eventId(), sessionId,
               e.eventId())
      .run();
}

}  // namespace morvanta::billing
