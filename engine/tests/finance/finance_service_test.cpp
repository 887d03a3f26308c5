/*
 * Takes an expense through the finance service, from raising through approval, rejection or
 * withdrawal to payment and its ledger journal, and compares refusals with the exact sentences
 * staff read. The amount picks an approval level from the stored rule, and that level settles who
 * may decide. Several tests give input with more than one fault, so the sentence that comes back
 * also proves the order of the checks. Each test has a desk of its own, and some write to its
 * tables directly to set up rules or rows that raising an expense would not produce.
 */
#include "finance/finance_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "finance_desk.h"
#include "refusals.h"

namespace morvanta {
namespace {

using test::FinanceDesk;
using test::kCustodian;
using test::kDirector;
using test::kHead;
using test::kRecorder;
using test::kSystem;
using test::refused;
using test::typesOf;
using Opt = std::optional<std::string>;

// The bytes are the same filler whatever the media type, so acceptance here rests on the declared
// type and the size, not on the content.
LabAttachment file(const std::string& mediaType, std::size_t size, const std::string& title = "Receipt") {
  return {Bytes(size, 0x42), mediaType, title};
}

struct FinanceServiceTest : ::testing::Test {
  FinanceDesk desk;
  // A reference into the desk, so the desk must stay declared above it: members are built in the
  // order they are declared.
  FinanceService& finance = desk.finance;

  // Raises under account 5400 and returns the new request's id, read from the event's payload. The
  // default actor is the recorder, who holds no approval key.
  std::string raise(std::int64_t kobo, const Actor& actor = kRecorder, const std::vector<LabAttachment>& files = {}) {
    return finance.raiseExpense("5400", actor, kobo, files, std::nullopt, std::nullopt, "Diesel")
        .payload()["request_id"]
        .get<std::string>();
  }
  // Dereferences the lookup directly, so the id must belong to a request that this desk holds.
  FinanceRequest row(const std::string& id) { return finance.item(id)->request; }
};

TEST_F(FinanceServiceTest, LevelForReadsTheRuleAsStored) {
  const std::string threeLevels =
      R"([{"role_id": "A", "up_to_kobo": 5000000}, {"role_id": "B", "up_to_kobo": 20000000}, {"role_id": "C"}])";
  const std::string twoLevels = R"([{"role_id": "A", "up_to_kobo": 5000000}, {"role_id": "B", "up_to_kobo": 20000000}])";
  const std::string none = "No approval levels are set for expenses yet. Ask the administrator to set them under "
                           "Setup, Approvals & petty cash.";
  // A limit includes its own amount: 5000000 stays at level 0 and 5000001 moves to level 1. An
  // amount above the last limit goes to the last level, as 90000000 does with two levels. Entries
  // that are not objects are passed over and do not count, so A is level 0 behind 7, "x" and null.
  // A limit that is text, a boolean or too big for the amount type is a format error, not a
  // refusal.
  const std::vector<std::tuple<Opt, std::int64_t, std::string>> cases = {
      {threeLevels, 5000000, "0 A"},
      {threeLevels, 5000001, "1 B"},
      {threeLevels, 90000000, "2 C"},
      {twoLevels, 90000000, "1 B"},
      {R"([7, "x", null, {"role_id": "A", "up_to_kobo": 100.9}, {"role_id": "B", "up_to_kobo": null}])", 100, "0 A"},
      {R"([{"role_id": "A", "up_to_kobo": 100.9}, {"role_id": "B"}])", 101, "1 B"},
      {"[]", 1, none},
      {std::nullopt, 1, none},
      {R"([{"role_id": "A", "up_to_kobo": "5000000"}, {"role_id": "B"}])", 1, "format"},
      {R"([{"role_id": "A", "up_to_kobo": true}])", 1, "format"},
      {R"([{"role_id": "A", "up_to_kobo": 1e30}])", 1, "format"},
      {R"([{"role_id": "A", "up_to_kobo": 18446744073709551615}])", 1, "format"},
      {R"([{"role_id": 12}])", 1, "format"},
      {R"({"role_id": "A"})", 1, "format"},
  };
  for (const auto& [levels, amount, expected] : cases) {
    // Clearing the rule first keeps one case from leaking into the next, and makes the case
    // without levels a true absence of the rule.
    desk.m.db->prepare("DELETE FROM approval_rules").run();
    if (levels) desk.storedRule("expense", *levels);
    std::string got;
    // A level, a refusal and a format error are folded into one string so that a single table can
    // hold all three outcomes. Another kind of exception would escape and fail the test.
    try {
      const auto [level, role] = finance.levelFor("expense", amount);
      got = std::to_string(level) + " " + role;
    } catch (const FinanceRefused& r) {
      got = r.what();
    } catch (const FormatError&) {
      got = "format";
    }
    EXPECT_EQ(got, expected) << levels.value_or("(no rule)") << " " << amount;
  }
  // The top-up's sentence names its own type.
  desk.m.db->prepare("DELETE FROM approval_rules").run();
  EXPECT_EQ(refused([&] { finance.levelFor("petty_cash_replenishment", 1); }),
            "No approval levels are set for petty cash top-ups yet. Ask the administrator to set them under Setup, "
            "Approvals & petty cash.");
}

TEST_F(FinanceServiceTest, WhyNotGivesTheFirstReasonThatApplies) {
  const std::string small = raise(5000000);   // level 0, HEAD
  const std::string large = raise(5000001);   // level 1, DIRECTOR
  // These are edited copies and nothing is stored. whyNot judges the row it is handed, so a level
  // outside the rule, such as -1 or 7, can be tried without a rule that produced it.
  FinanceRequest foreignLow = row(large), foreignHigh = row(large);
  foreignLow.level = -1;
  foreignHigh.level = 7;
  foreignLow.levelRoleId = foreignHigh.levelRoleId = "DIRECTOR";
  // The clerk raised the small request and also lacks the key, and it is the missing key that is
  // named. HEAD is stopped at 5000001 but not at 5000000, while DIRECTOR may decide at both
  // levels.
  const std::vector<std::tuple<std::string, FinanceRequest, Opt>> cases = {
      {"U-GONE", row(small), "That member of staff is not on this machine yet. Sync, then try again."},
      {"system", row(small), "That member of staff is not on this machine yet. Sync, then try again."},
      {"U-CASHIER", row(small), "Kemi Bello cannot approve (finance.expense.approve)."},
      {"U-CLERK", row(small), "Ada Eze cannot approve (finance.expense.approve)."},
      {"U-HEAD", row(large), "Halima Musa's role does not approve this much. It goes to DIRECTOR or above."},
      {"U-HEAD", row(small), std::nullopt},
      {"U-DIR", row(small), std::nullopt},
      {"U-DIR", row(large), std::nullopt},
      // The module's wildcard grants the key, as on the screens; no level names its role.
      {"U-ALL", row(small), "Femi Ade's role does not approve this much. It goes to HEAD or above."},
      // A level this rule lacks adds no one beyond the request's own role.
      {"U-HEAD", foreignLow, "Halima Musa's role does not approve this much. It goes to DIRECTOR or above."},
      {"U-HEAD", foreignHigh, "Halima Musa's role does not approve this much. It goes to DIRECTOR or above."},
      {"U-DIR", foreignHigh, std::nullopt},
  };
  for (const auto& [user, request, expected] : cases) {
    EXPECT_EQ(finance.whyNot(user, request), expected) << user << " " << request.level;
    // mayDecide has to agree with whyNot in each case: true exactly when there is no reason
    // against it.
    EXPECT_EQ(finance.mayDecide(user, request), !expected.has_value()) << user;
  }
  // The raiser holding the right role and the key still may not.
  const std::string own = raise(100, {"U-BOTH", "CLERK"});
  EXPECT_EQ(finance.whyNot("U-BOTH", row(own)), "Nobody decides a request they raised. Another approver decides it.");
  // The same person may decide the clerk's request, which shows that the refusal above came from
  // who raised it.
  EXPECT_EQ(finance.whyNot("U-BOTH", row(small)), std::nullopt);
}

TEST_F(FinanceServiceTest, RaisingRefusesInOrderAndStoresWhatItKeeps) {
  // Returns the refusal as text, with the field and its hint in brackets where there is one, or
  // "(no refusal)" when the expense was raised.
  const auto attempt = [&](const Actor& actor, std::int64_t kobo, const Opt& account, const Opt& title,
                           const std::vector<LabAttachment>& files = {}) {
    return refused([&] { finance.raiseExpense(account, actor, kobo, files, std::nullopt, std::nullopt, title); });
  };
  const std::string blank = " \t ";
  // Early cases leave later faults in place on purpose. The blank title comes with no amount and
  // no account and is refused for the title, so the checks run staff, permission, title, amount,
  // account, then files. The largest amount is accepted and one kobo more is not. Account 1000
  // exists as a source of payment but is not a kind of expense.
  const std::vector<std::tuple<std::string, std::string>> cases = {
      {attempt({"U-GONE", "x"}, 0, std::nullopt, std::nullopt),
       "That member of staff is not on this machine yet. Sync, then try again."},
      {attempt({"U-CASHIER", "x"}, 0, std::nullopt, std::nullopt), "Kemi Bello cannot raise expenses (finance.expense.record)."},
      {attempt(kRecorder, 0, std::nullopt, blank), "Say what the expense is for. [title: What it is for.]"},
      {attempt(kRecorder, 0, std::nullopt, "Diesel"), "Give the amount. [amount: More than nothing.]"},
      {attempt(kRecorder, kMaxAmountKobo + 1, std::nullopt, "Diesel"),
       std::string(kAmountTooLarge) + " [amount: " + kAmountTooLargeHint + "]"},
      {attempt(kRecorder, 100, std::nullopt, "Diesel"), "Choose what kind of expense it is. [account: Choose one.]"},
      {attempt(kRecorder, 100, "1000", "Diesel"), "Choose what kind of expense it is. [account: Choose one.]"},
      {attempt(kRecorder, 100, "5400", "Diesel", {file("image/gif", 10)}), "Attach a JPEG, PNG or PDF."},
      {attempt(kRecorder, 100, "5400", "Diesel", {file("application/pdf", 0)}), "The file is empty."},
      {attempt({"U-ALL", "x"}, kMaxAmountKobo, "5400", "Diesel"), "(no refusal)"},
      {attempt(kSystem, 100, "5400", "Diesel"), "(no refusal)"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);

  // One call covers what is tidied on storing: a title of 200 characters, a blank file title, and
  // one blank and one absent optional text.
  const EventEnvelope e = finance.raiseExpense("5400", kRecorder, 5000001, {file("application/pdf", 5, "  ")},
                                               "  ", std::nullopt, std::string(200, 'x'));
  const Json& p = e.payload();
  // The title is cut to 160 characters rather than refused.
  EXPECT_EQ(p["title"], std::string(160, 'x'));
  // Blank text and absent text both end as null, so a reader has a single form of "not given" to
  // handle.
  EXPECT_TRUE(p["detail"].is_null());
  EXPECT_TRUE(p["payee"].is_null());
  // 5000001 is one kobo over the first limit, and the level and role chosen at raising are written
  // into the event.
  EXPECT_EQ(p["level"], 1);
  EXPECT_EQ(p["level_role_id"], "DIRECTOR");
  EXPECT_EQ(p["attachments"][0]["title"], "Receipt");
  // The event has to list the blobs its attachments name, and the two must match.
  EXPECT_EQ(e.blobRefs(), std::vector<std::string>{p["attachments"][0]["blob"].get<std::string>()});
  // The row can be read as soon as the call returns, with no separate step to project the event.
  EXPECT_EQ(row(p["request_id"]).status, "waiting");
}

TEST_F(FinanceServiceTest, NoFileIsStoredUntilEveryFileHasPassed) {
  // The good PNG comes first on purpose. If files were stored as they were checked, it would
  // already be in the store when the GIF is refused.
  EXPECT_EQ(refused([&] { raise(100, kRecorder, {file("image/png", 10), file("image/gif", 10)}); }),
            "Attach a JPEG, PNG or PDF.");
  EXPECT_EQ(refused([&] { raise(100, kRecorder, {file("image/png", 10), file("image/jpeg", BlobStore::kMaxBytes + 1)}); }),
            BlobStore::kTooLarge);
  // Counted after both refusals, so neither the wrong type nor the file one byte too large left
  // its companion behind.
  EXPECT_EQ(desk.blobCount(), 0);
  // A file of exactly the largest size passes, which fixes the limit as inclusive.
  raise(100, kRecorder, {file("image/png", 10), file("image/jpeg", BlobStore::kMaxBytes)});
  EXPECT_EQ(desk.blobCount(), 2);

  // A machine without a blob store raises without files, and refuses them.
  FinanceService bare(*desk.m.db, *desk.m.store, desk.m.controlPlane, desk.m.ledger, UlidGenerator(),
                      [this] { return desk.m.clock.correctedNow(); }, desk.id, nullptr);
  EXPECT_EQ(refused([&] { bare.raiseExpense("5400", kRecorder, 100, {file("image/png", 1)}, {}, {}, "Ink"); }),
            "This machine cannot hold attachments. Save without them.");
  EXPECT_EQ(refused([&] { bare.raiseExpense("5400", kRecorder, 100, {}, {}, {}, "Ink"); }), "(no refusal)");
}

TEST_F(FinanceServiceTest, DecidingAndWithdrawingRefuseInOrder) {
  const std::string id = raise(100);
  EXPECT_EQ(refused([&] { finance.decide("RQ-NONE", kHead, true, {}); }),
            "That request is not on this machine yet. Sync, then try again.");
  EXPECT_EQ(refused([&] { finance.decide(id, kRecorder, true, {}); }), "Ada Eze cannot approve (finance.expense.approve).");
  // A rejection needs a reason, and spaces do not count as one.
  EXPECT_EQ(refused([&] { finance.decide(id, kHead, false, "   "); }),
            "Say why it is rejected, so the person who raised it knows. [reason: Say why.]");
  EXPECT_EQ(refused([&] { finance.withdraw(id, kHead); }), "Only the person who raised a request withdraws it.");
  // The first decision settles the request. From here a second decision and a withdrawal are both
  // answered with the status it has reached.
  EXPECT_EQ(finance.decide(id, kHead, false, "Too dear").payload()["reason"], "Too dear");
  EXPECT_EQ(refused([&] { finance.decide(id, kDirector, true, {}); }), "This request is rejected.");
  EXPECT_EQ(refused([&] { finance.withdraw(id, kRecorder); }), "This request is rejected.");

  const std::string approved = desk.approvedExpense();
  EXPECT_EQ(refused([&] { finance.decide(approved, kDirector, true, {}); }), "This request is approved.");
  const std::string waiting = raise(100);
  EXPECT_EQ(typesOf({finance.withdraw(waiting, kRecorder)}), std::vector<std::string>{"request.withdrawn"});
  // A withdrawn expense is refused at payment by its status, although the actor is the one who
  // raised it.
  EXPECT_EQ(refused([&] { finance.payExpense(waiting, kRecorder, "cash", {}); }),
            "This expense is withdrawn. It is paid once approved.");

  // A request known only from its decision is not held.
  desk.m.db->prepare("INSERT INTO finance_requests (request_id, raised_at, status) VALUES ('RQ-PH', '', 'waiting')").run();
  // The row exists, but its empty raising time marks it as a placeholder, so it is treated like an
  // id that is not there at all.
  EXPECT_EQ(finance.item("RQ-PH"), std::nullopt);
  EXPECT_EQ(refused([&] { finance.decide("RQ-PH", kHead, true, {}); }),
            "That request is not on this machine yet. Sync, then try again.");
}

TEST_F(FinanceServiceTest, OverdueFromTheRulesHours) {
  desk.at("2026-03-04T08:00:00.000Z");
  const std::string id = raise(100);
  // Raised on 4 March at 08:00, the request is overdue 48 hours later, on 6 March at 08:00. The
  // limit counts as overdue, and a minute before it does not.
  const std::vector<std::tuple<std::string, bool>> cases = {
      {"2026-03-06T07:59:00.000Z", false}, {"2026-03-06T08:00:00.000Z", true}};
  for (const auto& [now, overdue] : cases) {
    // Moving the clock is enough to change the answer, so overdue is worked out on reading and not
    // stored.
    desk.at(now);
    EXPECT_EQ(finance.item(id)->overdue, overdue) << now;
  }
  desk.m.db->prepare("DELETE FROM approval_rules").run();
  // The clock still stands past the limit, but without a rule there are no hours to measure
  // against.
  EXPECT_FALSE(finance.item(id)->overdue);
}

TEST_F(FinanceServiceTest, AnExpenseIsPaidOnceOnTheRaisingMachineAndNamesTheLocalDay) {
  // 23:30 UTC is already the next day in Lagos.
  desk.at("2026-03-04T23:30:00.000Z");
  const std::string id = desk.approvedExpense(1250000);
  FinanceDesk other("DEV-B");
  // The second desk is given the request's own events, so its refusal is about the machine and not
  // about a request it does not know.
  other.m.receive(desk.m.store->byAggregate("request", id));
  EXPECT_EQ(refused([&] { other.finance.payExpense(id, kRecorder, "cash", {}); }),
            "An expense is paid on the machine it was raised on, so it is paid once. Pay it there.");
  EXPECT_EQ(refused([&] { finance.payExpense(id, kRecorder, "card", {}); }), "Say how it is paid. [method: Choose one.]");
  EXPECT_EQ(refused([&] { finance.payExpense(id, kHead, "cash", {}); }),
            "Halima Musa cannot pay expenses (finance.expense.record).");

  // The refused attempts above left the request approved, so it can still be paid. The spaces
  // around the reference are trimmed.
  const std::vector<EventEnvelope> paid = finance.payExpense(id, kRecorder, "bank", " TRF-9 ");
  EXPECT_EQ(typesOf(paid), (std::vector<std::string>{"expense.paid", "ledger.journal_posted"}));
  // Lagos is one hour ahead of UTC, so 23:30 on 4 March is 00:30 on 5 March there.
  EXPECT_EQ(paid[0].payload()["paid_on"], "2026-03-05");
  EXPECT_EQ(paid[0].payload()["reference"], "TRF-9");
  // The journal names the payment as its cause, which ties the ledger entry back to the request.
  EXPECT_EQ(paid[1].causationId(), paid[0].eventId());
  // The expense account rises and the bank account falls by the same 1250000, so the journal
  // balances.
  EXPECT_EQ(desk.balanceOf("5400"), 1250000);
  EXPECT_EQ(desk.balanceOf("1010"), -1250000);
  test::expectMoneyInvariants(desk.m);
  EXPECT_EQ(refused([&] { finance.payExpense(id, kRecorder, "bank", {}); }), "This expense was paid on 2026-03-05.");
  EXPECT_EQ(finance.item(id)->request.status, "paid");
}

TEST_F(FinanceServiceTest, RequestsKeepEveryWaitingOrApprovedOneBeyondTheNewest300) {
  // Writes rows straight into the table, with chosen ids and times and no level role. The left-out
  // columns take their defaults.
  const auto insert = [&](const std::string& id, const std::string& raisedAt, const std::string& status) {
    desk.m.db->prepare("INSERT INTO finance_requests (request_id, raised_at, status, requested_by, raised_on_device) "
                       "VALUES (?, ?, ?, 'U-CLERK', 'DEV-A')")
        .bindAll(id, raisedAt, status)
        .run();
  };
  insert("RQ-OLD-APPROVED", "2025-01-01T00:00:00.000Z", "approved");
  insert("RQ-OLD-WAITING", "2025-01-02T00:00:00.000Z", "waiting");
  insert("RQ-OLD-PAID", "2025-01-03T00:00:00.000Z", "paid");
  // The 301 rejected rows are an hour apart, RQ-1000 the oldest and RQ-1300 the newest, which is
  // one more than the newest 300 can hold.
  for (int i = 0; i < 301; ++i) {
    insert("RQ-" + std::to_string(1000 + i), formatTime(parseTime("2026-01-01T00:00:00.000Z") + std::chrono::hours(i)),
           "rejected");
  }
  const std::vector<RequestItem> listed = finance.requests();
  // The newest 300 and the two older open requests make 302. RQ-1000 and RQ-OLD-PAID fall outside
  // the window and are closed, so they are left out.
  ASSERT_EQ(listed.size(), 302u);
  EXPECT_EQ(listed.front().request.requestId, "RQ-1300");
  EXPECT_EQ(listed[299].request.requestId, "RQ-1001");
  // The older open requests follow in the same newest-first order, so 2 January comes before 1
  // January.
  EXPECT_EQ(listed[300].request.requestId, "RQ-OLD-WAITING");
  EXPECT_EQ(listed[301].request.requestId, "RQ-OLD-APPROVED");
  EXPECT_EQ(listed.front().raisedByName, "Ada Eze");
  // The inserted rows name no role, and the list shows this general wording in its place.
  EXPECT_EQ(listed.front().levelRoleName, "an approver");

  // The head's list: oldest first, only what the head may decide.
  const std::string mine = raise(100);
  // This amount is above the head's limit, so it must be missing from the head's list and present
  // in the director's.
  const std::string tooLarge = raise(9000000);
  std::vector<std::string> waiting;
  for (const RequestItem& item : finance.waitingFor("U-HEAD")) waiting.push_back(item.request.requestId);
  EXPECT_EQ(waiting, (std::vector<std::string>{"RQ-OLD-WAITING", mine}));
  // The director sees the old waiting request and both new ones, since a higher level may also
  // decide what belongs to a lower one.
  EXPECT_EQ(finance.waitingFor("U-DIR").size(), 3u) << tooLarge;
  EXPECT_TRUE(finance.waitingFor("U-CLERK").empty());
}

TEST_F(FinanceServiceTest, SourceAccounts) {
  EXPECT_EQ(FinanceService::source("bank"), "1010");
  // An unrecognised method falls back to 1000 here without an error. Refusing a wrong method is
  // left to payExpense, as it does with "card".
  EXPECT_EQ(FinanceService::source("anything"), "1000");
}

}  // namespace
}  // namespace morvanta
