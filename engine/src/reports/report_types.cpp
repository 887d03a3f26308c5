/*
 * Turns report values into the text people read, and answers small questions about queries,
 * results and briefs. formatCell() and formatFigure() choose the wording from the column or figure
 * type, and lead to the money, minutes, day and stamp writers. Text that does not read as a day or
 * stamp comes back as it was, so a badly stored value is shown and does not stop a report.
 */
#include "reports/report_types.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "clock/clock.h"
#include "core/format.h"
#include "core/money.h"
#include "visits/local_day.h"

namespace morvanta::inline reports {

namespace {

constexpr const char* kReportMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string dayInWords(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  // Months count from 1 and the array from 0, hence the minus one: March is 3 and reads entry 2.
  return std::to_string(static_cast<unsigned>(ymd.day())) + " " + kReportMonths[static_cast<unsigned>(ymd.month()) - 1] +
         " " + std::to_string(static_cast<int>(ymd.year()));
}

// There is no bounds check: the caller must know that `at` lies within the text, as
// startsAsStamp() does by testing the length first.
bool digitAt(std::string_view text, std::size_t at) { return text[at] >= '0' && text[at] <= '9'; }

// Four digits, "-", two digits, "-", two digits and "T": a full stamp rather
// than a text already written for people.
bool startsAsStamp(std::string_view text) {
  // Eleven characters are the ten of the day and the "T", the last position read below.
  if (text.size() < 11) return false;
  for (std::size_t at : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!digitAt(text, at)) return false;
  }
  return text[4] == '-' && text[7] == '-' && text[10] == 'T';
}

// A whole number as the column or figure type writes it.
std::string numberInWords(std::int64_t value, ReportColumnType type) {
  if (type == ReportColumnType::money) return formatNaira(value);
  if (type == ReportColumnType::minutes) return formatMinutes(value);
  return std::to_string(value);
}

}  // namespace

bool isNumeric(ReportColumnType type) {
  return type == ReportColumnType::money || type == ReportColumnType::count || type == ReportColumnType::minutes;
}

bool ReportDefinition::runsOnDevice() const { return std::ranges::find(runsOn, "device") != runsOn.end(); }

std::string ReportQuery::period() const {
  if (isOneDay()) return formatDay(from);
  return formatDay(from) + " to " + formatDay(to);
}

OrderedTexts ReportQuery::asWords() const {
  if (isOneDay()) return {{"Day", formatDay(from)}};
  return {{"From", formatDay(from)}, {"To", formatDay(to)}};
}

const ReportTable* ReportResult::first() const { return tables.empty() ? nullptr : &tables.front(); }

const std::vector<ReportRow>& ReportResult::rows() const {
  // The function returns a reference, so the empty list has to outlive the call; a local one would
  // dangle.
  static const std::vector<ReportRow> kNoRows;
  return tables.empty() ? kNoRows : tables.front().rows;
}

const std::optional<std::vector<ReportCell>>& ReportResult::totals() const {
  static const std::optional<std::vector<ReportCell>> kNoTotals;
  return tables.empty() ? kNoTotals : tables.front().totals;
}

const ReportFigure* DailyBrief::figure(std::string_view key) const {
  for (const BriefSection& section : sections) {
    for (const ReportFigure& f : section.figures) {
      if (f.key == key) return &f;
    }
  }
  return nullptr;
}

std::string formatDay(std::string_view text) {
  if (text.size() < 10) return std::string(text);
  // Whatever follows the day is dropped: "2026-03-07T14:05:00Z" gives "7 Mar 2026", the day as
  // written, with no offset applied.
  const std::optional<std::chrono::sys_days> day = parseDay(text.substr(0, 10));
  return day ? dayInWords(*day) : std::string(text);
}

std::string formatStamp(std::string_view text, int utcOffsetMinutes) {
  Instant at;
  try {
    at = parseTime(text);
  } catch (const std::exception&) {
    return std::string(text);
  }
  return formatStamp(at, utcOffsetMinutes);
}

std::string formatStamp(Instant at, int utcOffsetMinutes) {
  // The offset goes on before the day is cut off, so the date is the local one: 23:30 UTC on 7
  // March at +60 is 00:30 on 8 March. Flooring keeps `sinceMidnight` from going negative, for
  // times before 1970 too.
  const Instant local = at + std::chrono::minutes(utcOffsetMinutes);
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const auto sinceMidnight = std::chrono::duration_cast<std::chrono::minutes>(local - day).count();
  const int hour = static_cast<int>(sinceMidnight / 60), minute = static_cast<int>(sinceMidnight % 60);
  return dayInWords(day) + ", " + clockOf(hour, minute);
}

std::string zoneOf(int utcOffsetMinutes) {
  // The sign is written apart because division and remainder of a negative number would both be
  // negative: -90 gives 90, then "UTC-01:30".
  const int whole = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, "UTC%c%02d:%02d", utcOffsetMinutes < 0 ? '-' : '+', whole / 60, whole % 60);
  return zone;
}

std::string formatMinutes(std::int64_t minutes) {
  // 59 gives "59 min", 60 gives "1 h 00 min" and 125 gives "2 h 05 min". A negative value also
  // ends here, as "-5 min".
  if (minutes < 60) return std::to_string(minutes) + " min";
  const std::int64_t rest = minutes % 60;
  return std::to_string(minutes / 60) + " h " + (rest < 10 ? "0" : "") + std::to_string(rest) + " min";
}

std::string formatCell(const ReportCell& cell, const ReportColumn& column, int utcOffsetMinutes) {
  if (std::holds_alternative<std::monostate>(cell.value)) return "";
  if (const auto* number = std::get_if<std::int64_t>(&cell.value)) return numberInWords(*number, column.type);
  // Empty and number were dealt with above, so text is the only kind left. A number is written by
  // its column's type even in a date column.
  const std::string& text = std::get<std::string>(cell.value);
  if (column.type == ReportColumnType::date) return formatDay(text);
  if (column.type == ReportColumnType::datetime && startsAsStamp(text)) return formatStamp(text, utcOffsetMinutes);
  return text;
}

std::int64_t addLineKobo(std::int64_t sumKobo, std::int64_t priceKobo, std::int64_t quantity) {
  return addAmounts(sumKobo, multiplyAmount(priceKobo, quantity));
}

std::string formatFigure(const ReportFigure& figure) { return numberInWords(figure.value, figure.type); }

}  // namespace morvanta::reports
