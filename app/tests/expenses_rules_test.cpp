/*
 * Tests the finance rules that need neither a window nor a database: reading a typed amount, the
 * float's prefill, pills and tabs, the custodian's part, the line that describes a request, and
 * the turning of thrown refusals into an outcome to show. States and requests are built by hand in
 * memory, and several tests are tables that print the failing input. One rule recurs in the pills
 * and in the line: of several decisions on a request, the first stands.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/money.h"
#include "features/finance/expenses_error.h"
#include "features/finance/expenses_rules.h"
#include "ledger/ledger_refused.h"
#include "shell/status_colours.h"

namespace morvanta {
namespace {

// Leaves the other fields at their defaults. A missing reason is an empty optional and not an
// empty string, and the request line leaves the reason out for it.
RequestDecision decision(const char* word, const char* by = "", std::optional<std::string> reason = std::nullopt) {
  RequestDecision d;
  d.decision = word;
  d.decidedBy = by;
  d.reason = std::move(reason);
  return d;
}

TEST(KoboOfTest, TypedAmountsReadExactlyFromTheirDigits) {
  // An exponent of 400 digits fits no integer type, so the reader has to settle such input without
  // converting it: above the limit for a positive exponent, zero for a negative one.
  const std::string far(400, '9');
  // One kobo past the limit stands for every larger amount, so "1e30" and "10000000000.01" give
  // the same value. An amount that is too big thus stays apart from text that is no number, which
  // gives none. Small ones round: "1E-2" is 1 kobo, "1e-3" is a tenth of one and gives 0.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"\u20A61,250.50", 125050},
      {"  500  ", 50000},
      {"1e3", 100000},
      {"0.125", 13},  // halves away from zero
      {"1.005", 101},  // exact: a double's product is just under 100.5
      {"-5", -500},
      {"-0.125", -13},
      {"+2.5", 250},
      {".5", 50},
      {"7.", 700},
      {"1E-2", 1},
      {"1e-3", 0},
      {"0", 0},
      {"0.00", 0},
      {"10000000000", kMaxAmountKobo},
      {"10000000000.01", kMaxAmountKobo + 1},
      {"1e30", kMaxAmountKobo + 1},
      {"-1e30", -(kMaxAmountKobo + 1)},
      {"1e" + far, kMaxAmountKobo + 1},
      {"1e-" + far, 0},
      {"12345678901234567890123", kMaxAmountKobo + 1},
      {"1 000", std::nullopt},
      {"abc", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"--5", std::nullopt},
      {"5-", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [typed, kobo] : cases) EXPECT_EQ(koboOf(typed), kobo) << typed;
}

TEST(ExpensesRulesTest, TheFloatStartsAtItsImprestWithItsKoboOnlyWhenItHoldsNothing) {
  PettyCashState s;
  EXPECT_EQ(floatPrefill(s), "");  // no settings
  s.settings = PettyCashSettingsRow{"petty_cash", "U-1", 5000000, true, ""};
  EXPECT_EQ(floatPrefill(s), "50000");
  s.settings->imprestKobo = 5000050;
  EXPECT_EQ(floatPrefill(s), "50000.50");
  // Five kobo must be padded to ".05": written as ".5" the prefill would be read back as fifty.
  s.settings->imprestKobo = 5000005;
  EXPECT_EQ(floatPrefill(s), "50000.05");
  // An imprest of zero gives an empty field and not "0".
  s.settings->imprestKobo = 0;
  EXPECT_EQ(floatPrefill(s), "");
  s.settings->imprestKobo = 5000000;
  // A single kobo in the float is enough to stop the prefill, even with the imprest back at a full
  // amount.
  s.expectedKobo = 1;
  EXPECT_EQ(floatPrefill(s), "");
}

TEST(ExpensesRulesTest, StatusAndAgePills) {
  const auto item = [](const char* status, bool overdue, std::vector<const char*> decisions) {
    RequestItem i;
    i.request.status = status;
    i.overdue = overdue;
    for (const char* d : decisions) i.decisions.push_back(decision(d));
    return i;
  };
  // The overdue flag matters only while a request waits: the approved row has it set and still
  // reads "Approved". The two paid rows hold the same decisions in opposite order, and only the
  // one rejected first carries the warning.
  const std::vector<std::pair<RequestItem, PillLook>> requests = {
      {item("waiting", true, {}), {"Overdue", status::red}},
      {item("waiting", false, {}), {"Waiting", status::blue}},
      {item("approved", true, {"approved"}), {"Approved", status::amber}},
      {item("rejected", false, {"rejected"}), {"Rejected", status::red}},
      {item("withdrawn", false, {}), {"Withdrawn", status::slate}},
      {item("paid", false, {"rejected", "approved"}), {"Paid; a rejection stands", status::red}},
      {item("paid", false, {"approved", "rejected"}), {"Paid", status::green}},
      {item("settled", false, {}), {"Paid", status::green}},
  };
  for (const auto& [i, look] : requests) EXPECT_EQ(requestPill(i), look) << i.request.status;

  // The rows sit on both sides of each step: up to 7 days slate, 8 to 14 amber, from 15 red.
  const std::vector<std::pair<std::int64_t, PillLook>> ages = {
      {0, {"Today", status::slate}},       {3, {"3 days", status::slate}},  {7, {"7 days", status::slate}},
      {8, {"8 days", status::amber}},      {14, {"14 days", status::amber}}, {15, {"15 days", status::red}},
  };
  for (const auto& [days, look] : ages) EXPECT_EQ(spendAgePill(days), look) << days;
}

TEST(ExpensesRulesTest, TheFirstTabByRoleAndTheTabDrawn) {
  struct Case {
    bool waits, recorder, approver;
    ExpensesTab first;
  };
  // An approver starts on the decisions only when something waits for them. Otherwise a recorder
  // or approver starts on the requests, and a member who is neither starts on petty cash.
  const std::vector<Case> cases = {
      {true, false, true, ExpensesTab::approve},      {false, false, true, ExpensesTab::requests},
      {false, true, false, ExpensesTab::requests},    {false, true, true, ExpensesTab::requests},
      {false, false, false, ExpensesTab::pettyCash},  // holds the float key only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstTab(c.waits, c.recorder, c.approver), c.first) << c.waits << c.recorder << c.approver;
  }
  EXPECT_EQ(shownTab(std::nullopt, true), ExpensesTab::requests);
  // The second argument takes the approve tab away: a choice of it then falls back to the
  // requests, while petty cash below is left alone.
  EXPECT_EQ(shownTab(ExpensesTab::approve, false), ExpensesTab::requests);
  EXPECT_EQ(shownTab(ExpensesTab::approve, true), ExpensesTab::approve);
  EXPECT_EQ(shownTab(ExpensesTab::pettyCash, false), ExpensesTab::pettyCash);
}

TEST(ExpensesRulesTest, TheCustodianIsTheMemberTheSettingsNameAndRetiringNeedsSomethingToRetire) {
  PettyCashState s;
  s.settings = PettyCashSettingsRow{"petty_cash", "U-CUST", 5000000, true, ""};
  EXPECT_TRUE(isCustodian(s, std::string("U-CUST")));
  EXPECT_FALSE(isCustodian(s, std::string("U-OTHER")));
  // Neither a missing user nor a missing state may match, so nobody counts as custodian by
  // default.
  EXPECT_FALSE(isCustodian(s, std::nullopt));
  EXPECT_FALSE(isCustodian(std::nullopt, std::string("U-CUST")));
  s.expectedKobo = 5000000;
  EXPECT_FALSE(mayRetire(s));
  // One kobo under the imprest is already something to retire. Back at the full imprest, an open
  // spend is enough by itself.
  s.expectedKobo = 4999999;
  EXPECT_TRUE(mayRetire(s));
  s.expectedKobo = 5000000;
  s.openSpends.push_back(OpenSpend{});
  EXPECT_TRUE(mayRetire(s));
  EXPECT_TRUE(floatActive(s));
  s.settings->active = false;
  EXPECT_FALSE(floatActive(s));
}

TEST(ExpensesRulesTest, TheRequestLineNamesTheStandingDecisionAndHowManyThereWere) {
  RequestItem i;
  i.request.requestType = "petty_cash_replenishment";
  i.raisedByName = "Ada Eze";
  // The first decision supplies the word, the name and the reason, and the two approvals after it
  // only add to the count of three.
  i.decisions = {decision("rejected", "U-HEAD", "Too dear"), decision("approved", "U-DIR"),
                 decision("approved", "U-DIR")};
  EXPECT_EQ(requestDetailLine(i, {{"U-HEAD", "Halima Musa"}}),
            "Petty cash top-up \u00B7 by Ada Eze \u00B7 needs an approver \u00B7 rejected by Halima Musa: Too dear"
            " \u00B7 decided 3 times; the first stands");
  // A type without a label is shown by its stored word, and the role's name takes the place of "an
  // approver" as the one needed.
  i.request.requestType = "other";
  i.levelRoleName = "Finance approver";
  // With a single decision the count is left out. The empty name map below shows the fallback: "an
  // approver", not the raw id.
  i.decisions.resize(1);
  i.decisions[0].reason.reset();
  EXPECT_EQ(requestDetailLine(i, {}), "other \u00B7 by Ada Eze \u00B7 needs Finance approver \u00B7 rejected by an approver");
}

TEST(RunExpensesTest, FinanceAndLedgerRefusalsAndStateErrorsAreShownTheRestPassOn) {
  // The lambdas spell out their return type because one that only throws would deduce void and not
  // convert to a function giving int.
  const std::vector<std::pair<std::function<int()>, ExpensesError>> cases = {
      {[]() -> int { throw FinanceRefused("Say why.", {{"reason", "Say why."}}); },
       ExpensesError{"Say why.", {{"reason", "Say why."}}}},
      {[]() -> int { throw LedgerRefused("The period is locked."); },
       ExpensesError{"The period is locked.", {}}},
      {[]() -> int { throw StateError("Two requests share an id."); }, ExpensesError{"Two requests share an id.", {}}},
  };
  for (const auto& [call, error] : cases) {
    const ExpensesOutcome<int> out = runExpenses(call);
    EXPECT_EQ(out.error, error);
    EXPECT_FALSE(out.value);
  }
  const ExpensesOutcome<int> ledger = runExpenses([]() -> int { throw LedgerRefused("The period is locked."); });
  // A ledger refusal carries no fields, so a lookup by field finds nothing and its message has to
  // be shown for the dialog as a whole.
  for (const char* key : {"amount", "day", "account", ""}) EXPECT_EQ(ledger.error->field(key), std::nullopt) << key;
  EXPECT_EQ(runExpenses([] { return 4; }).value, 4);
  // TypeError is not among the errors turned into a message, so it reaches the caller instead of
  // being shown to staff.
  EXPECT_THROW(runExpenses([]() -> int { throw TypeError("not text"); }), TypeError);
}

}  // namespace
}  // namespace morvanta
