#include <gtest/gtest.h>

#include "ward_kit.h"

namespace morvanta::test {
namespace {

// A stay from the doctor's order to the cashier's clearance, with its money:
// a POS deposit into the wallet that the admission names, two nights on the
// ward, and a balance the patient leaves owing.
TEST(WardMoneyRoad, FromTheOrderToTheClearanceTheBooksHold) {
  WardDevice d;
  MoneyEngine& m = d.m;
  m.patient("P-1");
  m.visit("V-1", "P-1", kSelfPay);
  d.order("O-1", "P-1", "V-1");
  d.ward("W-M", "Male Ward", 0, true, {{"M-1", true}});

  m.billing.openSession(kCashier, 0);
  const IssuedReceipt deposit = d.wards.takeDeposit("P-1", kCashier, 500000, "pos", std::string("POS-1"), "W-F");
  const std::string depositId = deposit.events.back().aggregateId();
  ASSERT_EQ(d.wards.depositsFor("P-1").size(), 1u);
  EXPECT_EQ(m.scalar("SELECT SUM(debit_kobo) FROM journal_lines WHERE account_code = '1010'"), 500000);
  EXPECT_EQ(m.scalar("SELECT SUM(credit_kobo) FROM journal_lines WHERE account_code = '2100'"), 500000);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM journal_lines"), 2);
  expectMoneyInvariants(m);

  d.wards.admit(kAdmitter, AdmitRequest{.patientId = "P-1", .wardId = "W-F", .bedId = "F-1", .reason = "Pneumonia",
                                        .orderId = "O-1", .depositId = depositId});
  const std::string stay = d.admission("P-1").admissionId;
  EXPECT_EQ(d.admission("P-1").depositId, depositId);
  EXPECT_TRUE(d.wards.depositsFor("P-1").empty());
  EXPECT_TRUE(d.wards.waiting().empty());
  expectMoneyInvariants(m);

  d.at("2024-05-02T10:00:00.000Z");
  d.wards.transfer(stay, kAdmitter, "Isolation", "M-1", "W-M");
  d.at("2024-05-03T10:00:00.000Z");
  d.wards.discharge(stay, kNurse, DischargeRequest{.outcome = "referred", .referredTo = "LUTH"});
  expectMoneyInvariants(m);

  // Two nights at ₦3,000 less the ₦5,000 in the wallet.
  const std::int64_t events = m.store->count();
  EXPECT_EQ(wardRefusal([&] { d.wards.clear(stay, kNurse); }),
            "Okafor, Ada owes ₦1,000. Take the payment, or give the reason for letting them leave owing; it is "
            "recorded. [override_reason: Take payment or give the reason.]");
  EXPECT_EQ(m.store->count(), events);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM bed_nights"), 0);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM charges"), 0);
  expectMoneyInvariants(m);

  const std::vector<EventEnvelope> out = d.wards.clear(stay, kNurse, std::string("Referred in an emergency"));
  EXPECT_EQ(out.back().payload()["balance_kobo"], 100000);
  // Each night on the ward held at its midnight.
  const std::vector<BedNight> nights = d.nights(stay);
  ASSERT_EQ(nights.size(), 2u);
  EXPECT_EQ(nights[0].night + " " + nights[0].wardId + ", " + nights[1].night + " " + nights[1].wardId,
            "2024-05-01 W-F, 2024-05-02 W-M");
  EXPECT_EQ(m.billing.account("P-1").balanceKobo(), 100000);
  EXPECT_EQ(d.admission("P-1").status, "cleared");
  expectMoneyInvariants(m);
}

// At clearance the wallet settles the stay's open charges, oldest first,
// before the balance is judged: a deposit short of, equal to or beyond the
// stay's bill, and a charge of another visit the wallet leaves alone. What
// the clearance wrote comes out the same on another device in every order.
TEST(WardMoneyRoad, TheWalletSettlesTheStaysChargesAtClearance) {
  struct Case {
    std::int64_t depositKobo, stayOutstanding, walletLeft, balance, account;
  };
  // One night at ₦3,000 on the stay; ₦3,000 owed on the outpatient visit.
  for (const Case& c : std::vector<Case>{{200000, 100000, 0, 400000, 400000},
                                         {300000, 0, 0, 300000, 300000},
                                         {700000, 0, 400000, 0, -100000}}) {
    SCOPED_TRACE(c.depositKobo);
    WardDevice d;
    MoneyEngine& m = d.m;
    m.patient("P-1");
    m.visit("V-OPD", "P-1", kSelfPay);
    const std::string elsewhere = m.billing.raiseCharge("V-OPD", "SVC-BED", kCashier).chargeId;
    m.billing.openSession(kCashier, 0);
    m.billing.takeDeposit("P-1", kCashier, c.depositKobo, "cash", std::nullopt);
    const std::string stay = d.stay("P-1");
    d.at("2024-05-02T10:00:00.000Z");
    d.wards.discharge(stay, kNurse, DischargeRequest{.outcome = "home"});

    const std::vector<EventEnvelope> out = d.wards.clear(stay, kNurse, std::string("Family will pay"));
    EXPECT_EQ(out.back().payload()["balance_kobo"], c.balance);
    EXPECT_EQ(m.billing.walletBalance("P-1"), c.walletLeft);
    std::int64_t onStay = 0;
    for (const OutstandingItem& i : m.billing.outstandingItems("P-1", d.admission("P-1").visitId)) {
      onStay += i.outstandingKobo();
    }
    EXPECT_EQ(onStay, c.stayOutstanding);
    EXPECT_EQ(m.billing.item(*m.billing.charge(elsewhere)).outstandingKobo(), 300000);
    EXPECT_EQ(m.billing.account("P-1").balanceKobo(), c.account);
    expectMoneyInvariants(m);

    const std::vector<std::string> tables = {"charges", "receipts", "deposits", "deposit_drawdowns", "journals"};
    expectSameInEveryOrder(m.store->pendingOutbox(), tables, [](MoneyEngine& device) {
      device.standardCatalogue();
      device.service("SVC-BED", "Bed night", "ward");
      device.tariff(kSelfPay, "SVC-BED", 300000, "2024-01-01");
      device.patient("P-1");
    });
  }
}

}  // namespace
}  // namespace morvanta::test
