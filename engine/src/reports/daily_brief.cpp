// The daily brief: today's reports run one after another over the one day,
// their figures gathered into sections and their exceptions into one list,
// what must be acted on first.
#include <algorithm>

#include "reports/report_engine.h"
#include "visits/local_day.h"

namespace morvanta {

namespace {

void appendFigures(BriefSection& section, const ReportResult& result) {
  section.figures.insert(section.figures.end(), result.figures.begin(), result.figures.end());
}

void appendExceptions(std::vector<ReportException>& to, const std::vector<ReportException>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

DailyBrief ReportEngine::dailyBrief(const BriefAccess& access) {
  // The day is taken once: every report of the brief covers the same one.
  const std::string today = localDayOf(now_(), utcOffsetMinutes_);
  DailyBrief brief;
  brief.day = formatDay(today);
  if (!access.operational) {
    brief.refused = "The daily brief needs reports.operational, " + access.operationalReason + ".";
    return brief;
  }
  ReportQuery query;
  query.from = today;
  query.to = today;
  query.series = "receipt";
  query.notSeenHours = 24;
  const auto runReport = [&](std::string_view id, Operation operation) {
    return (this->*operation)(definition(id), query);
  };

  BriefSection patients{"patients", "Patients", {}, "", ""};
  BriefSection money{"money", "Money", {}, "", ""};
  BriefSection continuity{"continuity", "Receipts and balances", {}, "", ""};
  BriefSection devicesSection{"devices", "Devices and sync", {}, "", ""};

  appendFigures(patients, runReport("new-patients", &ReportEngine::newPatients));
  const ReportResult visits = runReport("visits-by-type", &ReportEngine::visitsByType);
  appendFigures(patients, visits);

  std::vector<ReportException> attention;
  if (access.financial) {
    appendFigures(money, runReport("revenue-by-service-line", &ReportEngine::revenue));
    const ReportResult cashResult = runReport("cash-collected-vs-banked", &ReportEngine::cash);
    appendFigures(money, cashResult);
    const ReportResult numbers = runReport("receipt-continuity", &ReportEngine::continuity);
    appendFigures(continuity, numbers);
    appendFigures(continuity, runReport("outstanding-balances", &ReportEngine::outstanding));
    continuity.covers =
        "Every number this device holds and every balance still owed, not only today: a gap, a void and an unpaid "
        "bill have no date.";
    appendExceptions(attention, numbers.exceptions);
    appendExceptions(attention, cashResult.exceptions);
    appendExceptions(attention, discountExceptions());
  } else {
    money.refused = "Revenue and cash need reports.financial, " + access.financialReason + ".";
    continuity.refused =
        "Receipt continuity and outstanding balances need reports.financial, " + access.financialReason + ".";
  }
  const ReportResult devicesResult = runReport("devices-and-sync", &ReportEngine::devices);
  appendFigures(devicesSection, devicesResult);
  appendExceptions(attention, visits.exceptions);
  if (access.clinical) appendExceptions(attention, runReport("idsr-weekly-summary", &ReportEngine::idsrWeekly).exceptions);
  appendExceptions(attention, devicesResult.exceptions);
  // Critical first, then high, then info; gathering order within each.
  std::ranges::stable_sort(attention, {}, &ReportException::severity);

  brief.sections = {std::move(patients), std::move(money), std::move(continuity), std::move(devicesSection)};
  brief.attention = std::move(attention);
  brief.notes.push_back("Figures cover " + brief.day +
                        " in the facility's clock, counted by when each record reached the hospital rather than by "
                        "a machine's own clock.");
  if (!access.financial) {
    brief.notes.push_back("The financial sections are not shown: they need reports.financial, " +
                          access.financialReason + ".");
  }
  return brief;
}

}  // namespace morvanta
