// A realistic day of two cashiers' devices, received by a third in several
// orders: every billing and ledger table, every column, comes out the same.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "billing/billing_projector.h"
#include "billing_day.h"

namespace morvanta {
namespace {

TEST(ReplayDay, EveryBillingAndLedgerTableIsTheSameInEveryOrder) {
  test::MoneyEngine m("DEV-A");
  test::MoneyEngine other("DEV-B");
  test::prepareDay(m, 1);
  test::prepareDay(other, 501);
  boost::asio::io_context io;
  const std::vector<EventEnvelope> day = test::cashiersDay(m, other, io);
  ASSERT_GT(day.size(), 30u);

  std::vector<std::size_t> written(day.size());
  std::iota(written.begin(), written.end(), 0);
  std::vector<std::size_t> reversed(written.rbegin(), written.rend());
  // Each device's events together, the second device's first.
  std::vector<std::size_t> byDevice = written;
  std::stable_partition(byDevice.begin(), byDevice.end(), [&](std::size_t i) { return day[i].deviceId() == "DEV-B"; });
  std::vector<std::size_t> shuffled = written;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20260304));

  test::MoneyEngine device("DEV-R");
  const std::vector<std::string> tables = {"charges",      "bills",    "discounts", "receipts", "receipt_allocations",
                                           "cash_sessions", "lodgements", "deposits", "deposit_drawdowns", "refunds",
                                           "print_jobs",   "journals", "journal_lines", "period_locks", "owing_charges"};
  test::expectSameInEveryOrder(test::ReplayDevice{*device.db, *device.runner, *device.store, {"billing", "ledger"}},
                               day, tables, {}, {written, reversed, byDevice, shuffled});

  // The owing charges kept event by event, and what each owes, are those the rows leave owed.
  const auto owing = [&] {
    std::vector<std::string> out;
    Statement s = device.db->prepare(
        "SELECT charge_id || ' ' || patient_id || ' ' || COALESCE(tariff_schedule_id, '-') || ' ' || owed_kobo "
        "FROM owing_charges ORDER BY charge_id");
    while (s.step()) out.push_back(s.text(0));
    return out;
  };
  const std::vector<std::string> kept = owing();
  EXPECT_FALSE(kept.empty());
  BillingProjector::weighEveryCharge(*device.db);
  EXPECT_EQ(owing(), kept);
}

}  // namespace
}  // namespace morvanta
