// The HMO desk's and the finance screens' plain decisions: the claim pill,
// a scheme visit's line, the period-lock line and an account's subtitle.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/format.h"
#include "features/finance/finance_rules.h"
#include "features/hmo/hmo_error.h"
#include "features/hmo/hmo_rules.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"

namespace morvanta {
namespace {

// Builds a claim line from the fields these cases vary and leaves the rest at their defaults.
// Money is in kobo, so 600000 is ₦6,000.00, and an omitted closing date or shortfall charge means
// the line is open or has no shortfall billed.
ClaimLine lineOf(const std::string& number, std::int64_t amount, std::int64_t paid,
                 std::optional<std::string> closedOn = std::nullopt, std::optional<std::string> shortfall = std::nullopt) {
  ClaimLine l;
  l.claimNumber = number;
  l.amountKobo = amount;
  l.paidKobo = paid;
  l.closedOn = std::move(closedOn);
  l.shortfallChargeId = std::move(shortfall);
  return l;
}

// The cases pin the order of the rules as well as the wording. An empty claim number wins over a
// billed shortfall, and a shortfall wins over the closed state: 600000 less 500000 leaves 100000
// kobo, shown as ₦1,000.00 in amber, where the same closed line without a shortfall charge is
// green and quotes the amount paid.
TEST(HmoRules, ClaimPillTakesTheFirstRuleThatFits) {
  struct Case {
    const char* label;
    std::optional<ClaimLine> line;
    ClaimPill pill;
  };
  const std::vector<Case> cases = {
      {"no line", std::nullopt, {"Not yet claimed", status::slate}},
      {"a placeholder from a billed shortfall", lineOf("", 600000, 0, std::nullopt, "CH-S"),
       {"Not yet claimed", status::slate}},
      {"a shortfall on a closed line", lineOf("CLM-1", 600000, 500000, "2025-03-10", "CH-S"),
       {"\u20A61,000.00 billed to the patient", status::amber}},
      {"closed, paid less than claimed", lineOf("CLM-1", 600000, 450000, "2025-03-10"),
       {"Paid \u20A64,500.00", status::green}},
      {"open, nothing paid", lineOf("CLM-1", 600000, 0), {"On CLM-1", status::blue}},
      {"open, part paid", lineOf("CLM-1", 600000, 250000), {"CLM-1: paid \u20A62,500.00 so far", status::blue}},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since the expectation line is shared by the whole
    // table.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(claimPill(c.line), c.pill);
  }
}

TEST(HmoRules, AVisitLineNamesWhatIsKnownAndTheRecordButtonNeedsAScheme) {
  // The offset is in minutes and is shared state outside the test's own objects: 08:05 UTC plus 60
  // minutes gives the 9:05 AM expected below.
  setFacilityUtcOffset(60);
  SchemeVisit v;
  v.visit.visitId = "V-1";
  v.visit.hmoSchemeId = "S-1";
  v.visit.hmoEnrolleeNumber = "DHH-000123";
  v.visit.openedAt = "2025-03-02T08:05:00.000Z";
  const std::map<std::string, std::string> names{{"S-1", "Demo Health HMO"}};
  EXPECT_EQ(schemeVisitLine(v, names), "Demo Health HMO \u00B7 enrollee DHH-000123 \u00B7 9:05 AM");
  EXPECT_EQ(preauthAction(v, true), "Record code");
  // The flag alone can take the button away, even from a visit that names a scheme.
  EXPECT_EQ(preauthAction(v, false), std::nullopt);

  // The list is given newest first, and the line quotes the code at its head. Having a code also
  // changes the button to "Another code".
  v.preauths = {HmoPreauth{"PA-2", "V-1", "P-1", "S-1", "NEWER", std::nullopt, "U", "2025-03-02T09:00:00.000Z"},
                HmoPreauth{"PA-1", "V-1", "P-1", "S-1", "OLDER", std::nullopt, "U", "2025-03-02T08:30:00.000Z"}};
  // With no enrolment number its part of the line goes together with its separator, leaving no
  // empty gap between the dots.
  v.visit.hmoEnrolleeNumber.reset();
  EXPECT_EQ(schemeVisitLine(v, names), "Demo Health HMO \u00B7 9:05 AM \u00B7 code NEWER");
  EXPECT_EQ(preauthAction(v, true), "Another code");
  EXPECT_EQ(schemeNameFor(v, names), "Demo Health HMO");

  // A scheme not on this device, and an HMO schedule naming no scheme.
  EXPECT_EQ(schemeVisitLine(v, {}), "A scheme \u00B7 9:05 AM \u00B7 code NEWER");
  EXPECT_EQ(schemeNameFor(v, {}), "the scheme");
  // The names map still holds S-1, but the visit no longer points at it. The line falls back to "A
  // scheme", and the button goes although the flag is true and codes exist.
  v.visit.hmoSchemeId.reset();
  EXPECT_EQ(schemeVisitLine(v, names).substr(0, 8), "A scheme");
  EXPECT_EQ(preauthAction(v, true), std::nullopt);
  // Clears the offset again so that a later test in the same process does not inherit it.
  setFacilityUtcOffset(std::nullopt);
}

// runHmo calls the function and puts either its result or a dialog error in the outcome. A plain
// runtime_error is not turned into an error for the dialog but leaves runHmo, so a disk failure is
// not shown as a refusal.
TEST(HmoRules, OnlyRefusalsAndStateErrorsBecomeTheDialogsError) {
  const auto out = runHmo([]() -> int { throw HmoRefused("Enter the authorisation code the scheme gave.", {{"code", "The code."}}); });
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->field("code"), "The code.");
  // A field the refusal did not name has no message, which is how a dialog can tell which input to
  // mark.
  EXPECT_EQ(out.error->field("services"), std::nullopt);
  EXPECT_FALSE(out.value);
  // A StateError carries a sentence but no fields, so its error has an empty field list.
  EXPECT_EQ(runHmo([]() -> int { throw StateError("misuse"); }).error, (HmoError{"misuse", {}}));
  EXPECT_EQ(runHmo([] { return 7; }).value, 7);
  EXPECT_THROW(runHmo([]() -> int { throw std::runtime_error("disk"); }), std::runtime_error);
}

AccountLine accountLine(std::int64_t debit, std::int64_t credit) {
  AccountLine l;
  l.line.debitKobo = debit;
  l.line.creditKobo = credit;
  return l;
}

TEST(FinanceRules, TheLockLineAndTheAccountSubtitle) {
  EXPECT_EQ(periodLockLine(std::nullopt), "No period lock; the tenant owner locks periods from the portal.");
  EXPECT_EQ(periodLockLine("2025-02-28"),
            "Locked through " + formatDateOnly("2025-02-28") +
                ". A posting dated on or before this lands on the first open day with its original date kept.");
  // Both totals are summed from kobo and printed even at zero. The count picks "line" for one and
  // "lines" for none or two, and 50 kobo comes out as ₦0.50.
  EXPECT_EQ(accountSubtitle({}), "0 lines on this device, newest first. Debits \u20A60.00, credits \u20A60.00.");
  EXPECT_EQ(accountSubtitle({accountLine(150000, 0)}),
            "1 line on this device, newest first. Debits \u20A61,500.00, credits \u20A60.00.");
  EXPECT_EQ(accountSubtitle({accountLine(150000, 0), accountLine(0, 50)}),
            "2 lines on this device, newest first. Debits \u20A61,500.00, credits \u20A60.50.");
}

CashSession sessionOf(const std::string& id, const std::string& cashier) {
  CashSession s;
  s.sessionId = id;
  s.cashierUserId = cashier;
  return s;
}

TEST(FinanceRules, TheSignedInMembersFirstOpenSessionIsChosen) {
  const CashSession mineLater = sessionOf("S-2", "U-ME"), other = sessionOf("S-1", "U-OTHER"),
                    mine = sessionOf("S-0", "U-ME");
  // S-1 is passed over because another cashier holds it, and S-0 is taken because it stands before
  // S-2 in the list.
  EXPECT_EQ(ownSession({other, mine, mineLater}, "U-ME"), "S-0");
  EXPECT_EQ(ownSession({other}, "U-ME"), std::nullopt);
  // With nobody signed in there is no user to match, so no session is picked.
  EXPECT_EQ(ownSession({mine}, std::nullopt), std::nullopt);
}

TEST(FinanceRules, ASessionIsOfferedByItsCashiersName) {
  CashSession s = sessionOf("S-1", "U-ME");
  s.openedAt = "2026-12-30T08:05:00.000Z";
  // Built with the same conversion the label is expected to use, so the check holds whatever
  // offset the clock time is shown in.
  const std::string since = " \u00B7 open since " + storedTime(s.openedAt, formatClock);
  EXPECT_EQ(sessionChoice(s, {{"U-ME", "Ibrahim Musa"}}), "Ibrahim Musa" + since);
  // A cashier not held here is named by the id the session carries.
  EXPECT_EQ(sessionChoice(s, {{"U-OTHER", "Yemi Adebayo"}}), "U-ME" + since);
}

}  // namespace
}  // namespace morvanta
