#pragma once

// What the dashboard shows, free of the UI toolkit: the five figures of the
// day, the things that need attention on this device and the health rows,
// built from the host's state on every call; and the screen's own layout
// rules and texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/effective_permissions.h"
#include "core/types.h"
#include "host/facility_branding.h"
#include "host/host_environment.h"
#include "lab/lab_service.h"
#include "maternity/labour_state.h"
#include "maternity/maternity_service.h"
#include "radiology/radiology_service.h"
#include "registers/register_service.h"
#include "sync/peer_directory.h"
#include "sync/sync_log.h"
#include "update/updater.h"
#include "wards/ward_service.h"

namespace morvanta {

class EngineDatabase;
class EngineHost;

// Icons by meaning; the screen picks the glyphs.
enum class FigureIcon { people, payments, flask, medication, bed };

struct KpiTile {
  std::string id;
  std::string label;
  FigureIcon icon;
  Argb colour;
  std::optional<std::string> value;
  std::optional<std::string> caption;
  bool operator==(const KpiTile&) const = default;
};

enum class ExceptionSeverity { critical, high, info };

struct ShellException {
  ExceptionSeverity severity;
  std::string title;
  std::string detail;
  std::string id;  // the drill id a tap hands to the shell
  std::optional<Instant> time;
  bool operator==(const ShellException&) const = default;
};

enum class HealthStatus { ok, warning, critical, muted };

struct HealthRow {
  std::string label;
  HealthStatus status;
  std::string text;
  std::string id;
  bool operator==(const HealthRow&) const = default;
};

struct DashboardData {
  std::vector<KpiTile> figures;
  std::vector<ShellException> exceptions;
  std::vector<HealthRow> health;
};

// A woman in labour whose examinations have crossed a line, or whose latest
// fetal heart is outside its band.
struct LabourAlarm {
  std::string patientName;
  std::optional<std::string> hospitalNumber;
  LabourState state;
  std::optional<Instant> examinedAt;  // the latest examination
  bool operator==(const LabourAlarm&) const = default;
};

// The counts the laboratory, pharmacy and wards refreshes leave behind; none
// until a refresh of that module has answered on this run of the app.
struct DashboardCounts {
  std::optional<std::int64_t> releasedToday;
  std::optional<std::int64_t> dispensedToday;
  std::optional<std::int64_t> openAdmissions;
  std::vector<CriticalAlert> labAlerts;
  std::vector<ImagingCritical> imagingAlerts;
  std::vector<IdsrTask> idsrTasks;
  std::vector<AdmissionItem> overdueAdmissions;
  std::vector<LabourAlarm> labourAlarms;
};

// What the laboratory refresh keeps between calls of the dashboard: the
// released count, the unacknowledged critical results and imaging findings,
// and the IDSR tasks.
struct LabDashboardCache {
  std::optional<std::int64_t> releasedToday;
  std::vector<CriticalAlert> alerts;
  std::vector<ImagingCritical> imagingAlerts;
  std::vector<IdsrTask> idsrTasks;
  bool running = false;

  // Reads the laboratory, and radiology and the registers when the device
  // has them, once and keeps what it read; true when the figure, the number
  // of either department's alerts or of those waiting 30 minutes or more, or
  // the number of IDSR tasks changed. A failing read keeps the last values
  // and reports no change.
  bool refresh(LabService& lab, RadiologyService* radiology = nullptr, RegisterService* registers = nullptr);
};

// What the wards refresh keeps between calls: the open admissions' count
// and those overdue for a clinician's review.
struct WardsDashboardCache {
  std::optional<std::int64_t> openAdmissions;
  std::vector<AdmissionItem> overdue;

  // Reads the open admissions once; true when either number changed. A
  // failing read keeps the last values and reports no change.
  bool refresh(WardService& wards);
};

// What the maternity refresh keeps between calls: the labours that need a
// look.
struct MaternityDashboardCache {
  std::vector<LabourAlarm> alarms;

  // Reads the women in labour and their examinations once; true when the
  // alarms changed. A failing read keeps the last ones and reports no
  // change.
  bool refresh(MaternityService& maternity);
};

// One row per labour alarm, for those who keep the labour records: critical
// past the action line, high otherwise.
std::vector<ShellException> labourExceptions(const std::vector<LabourAlarm>& alarms,
                                             const EffectivePermissions& permissions);

// One high row per overdue admission, for those who may see the bed board.
std::vector<ShellException> wardExceptions(const std::vector<AdmissionItem>& overdue,
                                           const EffectivePermissions& permissions);

// An alert has waited long enough to show to everyone who works the list.
inline constexpr std::int64_t kAlertEscalationMinutes = 30;

// One critical row per alert the signed-in member may see: at once for those
// who acknowledge critical results, from 30 minutes for those who work the
// laboratory's list.
std::vector<ShellException> labExceptions(const std::vector<CriticalAlert>& alerts,
                                          const EffectivePermissions& permissions);
// The same for critical imaging findings, from 30 minutes for those who
// work radiology's list.
std::vector<ShellException> imagingExceptions(const std::vector<ImagingCritical>& alerts,
                                              const EffectivePermissions& permissions);

// One critical row per IDSR task, for those who may notify cases or view
// the registers.
std::vector<ShellException> idsrExceptions(const std::vector<IdsrTask>& tasks, const EffectivePermissions& permissions);

// The five figures as constants: the laboratory, pharmacy and wards ones
// read "—" with the sentence of where they are counted.
const std::vector<KpiTile>& dashboardFigureConstants();
// The constants with each known count in place of its "—".
std::vector<KpiTile> dashboardFigures(const DashboardCounts& counts);
// The label of the figure with that id; none for any other id.
std::optional<std::string> figureLabelOf(std::string_view id);

// The host's state that the exceptions and health rows are made of.
struct DashboardState {
  Instant now{};
  bool databaseOpen = false;
  std::int64_t eventCount = 0;
  std::optional<Staleness> staleness;
  std::int64_t outboxDepth = 0;
  std::optional<Instant> oldestPendingAt;
  std::vector<Peer> peers;
  std::optional<std::string> deviceId;
  std::optional<UpdateOutcome> updateOutcome;
  std::optional<Instant> lastUpdateCheckAt;
  std::string updateLine;
  std::optional<Instant> leaseExpiry;
  // Whether the hub failover exists (the engine is open), whether this device
  // acts as hub and its epoch, and the device id of the hub heard.
  bool lan = false;
  bool actingHub = false;
  std::int64_t hubEpoch = 0;
  std::optional<std::string> heardHub;
  std::optional<DiskSpace> disk;
  EffectivePermissions permissions = EffectivePermissions::none();
};

// Read from the host now; the sync state comes from the indexed sync log and
// the host's own counts, never from the event log.
DashboardState dashboardStateOf(EngineHost& host);

std::vector<ShellException> dashboardExceptions(const DashboardState& state);
std::vector<HealthRow> healthRows(const DashboardState& state);
DashboardData dashboardData(const DashboardState& state, const DashboardCounts& counts);

// --- The screen's own rules ---

// What the daily brief last reported: visits and revenue of today.
struct DayFigures {
  std::int64_t visits = 0;
  std::int64_t revenueKobo = 0;
  bool operator==(const DayFigures&) const = default;
};
// The day's figures as the daily brief counts them, read from this device's
// tables for [start, end): visits opened and not cancelled, and the open
// charges raised less their authorised discounts.
DayFigures dayFiguresOf(EngineDatabase& db, const std::string& start, const std::string& end);
// The figures with the two day figures filled in once the brief has reported.
std::vector<KpiTile> withDayFigures(std::vector<KpiTile> figures, const std::optional<DayFigures>& day);

// A figure card's texts: the value ("0", shown grey, without one) and the
// caption ("no data yet" when the figure has neither value nor caption).
struct FigureCardText {
  std::string value;
  bool valueMuted;
  std::string caption;
  bool operator==(const FigureCardText&) const = default;
};
FigureCardText figureCardText(const KpiTile& tile);

inline constexpr int kDashboardGap = 16;
// 5 columns from 1100 logical pixels, 3 from 700, else 2.
int figureColumns(int width);
// (width − 16 × (columns − 1)) / columns.
int figureTileWidth(int width);
// The exceptions and health panels sit side by side from 900 pixels.
bool panelsSideBySide(int width);

// "Here is today's overview of <facility>."; "Your facility" without a name.
std::string overviewLine(std::string_view facilityName);
// The quote card's text between straight double quotes; none without a quote.
std::optional<std::string> quoteCardText(const std::optional<std::string>& quote);
// The facility's UTC offset in minutes from its settings; 60 when absent or
// not a whole number of minutes within a day.
int facilityUtcOffsetMinutes(const Json& settings);

}  // namespace morvanta
