#pragma once

// The reports screens' one way into the report engine. It holds nothing but
// the host: every call finds the engine at the moment it is made, so the
// model serves across the database closing and opening again. `changed` is
// the host's notices, one per engine step.
#include <QObject>

#include <filesystem>
#include <string>
#include <vector>

#include "core/task.h"
#include "engine_link/host_changes.h"
#include "features/reports/reports_error.h"
#include "host/engine_host.h"
#include "reports/report_engine.h"
#include "shell/drill_down.h"

namespace morvanta::inline reports {

class EngineReportsModel : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kNoEvents =
      "No events behind this figure on this device. A station holds a rolling ninety days; the hub and the portal "
      "hold everything.";

  explicit EngineReportsModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineReportsModel() override;
  EngineReportsModel(const EngineReportsModel&) = delete;
  EngineReportsModel& operator=(const EngineReportsModel&) = delete;

  EngineHost& host() { return host_; }

  // Empty while the database is closed.
  std::vector<ReportDefinition> definitions();
  // These refuse first while the database is closed.
  ReportResult run(const std::string& reportId, const ReportQuery& query);
  DailyBrief dailyBrief(const BriefAccess& access);
  // The same brief read on the engine's background connection, off the
  // window's thread; where the engine has none, one report to a turn of the
  // loop it runs on, so that no turn waits for the whole brief. A refusal is
  // the outcome's error, as runReport() gives it.
  Task<ReportsOutcome<DailyBrief>> dailyBriefInTurns(BriefAccess access);
  // A report run as run() runs it, on the engine's background connection
  // where there is one; a refusal is the outcome's error.
  Task<ReportsOutcome<ReportResult>> runOffThread(std::string reportId, ReportQuery query);
  DrillDown drill(const std::string& title, const std::vector<std::string>& eventIds);
  // Today's local day; at an offset of 60 while the database is closed.
  std::string today() const;
  // Writes the result as CSV into the Downloads folder, named by its id and
  // the corrected time; the full path written.
  std::filesystem::path exportCsv(const ReportResult& result);
  static std::string csvCell(const std::string& text);

 signals:
  void changed();

 private:
  ReportEngine* engine() const { return host_.services().reports.get(); }
  ReportEngine& engineOrRefuse() const;
  Task<DailyBrief> briefInTurns(BriefAccess access);
  Task<DailyBrief> briefStepped(BriefAccess access);
  Task<ReportResult> reportTask(std::string reportId, ReportQuery query);
  Task<ReportResult> runHere(std::string reportId, ReportQuery query);

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::reports
