/*
 * Drives admissions to a ward on a simulated device and checks what is refused, what is written
 * and which deposit is asked. The fixture registers the patients and a block of admission numbers;
 * a test then adds the visits, orders or deposits it needs, calls admit, and reads the outcome
 * back from the newest event of a type, the admission row or the list of unused deposits. The
 * order decides the cover of the stay, and the cover decides the deposit, so a visit's tariff
 * schedule set at the top of a test explains amounts checked at its end.
 */
#include <gtest/gtest.h>

#include "ward_kit.h"

namespace morvanta::test {
namespace {

struct AdmissionTest : ::testing::Test {
  // GoogleTest builds a new fixture for each test, so events, numbers and the clock never carry
  // over from one test to the next.
  WardDevice d;

  void SetUp() override {
    d.m.patient("P-1");
    d.m.patient("P-2");
    d.m.patient("P-IN");
    // The final false makes this patient a placeholder. Admission answers for it in the same words
    // as for an id it has never seen, which the refusal test checks side by side.
    d.m.patient("P-PLACE", "active", std::nullopt, false);
    d.m.patient("P-MERGED", "merged", "P-1");
    // The block starts at 1, so the first admission of a test is MVH-ADM-000001. A test that
    // admits someone during its own setup must count that number too.
    d.m.numbers.addBlock("admission", 1, 100, "HUB");
  }
  // Setup writes events as well, so compare two readings of this count rather than expecting a
  // fixed total.
  std::int64_t events() { return d.m.store->count(); }
  std::int64_t numbersLeft() { return d.m.numbers.headroom("admission").remaining; }
  // Reads the event with the highest device_seq, so after two admissions it describes the second.
  // The check is an EXPECT because GoogleTest's ASSERT macros only work in functions that return
  // void; the streamed type names the missing event when it fails.
  Json payloadOf(const std::string& type) {
    Statement s = d.m.db->prepare("SELECT payload FROM events WHERE event_type = ? ORDER BY device_seq DESC LIMIT 1");
    s.bind(1, type);
    EXPECT_TRUE(s.step()) << type;
    return parseJson(s.text(0));
  }
  // An event without a cause comes back as nullopt, while a missing event fails the EXPECT, so the
  // two cases can be told apart.
  std::optional<std::string> causationOf(const std::string& type) {
    Statement s =
        d.m.db->prepare("SELECT causation_id FROM events WHERE event_type = ? ORDER BY device_seq DESC LIMIT 1");
    s.bind(1, type);
    EXPECT_TRUE(s.step());
    return s.optText(0);
  }
  std::string eventIdOf(const std::string& type) {
    Statement s = d.m.db->prepare("SELECT event_id FROM events WHERE event_type = ? ORDER BY device_seq DESC LIMIT 1");
    s.bind(1, type);
    EXPECT_TRUE(s.step());
    return s.text(0);
  }
};

// Each step mends the one fault the step before was refused for, so the
// refusals come in the order the checks run; none writes or spends a number.
TEST_F(AdmissionTest, RefusalsComeInOrderAndWriteNothing) {
  // This stay has three uses below: it makes P-IN already admitted, it takes bed F-1, and it
  // spends number 1.
  d.admit("P-IN", "F-1");
  d.order("O-OTHER", "P-2", "V-2");
  // O-1 is the id of this order and also of the bed in Old Ward. The step that puts O-1 in bedId
  // means the bed: it exists, but in another ward, and is refused just like an unknown bed.
  d.order("O-1", "P-1", "V-1");
  d.m.visit("V-1", "P-1", kSelfPay);
  d.m.visit("V-2", "P-2", "SCH-HMO");
  // A real deposit of the full ₦5,000 (500000 kobo), but paid for P-2. Naming it for P-1 must be
  // refused as if it were not here.
  d.m.fromPortal("admission.deposit_paid", "DEP-P2",
                 {{"deposit_id", "DEP-P2"}, {"patient_id", "P-2"}, {"amount_kobo", 500000}, {"receipt_id", "R-9"}});

  // The actor carries the nurse label but has no staff record on the device, and is refused for
  // that. The label alone grants nothing.
  Actor actor{"U-GHOST", "nurse"};
  // The request starts with several faults at once, so the message received shows which check runs
  // first. A reason of spaces and a tab counts as no reason.
  AdmitRequest r{.patientId = "P-NONE", .wardId = "W-NONE", .bedId = "F-2", .reason = "  \t "};
  struct Step {
    std::function<void()> mend;
    std::string refusal;
  };
  // The closures change actor and r by reference and nothing is reset between steps, so moving or
  // removing one changes the request for those after it. In the last step the deposit id of two
  // spaces counts as naming none, which leaves the override reason to be judged, and kAdmitter's
  // role does not include that permission.
  const std::vector<Step> steps = {
      {[] {}, "That member of staff is not on this machine yet. [ward: Sync, then try again.]"},
      {[&] { actor = {"U-CLERK", "clerk"}; },
       "Bola Ade cannot admit a patient (wards.admit). [ward: Ask someone whose role allows it.]"},
      {[&] { actor = kAdmitter; }, "Give the reason for the admission. [reason: Give a reason.]"},
      {[&] { r.reason = "Observation"; }, "That patient is not on this machine yet. Sync, then try again."},
      {[&] { r.patientId = "P-PLACE"; }, "That patient is not on this machine yet. Sync, then try again."},
      {[&] { r.patientId = "P-MERGED"; }, "This record was merged into P-1. Admit the surviving record."},
      {[&] { r.patientId = "P-IN"; }, "Okafor, Ada is already on a ward. Transfer them instead."},
      {[&] { r.patientId = "P-1"; },
       "That ward is not on this machine yet. Sync, then try again. [ward: Choose a ward.]"},
      {[&] { r.wardId = "W-OLD"; }, "Old Ward is no longer in use. [ward: Choose another ward.]"},
      {[&] { r.wardId = "W-F"; r.bedId = "O-1"; }, "Choose a bed of Female Ward. [bed: Choose a bed.]"},
      {[&] { r.bedId = "NO-BED"; }, "Choose a bed of Female Ward. [bed: Choose a bed.]"},
      {[&] { r.bedId = "F-3"; }, "F-3 is out of use. [bed: Choose another bed.]"},
      {[&] { r.bedId = "F-1"; }, "F-1 of Female Ward is taken. [bed: Choose a free bed.]"},
      {[&] { r.bedId = "F-2"; r.orderId = "O-OTHER"; }, "That admission order is for another patient."},
      {[&] { r.orderId = "O-1"; },
       "This ward asks a deposit of ₦5,000. Send the patient to the cashier to pay it, or give the reason for "
       "admitting without it; the reason is kept on the admission. [override_reason: Give the reason, or take the "
       "deposit first.]"},
      {[&] { r.depositId = "DEP-P2"; },
       "That deposit is not on this machine, or another admission already names it. Sync, or choose another. "
       "[deposit: Choose the deposit.]"},
      {[&] { r.depositId = "  "; r.overrideReason = "Brought in by ambulance"; },
       "Ngozi Obi cannot admit without the deposit (wards.deposit.override). [override_reason: Ask someone whose role "
       "allows it.]"},
  };
  // Taken after the arrangements above, which write events and spend a number themselves. One pair
  // of readings covers the whole run of refusals.
  const std::int64_t before = events(), left = numbersLeft();
  for (const Step& step : steps) {
    step.mend();
    EXPECT_EQ(wardRefusal([&] { d.wards.admit(actor, r); }), step.refusal);
  }
  EXPECT_EQ(events(), before);
  EXPECT_EQ(numbersLeft(), left);
  // A nurse whose role holds "wards.*" admits, and without the deposit.
  EXPECT_EQ(d.wards.admit(kNurse, r), (Admitted{"MVH-ADM-000002", false}));
}

TEST_F(AdmissionTest, AnAdmissionOpensTheStaysVisitWithTheOrdersCover) {
  // The visit the order was raised on carries the scheme, and the stay takes its cover from there.
  // The request itself has no field for it here.
  d.m.visit("V-1", "P-1", "SCH-HMO");
  d.order("O-1", "P-1", "V-1");
  // Moves the clock off the kit's 09:00 start, so admitted_at below can only match if it was read
  // at the time of admission.
  d.at("2024-05-01T09:30:00.000Z");
  // The request tests the clean-up of its fields: the order id has spaces to trim and the reason
  // is 1200 characters, stored as 1000. DEP-ANY was never paid, yet it is not refused: a covered
  // stay is asked 0, so the deposit and the override reason are both recorded as null.
  const Admitted admitted = d.wards.admit(
      kAdmitter, AdmitRequest{.patientId = "P-1", .wardId = "W-F", .bedId = "F-2", .reason = std::string(1200, 'r'),
                              .orderId = " O-1 ", .depositId = "DEP-ANY", .overrideReason = "ignored"});
  EXPECT_EQ(admitted, (Admitted{"MVH-ADM-000001", false}));

  // The events form a chain: the order's event causes the visit, and the visit's event causes the
  // admission. EV-O-1 is the event id the kit gives to order O-1.
  const std::string opening = eventIdOf("visit.opened");
  EXPECT_EQ(causationOf("visit.opened"), "EV-O-1");
  EXPECT_EQ(causationOf("admission.admitted"), opening);
  const Json visit = payloadOf("visit.opened");
  // The visit id is generated, so it is read from the event and then expected in the admission
  // payload, the admission row and the visits table.
  const std::string visitId = visit["visit_id"].get<std::string>();
  EXPECT_EQ(visit, (Json{{"visit_id", visitId},
                         {"patient_id", "P-1"},
                         {"type", "admission"},
                         {"tariff_schedule_id", "SCH-HMO"},
                         {"hmo_scheme_id", nullptr},
                         {"hmo_enrollee_number", nullptr},
                         {"department_code", "IPD"},
                         {"opened_at_device", "DEV-A"}}));
  // Comparing the whole object also catches a key that was added or dropped. Only admission_id is
  // taken from the payload itself, since its value cannot be known beforehand. The attending
  // clinician, U-DOC, is whoever raised the order.
  const Json admittedPayload = payloadOf("admission.admitted");
  EXPECT_EQ(admittedPayload,
            (Json{{"admission_id", admittedPayload["admission_id"]},
                  {"admission_number", "MVH-ADM-000001"},
                  {"visit_id", visitId},
                  {"patient_id", "P-1"},
                  {"ward_id", "W-F"},
                  {"bed_id", "F-2"},
                  {"order_id", "O-1"},
                  {"reason", std::string(1000, 'r')},
                  {"attending_clinician_id", "U-DOC"},
                  {"tariff_schedule_id", "SCH-HMO"},
                  {"hmo_scheme_id", nullptr},
                  {"covered", true},
                  {"deposit_kobo", 0},
                  {"deposit_id", nullptr},
                  {"deposit_override_reason", nullptr},
                  {"admitted_at", "2024-05-01T09:30:00.000Z"},
                  {"admitted_by", "U-ADMIT"}}));
  const Admission a = d.admission("P-1");
  EXPECT_EQ(a.status, "open");
  EXPECT_EQ(a.bedId, "F-2");
  EXPECT_EQ(a.visitId, visitId);
  const std::optional<Visit> v = rows::find<Visit>(*d.m.db, visitId);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, "admission");
  EXPECT_EQ(v->departmentCode, "IPD");
}

// What the admit dialog shows is what the admission will ask.
TEST_F(AdmissionTest, TheDepositAskedFollowsTheOrdersCoverAsTheAdmissionDoes) {
  d.m.visit("V-1", "P-1", "SCH-HMO");
  d.order("O-1", "P-1", "V-1");
  d.m.visit("V-2", "P-2", kSelfPay);
  d.order("O-2", "P-2", "V-2");
  // Only an order found here on a scheme visit brings the amount down to 0. An order on a self-pay
  // visit, an unknown order and no order give the ward's full 500000 kobo.
  EXPECT_EQ(d.wards.depositAskedFor("W-F", std::string("O-1")), 0);
  EXPECT_EQ(d.wards.depositAskedFor("W-F", std::string("O-2")), 500000);
  EXPECT_EQ(d.wards.depositAskedFor("W-F", std::string("O-NOT-HERE")), 500000);
  EXPECT_EQ(d.wards.depositAskedFor("W-F", std::nullopt), 500000);
  // Asked nothing, the covered patient is admitted by a nurse who may not
  // admit without a deposit.
  EXPECT_FALSE(d.wards.admit(kNurse, AdmitRequest{.patientId = "P-1", .wardId = "W-F", .bedId = "F-1",
                                                  .reason = "Fever", .orderId = "O-1"})
                   .number.empty());
}

TEST_F(AdmissionTest, WithoutAnOrderHereTheStayIsSelfPayAndItsNumberMayBeProvisional) {
  // With no block left to draw from, the admission still goes through under a provisional number
  // built from the device id and a counter: PROV-DEV-A-0001.
  d.m.db->exec("DELETE FROM number_blocks");
  d.order("O-SYS", "P-2", "V-2", "system");
  d.m.visit("V-2", "P-2", kSelfPay);
  // An order id that is not on the device does not stop the admission. It is recorded as null, the
  // visit gets no cause, and the stay is asked the full deposit.
  const Admitted first = d.wards.admit(
      kNurse, AdmitRequest{.patientId = "P-1", .wardId = "W-F", .bedId = "F-1", .reason = " Fever ",
                           .orderId = "O-NOT-HERE", .overrideReason = std::string(600, 'o')});
  EXPECT_TRUE(first.provisional);
  EXPECT_EQ(first.number, "PROV-DEV-A-0001");
  EXPECT_EQ(causationOf("visit.opened"), std::nullopt);
  Json p = payloadOf("admission.admitted");
  EXPECT_EQ(p["order_id"], nullptr);
  EXPECT_EQ(p["reason"], "Fever");
  EXPECT_EQ(p["covered"], false);
  EXPECT_EQ(p["deposit_kobo"], 500000);
  // The override reason is clipped at 500 characters, half the 1000 allowed for the admission
  // reason.
  EXPECT_EQ(p["deposit_override_reason"], std::string(500, 'o'));

  // An order the system raised names no attending clinician.
  d.wards.admit(kNurse, AdmitRequest{.patientId = "P-2", .wardId = "W-F", .bedId = "F-2", .reason = "Fever",
                                     .orderId = "O-SYS", .overrideReason = "Night"});
  p = payloadOf("admission.admitted");
  EXPECT_EQ(p["order_id"], "O-SYS");
  EXPECT_EQ(p["attending_clinician_id"], nullptr);
  EXPECT_EQ(p["tariff_schedule_id"], kSelfPay);
}

TEST_F(AdmissionTest, ADepositIsUsedOnceWhateverItsAmountOrWard) {
  // Registers a deposit and then moves the clock on a minute, since the deposits are expected
  // newest first: DEP-2 before DEP-1.
  auto deposit = [&](const std::string& id, const std::string& patient, std::int64_t amount, const std::string& ward) {
    d.m.fromPortal("admission.deposit_paid", id,
                   {{"deposit_id", id}, {"patient_id", patient}, {"ward_id", ward}, {"amount_kobo", amount},
                    {"receipt_id", "R-" + id}, {"taken_by", "U-CASH"}});
    d.m.clock.advance(std::chrono::minutes(1));
  };
  deposit("DEP-1", "P-1", 100000, "W-OTHER");
  deposit("DEP-2", "P-1", 900000, "W-F");
  deposit("DEP-3", "P-2", 500000, "W-F");
  auto ids = [&](const std::string& patient) {
    std::vector<std::string> out;
    for (const AdmissionDeposit& dep : d.wards.depositsFor(patient)) out.push_back(dep.depositId);
    return out;
  };
  EXPECT_EQ(ids("P-1"), (std::vector<std::string>{"DEP-2", "DEP-1"}));

  // DEP-1 holds ₦1,000 and was paid for another ward, while W-F asks ₦5,000. It is accepted all
  // the same, and because a deposit is named the override reason is stored as null.
  d.wards.admit(kAdmitter, AdmitRequest{.patientId = "P-1", .wardId = "W-F", .bedId = "F-1", .reason = "Fever",
                                        .depositId = "DEP-1", .overrideReason = "dropped"});
  EXPECT_EQ(d.admission("P-1").depositId, "DEP-1");
  EXPECT_EQ(d.admission("P-1").depositOverrideReason, std::nullopt);
  EXPECT_EQ(ids("P-1"), (std::vector<std::string>{"DEP-2"}));

  // Discharged, the stay still holds its deposit; the next one cannot use it.
  d.m.fromPortal("admission.discharged", d.admission("P-1").admissionId,
                 {{"admission_id", d.admission("P-1").admissionId}, {"outcome", "home"},
                  {"discharged_at", "2024-05-02T09:00:00.000Z"}});
  // P-1 is no longer on a ward and F-2 is free, so the deposit is the only thing left to refuse.
  EXPECT_EQ(wardRefusal([&] {
              d.wards.admit(kAdmitter, AdmitRequest{.patientId = "P-1", .wardId = "W-F", .bedId = "F-2",
                                                    .reason = "Again", .depositId = "DEP-1"});
            }),
            "That deposit is not on this machine, or another admission already names it. Sync, or choose another. "
            "[deposit: Choose the deposit.]");
  EXPECT_NO_THROW(d.wards.admit(kAdmitter, AdmitRequest{.patientId = "P-1", .wardId = "W-F", .bedId = "F-2",
                                                        .reason = "Again", .depositId = "DEP-2"}));
  // The second argument says whether the stay is covered. A ward the device does not know asks 0.
  EXPECT_EQ(d.wards.depositAsked("W-F", false), 500000);
  EXPECT_EQ(d.wards.depositAsked("W-F", true), 0);
  EXPECT_EQ(d.wards.depositAsked("W-GONE", false), 0);
}

}  // namespace
}  // namespace morvanta::test
