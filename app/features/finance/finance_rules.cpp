/*
 * Builds the finance screens' texts and sums from rows the caller passes in, keeping no state;
 * accountSubtitle() takes its totals from accountSums().
 */
#include "features/finance/finance_rules.h"

#include "core/format.h"
#include "core/money.h"
#include "support/stored_time.h"

namespace morvanta::inline finance {

std::string periodLockLine(const std::optional<std::string>& lockedThrough) {
  if (!lockedThrough) return "No period lock; the tenant owner locks periods from the portal.";
  return "Locked through " + formatDateOnly(*lockedThrough) +
         ". A posting dated on or before this lands on the first open day with its original date kept.";
}

// Debits and credits are summed apart and never netted. No lines give zero for both.
AccountSums accountSums(const std::vector<AccountLine>& lines) {
  AccountSums sums;
  for (const AccountLine& l : lines) {
    sums.debitKobo = addAmounts(sums.debitKobo, l.line.debitKobo);
    sums.creditKobo = addAmounts(sums.creditKobo, l.line.creditKobo);
  }
  return sums;
}

// One line reads "1 line", while 0 and 2 read "0 lines" and "2 lines".
std::string accountSubtitle(const std::vector<AccountLine>& lines) {
  const AccountSums sums = accountSums(lines);
  return std::to_string(lines.size()) + " " + (lines.size() == 1 ? "line" : "lines") +
         " on this device, newest first. Debits " + formatNaira(sums.debitKobo) + ", credits " +
         formatNaira(sums.creditKobo) + ".";
}

std::string sessionChoice(const CashSession& session, const std::map<std::string, std::string>& staffNames) {
  const auto name = staffNames.find(session.cashierUserId);
  return (name == staffNames.end() ? session.cashierUserId : name->second) + " \u00B7 open since " +
         storedTime(session.openedAt, formatClock);
}

// Without a user id nothing matches. When the member has several open sessions the order of the
// list decides, as the first match is returned.
std::optional<std::string> ownSession(const std::vector<CashSession>& open, const std::optional<std::string>& userId) {
  if (!userId) return std::nullopt;
  for (const CashSession& s : open) {
    if (s.cashierUserId == *userId) return s.sessionId;
  }
  return std::nullopt;
}

}  // namespace morvanta::finance
