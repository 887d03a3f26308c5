/*
 * Turns a caught failure into the single message a reports screen shows: a known refusal is passed
 * on, any other std::exception is worded from its what(), and a different kind gives no error.
 */
#include "features/reports/reports_error.h"

#include "billing/billing_refused.h"
#include "ledger/ledger_refused.h"
#include "reports/report_types.h"

namespace morvanta::inline reports {

std::optional<ReportsError> reportsErrorOf(const std::exception_ptr& failure) {
  if (auto refused = refusalOf<ReportRefused, BillingRefused, LedgerRefused>(failure, StateErrors::passOn)) {
    return refused;
  }
  // Any other failure is a report that did not run.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return ReportsError{std::string(kReportNotRun) + e.what()};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace morvanta::reports
