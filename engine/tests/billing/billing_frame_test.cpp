/*
 * Checks the small rules that the rest of billing stands on: blank text, local days, settings,
 * look-ups, authorisers and the reading of event payloads. The device tests share the BillingTest
 * engine, reach the service through m.billing, and compare either the refusal text or the rows
 * left behind. After each of them the fixture's TearDown checks the money invariants, so a test
 * that leaves a charge without its journal must clear selfPay first. Events from another device
 * are signed by test::Author and come in through m.receive.
 */
#include "billing/billing_projector.h"
#include "billing_fixture.h"
#include "clock/clock.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;

TEST(BillingText, BlankIsNoneAndTextIsTrimmed) {
  EXPECT_EQ(BillingService::blank(std::nullopt), std::nullopt);
  EXPECT_EQ(BillingService::blank("  "), std::nullopt);
  EXPECT_EQ(BillingService::blank(" ref 7 "), "ref 7");
}

// At +60, 23:30Z on 1 March is already 00:30 on the 2nd, and that day began at 23:00Z on the 1st.
// Half an hour and a millisecond earlier it is still the 1st, which began at 23:00Z on 29
// February. At -300, 03:00Z is 22:00 the evening before, a day that began at 05:00Z.
TEST_F(BillingTest, LocalDaysFollowTheFacilityOffset) {
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {60, "2024-03-01T23:30:00.000Z", "2024-03-01T23:00:00.000Z"},
      {60, "2024-03-01T22:59:59.999Z", "2024-02-29T23:00:00.000Z"},
      {0, "2024-03-01T00:00:00.000Z", "2024-03-01T00:00:00.000Z"},
      {-300, "2024-03-01T03:00:00.000Z", "2024-02-29T05:00:00.000Z"},
  };
  for (const auto& [offset, at, start] : cases) {
    m.billing.applySettings({{"utc_offset_minutes", offset}});
    EXPECT_EQ(m.billing.startOfLocalDay(parseTime(at)), start) << offset << " " << at;
  }
}

TEST_F(BillingTest, SettingsOfTheWrongKindAreIgnored) {
  struct Case {
    Json settings;
    std::int64_t threshold;
    int offset;
  };
  // The rows run in order on one service, so each expects what the earlier ones left: the
  // threshold of 0 set by the fourth row stands until the seventh sets 700. Negative, text and
  // fractional thresholds are passed over, while 0 is a real value for both settings.
  const std::vector<Case> cases = {
      {{{"discount_authorisation_threshold_kobo", -1}}, 500000, 60},
      {{{"discount_authorisation_threshold_kobo", "100"}}, 500000, 60},
      {{{"discount_authorisation_threshold_kobo", 12.5}}, 500000, 60},
      {{{"discount_authorisation_threshold_kobo", 0}}, 0, 60},
      {{{"utc_offset_minutes", "60"}}, 0, 60},
      {{{"utc_offset_minutes", 0}}, 0, 0},
      {{{"utc_offset_minutes", -120}, {"discount_authorisation_threshold_kobo", 700}}, 700, -120},
      {Json::object(), 700, -120},
  };
  for (const auto& c : cases) {
    m.billing.applySettings(c.settings);
    EXPECT_EQ(m.billing.discountAuthorisationThresholdKobo(), c.threshold) << c.settings.dump();
    EXPECT_EQ(m.billing.utcOffsetMinutes(), c.offset) << c.settings.dump();
    // One applySettings call must move the ledger's offset too. Were the two to differ, a journal
    // could be dated on another local day than the one billing works by.
    EXPECT_EQ(m.ledger.utcOffsetMinutes(), c.offset) << c.settings.dump();
  }
}

// P-HOLD and V-HOLD do have rows, yet they are refused in the same words as ids nobody knows. A
// merged patient is refused differently, because the text must name the record that survives.
TEST_F(BillingTest, PatientAndVisitLookUpsRefuseWhatIsNotHere) {
  m.patient("P-HOLD", "active", std::nullopt, false);
  m.patient("P-OLD", "merged", "P-1");
  m.visit("V-HOLD", "P-1", std::nullopt, "registered", false);
  const std::string notHere =
      "That patient is not on this device yet. Wait for the registration to sync, then try again.";
  EXPECT_EQ(refusal([&] { m.billing.raiseAccountCharge("P-NONE", "SVC-CONS", kCashier, std::nullopt, 1); }), notHere);
  EXPECT_EQ(refusal([&] { m.billing.raiseAccountCharge("P-HOLD", "SVC-CONS", kCashier, std::nullopt, 1); }), notHere);
  EXPECT_EQ(refusal([&] { m.billing.raiseAccountCharge("P-OLD", "SVC-CONS", kCashier, std::nullopt, 1); }),
            "This record was merged into P-1. Take the payment on the surviving record.");
  EXPECT_EQ(refusal([&] { m.billing.raiseCharge("V-NONE", "SVC-CONS", kCashier); }),
            "That visit is not on this device yet.");
  EXPECT_EQ(refusal([&] { m.billing.raiseCharge("V-HOLD", "SVC-CONS", kCashier); }),
            "That visit is not on this device yet.");
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM charges"), 0);
}

TEST_F(BillingTest, AuthorisersAreActiveStaffWhoseRolesGrantTheKey) {
  const std::string key = "billing.receipt.authorise_void";
  m.role("R-EXACT", {key});
  m.role("R-WILD", {"billing.*"});
  // "billing.receipt" is only the beginning of the key, with no wildcard, so it must not grant it.
  // U-A holds this role beside R-EXACT, and one granting role is enough.
  m.role("R-OTHER", {"patients.register", "billing.receipt"});
  m.staff("U-B", "Bola Wild", {"R-WILD"});
  m.staff("U-A", "Ada Exact", {"R-OTHER", "R-EXACT"});
  m.staff("U-C", "Chidi Other", {"R-OTHER"});
  m.staff("U-D", "Dayo Away", {"R-EXACT"}, "disabled");

  const std::string inactive =
      "The authoriser is not an active staff member on this device. [authorised_by: Choose an active authoriser.]";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"U-A", "(no refusal)"},
      {" U-A ", "(no refusal)"},
      // The screens offer the action to a role that grants the module; so does the rule.
      {"U-B", "(no refusal)"},
      {"U-C", "Chidi Other cannot authorise a void (billing.receipt.authorise_void). "
              "[authorised_by: Choose someone whose role can authorise this.]"},
      {"U-D", inactive},
      {"U-NONE", inactive},
      {"system", inactive},
  };
  for (const auto& [user, expected] : cases) {
    // The init-capture gives the lambda an ordinary reference, since not every compiler can
    // capture a structured binding.
    EXPECT_EQ(refusal([&, &user = user] { m.billing.requireAuthoriser(user, key, "a void"); }), expected) << user;
  }
  // requireAuthoriser refuses "system", so the system has this rule of its own: both the trimmed
  // authoriser id and the acting user must be the system. Either one alone is not enough.
  EXPECT_TRUE(BillingService::systemAuthorised(" system ", Actor::system()));
  EXPECT_FALSE(BillingService::systemAuthorised("system", kCashier));
  EXPECT_FALSE(BillingService::systemAuthorised("U-A", Actor::system()));

  std::vector<std::string> names;
  for (const auto& u : m.billing.authorisersFor(key)) names.push_back(u.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ada Exact", "Bola Wild"}));
  // The wildcard "billing.*" reaches no key of another module.
  EXPECT_TRUE(m.billing.authorisersFor("radiology.report.release").empty());
}

TEST_F(BillingTest, PayloadReadersTakeOnlyTheirKind) {
  const Json p = {{"n", 12.9}, {"neg", -12.9}, {"t", "12"}, {"b", true}, {"i", 7}, {"big", 1e300}};
  // Fractions are cut towards zero, so -12.9 gives -12 and not -13. 1e300 does not fit 64 bits and
  // reads as absent, as text and booleans do.
  EXPECT_EQ(BillingProjector::integer(p, "n"), 12);
  EXPECT_EQ(BillingProjector::integer(p, "neg"), -12);
  EXPECT_EQ(BillingProjector::integer(p, "t"), std::nullopt);
  EXPECT_EQ(BillingProjector::integer(p, "b"), std::nullopt);
  EXPECT_EQ(BillingProjector::integer(p, "big"), std::nullopt);
  EXPECT_EQ(BillingProjector::integer(p, "i"), 7);
  EXPECT_EQ(BillingProjector::string(p, "t"), "12");
  EXPECT_EQ(BillingProjector::string(p, "i"), std::nullopt);
  EXPECT_EQ(BillingProjector::list(Json::array({"a", 1, "b", nullptr})), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(BillingProjector::list("a").empty());

  // A raise carrying a text quantity and a number for a flag, from elsewhere
  // (signed events carry no fractions, so those reach only the reader).
  test::Author other("DEV-B");
  m.receive({other.sign("billing.charge_raised", "CH-F",
                        {{"patient_id", "P-1"}, {"price_kobo", 12}, {"quantity", "3"}, {"pay_before_service", 1}})});
  Charge c = *m.billing.charge("CH-F");
  EXPECT_EQ(c.priceKobo, 12);
  // The text "3" is not read as a number, so the quantity falls back to 1; the flag sent as 1 is
  // not a boolean and falls back to false. The payload names nobody in raised_by, so ADMIN-1 is
  // taken from outside it.
  EXPECT_EQ(c.quantity, 1);
  EXPECT_FALSE(c.payBeforeService);
  EXPECT_EQ(c.raisedBy, "ADMIN-1");
  EXPECT_EQ(c.status, "open");
  selfPay = false;  // a charge without its journal
}

TEST_F(BillingTest, EventsOfOtherTypesChangeNothing) {
  // A charge is raised first so that the tables hold something that a wrongly handled event could
  // change.
  m.billing.raiseCharge("V-1", "SVC-CONS", kCashier);
  const std::string before = m.dump(test::kBillingTables);
  test::Author other("DEV-B");
  m.receive({other.sign("billing.something_else", "CH-1", {{"charge_id", "CH-1"}}),
             other.sign("visit.opened", "V-9", {{"visit_id", "V-9"}})});
  EXPECT_EQ(m.dump(test::kBillingTables), before);
}

}  // namespace
}  // namespace morvanta
