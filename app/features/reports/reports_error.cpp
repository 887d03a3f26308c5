#include "features/reports/reports_error.h"

#include "billing/billing_refused.h"
#include "ledger/ledger_refused.h"
#include "reports/report_types.h"

namespace morvanta {

std::optional<ReportsError> reportsErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ReportRefused& r) {
    return ReportsError{r.what()};
  } catch (const BillingRefused& r) {
    return ReportsError{r.what()};
  } catch (const LedgerRefused& r) {
    return ReportsError{r.what()};
  } catch (const std::exception& e) {
    return ReportsError{std::string(kReportNotRun) + e.what()};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace morvanta
