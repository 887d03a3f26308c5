/*
 * Folds payment and reversal notices into a department's own tables, whose names come in through
 * PaymentTables. Payments take one of two paths that end in the same upsert: one reads the stored
 * notices again for each event, the other gathers them in memory during a replay and writes once
 * at the end. Both pick the earliest notice by time and then event id, charge by charge, so a
 * change to that comparison has to be made in both.
 */
#include "billing/payment_notice_fold.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "events/payload_readers.h"
#include "events/stored_reports.h"

namespace morvanta::inline billing {

namespace {

// A charge listed twice, say with 300 and 200 kobo, comes out once with 500, so callers can expect
// a charge id to appear only once.
payload::ChargeAmounts paidPerChargeOf(const EventEnvelope& e) {
  payload::ChargeAmounts allocations;
  for (const Json* a : payload::mapList(e.payload(), "allocations")) {
    allocations.emplace_back(payload::textOr(*a, "charge_id", ""), payload::amount(*a, "amount_kobo"));
  }
  return payload::sumPerCharge(allocations);
}

void writePayment(EngineDatabase& db, const PaymentTables& tables, const std::string& receiptId,
                  const std::string& chargeId, std::int64_t kobo, const std::optional<std::string>& receiptNumber,
                  const std::string& recordedAt) {
  db.prepare(std::string("INSERT INTO ") + tables.payments +
             " (receipt_id, charge_id, amount_kobo, receipt_number, recorded_at) VALUES (?, ?, ?, ?, ?) "
             "ON CONFLICT (receipt_id, charge_id) DO UPDATE SET amount_kobo = excluded.amount_kobo, "
             "receipt_number = excluded.receipt_number, recorded_at = excluded.recorded_at")
      .bindAll(receiptId, chargeId, kobo, receiptNumber, recordedAt)
      .run();
}

}  // namespace

void foldPaymentRecorded(EngineDatabase& db, const PaymentTables& tables, const EventEnvelope& e) {
  const std::string receiptId = payload::idOf(e, "receipt_id");
  const payload::ChargeAmounts paid = paidPerChargeOf(e);
  // A receipt noticed twice keeps, charge by charge, its earliest notice by
  // time of record and event id, of every one stored.
  const std::vector<EventEnvelope> notices = storedReports(
      db, e, {e.eventType()}, [&](const EventEnvelope& x) { return payload::idOf(x, "receipt_id") == receiptId; });
  for (const auto& [chargeId, kobo] : paid) {
    const EventEnvelope* kept = &e;
    std::int64_t keptKobo = kobo;
    for (const EventEnvelope& n : notices) {
      // The comparison is with the notice kept so far, so the order of the list doesn't matter.
      // With 500 kobo noticed at 09:00 and 700 at 09:05, folding the later one still writes 500.
      // An earlier notice that doesn't pay this charge changes nothing.
      if (std::pair{payload::timeOf(n), n.eventId()} >= std::pair{payload::timeOf(*kept), kept->eventId()}) continue;
      for (const auto& [otherCharge, otherKobo] : paidPerChargeOf(n)) {
        if (otherCharge != chargeId) continue;
        kept = &n;
        keptKobo = otherKobo;
      }
    }
    writePayment(db, tables, receiptId, chargeId, keptKobo, payload::text(kept->payload(), "receipt_number"),
                 payload::timeOf(*kept));
  }
}

void PaymentNoticesWalked::fold(const EventEnvelope& e) {
  const std::string receiptId = payload::idOf(e, "receipt_id");
  Notices notices{e.aggregateType(), e.aggregateId(), e.eventType(), receiptId};
  const std::optional<std::string> number = payload::text(e.payload(), "receipt_number");
  for (const auto& [chargeId, kobo] : paidPerChargeOf(e)) {
    Kept mine{payload::timeOf(e), e.eventId(), kobo, number};
    // try_emplace is given a copy, so mine is still whole for the comparison and the move below.
    auto [kept, fresh] = earliest_.try_emplace({notices, chargeId}, mine);
    if (!fresh && std::tie(mine.at, mine.eventId) < std::tie(kept->second.at, kept->second.eventId)) {
      kept->second = std::move(mine);
    }
    // A row keeps the place its first notice gave it, which fixes the order of writing. Only last
    // moves on, because in one-by-one folding the notice folded last overwrites the row with the
    // earliest of its own group.
    auto [row, first] = rowOf_.try_emplace({receiptId, chargeId}, rows_.size());
    if (first) rows_.push_back(Row{receiptId, chargeId, notices});
    else rows_[row->second].last = notices;
  }
}

void PaymentNoticesWalked::write(EngineDatabase& db, const PaymentTables& tables) const {
  for (const Row& row : rows_) {
    // at() finds an entry for each row, since fold stores one under this key before it sets last.
    const Kept& kept = earliest_.at({row.last, row.chargeId});
    writePayment(db, tables, row.receiptId, row.chargeId, kept.kobo, kept.receiptNumber, kept.at);
  }
}

void foldPaymentReversed(EngineDatabase& db, const PaymentTables& tables, const EventEnvelope& e) {
  const std::string receiptId = payload::idOf(e, "receipt_id");
  const std::string reason = payload::textOr(e.payload(), "reason", "");
  if (tables.reversalEventColumn == nullptr) {
    // A table without the notice's id finds the first written of the notices
    // voiding the receipt in the log (a receipt voided on two devices sends
    // two), so that every copy keeps that one's reason and time of record,
    // whichever was folded last and whenever a time moved.
    const std::vector<EventEnvelope> notices = storedReports(
        db, e, {e.eventType()}, [&](const EventEnvelope& x) { return payload::idOf(x, "receipt_id") == receiptId; });
    // Decided by event id alone, unlike payments, which go by time first. The list must hold at
    // least one notice, as the result is dereferenced.
    const EventEnvelope& first = *std::min_element(
        notices.begin(), notices.end(), [](const EventEnvelope& x, const EventEnvelope& y) { return x.eventId() < y.eventId(); });
    db.prepare(std::string("INSERT INTO ") + tables.reversals +
               " (receipt_id, reason, reversed_at) VALUES (?, ?, ?) "
               "ON CONFLICT (receipt_id) DO UPDATE SET reason = excluded.reason, reversed_at = excluded.reversed_at")
        .bindAll(receiptId, payload::textOr(first.payload(), "reason", ""), payload::timeOf(first))
        .run();
    return;
  }
  const std::string column = tables.reversalEventColumn;
  // In the WHERE, the bare column is the id already stored and excluded holds the incoming one. A
  // stored "b" gives way to "a" but not to "c". An equal id writes again, so refolding a notice
  // refreshes its reason and time.
  db.prepare(std::string("INSERT INTO ") + tables.reversals + " (receipt_id, reason, reversed_at, " + column +
             ") VALUES (?, ?, ?, ?) ON CONFLICT (receipt_id) DO UPDATE SET reason = excluded.reason, "
             "reversed_at = excluded.reversed_at, " + column + " = excluded." + column + " WHERE " + column +
             " IS NULL OR " + column + " >= excluded." + column)
      .bindAll(receiptId, reason, payload::timeOf(e), e.eventId())
      .run();
}

}  // namespace morvanta::billing
