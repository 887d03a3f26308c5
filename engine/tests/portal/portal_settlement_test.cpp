// The hub's settlement of the portal's online payments, over real billing:
// each payment gets one issued receipt, and a second pass appends nothing.
#include <gtest/gtest.h>

#include <functional>

#include "settlement_kit.h"

namespace morvanta::test {
namespace {

// Joins the first column of the rows with commas, so one string comparison checks values, order
// and row count at once. No rows give "", which is how a case says that no receipt exists. A query
// that can return several rows needs an ORDER BY, or the result may vary.
std::string column(MoneyEngine& m, const std::string& sql) {
  Statement s = m.db->prepareOnce(sql);
  std::string out;
  while (s.step()) out += (out.empty() ? "" : ",") + (s.isNull(0) ? std::string("<null>") : s.text(0));
  return out;
}

// Another hub's receipt of the same payment.
std::string otherHubsReceipt(SettlingHub& hub, const std::string& patientId, const std::string& reference) {
  // Goes straight to billing with the portal's method and reference, so settle() has no part in it
  // and billing accepts it beside a receipt that is already there. The amount is fixed at 300000
  // kobo, so the online payment it doubles must be for that sum.
  return hub.m.billing.takePayment(patientId, Actor::system(), 300000, "paystack", reference).receiptId;
}

// Every case gets a new hub with P-1 registered, sets its scene in before, and is settled twice:
// the first pass must leave the listed receipts, the second must return no events.
TEST(PortalSettlement, EachPaymentEndsWithOneIssuedReceipt) {
  struct Case {
    std::string label;
    std::function<void(SettlingHub&)> before;
    // For example, "issued 300000 275000" is a receipt of 300000 kobo of which 25000 went to a
    // charge and 275000 is still unallocated.
    std::string receipts;  // "status amount unallocated", by receipt id
    std::int64_t deposits;
  };
  const std::vector<Case> cases = {
      {"a top-up is a deposit", [](SettlingHub& h) { h.onlinePayment("OP-1", "P-1", 300000, "OPAY-1", "top_up"); },
       "issued 300000 300000", 1},
      {"what is owed pays the oldest charge first",
       [](SettlingHub& h) {
         // The charge must stand before the payment is settled, or the whole 300000 would stay
         // unallocated. The blanks around the reference must not stop the payment from being
         // receipted.
         h.m.visit("V-1", "P-1");
         h.m.billing.raiseChargeFor(Actor::system(), std::nullopt, "P-1", "SVC-PCM", std::nullopt, "V-1");
         h.onlinePayment("OP-1", "P-1", 300000, " OPAY-1 ", "pay_bill");
       },
       "issued 300000 275000", 0},
      {"nothing paid", [](SettlingHub& h) { h.onlinePayment("OP-1", "P-1", 0, "OPAY-1"); }, "", 0},
      {"an amount that is no whole number", [](SettlingHub& h) { h.onlinePayment("OP-1", "P-1", "300000", "OPAY-1"); },
       "", 0},
      {"a reference of blanks", [](SettlingHub& h) { h.onlinePayment("OP-1", "P-1", 300000, "  "); }, "", 0},
      {"a patient whose registration has not arrived",
       [](SettlingHub& h) { h.onlinePayment("OP-1", "P-LATER", 300000, "OPAY-1"); }, "", 0},
      {"a merged patient is refused at every pass",
       [](SettlingHub& h) {
         // The refusal leaves no receipt and appends no event, so the payment is simply tried
         // again at the next pass with the same outcome.
         h.m.patient("P-OLD", "merged", "P-1");
         h.onlinePayment("OP-1", "P-OLD", 300000, "OPAY-1");
       },
       "", 0},
      {"a receipt staff voided still counts",
       [](SettlingHub& h) {
         // The receipt is taken and voided before settlement first sees the payment. A voided
         // receipt with the reference still answers for it; otherwise each void by staff would
         // bring a new receipt.
         const std::string id = otherHubsReceipt(h, "P-1", "OPAY-1");
         h.m.billing.voidReceiptNow(id, Actor::system(), "system", "Wrong patient");
         h.onlinePayment("OP-1", "P-1", 300000, "OPAY-1");
       },
       "voided 300000 300000", 0},
      {"three issued receipts: the lowest stays",
       [](SettlingHub& h) {
         // Settling here gives the hub its own receipt before the two others join it. The shared
         // settle() below is then the pass that finds three and voids two.
         h.onlinePayment("OP-1", "P-1", 300000, "OPAY-1");
         h.portal.settle();
         otherHubsReceipt(h, "P-1", "OPAY-1");
         otherHubsReceipt(h, "P-1", "OPAY-1");
       },
       "issued 300000 300000,voided 300000 300000,voided 300000 300000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SettlingHub hub;
    hub.m.patient("P-1");
    c.before(hub);
    hub.portal.settle();
    EXPECT_EQ(column(hub.m, "SELECT status || ' ' || amount_kobo || ' ' || unallocated_kobo FROM receipts "
                            "ORDER BY receipt_id"),
              c.receipts);
    EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM deposits"), c.deposits);
    expectMoneyInvariants(hub.m);
    // settle() returns the events it appended, so an empty result shows that the pass changed
    // nothing, even where it has just voided receipts or refused a patient.
    EXPECT_TRUE(hub.portal.settle().empty()) << "a second pass appended";
  }
}

TEST(PortalSettlement, TheVoidsOfAPaymentGoInReceiptOrderWithTheirReason) {
  SettlingHub hub;
  hub.m.patient("P-1");
  hub.onlinePayment("OP-1", "P-1", 300000, "OPAY-1");
  hub.portal.settle();
  // These two come after the hub's own receipt, which is expected to keep the lowest id and so to
  // stay issued.
  const std::string second = otherHubsReceipt(hub, "P-1", "OPAY-1");
  const std::string third = otherHubsReceipt(hub, "P-1", "OPAY-1");
  std::vector<std::string> voided;
  for (const EventEnvelope& e : hub.portal.settle()) {
    // Events of other types may be in the result; they are passed over, so only the order of the
    // voids is tested.
    if (e.eventType() == "receipt.voided") {
      voided.push_back(e.aggregateId());
      EXPECT_EQ(e.payload().at("reason"), "Receipted twice for one online payment by a hub that had been replaced");
      EXPECT_EQ(e.payload().at("authorised_by"), "system");
    }
  }
  // Nothing is assumed about which of the two ids is lower; sorting them with min and max gives
  // the order settlement must follow.
  EXPECT_EQ(voided, (std::vector<std::string>{std::min(second, third), std::max(second, third)}));
}

TEST(PortalSettlement, AFailureOfOnePaymentsOwnLeavesTheOthersAndADatabaseErrorEndsThePass) {
  SettlingHub hub;
  hub.m.patient("P-1");
  hub.m.patient("P-LATER", "active", std::nullopt, false);
  // Deposits post to 2100; this chart has lost it, so the ledger refuses the top-up alone.
  hub.m.db->exec("DELETE FROM accounts WHERE code = '2100'");
  // Only this payment is a top-up and needs the missing account. OP-2 comes after it and must
  // still be receipted in the same pass.
  hub.onlinePayment("OP-1", "P-1", 300000, "OPAY-1", "top_up");
  hub.onlinePayment("OP-2", "P-1", 200000, "OPAY-2");
  hub.portal.settle();
  EXPECT_EQ(column(hub.m, "SELECT reference FROM receipts"), "OPAY-2");
  // With the account back, the next pass picks up OP-1 without any reset and leaves OP-2 with its
  // single receipt.
  hub.m.ledger.ensureChart();
  hub.portal.settle();
  EXPECT_EQ(column(hub.m, "SELECT reference FROM receipts ORDER BY reference"), "OPAY-1,OPAY-2");
  expectMoneyInvariants(hub.m);

  // The trigger aborts the insert for OPAY-3 alone. That is an error of the database and not of
  // the payment, so it must reach the caller as DatabaseError. The count staying at 2 shows that
  // OPAY-4 was not receipted either.
  hub.onlinePayment("OP-3", "P-1", 100000, "OPAY-3");
  hub.onlinePayment("OP-4", "P-1", 100000, "OPAY-4");
  hub.m.db->exec("CREATE TRIGGER no_receipt BEFORE INSERT ON receipts WHEN NEW.reference = 'OPAY-3' "
                 "BEGIN SELECT RAISE(ABORT, 'disk failing'); END");
  EXPECT_THROW(hub.portal.settle(), DatabaseError);
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts"), 2);
}

TEST(PortalSettlement, WithoutBillingNothingIsSettled) {
  SettlingHub hub;
  hub.m.patient("P-1");
  hub.onlinePayment("OP-1", "P-1", 300000, "OPAY-1");
  // The null pointer stands where billing would be, over the same database and store that hold the
  // payment. settle() must then return nothing and leave the payment unreceipted.
  PatientPortalService bare(*hub.m.db, *hub.m.store, hub.m.controlPlane, nullptr, [] { return 1; },
                            {Capability::reception});
  EXPECT_TRUE(bare.settle().empty());
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts"), 0);
}

}  // namespace
}  // namespace morvanta::test
