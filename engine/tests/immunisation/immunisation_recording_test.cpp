// Giving, withholding and growth on a real device with billing and stock:
// each check in its order, the events as written, and the money they move.
#include <gtest/gtest.h>

#include "immunisation_kit.h"

namespace morvanta {
namespace {

using test::ClinicDevice;
using test::item;
using test::kNurse;
using test::Person;

// The item is taken by value, so the caller's object stays as it was. A key in extra replaces one
// of the same name or is added, and the item's other keys are kept.
Json with(Json item, const Json& extra) {
  for (const auto& [key, value] : extra.items()) item[key] = value;
  return item;
}

// The names come out in the order the payload holds them, so comparing the result pins the order
// of an event's keys as well as which keys it has. An empty payload gives an empty string.
std::string keysOf(const Json& payload) {
  std::string out;
  for (const auto& [key, value] : payload.items()) out += (out.empty() ? "" : " ") + key;
  return out;
}

// A clinic whose schedule has one item for each way a dose can go: priced with a drug, without a
// service, with a service that has no price, inactive, with a malformed code, with an unknown
// route, and antenatal. A test picks its branch by item id, so changing an item here moves the
// results of several tests.
struct DoseDevice : ClinicDevice {
  DoseDevice() {
    // BCG is the fullest item: its service leads to a charge of 150000 kobo, its drug limits which
    // batches fit, and its route and site fill in what the caller leaves out. OPV0 has neither
    // service nor drug, so it takes any batch and bills nothing. The false on OLD makes it
    // inactive.
    schedule({with(item("BCG", "BCG", "child", 0), {{"service_id", "SVC-BCG"}, {"drug_id", "D-BCG"},
                                                     {"route", "intradermal"}, {"site", "Left upper arm"}}),
              with(item("OPV0", "OPV", "child", 0, nullptr, 1), {{"route", "oral"}}),
              with(item("HEPB0", "HEPB", "child", 0, nullptr, 2), {{"service_id", "SVC-NOPRICE"}}),
              item("OLD", "OLD", "child", 0, nullptr, 3, false),
              item("BADCODE", "bcg", "child", 0, nullptr, 4),
              with(item("BADROUTE", "RV", "child", 0, nullptr, 5), {{"route", "rectal"}}),
              item("TT1", "TT", "antenatal", 0, nullptr, 6)});
    // A second registered patient, for doses that must not meet what P-1 has already been given.
    person({"P-2", daysAgo(10)});
    // The row exists but is not registered. Giving treats it like an unknown patient and answers
    // with the same message.
    person({.id = "P-PH", .dateOfBirth = daysAgo(10), .registered = false});
  }
  // Puts patient and item first and leaves the rest optional, so a test names just what it varies.
  // With no batch and no issue the dose counts as given from a vial outside any session.
  std::vector<EventEnvelope> give(const std::string& patient, const std::string& itemId,
                                  const std::optional<std::string>& batchId = std::nullopt,
                                  const std::optional<std::string>& issueId = std::nullopt,
                                  const std::optional<std::string>& number = std::nullopt,
                                  const Actor& actor = kNurse) {
    // The service takes batch, number and issue side by side as optional strings, so two swapped
    // arguments would still compile. The last argument is the site; a test that needs one calls
    // the service directly.
    return immunisation.give(patient, actor, batchId, number, issueId, itemId, std::nullopt, std::nullopt);
  }
};

// All cases share one device and run from top to bottom, so an accepted dose stays recorded for
// the cases after it. BCG for P-1 is accepted late in the table because a repeat is refused, which
// would hide the refusals meant for the earlier rows.
TEST(ImmunisationGive, RefusalsInTheirOrder) {
  DoseDevice d;
  // The device's time is 23:30 UTC on 4 March, which at +60 minutes is 00:30 on 5 March. A batch
  // expiring on 5 March can therefore still be given, while one expiring on 4 March is a day too
  // old, although the UTC date is still the 4th.
  const std::string today = d.batch("ST-VAX", 20, "2026-03-05", "D-BCG", "LOT-T");
  const std::string yesterday = d.batch("ST-VAX", 20, "2026-03-04", "D-BCG", "LOT-Y");
  const std::string measles = d.batch("ST-VAX", 20, "2027-01-01", "D-MR", "LOT-MR");
  const std::string sToday = d.session(today, 10);
  // Issuing refuses an expired batch, so LOT-Y has to leave the store in a session dated before
  // its expiry. The dose is then tried today, when the batch has run out.
  const std::string sOld = d.sessionAt("2026-03-03T10:00:00.000Z", {{yesterday, 5}});
  const std::string sMeasles = d.session(measles, 5);
  using O = std::optional<std::string>;
  struct Case {
    std::string label, patient, item;
    O batch, issue;
    Actor actor;
    std::string expected;
  };
  // The LOT-MR batch tried against sToday is wrong twice: it is not in that session and it is
  // another drug. The answer is about the session, so that check comes first. With sMeasles the
  // session fits and the drug is what refuses it.
  const std::vector<Case> cases = {
      {"a role without it", "P-1", "BCG", {}, {}, {"U-LAB", "lab"}, "Bola Ade cannot give vaccines (immunisation.record)."},
      {"staff not here", "P-1", "BCG", {}, {}, {"U-GONE", "x"},
       "That member of staff is not on this machine yet. Sync, then try again."},
      {"patient not here", "P-NONE", "BCG", {}, {}, kNurse, "That patient is not on this machine yet. Sync, then try again."},
      {"a placeholder", "P-PH", "BCG", {}, {}, kNurse, "That patient is not on this machine yet. Sync, then try again."},
      {"item not on the schedule", "P-1", "NOPE", {}, {}, kNurse,
       "That dose is not on the schedule on this machine. Sync, then try again."},
      {"a code out of the pattern", "P-1", "BADCODE", {}, {}, kNurse,
       "Choose the dose from the schedule, or give the vaccine, its code and which dose it is. [vaccine: Choose one.]"},
      {"a route not known", "P-1", "BADROUTE", {}, {}, kNurse, "Choose how the vaccine is given. [route: Choose one.]"},
      {"antenatal, no pregnancy", "P-1", "TT1", {}, {}, kNurse,
       "A pregnancy's dose is given to a woman whose pregnancy is booked. Book it first."},
      {"an issue without a batch", "P-1", "BCG", {}, sToday, kNurse,
       "That batch was not issued to this session. Choose one from the list. [batch: Choose one.]"},
      {"a batch without an issue", "P-1", "BCG", today, {}, kNurse,
       "That batch was not issued to this session. Choose one from the list. [batch: Choose one.]"},
      {"a batch of another session", "P-1", "BCG", measles, sToday, kNurse,
       "That batch was not issued to this session. Choose one from the list. [batch: Choose one.]"},
      {"expired yesterday, at 23:30 UTC at +60", "P-1", "BCG", yesterday, sOld, kNurse,
       "Batch LOT-Y expired on 2026-03-04. Do not give it; use another. [batch: Expired.]"},
      {"a batch of another drug", "P-1", "BCG", measles, sMeasles, kNurse,
       "Batch LOT-MR is not the vaccine for this dose. [batch: Another vaccine.]"},
      {"expiring today, an immunisation.* role", "P-1", "BCG", today, sToday, {"U-LEAD", "lead"}, "(no refusal)"},
      {"an item without a drug takes any batch", "P-2", "OPV0", measles, sMeasles, kNurse, "(no refusal)"},
      {"an inactive item by its id", "P-2", "OLD", {}, {}, kNurse, "(no refusal)"},
  };
  for (const Case& c : cases) {
    // Counted again for each case, because accepted doses add events as the table runs.
    const std::int64_t before = d.m.store->count();
    // The helper turns the outcome into text: the message, then the field and its hint in brackets
    // where there is one, or "(no refusal)" when the call goes through.
    EXPECT_EQ(test::immunisationRefusal([&] { d.give(c.patient, c.item, c.batch, c.issue, std::nullopt, c.actor); }),
              c.expected)
        << c.label;
    // A refusal must come before anything is written, so the event count may not move. Accepted
    // cases are left out since they do append.
    if (c.expected != "(no refusal)") {
      EXPECT_EQ(d.m.store->count(), before) << c.label;
    }
  }
  // The first dose stands: giving it again names its local day.
  EXPECT_EQ(test::immunisationRefusal([&] { d.give("P-1", "BCG"); }), "BCG vaccine, BCG, was given on 2026-03-05.");
}

TEST(ImmunisationGive, ThePayloadFromASessionAndFromAVial) {
  DoseDevice d;
  // The batch is D-BCG but the dose below is OPV0. That item names no drug, so the batch fits, and
  // the drug in the payload can have come from the batch alone.
  const std::string batch = d.batch("ST-VAX", 20, "2026-09-30", "D-BCG", "LOT-S");
  const std::string issue = d.session(batch, 10);
  // The dose is the last event of a give, after any visit and charge, hence back(). The typed
  // number competes with the batch's own and loses: the payload says LOT-S.
  const Json fromSession = d.give("P-1", "OPV0", batch, issue, std::string("typed")).back().payload();
  EXPECT_EQ(keysOf(fromSession),
            "dose_id patient_id item_id vaccine_code vaccine_name dose_label given_at issue_id batch_id drug_id "
            "batch_number expires_on route site visit_id charge_id pregnancy_id note given_by");
  EXPECT_EQ(fromSession["given_at"], test::kNow);
  // Issue, batch, drug, number and expiry follow the session's batch, while the route follows the
  // item. Dumping them as one list also tells a null from a string.
  EXPECT_EQ(dumpJson({fromSession["issue_id"], fromSession["batch_id"], fromSession["drug_id"],
                      fromSession["batch_number"], fromSession["expires_on"], fromSession["route"]}),
            dumpJson({issue, batch, "D-BCG", "LOT-S", "2026-09-30", "oral"}));

  // From a vial: the item's drug, the typed number trimmed or none; the
  // site given, even a blank one, over the item's.
  struct Vial {
    // An absent value and a blank one differ for the site: absent falls back to the item's site,
    // blank is kept as none. For the number both end as null.
    std::optional<std::string> number, site;
    std::string expected;  // batch number, site
  };
  // Row one trims "  LOT-V " to "LOT-V" and, with no site given, takes "Left upper arm" from BCG.
  // Row two has blanks for both and gets two nulls. Row three has no number and trims its own site
  // to "Right thigh".
  const std::vector<Vial> vials = {{std::string("  LOT-V "), std::nullopt, "[\"LOT-V\",\"Left upper arm\"]"},
                                   {std::string("   "), std::string("  "), "[null,null]"},
                                   {std::nullopt, std::string(" Right thigh "), "[null,\"Right thigh\"]"}};
  int n = 0;
  for (const Vial& v : vials) {
    // A new patient for each row, P-V1 to P-V3, since a second BCG for the same one would be
    // refused.
    const std::string patient = "P-V" + std::to_string(++n);
    d.person({patient, test::daysAgo(10)});
    const Json p = d.immunisation.give(patient, kNurse, std::nullopt, v.number, std::nullopt, "BCG", std::nullopt, v.site)
                       .back()
                       .payload();
    EXPECT_EQ(dumpJson({p["batch_number"], p["site"]}), v.expected) << patient;
    // Without a session there is no batch to copy from, so the expiry stays null even when a
    // number was typed. The drug is still known, from the item.
    EXPECT_EQ(dumpJson({p["issue_id"], p["batch_id"], p["expires_on"], p["drug_id"]}), "[null,null,null,\"D-BCG\"]");
  }
}

TEST(ImmunisationGive, StockMovesAtIssueAndTakeBackOnly) {
  DoseDevice d;
  const std::string batch = d.batch("ST-VAX", 20, "2026-09-30");
  EXPECT_EQ(d.onHand("ST-VAX", batch), 20);
  // The ten doses leave the store here, at issue: 20 becomes 10. The two doses given next come out
  // of the session's count, so the store stays at 10, and the 3 taken back make it 13. Deducting
  // at giving as well would count those doses twice.
  const std::string issue = d.session(batch, 10);
  EXPECT_EQ(d.onHand("ST-VAX", batch), 10);
  d.give("P-1", "OPV0", batch, issue);
  d.give("P-2", "OPV0", batch, issue);
  EXPECT_EQ(d.onHand("ST-VAX", batch), 10);
  d.immunisation.takeBack(issue, test::kStoreKeeper, {{batch, 3}}, std::nullopt);
  EXPECT_EQ(d.onHand("ST-VAX", batch), 13);
  // Of the 10 issued, 2 were given and 3 returned, which leaves 10 - 2 - 3 = 5. The batch is
  // copied because the session it is read from is a temporary that ends with this statement.
  const SessionBatch left = d.immunisation.session(issue)->batches.at(0);
  EXPECT_EQ((std::vector<std::int64_t>{left.issued, left.given, left.returned, left.left()}),
            (std::vector<std::int64_t>{10, 2, 3, 5}));
}

TEST(ImmunisationGive, ChargesOnlyWhenTheItemNamesAService) {
  DoseDevice d;
  // Priced, and no open visit: an immunisation visit in IMM is opened.
  const std::vector<EventEnvelope> priced = d.give("P-1", "BCG");
  // The visit has to be opened before the charge and the dose that refer to it, so its event comes
  // first and the dose comes last.
  ASSERT_EQ(test::typesOf(priced).front(), "visit.opened");
  EXPECT_EQ(test::typesOf(priced).back(), "immunisation.dose_given");
  EXPECT_GT(priced.size(), 3U);  // the charge and its journal between
  const std::string visit = priced.front().payload()["visit_id"];
  EXPECT_EQ(keysOf(priced.front().payload()),
            "visit_id patient_id type tariff_schedule_id hmo_scheme_id hmo_enrollee_number department_code "
            "opened_at_device");
  const Json dose = priced.back().payload();
  EXPECT_EQ(dose["visit_id"], visit);
  // The correlation id is the visit's id, which ties the dose to the visit it was billed on.
  EXPECT_EQ(priced.back().correlationId(), std::optional<std::string>(visit));
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM visits WHERE type = 'immunisation' AND department_code = 'IMM'"), 1);
  // Looking the charge up by both ids proves that the dose points at a real charge and that the
  // charge sits on the visit just opened.
  EXPECT_EQ(d.m.scalar("SELECT price_kobo FROM charges WHERE charge_id = '" + dose["charge_id"].get<std::string>() +
                       "' AND visit_id = '" + visit + "'"),
            150000);

  // Unpriced: the same open visit, no charge.
  const std::vector<EventEnvelope> unpriced = d.give("P-1", "HEPB0");
  // One event alone: the visit from the first dose is still open and is used again, and a service
  // without a price adds no charge. The dose is recorded all the same.
  ASSERT_EQ(test::typesOf(unpriced), (std::vector<std::string>{"immunisation.dose_given"}));
  EXPECT_EQ(unpriced.back().payload()["visit_id"], visit);
  EXPECT_TRUE(unpriced.back().payload()["charge_id"].is_null());

  // No service: no visit, no charge, no correlation.
  const EventEnvelope free = d.give("P-1", "OPV0").back();
  EXPECT_TRUE(free.payload()["visit_id"].is_null());
  EXPECT_TRUE(free.payload()["charge_id"].is_null());
  EXPECT_FALSE(free.correlationId());

  // Totals over the three doses: BCG opened the visit and made the charge, HEPB0 joined the visit,
  // and OPV0 touched neither.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM visits"), 1);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), 1);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM immunisation_doses"), 3);
  test::expectMoneyInvariants(d.m);
}

TEST(ImmunisationGive, AnOpenVisitOfAnyTypeTakesTheCharge) {
  DoseDevice d;
  // The completed visit is there to be passed over. The charge must go to V-OPD, the open one,
  // without an immunisation visit being opened beside it.
  d.m.visit("V-DONE", "P-1", std::nullopt, "completed");
  d.m.visit("V-OPD", "P-1");
  const std::vector<EventEnvelope> out = d.give("P-1", "BCG");
  EXPECT_NE(test::typesOf(out).front(), "visit.opened");
  EXPECT_EQ(out.back().payload()["visit_id"], "V-OPD");
  test::expectMoneyInvariants(d.m);
}

// A dose that cannot be recorded takes its visit and charge back with it;
// the retry bills once.
TEST(ImmunisationGive, AFailedDoseLeavesNoChargeAndNoVisit) {
  DoseDevice d;
  // The trigger makes the insert of the dose row fail, which is the last step of giving. By then
  // the visit and the charge have been made, so this tests that all of it is undone together.
  d.m.db->exec("CREATE TRIGGER no_dose BEFORE INSERT ON immunisation_doses BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::int64_t before = d.m.store->count();
  EXPECT_ANY_THROW(d.give("P-1", "BCG"));
  EXPECT_EQ(d.m.store->count(), before);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM visits"), 0);
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), 0);
  // With the trigger gone the same dose goes through. One charge afterwards shows that the failed
  // try left nothing behind to be billed a second time.
  d.m.db->exec("DROP TRIGGER no_dose");
  d.give("P-1", "BCG");
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), 1);
  test::expectMoneyInvariants(d.m);
}

TEST(ImmunisationWithhold, RefusalsAndThePayload) {
  DoseDevice d;
  using O = std::optional<std::string>;
  struct Case {
    std::string label, item, reason;
    O note;
    Actor actor;
    std::string expected;
  };
  // A note is required for "other" alone, and one of spaces counts as none; "unwell" passes
  // without it. The inactive item is accepted because it is looked up by id, as it is when giving.
  const std::vector<Case> cases = {
      {"a role without it", "BCG", "unwell", {}, {"U-STORE", "s"}, "Tunde Store cannot record vaccines (immunisation.record)."},
      {"a reason not known", "BCG", "tired", {}, kNurse, "Choose why the dose is not given. [reason: Choose one.]"},
      {"other, a note of spaces", "BCG", "other", std::string("   "), kNurse,
       "Say why the dose is not given. [note: Say why.]"},
      {"item not on the schedule", "NOPE", "unwell", {}, kNurse, "That dose is not on the schedule on this machine."},
      {"unwell without a note", "BCG", "unwell", {}, kNurse, "(no refusal)"},
      {"an inactive item by its id", "OLD", "other", std::string("Parent asked"), {"U-LEAD", "l"}, "(no refusal)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::immunisationRefusal([&] { d.immunisation.withhold("P-1", c.actor, c.item, c.note, c.reason); }),
              c.expected)
        << c.label;
  }
  // Any patient id is taken as it is given.
  const EventEnvelope e = d.immunisation.withhold("P-MERGED", kNurse, "BCG", std::string(" Fever "), "unwell");
  // The events are grouped under the patient: the aggregate id is the patient's id, not the
  // withheld_id in the payload.
  EXPECT_EQ(e.aggregateType(), "immunisation");
  EXPECT_EQ(e.aggregateId(), "P-MERGED");
  EXPECT_EQ(keysOf(e.payload()), "withheld_id patient_id item_id vaccine_code reason note withheld_by");
  EXPECT_EQ(e.payload()["note"], "Fever");
}

TEST(ImmunisationVocabulary, KeysAndLabelsInOrder) {
  // Joins the pairs in the order they are listed, so a reordered list fails just as a changed
  // label does.
  const auto joined = [](const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    for (const auto& [key, label] : entries) out += key + "=" + label + ";";
    return out;
  };
  // These keys are what a stored route is checked against, which is why "rectal" on BADROUTE is
  // refused. In the same way "tired" is refused as a reason for withholding.
  EXPECT_EQ(joined(vaccineRoutes()),
            "oral=By mouth;intradermal=Intradermal;intramuscular=Intramuscular;subcutaneous=Subcutaneous;"
            "intranasal=Intranasal;");
  EXPECT_EQ(joined(withholdReasons()),
            "unwell=Unwell today;contraindicated=Contraindicated;refused=Parent or patient refused;"
            "no_stock=No vaccine in stock;other=Other;");
}

TEST(ImmunisationGrowth, RangesInclusiveAndTheFirstOutOfRange) {
  DoseDevice d;
  using I = std::optional<std::int64_t>;
  // Every measurement is optional and in whole grams or millimetres. Oedema is a finding and not a
  // measurement, so having it alone is not enough to record.
  struct Case {
    std::string label;
    I weight, length, muac, head;
    std::optional<bool> oedema;
    std::string expected;
  };
  // Each limit is tried on both sides where it matters: 299 g is refused and 300 g passes, 150000
  // g passes and 150001 g is refused. In the last row weight and head are both 1, and the message
  // names the weight, which is checked first.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, {}, {}, "Enter at least one measurement."},
      {"oedema alone", {}, {}, {}, {}, true, "Enter at least one measurement."},
      {"299 g", 299, {}, {}, {}, {}, "Enter the weight in kilograms, such as 7.4. [weight: In kg.]"},
      {"300 g", 300, {}, {}, {}, {}, "(no refusal)"},
      {"150000 g", 150000, 2200, 500, 700, false, "(no refusal)"},
      {"150001 g", 150001, {}, {}, {}, {}, "Enter the weight in kilograms, such as 7.4. [weight: In kg.]"},
      {"length 299 mm", {}, 299, {}, {}, {}, "Enter the length or height in centimetres, such as 68.5. [length: In cm.]"},
      {"arm 49 mm", {}, {}, 49, {}, {}, "Enter the arm circumference in centimetres, such as 13.5. [muac: In cm.]"},
      {"head 701 mm", {}, 300, 50, 701, {}, "Enter the head circumference in centimetres, such as 44.0. [head: In cm.]"},
      {"weight before head", 1, {}, {}, 1, {}, "Enter the weight in kilograms, such as 7.4. [weight: In kg.]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::immunisationRefusal([&] {
                // The service takes head, length, position, arm, oedema, weight, which is not the
                // order of the fields in Case. Several share one type, so a swap would compile.
                // The position is sent in every row, so the row "nothing" also shows that a
                // position alone does not count as a measurement.
                d.immunisation.recordGrowth("P-1", kNurse, c.head, c.length, std::string("lying"), c.muac, c.oedema,
                                            c.weight);
              }),
              c.expected)
        << c.label;
  }
  EXPECT_EQ(test::immunisationRefusal([&] {
              d.immunisation.recordGrowth("P-1", {"U-LAB", "l"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, 3000);
            }),
            "Bola Ade cannot record growth (immunisation.record).");
  // A position without a length is not kept.
  const Json p = d.immunisation.recordGrowth("P-1", kNurse, 420, std::nullopt, std::string("lying"), std::nullopt,
                                             std::nullopt, 3400)
                     .payload();
  EXPECT_EQ(keysOf(p),
            "measurement_id patient_id measured_at weight_g length_mm length_position muac_mm head_mm oedema visit_id "
            "measured_by");
  // What was not measured is written as null and not as 0 or false, so oedema that was not looked
  // for stays apart from oedema that was absent.
  EXPECT_EQ(dumpJson({p["weight_g"], p["length_mm"], p["length_position"], p["head_mm"], p["oedema"], p["visit_id"]}),
            "[3400,null,null,420,null,null]");
}

}  // namespace
}  // namespace morvanta
