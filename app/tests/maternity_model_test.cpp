/*
 * Checks how typed form text becomes stored whole numbers, how refusals become an error a dialog
 * can show, and how the maternity model answers as its host changes state. The readers and
 * runMaternity are called directly with tables of cases. The model runs over a real EngineHost
 * that one test takes from closed, to open, to signed in, in that order, since the later stages
 * build on the earlier ones. The model refuses a write by throwing, and runMaternity is the step
 * that turns such a throw into a returned error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "billing/billing_refused.h"
#include "core/errors.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_model.h"
#include "features/reception/reception_rules.h"
#include "registry/patient_registry.h"
#include "support/decimal_reading.h"
#include "support/maternity_fixture.h"
#include "visits/local_day.h"
#include "widgets/component_rules.h"

namespace morvanta {
namespace {

// Rounding falls on the scaled number: "37.25" with factor 10 is 372.5 and gives 373, and
// "-0.0005" with factor 1000 is -0.5 and gives -1. Empty text, a comma, an exponent, a lone point
// and a space after the sign give no value, so none of them can be stored as zero.
TEST(MaternityReadersTest, DecimalsAreReadExactlyWithHalvesAwayFromZero) {
  struct Case {
    const char* typed;
    std::int64_t factor;
    std::optional<std::int64_t> value;
  };
  const std::vector<Case> cases = {
      {"62.5", 1000, 62500},  {" 0.5005 ", 1000, 501}, {"0.0004", 1000, 0},     {"-0.0005", 1000, -1},
      {"37.25", 10, 373},     {"37", 10, 370},         {"-0.05", 10, -1},       {"+36.94", 10, 369},
      {".5", 10, 5},          {"abc", 1000, std::nullopt}, {"7,4", 1000, std::nullopt},
      {"inf", 10, std::nullopt}, {"1e3", 10, std::nullopt}, {"", 10, std::nullopt}, {".", 10, std::nullopt},
      {"1.2.3", 10, std::nullopt}, {"- 1", 10, std::nullopt},
      {"999999999999999", 1000, 999999999999999000},  // 15 digits still read
      {"1234567890123456", 10, std::nullopt},         // 16 do not
  };
  for (const Case& c : cases) EXPECT_EQ(decimalReading(c.typed, c.factor), c.value) << c.typed << " x" << c.factor;
  // The form's own readers: grams of kilograms, whole numbers, texts.
  EXPECT_EQ(gramsReading("62.5"), 62500);
  EXPECT_EQ(gramsReading("abc"), std::nullopt);
  // A fraction is refused, not cut to 1, and a text of blanks gives no value instead of an empty
  // string.
  EXPECT_EQ(wholeTyped("1.5"), std::nullopt);
  EXPECT_EQ(wholeTyped("x"), std::nullopt);
  EXPECT_EQ(wholeTyped(" -3 "), -3);
  EXPECT_EQ(textReading("  Headache  "), "Headache");
  EXPECT_EQ(textReading(" \t "), std::nullopt);
}

// A number typed that its reader cannot take is named, never dropped.
TEST(MaternityReadersTest, AValueTypedThatDoesNotReadIsRefusedByName) {
  using R = TypedNumber::Reader;
  struct Case {
    std::vector<TypedNumber> fields;
    std::optional<std::string> sentence;
  };
  const std::vector<Case> cases = {
      {{{"Cervix", "", R::whole}, {"Temperature", "  ", R::tenths}}, std::nullopt},
      {{{"Cervix", " 7 ", R::whole}, {"Temperature", "37.25", R::tenths}, {"Weight", "62.5", R::kilograms}},
       std::nullopt},
      {{{"Cervix", "7.5", R::whole}},
       "Cervix takes a whole number: \"7.5\" was not recorded. Correct it or clear it."},
      {{{"Cervix", "7", R::whole}, {"Systolic", " 120.5 ", R::whole}, {"Diastolic", "8o", R::whole}},
       "Systolic takes a whole number: \"120.5\" was not recorded. Correct it or clear it."},
      {{{"Temperature", "37,5", R::tenths}},
       "Temperature takes a number such as 37.5: \"37,5\" was not recorded. Correct it or clear it."},
      {{{"Weight", "sixty", R::kilograms}},
       "Weight takes kilograms such as 62.5: \"sixty\" was not recorded. Correct it or clear it."},
  };
  // Blank fields count as not filled in. The first field that does not read ends the search: with
  // Systolic "120.5" and Diastolic "8o" both wrong, Systolic alone is named. The sentence quotes
  // the text without its outer blanks.
  for (const Case& c : cases) {
    const std::optional<MaternityError> e = unreadNumber(c.fields);
    EXPECT_EQ(e ? std::optional(e->message) : std::nullopt, c.sentence);
  }
}

TEST(MaternityErrorTest, RunMaternityTurnsEveryRefusalAndAStateErrorIntoTheErrorAndPassesTheRestOn) {
  struct Case {
    std::string name;
    std::function<int()> call;
    MaternityError error;
  };
  const std::vector<Case> cases = {
      {"maternity",
       []() -> int { throw MaternityRefused("That due date is long past. Check the dates.", {{"lmp", "Check the date."}}); },
       {"That due date is long past. Check the dates.", {{"lmp", "Check the date."}}}},
      {"billing",
       []() -> int { throw BillingRefused("The quantity must be at least 1.", {{"quantity", "At least 1."}}); },
       {"The quantity must be at least 1.", {{"quantity", "At least 1."}}}},
      // A delivery registers its babies: the registry's refusal is shown, not thrown on.
      {"registry",
       []() -> int { throw RegistryRefused("Enter the date of birth.", {{"date_of_birth", "Required."}}); },
       {"Enter the date of birth.", {{"date_of_birth", "Required."}}}},
      {"state", []() -> int { throw StateError("The pregnancy row is broken."); }, {"The pregnancy row is broken.", {}}},
  };
  // A refused call must leave the error set and the value empty, so a caller can test either one.
  for (const Case& c : cases) {
    const auto out = runMaternity(c.call);
    ASSERT_TRUE(out.error) << c.name;
    EXPECT_EQ(*out.error, c.error) << c.name;
    EXPECT_EQ(out.value, std::nullopt) << c.name;
  }
  const MaternityError lmp = cases.front().error;
  EXPECT_EQ(lmp.field("lmp"), "Check the date.");  // the field's own message
  EXPECT_EQ(lmp.field("scan_edd"), std::nullopt);

  // A call that returns nothing yields true, so its success also shows in the value. An exception
  // outside the four kinds above is not turned into a message: the runtime_error goes on to the
  // caller.
  EXPECT_EQ(runMaternity([] { return 7; }).value, 7);
  EXPECT_EQ(runMaternity([] {}).value, true);
  EXPECT_THROW(runMaternity([]() -> int { throw std::runtime_error("disk"); }), std::runtime_error);
}

class MaternityModelTest : public test::MaternityTest {
 protected:
  // Gives the text of the refusal that a call throws. Other exceptions pass through and fail the
  // test, so a wrong kind of error cannot be taken for a refusal.
  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const MaternityRefused& r) {
      return r.what();
    }
    return "(no refusal)";
  }
};

TEST_F(MaternityModelTest, ClosedOpenSignedOutAndIn) {
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_FALSE(host->isOpen());
  EngineMaternityModel model(*host);
  const std::string closed = kDatabaseClosedSentence;

  // Closed: the reads answer at once, the writes refuse with the closed
  // database though nobody is signed in either.
  EXPECT_TRUE(model.clinic().empty());
  EXPECT_TRUE(model.inLabour().empty());
  EXPECT_TRUE(model.postnatal().empty());
  EXPECT_TRUE(model.pregnanciesOf("P-1").empty());
  EXPECT_EQ(model.pregnancy("PG-1"), std::nullopt);
  EXPECT_TRUE(model.contactsOf("PG-1").empty());
  EXPECT_TRUE(model.partographOf("PG-1").empty());
  EXPECT_EQ(model.deliveryOf("PG-1"), std::nullopt);
  EXPECT_TRUE(model.postnatalOf("PG-1").empty());
  EXPECT_TRUE(model.staffNames().empty());
  EXPECT_TRUE(model.findPatients("Okafor").empty());
  EXPECT_EQ(model.contactWeeks(), (std::vector<std::int64_t>{12, 20, 26, 30, 34, 36, 38, 40}));
  // The UTC date of the corrected clock, not the facility's day an hour on.
  const auto utcDay = std::chrono::floor<std::chrono::days>(host->clock().correctedNow());
  const std::string before = formatDay(utcDay);
  const std::string today = model.today();
  // The model is asked after utcDay was taken, so midnight can fall between the two readings; the
  // following day is accepted for that reason.
  EXPECT_TRUE(today == before || today == formatDay(utcDay + std::chrono::days(1))) << today;
  EXPECT_EQ(refusal([&] { model.book("P-1", {}); }), closed);
  EXPECT_EQ(refusal([&] { model.recordContact("PG-1", {}); }), closed);
  EXPECT_EQ(refusal([&] { model.recordPartograph("PG-1", {}); }), closed);
  EXPECT_EQ(refusal([&] { model.deliver("PG-1", {}); }), closed);
  EXPECT_EQ(refusal([&] { model.recordPostnatal("PG-1", {}); }), closed);
  EXPECT_EQ(refusal([&] { model.close("PG-1", "other", std::nullopt); }), closed);
  // Seen as a dialog gets it, the closed database is a message without fields, because nothing
  // typed on the form is at fault.
  EXPECT_EQ(runMaternity([&] { return model.book("P-1", {}); }).error, (MaternityError{closed, {}}));

  // Open, nobody signed in: the writes ask for a sign-in; the reads answer.
  enrol(*host);
  // The poll has to finish before the host is expected to be open, and the staff names read below
  // are expected once the demo facility has been received.
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  receiveDemoFacility(*host);
  EXPECT_EQ(refusal([&] { model.book("P-1", {}); }), "Sign in first.");
  EXPECT_EQ(refusal([&] { model.close("PG-1", "other", std::nullopt); }), "Sign in first.");
  EXPECT_FALSE(model.staffNames().empty());
  EXPECT_EQ(model.today(), host->services().maternity->localToday());

  // Signed in: the write passes through as her, and nobody is told.
  signIn(*host, 4);
  // Ada and the 22 children make 23 patients called Okafor, and the search gives 20 of them, so a
  // full result does not mean that everybody is in it.
  const std::string ada = registered(*host, "Okafor", "Ada");
  for (int i = 0; i < 22; ++i) registered(*host, "Okafor", "Child " + std::to_string(i));
  EXPECT_EQ(model.findPatients("Okafor").size(), 20u);
  signInAsMidwife(*host);
  int notices = 0;
  const QMetaObject::Connection listener = QObject::connect(&model, &EngineMaternityModel::changed, [&] { ++notices; });
  // Seventy days are exactly the 10 weeks expected below. The date is counted back from the
  // model's own today, so the gestation does not depend on the date of the test machine.
  const std::string lmp = daysBefore(model.today(), 70);
  const Booked booked = model.book(ada, PregnancyBooking{.lmp = lmp, .gravida = 2, .para = 1, .livingChildren = 1});
  // Booking does not emit changed by itself, so a screen that writes through the model has to
  // reload on its own account.
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(booked.edd, eddFromLmp(lmp));
  const std::vector<PregnancyItem> hers = model.pregnanciesOf(ada);
  ASSERT_EQ(hers.size(), 1u);
  EXPECT_EQ(hers.front().pregnancy.pregnancyId, booked.pregnancyId);
  EXPECT_EQ(hers.front().gestationWeeks, 10);
  EXPECT_EQ(model.pregnancy(booked.pregnancyId)->pregnancy.gravida, 2);
  // A refusal of the service reaches a dialog with its field.
  const auto again = runMaternity([&] { return model.book(ada, PregnancyBooking{.lmp = lmp}); });
  // Ada's first pregnancy is still open, so booking her again is refused.
  ASSERT_TRUE(again.error);
  EXPECT_FALSE(again.error->message.empty());
  // The host's notices reach the model's listeners once each, on the UI loop.
  host->notifyListeners();
  // The second notice comes before the event loop has run, and the two merge into one signal. The
  // count is read after settle() because the loop delivers it.
  host->notifyListeners();
  settle();
  EXPECT_EQ(notices, 1);
  QObject::disconnect(listener);
  host->notifyListeners();
  settle();
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace morvanta
