/*
 * Runs the card service against a real engine database, from registering a patient with a card to
 * paying, voiding and replacing it. The portal's fee event names the service behind each kind of
 * card, the self-pay tariff gives its price, and registration then writes the patient, the card,
 * the charge and the journal together or not at all. The tests read the result back through the
 * service's queries, the returned events and the tables. The last test feeds events straight to
 * the projector to check that order and repetition do not change what it stores.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "money_kit.h"
#include "registry/card_service.h"
#include "registry/cards_projector.h"
#include "registry_fixture.h"
#include "replay_kit.h"
#include "run_task.h"

namespace morvanta {
namespace {

using test::kCashier;
using test::kClerk;
using test::kSelfPay;
using test::typesOf;
using test::validForm;

const Actor kSupervisor{"U-SUP", "supervisor"};

// Turns a refusal into text so that a test can compare the exact wording. The "registry: " prefix
// shows which of the two services refused, and a call that goes through gives "(no refusal)".
// Other exceptions pass on and fail the test.
std::string cardRefusalOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CardRefused& r) {
    return r.what();
  } catch (const RegistryRefused& r) {
    return std::string("registry: ") + r.what();
  }
  return "(no refusal)";
}

// A device with billing, the ledger, the registry and the cards, and a
// catalogue of card services priced in the self-pay schedule.
struct CardTest : ::testing::Test {
  // Must stay the first member: the registry and the card service below are built from its parts,
  // and members are constructed in the order they are declared.
  test::MoneyEngine m;
  PatientRegistry registry{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); },
                           "DEV-A"};
  // The clock is read through the fixture at each call, so a test that sets m.clock moves the card
  // service's time as well.
  CardService cards{*m.db, *m.store, m.controlPlane, registry, UlidGenerator(), &m.ledger,
                    [this] { return m.clock.correctedNow(); }};
  boost::asio::io_context io;

  void SetUp() override {
    m.numbers.addBlock("receipt", 1, 100, "HUB");
    m.standardCatalogue();
    m.service("SVC-CARD", "Hospital card", "records");
    m.service("SVC-FAM", "Family card", "consultation");
    m.service("SVC-REP", "Card replacement", "records");
    // Has no tariff below, unlike SVC-FREE, which has one of 0. The difference matters: a missing
    // price refuses the card, while a price of 0 issues it as paid.
    m.service("SVC-NOPRICE", "Gold card", "records");
    m.service("SVC-FREE", "Free card", "records");
    // Amounts are in kobo, so 100000 is 1,000 naira.
    m.tariff(kSelfPay, "SVC-CARD", 100000, "2026-02-01");
    m.tariff(kSelfPay, "SVC-FAM", 300000, "2026-02-01");
    m.tariff(kSelfPay, "SVC-REP", 50000, "2026-02-01");
    m.tariff(kSelfPay, "SVC-FREE", 0, "2026-02-01");
  }
  // Each call replaces the whole set of fees. A service left out of the payload is no longer
  // named, even if an earlier call named it.
  void fees(Json payload) { m.fromPortal("catalog.card_fees_set", "fees", std::move(payload)); }
  void standardFees(std::int64_t max) {
    fees({{"personal_service_id", "SVC-CARD"},
          {"family_service_id", "SVC-FAM"},
          {"replacement_service_id", "SVC-REP"},
          {"family_members_max", max}});
  }
  CardRegistration withCard(const std::string& surname, const std::string& other, CardChoice choice) {
    return cards.registerWithCard(validForm(surname, other), choice, kClerk);
  }
  // Counted before and after a refusal to show that nothing was written.
  std::int64_t events() { return m.scalar("SELECT COUNT(*) FROM events"); }
  // Puts the whole amount on the one charge, so a payment of the full price settles the card.
  IssuedReceipt pay(const std::string& patientId, const std::string& chargeId, std::int64_t amount) {
    return m.billing.takePayment(patientId, kCashier, amount, "pos", std::nullopt,
                                 {.allocations = std::vector<Allocation>{{chargeId, amount}}});
  }
};

TEST_F(CardTest, AFamilyFromRegistrationToPayment) {
  // The limit counts members besides the head, so 1 allows a family of two.
  standardFees(1);
  const CardRegistration head = withCard("Okafor", "Ngozi", {"family"});
  // Asserted because the checks below pick events by position: the card at 1, the fee at 2 and the
  // journal at 3.
  ASSERT_EQ(typesOf(head.events), (std::vector<std::string>{"patient.registered", "patient.card_issued",
                                                             "billing.card_fee_charged", "ledger.journal_posted"}));
  const EventEnvelope& card = head.events[1];
  const EventEnvelope& fee = head.events[2];
  const std::string cardId = card.payload()["card_id"];
  const std::string chargeId = fee.aggregateId();
  // For a new family the card's id is also the family's id, which is why cardId serves below as
  // the family to join.
  EXPECT_EQ(dumpJson(card.payload()), dumpJson(Json{{"card_id", cardId},
                                                    {"patient_id", head.patient.patientId},
                                                    {"kind", "family"},
                                                    {"family_id", cardId},
                                                    {"charge_id", chargeId},
                                                    {"issued_by", "U-REC"}}));
  EXPECT_EQ(dumpJson(fee.payload()), dumpJson(Json{{"charge_id", chargeId},
                                                   {"patient_id", head.patient.patientId},
                                                   {"card_id", cardId},
                                                   {"service_id", "SVC-FAM"},
                                                   {"tariff_schedule_id", kSelfPay},
                                                   {"price_kobo", 300000},
                                                   {"description", "Family card"},
                                                   {"raised_by", "U-REC"}}));
  EXPECT_FALSE(card.causationId());
  const EventEnvelope& journal = head.events[3];
  // The journal names the fee as its cause, while the card, checked above, names none.
  EXPECT_EQ(journal.causationId(), fee.eventId());
  EXPECT_EQ(journal.payload()["memo"], "Charge: Family card");
  EXPECT_EQ(journal.payload()["source_type"], "billing.card_fee_charged");
  EXPECT_EQ(journal.payload()["source_id"], chargeId);
  // Both sides of the one posting carry the full price, so the journal balances.
  EXPECT_EQ(m.scalar("SELECT debit_kobo FROM journal_lines WHERE account_code = '1100'"), 300000);
  EXPECT_EQ(m.scalar("SELECT credit_kobo FROM journal_lines WHERE account_code = '4100'"), 300000);

  // One member besides the head, free; the next is refused and not registered.
  const CardRegistration member = withCard("Okafor", "Chidi", {"family_member", cardId});
  // A member's card is issued without a fee, so no charge and no journal follow.
  EXPECT_EQ(typesOf(member.events), (std::vector<std::string>{"patient.registered", "patient.card_issued"}));
  // The member list includes the head and starts with it.
  EXPECT_EQ(cards.cardOf(member.patient.patientId)->members,
            (std::vector<std::string>{head.patient.patientId, member.patient.patientId}));
  const std::int64_t before = events();
  EXPECT_EQ(cardRefusalOf([&] { withCard("Okafor", "Emeka", {"family_member", cardId}); }),
            "That family already has 1 member besides its head, the most a family card covers. Register this "
            "patient with a card of their own.");
  // The patient is registered in the same call as the card, so an unchanged count shows that the
  // registration was undone too.
  EXPECT_EQ(events(), before);

  // With six: five more join, the seventh is refused.
  standardFees(6);
  // The new limit applies to the existing family at once. Chidi and these five make 6 members, and
  // with the head the list holds 7.
  for (const char* name : {"Ada", "Obi", "Uche", "Ebuka", "Kamsi"}) withCard("Okafor", name, {"family_member", cardId});
  EXPECT_EQ(cards.family(cardId)->members.size(), 7u);
  EXPECT_EQ(cardRefusalOf([&] { withCard("Okafor", "Last", {"family_member", cardId}); }),
            "That family already has 6 members besides its head, the most a family card covers. Register this "
            "patient with a card of their own.");

  // Unpaid until the fee is paid; the void makes it unpaid, another receipt paid again.
  const std::string h = head.patient.patientId, mem = member.patient.patientId;
  // The repeated head comes back once, the unknown id is ignored, and the member is left out
  // because a free card owes nothing.
  EXPECT_EQ(cards.unpaidAmong({h, mem, h, "NOBODY"}), (std::set<std::string>{h}));
  const IssuedReceipt first = pay(h, chargeId, 300000);
  // The payment itself settles the card: the event marking it paid closes the receipt's own list
  // of events.
  EXPECT_EQ(typesOf(first.events).back(), "patient.card_paid");
  EXPECT_TRUE(cards.cardOf(h)->paid);
  EXPECT_EQ(cards.cardOf(h)->priceKobo, 300000);
  EXPECT_TRUE(cards.unpaidAmong({h, mem}).empty());

  // The void is authorised by U-SUP, so the role with that permission and the staff member holding
  // it must exist first.
  m.role("SUP", {"billing.receipt.authorise_void"});
  m.staff("U-SUP", "Sade Bello", {"SUP"});
  // voidReceipt hands back a task rather than a result, and runTask drives it to its end on the
  // fixture's io context.
  const std::vector<EventEnvelope> voided =
      test::runTask(io, m.billing.voidReceipt(first.receiptId, kSupervisor, "U-SUP", "Wrong patient"));
  EXPECT_EQ(typesOf(voided).back(), "patient.card_payment_reversed");
  EXPECT_FALSE(cards.cardOf(h)->paid);
  EXPECT_EQ(cards.unpaidAmong({h, mem}), (std::set<std::string>{h}));
  // The voided receipt frees the charge, so the same charge can be paid in full again.
  pay(h, chargeId, 300000);
  EXPECT_TRUE(cards.cardOf(h)->paid);
}

TEST_F(CardTest, AFeeWithoutPriceRollsThePatientBackAndAFreeFeeIsPaid) {
  fees({{"personal_service_id", "SVC-NOPRICE"}});
  // Taken after fees(), which adds an event of its own.
  const std::int64_t before = events();
  EXPECT_EQ(cardRefusalOf([&] { withCard("Bello", "Musa", {"personal"}); }),
            "Gold card has no self-pay price. Ask the administrator to publish one under Services & prices.");
  EXPECT_EQ(events(), before);
  // The refusal over the price takes the patient with it, leaving no one registered without a
  // card.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM patients"), 0);

  // This service was never published to the device, which is refused with different words from a
  // service that lacks a price.
  fees({{"personal_service_id", "SVC-GONE"}});
  EXPECT_EQ(cardRefusalOf([&] { withCard("Bello", "Musa", {"personal"}); }),
            "The card's service is not on this machine yet. Sync, then try again.");
  // The registry's own refusals pass through, the card's check first.
  fees({{"family_service_id", "SVC-FAM"}});
  RegistrationForm faulty = validForm();
  // Makes the form invalid, so both checks have something to refuse and the message shows which
  // ran first. With no personal card named the card's check answers; with the family card named
  // the registry's does.
  faulty.phone = "1";
  EXPECT_EQ(cardRefusalOf([&] { cards.registerWithCard(faulty, {"personal"}, kClerk); }),
            "The hospital has not named a personal card in the portal.");
  EXPECT_EQ(cardRefusalOf([&] { cards.registerWithCard(faulty, {"family"}, kClerk); }),
            "registry: Some fields need attention before this patient can be saved.");

  fees({{"personal_service_id", "SVC-FREE"}});
  const CardRegistration free = withCard("Bello", "Musa", {"personal"});
  // A price of 0 still records the charge but posts no journal, since there is no money to move.
  EXPECT_EQ(typesOf(free.events),
            (std::vector<std::string>{"patient.registered", "patient.card_issued", "billing.card_fee_charged"}));
  EXPECT_EQ(free.events[2].payload()["price_kobo"], 0);
  const CardState state = *cards.cardOf(free.patient.patientId);
  // Paid from the start, with no receipt and no card_paid event.
  EXPECT_TRUE(state.paid);
  EXPECT_EQ(state.priceKobo, 0);
  EXPECT_TRUE(cards.unpaidAmong({free.patient.patientId}).empty());
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM journals WHERE source_type = 'billing.card_fee_charged'"), 0);
}

TEST_F(CardTest, ChoiceRefusalsAndTheCatalogue) {
  // No catalogue: nothing required, nothing priced, a family of 6.
  EXPECT_FALSE(cards.fees());
  EXPECT_FALSE(cards.required());
  // Empty until fees are published. After that the map holds all three kinds, with nullopt for a
  // kind that has no service.
  EXPECT_TRUE(cards.prices().empty());
  struct Case {
    CardChoice choice;
    std::string refusal;
  };
  // A family_member without a family id is refused in the same words as one with an unknown id,
  // and "replacement" is not a choice at registration.
  const std::vector<Case> none = {
      {{"personal"}, "The hospital has not named a personal card in the portal."},
      {{"family"}, "The hospital has not named a family card in the portal."},
      {{"family_member", "NO-SUCH-FAMILY"},
       "That family is not on this machine. Choose the family by its head, who holds the family card."},
      {{"family_member"}, "That family is not on this machine. Choose the family by its head, who holds the family card."},
      {{"replacement"}, "Choose a personal card, a family card, or joining a family."},
  };
  for (const Case& c : none) EXPECT_EQ(cardRefusalOf([&] { withCard("Bello", "Musa", c.choice); }), c.refusal);
  // SetUp has already written catalogue events, so the total is compared with those instead of
  // with zero. Equal counts mean the refusals added nothing.
  EXPECT_EQ(events(), m.scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'catalog.%'"));

  fees({{"family_service_id", "SVC-FAM"}});
  // Naming a single service is enough to make a card required.
  EXPECT_TRUE(cards.required());
  EXPECT_EQ(cardRefusalOf([&] { withCard("Bello", "Musa", {"personal"}); }),
            "The hospital has not named a personal card in the portal.");
  EXPECT_EQ(cards.prices(), (std::map<std::string, std::optional<std::int64_t>>{
                                {"family", 300000}, {"personal", std::nullopt}, {"replacement", std::nullopt}}));
  const CardRegistration head = withCard("Bello", "Musa", {"family"});
  // The payload gave no family_members_max, so the limit falls back to 6.
  EXPECT_EQ(cards.family(head.events[1].payload()["card_id"])->max, 6);

  // Prices are read on the local day at UTC+1, whatever the hour in UTC.
  m.tariff(kSelfPay, "SVC-FAM", 350000, "2026-03-05");
  // 22:59 UTC is 23:59 local on 4 March, so the price of 300000 still holds. One minute later it
  // is midnight on 5 March and the new tariff of 350000 applies.
  m.clock.set(parseTime("2026-03-04T22:59:00.000Z"));
  EXPECT_EQ(cards.prices()["family"], 300000);
  m.clock.set(parseTime("2026-03-04T23:00:00.000Z"));
  EXPECT_EQ(cards.prices()["family"], 350000);
}

TEST_F(CardTest, LatestCardReplacementsAndFamilies) {
  standardFees(6);
  EXPECT_TRUE(cards.unpaidAmong({}).empty());
  const CardRegistration head = withCard("Okafor", "Ngozi", {"family"});
  const std::string h = head.patient.patientId, familyId = head.events[1].payload()["card_id"];
  const std::string a = withCard("Okafor", "Ada", {"family_member", familyId}).patient.patientId;
  const std::string b = withCard("Okafor", "Obi", {"family_member", familyId}).patient.patientId;
  // Answers for the head alone. A member gets nothing, although the member's card belongs to the
  // same family.
  EXPECT_EQ(cards.familyOfHead(h), familyId);
  EXPECT_FALSE(cards.familyOfHead(a));

  // The head's replacement keeps the family and adds nobody; it is charged.
  const std::vector<EventEnvelope> replaced = cards.replace(h, kClerk);
  // No patient is registered here, so the card comes first in the list instead of second.
  EXPECT_EQ(typesOf(replaced), (std::vector<std::string>{"patient.card_issued", "billing.card_fee_charged",
                                                          "ledger.journal_posted"}));
  // cardOf returns the latest card, now the replacement, while the family id still points to the
  // head's first card.
  const CardState now = *cards.cardOf(h);
  EXPECT_EQ(now.card.kind, "replacement");
  EXPECT_EQ(now.card.familyId, familyId);
  // The head now holds two cards but is listed once, still in first place.
  EXPECT_EQ(now.members, (std::vector<std::string>{h, a, b}));
  EXPECT_EQ(cards.family(familyId)->head, h);
  // A member's replacement stays in the family.
  cards.replace(b, kClerk);
  EXPECT_EQ(cards.cardOf(b)->card.familyId, familyId);
  EXPECT_EQ(cards.family(familyId)->members, (std::vector<std::string>{h, a, b}));

  // Without a replacement service the replacement is free.
  fees({{"personal_service_id", "SVC-CARD"}, {"family_service_id", "SVC-FAM"}});
  // This fee set names no replacement service, so the card is issued with no charge at all and
  // counts as paid.
  EXPECT_EQ(typesOf(cards.replace(a, kClerk)), (std::vector<std::string>{"patient.card_issued"}));
  EXPECT_TRUE(cards.cardOf(a)->paid);

  // Registered through the registry directly, which issues no card, so there is nothing to
  // replace.
  const std::string old = registry.registerPatient(validForm("Eze", "Uche"), kClerk).patientId;
  EXPECT_EQ(cardRefusalOf([&] { cards.replace(old, kClerk); }),
            "This patient has no card to replace. Old patients registered before cards were charged keep their old "
            "card.");
  EXPECT_FALSE(cards.cardOf(old));
}

TEST_F(CardTest, TheProjectorFoldsEachEventOnceWhateverTheOrder) {
  test::Author portal("PORTAL-2");
  // The payloads are cut down on purpose: the card gives no kind, family or issuer. The payments
  // go paid on R-1, reversed on R-1, then paid on R-2.
  const std::vector<EventEnvelope> log = {
      portal.sign("catalog.card_fees_set", "fees",
                  {{"personal_service_id", "SVC-CARD"}, {"replacement_service_id", "SVC-REP"},
                   {"family_members_max", 4}}),
      portal.sign("patient.card_issued", "P-9", {{"card_id", "C-9"}, {"patient_id", "P-9"}, {"charge_id", "CH-9"}}),
      portal.sign("patient.card_paid", "P-9", {{"card_id", "C-9"}, {"receipt_id", "R-1"}}),
      portal.sign("patient.card_payment_reversed", "P-9", {{"card_id", "C-9"}, {"receipt_id", "R-1"}}),
      portal.sign("patient.card_paid", "P-9", {{"card_id", "C-9"}, {"receipt_id", "R-2"}}),
  };
  // Replays the log in different orders and expects the same rows in the three tables, so a
  // payment may arrive before the card it belongs to.
  test::expectSameInEveryOrder(
      test::ReplayDevice{*m.db, *m.runner, *m.store, {"cards"}}, log,
      std::vector<std::string>{"patient_cards", "card_fees", "card_payments"});

  // Applied twice over, one row each; what the payloads leave out.
  CardsProjector& projector = static_cast<CardsProjector&>(m.projector("cards"));
  // No device signs a 4.0; the portal's JSON may still carry one.
  Json loose = log[0].toJson();
  // Changes the number alone, from 4 to 4.0, in a copy of the signed fee event.
  loose["payload"]["family_members_max"] = 4.0;
  const EventEnvelope looseFees = EventEnvelope::fromJson(loose);
  m.db->transaction([&] {
    for (const EventEnvelope& e : log) projector.apply(*m.db, e);
    projector.apply(*m.db, looseFees);
    projector.apply(*m.db, looseFees);
  });
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM patient_cards"), 1);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM card_fees"), 1);
  // Each paid or reversed event keeps its own row, two for R-1 and one for R-2, and applying the
  // log again adds none.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM card_payments"), 3);
  // The loose copy was applied last and its limit was not accepted, so the fallback of 6 is stored
  // instead of the signed event's 4.
  EXPECT_EQ(m.scalar("SELECT family_members_max FROM card_fees"), 6);  // 4.0 is not a whole number
  // The kind falls back to personal, and the issuer is filled in although the payload does not
  // carry one.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM patient_cards WHERE kind = 'personal' AND issued_by = 'ADMIN-1'"), 1);
  // Paid on R-2 though the card's charge is not on this device.
  EXPECT_TRUE(cards.cardOf("P-9")->paid);
  EXPECT_EQ(cards.cardOf("P-9")->priceKobo, 0);
  // A later fee event takes over the single row: its limit of 4 replaces the 6, and the
  // replacement service it leaves out becomes NULL.
  m.fromPortal("catalog.card_fees_set", "fees", {{"personal_service_id", "SVC-CARD"}, {"family_members_max", 4}});
  EXPECT_EQ(m.scalar("SELECT family_members_max FROM card_fees"), 4);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM card_fees WHERE replacement_service_id IS NULL"), 1);
  projector.reset(*m.db);
  // Counts cannot be negative, so a sum of 0 means that all three tables are empty.
  EXPECT_EQ(m.scalar("SELECT (SELECT COUNT(*) FROM patient_cards) + (SELECT COUNT(*) FROM card_fees) + "
                     "(SELECT COUNT(*) FROM card_payments)"),
            0);
}

}  // namespace
}  // namespace morvanta
