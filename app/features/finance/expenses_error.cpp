#include "features/finance/expenses_error.h"

#include "core/errors.h"
#include "finance/finance_service.h"
#include "ledger/ledger_refused.h"

namespace morvanta {

std::optional<ExpensesError> expensesErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FinanceRefused& r) {
    return ExpensesError{r.what(), r.fields()};
  } catch (const LedgerRefused& r) {
    // A payment's journal: a locked period, an account not in the chart.
    return ExpensesError{r.what(), {}};
  } catch (const StateError& e) {
    return ExpensesError{e.what(), {}};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace morvanta
