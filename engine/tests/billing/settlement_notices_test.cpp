// A charge settled without a receipt (a deposit drawn down directly, a
// discount that counts) still reaches the department that holds back its work.
#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;
using test::kSelfPay;
using test::typesOf;
using Types = std::vector<std::string>;

// Each test starts with four unpaid charges for P-1, one for each outcome a settlement can have:
// laboratory and radiology charges whose departments hear of the money, a consultation that tells
// nobody, and a card fee with a notice of its own. Amounts in the tests have to agree with the
// prices, which are 250000, 400000, 500000 and 100000 in that order.
struct SettlementNoticeTest : BillingTest {
  std::string lab, xray, cons, card;

  void SetUp() override {
    // The base set-up must run first: visit V-1, patient P-1 and the services SVC-FBC and SVC-CONS
    // are used below without being created here.
    BillingTest::SetUp();
    m.numbers.addBlock("receipt", 1, 100, "HUB");
    m.service("SVC-XR", "Chest X-ray", "radiology");
    m.service("SVC-CARD", "Hospital card", "records");
    m.tariff(kSelfPay, "SVC-XR", 400000, "2026-02-01");
    m.tariff(kSelfPay, "SVC-CARD", 100000, "2026-02-01");
    lab = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier).chargeId;  // 250000, "laboratory"
    xray = m.billing.raiseCharge("V-1", "SVC-XR", kCashier).chargeId;
    cons = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId;
    // The card fee is raised on the patient's account, not on a visit. Tying it to a card with
    // cardFor is what lets its settlement produce a notice naming CARD-1.
    card = m.billing.raiseAccountCharge("P-1", "SVC-CARD", kCashier, std::nullopt, 1).chargeId;
    cardFor(card);
  }
  // The clock moves before each deposit so that no two share a time, which makes "older" definite
  // when a wallet payment chooses where to draw first. The second event returned carries the
  // deposit's own id, the one drawDeposit takes.
  std::string deposit(std::int64_t amount) {
    m.clock.advance(std::chrono::seconds(1));
    return m.billing.takeDeposit("P-1", kCashier, amount, "pos", std::nullopt).events[1].aggregateId();
  }
  // Json::array is spelled out so that a single allocation stays a list of one object, the shape
  // the notices carry.
  static Json allocations(const std::string& charge, std::int64_t amount) {
    return Json::array({{{"charge_id", charge}, {"amount_kobo", amount}}});
  }
};

// All five draws come out of one deposit and add up to 1000000 of its 2000000, so none can fail
// for want of money.
TEST_F(SettlementNoticeTest, ADirectDrawDownTellsTheDepartmentOfItsCharge) {
  const std::string held = deposit(2000000);
  struct Case {
    std::string label, charge;
    std::int64_t amount;
    Types notices;
  };
  // The last two rows depend on their order, since they share a charge: 40000 of the 100000 fee is
  // silent, and the 60000 that completes it brings the card notice. Departments do not wait like
  // that, as the X-ray is announced at 150000 of 400000.
  const std::vector<Case> cases = {
      {"laboratory", lab, 250000, {"lab.payment_recorded"}},
      {"radiology", xray, 150000, {"radiology.payment_recorded"}},
      {"consultation", cons, 500000, {}},
      {"part of the card fee", card, 40000, {}},
      {"the rest of the card fee", card, 60000, {"patient.card_paid"}},
  };
  std::set<std::string> noticeIds;
  for (const auto& c : cases) {
    std::vector<EventEnvelope> out = m.billing.drawDeposit(held, kCashier, c.amount, c.charge);
    Types expected{"cash.deposit_drawn", "ledger.journal_posted"};
    expected.insert(expected.end(), c.notices.begin(), c.notices.end());
    // An assertion that stops the test, because the code after it takes the last event to be the
    // notice.
    ASSERT_EQ(typesOf(out), expected) << c.label;
    if (c.notices.empty()) continue;
    const EventEnvelope& n = out.back();
    EXPECT_EQ(n.causationId(), out.front().eventId()) << c.label;
    EXPECT_EQ(n.actorUserId(), "U-CASH") << c.label;
    if (n.eventType() == "patient.card_paid") {
      // The card notice puts the deposit's id where a receipt's would go, unlike the department
      // notices below, which get an id of their own.
      EXPECT_EQ(n.payload(), (Json{{"card_id", "CARD-1"}, {"patient_id", "P-1"}, {"receipt_id", held}}));
      continue;
    }
    // A fresh id each, never the deposit's.
    EXPECT_EQ(n.aggregateType(), "receipt");
    EXPECT_NE(n.aggregateId(), held);
    EXPECT_TRUE(noticeIds.insert(n.aggregateId()).second) << c.label;
    // The receipt number is null because a draw-down issues no receipt, and the amount is that of
    // this draw, not the price of the charge.
    EXPECT_EQ(n.payload(), (Json{{"receipt_id", n.aggregateId()},
                                 {"receipt_number", nullptr},
                                 {"allocations", allocations(c.charge, c.amount)}}))
        << c.label;
  }
}

// Three draws are needed: the older deposit gives its 200000 to the laboratory charge, then the
// newer one gives 50000 to finish it and 50000 to the X-ray. The notices follow once all draws are
// done, one for each charge and not one for each draw.
TEST_F(SettlementNoticeTest, AWalletPaymentOverTwoDepositsWritesOneSet) {
  const std::string older = deposit(200000);
  deposit(100000);
  std::vector<EventEnvelope> out = m.billing.payFromWallet(
      "P-1", kCashier, std::vector<Allocation>{{lab, 250000}, {xray, 50000}}, 300000);
  EXPECT_EQ(typesOf(out), (Types{"cash.deposit_drawn", "ledger.journal_posted", "cash.deposit_drawn",
                                 "ledger.journal_posted", "cash.deposit_drawn", "ledger.journal_posted",
                                 "lab.payment_recorded", "radiology.payment_recorded"}));
  EXPECT_EQ(out[0].aggregateId(), older);
  // The laboratory is told 250000 in one sum, although two deposits paid it. Both notices name the
  // first draw as their cause.
  EXPECT_EQ(out[6].payload()["allocations"], allocations(lab, 250000));
  EXPECT_EQ(out[6].causationId(), out[0].eventId());
  EXPECT_EQ(out[7].causationId(), out[0].eventId());
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE '%.payment_recorded'"), 2);
}

// A discount is a single act on a single charge, so its notice can reuse the discount's id, where
// a draw-down needs a fresh one.
TEST_F(SettlementNoticeTest, ADiscountWithinTheThresholdTellsTheDepartmentAtOnce) {
  std::vector<EventEnvelope> out = m.billing.applyDiscount(lab, kCashier, 100000, "Hardship");
  ASSERT_EQ(typesOf(out), (Types{"billing.discount_applied", "ledger.journal_posted", "lab.payment_recorded"}));
  const std::string discountId = out[0].aggregateId();
  EXPECT_EQ(out[2].aggregateId(), discountId);
  EXPECT_EQ(out[2].causationId(), out[0].eventId());
  EXPECT_EQ(out[2].payload(), (Json{{"receipt_id", discountId},
                                    {"receipt_number", nullptr},
                                    {"allocations", allocations(lab, 100000)}}));
  // A consultation's discount tells nobody; one that clears a card's fee
  // writes no card notice, which a void of the rest would leave standing.
  EXPECT_EQ(typesOf(m.billing.applyDiscount(cons, kCashier, 1000, "Hardship")),
            (Types{"billing.discount_applied", "ledger.journal_posted"}));
  EXPECT_EQ(typesOf(m.billing.applyDiscount(card, kCashier, 100000, "Hardship")),
            (Types{"billing.discount_applied", "ledger.journal_posted"}));
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'patient.card_paid'"), 0);
  // Nothing is left for correctBooks to post, so leaving out the card and consultation notices
  // does not count as a gap to be filled later.
  EXPECT_TRUE(m.billing.correctBooks().empty());
}

TEST_F(SettlementNoticeTest, ADiscountAboveTheThresholdTellsTheDepartmentOnceAuthorised) {
  // Lowering the threshold to 50000 makes the 80000 discount wait. It has to be set before the
  // discount is applied.
  m.billing.applySettings({{"discount_authorisation_threshold_kobo", 50000}});
  const EventEnvelope applied = m.billing.applyDiscount(xray, kCashier, 80000, "Hardship").front();
  const std::string discountId = applied.aggregateId();
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'radiology.payment_recorded'"), 0);
  EXPECT_TRUE(m.billing.correctBooks().empty()) << "a pending discount is not journalled";

  const EventEnvelope authorised = m.portal.sign("billing.discount_authorised", discountId, {{"authorised_by", "U-MD"}});
  m.receive({authorised});
  // The authorisation comes from the portal, so no cashier's call is there to write the journal
  // and the notice. correctBooks writes both, as "system", with the authorisation as the cause and
  // not the original application.
  std::vector<EventEnvelope> posted = m.billing.correctBooks();
  ASSERT_EQ(typesOf(posted), (Types{"ledger.journal_posted", "radiology.payment_recorded"}));
  EXPECT_EQ(posted[1].aggregateId(), discountId);
  EXPECT_EQ(posted[1].causationId(), authorised.eventId());
  EXPECT_EQ(posted[1].actorUserId(), "system");
  EXPECT_EQ(posted[1].payload()["allocations"], allocations(xray, 80000));
  // A second run must find nothing to do, or each run would tell radiology of the same 80000
  // again.
  EXPECT_TRUE(m.billing.correctBooks().empty());
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'radiology.payment_recorded'"), 1);
}

// The laboratory's own rows: what it was told of its charges, from a
// draw-down, a discount and a receipt, adds up to what they settled.
TEST_F(SettlementNoticeTest, TheLaboratoryHearsOfEveryKoboOfItsCharges) {
  // This service's module is "lab" while the fixture's blood count is under "laboratory"; charges
  // of both have to reach lab_payments.
  m.service("SVC-LFT", "Liver function tests", "lab");
  m.tariff(kSelfPay, "SVC-LFT", 500000, "2026-02-01");
  const std::string liver = m.billing.raiseCharge("V-1", "SVC-LFT", kCashier).chargeId;
  const std::string held = deposit(250000);
  auto labPaid = [&](const std::string& charge) {
    return m.scalar("SELECT SUM(amount_kobo) FROM lab_payments WHERE charge_id = '" + charge + "'");
  };

  const EventEnvelope notice = m.billing.drawDeposit(held, kCashier, 250000, lab).back();
  EXPECT_EQ(labPaid(lab), 250000);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM lab_payments WHERE receipt_id = '" + notice.aggregateId() + "'"), 1);

  // The discount of 100000 and the receipt of 400000 together clear the price of 500000, so the
  // laboratory's sum must reach 500000 with neither part missing nor counted twice.
  const std::string discountId = m.billing.applyDiscount(liver, kCashier, 100000, "Hardship").front().aggregateId();
  const IssuedReceipt receipt = m.billing.takePayment(
      "P-1", kCashier, 400000, "pos", std::nullopt, {.allocations = std::vector<Allocation>{{liver, 400000}}});
  EXPECT_EQ(m.billing.item(*m.billing.charge(liver)).outstandingKobo(), 0);
  EXPECT_EQ(labPaid(liver), 500000);
  // One row stands under the discount's id and one under the receipt's, which shows that the two
  // sources do not overwrite each other.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM lab_payments WHERE receipt_id IN ('" + discountId + "', '" +
                     receipt.receiptId + "')"),
            2);
}

}  // namespace
}  // namespace morvanta
