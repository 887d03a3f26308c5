/*
 * Builds finance events with fixed payloads, appends them on a chosen machine at a chosen time of
 * day, and reads finance rows back from the receiving device. The named helpers all end in
 * onMachine, which sets that machine's clock and returns the signed envelope. They do not pass it
 * on to the receiving engine, so a test decides what arrives and in which order. Ids and amounts
 * fit together across the helpers, so a raise, decision and payment for one id tell one story.
 */
#pragma once

// The finance desk's events as other machines write them, received on a
// device with every projector, and the finance rows read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finance/finance_rows.h"
#include "receiving_device.h"

namespace morvanta::test {

inline const std::vector<std::string> kFinanceTables = {"finance_requests",  "request_decisions",
                                                        "request_payments",  "petty_cash_issues",
                                                        "petty_cash_spends", "petty_cash_retirements"};

// Takes hours and minutes only: "09:05" becomes "2026-03-04T09:05:00.000Z". All events therefore
// fall on one day.
inline std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

inline const Actor kClerk{"U-CLERK", "accounts"};
inline const Actor kApprover{"U-ADMIN", "administrator"};

// Writes finance events on `machine` (the receiving device's author unless
// another is given) at a time of day.
struct FinanceEvents {
  // Held by reference, so the device must outlive this object.
  ReceivingDevice& d;

  EventEnvelope onMachine(EngineFixture& machine, const std::string& type, const std::string& aggregateId,
                          Json payload, const std::string& clock, const Actor& actor = kClerk) {
    // Must come before the append, which stamps the event from this clock. Nothing makes the times
    // ascend, so a later call may write an earlier event.
    machine.clock.set(parseTime(at(clock)));
    NewEvent e;
    e.eventType = type;
    // Only the "pettycash." prefix gives the petty-cash aggregate; everything else, "expense.paid"
    // included, belongs to a request.
    e.aggregateType = type.starts_with("pettycash.") ? "petty_cash" : "request";
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    return machine.store->append({std::move(e)}, actor).front();
  }
  EventEnvelope on(const std::string& type, const std::string& aggregateId, Json payload, const std::string& clock,
                   const Actor& actor = kClerk) {
    return onMachine(d.author, type, aggregateId, std::move(payload), clock, actor);
  }

  static Json raise(const std::string& r) {
    return {{"request_id", r},
            {"request_type", "expense"},
            {"amount_kobo", 1250000},
            {"title", "Generator diesel"},
            {"detail", "50 litres"},
            {"account_code", "5300"},
            {"payee", "Filling station"},
            {"attachments", Json::array({{{"blob", "ab12"}, {"media_type", "image/jpeg"}, {"title", "Receipt"}}})},
            {"level", 1},
            {"level_role_id", "R-ADMIN"},
            {"requested_by", "U-CLERK"}};
  }
  static Json decision(const std::string& r, const std::string& decision) {
    // Only "rejected" carries a reason; any other decision gets an empty one. The level matches
    // the one raise() asks for.
    return {{"request_id", r}, {"decision", decision}, {"reason", decision == "rejected" ? "Too dear" : ""},
            {"level", 1}, {"decided_by", "U-ADMIN"}};
  }
  static Json withdrawal(const std::string& r, const std::string& reason) {
    return {{"request_id", r}, {"withdrawn_by", "U-CLERK"}, {"reason", reason}};
  }
  static Json payment(const std::string& r) {
    // Same amount and account as raise(), so the payment settles the expense in full.
    return {{"request_id", r}, {"amount_kobo", 1250000}, {"account_code", "5300"}, {"method", "bank"},
            {"reference", "TRF-1"}, {"paid_by", "U-CLERK"}, {"paid_on", "2026-03-04"}};
  }

  EventEnvelope raised(const std::string& r, const std::string& clock) { return on("request.raised", r, raise(r), clock); }
  EventEnvelope decidedOn(EngineFixture& machine, const std::string& r, const std::string& decision,
                          const std::string& clock) {
    // The class name is needed because the parameter called decision hides the static function.
    return onMachine(machine, "request.decided", r, FinanceEvents::decision(r, decision), clock, kApprover);
  }
  EventEnvelope decided(const std::string& r, const std::string& decision, const std::string& clock) {
    return decidedOn(d.author, r, decision, clock);
  }
  EventEnvelope withdrawn(const std::string& r, const std::string& clock, const std::string& reason = "No longer needed") {
    return on("request.withdrawn", r, withdrawal(r, reason), clock);
  }
  EventEnvelope paid(const std::string& r, const std::string& clock) { return on("expense.paid", r, payment(r), clock); }

  EventEnvelope floatIssued(const std::string& id, const std::string& clock) {
    // Petty-cash events share the one aggregate "PC"; the id passed in goes into the payload only.
    return on("pettycash.float_issued", "PC",
              {{"issue_id", id}, {"custodian_user_id", "U-CUST"}, {"amount_kobo", 5000000}, {"source", "bank"},
               {"issued_by", "U-CLERK"}},
              clock);
  }
  EventEnvelope spent(const std::string& id, const std::string& clock) {
    // The spend is dated the day before the event is written, so the two dates can be told apart.
    return on("pettycash.spent", "PC",
              {{"spend_id", id}, {"amount_kobo", 350000}, {"account_code", "5400"}, {"payee", "Market"},
               {"description", "Cleaning materials"}, {"spent_on", "2026-03-03"},
               {"attachments", Json::array({{{"blob", "cd34"}, {"media_type", "application/pdf"}, {"title", "Receipt"}}})},
               {"recorded_by", "U-CUST"}},
              clock);
  }
  EventEnvelope retired(const std::string& id, const std::string& spend, const std::string& topUp,
                        const std::string& clock) {
    // The figures follow from the helpers above: a float of 5,000,000 less one spend of 350,000
    // leaves 4,650,000 expected. The count is 4,600,000, hence a variance of -50,000. The top-up
    // is only named here and needs its own topUpRaised event.
    return on("pettycash.retired", "PC",
              {{"retirement_id", id}, {"spend_ids", Json::array({spend})}, {"expected_kobo", 4650000},
               {"counted_kobo", 4600000}, {"variance_kobo", -50000}, {"request_id", topUp}, {"retired_by", "U-CUST"}},
              clock);
  }
  // The top-up a retirement raises, and its payment into the float.
  EventEnvelope topUpRaised(const std::string& r, const std::string& retirement, const std::string& clock) {
    // The amount is the spend of 350,000 plus the shortage of 50,000, which brings the counted
    // 4,600,000 back to 5,000,000.
    return on("request.raised", r,
              {{"request_id", r}, {"request_type", "petty_cash_replenishment"}, {"amount_kobo", 400000},
               {"title", "Petty cash top-up"}, {"detail", "1 spend retired, 500.00 short"},
               {"retirement_id", retirement}, {"level", 0}, {"level_role_id", "R-FIN"}, {"requested_by", "U-CUST"}},
              clock);
  }
  EventEnvelope replenished(const std::string& r, const std::string& clock) {
    // The replenishment id is fixed, so a second call repeats it even for another request.
    return on("pettycash.replenished", "PC",
              {{"replenishment_id", "RP-1"}, {"request_id", r}, {"amount_kobo", 400000}, {"source", "bank"},
               {"replenished_by", "U-CLERK"}},
              clock);
  }
};

// The receiving device, and two more machines whose events it receives.
struct FinanceFixture : ::testing::Test {
  ReceivingDevice d;
  // Declared after d because it keeps a reference to it.
  FinanceEvents ev{d};
  // These two machines get no projectors and only write events, each under its own device id and
  // sequence.
  EngineFixture machineB{{}, "DEV-B-111111"};
  EngineFixture machineC{{}, "DEV-C-222222"};
};

// The condition goes into the SQL as it stands, and the default "1" takes every row. Sorting by
// the first two selected columns keeps the result independent of the order in which events
// arrived.
template <typename Row>
std::vector<Row> rows(Database& db, const std::string& where = "1") {
  Statement s = db.prepare(Row::table().select() + " WHERE " + where + " ORDER BY 1, 2");
  std::vector<Row> out;
  while (s.step()) out.push_back(Row::table().read(s));
  return out;
}
template <typename Row>
std::vector<Row> rows(ReceivingDevice& on, const std::string& where = "1") {
  // Reads the receiving engine's database, not the author's.
  return rows<Row>(*on.engine.db, where);
}

inline FinanceRequest request(ReceivingDevice& on, const std::string& id = "RQ-1") {
  auto all = rows<FinanceRequest>(on, "request_id = '" + id + "'");
  // A failed EXPECT does not stop the test, so an absent row yields a default request instead of
  // front() on an empty vector. With several rows the first is returned.
  EXPECT_EQ(all.size(), 1u) << id;
  return all.empty() ? FinanceRequest{} : all.front();
}

}  // namespace morvanta::test
