#include "features/finance/expenses_error.h"

#include "core/errors.h"
#include "finance/finance_service.h"
#include "ledger/ledger_refused.h"

namespace morvanta::inline finance {

std::optional<ExpensesError> expensesErrorOf(const std::exception_ptr& failure) {
  // A payment's journal: a locked period, an account not in the chart.
  return refusalOf<FinanceRefused, LedgerRefused>(failure);
}

}  // namespace morvanta::finance
