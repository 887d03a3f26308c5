#pragma once

// The facility's twelve report definitions, built into the program.
#include <string_view>
#include <vector>

#include "reports/report_types.h"

namespace morvanta::inline reports {

// In the order the reports list shows them: the daily brief first, the
// ledger reconciliation last.
const std::vector<ReportDefinition>& reportDefinitions();
// None for an id the table lacks.
const ReportDefinition* findReportDefinition(std::string_view id);
// Refuses a definition that only the portal runs.
void requireRunsOnDevice(const ReportDefinition& definition);

}  // namespace morvanta::reports
