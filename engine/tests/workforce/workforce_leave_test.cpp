// Leave asked for, weighed against the annual balance, decided and
// withdrawn: each check in its order with its sentence and field, the
// balance's year and roles, and the reads of the staff screen.
#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "visits/local_day.h"
#include "workforce_desk.h"

namespace morvanta {
namespace {

using test::kAdmin;
using test::kManager;
using test::kNurse;
using test::kRecorder;
using test::refused;
using test::WorkforceDesk;

// Weekends are the only days left out. From 29 December 2026, a Tuesday, to Saturday 2 January
// gives four, with New Year's Day counted. Days that do not read, or stand in the wrong order,
// give 0 and do not throw.
TEST(AttendanceRulesTest, WorkingDaysCountMondayToFridayBothEndsIn) {
  // 2026-03-02 is a Monday.
  const std::vector<std::tuple<std::string, std::string, std::int64_t>> cases = {
      {"2026-03-07", "2026-03-08", 0},  // Saturday to Sunday
      {"2026-03-06", "2026-03-09", 2},  // Friday to Monday
      {"2026-03-04", "2026-03-04", 1},
      {"2026-03-08", "2026-03-08", 0},
      {"2026-03-02", "2026-03-29", 20},
      {"2026-12-29", "2027-01-02", 4},
      {"2024-02-28", "2024-03-01", 3},  // through a 29 February
      {"2026-03-09", "2026-03-06", 0},  // last before first
      {"2026-02-27", "2026-02-30", 0},  // no such day
      {"2026-3-02", "2026-03-04", 0},
  };
  for (const auto& [first, last, expected] : cases) {
    EXPECT_EQ(AttendanceRules::workingDays(first, last), expected) << first << " to " << last;
  }
  // Every start and length over a few weeks agrees with walking the days.
  const std::chrono::sys_days monday = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2};
  // Seven starts cover each weekday and thirty lengths run past four full weeks, so every
  // remainder of a week is met from every starting day.
  for (int start = 0; start < 7; ++start) {
    for (int length = 1; length <= 30; ++length) {
      std::int64_t walked = 0;
      for (int i = 0; i < length; ++i) {
        const std::chrono::weekday d{monday + std::chrono::days{start + i}};
        if (d != std::chrono::Saturday && d != std::chrono::Sunday) ++walked;
      }
      EXPECT_EQ(AttendanceRules::workingDays(formatDay(monday + std::chrono::days{start}),
                                             formatDay(monday + std::chrono::days{start + length - 1})),
                walked)
          << start << " " << length;
    }
  }
}

// Several cases break more than one rule at once, and the sentence returned shows which check ran
// first: staff member, kind, days, weekend, overlap, then balance.
TEST(WorkforceLeaveTest, RequestRefusalsComeInOrderAndWriteNothing) {
  WorkforceDesk desk;
  // A Tuesday to Thursday that stays undecided through the table below. Being sick leave it uses
  // no annual days, which is why the last case still finds all 20 left.
  const std::string older = desk.ask("sick", "2026-03-10", "2026-03-12");
  const Actor stranger{"U-NOBODY", "NURSE"};
  const std::string r1 = "That member of staff is not on this machine yet. Sync, then try again.";
  const std::string r2 = "Choose the kind of leave. [kind: Choose one.]";
  const std::string r3 = "Give the first and last days, the last not before the first. [dates: Check the days.]";
  const std::string r4 = "Those days are all weekend days. Leave counts working days.";
  const std::string r5 = "You have already asked for leave from 2026-03-10 to 2026-03-12. Withdraw it first to change it.";
  // Overlap includes the end days: a request starting on 12 March meets one that ends on the 12th.
  // In the last case 6 April to 6 May holds four full weeks and three more days, 23 in all.
  const std::vector<std::tuple<std::string, Actor, std::string, std::string, std::string, std::string>> cases = {
      {"a stranger, whatever else", stranger, "holiday", "x", "y", r1},
      {"an unknown kind before bad days", kNurse, "holiday", "x", "y", r2},
      {"a kind in capitals", kNurse, "Annual", "2026-04-06", "2026-04-06", r2},
      {"a day without its zeros", kNurse, "annual", "2026-4-06", "2026-04-07", r3},
      {"the last before the first", kNurse, "annual", "2026-04-07", "2026-04-06", r3},
      {"a 30 February", kNurse, "annual", "2026-02-27", "2026-02-30", r3},
      {"a weekend before an overlap", kNurse, "annual", "2026-03-07", "2026-03-08", r4},
      {"touching the waiting request's last day", kNurse, "study", "2026-03-12", "2026-03-16", r5},
      {"around it", kNurse, "unpaid", "2026-03-09", "2026-03-13", r5},
      {"more annual than is left", kNurse, "annual", "2026-04-06", "2026-05-06",
       "That is 23 working days; 20 of this year's annual leave are left. [dates: Too many days.]"},
  };
  const std::int64_t events = desk.eventCount();
  for (const auto& [label, actor, kind, first, last, expected] : cases) {
    // The bindings are captured again by name, since not every compiler lets a lambda take
    // structured bindings through a plain [&].
    EXPECT_EQ(refused([&, &actor = actor, &first = first, &kind = kind, &last = last] { desk.service.requestLeave(actor, kind, first, last, ""); }), expected) << label;
  }
  EXPECT_EQ(desk.eventCount(), events);
  // An approved request blocks too; a refused one does not.
  desk.service.decideLeave(older, kManager, true);
  // One day is enough to overlap, and the sentence names the days of the older request, not those
  // just asked for.
  EXPECT_EQ(refused([&] { desk.ask("sick", "2026-03-12", "2026-03-12"); }), r5);
  // The refused request keeps its row, yet its 17 March is free again for the study leave that
  // follows.
  const std::string refusedOne = desk.ask("annual", "2026-03-16", "2026-03-17");
  desk.service.decideLeave(refusedOne, kManager, false);
  EXPECT_NO_THROW(desk.ask("study", "2026-03-17", "2026-03-18"));
}

TEST(WorkforceLeaveTest, RequestWritesOneEventWithTheReasonTrimmedAndCut) {
  WorkforceDesk desk;
  // Each "é" takes two bytes in UTF-8, so the 600 bytes expected are 300 characters. The limit
  // counts characters; a cut by bytes would keep fewer and could split one in half.
  std::string long301;
  for (int i = 0; i < 301; ++i) long301 += "é";
  const std::vector<std::tuple<std::string, Json>> cases = {
      {"  ", nullptr},
      {"", nullptr},
      {"  family matter \n", "family matter"},
      {long301, long301.substr(0, 600)},
  };
  // A Monday, and the four cases use one day each up to Thursday, so each request counts exactly
  // one working day.
  std::string first = "2026-04-06";
  for (const auto& [reason, stored] : cases) {
    const EventEnvelope e = desk.service.requestLeave(kNurse, "compassionate", first, first, reason);
    EXPECT_EQ(e.payload()["reason"], stored) << reason;
    EXPECT_EQ(e.eventType(), "staff.leave_requested");
    EXPECT_EQ(e.aggregateType(), "leave");
    EXPECT_EQ(e.aggregateId(), e.payload()["leave_id"]);
    EXPECT_TRUE(e.blobRefs().empty());
    EXPECT_EQ(e.payload()["user_id"], kNurse.userId);
    EXPECT_EQ(e.payload()["requested_by"], kNurse.userId);
    EXPECT_EQ(e.payload()["working_days"], 1);
    // Reads the row back as well as the event, newest first, so front() is the request just made.
    // A reason with nothing left after trimming is stored as null, not as an empty text.
    EXPECT_EQ(desk.service.leaveOf(kNurse.userId).front().reason, stored.is_null() ? std::nullopt
                                                                                    : std::optional(stored.get<std::string>()));
    // Moves on a day, as the next request would otherwise be refused for overlapping this one.
    first = formatDay(*parseDay(first) + std::chrono::days{1});
  }
  // A disabled member may still ask.
  EXPECT_NO_THROW(desk.ask("sick", "2026-04-06", "2026-04-06", Actor{"U-OFF", "NURSE"}));
}

// What is left is the entitlement less the days taken and the days still waiting for a decision,
// so a person cannot ask twice for the same days while the first request waits.
TEST(WorkforceLeaveTest, TheAnnualBalanceWeighsTakenAndPendingInTheFirstDaysYear) {
  WorkforceDesk desk;
  // 20 entitled: 15 taken, 3 pending.
  desk.service.decideLeave(desk.ask("annual", "2026-03-02", "2026-03-20"), kManager, true);
  desk.ask("annual", "2026-03-23", "2026-03-25");
  // Neither a refused nor a withdrawn request counts.
  desk.service.decideLeave(desk.ask("annual", "2026-03-26", "2026-03-26"), kManager, false);
  desk.service.withdrawLeave(desk.ask("annual", "2026-03-27", "2026-03-27"), kNurse);
  // Entitled, taken, pending, in that order. 20 less 15 less 3 leaves 2, so the three days asked
  // for next are one too many.
  EXPECT_EQ(desk.service.balance(kNurse.userId, 2026), (LeaveBalance{20, 15, 3}));
  EXPECT_EQ(refused([&] { desk.ask("annual", "2026-04-06", "2026-04-08"); }),
            "That is 3 working days; 2 of this year's annual leave are left. [dates: Too many days.]");
  desk.ask("annual", "2026-04-06", "2026-04-07");  // exactly what is left
  // Other kinds are not limited.
  EXPECT_NO_THROW(desk.ask("unpaid", "2026-05-04", "2026-08-28"));
  EXPECT_NO_THROW(desk.ask("study", "2026-09-01", "2026-09-30"));
  // A lowered entitlement leaves less than nothing.
  desk.entitlements({{"NURSE", 10}});
  // Two more days are pending by now: 10 less 15 less 5 gives -10. Requests already granted stand,
  // and the shortfall is shown as a negative number.
  EXPECT_EQ(refused([&] { desk.ask("annual", "2026-10-05", "2026-10-05"); }),
            "That is 1 working days; -10 of this year's annual leave are left. [dates: Too many days.]");

  // Late December into January counts in the first year, all four days.
  desk.entitlements({{"NURSE", 15}, {"MANAGER", 21}});
  // Holding two roles gives the larger entitlement, 21, and not the sum of 15 and 21.
  desk.m.staff("U-TWO", "Bola Ojo", {"NURSE", "MANAGER"});
  desk.ask("annual", "2026-12-29", "2027-01-02", Actor{"U-TWO", "NURSE"});
  EXPECT_EQ(desk.service.balance("U-TWO", 2026), (LeaveBalance{21, 0, 4}));
  // The request reaches into 2027, but that year's balance is untouched because the first day
  // alone decides the year.
  EXPECT_EQ(desk.service.balance("U-TWO", 2027), (LeaveBalance{21, 0, 0}));
  // Nobody here, or no role with an entitlement: nothing.
  EXPECT_EQ(desk.service.balance("U-NOBODY", 2026), (LeaveBalance{}));
  // A balance can be asked for anyone; with nothing to count it comes back as zeros and is no
  // refusal.
  EXPECT_EQ(desk.service.balance(kRecorder.userId, 2026), (LeaveBalance{}));
}

// Sets up one request in each state first, then runs two tables of refusals, and only after the
// event count is compared does it make decisions that succeed. The successes come last because
// they change the states the tables rely on.
TEST(WorkforceLeaveTest, DecideAndWithdrawRefuseInOrder) {
  WorkforceDesk desk;
  const std::string waiting = desk.ask("sick", "2026-03-10", "2026-03-10");
  const std::string withdrawn = desk.ask("sick", "2026-03-11", "2026-03-11");
  desk.service.withdrawLeave(withdrawn, kNurse);
  const std::string decided = desk.ask("sick", "2026-03-12", "2026-03-12");
  desk.service.decideLeave(decided, kManager, false);
  // The same day as the nurse's waiting request; overlap is judged per person, so both are
  // accepted.
  const std::string managers = desk.ask("sick", "2026-03-10", "2026-03-10", kManager);
  // A decision from elsewhere that came before its request leaves a placeholder.
  desk.m.fromPortal("staff.leave_decided", "L-EARLY", {{"leave_id", "L-EARLY"}, {"decision", "approved"}});
  const std::string r8 = "That leave request is not on this machine.";
  // The order shows again where two rules are broken: the stranger names a request that does not
  // exist and hears about the staff row first. The nurse, deciding her own request without the
  // key, hears about the key and not about ownership.
  const std::vector<std::tuple<std::string, Actor, std::string, std::string>> decisions = {
      {"a stranger", Actor{"U-NOBODY", "MANAGER"}, "L-NONE", "That member of staff is not on this machine yet. Sync, then try again."},
      {"the exact key missing", kRecorder, waiting, "Kemi Ade cannot decide leave (staff.roster.manage)."},
      {"the requester without the key", kNurse, waiting, "Ada Eze cannot decide leave (staff.roster.manage)."},
      {"no such request", kManager, "L-NONE", r8},
      {"a placeholder", kManager, "L-EARLY", r8},
      {"one's own, holding the key", kManager, managers, "Nobody decides their own leave."},
      {"withdrawn", kManager, withdrawn, "The request was withdrawn."},
      {"already refused", kManager, decided, "The request is already refused."},
  };
  const std::int64_t events = desk.eventCount();
  for (const auto& [label, actor, leaveId, expected] : decisions) {
    EXPECT_EQ(refused([&, &actor = actor, &leaveId = leaveId] { desk.service.decideLeave(leaveId, actor, true); }), expected) << label;
  }
  // The manager may decide this request but still cannot withdraw it: withdrawing goes by who
  // asked, not by the key.
  const std::vector<std::tuple<std::string, Actor, std::string, std::string>> withdrawals = {
      {"no such request", kNurse, "L-NONE", r8},
      {"a placeholder", kNurse, "L-EARLY", r8},
      {"someone else's", kManager, waiting, "Only the person who asked for it can withdraw it."},
      {"twice", kNurse, withdrawn, "It is already withdrawn."},
  };
  for (const auto& [label, actor, leaveId, expected] : withdrawals) {
    EXPECT_EQ(refused([&, &actor = actor, &leaveId = leaveId] { desk.service.withdrawLeave(leaveId, actor); }), expected) << label;
  }
  EXPECT_EQ(desk.eventCount(), events);

  // The module's wildcard decides, as the screens offer it.
  const EventEnvelope e = desk.service.decideLeave(waiting, kAdmin, true);
  EXPECT_EQ(e.eventType(), "staff.leave_decided");
  EXPECT_EQ(e.aggregateType(), "leave");
  // Compares the whole payload, so an added or dropped field fails here too. No note was given,
  // and it is written as null, not left out.
  EXPECT_EQ(e.payload(), (Json{{"leave_id", waiting}, {"decision", "approved"}, {"note", nullptr},
                               {"decided_by", kAdmin.userId}}));
  // A decision is final: a later one is refused even when it says the opposite, and the sentence
  // gives the decision that stands.
  EXPECT_EQ(refused([&] { desk.service.decideLeave(waiting, kManager, false); }), "The request is already approved.");
  // An approved request of one's own may be withdrawn; it then frees its days.
  const EventEnvelope w = desk.service.withdrawLeave(waiting, kNurse);
  EXPECT_EQ(w.payload(), (Json{{"leave_id", waiting}, {"reason", nullptr}, {"withdrawn_by", kNurse.userId}}));
  // The list runs newest first, so back() is the first request this nurse made, the one just
  // withdrawn.
  EXPECT_TRUE(desk.service.leaveOf(kNurse.userId).back().withdrawn);
  EXPECT_NO_THROW(desk.ask("sick", "2026-03-10", "2026-03-10"));
  // The system needs no staff row or key.
  EXPECT_EQ(desk.service.decideLeave(managers, Actor::system(), false).payload()["decided_by"], "system");
}

// The clock is moved an hour between requests so that the order of asking is beyond doubt.
TEST(WorkforceLeaveTest, WaitingOldestFirstAndOnePersonsNewestFirst) {
  WorkforceDesk desk;
  desk.at("2026-03-04T08:00:00.000Z");
  const std::string a = desk.ask("sick", "2026-03-10", "2026-03-10");
  desk.at("2026-03-04T09:00:00.000Z");
  // Asked for second but for an earlier day than the first. It is listed after it all the same, so
  // the waiting list goes by when leave was asked for, not by when it starts.
  const std::string b = desk.ask("sick", "2026-03-05", "2026-03-05", kManager);
  desk.at("2026-03-04T10:00:00.000Z");
  const std::string c = desk.ask("sick", "2026-03-11", "2026-03-11");
  desk.at("2026-03-04T11:00:00.000Z");
  const std::string d = desk.ask("sick", "2026-03-12", "2026-03-12");
  desk.service.decideLeave(c, kManager, true);
  desk.service.withdrawLeave(d, kNurse);
  // A withdrawal that arrives before its request leaves a row with no known requester, which must
  // appear in neither list.
  desk.m.fromPortal("staff.leave_withdrawn", "L-EARLY", {{"leave_id", "L-EARLY"}});
  std::vector<std::string> waiting, mine;
  for (const LeaveRequest& r : desk.service.waitingLeave()) waiting.push_back(r.leaveId);
  for (const LeaveRequest& r : desk.service.leaveOf(kNurse.userId)) mine.push_back(r.leaveId);
  // Decided and withdrawn requests leave the waiting list, while the person's own list keeps both
  // of them.
  EXPECT_EQ(waiting, (std::vector<std::string>{a, b}));
  EXPECT_EQ(mine, (std::vector<std::string>{d, c, a}));
  EXPECT_TRUE(desk.service.leaveOf("").empty());
}

}  // namespace
}  // namespace morvanta
