// The hub's settlement of remote consultations, over real billing, visits
// and the registry: every scenario ends with the books checked and a second
// pass that appends nothing.
#include <gtest/gtest.h>

#include <functional>

#include "core/money.h"
#include "settlement_kit.h"

namespace morvanta::test {
namespace {

// The visit id is computed from the booking id alone, so hubs that have never met open the same
// visit and the tests can name it without a lookup.
const std::string kVisit = TelemedicineService::visitIdFor("B-1");

std::string text(MoneyEngine& m, const std::string& sql) {
  Statement s = m.db->prepareOnce(sql);
  return s.step() && !s.isNull(0) ? s.text(0) : "<none>";
}

// Settles, checks the books and that nothing is left for a second pass.
void settleFully(SettlingHub& hub) {
  // The result of this pass is not checked, because some scenarios rightly append nothing. The
  // second pass must then find everything settled, or each later pass would append the same work
  // again.
  hub.tele.settle();
  expectMoneyInvariants(hub.m);
  EXPECT_TRUE(hub.tele.settle().empty()) << "a second pass appended";
}

TEST(TelemedicineSettlement, EachBookingEndsAsThePortalLeftIt) {
  struct Case {
    std::string label;
    std::function<void(SettlingHub&)> portal;
    std::function<void(SettlingHub&)> expect;
  };
  const auto receipts = [](SettlingHub& h) { return h.m.scalar("SELECT COUNT(*) FROM receipts"); };
  // The outcome when no payment counts: no receipt, no charge and not even a visit. The cases
  // below use it whole or as part of their own check.
  const auto nothing = [&](SettlingHub& h) {
    EXPECT_EQ(receipts(h), 0);
    EXPECT_EQ(h.m.scalar("SELECT COUNT(*) FROM charges"), 0);
    EXPECT_FALSE(h.visits.visit(kVisit));
  };
  const std::vector<Case> cases = {
      {"paid, cancelled and refunded before any pass",
       [](SettlingHub& h) {
         // Left to its defaults, a booking is paid 500000 kobo, the full tariff, under the
         // reference PAY-1.
         h.book("B-1", "P-1");
         h.cancel("B-1", "patient", "  Feeling better  ");
         h.refund("B-1", nullptr);
       },
       [&](SettlingHub& h) {
         // Although the cancellation was known before the first pass, the visit is still opened
         // and then cancelled, so the payment and its refund have something to stand on.
         EXPECT_EQ(h.visits.visit(kVisit)->status, "cancelled");
         // The blanks around the portal's reason are trimmed before it is put after the colon.
         EXPECT_EQ(text(h.m, "SELECT json_extract(payload, '$.reason') FROM events "
                             "WHERE event_type = 'visit.cancelled'"),
                   "Remote consultation cancelled by the patient: Feeling better");
         EXPECT_EQ(text(h.m, "SELECT status FROM charges"), "cancelled");
         // A refund without an amount returns all that was paid, here 500000. Its id is derived
         // from the booking, so a second hub's refund of the same booking carries the same id.
         EXPECT_EQ(text(h.m, "SELECT refund_id || ' ' || amount_kobo || ' ' || method || ' ' || reason FROM refunds"),
                   TelemedicineService::refundIdFor("B-1") +
                       " 500000 paystack Remote consultation cancelled, Paystack refund RF-1");
         // The charge is cancelled and 500000 in is matched by 500000 out, leaving nothing owed
         // either way.
         EXPECT_EQ(h.m.billing.account("P-1").balanceKobo(), 0);
       }},
      {"nothing paid", [](SettlingHub& h) { h.book("B-1", "P-1", 0); }, nothing},
      {"a reference of blanks", [](SettlingHub& h) { h.book("B-1", "P-1", 500000, "   "); }, nothing},
      {"a refund of a booking nothing was paid for",
       [](SettlingHub& h) {
         h.book("B-1", "P-1", 0);
         h.cancel("B-1", "patient", nullptr);
         h.refund("B-1", 500000);
       },
       [&](SettlingHub& h) {
         // The portal names an amount of 500000, but nothing was receipted, so no money may go
         // out.
         nothing(h);
         EXPECT_EQ(h.m.scalar("SELECT COUNT(*) FROM refunds"), 0);
       }},
      {"a reference with blanks around it",
       [](SettlingHub& h) { h.book("B-1", "P-1", 500000, "  PAY-1 "); },
       [&](SettlingHub& h) {
         // The reference is stored trimmed, so the same payment is recognised however it was
         // typed; a reference of blanks alone counts as no payment.
         EXPECT_EQ(text(h.m, "SELECT reference || ' ' || visit_id FROM receipts"), "PAY-1 " + kVisit);
         EXPECT_EQ(h.visits.visit(kVisit)->type, "telemedicine");
         // The visit is opened without putting the patient in a queue.
         EXPECT_EQ(h.m.scalar("SELECT COUNT(*) FROM queue_entries"), 0);
       }},
      {"paid above the tariff",
       [](SettlingHub& h) { h.book("B-1", "P-1", 700000); },
       [&](SettlingHub& h) {
         // Of 700000 paid, 500000 settles the charge and 200000 stays unallocated. A negative
         // balance is the patient's credit, so the account stands at -200000; a payment of 300000
         // would leave 200000 owed.
         EXPECT_EQ(text(h.m, "SELECT amount_kobo || ' ' || unallocated_kobo FROM receipts"), "700000 200000");
         EXPECT_EQ(h.m.billing.account("P-1").balanceKobo(), -200000);
       }},
      {"paid below the tariff",
       [](SettlingHub& h) { h.book("B-1", "P-1", 300000); },
       [&](SettlingHub& h) { EXPECT_EQ(h.m.billing.account("P-1").balanceKobo(), 200000); }},
      {"a doctor unknown here and a start that is no time",
       [](SettlingHub& h) { h.book("B-1", "P-1", 500000, "PAY-1", "soon", "SVC-TELE", "U-NOBODY"); },
       [&](SettlingHub& h) { EXPECT_EQ(text(h.m, "SELECT description FROM charges"), "Remote consultation"); }},
      {"a start at 23:30 UTC is the next day's",
       [](SettlingHub& h) { h.book("B-1", "P-1", 500000, "PAY-1", "2026-03-04T23:30:00.000Z"); },
       [&](SettlingHub& h) {
         // The date in the description is the facility's local one, which is ahead of UTC: half an
         // hour before midnight UTC on the 4th is already the 5th here.
         EXPECT_EQ(text(h.m, "SELECT description FROM charges"), "Remote consultation with Dr Bello, 2026-03-05");
       }},
      {"cancelled by the hospital without a reason, refunded in part",
       [](SettlingHub& h) {
         h.book("B-1", "P-1");
         h.cancel("B-1", "hospital", "  ");
         h.refund("B-1", 200000, nullptr);
       },
       [&](SettlingHub& h) {
         // A reason of blanks counts as none, so the colon is left out along with it.
         EXPECT_EQ(text(h.m, "SELECT json_extract(payload, '$.reason') FROM events "
                             "WHERE event_type = 'visit.cancelled'"),
                   "Remote consultation cancelled by the hospital");
         // Without a refund reference the text ends at "cancelled", with no trailing comma or
         // empty reference.
         EXPECT_EQ(text(h.m, "SELECT amount_kobo || ' ' || reason FROM refunds"),
                   "200000 Remote consultation cancelled");
         // With the charge cancelled, 500000 paid less 200000 refunded leaves 300000 to the
         // patient's credit.
         EXPECT_EQ(h.m.billing.account("P-1").balanceKobo(), -300000);
       }},
      {"cancelled by someone else is the patient's cancellation",
       [](SettlingHub& h) {
         h.book("B-1", "P-1");
         h.cancel("B-1", "portal", nullptr);
       },
       [&](SettlingHub& h) {
         // The canceller is "portal", neither patient nor hospital, and the wording falls back to
         // the patient.
         EXPECT_EQ(text(h.m, "SELECT json_extract(payload, '$.reason') FROM events "
                             "WHERE event_type = 'visit.cancelled'"),
                   "Remote consultation cancelled by the patient");
         EXPECT_EQ(text(h.m, "SELECT status FROM charges"), "open");  // no refund yet: the charge stands
       }},
  };
  // Every case gets its own hub, and all its portal events arrive before the first pass. The
  // case's own expectations run last, so they also hold after the second pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SettlingHub hub;
    hub.m.patient("P-1");
    c.portal(hub);
    settleFully(hub);
    c.expect(hub);
  }
}

TEST(TelemedicineSettlement, AVisitWithTheClinicianOrEndedIsLeftByTheCancellation) {
  for (const std::string status : {"in_consultation", "completed"}) {
    SCOPED_TRACE(status);
    SettlingHub hub;
    hub.m.patient("P-1");
    hub.book("B-1", "P-1");
    // The visit has to be opened by a first pass before its status can be moved on; the
    // cancellation arrives only after that.
    hub.tele.settle();
    if (status == "completed") {
      hub.visits.complete(kVisit, Actor::system(), "completed");
    } else {
      // The status is set in the row itself, without an event, unlike the completed case, which
      // goes through the visits service.
      hub.m.db->prepare("UPDATE visits SET status = 'in_consultation' WHERE visit_id = ?").bindAll(kVisit).run();
    }
    hub.cancel("B-1", "hospital", "Doctor away");
    // The cancellation can't be applied here, and the pass must accept that for good: one that
    // tried again each time would fail the check for an empty second pass.
    settleFully(hub);
    EXPECT_EQ(hub.visits.visit(kVisit)->status, status);
  }
}

TEST(TelemedicineSettlement, APatientArrivesByTheRegistrationOfThisPassOrALaterOne) {
  SettlingHub hub;
  // The patient id and the form are taken as raw JSON so that a null or a misshapen form can be
  // sent just as the portal might send it.
  const auto verify = [&](const std::string& account, const Json& patientId, const Json& newPatient) {
    hub.m.fromPortal("telemedicine.identity_verified", account,
                     {{"account_id", account}, {"patient_id", patientId}, {"new_patient", newPatient}});
  };
  const Json ada = {{"surname", "Okafor"},   {"other_names", "Ada"},     {"date_of_birth", "1990-01-01"},
                    {"sex", "female"},       {"phone", "08030000000"}, {"consent_communications", true}};
  Json noSex = ada;
  noSex.erase("sex");
  // The phone becomes a number instead of text, so reading the form fails before the registry is
  // ever asked.
  Json oddPhone = ada;
  oddPhone["phone"] = 8030000000;
  hub.m.patient("P-HERE");
  verify("ACC-1", "P-NEW", ada);
  verify("ACC-2", "P-HERE", ada);          // already present: nobody
  verify("ACC-3", "P-NONE", nullptr);      // no new patient: nobody
  verify("ACC-4", "P-REFUSED", noSex);     // the registry refuses: waits
  verify("ACC-5", "P-ODD", oddPhone);      // not a form: waits
  hub.book("B-1", "P-NEW");
  hub.book("B-2", "P-LATER", 500000, "PAY-2");

  const std::vector<EventEnvelope> first = hub.tele.settle();
  ASSERT_FALSE(first.empty());
  // Registrations are settled before bookings. That order lets B-1 be receipted in the very pass
  // that registers its patient; the other way round it would have to wait for the next one.
  EXPECT_EQ(first.front().eventType(), "patient.registered");
  // Five verifications lead to one registration: the other four are already present, carry no
  // form, or can't be registered.
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'patient.registered'"), 1);
  // The form has no address, so a fixed text fills its place.
  EXPECT_EQ(text(hub.m, "SELECT surname || ' ' || address FROM patients WHERE patient_id = 'P-NEW'"),
            "Okafor Not given: registered for a remote consultation");
  EXPECT_EQ(hub.m.scalar("SELECT communications FROM patient_consents WHERE patient_id = 'P-NEW'"), 1);
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts WHERE patient_id = 'P-NEW'"), 1);
  // Nothing of this hub's own mentions the missing patient, so B-2 is left wholly alone, not half
  // settled. The device filter leaves out the portal's booking event, which does name P-LATER.
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM events WHERE payload LIKE '%P-LATER%' AND device_id = 'DEV-A'"), 0);

  // The patient is now present and the booking is not sent again: the next pass must find B-2 by
  // itself.
  hub.m.patient("P-LATER");
  hub.tele.settle();
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts WHERE patient_id = 'P-LATER'"), 1);
  EXPECT_TRUE(hub.tele.settle().empty());
  expectMoneyInvariants(hub.m);
}

TEST(TelemedicineSettlement, AServiceMissingFromTheCatalogueWaitsAndTheOthersGoOn) {
  SettlingHub hub;
  hub.m.patient("P-1");
  // The standard catalogue has no SVC-VIDEO. This booking comes first, so the test also shows that
  // its failure does not hold up B-2.
  hub.book("B-1", "P-1", 500000, "PAY-1", kTeleStart, "SVC-VIDEO");
  hub.book("B-2", "P-1", 500000, "PAY-2");
  hub.tele.settle();
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts"), 1);
  EXPECT_FALSE(hub.visits.visit(kVisit));  // rolled back with its charge

  hub.m.service("SVC-VIDEO", "Video consultation", "consultation");
  hub.m.tariff(kSelfPay, "SVC-VIDEO", 400000, "2026-02-01");
  settleFully(hub);
  // Once the service and its tariff exist, the waiting booking settles at 400000, and 100000 of
  // the 500000 paid stays unallocated.
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts WHERE reference = 'PAY-1' AND unallocated_kobo = 100000"), 1);
}

TEST(TelemedicineSettlement, LaterReceiptsOfOneBookingAreVoidedEachWithTheChargeItPaid) {
  SettlingHub hub;
  hub.m.patient("P-1");
  hub.book("B-1", "P-1");
  hub.tele.settle();
  // Two more hubs' receipts of the same payment, each with its own charge.
  for (int i = 0; i < 2; ++i) {
    // Each extra charge is tied to the same visit and paid in full by its own receipt, so voiding
    // a receipt without its charge would leave the patient owing 500000.
    RaisedCharge c = hub.m.billing.raiseChargeFor(Actor::system(), "Remote consultation", "P-1", "SVC-TELE",
                                                  std::nullopt, kVisit);
    hub.m.billing.takePayment("P-1", Actor::system(), 500000, "paystack", "PAY-1",
                              {std::vector<Allocation>{{c.chargeId, 500000}}, kVisit});
  }
  // Read before the pass: the receipt with the lowest id is the one that must stay. Hubs can agree
  // on that choice without asking each other.
  const std::string kept = text(hub.m, "SELECT MIN(receipt_id) FROM receipts");
  const std::vector<EventEnvelope> pass = hub.tele.settle();
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts WHERE status = 'issued'"), 1);
  EXPECT_EQ(text(hub.m, "SELECT receipt_id FROM receipts WHERE status = 'issued'"), kept);
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts WHERE void_reason = 'Receipted twice for one Paystack "
                         "payment by a hub that had been replaced' AND void_authorised_by = 'system'"),
            2);
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM charges WHERE status = 'cancelled'"), 2);
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM charges WHERE status = 'open'"), 1);
  std::vector<std::string> voided;
  for (const EventEnvelope& e : pass) {
    if (e.eventType() == "receipt.voided") voided.push_back(e.aggregateId());
  }
  EXPECT_EQ(voided.size(), 2u);
  // The voids are appended in the order of the receipt ids, so the order does not depend on how
  // the rows happen to be read.
  EXPECT_TRUE(std::is_sorted(voided.begin(), voided.end()));
  // One open charge of 500000 stands against one issued receipt of 500000.
  EXPECT_EQ(hub.m.billing.account("P-1").balanceKobo(), 0);
  settleFully(hub);
}

// Settling takes both an epoch, which a station lacks, and a capability that holds receipts,
// reception or finance. The second case has the epoch but neither of those capabilities, and must
// append nothing.
TEST(TelemedicineSettlement, OnlyAHubHoldingReceiptsSettles) {
  struct Case {
    std::string label;
    std::optional<std::int64_t> epoch;
    CapabilitySet capabilities;
    bool settles;
  };
  const std::vector<Case> cases = {
      {"a station", std::nullopt, {Capability::reception}, false},
      {"a hub for consulting and telemedicine alone", 3, {Capability::consulting, Capability::telemedicine}, false},
      {"a hub with reception", 3, {Capability::reception}, true},
      {"a hub with finance", 3, {Capability::finance}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SettlingHub hub("DEV-A", c.capabilities);
    hub.epoch = c.epoch;
    hub.m.patient("P-1");
    hub.book("B-1", "P-1");
    hub.onlinePayment("OP-1", "P-1", 300000, "OPAY-1");
    EXPECT_EQ(!hub.settle().empty(), c.settles);
    // The two receipts are the booking's and the online payment's, so the condition governs both
    // kinds of settlement.
    EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts"), c.settles ? 2 : 0);
  }
}

TEST(TelemedicineSettlement, ALedgerThatRefusesOneBookingLeavesOnlyItAndADatabaseErrorEndsThePass) {
  SettlingHub hub;
  hub.m.patient("P-1");
  // A laboratory service whose revenue account this chart lacks.
  hub.book("B-1", "P-1", 250000, "PAY-1", kTeleStart, "SVC-FBC");
  hub.book("B-2", "P-1", 500000, "PAY-2");
  // Without this account the ledger can't post B-1's charge, while B-2's service posts elsewhere
  // and is not affected.
  hub.m.db->exec("DELETE FROM accounts WHERE code = '4200'");
  hub.tele.settle();
  // The refusal undoes B-1 alone, and the pass goes on to the next booking.
  EXPECT_EQ(text(hub.m, "SELECT GROUP_CONCAT(reference) FROM receipts"), "PAY-2");
  // Restores the missing account, after which an ordinary pass picks up B-1 without any new event.
  hub.m.ledger.ensureChart();
  settleFully(hub);
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts"), 2);

  // The database failing in the first booking's step: the second waits too.
  hub.book("B-3", "P-1", 500000, "PAY-3");
  hub.book("B-4", "P-1", 500000, "PAY-4");
  // The trigger fires for B-3's visit only, so B-4 could settle if it were reached. That its
  // receipt is missing afterwards shows that the pass really ended.
  hub.m.db->exec("CREATE TRIGGER no_charge BEFORE INSERT ON charges WHEN NEW.visit_id = '" +
                 TelemedicineService::visitIdFor("B-3") + "' BEGIN SELECT RAISE(ABORT, 'disk failing'); END");
  // A database error must reach the caller instead of being treated like a ledger refusal, which
  // is skipped booking by booking.
  EXPECT_THROW(hub.tele.settle(), DatabaseError);
  EXPECT_EQ(hub.m.scalar("SELECT COUNT(*) FROM receipts"), 2);
}

TEST(TelemedicineSettlement, TwoHubsApartKeepOneReceiptOneVisitAndOneRefundInEveryOrder) {
  SettlingHub a("DEV-A"), b("DEV-B");
  // Hub A takes in the portal's events as they are made and B receives the very same envelopes, so
  // both hubs work from identical event ids.
  std::vector<EventEnvelope> portal = {
      a.book("B-1", "P-1"), a.cancel("B-1", "patient", nullptr), a.refund("B-1", nullptr),
      a.book("B-2", "P-1", 500000, "PAY-2"), a.onlinePayment("OP-1", "P-1", 300000, "OPAY-1")};
  for (SettlingHub* hub : {&a, &b}) hub->m.patient("P-1");
  b.m.receive(portal);
  // Each hub settles before it hears of the other; then their events meet
  // and the one that settles next sets the doubles right.
  a.settle();
  b.settle();
  // Each hub's events are taken before either hears of the other, so both have receipted all three
  // payments and refunded B-1 on their own.
  const std::vector<EventEnvelope> fromA = a.ownEvents(), fromB = b.ownEvents();
  a.m.receive(fromB);
  b.m.receive(fromA);
  b.settle();
  // Hub A already holds B's earlier events and receives them again along with the corrections;
  // those seen before must change nothing.
  a.m.receive(b.ownEvents());
  // The corrections of one hub must be enough. If A still found work here, two hubs could go on
  // answering each other's corrections.
  EXPECT_TRUE(a.settle().empty());
  EXPECT_TRUE(b.settle().empty());

  std::vector<EventEnvelope> all = a.ownEvents();
  for (EventEnvelope& e : b.ownEvents()) all.push_back(std::move(e));
  const std::vector<std::string> tables = {"charges", "receipts", "receipt_allocations", "deposits", "refunds",
                                           "visits", "journals"};
  EXPECT_EQ(a.m.dump(tables), b.m.dump(tables));
  // Each replaying device starts with the same catalogue, patient and portal events, so the order
  // of the hubs' own events is all that differs.
  expectSameInEveryOrder(all, tables, [&](MoneyEngine& device) {
    device.standardCatalogue();
    device.patient("P-1");
    device.receive(portal);
  });
  for (SettlingHub* hub : {&a, &b}) {
    MoneyEngine& m = hub->m;
    SCOPED_TRACE(hub->deviceId);
    for (const std::string reference : {"PAY-1", "PAY-2", "OPAY-1"}) {
      EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM receipts WHERE status = 'issued' AND reference = '" + reference + "'"),
                1)
          << reference;
    }
    EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM receipts WHERE status = 'voided'"), 3);  // the second hub's
    // Both hubs opened visits for B-1 and B-2, but the ids derived from the bookings make them the
    // same two visits.
    EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM visits"), 2);
    EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM refunds"), 1);
    // Both hubs recorded the refund, yet the books may show the money leaving once.
    EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM journals WHERE source_type = 'cash.refund_paid'"), 1);
    // B-1 was paid and refunded and B-2's payment covers its charge, so what remains is the 300000
    // online payment, held as credit.
    EXPECT_EQ(m.billing.account("P-1").balanceKobo(), -300000);
    expectMoneyInvariants(m);
  }
}

// Each hub receipts a part payment of one booking, and a cashier there pays
// the rest of that hub's charge: whichever hub settles first once their
// events meet, whichever receipt goes takes its charge with it, and the
// cashier's money on that charge is the patient's credit.
TEST(TelemedicineSettlement, ADoubleChargeThatAnotherPaymentAlsoPaidIsCancelledWhicheverHubSettlesFirst) {
  for (bool laterFirst : {true, false}) {
    SCOPED_TRACE(laterFirst ? "the later hub settles first" : "the replaced hub settles first");
    SettlingHub a("DEV-A"), b("DEV-B");
    // The epochs tell the replaced hub from the later one, and the loop lets each of them settle
    // first in turn.
    a.epoch = 1;
    b.epoch = 2;
    const std::vector<EventEnvelope> portal = {a.book("B-1", "P-1", 300000)};
    b.m.receive(portal);
    for (SettlingHub* hub : {&a, &b}) {
      hub->m.patient("P-1");
      hub->m.billing.openSession(kCashier, 0);
      hub->settle();
      // The hub has just allocated 300000 to its 500000 charge, so this cash, given without an
      // allocation, covers the 200000 still open. The pass has to come first, or there would be no
      // charge to pay.
      hub->m.billing.takePayment("P-1", kCashier, 200000, "cash", std::nullopt);
    }
    a.m.receive(b.ownEvents());
    b.m.receive(a.ownEvents());
    SettlingHub& first = laterFirst ? b : a;
    SettlingHub& second = laterFirst ? a : b;
    EXPECT_FALSE(first.settle().empty());
    second.m.receive(first.ownEvents());
    // Whichever hub corrected the double, the other must agree and add nothing.
    EXPECT_TRUE(second.settle().empty());

    std::vector<EventEnvelope> all = a.ownEvents();
    for (EventEnvelope& e : b.ownEvents()) all.push_back(std::move(e));
    const std::vector<std::string> tables = {"charges", "receipts", "receipt_allocations", "journals"};
    EXPECT_EQ(a.m.dump(tables), b.m.dump(tables));
    expectSameInEveryOrder(all, tables, [&](MoneyEngine& device) {
      device.standardCatalogue();
      device.patient("P-1");
      device.receive(portal);
    });
    for (SettlingHub* hub : {&a, &b}) {
      SCOPED_TRACE(hub->deviceId);
      MoneyEngine& m = hub->m;
      EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM receipts WHERE status = 'issued' AND reference = 'PAY-1'"), 1);
      // The voided receipt's charge is cancelled even though the cashier's cash had also been put
      // to it; that 200000 is freed and becomes credit.
      EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM charges WHERE status = 'open'"), 1);
      // ₦3,000 online and ₦2,000 twice at the till against one ₦5,000 charge.
      EXPECT_EQ(m.billing.account("P-1").balanceKobo(), -200000);
      expectMoneyInvariants(m);
    }
  }
}

}  // namespace
}  // namespace morvanta::test

namespace morvanta::test {
namespace {

// What two hubs' settlements leave, told apart by nothing but their own ids.
std::vector<std::string> settledState(SettlingHub& h) {
  // Rows are compared as text without receipt, charge or event ids, since each hub makes its own.
  // The refund and visit ids can stay because they derive from the booking. A missing visit id is
  // replaced by a dash, as one NULL would make the whole joined row NULL.
  std::vector<std::string> out;
  for (const char* sql :
       {"SELECT patient_id || ' ' || COALESCE(visit_id, '-') || ' ' || reference || ' ' || amount_kobo || ' ' || "
        "unallocated_kobo || ' ' || status FROM receipts ORDER BY patient_id, reference, status, issued_event_id",
        "SELECT refund_id || ' ' || patient_id || ' ' || amount_kobo FROM refunds ORDER BY refund_id",
        "SELECT visit_id || ' ' || status FROM visits ORDER BY visit_id",
        "SELECT patient_id || ' ' || description || ' ' || status FROM charges ORDER BY patient_id, description, status",
        "SELECT patient_id || ' ' || surname FROM patients WHERE registered_at <> '' ORDER BY patient_id"}) {
    Statement s = h.m.db->prepare(sql);
    while (s.step()) out.push_back(s.text(0));
  }
  return out;
}

// Only the event type and aggregate type are kept, in order; aggregate ids may differ between hubs
// that did the same work.
std::vector<std::string> typesOf(const std::vector<EventEnvelope>& events) {
  std::vector<std::string> out;
  for (const EventEnvelope& e : events) out.push_back(e.eventType() + " " + e.aggregateType());
  return out;
}

// A hub whose services live through every pass, looking only at what the
// events since the last pass touched, against one whose every pass looks at
// everything: the same events and the same rows at each step, whether what
// gives the work comes from the portal, from another hub or from this one.
TEST(TelemedicineSettlement, APassAfterTheFirstSettlesAsAFullPassWould) {
  // The two compared hubs never hear of each other. All they receive comes from the portal or from
  // the third hub, so a difference between them can only come from how they look for work.
  SettlingHub kept, full;
  SettlingHub peer("DEV-C");
  std::vector<SettlingHub*> hubs = {&kept, &full};
  for (SettlingHub* h : hubs) h->m.patient("P-1");
  peer.m.patient("P-1");
  // The portal's event, or another hub's, arrives at both.
  const auto toBoth = [&](const EventEnvelope& e) {
    kept.m.receive({e});
    full.m.receive({e});
  };
  const auto portal = [&](const std::string& type, const std::string& id, Json payload) {
    // The peer takes in the portal's event itself before it is passed on, so it can later settle
    // the same bookings on its own.
    const EventEnvelope e = peer.fromPortal(type, id, std::move(payload));
    toBoth(e);
  };
  const auto book = [&](const std::string& booking, const std::string& patient, const std::string& reference,
                        const std::string& service = "SVC-TELE") {
    portal("telemedicine.booked", booking,
           {{"booking_id", booking}, {"patient_id", patient}, {"doctor_user_id", "U-DOC"}, {"starts_at", kTeleStart},
            {"ends_at", kTeleStart}, {"service_id", service}, {"price_kobo", 500000}, {"paid_kobo", 500000},
            {"payment_reference", reference}});
  };
  // Settles both hubs, then compares the events appended and the rows left. A second round catches
  // work that one of them would leave for later or do twice. The size returned is that of the
  // first round alone, so a caller can tell whether the step had anything to do.
  const auto step = [&](const std::string& label) {
    SCOPED_TRACE(label);
    const std::vector<EventEnvelope> a = kept.settle();
    const std::vector<EventEnvelope> b = full.settleAfresh();
    EXPECT_EQ(typesOf(a), typesOf(b));
    EXPECT_EQ(settledState(kept), settledState(full));
    // The second round is held to be equal, not empty.
    EXPECT_EQ(typesOf(kept.settle()), typesOf(full.settleAfresh()));
    EXPECT_EQ(settledState(kept), settledState(full));
    return a.size();
  };

  book("B-1", "P-1", "PAY-1");
  book("B-2", "P-2", "PAY-2");                           // a patient not registered here yet
  book("B-4", "P-1", "PAY-4", "SVC-VIDEO");              // a service the catalogue lacks: fails
  portal("cash.online_payment_received", "OP-1",
         {{"patient_id", "P-1"}, {"amount_kobo", 200000}, {"payment_reference", "OPAY-1"}, {"purpose", "top_up"}});
  EXPECT_GT(step("the first pass"), 0U);

  // Another hub registers P-2 and receipts B-1 and OP-1 too.
  Json ada = {{"surname", "Eze"}, {"other_names", "Ada"}, {"date_of_birth", "1990-01-01"}, {"sex", "female"},
              {"phone", "08030000001"}};
  portal("telemedicine.identity_verified", "ACC-2", {{"account_id", "ACC-2"}, {"patient_id", "P-2"}, {"new_patient", ada}});
  book("B-3", "P-2", "PAY-3");
  // The peer settles bookings and online payments separately here. Its receipts for B-1 and OP-1
  // double those the two hubs made in the first step, which gives them doubles to put right.
  peer.tele.settle();
  peer.portal.settle();
  // The registration of P-2 reaches the two hubs as another hub's event, long after they first saw
  // booking B-2; the pass that looks only at new events must still connect the two.
  for (const EventEnvelope& e : peer.ownEvents()) toBoth(e);
  EXPECT_GT(step("another hub's registration and receipts"), 0U);

  // The portal cancels and refunds B-1; the missing service is added.
  portal("telemedicine.cancelled", "B-1", {{"by", "patient"}, {"reason", "Better"}, {"refund", true}});
  portal("telemedicine.refunded", "B-1", {{"refund_reference", "RF-1"}, {"amount_kobo", 500000}});
  // The service and its tariff arrive as events instead of being written into the tables, because
  // the kept hub looks at what events have touched.
  portal("catalog.service_upserted", "SVC-VIDEO",
         {{"service_id", "SVC-VIDEO"}, {"code", "SVC-VIDEO"}, {"name", "Video consultation"},
          {"module", "consultation"}, {"pay_before_service", false}, {"active", true}});
  portal("catalog.tariff_published", kSelfPay + "/SVC-VIDEO",
         {{"schedule_id", kSelfPay}, {"service_id", "SVC-VIDEO"}, {"price_kobo", 400000},
          {"effective_from", "2026-02-01"}});
  EXPECT_GT(step("a cancellation, a refund and the failed booking again"), 0U);
  // B-4's booking event dates from the first step and is not sent again, so the kept hub must have
  // remembered the failed booking to receipt it now.
  EXPECT_EQ(kept.m.scalar("SELECT COUNT(*) FROM receipts WHERE reference = 'PAY-4' AND status = 'issued'"), 1);
  // With no new events both hubs append nothing, and their rows still agree.
  EXPECT_EQ(step("nothing new"), 0U);
  for (SettlingHub* h : hubs) expectMoneyInvariants(h->m);
}

}  // namespace
}  // namespace morvanta::test
