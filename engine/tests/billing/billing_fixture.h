#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <functional>
#include <string>
#include <vector>

#include "billing/billing_service.h"
#include "money_kit.h"
#include "refusals.h"
#include "run_task.h"

namespace morvanta::test {

// A device with the standard catalogue and one registered patient on an open
// self-pay visit.
struct BillingTest : ::testing::Test {
  MoneyEngine m;

  void SetUp() override {
    m.standardCatalogue();
    m.patient("P-1");
    m.visit("V-1", "P-1");
  }

  static std::string refusal(const std::function<void()>& f) { return refusalOf<BillingRefused>(f); }
  // A card of P-1 whose fee is the charge, as the registry records it.
  void cardFor(const std::string& chargeId) {
    m.db->prepare("INSERT INTO patient_cards (card_id, patient_id, kind, charge_id, issued_by, issued_at) "
                  "VALUES ('CARD-1', 'P-1', 'personal', ?, 'U-REC', '2026-03-04T05:00:00.000Z')")
        .bind(1, chargeId)
        .run();
  }
  std::int64_t balanceOf(const std::string& code) {
    for (const auto& row : m.ledger.trialBalance().rows) {
      if (row.accountCode == code) return row.balanceKobo;
    }
    return 0;
  }
  // The journals posted for one source.
  std::int64_t journalsFor(const std::string& sourceType, const std::string& sourceId) {
    Statement s = m.db->prepare("SELECT COUNT(*) FROM journals WHERE source_type = ? AND source_id = ?");
    s.bindAll(sourceType, sourceId);
    s.step();
    return s.int64(0);
  }
  // The service's refunds and voids run to their end here.
  template <class T>
  T run(Task<T> task) {
    return runTask(io, std::move(task));
  }
  void TearDown() override { expectMoneyInvariants(m, selfPay); }
  boost::asio::io_context io;
  bool selfPay = true;
};

}  // namespace morvanta::test
