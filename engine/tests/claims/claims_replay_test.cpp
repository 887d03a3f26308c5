// Devices that receive a claim's events in different orders end with the
// same claims rows once the submission is in, and a rebuild gives them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "claims_kit.h"

namespace morvanta {
namespace {

using test::ClaimEvents;
using test::claimLine;
using test::kClaimTables;
using test::ReceivingDevice;

using Opt = std::optional<std::string>;

TEST(ClaimsReplayTest, TheRowsAreTheSameWhateverCameFirst) {
  ReceivingDevice d;
  ClaimEvents ev{d};
  const std::vector<EventEnvelope> events = {
      ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", 600000), ClaimEvents::line("L-2", 400000),
                                       ClaimEvents::line("L-3", 300000)}),
                   "10:00"),
      ev.remitted("C-1", "RM-1", "2026-03-10",
                  Json::array({ClaimEvents::paid("L-1", 300000, "R1"), ClaimEvents::paid("L-3", 100000, "R3")})),
      ev.remitted("C-1", "RM-2", "2026-03-12",
                  Json::array({ClaimEvents::paid("L-1", 200000), ClaimEvents::paid("L-2", 400000, "R2")})),
      ev.closed("C-1", "2026-03-20"),
      ev.shortfall("L-1", "C-1", "SF-1", "SF-1"),
      ev.shortfall("L-2", "C-1", std::nullopt, "SF-AGG"),
      // The portal moves L-3 to a second claim after the first.
      ev.submitted("C-2", Json::array({ClaimEvents::line("L-3", 300000)}), "14:00"),
  };
  // Every order in which the portal's two submissions keep their own order.
  std::vector<std::vector<std::size_t>> orders;
  std::vector<std::size_t> order(events.size());
  std::iota(order.begin(), order.end(), 0);
  do {
    if (std::find(order.begin(), order.end(), 0) < std::find(order.begin(), order.end(), 6)) orders.push_back(order);
  } while (std::next_permutation(order.begin(), order.end()));

  ReceivingDevice device;
  test::expectSameInEveryOrder(device.replay({"claims"}), events, kClaimTables, {}, orders);
  const auto standing = [&](const std::string& id) {
    const ClaimLine l = claimLine(device, id).value();
    return std::make_tuple(l.claimId, l.paidKobo, l.reasonCode, l.closedOn, l.shortfallChargeId);
  };
  EXPECT_EQ(standing("L-1"), std::make_tuple("C-1", 500000, Opt("R1"), Opt("2026-03-20"), Opt("SF-1")));
  EXPECT_EQ(standing("L-2"), std::make_tuple("C-1", 400000, Opt("R2"), Opt("2026-03-20"), Opt("SF-AGG")));
  EXPECT_EQ(standing("L-3"), std::make_tuple("C-2", 0, Opt(), Opt(), Opt()));
  // Billing's charge for the shortfall without an id is the one the line links.
  EXPECT_EQ(device.engine.scalar("SELECT COUNT(*) FROM charges WHERE charge_id = 'SF-AGG' AND raised_at <> ''"), 1);
}

// A rebuild repays each claim once, at the end of its replay: it must leave
// the lines as folding the log event by event in its order does.
TEST(ClaimsReplayTest, ARebuildRepaysAsTheLogFoldedInItsOrder) {
  ReceivingDevice d;
  ClaimEvents ev{d};
  using L = ClaimEvents;
  struct Case {
    const char* label;
    std::vector<EventEnvelope> events;  // in the log's order
  };
  const std::vector<Case> cases = {
      {"two remittances and a closing",
       {ev.submitted("C-1", Json::array({L::line("L-1", 600000), L::line("L-2", 400000)}), "09:00"),
        ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({L::paid("L-1", 300000, "R1")}), "09:10"),
        ev.remitted("C-1", "RM-2", "2026-03-12", Json::array({L::paid("L-1", 200000), L::paid("L-2", 5)}), "09:20"),
        ev.closed("C-1", "2026-03-20", "09:30")}},
      {"a payment reported again under another claim",
       {ev.submitted("C-1", Json::array({L::line("L-1", 600000)}), "09:00"),
        ev.submitted("C-2", Json::array({L::line("L-2", 600000)}), "09:05"),
        ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({L::paid("L-1", 300000, "R1")}), "09:10"),
        ev.remitted("C-2", "RM-1", "2026-03-10", Json::array({L::paid("L-1", 300000)}), "09:20")}},
      {"a paid line first brought by its shortfall",
       {ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({L::paid("L-1", 200000)}), "09:00"),
        ev.shortfall("L-1", "C-1", "SF-1", "SF-1", "09:10")}},
      {"a line moved to another claim and back",
       {ev.submitted("C-1", Json::array({L::line("L-1", 600000)}), "09:00"),
        ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({L::paid("L-1", 100000)}), "09:10"),
        ev.submitted("C-2", Json::array({L::line("L-1", 600000)}), "09:20"),
        ev.submitted("C-1", Json::array({L::line("L-1", 600000)}), "09:30")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice device;
    for (const EventEnvelope& e : c.events) device.receive({ReceivingDevice::stamped(e, e.deviceTimeCorrected())});
    const std::string folded = device.dump(kClaimTables);
    device.replay({"claims"}).rebuild();
    EXPECT_EQ(device.dump(kClaimTables), folded);
  }
}

// A rebuild folds the lines and payments in memory and stores them at the
// end: in whatever order the log holds a payment reported again under
// another claim, a line only a billed shortfall brings and a closing before
// its claim's lines, the rebuild leaves the rows the fold left, stored in
// the same order.
TEST(ClaimsReplayTest, ARebuildLeavesTheFoldsRowsInEveryLogOrder) {
  ReceivingDevice d;
  ClaimEvents ev{d};
  using L = ClaimEvents;
  const std::vector<EventEnvelope> events = {
      ev.submitted("C-1", Json::array({L::line("L-1", 600000), L::line("L-2", 400000)})),
      ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({L::paid("L-1", 300000, "R1"), L::paid("L-2", 100000)})),
      ev.remitted("C-2", "RM-1", "2026-03-10", Json::array({L::paid("L-1", 250000), L::paid("L-9", 5000, "R9")})),
      ev.closed("C-1", "2026-03-20"),
      ev.shortfall("L-9", "C-2", "SF-9", "SF-9"),
  };
  ReceivingDevice device;
  test::ReplayDevice claims = device.replay({"claims"});
  const auto rows = [&] {
    std::string order;
    for (const char* sql : {"SELECT line_id FROM claim_lines ORDER BY rowid",
                            "SELECT remittance_id || '/' || line_id FROM claim_line_payments ORDER BY rowid"}) {
      Statement s = device.engine.db->prepare(sql);
      while (s.step()) order += s.text(0) + " ";
    }
    return device.dump(kClaimTables) + "stored as: " + order;
  };
  for (const std::vector<std::size_t>& order : test::replayOrders(events.size())) {
    claims.forget(events);
    std::string seen;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const EventEnvelope& e = events[order[k]];
      device.receive({ReceivingDevice::stamped(e, test::at("09:0" + std::to_string(k)))});
      seen += e.eventType() + " ";
    }
    const std::string folded = rows();
    claims.rebuild();
    ASSERT_EQ(rows(), folded) << "logged as: " << seen;
  }
}

}  // namespace
}  // namespace morvanta
