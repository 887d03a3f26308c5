/*
 * Checks the nursing side of a stay (doses, notes and fluids), then deposits taken through the
 * ward service and the board of beds. The fixture admits one patient and lays out prescriptions
 * that each meet a different check. The refusal tests start from a request with several faults and
 * mend them one at a time through the kit's shared helper, then make calls that succeed and
 * compare the whole payload. Times matter throughout: the clock stands at 09:00 UTC until a test
 * moves it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "billing/billing_refused.h"
#include "ward_kit.h"

namespace morvanta::test {
namespace {

struct NursingTest : ::testing::Test {
  WardDevice d;
  std::string stay;
  // A due time of 13:00 UTC, which the ward's chart shows as 14:00. It lies four hours ahead of
  // the clock at setup.
  const Instant due = parseTime("2024-05-01T13:00:00.000Z");

  void SetUp() override {
    d.m.patient("P-1");
    d.m.patient("P-2");
    // Admitted by the system to F-1 of W-F, with the kit's override reason in place of a deposit.
    stay = d.stay("P-1");
    d.prescription("RX-1", "P-1");
    d.prescription("RX-OTHER", "P-2");
    // With no drug and no time this is a placeholder, and charting treats it as a prescription the
    // device does not have.
    d.prescription("RX-PLACE", "P-1", "", "issued", std::nullopt, "");
    d.prescription("RX-STOP", "P-1", "Ceftriaxone", "cancelled", "Rash");
    // Stopped without a recorded reason, so the refusal has to say that no reason was given.
    d.prescription("RX-STOP2", "P-1", "Metronidazole", "cancelled");
  }
  std::int64_t events() { return d.m.store->count(); }
};

TEST_F(NursingTest, DoseRefusalsComeInOrderAndADueTimeIsChartedOnce) {
  Actor actor = kAdmitter;
  std::string admissionId = "A-NONE", prescription = "RX-NONE";
  bool given = false;
  // These starting values are faults too. Reasons are matched exactly, so Refused with a capital
  // is turned down just as a missing reason is, and a note of one space counts as no note, which
  // is why the reason other is refused.
  std::optional<std::string> reason = "Refused", note = " ";
  std::optional<Instant> dueAt = due;
  // The checks run from the actor's permission to the stay, the prescription, its patient, whether
  // it was stopped, and only then the reason. An unknown admission is therefore reported before an
  // unknown prescription, although both are wrong at the start.
  expectRefusalsInOrder(
      d,
      {
          {[] {}, "Ngozi Obi cannot chart a dose (wards.drug_chart.administer). [dose: Ask someone whose role allows it.]"},
          {[&] { actor = kNurse; }, "That admission is not on this machine yet. Sync, then try again."},
          {[&] { admissionId = stay; }, "That prescription is not on this machine yet. Sync, then try again."},
          {[&] { prescription = "RX-PLACE"; }, "That prescription is not on this machine yet. Sync, then try again."},
          {[&] { prescription = "RX-OTHER"; }, "That prescription is for another patient."},
          {[&] { prescription = "RX-STOP"; }, "Ceftriaxone was stopped: Rash."},
          {[&] { prescription = "RX-STOP2"; }, "Metronidazole was stopped: no reason given."},
          {[&] { prescription = "RX-1"; }, "Say why the dose was not given. [reason_not_given: Choose a reason.]"},
          {[&] { reason = std::nullopt; }, "Say why the dose was not given. [reason_not_given: Choose a reason.]"},
          {[&] { reason = "other"; }, "Say what the other reason was. [note: Say why.]"},
      },
      [&] { d.wards.chartDose(admissionId, actor, dueAt, given, note, prescription, reason); });

  // Held with no note is a reason enough; its note is null.
  d.at("2024-05-01T13:05:00.000Z");
  // The clock stands five minutes after the due time, so the payload can show that due_at keeps
  // 13:00 while at takes the present, 13:05. The dose text comes from the prescription, trimmed.
  const EventEnvelope first = d.wards.chartDose(stay, kNurse, due, false, note, "RX-1", std::string("held"));
  // The stay's visit links the dose to the other events of the same admission.
  EXPECT_EQ(first.correlationId(), d.admission("P-1").visitId);
  const Json p = first.payload();
  EXPECT_EQ(p, (Json{{"administration_id", p["administration_id"]},
                     {"admission_id", stay},
                     {"patient_id", "P-1"},
                     {"prescription_id", "RX-1"},
                     {"due_at", "2024-05-01T13:00:00.000Z"},
                     {"given", false},
                     {"at", "2024-05-01T13:05:00.000Z"},
                     {"dose", "500 mg"},
                     {"reason_not_given", "held"},
                     {"note", nullptr},
                     {"given_by", "U-NURSE"}}));

  // The time already charted, even as not given and by another stay, is
  // named as the chart shows it: the wards' clock, an hour ahead of UTC.
  const std::string twice = "The 14:00 dose is already charted.";
  // This call says the dose was given, while the first said it was held. The outcome makes no
  // difference: the prescription already has an entry for that due time.
  EXPECT_EQ(wardRefusal([&] { d.wards.chartDose(stay, kNurse, due, true, std::nullopt, "RX-1", std::nullopt); }), twice);
  d.m.fromPortal("admission.discharged", stay,
                 {{"admission_id", stay}, {"outcome", "home"}, {"discharged_at", "2024-05-01T15:00:00.000Z"}});
  // The second stay is in F-2 and uses the same prescription. The refusal shows that the check on
  // a due time is not limited to one admission.
  const std::string again = d.stay("P-1", "F-2");
  // Read after the second admission, which writes events of its own, so the count covers only the
  // last refusal.
  const std::int64_t before = events();
  EXPECT_EQ(wardRefusal([&] { d.wards.chartDose(again, kNurse, due, true, std::nullopt, "RX-1", std::nullopt); }), twice);
  EXPECT_EQ(events(), before);
}

// The nursing record does not look at the stay's status.
TEST_F(NursingTest, ADischargedStayIsStillChartedAndDosesWithoutATimeAreAllKept) {
  // Ends the stay as an event from the portal would, without going through the service's own
  // discharge.
  d.m.fromPortal("admission.discharged", stay,
                 {{"admission_id", stay}, {"outcome", "home"}, {"discharged_at", "2024-05-01T15:00:00.000Z"}});
  // The two passes make the same call. With no due time there is nothing to match on, so neither
  // is refused as a repeat and two rows remain.
  for (int i = 0; i < 2; ++i) {
    const Json p =
        d.wards.chartDose(stay, kNurse, std::nullopt, true, " " + std::string(600, 'n'), "RX-1", std::string("refused"))
            .payload();
    EXPECT_EQ(p["due_at"], nullptr);
    // A reason for not giving is dropped when the dose was given, even if the caller sends one.
    EXPECT_EQ(p["reason_not_given"], nullptr);
    // The note is one space and 600 letters. Getting 500 letters shows that it is trimmed before
    // it is clipped; the other way round, the space would take one place and leave 499.
    EXPECT_EQ(p["note"], std::string(500, 'n'));
  }
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM dose_records WHERE prescription_id = 'RX-1'"), 2);
  EXPECT_NO_THROW(d.wards.writeNote(stay, kNurse, "note", std::nullopt, "Collected by her son"));
  EXPECT_NO_THROW(d.wards.recordFluid(stay, kNurse, "intake", std::nullopt, "oral", 200));
  d.m.fromPortal("admission.cleared", stay, {{"admission_id", stay}, {"balance_kobo", 0}});
  EXPECT_EQ(d.admission("P-1").status, "cleared");
  // The clock is still at 09:00 and the dose is due at 13:00, so a due time may lie ahead of now.
  // Only the time a dose was given may not.
  EXPECT_NO_THROW(d.wards.chartDose(stay, kNurse, due, true, std::nullopt, "RX-1", std::nullopt));
}

TEST_F(NursingTest, NoteRefusalsComeInOrderAndTheTextIsTrimmedAndClipped) {
  Actor actor = kAdmitter;
  // Kinds and shifts are matched with their case, so Handover and Night are refused and handover
  // and night are accepted.
  std::string admissionId = "A-NONE", kind = "Handover", text = " \n ";
  std::optional<std::string> shift = "Night";
  // A handover must name its shift. The last mend leaves only the text, which is a line break
  // between spaces and counts as empty.
  expectRefusalsInOrder(
      d,
      {
          {[] {}, "Ngozi Obi cannot write nursing notes (wards.nursing.record). [text: Ask someone whose role allows it.]"},
          {[&] { actor = kNurse; }, "That admission is not on this machine yet. Sync, then try again."},
          {[&] { admissionId = stay; }, "\"Handover\" is not a kind of nursing note."},
          {[&] { kind = "handover"; }, "Choose the shift. [shift: Choose one.]"},
          {[&] { shift = "night"; }, "Write the note. [text: Write something.]"},
      },
      [&] { d.wards.writeNote(admissionId, actor, kind, shift, text); });

  // A care plan needs no shift. The text is two spaces, 9000 letters and a space, stored as
  // exactly 8000 letters: trimmed first, then clipped. Clipping first would have left 7998.
  const EventEnvelope e = d.wards.writeNote(stay, kNurse, "care_plan", std::nullopt, "  " + std::string(9000, 'w') + " ");
  const Json p = e.payload();
  EXPECT_EQ(p, (Json{{"note_id", p["note_id"]},
                     {"admission_id", stay},
                     {"patient_id", "P-1"},
                     {"kind", "care_plan"},
                     {"shift", nullptr},
                     {"text", std::string(8000, 'w')},
                     {"written_by", "U-NURSE"}}));
  ASSERT_EQ(d.wards.notesOf(stay).size(), 1u);
  // Read back through the service as well, so the clipping is seen in the stored note and not only
  // in the event.
  EXPECT_EQ(d.wards.notesOf(stay).front().body.size(), 8000u);
}

TEST_F(NursingTest, FluidRefusalsComeInOrderAndVolumesRunFromOneToTenThousand) {
  Actor actor = kAdmitter;
  // The direction has to be the full word intake or output, so in is refused. The route is judged
  // against the direction: iv is refused for an output, and urine is accepted.
  std::string admissionId = "A-NONE", direction = "in", route = "iv";
  // Zero is just below the allowed range and 10001, set by the last mend, is just above it. Both
  // get the same message.
  std::int64_t volume = 0;
  expectRefusalsInOrder(
      d,
      {
          {[] {}, "Ngozi Obi cannot record the fluid balance (wards.nursing.record). [volume: Ask someone whose role "
                  "allows it.]"},
          {[&] { actor = kNurse; }, "That admission is not on this machine yet. Sync, then try again."},
          {[&] { admissionId = stay; }, "Choose intake or output."},
          {[&] { direction = "output"; }, "Choose the route. [route: Choose one.]"},
          {[&] { route = "urine"; }, "Enter the volume in millilitres, up to 10,000. [volume: In ml.]"},
          {[&] { volume = 10001; }, "Enter the volume in millilitres, up to 10,000. [volume: In ml.]"},
      },
      [&] { d.wards.recordFluid(admissionId, actor, direction, std::nullopt, route, volume); });

  struct Case {
    std::string direction, route;
    std::int64_t volume;
  };
  // The first two cases are the ends of the range, 1 and 10000. They also show that other is a
  // route for both directions.
  for (const Case& c : std::vector<Case>{{"intake", "iv", 1}, {"output", "other", 10000}, {"intake", "other", 250}}) {
    const Json p = d.wards.recordFluid(stay, kNurse, c.direction, std::string(" Normal saline "), c.route, c.volume)
                       .payload();
    EXPECT_EQ(p, (Json{{"entry_id", p["entry_id"]},
                       {"admission_id", stay},
                       {"patient_id", "P-1"},
                       {"direction", c.direction},
                       {"route", c.route},
                       {"volume_ml", c.volume},
                       {"fluid", "Normal saline"},
                       {"recorded_at", "2024-05-01T09:00:00.000Z"},
                       {"recorded_by", "U-NURSE"}}));
  }
  // The two intakes add up to 1 + 250 = 251, and the single output stands at 10000. The refused
  // entries add nothing.
  const FluidBalance balance = d.wards.fluidBalance(stay);
  EXPECT_EQ(balance.intakeMl, 251);
  EXPECT_EQ(balance.outputMl, 10000);
}

// A dose or a fluid is recorded at the time the nurse gives, now when she
// gives none, and never later than now; a refused time writes nothing.
TEST_F(NursingTest, ADoseAndAFluidKeepTheTimeTheyHappenedAtAndNeverALaterOne) {
  // Moved forward so that a time earlier the same day, 13:10, can be given as well as the present
  // moment and one after it.
  d.at("2024-05-01T14:00:00.000Z");
  struct Case {
    std::optional<std::string> given;
    std::string stored;  // or the refusal
  };
  // The limit is exact: a time equal to now is kept, and one a single millisecond later is
  // refused.
  const std::vector<Case> cases = {
      {std::nullopt, "2024-05-01T14:00:00.000Z"},
      {"2024-05-01T13:10:00.000Z", "2024-05-01T13:10:00.000Z"},
      {"2024-05-01T14:00:00.000Z", "2024-05-01T14:00:00.000Z"},
      {"2024-05-01T14:00:00.001Z", "That time is later than now. Give the time it happened. [at: Not later than now.]"},
  };
  for (const Case& c : cases) {
    const std::optional<Instant> at = c.given ? std::optional(parseTime(*c.given)) : std::nullopt;
    const auto dose = [&] {
      // Charted without a due time, so repeating the call for the next case does not run into the
      // rule against charting one due time twice.
      return d.wards.chartDose(stay, kNurse, std::nullopt, true, std::nullopt, "RX-1", std::nullopt, at);
    };
    const auto fluid = [&] { return d.wards.recordFluid(stay, kNurse, "intake", std::nullopt, "iv", 500, at); };
    // The expected text serves for both outcomes. A value that starts with the year is a stored
    // time, and anything else is the refusal.
    if (c.stored.starts_with("2024")) {
      EXPECT_EQ(dose().payload()["at"], c.stored);
      EXPECT_EQ(fluid().payload()["recorded_at"], c.stored);
      continue;
    }
    // One reading covers both refusals, so neither the dose nor the fluid may leave an event
    // behind.
    const std::int64_t before = events();
    EXPECT_EQ(wardRefusal(dose), c.stored);
    EXPECT_EQ(wardRefusal(fluid), c.stored);
    EXPECT_EQ(events(), before);
  }
}

TEST_F(NursingTest, ADepositIsBillingsAndRefusalsPassThroughUnchanged) {
  // The same patient and ward on a service without billing. It refuses with its own type, so
  // wardRefusal can be used here but not for billing's refusals below.
  WardService noBilling = d.withoutBilling();
  EXPECT_EQ(wardRefusal([&] { noBilling.takeDeposit("P-1", kCashier, 500000, "cash", std::nullopt, "W-F"); }),
            "Money is handled on a machine with billing, such as the cashier's.");
  d.m.billing.openSession(kCashier, 0);
  // Each pair has one bad value: an amount of zero with a valid method, then a valid amount with
  // an unknown method. Billing's own exception type must reach the caller, and no event may stay
  // behind from a half-finished deposit.
  for (const auto& [amount, method] : std::vector<std::pair<std::int64_t, std::string>>{{0, "cash"}, {500000, "gold"}}) {
    const std::int64_t before = events();
    EXPECT_THROW(d.wards.takeDeposit("P-1", kCashier, amount, method, std::nullopt, "W-F"), BillingRefused);
    EXPECT_EQ(events(), before) << method;
  }

  // The ward is recorded as given, known or not.
  const IssuedReceipt r = d.wards.takeDeposit("P-2", kCashier, 500000, "pos", std::string("POS-77"), "W-ANY");
  // Checked with ASSERT because the lines after it read the last event of the list.
  ASSERT_GE(r.events.size(), 2u);
  const EventEnvelope& paid = r.events.back();
  // Searched for by type, so the test does not depend on where billing puts this event. Only the
  // ward's own event is expected in a fixed place, at the end.
  const auto taken = std::find_if(r.events.begin(), r.events.end(),
                                  [](const EventEnvelope& e) { return e.eventType() == "cash.deposit_taken"; });
  ASSERT_NE(taken, r.events.end());
  EXPECT_EQ(paid.eventType(), "admission.deposit_paid");
  EXPECT_EQ(paid.aggregateType(), "deposit");
  // Both events are about one deposit and share its id, and billing's event is the cause of the
  // ward's. There is no stay yet, so the ward's event has no visit to correlate with.
  EXPECT_EQ(paid.aggregateId(), taken->aggregateId());
  EXPECT_EQ(paid.causationId(), taken->eventId());
  EXPECT_EQ(paid.correlationId(), std::nullopt);
  EXPECT_EQ(paid.payload(), (Json{{"deposit_id", taken->aggregateId()},
                                  {"patient_id", "P-2"},
                                  {"ward_id", "W-ANY"},
                                  {"amount_kobo", 500000},
                                  {"receipt_id", r.receiptId},
                                  {"receipt_number", r.receiptNumber},
                                  {"taken_by", "U-CASH"}}));
  EXPECT_EQ(r.amountKobo, 500000);
  // The deposit can be chosen for an admission at once, without waiting for a sync.
  ASSERT_EQ(d.wards.depositsFor("P-2").size(), 1u);
  EXPECT_EQ(d.wards.depositsFor("P-2").front().depositId, taken->aggregateId());
  expectMoneyInvariants(d.m);
}

// A ward with no beds is on the board empty; an occupied bed out of use is
// kept, not free; two stays on one bed are one occupied bed, the older its
// occupant.
TEST_F(NursingTest, TheBoardCountsABedWithTwoStaysOnce) {
  d.ward("W-E", "Empty Ward", 0, true, {});
  // Portal events place stays that admit would refuse, here on a bed that is out of use and next
  // on one that is taken.
  d.m.fromPortal("admission.admitted", "A-OUT",
                 {{"admission_id", "A-OUT"}, {"patient_id", "P-2"}, {"ward_id", "W-F"}, {"bed_id", "F-3"},
                  {"admitted_at", "2024-05-01T10:00:00.000Z"}});
  // Sent last but admitted at 08:00, an hour before the fixture's stay on the same bed. It must
  // come first by admission time, not by arrival.
  d.m.fromPortal("admission.admitted", "A-OLDER",
                 {{"admission_id", "A-OLDER"}, {"patient_id", "P-3"}, {"ward_id", "W-F"}, {"bed_id", "F-1"},
                  {"admitted_at", "2024-05-01T08:00:00.000Z"}});
  const std::vector<WardBoard> board = d.wards.board();
  // The closed Old Ward is left off, which leaves the empty ward and the female ward.
  ASSERT_EQ(board.size(), 2u);
  EXPECT_EQ(board[0].ward.name, "Empty Ward");
  EXPECT_TRUE(board[0].beds.empty());
  EXPECT_EQ(board[0].occupied(), 0u);
  const WardBoard& female = board[1];
  ASSERT_EQ(female.beds.size(), 3u);
  EXPECT_EQ(female.beds[0].occupants.size(), 2u);
  EXPECT_EQ(female.beds[0].occupant()->admission.admissionId, "A-OLDER");
  // F-3 is not free, and it still shows who is in it.
  EXPECT_FALSE(female.beds[2].free());
  EXPECT_EQ(female.beds[2].occupant()->admission.admissionId, "A-OUT");
  // Three stays but two occupied beds: F-1 holds two of them and F-3 the third, while F-2 is
  // empty.
  EXPECT_EQ(female.occupied(), 2u);
}

}  // namespace
}  // namespace morvanta::test
