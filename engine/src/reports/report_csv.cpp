/*
 * Lays a finished report result out as lines of text cells, and turns a table's rows into texts
 * that a filter can search. Both go through formatCell with the result's or caller's offset, so
 * the file and the filter see the same wording for a cell. For filtering, reportRowTexts is called
 * once per table and matchingRows then runs on its output for each new filter.
 */
#include "reports/report_csv.h"

#include "clock/clock.h"
#include "core/text.h"

namespace morvanta::inline reports {
namespace {

// Gives exactly one text per column: with four columns and two cells, two empty strings follow,
// and cells beyond the last column are dropped.
std::vector<std::string> csvCellsOf(const ReportTable& table, const std::vector<ReportCell>& cells,
                                    int utcOffsetMinutes) {
  std::vector<std::string> line;
  line.reserve(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    line.push_back(i < cells.size() ? formatCell(cells[i], table.columns[i], utcOffsetMinutes) : std::string());
  }
  return line;
}

}  // namespace

// Lines differ in width: one cell for a title, two for a parameter, three for a figure.
std::vector<std::vector<std::string>> reportAsCsv(const ReportResult& result) {
  std::vector<std::vector<std::string>> lines;
  lines.push_back({result.title});
  lines.push_back({result.period});
  for (const auto& [name, value] : result.parameters) lines.push_back({name, value});
  // A file is read away from the screen, so its times say their zone.
  const std::string zone = " (" + zoneOf(result.utcOffsetMinutes) + ")";
  lines.push_back({"Generated" + zone, formatStamp(result.generated, result.utcOffsetMinutes)});
  // A line without cells is the blank line between sections.
  lines.emplace_back();
  for (const ReportFigure& f : result.figures) lines.push_back({f.label, formatFigure(f), f.note});
  for (const ReportTable& t : result.tables) {
    lines.emplace_back();
    lines.push_back({t.title});
    std::vector<std::string> labels;
    for (const ReportColumn& c : t.columns) {
      labels.push_back(c.type == ReportColumnType::datetime ? c.label + zone : c.label);
    }
    lines.push_back(std::move(labels));
    for (const ReportRow& r : t.rows) lines.push_back(csvCellsOf(t, r.cells, result.utcOffsetMinutes));
    // Totals of a table without rows are skipped, such as the zero sum continuity sets when
    // nothing was voided.
    if (t.totals && !t.rows.empty()) lines.push_back(csvCellsOf(t, *t.totals, result.utcOffsetMinutes));
  }
  for (const std::string& note : result.notes) {
    lines.emplace_back();
    lines.push_back({note});
  }
  return lines;
}

// Text i belongs to row i, which is what lets matchingRows answer with row indices. Cells "Ada"
// and "12" become "ada", line feed, "12", line feed.
std::vector<std::string> reportRowTexts(const ReportTable& table, int utcOffsetMinutes) {
  std::vector<std::string> texts;
  texts.reserve(table.rows.size());
  for (const ReportRow& r : table.rows) {
    std::string joined;
    for (std::size_t i = 0; i < table.columns.size() && i < r.cells.size(); ++i) {
      // A line feed ends each cell: a trimmed filter holds none, so no match spans two cells.
      joined += lowerCase(formatCell(r.cells[i], table.columns[i], utcOffsetMinutes));
      joined += '\n';
    }
    texts.push_back(std::move(joined));
  }
  return texts;
}

// Indices come back in ascending order, so the rows kept stay in table order.
std::vector<std::size_t> matchingRows(const std::vector<std::string>& rowTexts, std::string_view filter) {
  std::vector<std::size_t> kept;
  kept.reserve(rowTexts.size());
  for (std::size_t i = 0; i < rowTexts.size(); ++i) {
    if (filter.empty() || rowTexts[i].find(filter) != std::string::npos) kept.push_back(i);
  }
  return kept;
}

}  // namespace morvanta::reports
