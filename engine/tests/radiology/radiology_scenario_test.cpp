// A study from the consulting room to the critical worklist, the patient's
// page and an outside centre, paid at the cash desk, on one device.
#include "clinical/clinical_service.h"
#include "portal/patient_portal_service.h"
#include "radiology_fixture.h"
#include "visits/visit_service.h"

namespace morvanta {
namespace {

using test::kCashier;
using test::kDoctor;
using test::kImagingHead;
using test::kRadiographer;
using test::kRadiologist;
using test::RadiologyTest;

// The fill byte makes contents differ between images. The title is blank on purpose: the scenario
// expects it to be stored as "Image".
LabAttachment image(const std::string& type, std::uint8_t fill) { return LabAttachment{Bytes(64, fill), type, "  "}; }

// Joins visits, orders, billing, radiology and the patient portal on one database and one
// adjustable clock, so an action in one service is visible to the next. Members are constructed in
// declaration order, and `clinical` takes `visits`, so `visits` must stay above it.
struct RadiologyScenarioTest : RadiologyTest {
  VisitService visits{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, "DEV-A"};
  ClinicalService clinical{*m.db,     *m.store, visits, m.billing, m.controlPlane, UlidGenerator(),
                           [this] { return m.clock.correctedNow(); }, &blobs};
  PatientPortalService portal{*m.db, *m.store, m.controlPlane};

  // The base set-up runs first because the lines after it add to its data. The tariff starts
  // before the scenario's dates and gives the 800000 kobo that the order is later checked against.
  void SetUp() override {
    RadiologyTest::SetUp();
    m.service("SVC-CXR", "Chest X-ray", "radiology", true);
    m.tariff(test::kSelfPay, "SVC-CXR", 800000, "2026-02-01");
    m.role("R-SHARE", {"consulting.result.release", "laboratory.result.critical_ack"});
    staff("U-GP", "Dr Obi", {"R-SHARE"});
    m.billing.openSession(kCashier, 0);
  }
  // Returns the request id and the charge id. The request id is taken from the last event raised,
  // so the imaging request must stay last; `value()` throws if the order raised no charge.
  std::pair<std::string, std::string> order() {
    const RaisedOrder o =
        clinical.raiseOrder("V-1", kDoctor, OrderRequest{"imaging", "urgent", Json::object(), std::nullopt, "SVC-CXR"});
    return {o.events.back().aggregateId(), o.charge.value().chargeId};
  }
  // Time moves only when a test asks, which makes the order of releases and acknowledgements
  // exact.
  void later(int minutes) { m.clock.advance(std::chrono::minutes(minutes)); }
  std::vector<std::string> alerts() {
    std::vector<std::string> out;
    for (const ImagingCritical& a : radiology.criticalAlerts()) out.push_back(a.item.request.requestId);
    return out;
  }
};

TEST_F(RadiologyScenarioTest, FromTheOrderToTheCriticalWorklistThePatientsPageAndOut) {
  const auto [x, charge] = order();
  // The order named just the service SVC-CXR; the study name, catalogue id and price were all
  // filled in from it.
  EXPECT_EQ(std::make_tuple(row(x).study, row(x).studyId, row(x).amountKobo),
            std::make_tuple("Chest X-ray", std::optional<std::string>("ST-CXR"), 800000));
  EXPECT_EQ(radiology.request(x)->payment, PaymentState::unpaid);
  // Unpaid work is refused in two stages: first for want of a reason, then, once "Trauma" is
  // given, for want of someone entitled to authorise it. The capture `&x = x` is needed because
  // C++17 does not let a lambda capture a structured binding by its plain name.
  EXPECT_TRUE(refusal([&, &x = x] { radiology.perform(x, kRadiographer, std::nullopt, {}, std::nullopt, std::nullopt); })
                  .ends_with("[override_reason: Give the reason for doing it before payment.]"));
  EXPECT_TRUE(refusal([&, &x = x] { radiology.perform(x, kRadiographer, std::nullopt, {}, std::nullopt, "Trauma"); })
                  .ends_with("[authorised_by: Ask someone whose role allows it.]"));

  // The whole sum is allocated to this charge by id, which is what turns the request to paid.
  m.billing.takePayment("P-1", kCashier, 800000, "cash", std::nullopt,
                        PaymentOptions{std::vector<Allocation>{{charge, 800000}}});
  EXPECT_EQ(radiology.request(x)->payment, PaymentState::paid);
  radiology.schedule(x, kRadiographer, parseTime("2026-03-04T11:00:00.000Z"), std::nullopt, "Room 1");
  later(1);
  // Booking again replaces the first booking, so Room 2 is expected. The preparation text was not
  // passed in; it comes with the study.
  radiology.schedule(x, kRadiographer, parseTime("2026-03-04T12:00:00.000Z"), std::nullopt, "Room 2");
  EXPECT_EQ(std::make_tuple(row(x).status, row(x).room, row(x).preparation),
            std::make_tuple("scheduled", std::optional<std::string>("Room 2"),
                            std::optional<std::string>("Remove jewellery")));

  // A GIF after a PNG: nothing recorded, no file kept, the number not spent.
  m.numbers.addBlock("accession", 1, 2, "HUB");
  // The valid PNG comes first in the list, so the whole list has to be checked before anything is
  // written. Storing images one by one would leave a file behind when the GIF is refused.
  EXPECT_EQ(refusal([&, &x = x] {
              radiology.perform(x, kRadiographer, std::nullopt, {image("image/png", 1), image("image/gif", 2)},
                                std::nullopt, std::nullopt);
            }),
            "Attach a JPEG, PNG or PDF.");
  EXPECT_EQ(std::make_tuple(row(x).status, events("radiology.performed"), blobFileCount()),
            std::make_tuple("scheduled", 0, 0));
  later(30);
  // The block covers numbers 1 to 2. Getting 000001 here shows that the refused attempt did not
  // use one up.
  const EventEnvelope done =
      radiology.perform(x, kRadiographer, "PA and lateral", {image("image/png", 1)}, "DR-1", "ignored: paid");
  // The laboratory's series: the first number of the block.
  EXPECT_EQ(done.payload()["accession_number"], "MVH-A-000001");
  // The charge is paid, so the override reason passed above is dropped and not recorded.
  EXPECT_TRUE(done.payload()["payment_override_reason"].is_null());
  const std::vector<Json> images = RadiologyService::attachmentsOf(row(x).images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(std::tie(images[0]["media_type"], images[0]["title"]), std::make_tuple(Json("image/png"), Json("Image")));
  // The event must reference the same blob that its payload names, so the file can be found from
  // either.
  EXPECT_EQ(done.blobRefs(), std::vector<std::string>{images[0]["blob"].get<std::string>()});
  EXPECT_EQ(blobFileCount(), 1);

  later(20);
  radiology.enterReport(x, kRadiologist, {}, true, "Large right pneumothorax", "Needs a chest drain now", "manual");
  // Has the radiologist role but no registration number, which shows that the role alone is not
  // enough to release.
  staff("U-NEW", "Ada Nwosu", {"R-RADIOLOGIST"});
  EXPECT_TRUE(refusal([&, &x = x] { radiology.release(x, Actor{"U-NEW", "radiologist"}); })
                  .starts_with("Releasing a report needs a registration number on your staff record."));
  later(5);
  const EventEnvelope released = radiology.release(x, kRadiologist);
  EXPECT_EQ(released.payload()["registration_number"], "MDCN/0042");
  // A release made by a person has no causing event, unlike the journal entry of the referral
  // further down.
  EXPECT_FALSE(released.causationId());
  EXPECT_EQ(row(x).status, "released");
  EXPECT_EQ(alerts(), std::vector<std::string>{x});
  // Not on the patient's page until a clinician has acted on it.
  EXPECT_EQ(test::refusalOf<PortalRefused>([&, &x = x] { portal.shareResult("imaging", x, Actor{"U-GP", "doctor"}, std::nullopt); }),
            "This is a critical result. Acknowledge it, and speak to the patient, before sharing it.");

  later(10);
  // Clears the alert for the report as it stands now; the later correction needs an
  // acknowledgement of its own.
  radiology.acknowledgeCritical(x, kDoctor, "Drain inserted in the emergency room");
  EXPECT_TRUE(alerts().empty());

  // A critical correction is a new release: it waits for a clinician again,
  // and the patient's page waits with it.
  later(30);
  radiology.amend(x, kImagingHead, {}, true, "Tension pneumothorax", "Decompressed", "Side recorded wrongly");
  EXPECT_EQ(alerts(), std::vector<std::string>{x});
  EXPECT_EQ(test::refusalOf<PortalRefused>([&, &x = x] { portal.shareResult("imaging", x, Actor{"U-GP", "doctor"}, std::nullopt); }),
            "This is a critical result. Acknowledge it, and speak to the patient, before sharing it.");
  // Puts the acknowledgement after the amendment, since one dated earlier would not cover it.
  later(2);
  radiology.acknowledgeCritical(x, kDoctor, "Reviewed on the ward");
  // The same person was refused twice above; the acknowledgement is what makes the difference.
  EXPECT_EQ(portal.shareResult("imaging", x, Actor{"U-GP", "doctor"}, "Your X-ray report").eventType(),
            "radiology.report_shared");
  // The correction is kept beside the original report, not written over it.
  EXPECT_EQ(radiology.historyOf(x).size(), 2u);

  // A second study goes to an outside centre for ₦50.00.
  const auto [ct, ctCharge] = order();
  const std::vector<EventEnvelope> sent = radiology.referOut(ct, kRadiographer, 5000, "2026-03-09", "EP-1", "LIC-7");
  ASSERT_EQ(test::typesOf(sent), (std::vector<std::string>{"radiology.referred_out", "ledger.journal_posted"}));
  // Debit and credit are both 5000 kobo, so the entry balances. The order of the lines matters to
  // this comparison.
  EXPECT_EQ(sent[1].payload()["lines"],
            (Json::array({{{"account_code", "5300"}, {"debit_kobo", 5000}, {"credit_kobo", 0}},
                          {{"account_code", "2200"}, {"debit_kobo", 0}, {"credit_kobo", 5000}}})));
  EXPECT_EQ(sent[1].payload()["memo"], "Sent to Lagos Imaging Centre: Chest X-ray");
  // The journal entry names the referral as its cause, so the cost can be traced back to the study
  // sent out.
  EXPECT_EQ(sent[1].causationId(), sent[0].eventId());
  EXPECT_EQ(row(ct).status, "referred");
  // Its report comes back from the centre.
  const Json outside = radiology.enterReport(ct, kRadiologist, {}, false, "Normal", "Normal", "outsourced").payload();
  // The call passes no provider; EP-1 is carried over from the referral.
  EXPECT_EQ(outside["external_provider_id"], "EP-1");
  // The books balance in TearDown.
}

}  // namespace
}  // namespace morvanta
