/*
 * Checks the immunisation rules as plain functions first, then the engine-backed model. The rule
 * tests build cards, doses and measurements by hand and compare the exact text, pill or key that
 * comes back. The model tests share a fixture holding the host, the model and one registered
 * child; prepare() has to run before host, model and child are used. Writes are tried with the
 * database closed, then with nobody signed in, and one is carried through after a sign-in. Stock
 * tests change rows underneath the model and then read them through it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "billing/billing_refused.h"
#include "core/errors.h"
#include "core/format.h"
#include "features/immunisation/engine_immunisation_model.h"
#include "features/immunisation/immunisation_model.h"
#include "features/immunisation/immunisation_rules.h"
#include "pharmacy/pharmacy_projector.h"
#include "registry/patient_registry.h"
#include "support/immunisation_fixture.h"

namespace morvanta {
namespace {

TEST(ImmunisationAgeTest, DaysWeeksMonthsAndYearsWithNoOneYearsAtTwoYears) {
  // Both sides of each change of unit are here: 13 days stays in days and 14 becomes weeks, 97 is
  // still 13 whole weeks and 98 turns to months. At the upper end 729 days is 23 months and 730 is
  // already 2 years. The later years fit 365.25 days rounded down: 1095 / 365.25 is just under 3,
  // so "2 years", and 1096 just over.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0 days"},      {1, "1 day"},        {2, "2 days"},       {13, "13 days"},     {-3, "-3 days"},
      {-1, "-1 days"},    {14, "2 weeks"},     {97, "13 weeks"},    {98, "3 months"},    {365, "11 months"},
      {729, "23 months"}, {730, "2 years"},    {731, "2 years"},    {1095, "2 years"},   {1096, "3 years"},
      {1826, "4 years"},  {1827, "5 years"},
  };
  for (const auto& [days, text] : cases) EXPECT_EQ(formatAgeDays(days), text) << days;
}

TEST(ImmunisationErrorTest, ImmunisationAndBillingRefusalsAndAStateErrorBecomeTheErrorAndTheRestPassOn) {
  // The lambdas spell out "-> int" because one that only throws would be deduced as returning
  // void, which std::function<int()> does not accept.
  struct Case {
    std::string name;
    std::function<int()> call;
    ImmunisationError error;
  };
  const std::vector<Case> cases = {
      {"immunisation",
       []() -> int { throw ImmunisationRefused("Choose why the dose is not given.", {{"reason", "Choose one."}}); },
       {"Choose why the dose is not given.", {{"reason", "Choose one."}}}},
      {"billing", []() -> int { throw BillingRefused("No price for this service.", {{"service", "No price."}}); },
       {"No price for this service.", {{"service", "No price."}}}},
      {"state", []() -> int { throw StateError("The schedule row is broken."); }, {"The schedule row is broken.", {}}},
  };
  for (const Case& c : cases) {
    const auto out = runImmunisation(c.call);
    // A caught refusal fills error and leaves value empty, so a caller can tell the two outcomes
    // apart by looking at either. ASSERT is needed here, since the next line dereferences error.
    ASSERT_TRUE(out.error) << c.name;
    EXPECT_EQ(*out.error, c.error) << c.name;
    EXPECT_EQ(out.value, std::nullopt) << c.name;
  }
  EXPECT_EQ(cases.front().error.field("reason"), "Choose one.");
  // A field without a message gives nullopt, not an empty text.
  EXPECT_EQ(cases.front().error.field("note"), std::nullopt);
  EXPECT_EQ(runImmunisation([] { return 7; }).value, 7);
  // A call that returns nothing still needs a value to show it succeeded, so it reports true.
  EXPECT_EQ(runImmunisation([] {}).value, true);
  // Not the dialog's to show: another area's refusal, broken data, the disk.
  EXPECT_THROW(runImmunisation([]() -> int { throw RegistryRefused("Enter the date of birth."); }), RegistryRefused);
  EXPECT_THROW(runImmunisation([]() -> int { throw TypeError("A list that does not read."); }), TypeError);
  EXPECT_THROW(runImmunisation([]() -> int { throw std::runtime_error("disk"); }), std::runtime_error);
}

// Fills in just the parts of a schedule item that the dose lines and row keys below depend on;
// everything else keeps its default.
ScheduleItem scheduleItem(const std::string& id, const std::string& code) {
  ScheduleItem i;
  i.itemId = id;
  i.vaccineCode = code;
  i.vaccineName = code + " vaccine";
  i.doseLabel = "Dose 1";
  return i;
}

TEST(ImmunisationCardRulesTest, TheDoseLinesSayWhenWhoAndWhyNot) {
  // The offset is in minutes and shared by the whole process: with 60, the stored 08:30 UTC is
  // shown as 9:30 AM. It is cleared at the end of the test so that later tests do not inherit it.
  // The checks in between are EXPECT, which carry on after a failure, so the clearing is still
  // reached.
  setFacilityUtcOffset(60);
  const std::map<std::string, std::string> names = {{"U-ADA", "Ada Nwosu"}};
  ScheduledDose dueWithheld{scheduleItem("IT-1", "OPV"), DoseStatus::due, "2026-03-01", std::nullopt,
                            DosesWithheldData{"W-1", "P-1", "IT-1", "OPV", "unwell", "fever since Monday", "U-ADA",
                                              "2026-03-04T08:30:00.000Z"}};
  EXPECT_EQ(doseSubtitle(dueWithheld, names),
            "due " + formatDateOnly("2026-03-01") + " \u00B7 not given 4 Mar 2026, 9:30 AM: unwell today "
            "(fever since Monday)");
  // An upcoming dose without a due date depends on an earlier one, and the line says so instead of
  // showing a blank date.
  ScheduledDose waiting{scheduleItem("IT-2", "OPV"), DoseStatus::upcoming, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(doseSubtitle(waiting, names), "after the dose before it");
  ImmunisationDose given;
  given.givenAt = "2026-03-02T13:05:00.000Z";
  given.batchNumber = "BCG-77";
  given.site = "left upper arm";
  given.givenBy = "U-GONE";
  ScheduledDose done{scheduleItem("IT-3", "BCG"), DoseStatus::given, "2026-02-01", given, std::nullopt};
  // U-GONE is not among the names passed in, so the line ends in "staff" and not in a raw user id.
  // The time 13:05 UTC moves to 2:05 PM with the 60 minute offset.
  EXPECT_EQ(doseSubtitle(done, names), "given 2 Mar 2026, 2:05 PM, batch BCG-77, left upper arm, staff");
  given.batchNumber.reset();
  given.site.reset();
  given.givenBy = "U-ADA";
  done.dose = given;
  done.withheld = DosesWithheldData{"W-2", "P-1", "IT-3", "BCG", "Out Of Stock", std::nullopt, "U-ADA",
                                    "2026-03-01T08:00:00.000Z"};
  // Without a batch and a site their pieces vanish along with their commas. A dose that was first
  // withheld and later given shows both facts, the giving first, although the withholding is a day
  // older. The reason was stored as "Out Of Stock" and reads in lower case inside the sentence.
  EXPECT_EQ(doseSubtitle(done, names), "given 2 Mar 2026, 2:05 PM, Ada Nwosu \u00B7 not given 1 Mar 2026, 9:00 AM: "
                                       "out of stock");

  given.vaccineName = "Yellow fever";
  given.doseLabel = "Dose 1";
  given.batchNumber = "YF-2";
  // No map of names goes in, so the line cannot say who gave the dose, even though givenBy is set.
  EXPECT_EQ(otherDoseLine(given), "Yellow fever, Dose 1 \u00B7 2 Mar 2026, 2:05 PM \u00B7 batch YF-2");

  // Growth in whole grams and millimetres, written without floating point.
  GrowthMeasurement g;
  g.measuredAt = "2026-03-02T13:05:00.000Z";
  g.weightG = 7400;
  g.lengthMm = 685;
  g.oedema = true;
  // 7400 g prints as 7.40 kg with both decimals kept, and 685 mm as 68.5 cm. The position was not
  // set, and the length then reads as lying.
  EXPECT_EQ(growthLine(g), "2 Mar 2026, 2:05 PM \u00B7 7.40 kg \u00B7 68.5 cm lying \u00B7 oedema");
  g = GrowthMeasurement{};
  g.measuredAt = "2026-03-02T13:05:00.000Z";
  g.headMm = 440;
  // Just the head was measured: absent values leave no gap or stray separator, and a head
  // circumference is labelled because a bare length would be ambiguous.
  EXPECT_EQ(growthLine(g), "2 Mar 2026, 2:05 PM \u00B7 head 44.0 cm");
  g.headMm.reset();
  g.weightG = 3005;
  g.lengthMm = 1002;
  g.lengthPosition = "standing";
  g.muacMm = 125;
  g.oedema = false;
  // 3005 g is exactly halfway and must round up to 3.01 kg. As a double, 3.005 lies slightly below
  // the half and would print as 3.00, which is why the sum stays in whole grams. Oedema recorded
  // as false adds no word.
  EXPECT_EQ(growthLine(g), "2 Mar 2026, 2:05 PM \u00B7 3.01 kg \u00B7 100.2 cm standing \u00B7 arm 12.5 cm");
  setFacilityUtcOffset(std::nullopt);
}

TEST(ImmunisationCardRulesTest, PillsAgeLineAndTheKeysOfARepeatedCode) {
  ImmunisationCard card;
  card.sex = "female";
  // With neither an age nor a date of birth the line is the sex alone, with no leading separator.
  EXPECT_EQ(cardAgeLine(card), "female");
  card.ageDays = 45;
  card.dateOfBirth = "2026-01-18";
  EXPECT_EQ(cardAgeLine(card), "6 weeks \u00B7 born " + formatDateOnly("2026-01-18") + " \u00B7 female");
  card.ageDays.reset();
  // Month 13 cannot be read as a date. The line then quotes the stored text and tells staff where
  // to correct it, in the place where the age would stand.
  card.dateOfBirth = "2026-13-01";
  EXPECT_EQ(cardAgeLine(card),
            "the date of birth \"2026-13-01\" does not read: correct it at registration to see the doses due by age"
            " \u00B7 female");

  const auto dose = [](const std::string& id, const std::string& code, DoseStatus s) {
    return ScheduledDose{scheduleItem(id, code), s, std::nullopt, std::nullopt, std::nullopt};
  };
  card.doses = {dose("IT-1", "BCG", DoseStatus::given), dose("IT-2", "OPV", DoseStatus::upcoming)};
  // An upcoming dose does not count against the child: one given and one still to come is up to
  // date.
  EXPECT_EQ(cardPill(card), (PillLook{"Up to date", status::green, false}));
  card.doses = {dose("IT-1", "BCG", DoseStatus::overdue), dose("IT-2", "OPV", DoseStatus::due),
                dose("IT-3", "OPV", DoseStatus::due), dose("IT-4", "OPV", DoseStatus::upcoming)};
  // Overdue outranks due. With one overdue and two due, the pill counts just the overdue one; once
  // that dose is erased below, the two due doses show.
  EXPECT_EQ(cardPill(card), (PillLook{"1 overdue", status::red, true}));
  card.doses.erase(card.doses.begin());
  EXPECT_EQ(cardPill(card), (PillLook{"2 due", status::amber, false}));
  // Three rows share the code OPV, so the code alone would not tell them apart. The first keeps
  // the plain code and the later ones append their item id, which keeps the keys distinct.
  EXPECT_EQ(doseRowKeys(card.doses), (std::vector<std::string>{"OPV", "OPV.IT-3", "OPV.IT-4"}));

  EXPECT_EQ(doseStatusPill(DoseStatus::given), (PillLook{"Given", 0xFF22C55E}));
  EXPECT_EQ(doseStatusPill(DoseStatus::due), (PillLook{"Due", 0xFFF59E0B}));
  EXPECT_EQ(doseStatusPill(DoseStatus::overdue), (PillLook{"Overdue", 0xFFEF4444}));
  EXPECT_EQ(doseStatusPill(DoseStatus::upcoming), (PillLook{"To come", 0xFF475569}));
  EXPECT_EQ(routeLabel("oral"), "By mouth");
  // A route without a label of its own is shown as it was entered.
  EXPECT_EQ(routeLabel("nasal spray"), "nasal spray");
  // 20 issued less 3 and 1 leaves 16 doses. The expiry date appears as stored, not in the display
  // format used on the dose lines.
  EXPECT_EQ(batchEntryText(SessionBatch{"B-1", "D-1", "BCG-77", "2027-01-31", 20, 3, 1}),
            "BCG-77, expires 2027-01-31, 16 doses left");
}

class ImmunisationModelTest : public test::ImmunisationTest {
 protected:
  // Returns the sentence of the refusal as a copy, since the exception is gone once the handler
  // ends. A call that goes through yields "(no refusal)", which then fails the comparison with a
  // readable message. Other exceptions are not caught and fail the test by themselves.
  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const ImmunisationRefused& r) {
      return r.what();
    }
    return "(no refusal)";
  }
  // Runs each of the five writes and expects the same sentence from them all. The last check sends
  // one of them through runImmunisation, as a dialog would, and expects the sentence with no field
  // messages attached.
  void everyWriteRefuses(EngineImmunisationModel& m, const std::string& sentence) {
    EXPECT_EQ(refusal([&] { m.give("P-1", std::nullopt, "B1", std::nullopt, "IT-BCG", std::nullopt, std::nullopt); }),
              sentence);
    EXPECT_EQ(refusal([&] { m.withhold("P-1", "IT-BCG", std::nullopt, "unwell"); }), sentence);
    EXPECT_EQ(refusal([&] { m.recordGrowth("P-1", std::nullopt, std::nullopt, "lying", std::nullopt, false, 7400); }),
              sentence);
    EXPECT_EQ(refusal([&] { m.issue({{"B-1", 5}}, "S-1"); }), sentence);
    EXPECT_EQ(refusal([&] { m.takeBack("I-1", {{"B-1", 5}}, std::nullopt); }), sentence);
    EXPECT_EQ(runImmunisation([&] { return m.withhold("P-1", "IT-BCG", std::nullopt, "unwell"); }).error,
              (ImmunisationError{sentence, {}}));
  }
};

TEST_F(ImmunisationModelTest, ClosedOpenSignedOutAndIn) {
  std::unique_ptr<EngineHost> closedHost = boot();
  ASSERT_FALSE(closedHost->isOpen());
  // Held by pointer so that the test can destroy it ahead of the host instead of at the end of the
  // scope.
  auto closedModel = std::make_unique<EngineImmunisationModel>(*closedHost);
  EngineImmunisationModel& closed = *closedModel;
  everyWriteRefuses(closed, kDatabaseClosedSentence);
  // Reads do not throw on a closed database: they answer empty, so a screen can still draw itself.
  EXPECT_EQ(closed.cardOf("P-1"), std::nullopt);
  EXPECT_TRUE(closed.clinic().empty());
  EXPECT_TRUE(closed.sessions().empty());
  EXPECT_TRUE(closed.batchesToGive(std::nullopt).empty());
  EXPECT_TRUE(closed.stores().empty());
  EXPECT_TRUE(closed.vaccinesIn("S-1").empty());
  EXPECT_TRUE(closed.findPatients("Bello").empty());
  EXPECT_TRUE(closed.drugNames().empty());
  EXPECT_TRUE(closed.staffNames().empty());
  EXPECT_EQ(closed.phoneOf("P-1"), std::nullopt);
  EXPECT_TRUE(closed.phonesOf({"P-1"}).empty());
  // The model goes before the host it listens to.
  closedModel.reset();
  closedHost.reset();

  prepare();
  // Open, nobody signed in: the writes ask for a sign-in, the reads answer.
  host->signOutUser();
  ASSERT_FALSE(host->session());
  everyWriteRefuses(*model, kSignInFirstSentence);
  const std::optional<ImmunisationCard> card = model->cardOf(child);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->name, "Bello, Tobi");
  EXPECT_EQ(model->cardOf("P-NOT-HERE"), std::nullopt);
  EXPECT_FALSE(model->staffNames().empty());
  EXPECT_EQ(model->drugNames().at(kBcgDrug), "BCG vaccine");
  EXPECT_EQ(model->phoneOf(child), host->services().registry->get(child)->patient.phone);

  // Signed in: the write goes through as the nurse, and the screens
  // listening are told once.
  signIn(*host, kNurse);
  int notices = 0;
  QObject::connect(model.get(), &EngineImmunisationModel::changed, [&] { ++notices; });
  const EventEnvelope withheld = model->withhold(child, "IT-PENTA1", std::string("fever"), "unwell");
  EXPECT_EQ(withheld.actorUserId(), host->session()->actor().userId);
  // Notices are delivered from the event loop, not inside withhold(), so the loop is turned a few
  // times before counting. The extra turns would also bring out a second, unwanted notice.
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(notices, 1);
  // The host's notices reach the screens once per turn of the loop.
  host->notifyListeners();
  host->notifyListeners();
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  // Two calls without a turn of the loop between them add one notice to the one already counted,
  // hence 2 and not 3.
  EXPECT_EQ(notices, 2);
}

TEST_F(ImmunisationModelTest, VaccinesInAStoreAreTheScheduleDrugsOnHandAndInDateByTheUtcDate) {
  prepare();
  signIn(*host, kNurse);
  const std::string store = mainStore();
  ASSERT_FALSE(store.empty());
  // Each batch comes in with an expiry 300 days ahead, so that the later steps spoil a single
  // property at a time: the date of two batches and the quantity of two others.
  const std::string kept = stock(kBcgDrug, "BCG-KEPT", 20, utcDay(300), store);
  const std::string today = stock(kBcgDrug, "BCG-TODAY", 5, utcDay(300), store);
  const std::string yesterday = stock(kBcgDrug, "BCG-YESTERDAY", 5, utcDay(300), store);
  const std::string none = stock(kBcgDrug, "BCG-NONE", 5, utcDay(300), store);
  const std::string owed = stock(kBcgDrug, "BCG-OWED", 5, utcDay(300), store);
  stock(kOldDrug, "MEASLES-1", 30, utcDay(300), store);  // its item is no longer active
  // The boundary is the day of expiry itself: a batch that expires today by UTC is still offered,
  // one that expired yesterday is not.
  for (const auto& [batch, expires] : {std::pair{today, utcDay(0)}, std::pair{yesterday, utcDay(-1)}}) {
    host->services().database->prepare("UPDATE stock_batches SET expires_on = ? WHERE batch_id = ?")
        .bindAll(expires, batch)
        .run();
  }
  // Counted down to nothing, and past it, as another device's movements may leave it.
  for (const auto& [batch, quantity] : {std::pair{none, std::int64_t{-5}}, std::pair{owed, std::int64_t{-6}}}) {
    host->services().database->prepare(
          "INSERT INTO stock_movements (movement_id, event_id, batch_id, drug_id, store_id, quantity, kind, "
          "source_id, recorded_at, actor_user_id) VALUES (?, 'E-T', ?, ?, ?, ?, 'adjust', 'T', "
          "'2026-01-01T00:00:00.000Z', 'U-T')")
        .bindAll("M-" + batch, batch, std::string(kBcgDrug), store, quantity)
        .run();
  }
  // The movements above went straight into their table, so the levels have to be summed again
  // before the model is asked.
  PharmacyProjector::sumStockLevels(*host->services().database);
  std::vector<std::string> numbers;
  for (const BatchLevel& l : model->vaccinesIn(store)) numbers.push_back(l.batch.batchNumber);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"BCG-KEPT", "BCG-TODAY"}));
  EXPECT_TRUE(model->vaccinesIn("S-NOT-A-STORE").empty());
  (void)kept;
}

TEST_F(ImmunisationModelTest, PhonesOfManyAreEachCardsPhoneOf) {
  prepare();
  std::vector<std::string> ids{child, registeredChild("Adewale", "Kunle", 400, "0809 222 3333"), "P-NOT-HERE"};
  const std::map<std::string, std::string> phones = model->phonesOf(ids);
  for (const std::string& id : ids) {
    const auto found = phones.find(id);
    EXPECT_EQ(found == phones.end() ? std::nullopt : std::optional(found->second), model->phoneOf(id)) << id;
  }
  // The unknown id must be absent from the map, not present with an empty text. The phones must
  // also differ, or a mix-up between the two children would pass unnoticed.
  EXPECT_EQ(phones.size(), 2u);
  EXPECT_NE(phones.at(ids[0]), phones.at(ids[1]));
}

}  // namespace
}  // namespace morvanta
