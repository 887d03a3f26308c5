#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "money_kit.h"
#include "run_task.h"

namespace morvanta::test {

// A cashier's day on one device: a session opened with a float, charges on
// two visits, payments, a deposit paid from and drawn down, a discount, a
// refund from credit, a void, a cancelled charge, a lodgement and the close;
// meanwhile a second device takes a payment towards one of this device's
// charges. Every event written, in the order written (the second device's
// among them).
inline std::vector<EventEnvelope> cashiersDay(MoneyEngine& m, MoneyEngine& other, boost::asio::io_context& io) {
  std::vector<EventEnvelope> day;
  auto keep = [&](const std::vector<EventEnvelope>& events) { day.insert(day.end(), events.begin(), events.end()); };
  auto tick = [&] {
    m.clock.advance(std::chrono::minutes(7));
    other.clock.advance(std::chrono::minutes(7));
  };
  const Actor cashier{"U-CASH", "cashier"};

  keep({m.billing.openSession(cashier, 500000)});
  tick();
  RaisedCharge consultation = m.billing.raiseCharge("V-1", "SVC-CONS", cashier);
  keep(consultation.events);
  RaisedCharge bloodCount = m.billing.raiseCharge("V-1", "SVC-FBC", cashier);
  keep(bloodCount.events);
  RaisedCharge drugs = m.billing.raiseCharge("V-2", "SVC-PCM", cashier, 4);
  keep(drugs.events);
  RaisedCharge second = m.billing.raiseCharge("V-2", "SVC-CONS", cashier);
  keep(second.events);
  tick();
  keep(m.billing.applyDiscount(consultation.chargeId, cashier, 50000, "Staff relative"));
  tick();
  keep(m.billing.takePayment("P-1", cashier, 600000, "cash", std::nullopt).events);
  tick();
  IssuedReceipt deposit = m.billing.takeDeposit("P-2", cashier, 400000, "pos", "POS-1");
  keep(deposit.events);
  tick();
  keep(m.billing.payFromWallet("P-2", cashier, std::nullopt, 100000));
  tick();
  keep(m.billing.drawDeposit(m.billing.depositsOf("P-2").front().depositId, cashier, 150000, second.chargeId));
  tick();
  // The patient overpays, and the excess goes back from the credit.
  IssuedReceipt over = m.billing.takePayment("P-1", cashier, 300000, "cash", std::nullopt);
  keep(over.events);
  tick();
  keep(runTask(io, m.billing.refund("P-1", cashier, 40000, "U-CASH", "cash", "Overpaid", std::nullopt)));
  tick();
  IssuedReceipt wrong = m.billing.takePayment("P-2", cashier, 20000, "cash", std::nullopt);
  keep(wrong.events);
  keep(runTask(io, m.billing.voidReceipt(wrong.receiptId, cashier, "U-CASH", "Wrong patient")));
  tick();
  RaisedCharge mistaken = m.billing.raiseCharge("V-2", "SVC-FBC", cashier);
  keep(mistaken.events);
  keep(m.billing.cancelCharge(mistaken.chargeId, cashier, "Entered in error"));
  tick();
  // The second device takes the rest of the second visit's consultation.
  other.receive(day);
  IssuedReceipt elsewhere = other.billing.takePayment("P-2", Actor{"U-TWO", "cashier"}, 250000, "transfer", "TRF-9",
                                                      PaymentOptions{std::vector<Allocation>{{second.chargeId, 250000}}});
  keep(elsewhere.events);
  m.receive(elsewhere.events);
  tick();
  keep(m.billing.lodge(cashier, 300000, "Zenith Bank", "TLR-1", m.billing.openSessionOf("U-CASH")->sessionId));
  tick();
  const std::string session = m.billing.openSessionOf("U-CASH")->sessionId;
  keep(m.billing.closeSession(session, cashier, m.billing.expectedCash(session) - 500, "Short by five naira"));
  return day;
}

// What a day needs on each device: the standard catalogue, the cashiers and
// their right to authorise voids and refunds, two patients on open visits
// and a block of receipt numbers of its own.
inline void prepareDay(MoneyEngine& m, std::int64_t firstReceipt) {
  m.standardCatalogue();
  m.role("TILL", {"billing.receipt.authorise_void"});
  m.staff("U-CASH", "Chidi Eze", {"TILL"});
  m.staff("U-TWO", "Bola Ade", {"TILL"});
  m.patient("P-1");
  m.patient("P-2");
  m.visit("V-1", "P-1");
  m.visit("V-2", "P-2");
  m.numbers.addBlock("receipt", firstReceipt, firstReceipt + 99, "HUB");
}

}  // namespace morvanta::test
