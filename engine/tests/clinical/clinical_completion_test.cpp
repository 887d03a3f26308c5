/*
 * Checks how a visit's consultation service is chosen and priced, and what completing a
 * consultation writes or refuses. The first tests build a small catalogue on a fresh device and
 * ask the clinical service directly; the later ones go through completeConsultation and count
 * charges, events and visit states. Completion depends on the choice of service, since a visit
 * with a priced consultation needs a note and gets a charge, while one without needs neither.
 */
#include <gtest/gtest.h>

#include "clinical_fixture.h"

namespace morvanta::test {
namespace {

TEST(ConsultationService, IsChosenByDepartmentThenLowestPrice) {
  struct Case {
    std::string name;
    std::function<void(ClinicalDevice&)> catalogue;
    std::string expected;  // "" for none
    // Kept apart from the expected service because a service can be chosen and still have no price
    // to bill, as S-A has in two of the cases.
    bool billable;
  };
  const std::vector<Case> cases = {
      {"the department's own over a cheaper other",
       [](ClinicalDevice& d) {
         d.m.schedule(kSelfPay, "Self pay", "self_pay");
         d.consultation("S-ENT", "ENT consultation", "ENT", 1000);
         // The department is written in lower case and must still match the visit's GOPD. It wins
         // at 5000 over 1000 because the department is settled before prices are compared.
         d.consultation("S-GOPD", "GOPD consultation", "gopd", 5000);
       },
       "S-GOPD", true},
      {"the lower of 5000 and 3000",
       [](ClinicalDevice& d) {
         d.m.schedule(kSelfPay, "Self pay", "self_pay");
         d.consultation("S-A", "A consultation", "GOPD", 5000);
         d.consultation("S-B", "B consultation", "GOPD", 3000);
       },
       "S-B", true},
      {"the earlier name on an equal price",
       [](ClinicalDevice& d) {
         d.m.schedule(kSelfPay, "Self pay", "self_pay");
         d.consultation("S-Z", "Z consultation", "GOPD", 4000);
         // Added after S-Z but earlier by name, so neither the order of adding nor the price of
         // 4000 can explain the choice.
         d.consultation("S-Y", "Y consultation", "GOPD", 4000);
       },
       "S-Y", true},
      {"the department's unpriced services over a priced other",
       [](ClinicalDevice& d) {
         d.m.schedule(kSelfPay, "Self pay", "self_pay");
         d.consultation("S-ENT", "ENT consultation", "ENT", 1000);
         // A price of 0 counts the same as no price at all: S-B gets no advantage over the
         // unpriced S-A, the name decides, and the visit is not billable.
         d.consultation("S-B", "B consultation", "GOPD", 0);
         d.consultation("S-A", "A consultation", "GOPD");
       },
       "S-A", false},
      {"every consultation service when none is the department's",
       [](ClinicalDevice& d) {
         d.m.schedule(kSelfPay, "Self pay", "self_pay");
         // Neither a service without a department nor the ENT one belongs to GOPD, so both stay in
         // the running and 2000 beats 3000.
         d.consultation("S-ANY", "Any consultation", std::nullopt, 3000);
         d.consultation("S-ENT", "ENT consultation", "ENT", 2000);
       },
       "S-ENT", true},
      {"no self-pay schedule to price on",
       [](ClinicalDevice& d) {
         d.m.schedule("SCH-HMO", "Scheme", "hmo");
         // The 2000 sits on the scheme's schedule, which the visit is not on. The service is still
         // found, but without a price for this visit.
         d.consultation("S-A", "A consultation", "GOPD", 2000, "SCH-HMO");
       },
       "S-A", false},
      {"the first self-pay schedule by name",
       [](ClinicalDevice& d) {
         d.m.schedule("SCH-SELF", "Self pay", "self_pay");
         // "A self pay" sorts before "Self pay", so prices are read from SCH-AAA. S-A is priced
         // only on the other schedule and counts as unpriced, so S-B wins at 2500 although 2000 is
         // lower.
         d.m.schedule("SCH-AAA", "A self pay", "self_pay");
         d.consultation("S-A", "A consultation", "GOPD", 2000, "SCH-SELF");
         d.consultation("S-B", "B consultation", "GOPD", 2500, "SCH-AAA");
       },
       "S-B", true},
      {"services of other modules only",
       [](ClinicalDevice& d) {
         d.m.schedule("SCH-SELF", "Self pay", "self_pay");
         d.m.service("S-LAB", "Lab", "laboratory");
         // The service has a price on the self-pay schedule, so only its module can keep it from
         // being chosen.
         d.m.tariff("SCH-SELF", "S-LAB", 1000, "2026-02-01");
       },
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalDevice d;
    c.catalogue(d);
    d.m.patient("P-1");
    d.m.visit("V-1", "P-1");
    const Visit visit = d.clinical.visitRow("V-1");
    const std::optional<CatalogService> chosen = d.clinical.consultationServiceFor(visit);
    EXPECT_EQ(chosen ? chosen->serviceId : "", c.expected);
    EXPECT_EQ(d.clinical.isBillable(visit), c.billable);
  }
}

TEST(ConsultationService, IsPricedOnTheFacilityDay) {
  ClinicalDevice d;
  d.m.schedule(kSelfPay, "Self pay", "self_pay");
  d.consultation("S-A", "A consultation", "GOPD", 2000);
  // A second price for the same service that starts on 5 March; until then the 2000 applies.
  d.m.tariff(kSelfPay, "S-A", 2600, "2026-03-05");
  d.m.patient("P-1");
  d.m.visit("V-1", "P-1");
  d.m.clock.set(parseTime("2026-03-04T23:30:00.000Z"));
  const Visit visit = d.clinical.visitRow("V-1");
  EXPECT_EQ(d.clinical.priceOf("S-A", visit), 2600);  // already the 5th at UTC+1
  // The clock has not moved: changing the offset alone puts the facility back on 4 March, and so
  // back to the older price.
  d.clinical.setUtcOffsetMinutes(0);
  EXPECT_EQ(d.clinical.priceOf("S-A", visit), 2000);
  // An unknown service gives no price, which is different from a price of 0.
  EXPECT_EQ(d.clinical.priceOf("S-NONE", visit), std::nullopt);
}

struct CompletionTest : ClinicalTest {
  // Counts charges on V-1 only, and leaves out cancelled ones, since these do not stop a new
  // charge from being raised.
  std::int64_t consultationCharges() {
    return m.scalar("SELECT COUNT(*) FROM charges WHERE visit_id = 'V-1' AND service_id = 'SVC-CONS' "
                    "AND status <> 'cancelled'");
  }
};

TEST_F(CompletionTest, RefusesBeforeCharging) {
  // The visit is already closed, with an outcome other than the one asked for, so the refusal must
  // name the state it is in.
  m.visit("V-DONE", "P-1", std::nullopt, "referred");
  EXPECT_EQ(refusal([&] { clinical.completeConsultation("V-1", kDoctor, "left"); }),
            "\"left\" is not an outcome of a consultation.");
  EXPECT_EQ(refusal([&] { clinical.completeConsultation("V-NOPE", kDoctor, "completed"); }),
            "That visit is not on this device yet.");
  EXPECT_EQ(refusal([&] { clinical.completeConsultation("V-DONE", kDoctor, "completed"); }),
            "This visit is already referred.");
  EXPECT_EQ(refusal([&] { clinical.completeConsultation("V-1", kDoctor, "completed"); }),
            "Write the consultation note, with its diagnosis, before completing a billable consultation. "
            "[note: Write the note first.]");
  // Checked after all four refusals, so none of them may have raised a charge before refusing.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM charges"), 0);
}

// The stay's own visit takes the ward round's notes and prescriptions; it
// closes with the discharge, so completing it here would end the drug chart
// mid-stay and bill a consultation on the ward.
TEST_F(CompletionTest, AnAdmissionsVisitClosesOnlyWithTheDischarge) {
  m.visit("V-IPD", "P-1");
  // The helper makes an ordinary visit, and this turns it into an admission's visit directly in
  // the table.
  m.db->prepare("UPDATE visits SET type = 'admission', department_code = 'IPD', status = 'registered' "
                "WHERE visit_id = 'V-IPD'")
      .run();
  // With a note in place, a missing note cannot be the reason for the refusal below.
  note("V-IPD", {{"B54", "", true}});
  EXPECT_EQ(refusal([&] { clinical.completeConsultation("V-IPD", kDoctor, "completed"); }),
            "An admission's visit closes when the patient is discharged, on the ward chart.");
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM charges WHERE visit_id = 'V-IPD'"), 0);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM visits WHERE visit_id = 'V-IPD' AND status = 'registered'"), 1);
}

TEST_F(CompletionTest, ChargesOnceCausedByTheLatestNoteThenCompletes) {
  note("V-1", {{"B54", "", true}});
  // Separates the two notes in time, so that one of them is clearly the latest.
  m.clock.advance(std::chrono::minutes(5));
  const WrittenNote latest = note("V-1", {{"B54", "", true}});

  const CompletedConsultation done = clinical.completeConsultation("V-1", kDoctor, "admitted");
  ASSERT_TRUE(done.charge);
  EXPECT_EQ(done.charge->priceKobo, 500000);
  // The charge points back to the second note, not the first, so the bill can be traced to what
  // was last written.
  EXPECT_EQ(done.events.front().causationId(), latest.events[0].eventId());
  EXPECT_EQ(done.events.back().eventType(), "visit.completed");
  // The result lists the charge's events first and then exactly one more, the completion.
  EXPECT_EQ(done.events.size(), done.charge->events.size() + 1);
  EXPECT_EQ(clinical.visitRow("V-1").status, "admitted");

  // A second attempt with a different outcome is refused as well, and the count below shows that
  // it added no charge.
  EXPECT_EQ(refusal([&] { clinical.completeConsultation("V-1", kDoctor, "completed"); }),
            "This visit is already admitted.");
  EXPECT_EQ(consultationCharges(), 1);
}

TEST_F(CompletionTest, AChargeAlreadyOnTheVisitIsNotRaisedAgainUnlessCancelled) {
  note("V-1", {{"B54", "", true}});
  m.visit("V-2", "P-1");
  note("V-2", {{"B54", "", true}});
  m.billing.raiseCharge("V-1", "SVC-CONS", kCashier);
  const RaisedCharge cancelled = m.billing.raiseCharge("V-2", "SVC-CONS", kCashier);
  // Leaves V-2 with a cancelled charge only, against V-1 with one still standing. Both visits have
  // a note, so the charge is the only difference that matters.
  m.billing.cancelCharge(cancelled.chargeId, kCashier, "Raised twice");

  const CompletedConsultation first = clinical.completeConsultation("V-1", kDoctor, "completed");
  EXPECT_FALSE(first.charge);
  EXPECT_EQ(typesOf(first.events), (std::vector<std::string>{"visit.completed"}));
  EXPECT_EQ(consultationCharges(), 1);

  EXPECT_TRUE(clinical.completeConsultation("V-2", kDoctor, "completed").charge);
  // The cancelled charge stays as it was and the completion adds a new one beside it, so exactly
  // one is open.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM charges WHERE visit_id = 'V-2' AND status = 'open'"), 1);
}

TEST_F(CompletionTest, AVisitThatIsNotBillableCompletesWithoutANoteOrCharge) {
  // The consultation has no price on this schedule, so the visit is not billable. That is why no
  // note is written here, although V-1 above is refused without one.
  m.schedule("SCH-STAFF", "Staff", "staff");
  m.visit("V-FREE", "P-1", std::string("SCH-STAFF"));
  const CompletedConsultation done = clinical.completeConsultation("V-FREE", kDoctor, "completed");
  EXPECT_FALSE(done.charge);
  EXPECT_EQ(typesOf(done.events), (std::vector<std::string>{"visit.completed"}));
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM charges"), 0);
}

TEST(ConsultationCompletion, ABillingRefusalUndoesTheWholeCompletion) {
  ClinicalDevice d;
  d.m.schedule(kSelfPay, "Self pay", "self_pay");
  d.consultation("S-A", "A consultation", "GOPD");
  // The only price starts on 5 March, so whether the service can be billed depends on which day
  // each side thinks it is.
  d.m.tariff(kSelfPay, "S-A", 2000, "2026-03-05");
  d.code("B54", "Unspecified malaria");
  d.m.patient("P-1");
  d.m.visit("V-1", "P-1");
  // The 5th has begun here, not yet where billing prices: no tariff there.
  d.m.clock.set(parseTime("2026-03-04T23:30:00.000Z"));
  // Billing now reckons in UTC and is still on 4 March, while the clinical service stays at UTC+1
  // and is on the 5th. Clinical finds a price and goes on to charge; billing finds none and
  // refuses.
  d.m.billing.applySettings(Json{{"utc_offset_minutes", 0}});
  // Without a note the clinical service would refuse first and billing would never be asked.
  d.clinical.writeNote("V-1", kDoctor, {{"B54", "", true}}, std::nullopt, NoteSections{"Fever", "", "", "", ""},
                       std::nullopt);
  // Counted after the note is written, so the comparison below covers only what the completion
  // itself tried to write.
  const std::int64_t events = d.m.scalar("SELECT COUNT(*) FROM events");
  EXPECT_THROW(d.clinical.completeConsultation("V-1", kDoctor, "completed"), BillingRefused);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events"), events);
  EXPECT_EQ(d.clinical.visitRow("V-1").status, "open");
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), 0);
  expectMoneyInvariants(d.m);
}

}  // namespace
}  // namespace morvanta::test
