// A request from the consulting room to the critical worklist and an outside
// laboratory, paid at the cash desk, on one device.
#include "lab_fixture.h"

namespace morvanta {
namespace {

using test::kCashier;
using test::kCollector;
using test::kHead;
using test::kLabDoctor;
using test::kScientist;
using test::LabTest;

// Drives orders, payments, collection and results through the visit, clinical, billing and lab
// services over one database, store and clock. visits must stay declared above clinical, whose
// initialiser uses it, because members are built in declaration order. The lambdas read m.clock at
// each call, so later() moves time for these services too.
struct LabScenarioTest : LabTest {
  VisitService visits{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, "DEV-A"};
  ClinicalService clinical{*m.db,     *m.store, visits, m.billing, m.controlPlane, UlidGenerator(),
                           [this] { return m.clock.correctedNow(); }, &blobs};

  void SetUp() override {
    LabTest::SetUp();
    m.service("SVC-LIPID", "Lipid profile", "laboratory", true);
    // 500,000 kobo is ₦5,000.00, the price that the discount cases split into 100,000 off and
    // 400,000 paid.
    m.tariff(test::kSelfPay, "SVC-LIPID", 500000, "2026-02-01");
    m.billing.openSession(kCashier, 0);
  }
  // A priced order of the doctor's: its request id and its charge.
  std::pair<std::string, std::string> order(const std::string& serviceId) {
    const RaisedOrder o = clinical.raiseOrder("V-1", kLabDoctor, OrderRequest{"lab", "routine", Json::object(),
                                                                             std::nullopt, serviceId});
    // The request id is the aggregate id of the last event raised. value() throws when the order
    // raised no charge, so an unpriced service fails here and not at a later payment.
    return {o.events.back().aggregateId(), o.charge.value().chargeId};
  }
  void pay(const std::string& chargeId, std::int64_t kobo) {
    // The whole amount is allocated to the one charge by name, so the payment state that follows
    // depends on that charge alone.
    m.billing.takePayment("P-1", kCashier, kobo, "cash", std::nullopt,
                          PaymentOptions{std::vector<Allocation>{{chargeId, kobo}}});
  }
  void later(int minutes) { m.clock.advance(std::chrono::minutes(minutes)); }
  std::vector<std::string> alerts() {
    std::vector<std::string> out;
    // The worklist's own order is kept, so comparing the result checks order and number as well as
    // membership.
    for (const CriticalAlert& a : lab.criticalAlerts()) out.push_back(a.item.request.requestId);
    return out;
  }
};

TEST_F(LabScenarioTest, FromTheOrderToTheCriticalWorklistAndOut) {
  // The block runs from 1 to 1: one accession number, which the first specimen takes.
  m.numbers.addBlock("accession", 1, 1, "HUB");
  const auto [k, kCharge] = order("SVC-FBC");
  // The order for SVC-FBC shows as Potassium, so the result lines entered further down are for
  // potassium.
  EXPECT_EQ(row(k).test, "Potassium");
  EXPECT_EQ(row(k).amountKobo, 250000);
  EXPECT_EQ(lab.request(k)->paymentState, PaymentState::unpaid);
  // k is a structured binding, which a plain [&] could not capture before C++20; the init capture
  // makes an ordinary reference of it.
  EXPECT_TRUE(refusal([&, &k = k] { collect({k}); }).starts_with("Potassium is not paid. Send the patient to the cashier"));

  pay(kCharge, 250000);
  EXPECT_EQ(lab.request(k)->paymentState, PaymentState::paid);
  const CollectedSpecimen first = collect({k});
  // The specimen id is generated, so it is compared with itself; the number and the provisional
  // flag are what is tested.
  EXPECT_EQ(first, (CollectedSpecimen{first.specimenId, "MVH-A-000001", false}));
  EXPECT_EQ(lab.byAccession("MVH-A-000001").front().request.requestId, k);

  // The block is used up: the next specimen takes a number of its own.
  const auto [other, otherCharge] = order("SVC-FBC");
  pay(otherCharge, 250000);
  const CollectedSpecimen second = collect({other});
  EXPECT_TRUE(second.provisional);
  // A ULID has 26 characters, so substr(18) leaves the last eight.
  EXPECT_EQ(second.accessionNumber, "P-" + second.specimenId.substr(18));

  later(5);
  lab.startWork(k, kScientist);
  const EventEnvelope entered =
      lab.enterResult(k, kScientist, {}, std::nullopt, "analyser", std::nullopt, {{"Potassium", "6.6"}});
  // The entry gives just the value 6.6; the flag in the payload is worked out by the service.
  EXPECT_EQ(entered.payload()["lines"][0]["flag"], "critical_high");
  EXPECT_EQ(row(k).status, "resulted");

  staff("U-NEW", "Ada Nwosu", {"R-SCI"});
  EXPECT_TRUE(refusal([&, &k = k] { lab.verifyAndRelease(k, Actor{"U-NEW", "lab_scientist"}); })
                  .starts_with("Verifying needs a registration number on your staff record."));
  later(5);
  lab.verifyAndRelease(k, kScientist);
  EXPECT_EQ(row(k).status, "released");
  EXPECT_EQ(alerts(), std::vector<std::string>{k});
  EXPECT_EQ(lab.counts().at("critical"), 1);

  later(10);
  lab.acknowledgeCritical(k, kScientist, "Patient called back; repeat sample booked");
  EXPECT_TRUE(alerts().empty());

  // A critical correction is a new release: it waits for a clinician again.
  later(30);
  // The entry named this line Potassium and the correction names it K. The acknowledgement of the
  // first release does not cover 7.1, so the request returns to the worklist.
  lab.amend(k, kHead, {}, std::nullopt, "Analyser recalibrated", {{"K", "7.1"}});
  EXPECT_EQ(alerts(), std::vector<std::string>{k});
  later(2);
  lab.acknowledgeCritical(k, kHead, "Treatment started");
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(refusal([&, &k = k] { lab.acknowledgeCritical(k, kHead, "Again"); }),
            "That critical result was already acknowledged.");

  // The second test goes to an outside laboratory for ₦1,500.00.
  const std::vector<EventEnvelope> sent = lab.referOut({other}, kCollector, 150000, "2026-03-09", "EP-1", "LRL-1");
  // The referral and its cost are two events in this order. The journal debits 5300 and credits
  // 2200 with the same 150,000 kobo, so it balances by itself.
  ASSERT_EQ(test::typesOf(sent), (std::vector<std::string>{"lab.referred_out", "ledger.journal_posted"}));
  const Json lines = sent[1].payload()["lines"];
  EXPECT_EQ(lines, (Json::array({{{"account_code", "5300"}, {"debit_kobo", 150000}, {"credit_kobo", 0}},
                                 {{"account_code", "2200"}, {"debit_kobo", 0}, {"credit_kobo", 150000}}})));
  EXPECT_EQ(row(other).status, "referred");
  // The books balance in TearDown.
}

TEST_F(LabScenarioTest, WhatBillingSettlesOpensTheGate) {
  // A draw-down from the patient's deposit.
  const auto [drawn, drawnCharge] = order("SVC-FBC");
  m.billing.takeDeposit("P-1", kCashier, 500000, "cash", std::nullopt);
  // 250,000 of the 500,000 kobo held is drawn, the full price of SVC-FBC, so the gate opens with
  // no payment against the charge.
  m.billing.drawDeposit(m.billing.depositsOf("P-1").front().depositId, kCashier, 250000, drawnCharge);
  EXPECT_EQ(lab.request(drawn)->paymentState, PaymentState::paid);
  EXPECT_NO_THROW(collect({drawn}));

  // ₦1,000.00 off at once and ₦4,000.00 paid settle ₦5,000.00.
  const auto [settled, settledCharge] = order("SVC-LIPID");
  m.billing.applyDiscount(settledCharge, kCashier, 100000, "Staff relative");
  pay(settledCharge, 400000);
  EXPECT_EQ(lab.request(settled)->paymentState, PaymentState::paid);
  EXPECT_NO_THROW(collect({settled}));

  // A discount waiting for the portal's authorisation settles nothing yet.
  m.billing.applySettings({{"discount_authorisation_threshold_kobo", 0}});
  const auto [waiting, waitingCharge] = order("SVC-LIPID");
  m.billing.applyDiscount(waitingCharge, kCashier, 100000, "Staff relative");
  pay(waitingCharge, 400000);
  // The threshold is now 0, so the 100,000 kobo discount has to wait. Only the 400,000 paid counts
  // against 500,000, where the same two steps settled the earlier charge.
  EXPECT_EQ(lab.request(waiting)->paymentState, PaymentState::partPaid);
  EXPECT_TRUE(refusal([&, &waiting = waiting] { collect({waiting}); }).starts_with("Lipid profile is not paid."));
}

}  // namespace
}  // namespace morvanta
