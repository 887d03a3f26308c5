/*
 * Answers the reports screens' calls from the host's report engine, looked up afresh for each
 * call. Direct calls run on the caller's thread and throw a refusal while the database is closed.
 * The task forms choose between the background connection and the window's own loop, and
 * runCaughtTask() with reportsErrorOf turns their refusals into an outcome's error. Drill-downs,
 * the local day and the CSV export use the host's clock and event lines beside the engine.
 */
#include "features/reports/engine_reports_model.h"

#include <optional>

#include "clock/clock.h"
#include "core/csv.h"
#include "core/yield_to_loop.h"
#include "engine_link/background_read.h"
#include "features/billing/engine_billing_model.h"
#include "features/patients/engine_patients_model.h"
#include "reports/daily_brief_steps.h"
#include "reports/report_reader.h"
#include "reports/report_csv.h"
#include "support/file_dialogs.h"
#include "support/saved_file.h"
#include "shell/event_lines.h"
#include "visits/local_day.h"

namespace morvanta::inline reports {

EngineReportsModel::EngineReportsModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineReportsModel::~EngineReportsModel() = default;

ReportEngine& EngineReportsModel::engineOrRefuse() const {
  // Callers can use the reference without a check, but only until they next give up the thread: a
  // closing database takes the engine away.
  if (!engine()) throw ReportRefused(kDatabaseClosedSentence);
  return *engine();
}

std::vector<ReportDefinition> EngineReportsModel::definitions() {
  return engine() ? engine()->definitions() : std::vector<ReportDefinition>{};
}

ReportResult EngineReportsModel::run(const std::string& reportId, const ReportQuery& query) {
  return engineOrRefuse().run(reportId, query);
}

DailyBrief EngineReportsModel::dailyBrief(const BriefAccess& access) { return engineOrRefuse().dailyBrief(access); }

// Not coroutines: each gives the task to await, on the background connection
// where there is one.
Task<DailyBrief> EngineReportsModel::briefInTurns(BriefAccess access) {
  ReportEngine* here = engine();
  BackgroundReads* reads = host_.services().reads.get();
  // A closed database takes this way as well, so that the refusal is thrown inside the stepped
  // task and reaches the outcome like any other.
  if (!here || !reads) return briefStepped(std::move(access));
  // Taken here, before the read is handed over, and captured by value with `access`: the closure
  // runs later on another connection and must not reach back to this engine. It builds its own
  // reader on the database it is given.
  const ReportGround ground = here->ground();
  return background_detail::whileAsked(reads->read<DailyBrief>([ground, access](EngineDatabase& db) {
    ReportReader reader(db, ground);
    return reader.engine().dailyBrief(access);
  }), background_detail::Asked{});
}

Task<ReportResult> EngineReportsModel::reportTask(std::string reportId, ReportQuery query) {
  ReportEngine* here = engine();
  BackgroundReads* reads = host_.services().reads.get();
  if (!here || !reads) return runHere(std::move(reportId), std::move(query));
  const ReportGround ground = here->ground();
  return background_detail::whileAsked(reads->read<ReportResult>([ground, reportId, query](EngineDatabase& db) {
    ReportReader reader(db, ground);
    return reader.engine().run(reportId, query);
  }), background_detail::Asked{});
}

Task<ReportResult> EngineReportsModel::runHere(std::string reportId, ReportQuery query) {
  // Being a coroutine, this throws its refusal within the task and not while reportTask() is still
  // choosing one. The parameters are taken by value so they live in the coroutine's frame.
  co_return engineOrRefuse().run(reportId, query);
}

Task<DailyBrief> EngineReportsModel::briefStepped(BriefAccess access) {
  // The engine is found again at each turn: the database may have closed, or
  // opened again, in between; a brief begun on another engine starts over.
  ReportEngine* at = &engineOrRefuse();
  // Held in an optional so that the steps can be rebuilt in place when the engine turns out to be
  // another one.
  std::optional<DailyBriefSteps> steps(std::in_place, *at, access);
  while (steps->step(*at)) {
    co_await yieldToLoop();
    // Looked up after the yield, never carried across it. If the database closed meanwhile this
    // throws, and the partly built brief is given up.
    ReportEngine& now = engineOrRefuse();
    if (&now != at) {
      // Results gathered from the former engine are discarded, so one brief never mixes two
      // engines' figures.
      at = &now;
      steps.emplace(now, access);
    }
  }
  co_return steps->take();
}

Task<ReportsOutcome<DailyBrief>> EngineReportsModel::dailyBriefInTurns(BriefAccess access) {
  co_return co_await runCaughtTask<ReportsOutcome<DailyBrief>>(briefInTurns(std::move(access)), reportsErrorOf);
}

Task<ReportsOutcome<ReportResult>> EngineReportsModel::runOffThread(std::string reportId, ReportQuery query) {
  return runCaughtTask<ReportsOutcome<ReportResult>>(reportTask(std::move(reportId), std::move(query)),
                                                     reportsErrorOf);
}

DrillDown EngineReportsModel::drill(const std::string& title, const std::vector<std::string>& eventIds) {
  const std::vector<EventEnvelope> events = engineOrRefuse().eventsBehind(eventIds);
  // The explanation counts the events found, not the ids asked for.
  DrillDown out{title, drillEventsExplanation(events.size()), {}, kNoEvents};
  EventLines lines = eventLinesOf(host_);
  for (const EventEnvelope& e : events) out.entries.push_back(lines.entryOf(e));
  return out;
}

std::string EngineReportsModel::today() const {
  // The offset decides the day: at 60 minutes, 23:30 UTC already belongs to the next local day.
  return localDayOf(host_.clock().correctedNow(), engine() ? engine()->utcOffsetMinutes() : 60);
}

std::filesystem::path EngineReportsModel::exportCsv(const ReportResult& result) {
  const std::string stamp = EnginePatientsModel::exportStamp(host_.clock().correctedNow());
  const std::filesystem::path path = downloadsDirectory() / (result.name + "-" + stamp + ".csv");
  saveWholeFile(path, csvText(reportAsCsv(result)));
  return path;
}

// The qualified name is needed: a bare csvCell would find this member first and call itself
// without end.
std::string EngineReportsModel::csvCell(const std::string& text) { return morvanta::csvCell(text); }

}  // namespace morvanta::reports
