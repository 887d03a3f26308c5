#pragma once

// The daily brief read a report at a time, for a reader that gives its loop
// a turn between them. The day is taken when the steps are made: every
// report covers that one day, however late the last one runs.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "reports/report_engine.h"

namespace morvanta::inline reports {

class DailyBriefSteps {
 public:
  DailyBriefSteps(const ReportEngine& engine, const BriefAccess& access);
  // Each step holds its place in these steps.
  DailyBriefSteps(const DailyBriefSteps&) = delete;
  DailyBriefSteps& operator=(const DailyBriefSteps&) = delete;

  // Runs the brief's next report on the engine; false once none is left.
  // A report's refusal or failure raises, as dailyBrief() does.
  bool step(ReportEngine& engine);
  // The brief, once step() has returned false.
  DailyBrief take();

 private:
  using Step = std::function<void(ReportEngine&)>;
  using Operation = ReportResult (ReportEngine::*)(const ReportDefinition&, const ReportQuery&);

  BriefAccess access_;
  ReportQuery query_;
  DailyBrief brief_;
  BriefSection patients_{"patients", "Patients", {}, "", ""};
  BriefSection money_{"money", "Money", {}, "", ""};
  BriefSection continuity_{"continuity", "Receipts and balances", {}, "", ""};
  BriefSection devices_{"devices", "Devices and sync", {}, "", ""};
  // The exceptions of each report, gathered in this order at the end.
  std::vector<ReportException> numbersExceptions_;
  std::vector<ReportException> cashExceptions_;
  std::vector<ReportException> discountExceptions_;
  std::vector<ReportException> visitsExceptions_;
  std::vector<ReportException> idsrExceptions_;
  std::vector<ReportException> devicesExceptions_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

}  // namespace morvanta::reports
