// The daily brief: today's reports run one after another over the one day,
// their figures gathered into sections and their exceptions into one list,
// what must be acted on first.
#include <algorithm>
#include <iterator>

#include "reports/daily_brief_steps.h"
#include "visits/local_day.h"

namespace morvanta::inline reports {

namespace {

// The figures are moved: a figure can carry the ids of tens of thousands of
// events.
void appendFigures(BriefSection& section, ReportResult& result) {
  // Both ranges are appended at the end, so a section fed by two reports lists their figures in
  // the order the steps ran.
  section.figures.insert(section.figures.end(), std::make_move_iterator(result.figures.begin()),
                         std::make_move_iterator(result.figures.end()));
}

void appendExceptions(std::vector<ReportException>& to, const std::vector<ReportException>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Only queues the work: no report runs here, and the engine is read just for its time and offset.
// The queued steps capture this object and refer to its sections and exception lists, so they are
// valid only while it stays where it was built.
DailyBriefSteps::DailyBriefSteps(const ReportEngine& engine, const BriefAccess& access) : access_(access) {
  // The day is taken once: every report of the brief covers the same one.
  const std::string today = localDayOf(engine.now(), engine.utcOffsetMinutes());
  brief_.day = formatDay(today);
  // With steps_ left empty, the first step() returns false and take() hands back a brief holding
  // just the day and this refusal.
  if (!access.operational) {
    brief_.refused = "The daily brief needs reports.operational, " + access.operationalReason + ".";
    return;
  }
  query_.from = today;
  query_.to = today;
  query_.series = "receipt";
  // Read by the devices report, which counts whole hours: an approved device last heard 23 h 59
  // min ago counts as 23 and is not listed, one at 24 h is.
  query_.notSeenHours = 24;
  // The returned step reads query_ through this when it runs, so the query must not change once
  // stepping begins. The id is kept as a view, which holds because the callers pass string
  // literals.
  const auto report = [this](std::string_view id, Operation operation) {
    return [this, id, operation](ReportEngine& e) { return (e.*operation)(e.definition(id), query_); };
  };
  const auto figuresOf = [report](BriefSection& section, std::string_view id, Operation operation,
                                  std::vector<ReportException>* exceptions) {
    // The section is held by reference and the list by pointer, so both must be members. A null
    // list means that the report's exceptions are dropped.
    return [&section, run = report(id, operation), exceptions](ReportEngine& e) {
      ReportResult result = run(e);
      appendFigures(section, result);
      if (exceptions) *exceptions = std::move(result.exceptions);
    };
  };
  steps_.push_back(figuresOf(patients_, "new-patients", &ReportEngine::newPatients, nullptr));
  steps_.push_back(figuresOf(patients_, "visits-by-type", &ReportEngine::visitsByType, &visitsExceptions_));
  if (access.financial) {
    steps_.push_back(figuresOf(money_, "revenue-by-service-line", &ReportEngine::revenue, nullptr));
    steps_.push_back(figuresOf(money_, "cash-collected-vs-banked", &ReportEngine::cash, &cashExceptions_));
    steps_.push_back(figuresOf(continuity_, "receipt-continuity", &ReportEngine::continuity, &numbersExceptions_));
    steps_.push_back(figuresOf(continuity_, "outstanding-balances", &ReportEngine::outstandingFigures, nullptr));
    // Yields exceptions alone, so it bypasses figuresOf and adds nothing to a section.
    steps_.push_back([this](ReportEngine& e) { discountExceptions_ = e.discountExceptions(); });
    continuity_.covers =
        "Every number this device holds and every balance still owed, not only today: a gap, a void and an unpaid "
        "bill have no date.";
  } else {
    money_.refused = "Revenue and cash need reports.financial, " + access.financialReason + ".";
    continuity_.refused =
        "Receipt continuity and outstanding balances need reports.financial, " + access.financialReason + ".";
  }
  steps_.push_back(figuresOf(devices_, "devices-and-sync", &ReportEngine::devices, &devicesExceptions_));
  // Only the exceptions of this report are kept; its figures reach no section. Without clinical
  // access the list stays empty and adds nothing to the attention list.
  if (access.clinical) {
    const auto idsr = report("idsr-weekly-summary", &ReportEngine::idsrWeekly);
    steps_.push_back([this, idsr](ReportEngine& e) { idsrExceptions_ = idsr(e).exceptions; });
  }
}

// With financial and clinical access nine steps are queued: eight calls return true and the ninth,
// having run the last report, returns false.
bool DailyBriefSteps::step(ReportEngine& engine) {
  if (next_ == steps_.size()) return false;
  steps_[next_](engine);
  // Advanced only after the step returns. If a report throws, the next call runs the same one
  // again, and its figures are not doubled since they are appended after the run.
  ++next_;
  return next_ < steps_.size();
}

DailyBrief DailyBriefSteps::take() {
  DailyBrief brief = std::move(brief_);
  if (brief.refused) return brief;
  std::vector<ReportException> attention;
  // This order breaks ties in the stable sort below. For example, patients who left unseen and
  // events waiting to leave are both high, so the former come first; devices not seen are info and
  // follow both.
  for (std::vector<ReportException>* from : {&numbersExceptions_, &cashExceptions_, &discountExceptions_,
                                             &visitsExceptions_, &idsrExceptions_, &devicesExceptions_}) {
    appendExceptions(attention, *from);
  }
  // Critical first, then high, then info; gathering order within each.
  std::ranges::stable_sort(attention, {}, &ReportException::severity);

  // Moved one by one: a list in braces would copy each section.
  brief.sections.clear();
  brief.sections.reserve(4);
  for (BriefSection* section : {&patients_, &money_, &continuity_, &devices_}) {
    brief.sections.push_back(std::move(*section));
  }
  brief.attention = std::move(attention);
  brief.notes.push_back("Figures cover " + brief.day +
                        " in the facility's clock, counted by when each record reached the hospital rather than by "
                        "a machine's own clock.");
  // Uses the copy of the access made at construction, as the caller's object may be gone by now.
  if (!access_.financial) {
    brief.notes.push_back("The financial sections are not shown: they need reports.financial, " +
                          access_.financialReason + ".");
  }
  return brief;
}

DailyBrief ReportEngine::dailyBrief(const BriefAccess& access) {
  DailyBriefSteps steps(*this, access);
  while (steps.step(*this)) {
  }
  return steps.take();
}

}  // namespace morvanta::reports
