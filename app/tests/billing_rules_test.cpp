// The billing screens' plain decisions: method tables, receipt states, the
// allocation walk, the raise-charge check and the drill-down texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "core/format.h"
#include "features/billing/billing_rules.h"
#include "features/billing/deposits_screen.h"
#include "features/billing/engine_billing_model.h"
#include "shell/status_colours.h"

namespace morvanta {
namespace {

// Makes an open charge with just the figures the rules below read, all in kobo. Paid and pending
// amounts are 0 unless given, so item("a", 20000) is a charge of ₦200 with all of it still owed.
OutstandingItem item(const std::string& id, std::int64_t price, std::int64_t paid = 0, std::int64_t pending = 0) {
  OutstandingItem i;
  i.charge.chargeId = id;
  i.charge.priceKobo = price;
  i.paidKobo = paid;
  i.pendingDiscountKobo = pending;
  return i;
}

// Keeps the order of the entries, so comparing with a list also checks the order in which the
// methods are offered.
std::vector<std::string> keysOf(const std::vector<MethodEntry>& entries) {
  std::vector<std::string> out;
  for (const MethodEntry& e : entries) out.push_back(e.key);
  return out;
}

// A key with no label comes back as it is, like "barter". "deposit" has a label but is not among
// the methods that can be taken, so the label table is wider than the list on offer.
TEST(BillingRules, MethodTablesAndLabels) {
  EXPECT_EQ(methodLabel("deposit"), "Deposit drawdown");
  EXPECT_EQ(methodLabel("wallet"), "Wallet");
  EXPECT_EQ(methodLabel("pos"), "POS terminal");
  EXPECT_EQ(methodLabel("barter"), "barter");
  EXPECT_EQ(keysOf(takeableMethods()),
            (std::vector<std::string>{"cash", "pos", "transfer", "paystack", "hmo", "staff_account", "wallet"}));
  EXPECT_EQ(keysOf(moneyMethodEntries()), (std::vector<std::string>{"cash", "pos", "transfer", "paystack"}));
  EXPECT_EQ(takeableMethods().back().label, "Wallet");
}

// The same receipt is changed step by step. It is still marked provisional when it is voided,
// which shows that voiding is looked at first.
TEST(BillingRules, ReceiptStatus) {
  Receipt r;
  r.status = "issued";
  EXPECT_EQ(receiptStatusLabel(r), "Issued");
  EXPECT_EQ(receiptStatusColour(r), status::green);
  r.provisional = true;
  EXPECT_EQ(receiptStatusLabel(r), "Provisional");
  EXPECT_EQ(receiptStatusColour(r), status::amber);
  // Once voided, the provisional number no longer matters.
  r.status = "voided";
  EXPECT_EQ(receiptStatusLabel(r), "Voided");
  EXPECT_EQ(receiptStatusColour(r), status::red);
}

// The walk goes through the account's items in their order, gives each ticked one the smaller of
// what it owes and what is left, and skips those that get nothing.
TEST(BillingRules, TheAllocationWalkFollowsTheAccountsOrder) {
  // Oldest first: a (₦200), b (₦100, already paid in full), c (₦300).
  const std::vector<OutstandingItem> items = {item("a", 20000), item("b", 10000, 10000), item("c", 30000, 0, 5000)};
  // The expected value tells two cases apart: nullopt when nothing is ticked, and an empty list
  // when charges are ticked but none has anything outstanding.
  struct Case {
    const char* what;
    std::set<std::string> ticked;
    std::int64_t amount;
    std::optional<std::vector<Allocation>> expected;
  };
  // For the second case, 30000 goes first to a, which takes its 20000, and the last 10000 goes to
  // c, though c owes 30000. The ticks are a set, so the order of ticking is lost before the walk
  // begins.
  const std::vector<Case> cases = {
      {"nothing ticked goes without allocations", {}, 50000, std::nullopt},
      {"newest then oldest ticked still settles the oldest first", {"c", "a"}, 30000,
       std::vector<Allocation>{{"a", 20000}, {"c", 10000}}},
      {"₦300 ticked with ₦500 paid leaves ₦200 unallocated", {"a", "b"}, 50000,
       std::vector<Allocation>{{"a", 20000}}},
      {"a ticked charge with nothing outstanding gets nothing", {"b"}, 5000, std::vector<Allocation>{}},
      {"pending discounts are not deducted", {"c"}, 50000, std::vector<Allocation>{{"c", 30000}}},
      {"later ticked charges get nothing once the amount is spent", {"a", "c"}, 15000,
       std::vector<Allocation>{{"a", 15000}}},
  };
  for (const Case& c : cases) EXPECT_EQ(allocationsFor(items, c.ticked, c.amount), c.expected) << c.what;
}

// The note depends on the method and the number of charges ticked. The last argument is the
// wallet's balance in kobo and shows up only in the wallet's texts: 150000 reads ₦1,500.00.
TEST(BillingRules, AllocationNotes) {
  EXPECT_EQ(allocationNote("cash", 0, 0), "Settles the oldest charges first; anything left is credit on the account.");
  EXPECT_EQ(allocationNote("pos", 1, 0), "Settles the 1 charge ticked, in order; anything left is credit.");
  EXPECT_EQ(allocationNote("wallet", 2, 150000),
            "Paid from the wallet (₦1,500.00 in it), the 2 charges ticked. No receipt number: the money was "
            "receipted when it was topped up.");
  EXPECT_EQ(allocationNote("wallet", 0, 0),
            "Paid from the wallet (₦0.00 in it), the oldest charges first. No receipt number: the money was "
            "receipted when it was topped up.");
}

// Typed naira become kobo: "12.5" is 12 naira and 50 kobo, 1250. Zero is a proper amount and not
// the same as nullopt, which means that the text could not be taken as one.
TEST(BillingRules, TypedAmounts) {
  EXPECT_EQ(parseNaira("1,500.5"), 150050);
  EXPECT_EQ(parseNaira("12.5"), 1250);
  EXPECT_EQ(parseNaira("0"), 0);
  EXPECT_EQ(parseNaira("-5"), std::nullopt);
  EXPECT_EQ(parseNaira(""), std::nullopt);
  EXPECT_EQ(parseNaira("ten"), std::nullopt);
}

// The first argument says whether a service is chosen, the second is the quantity as typed. Spaces
// around a number are accepted, but spaces alone are not.
TEST(BillingRules, RaiseChargeCheck) {
  for (const char* bad : {"0", "-2", "1.5", "", "  ", "2x"}) {
    const std::optional<BillingError> e = raiseChargeCheck(true, bad);
    ASSERT_TRUE(e) << bad;
    EXPECT_EQ(e->message, "Choose the service and give a quantity.");
    // The whole map is compared, so an error on the service as well would fail: only the field at
    // fault may be named.
    EXPECT_EQ(e->fields, (std::map<std::string, std::string>{{"quantity", "A whole number, 1 or more."}})) << bad;
  }
  EXPECT_EQ(raiseChargeCheck(true, " 3 "), std::nullopt);
  const std::optional<BillingError> none = raiseChargeCheck(false, "1");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->fields, (std::map<std::string, std::string>{{"service", "Search for the service and choose it."}}));
}

// Checks which visit a new charge is offered for first, which visits can be charged at all, and
// how the service search matches.
TEST(BillingRules, ChargeTargetsAndMatching) {
  auto visit = [](const char* id, const char* status) {
    Visit v;
    v.visitId = id;
    v.status = status;
    v.type = "outpatient";
    v.openedAt = "2026-03-07T09:00:00.000Z";
    return v;
  };
  // The completed visit comes first in the list but is passed over for the one in consultation.
  // When every visit is completed, referred or cancelled, the charge goes to the account.
  EXPECT_EQ(initialChargeTarget({visit("v2", "completed"), visit("v1", "in_consultation")}), "v1");
  EXPECT_EQ(initialChargeTarget({visit("v2", "completed"), visit("v1", "referred"), visit("v0", "cancelled")}),
            "account");
  // A completed visit can still be charged, though it is not the one offered first; a cancelled
  // one cannot.
  EXPECT_EQ(chargeableVisits({visit("v2", "cancelled"), visit("v1", "completed")}).size(), 1u);

  std::vector<CatalogService> services(3);
  services[0] = {"s1", "LAB-FBC", "Full blood count", std::nullopt, "lab", true, true, ""};
  services[1] = {"s2", "XR-CHEST", "Chest X-ray", std::nullopt, "radiology", true, true, ""};
  // This service has no department, so the search must also cope with a missing one.
  services[2] = {"s3", "CONS", "Consultation", std::nullopt, std::nullopt, true, true, ""};
  // A blank search, even one of spaces, gives the whole list. The others match on the code, the
  // department and the name, whatever the case, and also inside the text: "blood" is found in
  // "Full blood count".
  EXPECT_EQ(matchingServices(services, "   ").size(), 3u);
  EXPECT_EQ(matchingServices(services, "xr-").front().serviceId, "s2");
  EXPECT_EQ(matchingServices(services, "RADIO").front().serviceId, "s2");
  EXPECT_EQ(matchingServices(services, "blood").front().serviceId, "s1");
  EXPECT_TRUE(matchingServices(services, "nothing").empty());
}

TEST(BillingRules, DrillAndDiscountOutcomes) {
  EXPECT_EQ(drillEventsExplanation(0), "From 0 events on record");
  EXPECT_EQ(drillEventsExplanation(1), "From 1 event on record");
  EXPECT_EQ(drillEventsExplanation(2), "From 2 events on record");
  // A balanced till is green, a shortage red and a surplus amber; only a difference of 0 has no
  // colour of warning and no note.
  EXPECT_EQ(varianceColour(0), status::green);
  EXPECT_EQ(varianceColour(-1), status::red);
  EXPECT_EQ(varianceColour(1), status::amber);
  EXPECT_EQ(varianceNote(0), std::nullopt);
  EXPECT_EQ(varianceNote(-100), "The till is short. The shortage is posted to cash over and short and reported.");
}

// Each count picks its own singular or plural, so 1 and 2 give "1 gap and 2 provisional receipts".
// Only when both are 0 is the whole text replaced; one provisional receipt with no gap still gets
// the long form.
TEST(BillingRules, MissingNumbersSummary) {
  const std::string rest =
      ". Each gap is a number that was reserved and never carried by a receipt; find the paper or the reason.";
  struct Case {
    std::size_t gaps, provisional;
    std::string text;
  };
  for (const Case& c : {Case{0, 0, "No gaps. Every number this device holds is accounted for."},
                        Case{1, 0, "1 gap and 0 provisional receipts" + rest},
                        Case{0, 1, "0 gaps and 1 provisional receipt" + rest},
                        Case{2, 2, "2 gaps and 2 provisional receipts" + rest},
                        Case{1, 2, "1 gap and 2 provisional receipts" + rest}}) {
    EXPECT_EQ(missingNumbersSummary(c.gaps, c.provisional), c.text) << c.gaps << "/" << c.provisional;
  }
}

TEST(BillingRules, WalletTexts) {
  // The suggestion is the smaller of the two amounts, written as plain naira with two decimals and
  // no thousands comma: 150000 against 10000000 gives "1500.00", and 5 kobo gives "0.05".
  EXPECT_EQ(drawDownSuggestion(150000, 10000000), "1500.00");
  EXPECT_EQ(drawDownSuggestion(120000, 30000), "300.00");
  EXPECT_EQ(drawDownSuggestion(2000, 5), "0.05");
  EXPECT_EQ(drawDownSuggestion(15000, 30000), "150.00");
  IssuedReceipt r;
  r.receiptNumber = "MDH-R-000004";
  EXPECT_EQ(toppedUpMessage(r), "Wallet topped up; receipt MDH-R-000004.");
  r.provisional = true;
  r.receiptNumber = "MDH-P-DEV-000001";
  EXPECT_EQ(toppedUpMessage(r), "Wallet topped up; receipt MDH-P-DEV-000001 (provisional).");
  // Four and six digits pass, three and seven do not, and a letter spoils an otherwise good
  // length.
  for (const char* pin : {"1234", "123456"}) EXPECT_TRUE(isPinShaped(pin)) << pin;
  for (const char* pin : {"", "123", "1234567", "12a4"}) EXPECT_FALSE(isPinShaped(pin)) << pin;
}

// Each case lists the permissions held and the pages offered, in order. Payments is there in every
// case.
TEST(BillingRules, QuickActionsByPermission) {
  auto keys = [](std::set<std::string> held) {
    std::vector<std::string> out;
    // The permission key comes as a string_view and the set holds strings, so it is turned into a
    // string for the lookup.
    for (const BillingAction& a : billingActions([&](std::string_view k) { return held.contains(std::string(k)); })) {
      out.push_back(a.page);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys({"billing.charge.view"}), V{"payments"});
  EXPECT_EQ(keys({"billing.deposit.manage"}), (V{"payments", "deposits", "refunds"}));
  EXPECT_EQ(keys({"finance.ledger.view"}), (V{"payments", "missingNumbers"}));
  EXPECT_EQ(keys({"billing.session.close_other"}), (V{"payments", "cashUp"}));
  // Several permissions add up. Missing numbers opens here by the statement permission and above
  // by the ledger one, and the pages keep their fixed order whatever order the permissions are
  // given in.
  EXPECT_EQ(keys({"billing.deposit.manage", "billing.statement.view", "billing.session.open"}),
            (V{"payments", "deposits", "refunds", "missingNumbers", "cashUp"}));
  EXPECT_EQ(keys({"finance.cash.lodge"}), (V{"payments", "lodgements"}));
  EXPECT_EQ(keys({"billing.session.open", "finance.cash.lodge"}), (V{"payments", "cashUp", "lodgements"}));
}

TEST(BillingRules, FigureCaptions) {
  auto receipt = [](const char* status, std::int64_t kobo) {
    Receipt r;
    r.status = status;
    r.amountKobo = kobo;
    r.issuedEventId = std::string("EV-") + status;
    return r;
  };
  EXPECT_EQ(receiptsKpi({}), (KpiText{"₦0.00", "0 receipts issued today"}));
  // A voided receipt counts neither in the sum nor in the number: 50000 issued and 20000 voided
  // give ₦500.00 from 1 receipt.
  EXPECT_EQ(receiptsKpi({receipt("issued", 50000), receipt("voided", 20000)}),
            (KpiText{"₦500.00", "1 receipt issued today"}));
  EXPECT_EQ(receiptsKpi({receipt("issued", 50000), receipt("issued", 25000)}),
            (KpiText{"₦750.00", "2 receipts issued today"}));
  EXPECT_EQ(voidsKpi({}), (KpiText{"0", "none"}));
  EXPECT_EQ(voidsKpi({receipt("voided", 20000)}), (KpiText{"1", "₦200.00"}));
  // Without an open session the till shows a dash rather than ₦0.00, which would read as an empty
  // till.
  EXPECT_EQ(tillKpi(std::nullopt, std::nullopt), (KpiText{"—", "no open session"}));
  EXPECT_EQ(provisionalKpi(0).caption, "every receipt has a real number");
  EXPECT_EQ(provisionalKpi(2), (KpiText{"2", "waiting for a receipt block to arrive"}));
  // The figure for voids leads to the event that issued each voided receipt, the only event id set
  // on these receipts.
  EXPECT_EQ(voidEventsOf({receipt("voided", 1)}), std::vector<std::string>{"EV-voided"});
}

// With no open charges the line speaks of the wallet's credit, or says that nothing is owed.
TEST(BillingRules, OutstandingLine) {
  PatientAccount a;
  a.walletKobo = 100000;
  EXPECT_EQ(outstandingLine(a), "₦1,000.00 in credit");
  a.walletKobo = 0;
  EXPECT_EQ(outstandingLine(a), "Nothing owed.");
  OutstandingItem one = item("a", 20000);
  a.items = {one};
  a.chargesKobo = 20000;
  EXPECT_EQ(outstandingLine(a), "1 open charge");
  // One charge to be paid before service is enough to add the ending for the whole account; the
  // second item does not have it set.
  one.charge.payBeforeService = true;
  a.items = {one, item("b", 10000)};
  a.chargesKobo = 30000;
  EXPECT_EQ(outstandingLine(a), "2 open charges · pay before service");
}

// The day's variance is the sum of what the sessions recorded. An open session has no variance yet
// and adds 0, so a day with only open sessions gives 0.
TEST(BillingRules, TheDaysVarianceIsWhatTheClosedSessionsRecorded) {
  auto session = [](const char* status, std::optional<std::int64_t> variance) {
    CashUp c;
    c.session.status = status;
    c.session.varianceKobo = variance;
    // An expected sum is set on each session, so a variance worked out from expected cash, rather
    // than from what was recorded, would not come to these totals.
    c.expectedKobo = 500000;
    return c;
  };
  EXPECT_EQ(dayVarianceKobo({session("closed", 0), session("open", std::nullopt)}), 0);
  EXPECT_EQ(dayVarianceKobo({session("closed", -15000), session("closed", 0)}), -15000);
  EXPECT_EQ(dayVarianceKobo({session("open", std::nullopt), session("open", std::nullopt)}), 0);
}

TEST(BillingRules, APickedDateIsThatFacilityDayInAnyZone) {
  const char* before = std::getenv("TZ");
  // The old zone is copied before it is changed, because setenv may overwrite the text that getenv
  // pointed to. Afterwards the pointer is used only to tell whether the variable was set.
  const std::string saved = before ? before : "";
  for (const char* zone : {"UTC", "Asia/Dubai"}) {
    // tzset makes the C library take up the new zone, so the mktime below works in it.
    setenv("TZ", zone, 1);
    tzset();
    // The facility is 60 minutes ahead of UTC, so its noon on 14 March is 11:00 UTC. Adding the 60
    // minutes back and cutting to whole days gives 14 March, with the machine's own zone playing
    // no part.
    const Instant noon = facilityNoonOf(2026, 3, 14, 60);
    // The facility's day of the instant is the date picked.
    const auto local = std::chrono::floor<std::chrono::days>(noon + std::chrono::minutes(60));
    EXPECT_EQ(std::chrono::year_month_day(local), std::chrono::year{2026} / 3 / 14) << zone;
    // Midnight of the machine's day, as it was read before, is the day before in Dubai.
    std::tm midnight{};
    // The C calendar counts years from 1900 and months from 0, so 126 and 2 are March 2026. The -1
    // leaves it to mktime to decide on daylight saving.
    midnight.tm_year = 126;
    midnight.tm_mon = 2;
    midnight.tm_mday = 14;
    midnight.tm_isdst = -1;
    const auto naive = std::chrono::system_clock::from_time_t(std::mktime(&midnight)) + std::chrono::minutes(60);
    const auto naiveDay = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(naive));
    // Midnight in Dubai, four hours ahead, is 20:00 UTC on the 13th; with the facility's hour it
    // is 21:00, still the 13th. In UTC it becomes 01:00 on the 14th, so only there do the days
    // agree.
    EXPECT_EQ(naiveDay == std::chrono::year{2026} / 3 / 14, std::string(zone) == "UTC") << zone;
  }
  // The zone belongs to the whole process, so it is put back for the tests that follow, and a
  // variable that was not set is removed rather than left empty. The checks above are EXPECT,
  // which carry on after a failure, so this part is still reached.
  if (before) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace morvanta
