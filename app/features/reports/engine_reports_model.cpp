#include "features/reports/engine_reports_model.h"

#include "clock/clock.h"
#include "core/csv.h"
#include "features/billing/engine_billing_model.h"
#include "features/patients/engine_patients_model.h"
#include "reports/report_csv.h"
#include "support/file_dialogs.h"
#include "support/saved_file.h"
#include "shell/event_lines.h"
#include "visits/local_day.h"

namespace morvanta {

EngineReportsModel::EngineReportsModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineReportsModel::~EngineReportsModel() = default;

ReportEngine& EngineReportsModel::engineOrRefuse() const {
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

DrillDown EngineReportsModel::drill(const std::string& title, const std::vector<std::string>& eventIds) {
  const std::vector<EventEnvelope> events = engineOrRefuse().eventsBehind(eventIds);
  DrillDown out{title, drillEventsExplanation(events.size()), {}, kNoEvents};
  EventLines lines = eventLinesOf(host_);
  for (const EventEnvelope& e : events) out.entries.push_back(lines.entryOf(e));
  return out;
}

std::string EngineReportsModel::today() const {
  return localDayOf(host_.clock().correctedNow(), engine() ? engine()->utcOffsetMinutes() : 60);
}

std::filesystem::path EngineReportsModel::exportCsv(const ReportResult& result) {
  const std::string stamp = EnginePatientsModel::exportStamp(host_.clock().correctedNow());
  const std::filesystem::path path = downloadsDirectory() / (result.name + "-" + stamp + ".csv");
  saveWholeFile(path, csvText(reportAsCsv(result)));
  return path;
}

std::string EngineReportsModel::csvCell(const std::string& text) { return morvanta::csvCell(text); }

}  // namespace morvanta
