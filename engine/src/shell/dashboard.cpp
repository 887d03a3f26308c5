/*
 * Turns the host's state and the departments' readings into what the dashboard shows: figure
 * tiles, exceptions and health rows. dashboardStateOf() copies the host into a plain
 * DashboardState, and dashboardData() works from that copy and the counts alone. The cache types
 * refresh from their services, keep the last good reading when a read fails, and report whether
 * anything worth redrawing changed. The exception builders check permissions first, so a user gets
 * only the rows meant for them. Today's visits and charges come separately, through dayFiguresOf()
 * and withDayFigures().
 */
#include "shell/dashboard.h"

#include <algorithm>
#include <cmath>

#include "clock/clock.h"
#include "core/format.h"
#include "db/engine_database.h"
#include "host/engine_host.h"
#include "shell/shell_state.h"
#include "shell/shell_text.h"
#include "shell/system_lines.h"
#include "shell/status_colours.h"

namespace morvanta {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kCriticalFree = 536870912;   // 512 MiB
constexpr std::uint64_t kWarningFree = 2147483648;   // 2 GiB
constexpr auto kOutboxWait = 60min;
constexpr auto kPeerSilence = 60min;
constexpr auto kLeaseWarning = 72h;
// Used when the facility's settings hold no usable offset: one hour ahead of UTC.
constexpr int kDefaultOffsetMinutes = 60;

std::string lowerCase(std::string text) {
  for (char& c : text) {
    // Only the ASCII letters are changed, so the bytes of accented letters in UTF-8 pass through
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<ShellException> syncException(const DashboardState& s) {
  // With the database closed nothing is said about syncing; the Database health row reports that
  // state instead. Amber staleness appears only in the health row.
  if (!s.databaseOpen || !s.staleness || s.staleness->level != StalenessLevel::red) return std::nullopt;
  std::string detail = "this device has never synced";
  if (s.staleness->lastSync) {
    detail = "last synced " + formatAge(s.staleness->age.value_or(Duration::zero())) + " via " +
             lowerCase(tierLabelOf(s.staleness));
  }
  return ShellException{ExceptionSeverity::critical, "Sync stale", detail, "sync", s.staleness->lastSync};
}

std::optional<ShellException> outboxException(const DashboardState& s) {
  // Depth and age must both hold: events younger than an hour are ordinary traffic. The comparison
  // is strict for the exception, so a wait of exactly 60 minutes does not raise it.
  if (s.outboxDepth <= 0 || !s.oldestPendingAt || s.now - *s.oldestPendingAt <= kOutboxWait) return std::nullopt;
  return ShellException{ExceptionSeverity::high, "Events waiting to leave",
                        std::to_string(s.outboxDepth) + (s.outboxDepth == 1 ? " event has" : " events have") +
                            " been waiting since " + formatDateTime(*s.oldestPendingAt),
                        "outbox", s.oldestPendingAt};
}

void peerExceptions(const DashboardState& s, std::vector<ShellException>& out) {
  for (const Peer& peer : s.peers) {
    // This device can be among its own peers and is passed over, as are peers not approved.
    if (peer.status != "approved" || peer.deviceId == s.deviceId) continue;
    const std::optional<Instant> heard = storedInstant(peer.lastSeenAt);
    // A peer with no time of last contact is listed as well, with different wording and no time on
    // the row.
    if (heard && s.now - *heard <= kPeerSilence) continue;
    std::string detail = peer.hostname.value_or(peer.deviceId) + " (" + peer.role + ") ";
    detail += heard ? "last heard " + formatAge(s.now - *heard) : "has not been heard on this network";
    out.push_back({ExceptionSeverity::info, "Device not seen", detail, "peers", heard});
  }
}

std::optional<ShellException> updateException(const DashboardState& s) {
  if (s.updateOutcome != UpdateOutcome::available && s.updateOutcome != UpdateOutcome::forced) return std::nullopt;
  const auto severity = s.updateOutcome == UpdateOutcome::forced ? ExceptionSeverity::critical : ExceptionSeverity::high;
  return ShellException{severity, "Update available", s.updateLine, "update", s.lastUpdateCheckAt};
}

std::optional<ShellException> leaseException(const DashboardState& s) {
  if (!s.leaseExpiry) return std::nullopt;
  const Duration left = *s.leaseExpiry - s.now;
  // With 72 hours or more left there is no exception. With 5 hours left it is high, and at exactly
  // zero the lease counts as expired and turns critical.
  if (left >= kLeaseWarning) return std::nullopt;
  const bool expired = left <= Duration::zero();
  const std::string when = formatDateTime(*s.leaseExpiry);
  std::string detail = "this device's lease ";
  detail += expired ? "expired (" + when + ")" : "expires " + formatUntil(left) + " (" + when + ")";
  detail += "; it renews when the hub or the internet is reachable";
  return ShellException{expired ? ExceptionSeverity::critical : ExceptionSeverity::high, "Lease expiring", detail,
                        "lease", s.leaseExpiry};
}

HealthRow syncHealth(const DashboardState& s) {
  // Without a staleness reading the row stays muted, so an unknown state is not painted as a good
  // one.
  HealthStatus status = HealthStatus::muted;
  if (s.staleness) {
    switch (s.staleness->level) {
      case StalenessLevel::green:
        status = HealthStatus::ok;
        break;
      case StalenessLevel::amber:
        status = HealthStatus::warning;
        break;
      case StalenessLevel::red:
        status = HealthStatus::critical;
        break;
    }
  }
  return {"Cloud Sync", status, presentStaleness(s.staleness).detail, "sync"};
}

HealthRow hubHealth(const DashboardState& s) {
  // The order decides the answer: LAN off outranks everything, then this device being the hub, and
  // only then whether another hub was heard. `heardHub` may be read in the last line because the
  // test before it has returned when it is empty.
  if (!s.lan) return {"Hub Device", HealthStatus::muted, "LAN off", "peers"};
  if (s.actingHub) {
    return {"Hub Device", HealthStatus::ok, "This device is the hub (epoch " + std::to_string(s.hubEpoch) + ")", "peers"};
  }
  if (!s.heardHub) return {"Hub Device", HealthStatus::warning, "No hub heard on the network", "peers"};
  return {"Hub Device", HealthStatus::ok, "Online (" + *s.heardHub + ")", "peers"};
}

HealthRow storageHealth(const std::optional<DiskSpace>& disk) {
  if (!disk) return {"Storage", HealthStatus::muted, "Unknown", "storage"};
  const std::string free = formatBytes(static_cast<std::int64_t>(disk->free));
  // The critical limit is tested first since it lies below the warning one. 300 MiB free is
  // critical, 1 GiB is a warning, and exactly 2 GiB is already fine.
  if (disk->free < kCriticalFree) return {"Storage", HealthStatus::critical, free + " free; make room", "storage"};
  if (disk->free < kWarningFree) return {"Storage", HealthStatus::warning, free + " free", "storage"};
  // A disk that reports a total of zero shows 0% and avoids a division by zero. Otherwise 50 GiB
  // free of 200 GiB gives 25%.
  const long long percent =
      disk->total == 0 ? 0
                       : std::llround(static_cast<long double>(disk->free) * 100 / static_cast<long double>(disk->total));
  return {"Storage", HealthStatus::ok, free + " free (" + std::to_string(percent) + "%)", "storage"};
}

}  // namespace

// The tiles in their display order, before any count is known. A tile with "—" belongs to a
// department that may not run on this machine, and its caption says where the figure is found; the
// first two have no value until withDayFigures() gives them one.
const std::vector<KpiTile>& dashboardFigureConstants() {
  static const std::vector<KpiTile> figures = {
      {"kpi.patients", "Visits Today", FigureIcon::people, 0xFF1E88E5, std::nullopt, std::nullopt},
      {"kpi.revenue", "Charges Today", FigureIcon::payments, 0xFF22C55E, std::nullopt, std::nullopt},
      {"kpi.lab", "Lab Tests Today", FigureIcon::flask, 0xFF7C3AED, "—", "on a machine with the laboratory"},
      {"kpi.dispensed", "Prescriptions Dispensed", FigureIcon::medication, 0xFFF59E0B, "—",
       "on a machine with the pharmacy"},
      {"kpi.inpatients", "Inpatients", FigureIcon::bed, 0xFFEF4444, "—", "on a machine with the wards"},
  };
  return figures;
}

std::vector<KpiTile> dashboardFigures(const DashboardCounts& counts) {
  // Works on a copy, so the shared constants keep their placeholders for the next call.
  std::vector<KpiTile> figures = dashboardFigureConstants();
  const auto fill = [&figures](std::string_view id, const std::optional<std::int64_t>& count, const char* caption) {
    // A missing count leaves the dash and its caption in place, while a count of zero is a real
    // reading and shows "0".
    if (!count) return;
    for (KpiTile& tile : figures) {
      if (tile.id != id) continue;
      tile.value = std::to_string(*count);
      tile.caption = caption;
    }
  };
  fill("kpi.lab", counts.releasedToday, "released today");
  fill("kpi.dispensed", counts.dispensedToday, "handed over today");
  fill("kpi.inpatients", counts.openAdmissions, "on the wards now");
  return figures;
}

std::optional<std::string> figureLabelOf(std::string_view id) {
  for (const KpiTile& tile : dashboardFigureConstants()) {
    if (tile.id == id) return tile.label;
  }
  return std::nullopt;
}

// Gathers all the host's answers in one go. Time is read once into `now`, and the exception
// builders measure waits, silence and the lease against it, so they agree with one another.
DashboardState dashboardStateOf(EngineHost& host) {
  DashboardState s;
  s.now = host.clock().correctedNow();
  s.databaseOpen = host.isOpen();
  s.eventCount = host.eventCount();
  SyncState sync = syncStateOf(host);
  s.staleness = sync.staleness;
  s.outboxDepth = sync.outboxDepth;
  s.oldestPendingAt = host.oldestPendingAt();
  s.peers = host.peers();
  // Without a snapshot there is no lease expiry, and leaseException() then stays silent.
  if (host.snapshot()) {
    s.deviceId = host.snapshot()->deviceId;
    s.leaseExpiry = host.snapshot()->leaseExpiry;
  }
  if (host.lastUpdateCheck()) s.updateOutcome = host.lastUpdateCheck()->outcome;
  s.lastUpdateCheckAt = host.lastUpdateCheckAt();
  s.updateLine = host.updateLine();
  // A failover service is what counts as the LAN being on; without one, hubHealth() answers "LAN
  // off" and the role and epoch are not looked at.
  if (HubFailover* failover = host.services().failover.get()) {
    s.lan = true;
    s.actingHub = failover->effectiveRole() == EffectiveRole::hub;
    s.hubEpoch = failover->epoch();
  }
  if (Beacon* beacon = host.beacon()) {
    if (std::optional<BeaconInfo> hub = beacon->currentHub()) s.heardHub = hub->deviceId;
  }
  s.disk = host.diskSpace();
  s.permissions = host.permissions();
  return s;
}

// Exceptions about the device itself, in a fixed order and not sorted by severity: a forced update
// comes after a silent peer although it is critical.
std::vector<ShellException> dashboardExceptions(const DashboardState& s) {
  std::vector<ShellException> out;
  if (auto e = syncException(s)) out.push_back(*e);
  if (auto e = outboxException(s)) out.push_back(*e);
  peerExceptions(s, out);
  if (auto e = updateException(s)) out.push_back(*e);
  if (auto e = leaseException(s)) out.push_back(*e);
  return out;
}

// Always six rows in the same order, whatever the state; a part that cannot be judged gets a muted
// row and keeps its place.
std::vector<HealthRow> healthRows(const DashboardState& s) {
  std::vector<HealthRow> rows;
  rows.push_back({"Application", HealthStatus::ok, std::string("Running v") + kAppVersion, "application"});
  if (s.databaseOpen) {
    rows.push_back({"Database", HealthStatus::ok, "Healthy, " + std::to_string(s.eventCount) + " events", "database"});
  } else {
    rows.push_back({"Database", HealthStatus::critical, "Closed", "database"});
  }
  rows.push_back(syncHealth(s));
  rows.push_back(hubHealth(s));
  rows.push_back(storageHealth(s.disk));
  rows.push_back({"Last Backup", HealthStatus::muted, "Not yet; backups arrive with the cloud backup job", "backup"});
  return rows;
}

DashboardData dashboardData(const DashboardState& state, const DashboardCounts& counts) {
  // Patients come before machines: laboratory, imaging, notifiable diseases, wards and labour are
  // placed ahead of the device's own exceptions. Each builder filters by the user's permissions,
  // except the last, whose rows everybody sees.
  std::vector<ShellException> exceptions = labExceptions(counts.labAlerts, state.permissions);
  for (ShellException& e : imagingExceptions(counts.imagingAlerts, state.permissions)) exceptions.push_back(std::move(e));
  for (ShellException& e : idsrExceptions(counts.idsrTasks, state.permissions)) exceptions.push_back(std::move(e));
  for (ShellException& e : wardExceptions(counts.overdueAdmissions, state.permissions)) exceptions.push_back(std::move(e));
  for (ShellException& e : labourExceptions(counts.labourAlarms, state.permissions)) exceptions.push_back(std::move(e));
  for (ShellException& e : dashboardExceptions(state)) exceptions.push_back(std::move(e));
  return {dashboardFigures(counts), std::move(exceptions), healthRows(state)};
}

namespace {

// Serves laboratory and imaging alerts alike; all it needs is a `minutes` member.
template <class Alert>
std::int64_t escalated(const std::vector<Alert>& alerts) {
  return std::count_if(alerts.begin(), alerts.end(),
                       [](const Alert& a) { return a.minutes >= kAlertEscalationMinutes; });
}

// A critical row of either department: shown at once to those who
// acknowledge critical results, from 30 minutes to those who work the
// department's list; "<what> for <patient> (<number>), ordered by <requester>".
struct AlertRows {
  // A reference, so an AlertRows must not outlive the permissions it was built with; both users
  // keep it within one function.
  const EffectivePermissions& permissions;
  std::string listKey;
  std::string title;
  std::string id;
  std::vector<ShellException> out;

  void add(std::int64_t minutes, const std::string& what, const std::string& patient,
           const std::optional<std::string>& hospitalNumber, const std::string& requester,
           const std::optional<std::string>& releasedAt) {
    const bool late = minutes >= kAlertEscalationMinutes;
    // At 12 minutes a user with only the department's list gets no row; at 30 the same alert
    // appears. Those who may acknowledge see it both times, with the delay in the title from 30
    // on.
    if (!permissions.allows("laboratory.result.critical_ack") && !(late && permissions.allows(listKey))) return;
    std::string detail = what + " for " + patient;
    if (hospitalNumber) detail += " (" + *hospitalNumber + ")";
    detail += ", ordered by " + requester;
    std::optional<Instant> time;
    // A release time that does not read costs the row only its time; a critical result must not
    // vanish over a malformed stamp.
    try {
      if (releasedAt) time = parseTime(*releasedAt);
    } catch (const FormatError&) {
      time = std::nullopt;
    }
    out.push_back({ExceptionSeverity::critical,
                   late ? title + ", not acknowledged for " + std::to_string(minutes) + " minutes" : title,
                   std::move(detail), id, time});
  }
};

}  // namespace

bool LabDashboardCache::refresh(LabService& lab, RadiologyService* radiology, RegisterService* registers) {
  // A refresh that starts while another is under way is turned away. The flag has to be cleared on
  // both ways out below, or later calls would all return false.
  if (running) return false;
  running = true;
  try {
    // Everything is read into locals first, so a service that throws halfway leaves the previous
    // reading whole. A radiology or register service that is not there counts as an empty list.
    const std::map<std::string, std::int64_t> counts = lab.counts();
    std::vector<CriticalAlert> read = lab.criticalAlerts();
    std::vector<ImagingCritical> imaging = radiology ? radiology->criticalAlerts() : std::vector<ImagingCritical>{};
    std::vector<IdsrTask> tasks = registers ? registers->idsrTasks() : std::vector<IdsrTask>{};
    const auto released = counts.find("released");
    const std::int64_t releasedNow = released == counts.end() ? 0 : released->second;
    // Change is judged by the released count, the list lengths and the number of alerts past the
    // escalation time. An alert going from 29 to 30 minutes therefore counts as a change, although
    // the list is as long as before.
    const bool changed = releasedNow != releasedToday || read.size() != alerts.size() ||
                         escalated(read) != escalated(alerts) || imaging.size() != imagingAlerts.size() ||
                         escalated(imaging) != escalated(imagingAlerts) || tasks.size() != idsrTasks.size();
    releasedToday = releasedNow;
    alerts = std::move(read);
    imagingAlerts = std::move(imaging);
    idsrTasks = std::move(tasks);
    running = false;
    return changed;
  } catch (const std::exception&) {
    running = false;
    return false;
  }
}

std::vector<ShellException> labExceptions(const std::vector<CriticalAlert>& alerts,
                                          const EffectivePermissions& permissions) {
  AlertRows rows{permissions, "laboratory.worklist.view", "Critical result", "lab.critical", {}};
  for (const CriticalAlert& a : alerts) {
    const LabRequestItem& item = a.item;
    rows.add(a.minutes, item.request.test, item.patientName, item.hospitalNumber, item.requestedByName,
             item.request.releasedAt);
  }
  // `out` is a member, which a plain return would copy; the std::move hands the rows over.
  return std::move(rows.out);
}

bool WardsDashboardCache::refresh(WardService& wards) {
  // The read goes into a local, so a failure leaves the former count and overdue list standing and
  // reports no change.
  std::vector<AdmissionItem> open;
  try {
    open = wards.openAdmissions();
  } catch (const std::exception&) {
    return false;
  }
  std::vector<AdmissionItem> late;
  for (AdmissionItem& item : open) {
    // Moving an item out leaves its emptied place in `open`, so the size taken below still counts
    // every open admission, overdue or not.
    if (item.reviewDue) late.push_back(std::move(item));
  }
  const auto count = static_cast<std::int64_t>(open.size());
  const bool changed = openAdmissions != count || overdue.size() != late.size();
  openAdmissions = count;
  overdue = std::move(late);
  return changed;
}

bool MaternityDashboardCache::refresh(MaternityService& maternity) {
  std::vector<LabourAlarm> found;
  try {
    for (const PregnancyItem& item : maternity.inLabour()) {
      const std::vector<PartographEntry> entries = maternity.partographOf(item.pregnancy.pregnancyId);
      const LabourState state = labourState(entries);
      // Labours that are on course raise nothing, so each alarm kept has something to report,
      // which the titles in labourExceptions() rely on.
      if (state.onCourse()) continue;
      std::optional<Instant> latest;
      for (const PartographEntry& e : entries) {
        // An entry whose time does not read is passed over, and the latest of the others is used.
        // The inner catch keeps one such stamp from ending the whole refresh through the outer
        // one.
        try {
          const Instant at = parseTime(e.at);
          if (!latest || *latest < at) latest = at;
        } catch (const FormatError&) {
        }
      }
      found.push_back({item.name, item.hospitalNumber, state, latest});
    }
  } catch (const std::exception&) {
    return false;
  }
  // Whole alarms are compared here, not just their number, so a newer examination of the same
  // patient also counts as a change.
  const bool changed = found != alarms;
  alarms = std::move(found);
  return changed;
}

std::vector<ShellException> labourExceptions(const std::vector<LabourAlarm>& alarms,
                                             const EffectivePermissions& permissions) {
  std::vector<ShellException> out;
  if (!permissions.allows(MaternityService::kPermission)) return out;
  for (const LabourAlarm& a : alarms) {
    const LabourState& s = a.state;
    // The gravest finding gives the title: the action line, then the alert line, then the fetal
    // heart. A labour past the action line with a heart rate of 170 is titled by the line, and the
    // detail still gives the 170 bpm.
    const std::string title = s.actionCrossed  ? "Labour past the action line"
                              : s.alertCrossed ? "Labour past the alert line"
                                               : "Fetal heart outside 110 to 160 bpm";
    std::string detail = a.patientName;
    if (a.hospitalNumber) detail += " (" + *a.hospitalNumber + ")";
    if (s.fetalHeartOutside) detail += ", fetal heart " + std::to_string(*s.fetalHeartOutside) + " bpm";
    if (a.examinedAt) detail += "; examined " + formatShortDate(*a.examinedAt) + ", " + formatClock(*a.examinedAt);
    // Only crossing the action line is critical; the alert line and the fetal heart alone are
    // high.
    out.push_back({s.actionCrossed ? ExceptionSeverity::critical : ExceptionSeverity::high, title, detail,
                   "maternity.labour", a.examinedAt});
  }
  return out;
}

std::vector<ShellException> wardExceptions(const std::vector<AdmissionItem>& overdue,
                                           const EffectivePermissions& permissions) {
  std::vector<ShellException> out;
  if (!permissions.allows("wards.board.view")) return out;
  for (const AdmissionItem& item : overdue) {
    std::optional<Instant> seen;
    // A review time that does not read leaves `seen` empty: the patient is still listed as
    // overdue, only without a date.
    try {
      seen = parseTime(item.lastReview);
    } catch (const FormatError&) {
    }
    std::string detail = item.patientName + " in " + (item.ward ? item.ward->name : std::string("a ward")) + ", " +
                         (item.bed ? item.bed->label : std::string()) + "; last seen by a clinician";
    if (seen) detail += " " + formatShortDate(*seen) + ", " + formatClock(*seen);
    out.push_back({ExceptionSeverity::high, "Patient overdue for review", detail, "wards.overdue", seen});
  }
  return out;
}

std::vector<ShellException> imagingExceptions(const std::vector<ImagingCritical>& alerts,
                                              const EffectivePermissions& permissions) {
  AlertRows rows{permissions, "radiology.worklist.view", "Critical imaging finding", "radiology.critical", {}};
  for (const ImagingCritical& a : alerts) {
    const ImagingRequestItem& item = a.item;
    rows.add(a.minutes, item.request.study, item.patientName, item.hospitalNumber, item.requesterName,
             item.request.releasedAt);
  }
  return std::move(rows.out);
}

std::vector<ShellException> idsrExceptions(const std::vector<IdsrTask>& tasks, const EffectivePermissions& permissions) {
  std::vector<ShellException> out;
  // Either permission is enough: those who notify and those who may view the registers both get
  // these rows.
  if (!permissions.allows(RegisterService::kNotifyKey) && !permissions.allows("registers.view")) return out;
  for (const IdsrTask& t : tasks) {
    std::optional<Instant> at;
    try {
      at = parseTime(t.at);
    } catch (const FormatError&) {
    }
    std::string detail = t.patientName;
    if (t.hospitalNumber) detail += " (" + *t.hospitalNumber + ")";
    detail += ", diagnosed " + t.code + " " + t.term;
    if (at) detail += " " + formatShortDate(*at) + ", " + formatClock(*at);
    out.push_back({ExceptionSeverity::critical, t.condition.name + ": notify the surveillance officer", detail,
                   "registers.idsr", at});
  }
  return out;
}

// The day runs from `start` inclusive to `end` exclusive, so something stamped exactly at `end`
// belongs to the next day and is not counted twice.
DayFigures dayFiguresOf(EngineDatabase& db, const std::string& start, const std::string& end) {
  DayFigures day;
  Statement visits = db.prepare(
      "SELECT COUNT(*) FROM visits WHERE opened_at >= ? AND opened_at < ? AND status <> 'cancelled'");
  visits.bindAll(start, end);
  if (visits.step()) day.visits = visits.int64(0);
  // The day's charges on the raising index: nearly every charge is open, and
  // without the unary plus the planner walks them all on the status one.
  constexpr const char* kCharged =
      "FROM charges WHERE raised_at >= ? AND raised_at < ? AND +status = 'open' AND service_id <> ''";
  // SUM over no rows is NULL in SQL; COALESCE makes it 0 for a day without charges.
  Statement gross = db.prepare(std::string("SELECT COALESCE(SUM(price_kobo * quantity), 0) ") + kCharged);
  gross.bindAll(start, end);
  if (gross.step()) day.revenueKobo = gross.int64(0);
  // A discount belongs to the day its charge was raised, not to the day it was applied. A charge
  // of 1,000,000 kobo raised today and discounted by 100,000 tomorrow brings today's figure to
  // 900,000 once the discount is authorised. The shared condition brings its two placeholders
  // along, so the same bounds are bound again.
  Statement discounts = db.prepare(
      std::string("SELECT COALESCE(SUM(amount_kobo), 0) FROM discounts WHERE status = 'authorised' AND "
                  "applied_at <> '' AND charge_id IN (SELECT charge_id ") +
      kCharged + ")");
  discounts.bindAll(start, end);
  if (discounts.step()) day.revenueKobo -= discounts.int64(0);
  return day;
}

std::vector<KpiTile> withDayFigures(std::vector<KpiTile> figures, const std::optional<DayFigures>& day) {
  // Without day figures the two tiles keep no value, and figureCardText() words them as having no
  // data.
  if (!day) return figures;
  for (KpiTile& tile : figures) {
    if (tile.id == "kpi.patients") {
      tile.value = std::to_string(day->visits);
      // Every visit opened and standing, a second one of a patient too.
      tile.caption = "opened, waiting or seen";
    } else if (tile.id == "kpi.revenue") {
      tile.value = formatNaira(day->revenueKobo);
      // Raised at the counters, not the cash taken: that is the till's.
      tile.caption = "billed, paid or not";
    }
  }
  return figures;
}

FigureCardText figureCardText(const KpiTile& tile) {
  // A missing value shows "0" and sets the second member, so the card can tell it from a counted
  // zero. The "—" of a department tile is a value and keeps its own caption.
  FigureCardText text{tile.value.value_or("0"), !tile.value, tile.caption.value_or("")};
  if (!tile.value && !tile.caption) text.caption = "no data yet";
  return text;
}

int figureColumns(int width) { return width >= 1100 ? 5 : width >= 700 ? 3 : 2; }

int figureTileWidth(int width) {
  // There is one gap fewer than columns. If the gap were 16, a width of 1100 would give five
  // columns and (1100 - 64) / 5 = 207; the remainder of the division is left unused.
  const int columns = figureColumns(width);
  return (width - kDashboardGap * (columns - 1)) / columns;
}

bool panelsSideBySide(int width) { return width >= 900; }

std::string overviewLine(std::string_view facilityName) {
  return "Here is today's overview of " + std::string(facilityName.empty() ? "Your facility" : facilityName) + ".";
}

std::optional<std::string> quoteCardText(const std::optional<std::string>& quote) {
  if (!quote) return std::nullopt;
  return "\"" + *quote + "\"";
}

int facilityUtcOffsetMinutes(const Json& settings) {
  if (!settings.is_object()) return kDefaultOffsetMinutes;
  auto it = settings.find("utc_offset_minutes");
  if (it == settings.end() || !it->is_number_integer()) return kDefaultOffsetMinutes;
  // Read as 64 bits and checked before it is narrowed to int, so a huge number cannot wrap into a
  // plausible offset. The limits are exclusive: 1439 is accepted, while 1440 falls back to the
  // default.
  const auto minutes = it->get<std::int64_t>();
  if (minutes <= -24 * 60 || minutes >= 24 * 60) return kDefaultOffsetMinutes;
  return static_cast<int>(minutes);
}

}  // namespace morvanta
