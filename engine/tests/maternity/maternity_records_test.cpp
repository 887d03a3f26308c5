/*
 * Drives the maternity service through its writing calls (booking, antenatal contact, partograph
 * entry, delivery, postnatal contact and closing) and checks the stored events, the worklists, the
 * babies' registration and the charge. One long test follows a single woman through all of them,
 * where each call needs the state the one before it left. The others start from rows put straight
 * into the database and check refusals, boundaries and roll-back. Refusal tests share
 * expectInOrder, which repairs one fault at a time, so the list of expected sentences also fixes
 * the order of the service's checks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "env_guard.h"
#include "maternity_service_kit.h"

namespace morvanta {
namespace {

using test::MaternityDevice;
using test::maternityRefusal;

// The actor who passes the maternal-record permission in these tests. Her id comes back in the
// payloads as recorded_by, attended_by and closed_by, so changing it here breaks the exact payload
// strings below.
const Actor kMidwife{"U-MID", "midwife"};

// Keeps the order of the items, so comparing the result checks a worklist's order as well as its
// members.
std::vector<std::string> idsOf(const std::vector<PregnancyItem>& items) {
  std::vector<std::string> out;
  for (const PregnancyItem& i : items) out.push_back(i.pregnancy.pregnancyId);
  return out;
}

// The clinic, labour and postnatal worklists, in that order.
std::vector<std::vector<std::string>> lists(MaternityDevice& d) {
  // Reads all three lists at the device's current clock. A pregnancy in labour stands in both the
  // first and the second, since labour does not take it off the clinic list.
  return {idsOf(d.maternity.clinic()), idsOf(d.maternity.inLabour()), idsOf(d.maternity.postnatal())};
}

using Lists = std::vector<std::vector<std::string>>;

// One woman from booking to closing: the events as written, the babies'
// registration, the package charges and the worklists after each step.
TEST(MaternityRecords, FromBookingThroughLabourAndTwinsToClosing) {
  MaternityDevice d;
  d.woman("P-MUM", "Okafor", "Ada Chioma", "1990-01-01");
  // The baby's registration copies the mother's address and phone, and the registry refuses a baby
  // without an address, so the delivery further down depends on this call.
  d.reachable("P-MUM");
  d.deliveryPackages();
  const std::string id = d.maternity.book("P-MUM", kMidwife, MaternityDevice::booking()).pregnancyId;
  // Straight after booking she is on the clinic list alone: no partograph entry puts her in
  // labour, and nothing has been delivered.
  EXPECT_EQ(lists(d), (Lists{{id}, {}, {}}));

  // 15 weeks: the schedule's next week is 20, LMP plus 140 days.
  d.maternity.recordContact(id, kMidwife,
                            {.weightG = 64500, .systolic = 118, .diastolic = 76, .haemoglobin = " 11.2 ",
                             .complaints = "  Tired  ", .oedema = false, .risks = {"diabetes", "anaemia"}});
  // 2026-04-04 is the next contact worked out above, 140 days after an LMP of 2025-11-15. Standing
  // on that very day, the second contact must already count 20 full weeks, not 19.
  d.at("2026-04-04T10:00:00.000Z");
  d.maternity.recordContact(id, kMidwife, {.fundalHeightCm = 20, .nextContactOn = " 2026-05-02 "});
  const std::vector<MaternityDevice::Stored> contacts = d.stored("maternity.antenatal_visit_recorded");
  // An ASSERT, because the lines after it index into the vector; with fewer than two events they
  // would read past its end.
  ASSERT_EQ(contacts.size(), 2u);
  // The id is made during the call, so it is read back from the payload and put into the expected
  // text. The rest is compared as a whole string, which also fixes the key order, the explicit
  // nulls for what was not filled in, the trimming and the sorted risks.
  const std::string contactId = parseJson(contacts[0].payload)["contact_id"].get<std::string>();
  EXPECT_EQ(contacts[0].payload,
            R"({"contact_id":")" + contactId + R"(","pregnancy_id":")" + id +
                R"(","patient_id":"P-MUM","visit_id":null,"gestation_weeks":15,"weight_g":64500,"systolic":118,)"
                R"("diastolic":76,"fundal_height_cm":null,"fetal_heart_rate":null,"presentation":null,"oedema":false,)"
                R"("urine_protein":null,"urine_glucose":null,"haemoglobin":"11.2","complaints":"Tired",)"
                R"("risks":["anaemia","diabetes"],"plan":null,"next_contact_on":"2026-04-04","recorded_by":"U-MID"})");
  // A contact stands alone: no earlier event caused it and no visit ties it to others. The
  // delivery further down carries both links.
  EXPECT_EQ(contacts[0].causationId, std::nullopt);
  EXPECT_EQ(contacts[0].correlationId, std::nullopt);
  // A typed date wins over the schedule and is stored trimmed. The pregnancy read on its own then
  // shows the same date, so the stored contact has moved her next contact on.
  EXPECT_EQ(parseJson(contacts[1].payload)["next_contact_on"], "2026-05-02");
  EXPECT_EQ(parseJson(contacts[1].payload)["gestation_weeks"], 20);
  EXPECT_EQ(d.maternity.pregnancy(id)->nextContactOn, "2026-05-02");

  // Labour: 4 cm starts the active phase, 5 cm two hours on is behind the
  // alert line, still 5 cm six hours on is behind the action line.
  struct Exam {
    std::string at;
    std::int64_t cervix;
    bool alert;
    bool action;
  };
  // The alert line rises 1 cm an hour from 4 cm at 06:00, and the action line runs four hours
  // behind it. At 08:00 they stand at 6 cm and 2 cm, so 5 cm is behind the alert line only. At
  // 12:00 they stand at 10 cm and 6 cm, so 5 cm is behind both.
  const std::vector<Exam> exams = {{"2026-08-20T06:00:00.000Z", 4, false, false},
                                   {"2026-08-20T08:00:00.000Z", 5, true, false},
                                   {"2026-08-20T12:00:00.000Z", 5, true, true}};
  for (const Exam& x : exams) {
    d.at(x.at);
    const EventEnvelope e = d.maternity.recordPartograph(id, kMidwife, {.cervixCm = x.cervix, .pulse = 88,
                                                                       .oxytocin = " 5 IU in 500 ml "});
    // The start of the active phase stays at the first entry that reached 4 cm, although each pass
    // moves the clock; if it followed the newest entry, neither line could be crossed.
    EXPECT_EQ(e.payload()["active_since"], "2026-08-20T06:00:00.000Z") << x.at;
    EXPECT_EQ(e.payload()["alert_crossed"], x.alert) << x.at;
    EXPECT_EQ(e.payload()["action_crossed"], x.action) << x.at;
    // Checked at the moment of each entry, because the labour list looks at how recent an entry
    // is. She stays on the clinic list until the delivery is recorded.
    EXPECT_EQ(lists(d), (Lists{{id}, {id}, {}})) << x.at;
  }
  const std::vector<MaternityDevice::Stored> entries = d.stored("maternity.partograph_recorded");
  // The second entry is the one where the two flags differ, so a payload with the alert and action
  // values swapped would not match.
  const std::string entryId = parseJson(entries[1].payload)["entry_id"].get<std::string>();
  EXPECT_EQ(entries[1].payload,
            R"({"entry_id":")" + entryId + R"(","pregnancy_id":")" + id +
                R"(","patient_id":"P-MUM","admission_id":null,"at":"2026-08-20T08:00:00.000Z","cervix_cm":5,)"
                R"("descent_fifths":null,"contractions_per_10":null,"contraction_seconds":null,)"
                R"("fetal_heart_rate":null,"liquor":null,"moulding":null,"pulse":88,"systolic":null,)"
                R"("diastolic":null,"temperature_tenths":null,"oxytocin":"5 IU in 500 ml","drugs":null,)"
                R"("active_since":"2026-08-20T06:00:00.000Z","alert_crossed":true,"action_crossed":false,)"
                R"("recorded_by":"U-MID"})");

  // Twins by breech, the second a fresh stillbirth: one registration, the
  // normal-delivery package on the booking's visit.
  d.at("2026-08-20T13:15:00.000Z");
  // The Apgar scores are left out on purpose: for this baby they must reach the event as null, not
  // as 0.
  Baby stillborn{.sex = "male", .weightG = 2100, .outcome = "fresh_stillbirth"};
  const Delivered delivered = d.maternity.deliver(
      id, kMidwife,
      {.mode = "breech_vaginal", .babies = {MaternityDevice::liveGirl(), stillborn}, .placenta = " complete ",
       .bloodLossMl = 650, .perineum = "intact", .complications = {"prolonged_labour"},
       .complicationNote = "  Second twin lost at birth.  "});
  // The live girl is registered and the stillborn boy is not, so one patient id comes back for two
  // babies. In the event the boy keeps his place in the list with a null baby_patient_id.
  EXPECT_TRUE(delivered.charged);
  ASSERT_EQ(delivered.babyPatientIds.size(), 1u);
  const std::string babyId = delivered.babyPatientIds[0];
  const PatientRecord baby = d.registry.get(babyId).value();
  EXPECT_EQ(baby.patient.surname, "Okafor");
  // The number comes from the count of babies born, not of those registered: with twins the only
  // registered one is still "Baby 1". Only the first of the mother's other names is used, while
  // the next of kin gets her full name.
  EXPECT_EQ(baby.patient.otherNames, "Baby 1 of Ada");
  // rfind with position 0 can match only at the start, so this asks whether the number begins with
  // "MVH". The rest of the number is left open.
  EXPECT_EQ(baby.patient.hospitalNumber.rfind("MVH", 0), 0u) << baby.patient.hospitalNumber;
  EXPECT_EQ(baby.patient.dateOfBirth, "2026-08-20");
  EXPECT_EQ(baby.patient.sex, "female");
  EXPECT_EQ(baby.patient.address, "12 Marina Road, Lagos");
  EXPECT_EQ(baby.patient.phone, "+2348031234567");
  ASSERT_TRUE(baby.nextOfKin);
  EXPECT_EQ(baby.nextOfKin->name, "Ada Chioma Okafor");
  EXPECT_EQ(baby.nextOfKin->relationship, "Mother");

  // Read again after the delivery, so the status and delivery id checked below are the updated
  // ones. The visit id is still the one the booking left.
  const Pregnancy booked = d.maternity.pregnancy(id)->pregnancy;
  // The newest charge is the delivery's. Its service is the normal-delivery package while its
  // description names the breech mode, so the two are chosen separately. The price is in kobo, so
  // 4000000 is 40,000 naira.
  const Json charge = parseJson(d.stored("billing.charge_raised").back().payload);
  EXPECT_EQ(charge["description"], "Vaginal breech delivery");
  EXPECT_EQ(charge["service_id"], "SVC-SVD");
  EXPECT_EQ(charge["price_kobo"], 4000000);
  EXPECT_EQ(charge["visit_id"], *booked.visitId);
  // at(0) throws when no such event was stored, which fails the test instead of reading past an
  // empty vector.
  const MaternityDevice::Stored birth = d.stored("maternity.delivered").at(0);
  const std::string deliveryId = parseJson(birth.payload)["delivery_id"].get<std::string>();
  // The form named only "prolonged_labour"; "pph" is added because 650 ml reaches the 500 ml
  // threshold, and the list is sorted. The charge's id stands inside the payload, so the charge
  // has to be made before this event is written.
  EXPECT_EQ(birth.payload,
            R"({"delivery_id":")" + deliveryId + R"(","pregnancy_id":")" + id +
                R"(","patient_id":"P-MUM","admission_id":null,"delivered_at":"2026-08-20T13:15:00.000Z",)"
                R"("mode":"breech_vaginal","babies":[{"baby_patient_id":")" + babyId +
                R"(","sex":"female","weight_g":3200,"apgar_1":8,"apgar_5":9,"outcome":"live","resuscitated":false},)"
                R"({"baby_patient_id":null,"sex":"male","weight_g":2100,"apgar_1":null,"apgar_5":null,)"
                R"("outcome":"fresh_stillbirth","resuscitated":false}],"placenta":"complete","blood_loss_ml":650,)"
                R"("perineum":"intact","complications":["pph","prolonged_labour"],)"
                R"("complication_note":"Second twin lost at birth.","charge_id":")" +
                charge["charge_id"].get<std::string>() +
                R"(","attended_by":["U-MID"],"recorded_by":"U-MID"})");
  // The charge is the direct cause of the delivery event, and the visit groups the two. A change
  // that writes them in another order breaks this link.
  EXPECT_EQ(birth.causationId, d.stored("billing.charge_raised").back().eventId);
  EXPECT_EQ(birth.correlationId, booked.visitId);
  EXPECT_EQ(booked.status, "delivered");
  EXPECT_EQ(booked.deliveryId, deliveryId);
  // One delivery moves her off both the clinic and the labour list, although her last partograph
  // entry is little more than an hour old.
  EXPECT_EQ(lists(d), (Lists{{}, {}, {id}}));

  // From 13:15 on the 20th to 09:00 on the 22nd is 43 hours 45 minutes, less than two full days,
  // yet days_after is 2: calendar days are counted, not spans of 24 hours.
  d.at("2026-08-22T09:00:00.000Z");
  // A systolic reading alone is accepted here, unlike at an antenatal contact, which wants both
  // readings or neither.
  d.maternity.recordPostnatal(id, kMidwife, {.systolic = 120, .lochia = " rubra ", .notes = "Well."});
  const MaternityDevice::Stored postnatal = d.stored("maternity.postnatal_visit_recorded").at(0);
  const std::string postnatalId = parseJson(postnatal.payload)["contact_id"].get<std::string>();
  EXPECT_EQ(postnatal.payload,
            R"({"contact_id":")" + postnatalId + R"(","pregnancy_id":")" + id +
                R"(","patient_id":"P-MUM","visit_id":null,"days_after":2,"systolic":120,"diastolic":null,)"
                R"("temperature_tenths":null,"uterus":null,"lochia":"rubra","perineum_or_wound":null,)"
                R"("breastfeeding":null,"family_planning":null,"baby_weight_g":null,"baby_notes":null,)"
                R"("notes":"Well.","next_contact_on":null,"recorded_by":"U-MID"})");
  // A postnatal contact does not finish the care; she leaves this list only when the record is
  // closed.
  EXPECT_EQ(lists(d), (Lists{{}, {}, {id}}));

  // A note of nothing but spaces is stored as null. That passes because this reason needs no note;
  // with the reason "other" a blank note is refused.
  d.maternity.close(id, kMidwife, "postnatal_complete", std::string("  "));
  EXPECT_EQ(d.stored("maternity.pregnancy_closed").at(0).payload,
            R"({"pregnancy_id":")" + id +
                R"(","patient_id":"P-MUM","reason":"postnatal_complete","note":null,"closed_by":"U-MID"})");
  EXPECT_EQ(d.maternity.pregnancy(id)->pregnancy.status, "closed");
  EXPECT_EQ(lists(d), (Lists{{}, {}, {}}));
  test::expectMoneyInvariants(d.m);
}

// A sequence of calls where each mends what the one before was refused for,
// so the refusals come in the order the checks run; none writes an event.
template <class Input>
struct Step {
  // Takes the pregnancy id, the actor and the input by reference, so a step can change any of the
  // three and the change lasts into the steps after it.
  std::function<void(std::string&, Actor&, Input&)> mend;
  // The exact sentence expected after the mend, with the field and its short hint in square
  // brackets when the refusal belongs to a field.
  std::string refusal;
};

// Works on its own copies of the id and the input and carries them from step to step, so each step
// starts with every earlier repair in place. A step that expects the same sentence as the one
// before it tries another bad value for the same check. Adding a check to the service means adding
// a step at the matching place, or the steps after it meet the wrong refusal.
template <class Input>
void expectInOrder(MaternityDevice& d, std::string pregnancyId, Input input, const std::vector<Step<Input>>& steps,
                   const std::function<void(const std::string&, const Actor&, const Input&)>& call) {
  // Starts as someone without the permission, so the first step in a list expects the permission
  // refusal and a later one has to switch to the midwife.
  Actor actor{"U-LAB", "lab"};
  for (const Step<Input>& step : steps) {
    step.mend(pregnancyId, actor, input);
    // Counted after the mend and before the call, so the comparison shows that this one refusal
    // wrote nothing, not merely that the whole run did not.
    const std::int64_t before = d.m.store->count();
    EXPECT_EQ(maternityRefusal([&] { call(pregnancyId, actor, input); }), step.refusal);
    EXPECT_EQ(d.m.store->count(), before) << step.refusal;
  }
}

const std::string kNoPermission = "Bola Ade cannot record maternity care (wards.maternal.record).";
const std::string kNotHere = "That pregnancy is not on this machine yet. Sync, then try again.";
// Given for today, for a date that does not exist and for one not written as YYYY-MM-DD alike, so
// an unreadable date gets no sentence of its own.
const std::string kLater = "The next contact must be after today. [next_contact_on: A later date.]";

// Open, closed and delivered pregnancies of the kit's woman, and one of a
// booking not yet here.
void pregnancies(MaternityDevice& d) {
  d.pregnancy({.id = "PG-CLOSED", .status = "closed", .bookedAt = "2026-01-04T08:00:00.000Z"});
  d.pregnancy({.id = "PG-DELIVERED", .status = "delivered", .bookedAt = "2026-02-04T08:00:00.000Z"});
  d.pregnancy({.id = "PG-OPEN"});
  // An empty booking time marks a pregnancy known only from other events. The row exists, yet the
  // service must answer as if the pregnancy were not here.
  d.pregnancy({.id = "PG-PLACEHOLDER", .bookedAt = ""});
}

// The steps shared by the calls that need an open pregnancy. The first has both a missing
// pregnancy and an actor without permission, which shows that permission is checked before the
// look-up. The last reaches an open pregnancy, where the input's own first fault decides, so the
// caller passes that sentence as then.
template <class Input>
std::vector<Step<Input>> openSteps(const std::string& then) {
  return {
      {[](std::string& p, Actor&, Input&) { p = "PG-NONE"; }, kNoPermission},
      {[](std::string&, Actor& a, Input&) { a = kMidwife; }, kNotHere},
      {[](std::string& p, Actor&, Input&) { p = "PG-PLACEHOLDER"; }, kNotHere},
      {[](std::string& p, Actor&, Input&) { p = "PG-CLOSED"; }, "This pregnancy's record is closed."},
      {[](std::string& p, Actor&, Input&) { p = "PG-DELIVERED"; },
       "This baby has been delivered. Record postnatal care instead."},
      {[](std::string& p, Actor&, Input&) { p = "PG-OPEN"; }, then},
  };
}

// Joins the shared opening steps to a test's own. The first list is taken by value and extended,
// so the temporary from openSteps is reused and the second list stays as it was.
template <class Input>
std::vector<Step<Input>> operator+(std::vector<Step<Input>> a, const std::vector<Step<Input>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MaternityRecords, AContactIsRefusedInOrder) {
  MaternityDevice d;
  pregnancies(d);
  using F = AntenatalContactForm;
  // Four faults at once: a risk not on the list, a haemoglobin with two decimals, a systolic
  // without its diastolic, and a next contact that is today. They are repaired in the order the
  // service checks them: risks, haemoglobin, blood pressure, next contact.
  const F start{.systolic = 150, .haemoglobin = "11.25", .nextContactOn = "2026-03-04", .risks = {"tattoo"}};
  const auto steps =
      openSteps<F>("Choose the risks from the list.") +
      std::vector<Step<F>>{
          {[](std::string&, Actor&, F& f) { f.risks = {"pre_eclampsia"}; },
           "Enter the haemoglobin in g/dL, such as 11.2. [haemoglobin: Such as 11.2.]"},
          {[](std::string&, Actor&, F& f) { f.haemoglobin = "112"; },
           "Enter the haemoglobin in g/dL, such as 11.2. [haemoglobin: Such as 11.2.]"},
          {[](std::string&, Actor&, F& f) { f.haemoglobin = "11."; },
           "Enter the haemoglobin in g/dL, such as 11.2. [haemoglobin: Such as 11.2.]"},
          {[](std::string&, Actor&, F& f) { f.haemoglobin = "eleven"; },
           "Enter the haemoglobin in g/dL, such as 11.2. [haemoglobin: Such as 11.2.]"},
          {[](std::string&, Actor&, F& f) { f.haemoglobin = " 9.5 "; },
           "Enter both blood pressure readings, or neither. [bp: Both readings.]"},
          {[](std::string&, Actor&, F& f) { f.diastolic = 95; }, kLater},  // today
          {[](std::string&, Actor&, F& f) { f.nextContactOn = "2026-02-30"; }, kLater},
          {[](std::string&, Actor&, F& f) { f.nextContactOn = "2026-3-5"; }, kLater},
      };
  expectInOrder<F>(d, "PG-NONE", start, steps, [&](const std::string& p, const Actor& a, const F& f) {
    d.maternity.recordContact(p, a, f);
  });
  // Tomorrow is accepted; nothing is range-checked and no risk is added.
  struct Case {
    AntenatalContactForm form;
    // Json rather than a string, because a blank haemoglobin has to come out as null.
    Json haemoglobin;
    std::string next;
  };
  const std::vector<Case> accepted = {
      {{.systolic = 190, .diastolic = 130, .haemoglobin = " 9.5 ", .nextContactOn = "2026-03-05"}, "9.5", "2026-03-05"},
      {{.weightG = -1, .haemoglobin = "11"}, "11", "2026-04-02"},  // week 20: LMP 2025-11-13 plus 140 days
      {{.haemoglobin = "  "}, nullptr, "2026-04-02"},
  };
  // All three contacts go to the same pregnancy. The second and third leave the date blank and
  // still get week 20, 2026-04-02, so the date is worked out afresh from the LMP and not carried
  // over from the 5 March the first one set.
  for (const Case& c : accepted) {
    const Json p = d.maternity.recordContact("PG-OPEN", kMidwife, c.form).payload();
    EXPECT_EQ(p["haemoglobin"], c.haemoglobin) << c.next;
    EXPECT_EQ(p["next_contact_on"], c.next);
    // Holds for 190/130 too: a high reading is stored but does not become a risk by itself.
    EXPECT_EQ(p["risks"], Json::array());
  }
}

// A schedule past its last week still gives a next contact a week away.
TEST(MaternityRecords, TheComputedNextContactIsAtLeastAWeekAway) {
  MaternityDevice d;
  // Due on 10 March, she is at 274 days on the 4th, which is 39 weeks and 1 day. Week 40 would
  // fall on the 10th, only six days off, so the result is today plus seven days, the 11th.
  d.pregnancy({.id = "PG-LATE", .edd = "2026-03-10"});
  EXPECT_EQ(d.maternity.recordContact("PG-LATE", kMidwife, {}).payload()["next_contact_on"], "2026-03-11");
}

TEST(MaternityRecords, APartographEntryIsRefusedInOrder) {
  MaternityDevice d;
  pregnancies(d);
  using X = PartographExamination;
  // The input starts at 11 cm and the added step sets -1, so both sides of the range are refused
  // with the same sentence, and only after the checks on the actor and the pregnancy.
  const auto steps = openSteps<X>("The cervix is between 0 and 10 cm. [cervix_cm: 0 to 10.]") +
                     std::vector<Step<X>>{{[](std::string&, Actor&, X& x) { x.cervixCm = -1; },
                                           "The cervix is between 0 and 10 cm. [cervix_cm: 0 to 10.]"}};
  expectInOrder<X>(d, "PG-NONE", X{.cervixCm = 11}, steps, [&](const std::string& p, const Actor& a, const X& x) {
    d.maternity.recordPartograph(p, a, x);
  });
  // The upper limit itself is allowed. 10 cm is full dilatation, so refusing it would shut out a
  // normal entry.
  EXPECT_EQ(d.maternity.recordPartograph("PG-OPEN", kMidwife, {.cervixCm = 10}).payload()["cervix_cm"], 10);
}

// Each reading is taken up to what a body can show and refused past it, by
// a sentence naming the reading.
TEST(MaternityRecords, APartographReadingPastWhatABodyShowsIsRefused) {
  MaternityDevice d;
  pregnancies(d);
  using X = PartographExamination;
  struct Case {
    // A pointer to a member, so one loop can set a different field of the examination for each
    // row. It fits only the optional whole-number readings.
    std::optional<std::int64_t> X::* reading;
    std::int64_t low, high;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {&X::descentFifths, 0, 5, "Descent is between 0 and 5 fifths. [descent_fifths: 0 to 5.]"},
      {&X::contractionsPer10, 0, 10,
       "Contractions in 10 minutes are between 0 and 10. [contractions_per_10: 0 to 10.]"},
      {&X::contractionSeconds, 0, 180,
       "A contraction lasts between 0 and 180 seconds. [contraction_seconds: 0 to 180.]"},
      {&X::fetalHeartRate, 50, 240, "The fetal heart rate is between 50 and 240 bpm. [fetal_heart_rate: 50 to 240.]"},
      {&X::moulding, 0, 3, "Moulding is between 0 and 3. [moulding: 0 to 3.]"},
      {&X::pulse, 30, 220, "The pulse is between 30 and 220 bpm. [pulse: 30 to 220.]"},
      {&X::systolic, 50, 300, "The systolic pressure is between 50 and 300 mmHg. [systolic: 50 to 300.]"},
      {&X::diastolic, 20, 200, "The diastolic pressure is between 20 and 200 mmHg. [diastolic: 20 to 200.]"},
      {&X::temperatureTenths, 300, 430,
       "The temperature is between 30.0 and 43.0 °C. [temperature_tenths: 30 to 43.]"},
  };
  for (const Case& c : cases) {
    // One step outside each limit. For the temperature, kept in tenths of a degree, that is 299
    // and 431, while the sentence shown speaks of 30.0 and 43.0.
    for (const std::int64_t v : {c.low - 1, c.high + 1}) {
      X x;
      // Reads as x.*(c.reading). The examination is new each time and its other readings stay
      // empty, so the refusal can come only from the field under test.
      x.*c.reading = v;
      EXPECT_EQ(maternityRefusal([&] { d.maternity.recordPartograph("PG-OPEN", kMidwife, x); }), c.refusal) << v;
    }
    // Both limits belong to the range. These entries are written to the same pregnancy and pile up
    // there, so a reading may not be judged against an earlier one.
    for (const std::int64_t v : {c.low, c.high}) {
      X x;
      x.*c.reading = v;
      EXPECT_NO_THROW(d.maternity.recordPartograph("PG-OPEN", kMidwife, x)) << c.refusal << " " << v;
    }
  }
}

// An examination is recorded at the time it was done, on the facility's
// clock today, never later than now; blank, it is now.
TEST(MaternityRecords, AnExaminationIsRecordedAtTheTimeItWasDone) {
  MaternityDevice d;  // 10:00 at the facility, 09:00 UTC
  pregnancies(d);
  struct Case {
    std::optional<std::string> typed;
    // Either the stored UTC time or the refusal; the comparison at the end of the loop picks which
    // one the row means.
    std::string atOrRefusal;
  };
  const std::string kFormat = "Give the time of the examination as HH:MM, such as 14:30. [at: HH:MM.]";
  // Typed times are facility time, one hour ahead of UTC, so 07:45 is stored as 06:45Z and 00:00
  // falls on 3 March in UTC though it is still today at the facility. 10:00 is exactly now and
  // accepted; 10:01 is one minute too late. "7:45" fails because the hour needs two digits.
  const std::vector<Case> cases = {
      {std::nullopt, "2026-03-04T09:00:00.000Z"},
      {"  ", "2026-03-04T09:00:00.000Z"},
      {"07:45", "2026-03-04T06:45:00.000Z"},
      {" 00:00 ", "2026-03-03T23:00:00.000Z"},
      {"10:00", "2026-03-04T09:00:00.000Z"},
      {"10:01", "The examination cannot be after now. [at: Not after now.]"},
      {"7:45", kFormat},
      {"24:00", kFormat},
      {"07:60", kFormat},
      {"07h45", kFormat},
  };
  for (const Case& c : cases) {
    std::string got;
    const std::string refusal = maternityRefusal([&] {
      got = d.maternity.recordPartograph("PG-OPEN", kMidwife, {.examinedAt = c.typed, .cervixCm = 5})
                .payload()["at"]
                .get<std::string>();
    });
    // "(no refusal)" is what the helper returns when the call went through; only then does got
    // hold a time worth comparing.
    EXPECT_EQ(refusal == "(no refusal)" ? got : refusal, c.atOrRefusal) << c.typed.value_or("none");
  }
}

// The lines come from this machine's earlier entries and the new one; the
// admission follows the latest earlier entry.
TEST(MaternityRecords, APartographEntryCarriesTheLinesOfEveryEntryHere) {
  struct Earlier {
    std::string at;
    std::optional<std::int64_t> cervix;
    // The admission stored on that row. An empty one matters too: when it is on the latest earlier
    // entry, the new entry gets none, even if an older row names an admission.
    std::optional<std::string> admission;
  };
  struct Case {
    std::string label;
    std::vector<Earlier> earlier;
    std::optional<std::int64_t> cervix;
    Json activeSince;
    bool alert;
    bool action;
    Json admission;
  };
  // In the third case the active phase starts at 04:30 and the new entry comes 4.5 hours later,
  // when the alert line is at 8.5 cm and the action line at 4.5 cm; 4 cm is behind both. In the
  // fourth the rows are out of time order: 3 cm at 05:00 does not start the phase, 5 cm at 06:00
  // does. In the last the unreadable row gives no start but still passes on its admission.
  const std::vector<Case> cases = {
      {"first at 4 cm", {}, 4, "2026-03-04T09:00:00.000Z", false, false, nullptr},
      {"first at 3 cm", {}, 3, nullptr, false, false, nullptr},
      {"4 cm, 4 cm 4h30 later",
       {{"2026-03-04T04:30:00.000Z", 4, std::string("ADM-1")}},
       4,
       "2026-03-04T04:30:00.000Z",
       true,
       true,
       "ADM-1"},
      {"no cervix keeps the start",
       {{"2026-03-04T05:00:00.000Z", 3, std::string("ADM-1")},
        {"2026-03-04T07:00:00.000Z", 6, std::nullopt},
        {"2026-03-04T06:00:00.000Z", 5, std::string("ADM-2")}},
       std::nullopt,
       "2026-03-04T06:00:00.000Z",
       false,
       false,
       nullptr},
      {"an entry whose time does not read is left out",
       {{"4 March, 4:30", 4, std::string("ADM-1")}},
       4,
       "2026-03-04T09:00:00.000Z",
       false,
       false,
       "ADM-1"},
  };
  for (const Case& c : cases) {
    // A new device for each case, since earlier entries would otherwise move the start of the
    // active phase for the next one.
    MaternityDevice d;
    d.pregnancy({.id = "PG-1"});
    int n = 0;
    for (const Earlier& e : c.earlier) {
      // Written straight to the table and not received as events, because the fold refuses an
      // entry whose time does not read, and one case needs such a row.
      d.m.db->prepare(
            "INSERT INTO partograph_entries (entry_id, pregnancy_id, patient_id, admission_id, at, cervix_cm, "
            "recorded_by) VALUES (?, 'PG-1', 'P-MUM', ?, ?, ?, 'U-MID')")
          .bindAll("E-" + std::to_string(++n), e.admission, e.at, e.cervix)
          .run();
    }
    const Json p = d.maternity.recordPartograph("PG-1", kMidwife, {.cervixCm = c.cervix}).payload();
    EXPECT_EQ(p["at"], "2026-03-04T09:00:00.000Z") << c.label;
    EXPECT_EQ(p["active_since"], c.activeSince) << c.label;
    EXPECT_EQ(p["alert_crossed"], c.alert) << c.label;
    EXPECT_EQ(p["action_crossed"], c.action) << c.label;
    EXPECT_EQ(p["admission_id"], c.admission) << c.label;
  }
}

TEST(MaternityRecords, ADeliveryIsRefusedInOrder) {
  MaternityDevice d;
  pregnancies(d);
  // The final false leaves her known only by id, as a woman whose registration has not arrived.
  // Her pregnancy is open, so a delivery for it passes every check on the form and stops only at
  // the mother's record.
  d.woman("P-GHOST", "Ghost", "Not here", "1990-01-01", "female", false);
  d.pregnancy({.id = "PG-GHOST", .patientId = "P-GHOST"});
  using R = DeliveryRecord;
  const Baby girl = MaternityDevice::liveGirl();
  // Stands for too few and too many alike: no babies and seven are both refused with it, while six
  // are accepted in the package test below.
  const std::string babies = "Record each baby born. [babies: At least one.]";
  const auto steps =
      openSteps<R>("Choose how the baby was delivered. [mode: Choose one.]") +
      std::vector<Step<R>>{
          {[](std::string&, Actor&, R& r) { r.mode = "caesarean"; }, babies},
          {[&](std::string&, Actor&, R& r) { r.babies = std::vector<Baby>(7, girl); }, babies},
          {[](std::string&, Actor&, R& r) {
             // One baby with four faults, repaired in the order they are checked: sex, weight,
             // outcome, Apgar. Weights of 199 and 7001 g are refused and 7000 is taken; the second
             // baby later shows 200 as the lowest weight accepted.
             r.babies = {Baby{.sex = "unknown", .weightG = 199, .apgar1 = 11, .outcome = "alive"}};
           },
           "Choose each baby's sex. [babies: Sex.]"},
          {[](std::string&, Actor&, R& r) { r.babies[0].sex = "indeterminate"; },
           "Enter each baby's weight in grams, such as 3200. [babies: Weight in grams.]"},
          {[](std::string&, Actor&, R& r) { r.babies[0].weightG = 7001; },
           "Enter each baby's weight in grams, such as 3200. [babies: Weight in grams.]"},
          {[](std::string&, Actor&, R& r) { r.babies[0].weightG = 7000; },
           "Choose each baby's outcome. [babies: Outcome.]"},
          {[](std::string&, Actor&, R& r) { r.babies[0].outcome = "early_neonatal_death"; },
           "An Apgar score is between 0 and 10. [babies: Apgar 0 to 10.]"},
          {[](std::string&, Actor&, R& r) { r.babies[0].apgar1 = 10, r.babies[0].apgar5 = -1; },
           "An Apgar score is between 0 and 10. [babies: Apgar 0 to 10.]"},
          // The second baby is checked after the first passes.
          {[&](std::string&, Actor&, R& r) { r.babies = {girl, girl}, r.babies[1].weightG = 199; },
           "Enter each baby's weight in grams, such as 3200. [babies: Weight in grams.]"},
          {[](std::string&, Actor&, R& r) { r.babies[1].weightG = 200, r.bloodLossMl = 10001; },
           "Enter the blood loss in millilitres. [blood_loss_ml: In ml.]"},
          {[](std::string&, Actor&, R& r) { r.bloodLossMl = -1; },
           "Enter the blood loss in millilitres. [blood_loss_ml: In ml.]"},
          {[](std::string& p, Actor&, R& r) { r.bloodLossMl = 10000, p = "PG-GHOST"; },
           "The mother's record is not on this machine yet. Sync, then try again."},
      };
  // Begins with an unknown mode and no babies, so the mode must be refused before the babies are
  // looked at.
  expectInOrder<R>(d, "PG-NONE", R{.mode = "water", .babies = {}}, steps,
                   [&](const std::string& p, const Actor& a, const R& r) { d.maternity.deliver(p, a, r); });
}

// The package by the mode, its label as the description; six babies with
// no Apgar scores; "pph" once from 500 ml; an indeterminate baby is
// registered as "other" and kept as "indeterminate" in the event.
TEST(MaternityRecords, TheDeliveryPackageFollowsTheMode) {
  struct Case {
    std::string mode;
    std::size_t babies;
    std::int64_t bloodLossMl;
    // Empty means the packages are set up without a price. The delivery must still be recorded,
    // with no charge and a null charge_id.
    std::optional<std::string> service;  // none: uncharged
    std::string description;
    std::string complications;
    std::string otherNames;
  };
  // Blood loss of 499 ml adds nothing and 500 adds "pph". A single baby is "Baby of Ada"; with
  // more than one they are numbered, so the last of six is "Baby 6 of Ada".
  const std::vector<Case> cases = {
      {"svd", 1, 499, "SVC-SVD", "Normal delivery", R"(["obstructed_labour"])", "Baby of Ada"},
      {"breech_vaginal", 1, 500, "SVC-SVD", "Vaginal breech delivery", R"(["obstructed_labour","pph"])",
       "Baby of Ada"},
      {"assisted_forceps", 6, 0, "SVC-AVD", "Forceps delivery", R"(["obstructed_labour"])", "Baby 6 of Ada"},
      {"assisted_vacuum", 1, 10000, "SVC-AVD", "Vacuum delivery", R"(["obstructed_labour","pph"])", "Baby of Ada"},
      {"caesarean", 2, 800, "SVC-CS", "Caesarean section", R"(["obstructed_labour","pph"])", "Baby 2 of Ada"},
      {"assisted_forceps", 1, 0, std::nullopt, "", R"(["obstructed_labour"])", "Baby of Ada"},  // unpriced
  };
  for (const Case& c : cases) {
    // The number of babies is part of the label because forceps appears twice, once priced with
    // six babies and once unpriced with one.
    SCOPED_TRACE(c.mode + " " + std::to_string(c.babies));
    MaternityDevice d;
    d.reachable("P-MUM");
    d.deliveryPackages(c.service.has_value());
    d.pregnancy({.id = "PG-1"});
    // Every baby is the same live, indeterminate child of 200 g, the lowest weight accepted,
    // without Apgar scores, so all of them get registered.
    const std::vector<Baby> babies(c.babies, Baby{.sex = "indeterminate", .weightG = 200, .outcome = "live"});
    const Delivered out =
        d.maternity.deliver("PG-1", kMidwife,
                            {.mode = c.mode, .babies = babies, .bloodLossMl = c.bloodLossMl,
                             .complications = {"obstructed_labour"}});
    EXPECT_EQ(out.charged, c.service.has_value());
    ASSERT_EQ(out.babyPatientIds.size(), c.babies);
    const Json event = parseJson(d.stored("maternity.delivered").at(0).payload);
    // Compared as text, so the sorted order counts, as does "pph" appearing only once.
    EXPECT_EQ(dumpJson(event["complications"]), c.complications);
    EXPECT_EQ(event["babies"][0]["sex"], "indeterminate");
    // The event keeps the sex as the midwife gave it, while the registry's record says "other".
    // Both are read, because reading one alone would not show the difference.
    const PatientRecord last = d.registry.get(out.babyPatientIds.back()).value();
    EXPECT_EQ(last.patient.otherNames, c.otherNames);
    EXPECT_EQ(last.patient.sex, "other");
    const std::vector<MaternityDevice::Stored> charges = d.stored("billing.charge_raised");
    // The count comes before the index: one charge for the whole delivery however many babies
    // there are, and none when the package has no price.
    ASSERT_EQ(charges.size(), c.service ? 1u : 0u);
    if (c.service) {
      EXPECT_EQ(parseJson(charges[0].payload)["service_id"], *c.service);
      EXPECT_EQ(parseJson(charges[0].payload)["description"], c.description);
    } else {
      EXPECT_EQ(event["charge_id"], nullptr);
    }
    test::expectMoneyInvariants(d.m);
  }
}

// The booking's visit takes the delivery's charge even once it has ended;
// without it here, her newest open visit does.
TEST(MaternityRecords, TheBookingsVisitIsChargedWhateverItsState) {
  struct Case {
    std::string label;
    bool bookingVisitHere;
    std::string charged;
  };
  const std::vector<Case> cases = {{"completed booking visit", true, "V-BOOKED"},
                                   {"booking visit not here", false, "V-OPEN"}};
  for (const Case& c : cases) {
    MaternityDevice d;
    d.reachable("P-MUM");
    d.deliveryPackages();
    d.pregnancy({.id = "PG-1"});
    // Sets the visit directly, so the pregnancy can point at a visit that is not on this device.
    // Only the first case then creates that visit, already completed.
    d.m.db->exec("UPDATE pregnancies SET visit_id = 'V-BOOKED'");
    if (c.bookingVisitHere) d.m.visit("V-BOOKED", "P-MUM", std::nullopt, "completed");
    // An open visit is present in both cases. In the first it must be passed over for the
    // completed booking visit; in the second it is the one that gets the charge.
    d.m.visit("V-OPEN", "P-MUM");
    d.maternity.deliver("PG-1", kMidwife, {.mode = "svd", .babies = {MaternityDevice::liveGirl()}});
    EXPECT_EQ(parseJson(d.stored("billing.charge_raised").at(0).payload)["visit_id"], c.charged) << c.label;
    // The event follows the visit that was really charged, not the booking's id when that visit is
    // missing here.
    EXPECT_EQ(d.stored("maternity.delivered").at(0).correlationId, c.charged) << c.label;
    // With a visit to charge in both cases, opening another one would be an error.
    EXPECT_TRUE(d.stored("visit.opened").empty()) << c.label;
  }
}

// A registry refusal ends the delivery: no visit, charge, baby or number is
// left, and the caller gets the registry's own refusal.
TEST(MaternityRecords, ARegistryRefusalUndoesTheWholeDelivery) {
  struct Case {
    std::string label;
    std::string address;
    std::string phone;
    std::string refusal;
  };
  // The baby takes the mother's address and phone, and she becomes the next of kin with the same
  // phone. One foreign number therefore gives two field errors, one for the next of kin and one
  // for the baby.
  const std::vector<Case> cases = {
      {"no address", "", "+2348031234567",
       "Some fields need attention before this patient can be saved. "
       "[residential_address: Enter the residential address.]"},
      {"a foreign phone", "12 Marina Road, Lagos", "+447700900123",
       "Some fields need attention before this patient can be saved. "
       "[next_of_kin.phone: Enter a Nigerian phone number for the next of kin.] "
       "[phone: Enter a Nigerian phone number, for example 0803 123 4567.]"},
  };
  for (const Case& c : cases) {
    MaternityDevice d;
    d.reachable("P-MUM", c.address, c.phone);
    d.deliveryPackages();
    d.pregnancy({.id = "PG-1"});
    // Taken before the delivery so that the hospital numbers drawn for babies can be compared: a
    // number used up by a failed delivery would show as a difference.
    const std::string numbers = d.m.dump({"number_blocks"});
    const std::int64_t before = d.m.store->count();
    // Expects the registry's own refusal type. If the service turned it into a maternity refusal,
    // the field names the caller shows would be lost, and this check would fail.
    EXPECT_EQ(test::refusalOf<RegistryRefused>([&] {
                d.maternity.deliver("PG-1", kMidwife, {.mode = "svd", .babies = {MaternityDevice::liveGirl()}});
              }),
              c.refusal)
        << c.label;
    EXPECT_EQ(d.m.store->count(), before) << c.label;
    EXPECT_EQ(d.m.dump({"number_blocks"}), numbers) << c.label;
    EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM visits") + d.m.scalar("SELECT COUNT(*) FROM charges") +
                  d.m.scalar("SELECT COUNT(*) FROM deliveries"),
              0)
        << c.label;
    // The one patient left is the mother.
    EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM patients"), 1) << c.label;
  }
}

// A failure after the babies are registered takes them back with their
// numbers, the visit and the charge.
TEST(MaternityRecords, AFailureAfterTheBabiesTakesThemBack) {
  MaternityDevice d;
  d.reachable("P-MUM");
  d.deliveryPackages();
  d.pregnancy({.id = "PG-1"});
  // Makes the insert of the delivery row fail, which comes after the babies, the visit and the
  // charge. In SQLite, ABORT takes back only the failing statement, so the earlier writes
  // disappear only if the whole delivery runs in one transaction that is rolled back.
  d.m.db->exec("CREATE TRIGGER no_delivery BEFORE INSERT ON deliveries BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string numbers = d.m.dump({"number_blocks"});
  const std::int64_t before = d.m.store->count();
  const Baby girl = MaternityDevice::liveGirl();
  // Any exception will do, since the error comes from the database and not from a check of the
  // service. Two babies mean more than one registration has to be taken back.
  EXPECT_ANY_THROW(d.maternity.deliver("PG-1", kMidwife, {.mode = "caesarean", .babies = {girl, girl}}));
  EXPECT_EQ(d.m.store->count(), before);
  EXPECT_EQ(d.m.dump({"number_blocks"}), numbers);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM patients"), 1);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM visits") + d.m.scalar("SELECT COUNT(*) FROM charges"), 0);
  test::expectMoneyInvariants(d.m);
}

// On a workstation kept on UTC, a birth at 23:30 UTC falls on the
// facility's next day at +60, and the baby is registered on that day; the
// front desk's own date of birth is judged by the same two days.
TEST(MaternityRecords, ABirthLateInTheUtcDayIsRegisteredOnTheFacilitysDay) {
  // Sets the process time zone apart from the facility's +60, so code that asks the machine for
  // the local day gets the 20th and fails here. Declared before the device, it is also destroyed
  // after it.
  test::EnvGuard tz("TZ", "UTC");
  MaternityDevice d;
  d.reachable("P-MUM");
  d.deliveryPackages();
  d.pregnancy({.id = "PG-1"});
  d.at("2026-08-20T23:30:00.000Z");
  const Delivered out =
      d.maternity.deliver("PG-1", kMidwife, {.mode = "svd", .babies = {MaternityDevice::liveGirl()}});
  EXPECT_EQ(d.registry.get(out.babyPatientIds.at(0))->patient.dateOfBirth, "2026-08-21");
  // Only the date of birth moves to the facility's day, 00:30 on the 21st; the event keeps the
  // moment in UTC.
  EXPECT_EQ(parseJson(d.stored("maternity.delivered").at(0).payload)["delivered_at"], "2026-08-20T23:30:00.000Z");

  // Complete apart from the date of birth, which the loop sets, so a refusal can only be about
  // that date.
  RegistrationForm desk;
  desk.surname = "Bello";
  desk.otherNames = "Musa";
  desk.sex = "male";
  desk.residentialAddress = "4 Broad Street, Lagos";
  desk.phone = "0803 123 4567";
  struct Case {
    int offset;
    std::string dateOfBirth;
    std::string refusal;
  };
  // The clock stays at 23:30 UTC on the 20th and only the offset changes. At +60 today is the
  // 21st, so the 21st passes and the 22nd is in the future. At 0 today is still the 20th, so the
  // 21st is refused. At -60 it is 22:30 on the 20th, and that day is accepted.
  const std::vector<Case> cases = {
      {60, "2026-08-21", "(no refusal)"},
      {60, "2026-08-22",
       "Some fields need attention before this patient can be saved. "
       "[date_of_birth: The date of birth cannot be in the future.]"},
      {0, "2026-08-21",
       "Some fields need attention before this patient can be saved. "
       "[date_of_birth: The date of birth cannot be in the future.]"},
      {-60, "2026-08-20", "(no refusal)"},
  };
  for (const Case& c : cases) {
    // Changes the offset on the registry alone, so these rows test the front desk's own check and
    // not the path through a delivery.
    d.registry.setUtcOffsetMinutes(c.offset);
    desk.dateOfBirth = c.dateOfBirth;
    EXPECT_EQ(test::refusalOf<RegistryRefused>([&] { d.registry.registerPatient(desk, kMidwife); }), c.refusal)
        << c.offset << " " << c.dateOfBirth;
  }
}

// A birth put on the record later keeps the time it happened: the
// delivery's time and the baby's date of birth; a time still to come is
// refused and nothing is written.
TEST(MaternityRecords, ABirthRecordedLaterKeepsTheTimeItHappened) {
  test::EnvGuard tz("TZ", "UTC");
  MaternityDevice d;
  d.reachable("P-MUM");
  d.deliveryPackages();
  d.pregnancy({.id = "PG-1"});
  d.at("2026-08-21T01:10:00.000Z");  // 02:10 on the 21st at the facility
  // 01:11 is one minute after the device's clock, the smallest step into the future the form's
  // minutes can show.
  EXPECT_EQ(maternityRefusal([&] {
              d.maternity.deliver("PG-1", kMidwife,
                                  {.mode = "svd",
                                   .bornAt = parseTime("2026-08-21T01:11:00.000Z"),
                                   .babies = {MaternityDevice::liveGirl()}});
            }),
            std::string(kLaterThanNow) + " [delivered_at: Not later than now.]");
  // Both event types are checked, because a baby registered before the time was refused would be
  // left without a delivery.
  EXPECT_TRUE(d.stored("maternity.delivered").empty());
  EXPECT_TRUE(d.stored("patient.registered").empty());

  // Born at 23:40 on the 20th, facility time, recorded after midnight.
  const Delivered out = d.maternity.deliver(
      "PG-1", kMidwife,
      {.mode = "svd", .bornAt = parseTime("2026-08-20T22:40:00.000Z"), .babies = {MaternityDevice::liveGirl()}});
  // 22:40 UTC is 23:40 on the 20th at the facility, while the clock already shows the 21st. The
  // date of birth must follow the time given, not the time of recording.
  EXPECT_EQ(parseJson(d.stored("maternity.delivered").at(0).payload)["delivered_at"], "2026-08-20T22:40:00.000Z");
  EXPECT_EQ(d.registry.get(out.babyPatientIds.at(0))->patient.dateOfBirth, "2026-08-20");
}

TEST(MaternityRecords, APostnatalContactIsRefusedInOrder) {
  MaternityDevice d;
  d.reachable("P-MUM");
  d.deliveryPackages();
  pregnancies(d);
  // Delivered through the service just below, so it has a real delivery time, which the row of
  // PG-DELIVERED lacks.
  d.pregnancy({.id = "PG-2", .bookedAt = "2026-03-03T08:00:00.000Z"});
  d.at("2026-03-04T22:30:00.000Z");  // the 4th at the facility
  d.maternity.deliver("PG-2", kMidwife, {.mode = "svd", .babies = {MaternityDevice::liveGirl()}});
  using F = PostnatalContactForm;
  // The same sentence answers for an open pregnancy, a closed one and one marked delivered without
  // a delivery time: what counts is having a delivery to follow, not only the status.
  const std::string first = "Record the delivery first; postnatal care follows it.";
  const std::vector<Step<F>> steps = {
      {[](std::string& p, Actor&, F&) { p = "PG-NONE"; }, kNoPermission},
      {[](std::string&, Actor& a, F&) { a = kMidwife; }, kNotHere},
      {[](std::string& p, Actor&, F&) { p = "PG-OPEN"; }, first},
      {[](std::string& p, Actor&, F&) { p = "PG-CLOSED"; }, first},
      {[](std::string& p, Actor&, F&) { p = "PG-DELIVERED"; }, first},  // no delivery time
      {[](std::string& p, Actor&, F& f) { p = "PG-2", f.nextContactOn = "2026-03-04"; }, kLater},
      {[](std::string&, Actor&, F& f) { f.nextContactOn = "2026-02-30"; }, kLater},
  };
  expectInOrder<F>(d, "PG-NONE", F{}, steps, [&](const std::string& p, const Actor& a, const F& f) {
    d.maternity.recordPostnatal(p, a, f);
  });
  // On the day of delivery at the facility: none after, one reading alone.
  d.at("2026-03-04T22:50:00.000Z");
  // 22:50 UTC is 23:50 on the 4th at the facility, the day of the birth, so the count is 0 and the
  // 5th is accepted as a later date. Twenty minutes later the same form would count one day.
  const Json p = d.maternity.recordPostnatal("PG-2", kMidwife, {.diastolic = 80, .nextContactOn = "2026-03-05"})
                     .payload();
  EXPECT_EQ(p["days_after"], 0);
  EXPECT_EQ(p["diastolic"], 80);
  EXPECT_EQ(p["next_contact_on"], "2026-03-05");
  // A clock set back before the delivery still counts none.
  d.at("2026-03-01T09:00:00.000Z");
  // Plain subtraction from 4 March to 1 March would give -3; the count is held at 0 and the
  // contact is still recorded.
  EXPECT_EQ(d.maternity.recordPostnatal("PG-2", kMidwife, {}).payload()["days_after"], 0);
}

// What another device left that does not read (a booking's due date past the
// calendar or missing, a time that is no time) is refused by the fold; what this
// machine is asked to book never gives such a date.
TEST(MaternityRecords, ADateOrTimeThatDoesNotReadNeverReachesTheRecord) {
  struct Case {
    std::string label;
    std::string type;
    Json payload;
    // The key under test. The loop replaces its value with the readable one, or adds it where it
    // was missing, and leaves the rest of the payload alone.
    std::string key;
    Json readable;
  };
  const std::vector<Case> cases = {
      {"a due date past 9999", "maternity.pregnancy_booked", {{"patient_id", "P-MUM"}, {"edd", "10000-10-06"}}, "edd",
       "2026-08-20"},
      {"a due date that is no day", "maternity.pregnancy_booked", {{"patient_id", "P-MUM"}, {"edd", "2026-02-30"}},
       "edd", "2026-08-20"},
      {"no due date", "maternity.pregnancy_booked", {{"patient_id", "P-MUM"}}, "edd", "2026-08-20"},
      {"a partograph time", "maternity.partograph_recorded", {{"entry_id", "E-R"}, {"at", "4 March, 4:30"}}, "at",
       "2026-03-04T04:30:00.000Z"},
      {"a delivery time", "maternity.delivered", {{"delivery_id", "D-R"}, {"delivered_at", "yesterday"}},
       "delivered_at", "2026-03-04T04:30:00.000Z"},
  };
  for (const Case& c : cases) {
    MaternityDevice d;
    Json payload = c.payload;
    payload["pregnancy_id"] = "PG-R";
    // Comes in as an event from elsewhere, so no form check sees it and the refusal has to come
    // from the projector that folds it into the tables.
    const ReceiveOutcome refused = d.m.fromPortal(c.type, "PG-R", payload);
    ASSERT_EQ(refused.refusals.size(), 1u) << c.label;
    EXPECT_EQ(refused.refusals.front().projector, "maternity") << c.label;
    payload[c.key] = c.readable;
    // The same payload with one value changed goes in, which shows that the date or time was the
    // only reason for the refusal. The partograph entry and the delivery are accepted although no
    // booking for PG-R was set up.
    EXPECT_TRUE(d.m.fromPortal(c.type, "PG-R", payload).refusals.empty()) << c.label;
  }

  MaternityDevice d;
  PregnancyBooking late = MaternityDevice::booking();
  // A due date 280 days after this would fall in the year 10000, which the four-digit date form
  // cannot hold. Booking refuses it here, before an event exists, with the sentence that asks for
  // a usable LMP or scan date.
  late.lmp = "9999-12-31";
  EXPECT_EQ(maternityRefusal([&] { d.maternity.book("P-MUM", kMidwife, late); }),
            "Give the first day of the last period, or the due date from a scan. [lmp: Give the LMP or the scan date.]");
  EXPECT_FALSE(d.maternity.book("P-MUM", kMidwife, MaternityDevice::booking()).pregnancyId.empty());
}

// A delivery time another device left that does not read: her postnatal
// contacts are still recorded, counting no days since.
TEST(MaternityRecords, APostnatalContactAfterADeliveryTimeThatDoesNotRead) {
  MaternityDevice d;
  d.pregnancy({.id = "PG-D", .status = "delivered"});
  // Written directly, because the fold would refuse such a time. A time that is there but does not
  // read is treated differently from a missing one, which makes the service ask for the delivery
  // first.
  d.m.db->prepare("UPDATE pregnancies SET delivered_at = '4 March, early' WHERE pregnancy_id = 'PG-D'").run();
  EXPECT_EQ(d.maternity.recordPostnatal("PG-D", kMidwife, {.systolic = 118}).payload()["days_after"], 0);
}

TEST(MaternityRecords, ClosingIsRefusedInOrder) {
  MaternityDevice d;
  pregnancies(d);
  // Puts the two loose arguments of close into one type, since expectInOrder passes a single input
  // from step to step.
  struct Close {
    std::string reason;
    std::optional<std::string> note = std::nullopt;
  };
  // Does not use the shared opening steps, because closing is allowed for a delivered pregnancy as
  // well as an open one, and a closed one gets its own sentence here.
  const std::vector<Step<Close>> steps = {
      {[](std::string& p, Actor&, Close&) { p = "PG-NONE"; }, kNoPermission},
      {[](std::string&, Actor& a, Close&) { a = kMidwife; }, kNotHere},
      {[](std::string& p, Actor&, Close&) { p = "PG-CLOSED"; }, "This pregnancy's record is already closed."},
      {[](std::string& p, Actor&, Close&) { p = "PG-OPEN"; }, "Choose why the record ends. [reason: Choose one.]"},
      {[](std::string&, Actor&, Close& c) { c.reason = "postnatal_complete"; },
       "Postnatal care follows a delivery. Choose another reason. [reason: Not delivered.]"},
      {[](std::string&, Actor&, Close& c) { c.reason = "other"; }, "Say why the record ends. [note: Say why.]"},
      {[](std::string&, Actor&, Close& c) { c.note = " \t "; }, "Say why the record ends. [note: Say why.]"},
  };
  // Starts with "ended", a reason not on the list. The reason is judged first by itself, then
  // against the pregnancy's state, and the note is looked at last, once "other" makes it
  // necessary.
  expectInOrder<Close>(d, "PG-NONE", Close{"ended"}, steps, [&](const std::string& p, const Actor& a, const Close& c) {
    d.maternity.close(p, a, c.reason, c.note);
  });
  // The mirror of the open case: "postnatal_complete" needs a delivery and "booked_in_error" rules
  // one out. The refusal leaves the record open, so the next line can still close it.
  EXPECT_EQ(maternityRefusal([&] { d.maternity.close("PG-DELIVERED", kMidwife, "booked_in_error", std::nullopt); }),
            "A delivered pregnancy was not booked in error. Choose another reason. [reason: Delivered.]");
  d.maternity.close("PG-DELIVERED", kMidwife, "postnatal_complete", std::nullopt);
  d.maternity.close("PG-OPEN", kMidwife, "other", std::string(" Moved away "));
  EXPECT_EQ(d.stored("maternity.pregnancy_closed").back().payload,
            R"({"pregnancy_id":"PG-OPEN","patient_id":"P-MUM","reason":"other","note":"Moved away",)"
            R"("closed_by":"U-MID"})");
  // A reason other than "other" needs no note, even on an open pregnancy.
  d.pregnancy({.id = "PG-3", .bookedAt = "2026-03-04T08:30:00.000Z"});
  d.maternity.close("PG-3", kMidwife, "miscarriage", std::nullopt);
  EXPECT_EQ(d.maternity.pregnancy("PG-3")->pregnancy.status, "closed");
}

}  // namespace
}  // namespace morvanta
