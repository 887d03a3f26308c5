/*
 * Checks the logic behind the ward dialogs without opening one, then the engine-backed model
 * itself. The first tests cover how a refusal is split between a field and the dialog's line, and
 * how typed text becomes a request or an error. The last test takes one model from a closed host,
 * through an open one with nobody signed in, to a real admission. Its steps build on each other
 * and can't be reordered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "billing/billing_refused.h"
#include "features/wards/admit_rules.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/ward_rules.h"
#include "core/format.h"
#include "clock/clock.h"
#include "env_guard.h"
#include "support/reception_fixture.h"

namespace morvanta {
namespace {

// rest() takes the fields a dialog shows and gives the sentence only when none of them can carry
// it; sentenceUnder() answers for one field. Together they place a refusal once and never lose it.
TEST(WardsErrorTest, ARefusalStandsUnderTheFieldsTheDialogShowsOrOnItsLine) {
  const WardsError plain{"Sign in first.", {}};
  EXPECT_EQ(plain.rest({}), "Sign in first.");
  EXPECT_EQ(plain.rest({"amount", "bed"}), "Sign in first.");
  EXPECT_EQ(plain.sentenceUnder("amount"), std::nullopt);
  const WardsError amount{"Enter the amount in naira.", {{"amount", "Enter an amount."}}};
  EXPECT_EQ(amount.rest({"amount"}), std::nullopt);
  // The text under the field is the refusal's main sentence, not the shorter "Enter an amount."
  // stored with the field.
  EXPECT_EQ(amount.sentenceUnder("amount"), "Enter the amount in naira.");
  EXPECT_EQ(amount.rest({"bed", "reason"}), "Enter the amount in naira.");  // a field this dialog lacks
  EXPECT_EQ(amount.sentenceUnder("bed"), std::nullopt);
}

// Fixes which exceptions a dialog may show to the user and which must go on to the caller.
TEST(WardsErrorTest, RunWardsTurnsRefusalsAndStateErrorsIntoErrorsAndPassesTheRestOn) {
  struct Case {
    std::string name;
    std::function<int()> call;
    // Empty for the case that returns normally.
    std::optional<WardsError> error;
  };
  const std::vector<Case> cases = {
      {"ward",
       []() -> int {
         throw WardRefused("F-1 of Female Ward is taken.", {{"bed", "Choose a free bed."}});
       },
       WardsError{"F-1 of Female Ward is taken.", {{"bed", "Choose a free bed."}}}},
      {"billing",
       []() -> int {
         throw BillingRefused("The quantity must be at least 1.", {{"quantity", "At least 1."}});
       },
       WardsError{"The quantity must be at least 1.", {{"quantity", "At least 1."}}}},
      {"state", []() -> int { throw StateError("The stay's moves are broken."); },
       WardsError{"The stay's moves are broken.", {}}},
      {"done", [] { return 7; }, std::nullopt},
  };
  for (const Case& c : cases) {
    const WardsOutcome<int> out = runWards(c.call);
    EXPECT_EQ(out.error, c.error) << c.name;
    // Exactly one of value and error is set: a refusal leaves no value, and the successful call
    // gives its 7 and no error.
    EXPECT_EQ(out.value, c.error ? std::nullopt : std::optional(7)) << c.name;
  }
  // A call that returns nothing still needs a value to mark success, so it yields true.
  EXPECT_EQ(runWards([] {}).value, true);
  // Failures that are neither refusals nor state errors are not turned into dialog text. A format
  // error passes through too, although it concerns bad data.
  EXPECT_THROW(runWards([]() -> int { throw std::runtime_error("disk"); }), std::runtime_error);
  EXPECT_THROW(runWards([]() -> int { throw FormatError("bad time"); }), FormatError);
}

// Billing must be present together with finance or reception. Either capability is enough, but
// both are worth nothing without billing, and a missing snapshot counts as having neither.
TEST(WardsRulesTest, MoneyIsHandledWhereBillingMeetsFinanceOrReception) {
  struct Case {
    const char* name;
    bool billing;
    std::optional<CapabilitySet> capabilities;
    bool handles;
  };
  const Case cases[] = {
      {"reception only", true, CapabilitySet{Capability::reception}, true},
      {"finance only", true, CapabilitySet{Capability::finance}, true},
      {"ward only", true, CapabilitySet{Capability::ward}, false},
      {"no snapshot", true, std::nullopt, false},
      {"no billing", false, CapabilitySet{Capability::finance, Capability::reception}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(wardMoneyHandledOn(c.billing, c.capabilities), c.handles) << c.name;
}

TEST(WardsRulesTest, TheAdmitDialogsTextsChecksAndWhatItSends) {
  WardBoard board;
  board.ward.name = "Female Ward";
  // One bed for each state: F-1 is free, F-2 is in use but occupied, and F-3 is out of use. Only a
  // bed in use with no occupant counts as free, so the text says 1.
  for (auto [id, inUse, taken] : {std::tuple{"F-1", true, false}, {"F-2", true, true}, {"F-3", false, false}}) {
    BedView v;
    v.bed.bedId = id;
    v.bed.inUse = inUse;
    // A blank occupant is enough, because only whether the list is empty matters here.
    if (taken) v.occupants.emplace_back();
    board.beds.push_back(v);
  }
  EXPECT_EQ(wardChoiceText(board), "Female Ward (1 free)");
  // Removing F-1 leaves an occupied bed and one out of use, so the count falls to 0 although two
  // beds remain.
  board.beds.erase(board.beds.begin());
  EXPECT_EQ(wardChoiceText(board), "Female Ward (0 free)");

  AdmissionDeposit d;
  d.amountKobo = 5000000;
  EXPECT_EQ(depositChoiceText(d), "₦50,000.00 paid at the cashier");
  // The receipt is added to the text only when there is a number; without one the sentence ends at
  // the cashier.
  d.receiptNumber = "MVH-R-12";
  EXPECT_EQ(depositChoiceText(d), "₦50,000.00 paid at the cashier, receipt MVH-R-12");
  EXPECT_EQ(depositAskedText(500000),
            "This ward asks a deposit of ₦5,000.00 from a self-pay patient. An HMO or NHIA patient is asked none.");

  // An admission is held back only when a deposit is asked and both flags are false. Either flag
  // alone releases it, and an asked amount of 0 never holds anyone.
  EXPECT_TRUE(admitHeldBack(500000, false, false));
  EXPECT_FALSE(admitHeldBack(500000, true, false));
  EXPECT_FALSE(admitHeldBack(500000, false, true));
  EXPECT_FALSE(admitHeldBack(0, false, false));

  // The patient is checked before the ward and bed: here all three are missing and only the
  // patient is named. The error has no field, so a dialog shows it on its line.
  EXPECT_EQ(admitPrecheck(false, std::nullopt, std::nullopt), (WardsError{"Choose the patient.", {}}));
  const WardsError noBed{"Choose the ward and a free bed.", {{"bed", "Choose the ward and a free bed."}}};
  // A ward without a bed and a bed without a ward give the same error under the bed. That field is
  // among kAdmitFields, so nothing is left over for the line.
  EXPECT_EQ(admitPrecheck(true, "W-F", std::nullopt), noBed);
  EXPECT_EQ(admitPrecheck(true, std::nullopt, "F-1"), noBed);
  EXPECT_EQ(noBed.rest(kAdmitFields), std::nullopt);
  EXPECT_EQ(admitPrecheck(true, "W-F", "F-1"), std::nullopt);

  // As typed, and the override only without a deposit.
  const AdmitRequest withDeposit = admitRequestOf("P-1", "W-F", "F-1", " Malaria ", "O-1", "DEP-1", "Emergency");
  // The spaces round the reason are kept; trimming is not done at this step.
  EXPECT_EQ(withDeposit.reason, " Malaria ");
  EXPECT_EQ(withDeposit.depositId, "DEP-1");
  // "Emergency" was passed in, but the deposit DEP-1 takes its place and the override is dropped.
  EXPECT_EQ(withDeposit.overrideReason, std::nullopt);
  EXPECT_EQ(withDeposit.orderId, "O-1");
  const AdmitRequest without = admitRequestOf("P-1", "W-F", "F-1", "Malaria", std::nullopt, std::nullopt, "");
  // Without a deposit even a blank override is sent as an empty text, not as a missing one, so the
  // two cases can still be told apart later.
  EXPECT_EQ(without.overrideReason, "");
  EXPECT_EQ(without.depositId, std::nullopt);
}

// Covers the small functions that turn the stay dialogs' typed text into values, requests and
// display lines, with the edges of each.
TEST(WardsRulesTest, TheStayDialogsReadWhatIsTypedAndSendWhatItMeans) {
  // The volume: a whole number as typed, trimmed, a sign allowed; its range is the engine's.
  const struct {
    const char* typed;
    std::optional<std::int64_t> ml;
  } volumes[] = {{"", std::nullopt},   {"abc", std::nullopt}, {"1.5", std::nullopt}, {"20 ml", std::nullopt},
                 {"+20", 20},          {" 250 ", 250},        {"-5", -5},            {"20000", 20000}};
  for (const auto& c : volumes) {
    const FluidVolume v = fluidVolumeOf(c.typed);
    EXPECT_EQ(v.ml, c.ml) << c.typed;
    // Either a number or an error comes back, never both and never neither. That holds for -5 and
    // 20000 as well, which are read without complaint.
    EXPECT_EQ(v.error.has_value(), !c.ml.has_value()) << c.typed;
    if (v.error) {
      EXPECT_EQ(v.error->sentenceUnder("volume"), "Enter the volume in millilitres.");
      EXPECT_EQ(v.error->rest({"volume", "route"}), std::nullopt);
    }
  }

  // A blank amount takes the ward's deposit in whole naira; a typed one stays.
  EXPECT_EQ(depositPrefill("", 5000050), "50000");
  // Spaces alone count as blank. 5000050 kobo is 50000.50 naira, and the prefill drops the 50 kobo
  // to give 50000.
  EXPECT_EQ(depositPrefill("  ", 5000050), "50000");
  // No value means the field is to be left as it is, either because something was typed or, on the
  // next line, because the ward asks nothing.
  EXPECT_EQ(depositPrefill("700", 5000050), std::nullopt);
  EXPECT_EQ(depositPrefill("", 0), std::nullopt);
  CatalogWard ward;
  ward.name = "General ward";
  ward.depositKobo = 5000050;
  // The ward's own text keeps the kobo that the prefill drops, so the same 5000050 reads here as
  // ₦50,000.50.
  EXPECT_EQ(depositWardText(ward), "General ward (asks ₦50,000.50)");
  ward.depositKobo = 0;
  EXPECT_EQ(depositWardText(ward), "General ward");
  // Zero and negative amounts are refused along with text, and so is 1.234, which has more
  // decimals than kobo can hold.
  for (const char* bad : {"", "0", "abc", "1.234", "-50"}) {
    const DepositAmount a = depositAmountOf(bad);
    EXPECT_EQ(a.kobo, std::nullopt) << bad;
    ASSERT_TRUE(a.error) << bad;
    EXPECT_EQ(a.error->sentenceUnder("amount"), "Enter the amount in naira.") << bad;
  }
  // Outer spaces, the sign and the comma are dropped: 1500.50 naira times 100 is 150050 kobo.
  EXPECT_EQ(depositAmountOf(" ₦1,500.50 ").kobo, 150050);

  // Discharge texts trimmed, blank ones none, no diagnosis without its term;
  // the referred-to text and the cause go whatever the outcome.
  const DischargeRequest home = dischargeRequestOf(
      "home", {{"diagnosis", "  "}, {"code", "B50.9"}, {"treatment", " IV artesunate "}, {"condition", "   "},
               {"referred_to", " LUTH "}, {"cause_of_death", "Sepsis"}, {"follow_up", ""}});
  EXPECT_EQ(home.outcome, "home");
  // The diagnosis is only spaces, so the code B50.9 has no term to belong to and the whole entry
  // is left out.
  EXPECT_TRUE(home.diagnoses.empty());
  EXPECT_EQ(home.treatment, "IV artesunate");
  EXPECT_EQ(home.condition, std::nullopt);
  EXPECT_EQ(home.followUp, std::nullopt);
  // This key was not in the input at all and gives the same result as a blank text.
  EXPECT_EQ(home.medicines, std::nullopt);
  // Sent on even though the outcome is home. Keeping it only for a referral is left to a later
  // step, as with the cause of death.
  EXPECT_EQ(home.referredTo, "LUTH");
  EXPECT_EQ(home.causeOfDeath, "Sepsis");
  const DischargeRequest termOnly = dischargeRequestOf("died", {{"diagnosis", " Malaria "}, {"code", " "}});
  // The reverse case: a term without a code is a full diagnosis, and the blank code becomes none.
  // The size is asserted first because front() on an empty list is undefined.
  ASSERT_EQ(termOnly.diagnoses.size(), 1u);
  EXPECT_EQ(termOnly.diagnoses.front().term, "Malaria");
  EXPECT_EQ(termOnly.diagnoses.front().icd10Code, std::nullopt);

  // Clearance: a reason only for money owed on a stay that did not end in
  // death or absconding.
  const struct {
    std::int64_t owed;
    const char* outcome;
    bool needsReason;
    const char* line;
  } clearances[] = {{0, "home", false, "Nothing is owed."},
                    {-2500, "home", false, "Nothing is owed."},
                    {1, "home", true, "Still owed: ₦0.01"},
                    {1500000, "died", false, "Still owed: ₦15,000.00"},
                    {1500000, "absconded", false, "Still owed: ₦15,000.00"},
                    {1500000, "against_advice", true, "Still owed: ₦15,000.00"}};
  // A single kobo is enough to need a reason, while a credit is treated like zero. The line still
  // states the debt after a death or absconding; only the reason falls away. Leaving against
  // advice gets no such exception.
  for (const auto& c : clearances) {
    EXPECT_EQ(clearanceNeedsReason(c.owed, c.outcome), c.needsReason) << c.owed << " " << c.outcome;
    EXPECT_EQ(owedText(c.owed), c.line) << c.owed;
  }

  Prescription rx;
  rx.dose = "500 mg";
  rx.route = "oral";
  // The frequency was never set and is skipped together with its separator, so no double dot
  // appears between dose and route.
  EXPECT_EQ(doseFactsText(rx), "500 mg · oral");
  EXPECT_EQ(doseTimeText(std::nullopt), "Given as needed, now");
  {
    // The guard lives only for this block, so the Lagos setting is tied to the one check that
    // needs it. 13:00Z plus one hour is 2:00 PM.
    test::EnvGuard tz("TZ", "Africa/Lagos");
    setFacilityUtcOffset(std::nullopt);
    EXPECT_EQ(doseTimeText(parseTime("2026-03-09T13:00:00.000Z")), "The 2:00 PM dose");
  }
  // The order of the list matters, because the fluid dialog starts on the first route of the
  // chosen direction.
  EXPECT_EQ(fluidRoutes("output").front().first, "urine");
  EXPECT_EQ(fluidRoutes("intake").front().first, "oral");
  EXPECT_EQ(noteShiftChoices().front(), (std::pair<std::string, std::string>{"", "—"}));
  EXPECT_EQ(wardChartTabText(WardChartTab::drugs), "WardChartTab.drugs");
  EXPECT_EQ(wardChartTabText(WardChartTab::fluids), "WardChartTab.fluids");
  // Only keys marked true are kept, so a hidden field is not counted as a place for a refusal to
  // stand.
  EXPECT_EQ(keysOnShow({{"override_reason", false}, {"bed", true}}), (std::set<std::string>{"bed"}));
}

class WardsModelTest : public test::ReceptionTest {
 protected:
  // Returns the sentence of a WardRefused, or a fixed text when nothing was thrown, so a missing
  // refusal fails the comparison with a readable message. Other exceptions are not caught and fail
  // the test.
  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const WardRefused& r) {
      return r.what();
    }
    return "(no refusal)";
  }
  // Returns from the first pass of the loop, so it gives the first ward in the list. With no ward
  // it records a failure and returns an empty id, and the test goes on.
  static std::string generalWard(EngineHost& host) {
    for (const CatalogWard& w : host.services().controlPlane->wards()) return w.wardId;
    ADD_FAILURE() << "no ward";
    return {};
  }
};

// Walks one model through three states of its host: closed, open with nobody signed in, and signed
// in.
TEST_F(WardsModelTest, ClosedOpenAndSignedIn) {
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_FALSE(host->isOpen());
  // Built while the host is closed and never rebuilt, so the later answers show that the model
  // follows the host's current state.
  EngineWardsModel model(*host);
  const std::string closed = EngineWardsModel::kClosed;

  // On a closed host these reads give empty results or zero, so a screen can call them without
  // handling a refusal.
  EXPECT_TRUE(model.admissionsOf("P-1").empty());
  EXPECT_TRUE(model.notesOf("A-1").empty());
  EXPECT_TRUE(model.awaitingClearance().empty());
  EXPECT_EQ(model.admission("A-1"), std::nullopt);
  EXPECT_TRUE(model.staffNames().empty());
  EXPECT_FALSE(model.handlesMoney());
  EXPECT_TRUE(model.waiting().empty());
  EXPECT_TRUE(model.board().empty());
  EXPECT_TRUE(model.wards().empty());
  EXPECT_TRUE(model.depositsFor("P-1").empty());
  EXPECT_EQ(model.depositAsked("W-1"), 0);
  EXPECT_TRUE(model.searchPatients("Okafor").empty());
  EXPECT_NO_THROW(model.now());
  // These calls throw on a closed host even though the first two only read, so a caller has to be
  // ready for the refusal.
  EXPECT_EQ(refusal([&] { model.fluidBalance("A-1"); }), closed);
  EXPECT_EQ(refusal([&] { model.drugChart("A-1"); }), closed);
  EXPECT_EQ(refusal([&] { model.chargeNightsDue("A-1"); }), closed);
  // Nobody is signed in either: the database is said first.
  EXPECT_EQ(refusal([&] { model.admit(AdmitRequest{}); }), closed);
  // Balance depends on billing, and its refusal says so instead of naming the closed database.
  EXPECT_EQ(refusal([&] { model.balanceOf("P-1"); }), "This machine does not hold billing.");
  // The writes of the stay refuse alike: the database first, then the sign-in.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"transfer", [&] { model.transfer("A-1", "Side room", "B-2", "W-1"); }},
      {"discharge", [&] { model.discharge("A-1", DischargeRequest{.outcome = "home"}); }},
      {"clear", [&] { model.clear("A-1", std::nullopt); }},
      {"takeDeposit", [&] { model.takeDeposit("P-1", 500000, "pos", std::nullopt, std::nullopt); }},
      {"chartDose", [&] { model.chartDose("A-1", std::nullopt, true, std::nullopt, "RX-1", std::nullopt); }},
      {"writeNote", [&] { model.writeNote("A-1", "note", std::nullopt, "Comfortable"); }},
      {"recordFluid", [&] { model.recordFluid("A-1", "intake", std::nullopt, "oral", 200); }},
  };
  // The same list of writes runs again after the host opens. Its lambdas hold the model by
  // reference, so only the host's state differs between the two runs.
  for (const auto& [name, write] : writes) EXPECT_EQ(refusal(write), closed) << name;
  // As a dialog shows it: on the error line.
  EXPECT_EQ(runWards([&] { return model.admit(AdmitRequest{}); }).error->rest(kAdmitFields), closed);

  // Open, nobody signed in: the reads answer, the actions ask for a sign-in.
  enrol(*host);
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  receiveDemoFacility(*host);
  // Cuts the received facility down to one ward, which is why the board below has size 1 and the
  // first ward found is the right one.
  generalWardOnly(*host);
  EXPECT_EQ(refusal([&] { model.admit(AdmitRequest{}); }), "Sign in first.");
  EXPECT_EQ(refusal([&] { model.chargeNightsDue("A-1"); }), "Sign in first.");
  for (const auto& [name, write] : writes) EXPECT_EQ(refusal(write), "Sign in first.") << name;
  // An unknown patient has a balance of 0, and an unknown stay has a fluid balance with no
  // entries; neither is refused once the host is open.
  EXPECT_EQ(model.balanceOf("P-NONE"), 0);
  EXPECT_TRUE(model.fluidBalance("A-1").entries.empty());
  EXPECT_FALSE(model.staffNames().empty());
  const std::string ward = generalWard(*host);
  EXPECT_EQ(model.depositAsked(ward), 5000000);  // the demo ward's ₦50,000
  ASSERT_EQ(model.board().size(), 1u);
  EXPECT_EQ(model.board().front().free().size(), 6u);
  // The expected value is worked out from the host's own snapshot, so the check holds whichever
  // capabilities this machine was given.
  EXPECT_EQ(model.handlesMoney(),
            host->snapshot()->capabilities.has(Capability::finance) ||
                host->snapshot()->capabilities.has(Capability::reception));

  // Signed in as the nurse, who may admit without the deposit.
  signIn(*host, 4);
  // Registering is done by one member and the admission by another, so the later check on
  // admittedBy shows that the current session is used.
  const std::string patient = registered(*host, "Okafor", "Ada");
  signIn(*host, 2);
  // Delivers what the sign-ins and the registration left in the queue before the counter is
  // connected; otherwise their signals could be counted against the admission.
  QCoreApplication::processEvents();
  int changes = 0;
  QObject::connect(&model, &EngineWardsModel::changed, [&] { ++changes; });
  const Admitted admitted = model.admit(AdmitRequest{.patientId = patient,
                                                     .wardId = ward,
                                                     .bedId = model.board().front().beds.front().bed.bedId,
                                                     .reason = "Severe malaria",
                                                     .overrideReason = "Emergency"});
  // Runs the queue once more so that a changed signal still waiting would be counted before the
  // check for 0.
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 0);  // the screen that asked reloads; the model tells no one
  EXPECT_FALSE(admitted.number.empty());
  const std::vector<AdmissionItem> stays = model.admissionsOf(patient);
  ASSERT_EQ(stays.size(), 1u);
  EXPECT_EQ(stays.front().admission.admittedBy, host->session()->userId());
  // One of the six free beds is now occupied, so the board reflects the admission without being
  // told to reload.
  EXPECT_EQ(model.board().front().free().size(), 5u);
  EXPECT_TRUE(model.chargeNightsDue(stays.front().admission.admissionId).empty());  // no midnight passed yet
  // Bed X is not a bed of the ward and no override is given, yet the refusal is about the patient
  // already being on a ward, so that check comes before those.
  EXPECT_EQ(runWards([&] {
              return model.admit(AdmitRequest{.patientId = patient, .wardId = ward, .bedId = "X", .reason = "Again"});
            }).error->message,
            "Okafor, Ada is already on a ward. Transfer them instead.");
}

}  // namespace
}  // namespace morvanta
