// Devices that receive the finance desk's events in different orders, or
// learn their server times at different moments, end with the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "events/payload_readers.h"
#include "finance_kit.h"

namespace morvanta {
namespace {

using test::at;
using test::kFinanceTables;
using test::ReceivingDevice;
using test::request;
using test::rows;

// Both helpers fix the request to RQ-1 and leave the writing machine to the caller, so a test can
// set events from several devices against each other on one request.
struct FinanceReplayTest : test::FinanceFixture {
  EventEnvelope withdrawnOn(test::EngineFixture& machine, const std::string& reason, const std::string& clock) {
    return ev.onMachine(machine, "request.withdrawn", "RQ-1", test::FinanceEvents::withdrawal("RQ-1", reason), clock);
  }
  EventEnvelope decidedOn(test::EngineFixture& machine, const std::string& decision, const std::string& clock) {
    return ev.decidedOn(machine, "RQ-1", decision, clock);
  }
};

// Order of writing is read from the event ids, compared as text, and not from the clock times
// handed to the helpers. The tests work out which of two withdrawals is first instead of assuming
// it.
bool firstWritten(const EventEnvelope& a, const EventEnvelope& b) { return a.eventId() < b.eventId(); }

TEST_F(FinanceReplayTest, DevicesEndTheSameWhateverCameFirst) {
  struct Set {
    std::string label;
    std::vector<EventEnvelope> events;
    std::function<void(ReceivingDevice&)> check;
  };
  const EventEnvelope raise = ev.raised("RQ-1", "08:00");
  const EventEnvelope onB = withdrawnOn(machineB, "Duplicate", "09:05");
  const EventEnvelope onC = withdrawnOn(machineC, "Bought elsewhere", "09:00");
  // std::min returns a reference to one of its arguments, so onB and onC have to stay named
  // locals. A temporary passed here would be gone before the check reads it.
  const EventEnvelope& firstWithdrawal = std::min(onB, onC, firstWritten);
  // The inner lambda copies the status, because it is stored in a Set and called long after the
  // outer call has returned.
  const auto statusIs = [](const std::string& status) {
    return [status](ReceivingDevice& on) { EXPECT_EQ(request(on).status, status); };
  };
  const std::vector<Set> sets = {
      {"a raise, a rejection at 10:00 and an approval at 10:05",
       {raise, decidedOn(machineB, "rejected", "10:00"), decidedOn(machineC, "approved", "10:05")},
       [](ReceivingDevice& on) {
         // The earlier decision stands: 10:00 comes before 10:05, so the approval changes nothing
         // in the status. Both decisions still keep their rows.
         EXPECT_EQ(request(on).status, "rejected");
         EXPECT_EQ(rows<RequestDecision>(on).size(), 2u);
       }},
      {"a withdrawal before the standing decision",
       {raise, ev.withdrawn("RQ-1", "09:00"), decidedOn(machineB, "approved", "09:30")}, statusIs("withdrawn")},
      {"a withdrawal after the standing decision",
       {raise, decidedOn(machineB, "approved", "09:00"), ev.withdrawn("RQ-1", "09:30")}, statusIs("approved")},
      {"two withdrawals from two devices",
       {raise, onB, onC},
       [&](ReceivingDevice& on) {
         // All four values must come from the same withdrawal, the one with the lower id. Mixing
         // the id of one with the reason or time of the other would fail here.
         const FinanceRequest r = request(on);
         EXPECT_EQ(std::tie(r.status, r.withdrawnEventId, r.withdrawnAt, r.withdrawnReason),
                   std::make_tuple("withdrawn", std::optional<std::string>(firstWithdrawal.eventId()),
                                   std::optional<std::string>(firstWithdrawal.timeOfRecord()),
                                   payload::text(firstWithdrawal.payload(), "reason")));
       }},
      {"a payment before its raise, against an earlier rejection from another device",
       {raise, ev.decided("RQ-1", "approved", "09:00"), ev.paid("RQ-1", "09:30"),
        decidedOn(machineC, "rejected", "08:59")},
       [](ReceivingDevice& on) {
         // By time alone the rejection at 08:59 would beat the approval at 09:00, yet a payment
         // settles the status as paid. The raising time and title show that the raise still fills
         // in a row the payment may have reached first.
         const FinanceRequest r = request(on);
         EXPECT_EQ(std::tie(r.status, r.raisedAt, r.title), std::make_tuple("paid", at("08:00"), "Generator diesel"));
         EXPECT_EQ(rows<RequestPayment>(on).size(), 1u);
       }},
      {"a float, a spend, a retirement and a top-up",
       {ev.floatIssued("FL-1", "07:00"), ev.spent("SP-1", "09:00"), ev.retired("RT-1", "SP-1", "RQ-T", "12:00"),
        ev.topUpRaised("RQ-T", "RT-1", "12:00"), ev.decided("RQ-T", "approved", "13:00"),
        ev.replenished("RQ-T", "14:00")},
       [](ReceivingDevice& on) {
         const auto retirements = rows<PettyCashRetirement>(on);
         ASSERT_EQ(retirements.size(), 1u);
         // The count is 50000 short: 4600000 counted less 4650000 expected gives -50000.
         EXPECT_EQ(retirements[0],
                   (PettyCashRetirement{"RT-1", R"(["SP-1"])", 4650000, 4600000, -50000, "RQ-T", "U-CUST", at("12:00")}));
         const FinanceRequest topUp = request(on, "RQ-T");
         // A top-up is tied to its retirement and carries no account code, unlike an expense.
         EXPECT_EQ(std::tie(topUp.requestType, topUp.retirementId, topUp.status, topUp.accountCode),
                   std::make_tuple("petty_cash_replenishment", std::optional<std::string>("RT-1"), "paid",
                                   std::optional<std::string>()));
         const auto paid = rows<RequestPayment>(on);
         ASSERT_EQ(paid.size(), 1u);
         // The top-up brings the float back to what was issued: 5000000 less the 4600000 counted
         // is 400000.
         EXPECT_EQ(std::tie(paid[0].kind, paid[0].method, paid[0].paidBy, paid[0].amountKobo),
                   std::make_tuple("replenishment", "bank", "U-CLERK", 400000));
         EXPECT_EQ(rows<PettyCashIssue>(on),
                   (std::vector<PettyCashIssue>{{"FL-1", "U-CUST", 5000000, "bank", "U-CLERK", at("07:00")}}));
         const auto spends = rows<PettyCashSpend>(on);
         ASSERT_EQ(spends.size(), 1u);
         // The day of the spend and the moment it was recorded are separate values, and neither
         // may overwrite the other.
         EXPECT_EQ(std::tie(spends[0].accountCode, spends[0].spentOn, spends[0].recordedAt),
                   std::make_tuple("5400", "2026-03-03", at("09:00")));
       }},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.label);
    ReceivingDevice device;
    test::expectSameInEveryOrder(device.replay({"finance"}), s.events, kFinanceTables);
    // The check reads what the replays left on the device. Once two orders have disagreed those
    // rows prove nothing, so the test stops there, the remaining sets included.
    if (HasFailure()) return;
    s.check(device);
  }
}

// What stands is decided again when a time of record moves, whichever came
// first and whenever the time arrived.
TEST_F(FinanceReplayTest, WhatStandsFollowsATimeOfRecordThatMoves) {
  const EventEnvelope raise = ev.raised("RQ-1", "08:00");
  {
    SCOPED_TRACE("two withdrawals: the first written stands at its new time");
    ReceivingDevice device;
    const EventEnvelope onB = withdrawnOn(machineB, "Duplicate", "09:00");
    const EventEnvelope onC = withdrawnOn(machineC, "Bought elsewhere", "09:01");
    // The event whose time moves goes in ahead of the other one, so the first written has to be
    // picked before the call.
    const bool bFirst = firstWritten(onB, onC);
    // The first written starts at 09:00 or 09:01 and moves to 09:10, later than the other. It
    // still stands, because the id decides between withdrawals, and the row takes the new time.
    test::expectSameWhenATimeMoves(device.replay({"finance"}), {raise}, bFirst ? onB : onC, bFirst ? onC : onB,
                                   at("09:10"), kFinanceTables);
    const FinanceRequest r = request(device);
    EXPECT_EQ(std::tie(r.withdrawnAt, r.withdrawnEventId),
              std::make_tuple(std::optional<std::string>(at("09:10")),
                              std::optional<std::string>(std::min(onB.eventId(), onC.eventId()))));
  }
  {
    SCOPED_TRACE("an approval whose time moves past the withdrawal");
    ReceivingDevice device;
    // At 09:00 the approval precedes the withdrawal at 09:30 and stands. Moved to 10:00 it comes
    // second, so the request ends withdrawn.
    test::expectSameWhenATimeMoves(device.replay({"finance"}), {raise}, decidedOn(machineB, "approved", "09:00"),
                                   ev.withdrawn("RQ-1", "09:30"), at("10:00"), kFinanceTables);
    EXPECT_EQ(request(device).status, "withdrawn");
  }
  {
    SCOPED_TRACE("a rejection whose time moves past an approval");
    ReceivingDevice device;
    // The rejection stands at 10:00 but falls behind the approval of 10:05 once its time is 10:10,
    // so the standing decision changes hands.
    test::expectSameWhenATimeMoves(device.replay({"finance"}), {raise}, decidedOn(machineB, "rejected", "10:00"),
                                   decidedOn(machineC, "approved", "10:05"), at("10:10"), kFinanceTables);
    EXPECT_EQ(request(device).status, "approved");
  }
}

// Withdrawn offline at 09:00, approved elsewhere at 10:00, the withdrawal
// reaching the hub at 12:00: the withdrawing machine reads "withdrawn" until
// the server's time lands, then "approved" as every other machine does.
TEST_F(FinanceReplayTest, TheWithdrawingMachineEndsAsAReceiver) {
  const EventEnvelope raise = ReceivingDevice::stamped(ev.raised("RQ-1", "08:00"), at("08:00"));
  const EventEnvelope approval = ReceivingDevice::stamped(decidedOn(machineB, "approved", "10:00"), at("10:00"));
  ReceivingDevice& withdrawing = d;
  withdrawing.receive({raise});
  // The clock is set before the append, since the withdrawal takes its local time, 09:00, from it.
  withdrawing.engine.clock.set(parseTime(at("09:00")));
  NewEvent e;
  e.eventType = "request.withdrawn";
  e.aggregateType = "request";
  e.aggregateId = "RQ-1";
  e.payload = test::FinanceEvents::withdrawal("RQ-1", "No longer needed");
  // This event is written by the machine's own store and has no server time yet, unlike the
  // stamped raise and approval.
  const EventEnvelope withdrawal = withdrawing.engine.store->append({std::move(e)}, test::kClerk).front();
  withdrawing.receive({approval});
  const FinanceRequest offline = request(withdrawing);
  // The local 09:00 is still earlier than the approval's 10:00, so this machine shows the
  // withdrawal for now.
  EXPECT_EQ(std::tie(offline.status, offline.withdrawnAt),
            std::make_tuple("withdrawn", std::optional<std::string>(at("09:00"))));

  // The server time of 12:00 replaces 09:00 as the time of record, which puts the withdrawal
  // behind the approval.
  withdrawing.engine.store->markSynced({{withdrawal.eventId(), at("12:00")}}, "cloud");
  ReceivingDevice receiver("DEV-R-444444");
  // The receiver meets the withdrawal already stamped 12:00 and never sees 09:00, so equal dumps
  // mean the first machine kept no trace of its local time.
  receiver.receive({raise, approval, ReceivingDevice::stamped(withdrawal, at("12:00"))});
  EXPECT_EQ(withdrawing.dump(kFinanceTables), receiver.dump(kFinanceTables));
  const FinanceRequest r = request(receiver);
  // A withdrawal that does not stand is still recorded: the status is approved while the
  // withdrawal's time and event id remain on the row.
  EXPECT_EQ(std::tie(r.status, r.withdrawnAt, r.withdrawnEventId),
            std::make_tuple("approved", std::optional<std::string>(at("12:00")),
                            std::optional<std::string>(withdrawal.eventId())));
}

}  // namespace
}  // namespace morvanta
