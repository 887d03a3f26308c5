#pragma once

// A report result laid out as the lines of its CSV file, and the row texts
// the reports screen filters on.
#include <string>
#include <string_view>
#include <vector>

#include "reports/report_types.h"

namespace morvanta::inline reports {

// The heading (title, period, parameters, "Generated"), the figures, each
// table with its header, rows and totals (only with a row), then the notes;
// the texts as the screen shows them, the generated time and every time
// column's header naming the zone. Exceptions and event ids are left out.
std::vector<std::vector<std::string>> reportAsCsv(const ReportResult& result);

// Every row's formatCell texts, lower-cased and joined by a separator no
// filter can contain, so one keystroke's filter is a substring search per row.
std::vector<std::string> reportRowTexts(const ReportTable& table, int utcOffsetMinutes);

// The indices of the rows whose text holds the filter (already trimmed and
// lower-cased); every row for an empty filter.
std::vector<std::size_t> matchingRows(const std::vector<std::string>& rowTexts, std::string_view filter);

}  // namespace morvanta::reports
