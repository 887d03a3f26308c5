#pragma once

// The records every report speaks (its definition, the query it runs over,
// the result with its tables, figures and exceptions, the daily brief) and
// the one way their days, stamps, minutes, money and cells are written. Each
// number carries the ids of the events it was counted from, so that any of
// them opens as the events behind it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "core/types.h"

namespace morvanta::inline reports {

// In this order: the brief lists its exceptions critical first.
enum class ReportSeverity { critical, high, info };

enum class ReportColumnType { text, money, count, minutes, date, datetime };
// Money, counts and minutes: the screens align them to the right.
bool isNumeric(ReportColumnType type);

// Text pairs in their order: a map whose order is part of what it says.
using OrderedTexts = std::vector<std::pair<std::string, std::string>>;

struct ReportDefinition {
  std::string id;
  std::string title;
  std::string summary;
  std::string description;
  std::string permission;
  int version = 1;
  std::vector<std::string> runsOn;
  std::vector<std::string> parameters;
  // Table key, then that table's column keys, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> columns;
  std::vector<std::string> sections;

  bool runsOnDevice() const;
  bool operator==(const ReportDefinition&) const = default;
};

struct ReportQuery {
  std::string from;  // first local day, "YYYY-MM-DD"
  std::string to;    // last local day, inclusive
  std::string series = "receipt";
  int notSeenHours = 24;

  bool isOneDay() const { return from == to; }
  std::string period() const;
  OrderedTexts asWords() const;
};

struct ReportColumn {
  std::string key;
  std::string label;
  ReportColumnType type = ReportColumnType::text;
  bool operator==(const ReportColumn&) const = default;
};

struct ReportCell {
  std::variant<std::monostate, std::int64_t, std::string> value;
  std::vector<std::string> eventIds;
  bool operator==(const ReportCell&) const = default;
};

struct ReportRow {
  std::string key;
  std::vector<ReportCell> cells;
  bool operator==(const ReportRow&) const = default;
};

// A row's cells moved into place: a braced list would copy every cell, with
// all the event ids it carries.
template <class... Cells>
std::vector<ReportCell> cellsOf(Cells&&... cells) {
  std::vector<ReportCell> out;
  out.reserve(sizeof...(cells));
  (out.push_back(std::forward<Cells>(cells)), ...);
  return out;
}

struct ReportTable {
  std::string key;
  std::string title;
  std::vector<ReportColumn> columns;
  std::vector<ReportRow> rows;
  std::optional<std::vector<ReportCell>> totals;
  std::string empty;
  bool operator==(const ReportTable&) const = default;
};

struct ReportFigure {
  std::string key;
  std::string label;
  std::int64_t value = 0;
  ReportColumnType type = ReportColumnType::count;
  std::vector<std::string> eventIds;
  std::string note;
  bool operator==(const ReportFigure&) const = default;
};

struct ReportException {
  std::string code;
  ReportSeverity severity = ReportSeverity::info;
  std::string title;
  std::string text;
  std::vector<std::string> eventIds;
  bool operator==(const ReportException&) const = default;
};

struct ReportResult {
  std::string name;
  std::string title;
  std::string description;
  OrderedTexts parameters;
  std::string period;
  std::vector<ReportTable> tables;
  std::vector<ReportFigure> figures;
  std::vector<ReportException> exceptions;
  std::vector<std::string> notes;
  Instant generated{};
  // The facility's offset from UTC that the result's times are written in.
  int utcOffsetMinutes = 0;

  // None without a table.
  const ReportTable* first() const;
  // The first table's rows, empty without a table.
  const std::vector<ReportRow>& rows() const;
  // The first table's totals; none without a table or a totals line.
  const std::optional<std::vector<ReportCell>>& totals() const;
};

struct BriefSection {
  std::string key;
  std::string title;
  std::vector<ReportFigure> figures;
  std::string covers;
  std::string refused;  // "" when the section is shown
};

// What the signed-in user may see of the brief, and the clause that says why
// not ("which your role does not carry") for each permission refused.
struct BriefAccess {
  bool operational = false;
  bool financial = false;
  std::string operationalReason;
  std::string financialReason;
  // Cases of a condition notified at once that are not notified yet.
  bool clinical = false;
};

struct DailyBrief {
  std::optional<std::string> refused;
  std::string day;
  std::vector<BriefSection> sections;
  std::vector<ReportException> attention;
  std::vector<std::string> notes;

  // The first figure of that key, section by section in order; none when no
  // section carries it.
  const ReportFigure* figure(std::string_view key) const;
};

// A running sum of kobo with price × quantity lines: each product and sum is
// checked, so an overflow fails as a StateError rather than wrapping.
std::int64_t addLineKobo(std::int64_t sumKobo, std::int64_t priceKobo, std::int64_t quantity);

// Every refusal of the report engine: one sentence for the user.
class ReportRefused : public Refused {
 public:
  explicit ReportRefused(const std::string& message) : Refused(message) {}
};

// "7 Mar 2026" of a text whose first ten characters are a real day; any other
// text unchanged.
std::string formatDay(std::string_view text);
// "7 Mar 2026, 2:05 PM" of an ISO-8601 stamp, in the facility's clock (its
// offset from UTC), as the screens write times; any other text unchanged.
std::string formatStamp(std::string_view text, int utcOffsetMinutes);
std::string formatStamp(Instant at, int utcOffsetMinutes);
// "UTC+01:00": the zone a result's times are written in, for a reader of the
// file who cannot ask the screen.
std::string zoneOf(int utcOffsetMinutes);
// "45 min", "2 h 15 min".
std::string formatMinutes(std::int64_t minutes);
// A full stamp in a datetime column is written in the facility's clock.
std::string formatCell(const ReportCell& cell, const ReportColumn& column, int utcOffsetMinutes);
std::string formatFigure(const ReportFigure& figure);

}  // namespace morvanta::reports
