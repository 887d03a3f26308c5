/*
 * Follows a stay from a move between beds through discharge to clearance, checking the refusals,
 * the events written and the rows they leave. StayTest admits two patients before a case, and
 * ClearTest builds on it with a discharge that leaves a night's charge owing. The refusal cases
 * start from a call with several faults and mend them one at a time, which pins the order of the
 * service's checks as well as their wording. The last case writes a whole stay on one device,
 * replays its events on another in varying order and compares the tables.
 */
#include <gtest/gtest.h>

#include "ward_kit.h"

namespace morvanta::test {
namespace {

// P-1 holds F-1 of W-F and P-2 holds F-2, so a case has both the patient's own bed and a taken one
// to try. The beds of W-M are open for moves.
struct StayTest : ::testing::Test {
  WardDevice d;
  std::string stay;

  void SetUp() override {
    d.m.patient("P-1");
    d.m.patient("P-2");
    // Gives the doctor a role that carries wards.discharge, so the refusal case can switch from
    // someone who may not discharge to someone who may.
    d.m.role("DISCHARGE", {"wards.discharge"});
    d.m.staff("U-DOC", "Tolu Bello", {"DISCHARGE"});
    d.ward("W-M", "Male Ward", 0, true, {{"M-1", true}, {"M-2", true}});
    stay = d.stay("P-1");
    d.stay("P-2", "F-2");
  }
  std::int64_t events() { return d.m.store->count(); }
  // The admission has to be on the device, since the optional is dereferenced without a check.
  std::string visitOf(const std::string& admissionId) { return d.wards.admission(admissionId)->admission.visitId; }
  // Both texts go in whatever the outcome, so referred and died have the one they insist on. An
  // empty id stands for stay, because a default argument cannot name a non-static member.
  std::vector<EventEnvelope> discharge(const std::string& outcome, const std::string& admissionId = "") {
    return d.wards.discharge(admissionId.empty() ? stay : admissionId, kNurse,
                             DischargeRequest{.outcome = outcome, .referredTo = "LUTH", .causeOfDeath = "Sepsis"});
  }
};

TEST_F(StayTest, MoveRefusalsComeInOrderAndTheTimeMustFollowTheAdmission) {
  // The discharge arrives before the admission it belongs to. Once both are in, A-GONE counts as
  // discharged, which gives one step below a finished stay to be refused.
  d.m.fromPortal("admission.discharged", "A-GONE",
                 {{"admission_id", "A-GONE"}, {"outcome", "home"}, {"discharged_at", "2024-05-01T08:00:00.000Z"}});
  d.m.fromPortal("admission.admitted", "A-GONE",
                 {{"admission_id", "A-GONE"}, {"patient_id", "P-2"}, {"ward_id", "W-F"}, {"bed_id", "F-3"},
                  {"admitted_at", "2024-05-01T07:00:00.000Z"}});
  // The lambdas change these locals by reference and the call at the end reads them, so the
  // changes add up: a step mends what was refused before and runs into the next check. Moving a
  // check inside transfer changes which message comes first and fails here.
  Actor actor{"U-GHOST", "nurse"};
  std::string admissionId = "A-NONE", reason = " ", bed = "F-1", ward = "W-NONE";
  expectRefusalsInOrder(
      d,
      {
          {[] {}, "That member of staff is not on this machine yet. [ward: Sync, then try again.]"},
          {[&] { actor = {"U-CLERK", "clerk"}; },
           "Bola Ade cannot move a patient between beds (wards.admit). [ward: Ask someone whose role allows it.]"},
          {[&] { actor = kAdmitter; }, "That admission is not on this machine yet. Sync, then try again."},
          {[&] { admissionId = "A-GONE"; }, "Okafor, Ada has already been discharged."},
          {[&] { admissionId = stay; }, "Give the reason for the move. [reason: Give a reason.]"},
          // The bed the patient holds, before the ward is even looked at.
          {[&] { reason = "Nearer the station"; }, "The patient is already in that bed."},
          {[&] { bed = "F-2"; }, "That ward is not on this machine yet. Sync, then try again. [ward: Choose a ward.]"},
          {[&] { ward = "W-F"; }, "F-2 of Female Ward is taken. [bed: Choose a free bed.]"},
          // Still the admission's millisecond.
          {[&] { bed = "M-1"; ward = "W-M"; },
           "A move cannot be before the admission. [transferred_at: After the admission.]"},
      },
      [&] { d.wards.transfer(admissionId, actor, reason, bed, ward); });

  // The clock still stands at the admission's time and a move has to be later, so one millisecond
  // is enough.
  d.m.clock.advance(std::chrono::milliseconds(1));
  // 600 letters and a trailing space go in; the stored reason is cut to 500 letters.
  const EventEnvelope moved = d.wards.transfer(stay, kAdmitter, std::string(600, 'r') + " ", "M-1", "W-M");
  EXPECT_EQ(moved.eventType(), "admission.transferred");
  EXPECT_EQ(moved.aggregateId(), stay);
  // A move names no earlier event as its cause; the visit id is what ties it to the rest of the
  // stay.
  EXPECT_EQ(moved.causationId(), std::nullopt);
  EXPECT_EQ(moved.correlationId(), visitOf(stay));
  EXPECT_EQ(moved.payload(), (Json{{"admission_id", stay},
                                   {"from_ward_id", "W-F"},
                                   {"from_bed_id", "F-1"},
                                   {"to_ward_id", "W-M"},
                                   {"to_bed_id", "M-1"},
                                   {"reason", std::string(500, 'r')},
                                   {"transferred_at", "2024-05-01T09:00:00.001Z"},
                                   {"transferred_by", "U-ADMIT"}}));
  // The payload shows what was written; the admission row shows that it was also applied.
  const Admission a = d.admission("P-1");
  EXPECT_EQ(a.wardId + "/" + a.bedId, "W-M/M-1");
  // The bed left is free again.
  EXPECT_NO_THROW(d.wards.freeBed("W-F", "F-1"));
}

TEST_F(StayTest, DischargeRefusalsComeInOrderAndItMayMeetTheLastMove) {
  // The move is made at 10:30 and the clock then put back one millisecond, so the time check is
  // what still stands in the way once the other faults are mended.
  d.at("2024-05-01T10:30:00.000Z");
  d.wards.transfer(stay, kNurse, "Quieter", "M-1", "W-M");
  d.at("2024-05-01T10:29:59.999Z");
  Actor actor = kAdmitter;
  std::string admissionId = "A-NONE";
  // Home with a capital is not an outcome, a blank referredTo counts as missing, and the cause is
  // absent.
  DischargeRequest r{.outcome = "Home", .referredTo = " ", .causeOfDeath = std::nullopt};
  // Permission and outcome are checked before the admission is looked up, so A-NONE goes unnoticed
  // for two steps. Going from referred to died drops the need for referredTo, which stays blank to
  // the end, and brings in the need for a cause.
  expectRefusalsInOrder(
      d,
      {
          {[] {}, "Ngozi Obi cannot discharge a patient (wards.discharge). [outcome: Ask someone whose role allows it.]"},
          {[&] { actor = {"U-DOC", "doctor"}; }, "Choose how the stay ended. [outcome: Choose one.]"},
          {[&] { r.outcome = "referred"; }, "That admission is not on this machine yet. Sync, then try again."},
          {[&] { admissionId = stay; }, "Say where the patient was referred. [referred_to: Where to.]"},
          {[&] { r.outcome = "died"; },
           "Give the cause of death; it goes to the death register. [cause_of_death: Give the cause.]"},
          // The hint is the move's UTC time.
          {[&] { r.causeOfDeath = "Sepsis"; },
           "The discharge cannot be before the last move on the ward. [discharged_at: After 10:30.]"},
      },
      [&] { d.wards.discharge(admissionId, actor, r); });

  // The same time as the last move is allowed, whereas a move must come strictly after the
  // admission.
  d.at("2024-05-01T10:30:00.000Z");
  EXPECT_EQ(typesOf(d.wards.discharge(stay, actor, r)),
            (std::vector<std::string>{"admission.discharged", "visit.completed"}));
  EXPECT_EQ(d.admission("P-1").status, "discharged");
  EXPECT_EQ(wardRefusal([&] { d.wards.discharge(stay, actor, r); }), "Okafor, Ada has already been discharged.");
}

TEST_F(StayTest, TheSummaryKeepsTwentyDiagnosesAndTheOutcomesOwnTexts) {
  DischargeRequest r{.outcome = "home", .referredTo = "LUTH", .causeOfDeath = "Sepsis"};
  // 25 go in and the first 20 are kept, in order, so the last one stored is Malaria 19.
  for (int i = 0; i < 25; ++i) r.diagnoses.push_back({" B54 ", "Malaria " + std::to_string(i)});
  // A blank code becomes null. The term is 250 characters with its leading space and is cut to 200
  // without being trimmed, so the space and 199 letters remain.
  r.diagnoses[1] = {" \t", " " + std::string(249, 't')};
  r.diagnoses[2] = {std::nullopt, "Anaemia"};
  // Trimming comes before cutting: the two spaces go, then 4000 of the 4100 letters stay. Cutting
  // first would leave 3998.
  r.treatment = "  " + std::string(4100, 'x');
  r.condition = " ";
  r.medicines = " Artemether ";
  d.at("2024-05-01T12:00:00.000Z");
  const std::vector<EventEnvelope> out = d.wards.discharge(stay, kNurse, r);
  const Json& p = out.front().payload();
  EXPECT_EQ(out.front().correlationId(), visitOf(stay));
  ASSERT_EQ(p["summary"]["diagnoses"].size(), 20u);
  EXPECT_EQ(p["summary"]["diagnoses"][0], (Json{{"icd10_code", "B54"}, {"term", "Malaria 0"}}));
  EXPECT_EQ(p["summary"]["diagnoses"][1], (Json{{"icd10_code", nullptr}, {"term", " " + std::string(199, 't')}}));
  EXPECT_EQ(p["summary"]["diagnoses"][2]["icd10_code"], nullptr);
  EXPECT_EQ(p["summary"]["diagnoses"][19]["term"], "Malaria 19");
  // The payload is const, so the diagnoses already checked are erased from a copy. Comparing the
  // remainder as a whole also catches a key too many.
  Json summary = p["summary"];
  summary.erase("diagnoses");
  EXPECT_EQ(summary, (Json{{"treatment", std::string(4000, 'x')},
                           {"condition", nullptr},
                           {"medicines", "Artemether"},
                           {"follow_up", nullptr}}));
  Json rest = p;
  rest.erase("summary");
  // The request named a place of referral and a cause of death, but the outcome is home, so both
  // are stored as null.
  EXPECT_EQ(rest, (Json{{"admission_id", stay},
                        {"visit_id", visitOf(stay)},
                        {"patient_id", "P-1"},
                        {"outcome", "home"},
                        {"discharged_at", "2024-05-01T12:00:00.000Z"},
                        {"referred_to", nullptr},
                        {"cause_of_death", nullptr},
                        {"discharged_by", "U-NURSE"}}));
  const Admission a = d.admission("P-1");
  EXPECT_EQ(a.dischargedAt, "2024-05-01T12:00:00.000Z");
  EXPECT_EQ(a.outcome, "home");
}

// The stay's visit is completed by the discharge only while it is here and
// open; "referred" carries over, every other outcome completes it.
TEST_F(StayTest, TheVisitIsCompletedOnlyWhenHereAndOpen) {
  struct Case {
    std::string outcome;
    std::string visitSql;                    // what became of the stay's visit first
    std::optional<std::string> completedAs;  // none: only the discharge is written
  };
  // The last four cases leave a visit that is already completed, cancelled, gone, or without an
  // opening time. The discharge is still written for them, with no visit.completed after it.
  const std::vector<Case> cases = {
      {"absconded", "", "completed"},
      {"referred", "", "referred"},
      {"died", "", "completed"},
      {"home", "UPDATE visits SET completed_at = '2024-05-01T08:30:00.000Z', status = 'completed'", std::nullopt},
      {"home", "UPDATE visits SET status = 'cancelled'", std::nullopt},
      {"home", "DELETE FROM visits", std::nullopt},
      {"home", "UPDATE visits SET opened_at = ''", std::nullopt},
  };
  std::vector<std::pair<std::string, bool>> beds;
  // One bed and one patient for each case, so no admission depends on an earlier stay having freed
  // its bed.
  for (std::size_t i = 0; i < cases.size(); ++i) beds.emplace_back("S-" + std::to_string(i), true);
  d.ward("W-S", "Side Ward", 0, true, beds);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string patient = "P-S" + std::to_string(i);
    d.m.patient(patient);
    d.wards.admit(Actor::system(), AdmitRequest{.patientId = patient, .wardId = "W-S", .bedId = beds[i].first,
                                                .reason = "Observation"});
    const std::string admissionId = d.admission(patient).admissionId;
    const std::string visitId = visitOf(admissionId);
    // The WHERE keeps the change to this case's visit; without it the visits of P-1, P-2 and the
    // other cases would change too. An empty visitSql leaves the visit open.
    if (!c.visitSql.empty()) d.m.db->prepare(c.visitSql + " WHERE visit_id = ?").bind(1, visitId).run();
    d.m.clock.advance(std::chrono::minutes(5));
    const std::vector<EventEnvelope> out = discharge(c.outcome, admissionId);
    // ASSERT ends the test on a wrong count, since out[1] is read below and would not exist.
    ASSERT_EQ(out.size(), c.completedAs ? 2u : 1u) << c.outcome << " " << c.visitSql;
    if (!c.completedAs) continue;
    EXPECT_EQ(out[1].eventType(), "visit.completed");
    // The completion names the discharge as its cause and is filed under the visit, not the
    // admission.
    EXPECT_EQ(out[1].causationId(), out[0].eventId());
    EXPECT_EQ(out[1].correlationId(), visitId);
    EXPECT_EQ(out[1].aggregateId(), visitId);
    EXPECT_EQ(out[1].payload(), (Json{{"visit_id", visitId}, {"outcome", *c.completedAs}}));
    EXPECT_EQ(rows::find<Visit>(*d.m.db, visitId)->outcome, c.completedAs);
  }
}

// Clearing needs a discharged stay, but the fixture does not make one in advance: the refusal case
// first wants a patient who is still on the ward.
struct ClearTest : StayTest {
  // Discharged at 18:00 the day of admission: one short-stay night of ₦3,000 is due.
  void discharged(const std::string& outcome) {
    d.at("2024-05-01T18:00:00.000Z");
    discharge(outcome);
  }
  // Counts the bed nights stored for P-1's stay, to tell whether a refused clearance left a charge
  // behind.
  std::int64_t nights() { return d.m.scalar("SELECT COUNT(*) FROM bed_nights WHERE admission_id = '" + stay + "'"); }
};

TEST_F(ClearTest, RefusalsComeInOrderAndRollTheNightsBack) {
  // The pointer lets a step swap the service itself, from one without billing to the device's own.
  WardService noBilling = d.withoutBilling();
  WardService* service = &noBilling;
  std::string admissionId = "A-NONE";
  std::optional<std::string> reason;
  // Expected twice below: a reason made of spaces is refused just like no reason at all.
  const std::string owes =
      "Okafor, Ada owes ₦3,000. Take the payment, or give the reason for letting them leave owing; it is recorded. "
      "[override_reason: Take payment or give the reason.]";
  expectRefusalsInOrder(
      d,
      {
          {[] {}, "Money is handled on a machine with billing, such as the cashier's."},
          {[&] { service = &d.wards; }, "That admission is not on this machine yet. Sync, then try again."},
          {[&] { admissionId = stay; }, "Okafor, Ada has not been discharged on the ward yet."},
          {[&] { discharged("against_advice"); }, owes},
          {[&] { reason = "  "; }, owes},
          {[&] { reason = " Will pay on Friday "; },
           "Ngozi Obi cannot let a patient leave owing (wards.discharge.override_balance). [override_reason: Ask "
           "someone whose role allows it.]"},
      },
      [&] { service->clear(admissionId, kAdmitter, reason); });
  // The ₦3,000 in the refusals already includes the night, so clear charges it before it looks at
  // the balance. A refusal has to take that charge back, or failed attempts would leave nights
  // stored.
  EXPECT_EQ(nights(), 0);

  // The same reason that was refused for kAdmitter passes for kNurse, who may let a patient leave
  // owing. It is stored trimmed, next to 300000 kobo, which is the ₦3,000.
  const std::vector<EventEnvelope> out = d.wards.clear(stay, kNurse, reason);
  EXPECT_EQ(typesOf(out).back(), "admission.cleared");
  EXPECT_EQ(nights(), 1);
  EXPECT_EQ(out.back().correlationId(), visitOf(stay));
  EXPECT_EQ(out.back().payload(), (Json{{"admission_id", stay},
                                        {"patient_id", "P-1"},
                                        {"balance_kobo", 300000},
                                        {"balance_override_reason", "Will pay on Friday"},
                                        {"cleared_by", "U-NURSE"}}));
  EXPECT_EQ(d.admission("P-1").status, "cleared");
  EXPECT_EQ(wardRefusal([&] { d.wards.clear(stay, kNurse, reason); }), "Okafor, Ada was already cleared to leave.");
}

// Where no reason is asked none is kept, and nobody needs the permission to
// let a patient leave owing. A credit is stored as nothing owed.
TEST_F(ClearTest, NoReasonIsAskedAfterADeathOrAbscondingOrWithNothingOwed) {
  struct Case {
    std::string outcome;
    std::int64_t depositKobo;  // paid into the wallet before clearing
    std::int64_t balance;
  };
  d.m.billing.openSession(kCashier, 0);
  int day = 2;
  // Each stay costs 300000 kobo. With 100000 paid, 200000 is left; 300000 settles it; 900000
  // leaves a credit of 600000, which is stored as 0.
  for (const Case& c : std::vector<Case>{{"died", 0, 300000}, {"absconded", 100000, 200000}, {"home", 300000, 0},
                                         {"home", 900000, 0}}) {
    // Declarators are evaluated in turn, so patient reads day before date moves it on and both
    // share a number: P-C2 goes with 2024-05-02. The date puts a single 0 before the number, so
    // day must stay below 10; four cases reach 5.
    const std::string patient = "P-C" + std::to_string(day), date = "2024-05-0" + std::to_string(day++);
    d.m.patient(patient);
    d.at(date + "T09:00:00.000Z");
    // M-1 serves all four rounds because the discharge in one frees it for the next.
    d.wards.admit(Actor::system(),
                  AdmitRequest{.patientId = patient, .wardId = "W-M", .bedId = "M-1", .reason = "Observation"});
    const std::string admissionId = d.admission(patient).admissionId;
    d.at(date + "T18:00:00.000Z");
    discharge(c.outcome, admissionId);
    if (c.depositKobo > 0) d.m.billing.takeDeposit(patient, kCashier, c.depositKobo, "cash", std::nullopt);
    // kAdmitter may not let a patient leave owing, so the call would be refused if this outcome
    // needed a reason. The reason passed here must be dropped, not stored.
    const std::vector<EventEnvelope> out = d.wards.clear(admissionId, kAdmitter, std::string("Asked anyway"));
    EXPECT_EQ(out.back().payload()["balance_kobo"], c.balance) << c.outcome << " " << c.depositKobo;
    EXPECT_EQ(out.back().payload()["balance_override_reason"], nullptr) << c.outcome;
  }
  expectMoneyInvariants(d.m);
}

// What the ward's own operations write, received by another device in every
// order and rebuilt: the projector reads each payload under the key written.
TEST(WardStayReplay, AWholeStayComesOutTheSameInEveryOrder) {
  // A device of its own rather than StayTest, so P-2's stay does not mix in: the queries below
  // name no admission and read a single row.
  WardDevice d;
  d.m.patient("P-1");
  d.ward("W-M", "Male Ward", 0, true, {{"M-1", true}});
  d.prescription("RX-1", "P-1");
  const std::string stay = d.stay("P-1");
  d.at("2024-05-01T11:00:00.000Z");
  d.wards.transfer(stay, kNurse, "Quieter", "M-1", "W-M");
  d.at("2024-05-01T12:00:00.000Z");
  // Charted at 12:00 for a dose due at 13:00, so due_at and at differ and a mix-up of the two keys
  // would show.
  d.wards.chartDose(stay, kNurse, parseTime("2024-05-01T13:00:00.000Z"), true, std::string("Swallowed"), "RX-1",
                    std::nullopt);
  d.wards.writeNote(stay, kNurse, "handover", std::string("night"), "Settled");
  d.wards.recordFluid(stay, kNurse, "output", std::nullopt, "urine", 300);
  d.at("2024-05-01T14:00:00.000Z");
  // The patient returns to the first ward but to another bed, so the final row differs from both
  // the admission and the first move.
  d.wards.transfer(stay, kNurse, "Back to the female ward", "F-2", "W-F");
  d.at("2024-05-01T18:00:00.000Z");
  d.wards.discharge(stay, kNurse,
                    DischargeRequest{.outcome = "referred", .referredTo = "LUTH",
                                     .diagnoses = {{"J18.9", "Pneumonia"}}, .treatment = "IV antibiotics"});
  d.wards.clear(stay, kNurse, std::string("Family will pay"));

  // The payloads come from the service's own writes, not from hand-made JSON, so a key spelt one
  // way by the writer and another by the projector would show.
  const std::vector<EventEnvelope> stayEvents = d.m.store->pendingOutbox();
  const std::vector<std::string> wardTables = {"admissions",    "admission_moves", "bed_nights",  "admission_deposits",
                                               "nursing_notes", "fluid_entries",   "dose_records"};
  MoneyEngine other("DEV-R");
  // Visits, billing and ledger run beside wards because this stay also completes a visit and
  // charges a night.
  expectSameInEveryOrder(ReplayDevice{*other.db, *other.runner, *other.store, {"wards", "visits", "billing", "ledger"}},
                         stayEvents, wardTables);
  // And as the device that wrote them holds them, every value read from its
  // own key rather than a fallback.
  EXPECT_EQ(dumpTables(*other.db, wardTables), dumpTables(*d.m.db, wardTables));
  // Reads the first row with its columns joined by bars and nulls spelt out, so a null differs
  // from an empty text. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  auto row = [&](const std::string& sql) {
    Statement q = other.db->prepare(sql);
    EXPECT_TRUE(q.step()) << sql;
    std::string out;
    for (int i = 0; i < q.columnCount(); ++i) out += (i ? "|" : "") + (q.isNull(i) ? "<null>" : q.text(i));
    return out;
  };
  // The end of the stay: back in W-F, now in F-2, referred, and cleared while owing 300000 kobo
  // for the one night.
  EXPECT_EQ(row("SELECT status, ward_id, bed_id, outcome, referred_to, balance_kobo, balance_override_reason, "
                "cleared_by, discharged_by, json_extract(summary, '$.treatment') FROM admissions"),
            "cleared|W-F|F-2|referred|LUTH|300000|Family will pay|U-NURSE|U-NURSE|IV antibiotics");
  // Both moves are kept, not just the latest. The kind filter leaves any other rows of the table
  // out of the count.
  EXPECT_EQ(row("SELECT COUNT(*), group_concat(reason, ';') FROM admission_moves WHERE kind = 'transferred'"),
            "2|Quieter;Back to the female ward");
  EXPECT_EQ(row("SELECT kind, shift, body, written_by FROM nursing_notes"), "handover|night|Settled|U-NURSE");
  EXPECT_EQ(row("SELECT direction, route, volume_ml, recorded_at FROM fluid_entries"),
            "output|urine|300|2024-05-01T12:00:00.000Z");
  // 500 mg was not an argument of the chartDose call above, so the record's dose is filled in from
  // elsewhere.
  EXPECT_EQ(row("SELECT due_at, given, at, dose, note, given_by FROM dose_records"),
            "2024-05-01T13:00:00.000Z|1|2024-05-01T12:00:00.000Z|500 mg|Swallowed|U-NURSE");
}

}  // namespace
}  // namespace morvanta::test
