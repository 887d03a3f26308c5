#pragma once

// The finance screens' plain texts: the period-lock line, an account page's
// subtitle and a cash session as the lodgement dialog offers it.
// Toolkit-free, so they are tested without a screen.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "billing/billing_rows.h"
#include "ledger/ledger.h"

namespace morvanta::inline finance {

std::string periodLockLine(const std::optional<std::string>& lockedThrough);

struct AccountSums {
  std::int64_t debitKobo = 0;
  std::int64_t creditKobo = 0;
};
AccountSums accountSums(const std::vector<AccountLine>& lines);

// The count and sums cover the lines held, which the ledger caps.
std::string accountSubtitle(const std::vector<AccountLine>& lines);

// "<cashier> · open since <clock>": the cashier by name, by user id when
// the member is not held on this device.
std::string sessionChoice(const CashSession& session, const std::map<std::string, std::string>& staffNames);

// The first open session of the signed-in member, if any.
std::optional<std::string> ownSession(const std::vector<CashSession>& open, const std::optional<std::string>& userId);

}  // namespace morvanta::finance
