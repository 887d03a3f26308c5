#pragma once

// What the reception screens show, as plain decisions free of the toolkit:
// status words and colours, waits in words, the triage readings as typed,
// the drill-down lines, and the queue table's tabs, search and row actions.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/effective_permissions.h"
#include "clock/clock.h"
#include "core/json.h"
#include "events/event_envelope.h"
#include "host/facility_branding.h"
#include "registry/patient_summary.h"
#include "shell/drill_down.h"
#include "shell/event_lines.h"
#include "visits/queue_department.h"
#include "visits/triage.h"
#include "visits/visit_service.h"
#include "visits/visit_vocabulary.h"
#include "visits/vital_signs.h"
#include "theming/colours.h"

namespace morvanta::inline reception {

Argb queueStatusColour(std::string_view status);
Argb appointmentStatusColour(std::string_view status);
Argb triageCategoryColour(TriageCategory category);

// The first department with the code; the code itself when none has it.
std::string departmentName(const std::vector<QueueDepartment>& departments, std::string_view code);
// "under a minute", "1 min", "59 mins", "1 hr", "2 hrs 5 mins".
std::string formatWait(Duration wait);
// None without a row, or for a placeholder (no registration time).
std::optional<PatientSummary> summaryOf(const std::optional<Patient>& row);
// Only the JSON boolean true turns triage on.
bool triageEnabledIn(const Json& settings);

// The local calendar day of the facility at the time, for ages.
std::chrono::year_month_day facilityDay(Instant at, const Json& settings);

// --- Triage readings ---

struct TriageReading {
  const char* key;
  const char* label;
  bool decimal;
};
// The eight readings in the order the dialog shows them.
const std::vector<TriageReading>& triageReadings();
// A decimal as typed, in tenths, halves away from zero; read from the
// digits, never through a floating-point value.
std::optional<std::int64_t> tenthsReading(std::string_view typed);
// The readings by key into their units; what cannot be read is not given.
VitalSigns vitalsFrom(const std::map<std::string, std::string>& typed);
// "Age unknown: adult ranges apply.", "12 years: paediatric ranges apply."
std::string triageAgeLine(std::optional<std::int64_t> ageYears);

// --- Drill-downs ---

// Each event a line in words, by the lines' lookups.
DrillDown historyDrill(const std::string& title, const std::vector<EventEnvelope>& events, EventLines& lines);
DrillDown figureDrill(const std::string& title, const ReceptionFigure& figure,
                      const std::vector<EventEnvelope>& events, EventLines& lines);

// --- The queue table ---

enum class QueueTab { all, waiting, inConsultation, seen };
struct QueueTabInfo {
  QueueTab tab;
  const char* name;  // "all", "waiting", "inConsultation", "seen"
  const char* label;
};
const std::vector<QueueTabInfo>& queueTabs();
bool tabIncludes(QueueTab tab, std::string_view status);
// The trimmed, lower-cased search over name, hospital number, ticket and
// department code.
bool queueRowMatches(const QueueRow& row, std::string_view search);

// The "#" cell: the wait position of a waiting entry, else the line number.
std::string queuePositionText(const QueueRow& row, int lineNumber);
struct WaitCell {
  std::string text;
  Argb colour;
};
WaitCell queueWaitCell(const QueueRow& row);
bool isOpenEntry(std::string_view status);

// The "More" menu's items, values and labels, in order.
struct QueueAction {
  std::string value;
  std::string label;
  bool operator==(const QueueAction&) const = default;
};
struct QueueRowOffer {
  bool view = false;
  bool send = false;
  std::vector<QueueAction> menu;
};
QueueRowOffer queueRowOffer(const QueueRow& row, const EffectivePermissions& permissions, bool triageEnabled);

// The name the row's dialogs use: the full name, else the ticket number.
std::string queueRowName(const QueueRow& row);
std::string sentOnText(const std::string& departmentName, const TransferredEntry& moved);

// "3 waiting across every department. …", "0 waiting in Outpatients. …"
std::string queueSubtitle(const std::vector<QueueRow>& rows, const std::optional<std::string>& department,
                          const std::vector<QueueDepartment>& departments);

// --- The reception dashboard ---

struct ReceptionKpi {
  std::string key;
  std::string label;
  std::string value;
  std::string caption;
  bool captionRed = false;
  std::string drillTitle;
  Argb accent;
};
// The four figures in order: patients, registrations, appointments, waiting.
std::vector<ReceptionKpi> receptionKpis(const ReceptionDashboard& dashboard);
inline constexpr int kReceptionFourFrom = 1000;
inline constexpr int kReceptionSideBySideFrom = 1100;
int receptionKpiColumns(int width);
bool receptionPanelsSideBySide(int width);

struct QuickAction {
  std::string label;
  std::string key;
  enum class Does { registerPatient, book, search, payments } does;
  Argb colour;  // 0 for the default
};
std::vector<QuickAction> quickActions(const EffectivePermissions& permissions);

}  // namespace morvanta::reception
