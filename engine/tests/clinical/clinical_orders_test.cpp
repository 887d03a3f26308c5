/*
 * Raises and cancels orders of every kind and checks the events, the stored rows and the charges
 * that follow. An order starts with clinical.order_raised; a charge comes next if a billed service
 * was named, and the department's request or the prescription comes last, sharing the order's id.
 * The tests lean on that sequence by reading the first event for the order and the last for the
 * department. Others cover refusals and their order, allergy and duplicate warnings, the cleaning
 * of details, and a billing refusal that must undo the whole order.
 */
#include <gtest/gtest.h>

#include "clinical_fixture.h"
#include "core/json.h"

namespace morvanta::test {
namespace {

// Adds what orders refer to: priced services, one service without a price, the catalogue entries
// that tie a service to a lab test or an imaging study, and drugs that are ordinary, controlled or
// out of use.
struct OrdersTest : ClinicalTest {
  void SetUp() override {
    ClinicalTest::SetUp();
    // The final false reappears as pay_before being false on the imaging request.
    m.service("SVC-XRAY", "Chest X-ray service", "radiology", false);
    m.tariff(kSelfPay, "SVC-XRAY", 800000, "2026-02-01");
    m.service("SVC-SUTURE", "Suturing", "procedure");
    m.tariff(kSelfPay, "SVC-SUTURE", 300000, "2026-02-01");
    // No tariff follows, so an order for this service passes the clinical checks and is then
    // refused by billing.
    m.service("SVC-NOPRICE", "Unpriced test", "laboratory");
    // The service_id links the two catalogues: an order names SVC-FBC, and the request finds T-FBC
    // and its name through it.
    m.fromPortal("catalog.lab_test_upserted", "T-FBC",
                 {{"test_id", "T-FBC"}, {"service_id", "SVC-FBC"}, {"code", "FBC"}, {"name", "Full blood count"}});
    m.fromPortal("catalog.imaging_study_upserted", "ST-CXR",
                 {{"study_id", "ST-CXR"}, {"service_id", "SVC-XRAY"}, {"code", "CXR"}, {"name", "Chest X-ray PA"}});
    drug("D-AMOX", "Amoxicillin", "500 mg", "capsule");
    drug("D-MORPH", "Morphine", "10 mg", "injection", true);
    drug("D-OLD", "Chloroquine", "250 mg", "tablet", false, false);
  }

  // Every drug hangs on the same service, SVC-PCM; the tests tell them apart by id, name and
  // flags.
  void drug(const std::string& id, const std::string& name, const std::string& strength, const std::string& form,
            bool controlled = false, bool active = true) {
    m.fromPortal("catalog.drug_upserted", id,
                 {{"drug_id", id}, {"service_id", "SVC-PCM"}, {"generic_name", name}, {"strength", strength},
                  {"form", form}, {"controlled", controlled}, {"active", active}});
  }
  RaisedOrder order(OrderRequest request, const std::string& visitId = "V-1", const Actor& actor = kDoctor) {
    return clinical.raiseOrder(visitId, actor, request);
  }
  // The drug is free text with no formulary id, so the formulary checks do not apply on an
  // ordinary visit. The two empty places before the override are the drug id and the service id.
  static OrderRequest prescription(const std::string& drug, const std::optional<std::string>& override = std::nullopt) {
    return OrderRequest{"prescription", "routine", Json{{"drug", drug}, {"dose", "500 mg"}}, std::nullopt,
                        std::nullopt, override};
  }
  // Changes rows directly, past the services and their events, so use it just for states a test
  // needs to start from.
  void sql(const std::string& text) { m.db->prepare(text).run(); }
};

TEST_F(OrdersTest, EachKindAppendsItsEventsUnderOneId) {
  struct Case {
    std::string name;
    OrderRequest request;
    std::vector<std::string> types;
  };
  // "(charge)" stands for the charge's own events.
  const std::vector<std::string> charge = {"(charge)"};
  // Takes the first list by value, so it can be extended and returned without touching the
  // caller's.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b, const std::vector<std::string>& c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
  };
  // Lab and imaging orders notify their department with or without a service. A procedure brings a
  // charge but no department request, and the last four kinds append the order event alone.
  const std::vector<Case> cases = {
      {"lab with a service", {"lab", "urgent", Json::object(), std::nullopt, "SVC-FBC"},
       with({"clinical.order_raised"}, charge, {"lab.requested"})},
      {"lab without a service", {"lab", "routine", Json{{"notes", "Malaria RDT"}}},
       {"clinical.order_raised", "lab.requested"}},
      {"imaging with a service", {"imaging", "routine", Json::object(), std::nullopt, "SVC-XRAY"},
       with({"clinical.order_raised"}, charge, {"radiology.requested"})},
      {"procedure with a service", {"procedure", "routine", Json{{"notes", "Wound"}}, std::nullopt, "SVC-SUTURE"},
       with({"clinical.order_raised"}, charge, {})},
      {"prescription", prescription("Paracetamol 1 g"), {"clinical.order_raised", "prescription.issued"}},
      {"admission", {"admission", "urgent", Json{{"reason", "Severe malaria"}}}, {"clinical.order_raised"}},
      {"referral", {"referral", "routine", Json{{"to", "UCH Ibadan"}, {"reason", "Surgery"}}},
       {"clinical.order_raised"}},
      {"follow-up", {"follow_up", "routine", Json{{"on", "2026-03-18"}}}, {"clinical.order_raised"}},
      {"nursing", {"nursing", "routine", Json{{"instruction", "Tepid sponging"}}}, {"clinical.order_raised"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderRequest request = c.request;
    // Set on a copy, since the table is const. The id stands for the note an order came from, and
    // only the order event should carry it as its cause.
    request.causationId = "EV-NOTE";
    const RaisedOrder raised = order(request);
    std::vector<std::string> expected;
    for (const std::string& t : c.types) {
      // The marker is replaced by whatever events the charge reports, so the table does not depend
      // on billing's own event types. If a charge were missing, the marker would add nothing here,
      // and the comparison of charge and service further down would fail instead.
      if (t != "(charge)") {
        expected.push_back(t);
      } else if (raised.charge) {
        for (const std::string& ct : typesOf(raised.charge->events)) expected.push_back(ct);
      }
    }
    // An assertion that stops the test, because the lines below index into these events.
    ASSERT_EQ(typesOf(raised.events), expected);
    const EventEnvelope& first = raised.events.front();
    const std::string orderId = first.aggregateId();
    EXPECT_EQ(first.aggregateType(), "order");
    EXPECT_EQ(first.causationId(), "EV-NOTE");
    EXPECT_EQ(first.correlationId(), "V-1");
    EXPECT_EQ(first.payload()["order_id"], orderId);
    // Urgency is left out of the order event, though the lab request carries it.
    EXPECT_FALSE(first.payload().contains("urgency"));
    // A missing service is written as an explicit null, so the key is there for readers either
    // way.
    EXPECT_EQ(first.payload()["service_id"], request.serviceId ? Json(*request.serviceId) : Json(nullptr));
    EXPECT_EQ(raised.charge.has_value(), request.serviceId.has_value());
    // Starts at 1 to pass over the order event. Charge events match neither test on the type and
    // are skipped, as they have ids of their own.
    for (std::size_t i = 1; i < raised.events.size(); ++i) {
      const EventEnvelope& e = raised.events[i];
      if (e.eventType() == "prescription.issued" || e.eventType().ends_with(".requested")) {
        EXPECT_EQ(e.aggregateId(), orderId) << e.eventType();
        EXPECT_EQ(e.causationId(), first.eventId()) << e.eventType();
        EXPECT_EQ(e.correlationId(), "V-1") << e.eventType();
      }
    }
    if (raised.charge) {
      // The charge hangs on the order event, not on the note that caused the order. Earlier cases
      // leave charges on the same visit, so the newest is taken from the back.
      EXPECT_EQ(m.billing.chargesOf("V-1").back().causationId, first.eventId());
    }
    const std::vector<ClinicalOrder> rows = clinical.ordersOfVisit("V-1");
    ASSERT_FALSE(rows.empty());
    // Orders from earlier cases stay on V-1, so the one just raised has to be last in the list.
    EXPECT_EQ(rows.back().orderId, orderId);
    EXPECT_EQ(rows.back().status, "raised");
  }
}

TEST_F(OrdersTest, DepartmentRequestsCarryTheCatalogueAndTheCharge) {
  // The notes are padded to show trimming, and "urgent" must reach the department even though the
  // order event omits it.
  const RaisedOrder lab = order({"lab", "urgent", Json{{"notes", "  fasting  "}}, std::nullopt, "SVC-FBC"});
  const Json& p = lab.events.back().payload();
  EXPECT_EQ(p["request_id"], lab.events.front().aggregateId());
  EXPECT_EQ(p["test_id"], "T-FBC");
  EXPECT_EQ(p["test"], "Full blood count");
  EXPECT_EQ(p["notes"], "fasting");
  EXPECT_EQ(p["urgency"], "urgent");
  // The request repeats the charge's id and amount, so the department can see what is owed without
  // asking billing.
  EXPECT_EQ(p["charge_id"], lab.charge->chargeId);
  EXPECT_EQ(p["amount_kobo"], 250000);
  EXPECT_EQ(p["pay_before"], true);
  EXPECT_EQ(p["covered"], false);
  // V-1 was opened without naming a schedule, and the request passes that on as null instead of
  // filling in the self-pay schedule.
  EXPECT_EQ(p["tariff_schedule_id"], nullptr);
  EXPECT_EQ(p["requested_by"], kDoctor.userId);
  // The stored request is checked as well as the event, since the amount has to arrive in the
  // table too.
  EXPECT_EQ(m.scalar("SELECT amount_kobo FROM lab_requests WHERE request_id = '" +
                     lab.events.front().aggregateId() + "'"),
            250000);

  const RaisedOrder xray = order({"imaging", "routine", Json::object(), std::nullopt, "SVC-XRAY"});
  const Json& x = xray.events.back().payload();
  EXPECT_EQ(x["study_id"], "ST-CXR");
  EXPECT_EQ(x["study"], "Chest X-ray PA");
  EXPECT_EQ(x["pay_before"], false);
  EXPECT_EQ(x["amount_kobo"], 800000);
  // Imaging uses study and study_id where the lab uses test and test_id; neither borrows the
  // other's keys.
  EXPECT_FALSE(x.contains("test"));

  // Without a service: no charge, the notes or the kind's own words, clipped.
  struct Case {
    std::string kind;
    Json detail;
    std::string name;
  };
  const std::string longNote(250, 'x');
  // Blank notes count as none, so three spaces fall back to "Imaging". Notes of 250 characters are
  // cut to the first 200.
  const std::vector<Case> cases = {
      {"lab", Json::object(), "Laboratory test"},
      {"lab", Json{{"notes", "Malaria RDT"}}, "Malaria RDT"},
      {"imaging", Json{{"notes", "   "}}, "Imaging"},
      {"imaging", Json{{"notes", longNote}}, std::string(200, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RaisedOrder raised = order({c.kind, "routine", c.detail});
    EXPECT_FALSE(raised.charge);
    const Json& r = raised.events.back().payload();
    EXPECT_EQ(r[c.kind == "lab" ? "test" : "study"], c.name);
    EXPECT_EQ(r["charge_id"], nullptr);
    EXPECT_EQ(r["amount_kobo"], 0);
    // With nothing to pay, pay_before still reads true, so it must be read together with the
    // amount.
    EXPECT_EQ(r["pay_before"], true);
    EXPECT_EQ(r["service_id"], nullptr);
  }
}

// Two separate routes lead to covered: the kind of the visit's tariff schedule, or a scheme id on
// the visit. Each is tried without the other, and V-1, which has neither, gives false.
TEST_F(OrdersTest, CoveredFollowsTheSchemeOrTheScheduleKind) {
  m.schedule("SCH-NHIA", "NHIA", "nhia");
  m.tariff("SCH-NHIA", "SVC-FBC", 150000, "2026-02-01");
  m.visit("V-NHIA", "P-1", "SCH-NHIA");
  m.visit("V-HMO", "P-1");
  // Only the scheme is set; the visit keeps having no schedule, so the scheme alone must be
  // enough.
  sql("UPDATE visits SET hmo_scheme_id = 'HMO-1' WHERE visit_id = 'V-HMO'");
  const Json nhia = order({"lab", "routine", Json::object(), std::nullopt, "SVC-FBC"}, "V-NHIA").events.back().payload();
  EXPECT_EQ(nhia["covered"], true);
  EXPECT_EQ(nhia["tariff_schedule_id"], "SCH-NHIA");
  EXPECT_EQ(nhia["hmo_scheme_id"], nullptr);
  // The amount follows the visit's schedule: 150000 here, against 250000 for the same service on
  // self-pay.
  EXPECT_EQ(nhia["amount_kobo"], 150000);
  // No service is ordered, so covered is worked out from the visit and does not need a charge.
  const Json hmo = order({"lab", "routine"}, "V-HMO").events.back().payload();
  EXPECT_EQ(hmo["covered"], true);
  EXPECT_EQ(hmo["hmo_scheme_id"], "HMO-1");
  EXPECT_EQ(order({"lab", "routine"}).events.back().payload()["covered"], false);
}

TEST_F(OrdersTest, RefusalsComeInTheOrderOfTheChecks) {
  m.staff("U-NURSE", "Nurse Ife", {});  // a staff record without an MDCN number
  const Actor nurse{"U-NURSE", "nurse"};
  // Recorded before the table runs, so the amoxicillin rows meet an active allergy. The nurse's
  // row matches it too, but stops earlier at the missing registration number.
  clinical.recordAllergy("P-1", kDoctor, {"Amoxicillin", "severe", "Rash"});
  m.visit("V-DONE", "P-1", std::nullopt, "completed");
  m.visit("V-TELE", "P-1");
  sql("UPDATE visits SET type = 'telemedicine' WHERE visit_id = 'V-TELE'");
  struct Case {
    std::string name;
    OrderRequest request;
    std::string visitId;
    Actor actor;
    std::string expected;
  };
  // The first row breaks three rules at once, with an unknown kind, a bad urgency and a closed
  // visit, and only the kind is reported. The next row mends the kind and gets the urgency, and
  // the third mends both and gets the visit. An override of blanks counts as no reason at all.
  const std::vector<Case> cases = {
      {"unknown kind", {"x-ray", "sometime"}, "V-DONE", kDoctor, "\"x-ray\" is not a kind of order."},
      {"bad urgency", {"lab", "stat"}, "V-DONE", kDoctor, "An order is routine or urgent."},
      {"closed visit", {"lab", "routine"}, "V-DONE", kDoctor, "This visit is already completed."},
      {"missing visit", {"lab", "routine"}, "V-NONE", kDoctor, "That visit is not on this device yet."},
      {"no drug", {"prescription", "routine", Json{{"drug", " "}, {"dose", "1 g"}}}, "V-1", kDoctor,
       "Name the drug. [drug: Name the drug.]"},
      {"no MDCN number, before the allergy", prescription("Amoxicillin"), "V-1", nurse,
       "Prescribing needs a registration number on your staff record. Ask the administrator to add your MDCN number "
       "in the portal."},
      {"allergy without a reason", prescription("amoxicillin 500 mg", "  "), "V-1", kDoctor,
       "Amoxicillin is a recorded allergy (severe, Rash) and amoxicillin 500 mg matches it. Give an override reason "
       "to prescribe anyway; it is recorded on the order. [override_reason: Give the reason for prescribing despite "
       "the allergy.]"},
      {"service not here", {"procedure", "routine", Json::object(), std::nullopt, "SVC-GONE"}, "V-1", kDoctor,
       "That service is not in the catalogue on this device yet. Sync, then try again."},
      {"referral without to", {"referral", "routine", Json{{"reason", "Surgery"}}}, "V-1", kDoctor,
       "Say where the patient is referred to. [to: Name the facility or clinician.]"},
      {"referral without reason", {"referral", "routine", Json{{"to", "UCH"}}}, "V-1", kDoctor,
       "Give the reason for the referral. [reason: Give a reason.]"},
      {"follow-up not a date", {"follow_up", "routine", Json{{"on", "18/03/2026"}}}, "V-1", kDoctor,
       "Enter the follow-up date as a date. [on: YYYY-MM-DD.]"},
      {"follow-up without a date", {"follow_up", "routine"}, "V-1", kDoctor,
       "Enter the follow-up date as a date. [on: YYYY-MM-DD.]"},
      {"nursing without instruction", {"nursing", "routine", Json{{"instruction", ""}}}, "V-1", kDoctor,
       "Write the instruction. [instruction: Write the instruction.]"},
      {"admission without reason", {"admission", "urgent"}, "V-1", kDoctor,
       "Give the reason for the admission. [reason: Give a reason.]"},
      {"drug not in the formulary", {"prescription", "routine", Json{{"drug", "Zinc"}}, "D-NONE"}, "V-1", kDoctor,
       "That drug is not in the formulary on this device yet. Sync, then try again."},
      {"drug no longer in use", {"prescription", "routine", Json{{"drug", "Chloroquine"}}, "D-OLD"}, "V-1", kDoctor,
       "Chloroquine 250 mg tablets is no longer in use. Choose another."},
      {"remote without a formulary drug", {"prescription", "routine", Json{{"drug", "Zinc"}}}, "V-TELE", kDoctor,
       "On a remote consultation, choose the drug from the formulary. [drug: Choose from the formulary.]"},
      {"remote controlled drug", {"prescription", "routine", Json{{"drug", "Morphine"}}, "D-MORPH"}, "V-TELE",
       kDoctor,
       "Morphine 10 mg injection is a controlled drug and cannot be prescribed on a remote consultation. Ask the "
       "patient to come in."},
  };
  // Taken after the allergy and the visits are set up, so their own events do not count.
  const std::int64_t before = m.store->ownMaxSeq();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal([&] { clinical.raiseOrder(c.visitId, c.actor, c.request); }), c.expected);
  }
  // An unchanged sequence means that no refused order appended an event of any type; the count
  // below says the same for the table.
  EXPECT_EQ(m.store->ownMaxSeq(), before);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM orders"), 0);

  // The system actor has no staff record and may prescribe; a lab order
  // ignores a drug id; any service given for a billed kind may be inactive.
  EXPECT_NO_THROW(order(prescription("Zinc"), "V-1", Actor::system()));
  // D-NONE would be refused on a prescription, so passing here shows that the formulary is not
  // consulted for a lab order.
  EXPECT_NO_THROW(order({"lab", "routine", Json::object(), "D-NONE"}));
  // The counterpart to the two remote refusals: an active formulary drug that is not controlled
  // can be prescribed on V-TELE, and its id reaches the prescription.
  EXPECT_EQ(order({"prescription", "routine", Json{{"drug", "Amoxil"}}, "D-AMOX"}, "V-TELE")
                .events[1]
                .payload()["drug_id"],
            "D-AMOX");
}

TEST_F(OrdersTest, AnAllergyOverrideIsRecordedAndWarned) {
  // No reaction is given, so the refusal shows "(moderate)", where the earlier test had "(severe,
  // Rash)".
  clinical.recordAllergy("P-1", kDoctor, {"Penicillins", "moderate"});
  clinical.recordAllergy("P-1", kDoctor, {"Sulfa", "mild"});
  clinical.resolveAllergy("P-1", kDoctor, {"Sulfa", "Tolerated since"});
  // Case is ignored, and the drug here is shorter than the recorded substance. In the refusals
  // test it was longer, "amoxicillin 500 mg" against "Amoxicillin", and that matched as well.
  EXPECT_EQ(refusal([&] { order(prescription("PENICILLIN")); }),
            "Penicillins is a recorded allergy (moderate) and PENICILLIN matches it. Give an override reason to "
            "prescribe anyway; it is recorded on the order. [override_reason: Give the reason for prescribing despite "
            "the allergy.]");
  // A resolved allergy does not count.
  EXPECT_TRUE(order(prescription("Sulfamethoxazole")).warnings.empty());

  // With a reason the order goes through and returns a warning instead of throwing. The drug and
  // the reason are both padded, and the reason is recorded trimmed.
  const RaisedOrder raised = order(prescription(" penicillin ", "  Only option, monitored  "));
  const Json override{{"substance", "Penicillins"}, {"reason", "Only option, monitored"}};
  EXPECT_EQ(raised.warnings, (std::vector<ClinicalWarning>{
                                 {"allergy_override",
                                  "Prescribed despite the recorded Penicillins allergy: Only option, monitored"}}));
  // The same override must appear in three places: inside the order's detail, at the top level of
  // the prescription, and in the detail read back from the stored order.
  EXPECT_EQ(raised.events[0].payload()["detail"]["allergy_override"], override);
  EXPECT_EQ(raised.events[1].payload()["allergy_override"], override);
  EXPECT_EQ(ClinicalService::detailOf(clinical.ordersOfVisit("V-1").back())["allergy_override"], override);
}

TEST_F(OrdersTest, DuplicateTherapyWarnsOnRaisedOrdersAndTheMedicationList) {
  // One entry has a dose and the other none, which decides whether the warning ends in "(500 mg)".
  clinical.recordMedication("P-1", kDoctor, {"Metformin", "500 mg"});
  clinical.recordMedication("P-1", kDoctor, {"Amlodipine"});
  const RaisedOrder first = order(prescription("Artemether-lumefantrine"));
  EXPECT_TRUE(first.warnings.empty());

  struct Case {
    std::string drug;
    std::string warning;  // "" for none
  };
  // Names are compared whole, ignoring case and outer spaces. "metformin" therefore matches the
  // list, but "Metformin 500 mg" does not, unlike the allergy check, which also accepts a partial
  // match. The warning repeats the name as typed, trimmed.
  const std::vector<Case> cases = {
      {"  ARTEMETHER-lumefantrine ",
       "ARTEMETHER-lumefantrine is already prescribed (order of 2026-03-04). Check for duplicate therapy."},
      {"metformin", "metformin is on the current medication list (500 mg). Check for duplicate therapy."},
      {"Amlodipine", "Amlodipine is on the current medication list. Check for duplicate therapy."},
      {"Metformin 500 mg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drug);
    const RaisedOrder raised = order(prescription(c.drug));
    if (c.warning.empty()) {
      EXPECT_TRUE(raised.warnings.empty());
    } else {
      EXPECT_EQ(raised.warnings, (std::vector<ClinicalWarning>{{"duplicate_therapy", c.warning}}));
    }
    // Each order is withdrawn before the next case, so that it cannot raise a warning there. The
    // very first prescription stays in place, because the first case has to find it.
    clinical.cancelOrder(raised.events.front().aggregateId(), kDoctor, "Test");
  }
  // A cancelled prescription does not count.
  clinical.cancelOrder(first.events.front().aggregateId(), kDoctor, "Wrong drug");
  EXPECT_TRUE(order(prescription("Artemether-lumefantrine")).warnings.empty());
}

TEST_F(OrdersTest, TheDateOfAnEarlierOrderIsItsUtcDate) {
  m.clock.set(parseTime("2026-03-04T23:30:00.000Z"));  // already the 5th at the facility
  order(prescription("Ciprofloxacin"));
  // 23:30 plus two hours is 01:30 UTC on the 5th, so the date in the message has to come from the
  // earlier order and not from the current time.
  m.clock.advance(std::chrono::hours(2));
  EXPECT_EQ(order(prescription("Ciprofloxacin")).warnings.front().message,
            "Ciprofloxacin is already prescribed (order of 2026-03-04). Check for duplicate therapy.");
}

TEST_F(OrdersTest, DetailIsCleanedAndThePrescriptionTakesItsValues) {
  // Each entry tries one rule: padded text is trimmed, blank text and null are dropped, numbers
  // and booleans keep their type, and a nested object is left as it is, inner spaces included.
  const RaisedOrder raised = order({"prescription", "routine",
                                    Json{{"drug", "  Paracetamol "},
                                         {"dose", " 1 g "},
                                         {"frequency", "   "},
                                         {"route", nullptr},
                                         {"duration_days", 5},
                                         {"quantity", 15},
                                         {"prn", true},
                                         {"extra", Json{{"a", " keep "}}}},
                                    "D-AMOX"});
  const Json expectedDetail{{"drug", "Paracetamol"},
                            {"dose", "1 g"},
                            {"duration_days", 5},
                            {"quantity", 15},
                            {"prn", true},
                            {"extra", Json{{"a", " keep "}}}};
  EXPECT_EQ(raised.events[0].payload()["detail"], expectedDetail);
  const Json& p = raised.events[1].payload();
  // The whole payload is compared, so an extra key would fail too. The dropped frequency and route
  // return as explicit nulls, while prn and extra stay behind in the order's detail.
  EXPECT_EQ(p, (Json{{"prescription_id", raised.events[0].aggregateId()},
                     {"visit_id", "V-1"},
                     {"patient_id", "P-1"},
                     {"drug_id", "D-AMOX"},
                     {"drug", "Paracetamol"},
                     {"dose", "1 g"},
                     {"frequency", nullptr},
                     {"route", nullptr},
                     {"duration_days", 5},
                     {"quantity", 15},
                     {"allergy_override", nullptr},
                     {"tariff_schedule_id", nullptr},
                     {"hmo_scheme_id", nullptr},
                     {"prescribed_by", kDoctor.userId}}));
  // The stored text must parse back to the same cleaned object that went into the event.
  EXPECT_EQ(ClinicalService::detailOf(clinical.ordersOfVisit("V-1").front()), expectedDetail);
}

TEST_F(OrdersTest, ABillingRefusalLeavesNothingBehind) {
  // Both baselines are taken first, because the setup has already appended events of its own.
  const std::int64_t seq = m.store->ownMaxSeq();
  const std::int64_t outbox = m.scalar("SELECT COUNT(*) FROM outbox");
  // The exception is billing's own type, not ClinicalRefused, so callers of raiseOrder have to
  // expect both.
  EXPECT_THROW(order({"lab", "routine", Json::object(), std::nullopt, "SVC-NOPRICE"}), BillingRefused);
  // The order event comes ahead of the charge in the normal sequence, so order, request, charge
  // and outbox entries must stand or fall together. One leftover would tell a department about an
  // order that does not exist.
  EXPECT_EQ(m.store->ownMaxSeq(), seq);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM outbox"), outbox);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM orders"), 0);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM lab_requests"), 0);
  EXPECT_TRUE(m.billing.chargesOf("V-1").empty());
}

TEST_F(OrdersTest, CancellingAppendsTheDepartmentsCancellationAndLeavesTheCharge) {
  struct Case {
    OrderRequest request;
    std::vector<std::string> types;
    std::string key;  // of the department's payload
  };
  // Lab, imaging and prescription orders each have a department that must be told. A nursing
  // instruction has none, so its cancellation is a single event.
  const std::vector<Case> cases = {
      {{"lab", "routine", Json::object(), std::nullopt, "SVC-FBC"},
       {"clinical.order_cancelled", "lab.cancelled"}, "request_id"},
      {{"imaging", "routine"}, {"clinical.order_cancelled", "radiology.cancelled"}, "request_id"},
      {prescription("Zinc"), {"clinical.order_cancelled", "prescription.cancelled"}, "prescription_id"},
      {{"nursing", "routine", Json{{"instruction", "Sponge"}}}, {"clinical.order_cancelled"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.kind);
    const std::string id = order(c.request).events.front().aggregateId();
    // Read after the order is raised, so the query below sees just what the cancellation appended.
    const std::int64_t seq = m.store->ownMaxSeq();
    const EventEnvelope cancelled = clinical.cancelOrder(id, kDoctor, "  Not needed  ");
    EXPECT_EQ(cancelled.payload(), (Json{{"order_id", id}, {"reason", "Not needed"}}));
    EXPECT_EQ(cancelled.correlationId(), "V-1");
    std::vector<std::string> types;
    // cancelOrder returns only the order's own event, so the department's event has to be looked
    // up in the store. The sequence is counted per device, which is why the device id is part of
    // the filter.
    Statement s = m.db->prepare(
        "SELECT event_type, causation_id FROM events WHERE device_id = ? AND device_seq > ? ORDER BY device_seq");
    s.bindAll(m.store->device().deviceId, seq);
    while (s.step()) {
      types.push_back(s.text(0));
      // The first row is the order's cancellation itself; whatever follows it must name it as the
      // cause.
      if (types.size() > 1) {
        EXPECT_EQ(s.text(1), cancelled.eventId());
      }
    }
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(rows::find<ClinicalOrder>(*m.db, id)->status, "cancelled");
    // A second cancellation is refused, so the department cannot be notified twice.
    EXPECT_EQ(refusal([&] { clinical.cancelOrder(id, kDoctor, "Again"); }), "That order is already cancelled.");
  }
  // The lab order's charge still stands.
  EXPECT_EQ(m.billing.chargesOf("V-1").front().status, "open");
  EXPECT_EQ(refusal([&] { clinical.cancelOrder("O-NONE", kDoctor, "Why"); }), "That order is not on this device yet.");
  // The same unknown order as above, but with a blank reason: the reason is reported, so it is
  // checked before the order is looked up.
  EXPECT_EQ(refusal([&] { clinical.cancelOrder("O-NONE", kDoctor, " "); }),
            "Give the reason for cancelling the order. [reason: Give a reason.]");
}

TEST_F(OrdersTest, ListsSkipPlaceholdersAndKeepTheirOrder) {
  m.visit("V-2", "P-1");
  const std::string a = order({"nursing", "routine", Json{{"instruction", "A"}}}).events[0].aggregateId();
  // A minute between orders gives a, b and c distinct times to be sorted by.
  m.clock.advance(std::chrono::minutes(1));
  const std::string b = order(prescription("Zinc"), "V-2").events[0].aggregateId();
  m.clock.advance(std::chrono::minutes(1));
  const std::string c = order({"nursing", "routine", Json{{"instruction", "C"}}}).events[0].aggregateId();
  // A row with no raising event, as a cancellation arriving ahead of its order might leave. It
  // belongs to both V-1 and P-1, so every list below would show it if placeholders were not
  // skipped.
  sql("INSERT INTO orders (order_id, visit_id, patient_id, kind, detail, status, raised_by, raised_at, "
      "raised_event_id, updated_at) VALUES ('O-PH', 'V-1', 'P-1', 'nursing', 'not json', 'cancelled', '', '', '', '')");
  auto ids = [](const std::vector<ClinicalOrder>& rows) {
    std::vector<std::string> out;
    for (const ClinicalOrder& o : rows) out.push_back(o.orderId);
    return out;
  };
  // The patient's list runs newest first and the visit's oldest first. The order c, b, a against
  // a, c shows the difference, with b left out of the second because it belongs to V-2.
  EXPECT_EQ(ids(clinical.ordersOf("P-1")), (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(ids(clinical.ordersOf("P-1", "prescription")), (std::vector<std::string>{b}));
  EXPECT_EQ(ids(clinical.ordersOfVisit("V-1")), (std::vector<std::string>{a, c}));

  // Fetched by its id, since the lists hide it. detailOf must return an object whatever the column
  // holds: text that does not parse, valid JSON of another type such as an array, or no text at
  // all. Callers can then look up keys without checking first.
  ClinicalOrder broken = *rows::find<ClinicalOrder>(*m.db, "O-PH");
  EXPECT_EQ(ClinicalService::detailOf(broken), Json::object());
  broken.detail = "[1, 2]";
  EXPECT_EQ(ClinicalService::detailOf(broken), Json::object());
  broken.detail = "";
  EXPECT_EQ(ClinicalService::detailOf(broken), Json::object());
}

// Compares kinds, labels and their sequence in one go, so adding, renaming or moving a kind fails
// here. The kinds are the strings that raiseOrder accepts, and the labels for lab and imaging are
// also the names a request falls back on when it has neither service nor notes.
TEST(OrderKinds, AreTheEightInTheirOrder) {
  std::vector<std::string> shown;
  for (const OrderKind& k : orderKinds()) shown.push_back(std::string(k.kind) + "=" + std::string(k.label));
  EXPECT_EQ(shown, (std::vector<std::string>{"lab=Laboratory test", "imaging=Imaging", "prescription=Prescription",
                                             "procedure=Procedure", "admission=Admission", "referral=Referral out",
                                             "follow_up=Follow-up appointment", "nursing=Nursing instruction"}));
}

}  // namespace
}  // namespace morvanta::test
