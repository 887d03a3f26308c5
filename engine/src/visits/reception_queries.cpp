// The read side of reception: today's queue, a visit's entries, a patient's
// visits and the dashboard's figures for the facility's local day.
#include <algorithm>
#include <set>

#include "registry/card_service.h"
#include "visits/visit_service.h"

namespace morvanta::inline visits {
namespace {

// Added to the start of a local day to get the end of its window, which the queries treat as
// exclusive.
constexpr auto kDay = std::chrono::seconds(86400);

// A type without a line of its own, "outpatient" and "follow_up" among them, counts as OPD, so a
// new visit type lands there until it gets its own line.
std::string dashboardLabel(const std::string& type) {
  if (type == "admission") return "IPD";
  if (type == "antenatal") return "ANC";
  if (type == "emergency") return "Emergency";
  return "OPD";
}

// Labels stay in the order they first appear, which a map would not keep: OPD, ANC, OPD gives OPD
// 2, then ANC 1.
void countUnder(std::vector<std::pair<std::string, std::int64_t>>& breakdown, const std::string& label) {
  auto it = std::find_if(breakdown.begin(), breakdown.end(), [&](const auto& p) { return p.first == label; });
  if (it == breakdown.end()) breakdown.emplace_back(label, 1);
  else ++it->second;
}

}  // namespace

// The start is compared with entered_at as text, so it must be in the stored time format. The two
// halves meet at the start and cannot return the same entry twice, which is why UNION ALL is
// enough.
std::vector<QueueEntry> VisitService::todaysEntries(const std::string& start,
                                                    const std::optional<std::string>& departmentCode) {
  // Two index ranges, so the query stays as cheap as the day's work however
  // long the table grows: entered since the day began, and still open from
  // before. Open entries are few among the ended ones, which no statistics
  // of the status column can tell the planner, hence the named index.
  const std::string department = departmentCode ? " AND department_code = ?2" : "";
  // The numbered parameters let both halves share one bound value. An empty entered_at sorts
  // before any start, so the second half has to exclude it by name or such entries would pass for
  // open ones from earlier days.
  Statement s = db_.prepare(QueueEntry::table().select() + " WHERE entered_at >= ?1" + department + " UNION ALL " +
                            QueueEntry::table().select() +
                            " INDEXED BY ix_queue_status WHERE status IN ('waiting', 'called', 'in_room') AND "
                            "entered_at <> '' AND entered_at < ?1" +
                            department + " ORDER BY entered_at, entry_id");
  s.bind(1, start);
  // ?2 is in the text only when a department is given, so the binding follows the same condition.
  if (departmentCode) s.bind(2, *departmentCode);
  return rows::readAll<QueueEntry>(s);
}

// One instant decides both where the day starts and how long each entry has waited. With a
// department code the waits are worked out from that department's entries alone.
std::vector<QueueRow> VisitService::queueToday(const QueueQuery& query) {
  const Instant now = query.at.value_or(now_());
  const std::vector<QueueEntry> entries = todaysEntries(startOfLocalDay(now), query.departmentCode);
  std::vector<WaitTime> waits = waitTimes(entries, now);

  // Ids are gathered first so that patients, visits and unpaid cards each take one call for the
  // whole queue instead of one per row.
  std::vector<std::string> patientIds, visitIds;
  for (const QueueEntry& e : entries) {
    patientIds.push_back(e.patientId);
    visitIds.push_back(e.visitId);
  }
  const std::map<std::string, Patient> patients = patientsById(patientIds);
  const std::map<std::string, Visit> visits = visitsById(visitIds);
  // Without a card service no row is marked unpaid.
  const std::set<std::string> unpaid = cards_ ? cards_->unpaidAmong(patientIds) : std::set<std::string>{};

  std::vector<QueueRow> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const QueueEntry& e = entries[i];
    // Waits are matched to entries by position, so waitTimes must return one per entry in the same
    // order, and nothing may reorder either list in between.
    QueueRow row{e, std::nullopt, std::nullopt, std::move(waits[i]), unpaid.contains(e.patientId)};
    // A placeholder visit is not on this device yet.
    if (auto v = visits.find(e.visitId); v != visits.end() && !v->second.openedAt.empty()) row.visit = v->second;
    // An entry whose patient is not found stays in the queue, with the patient left unset.
    if (auto p = patients.find(e.patientId); p != patients.end()) row.patient = p->second;
    out.push_back(std::move(row));
  }
  return out;
}

// The entry id settles equal times, so the order is the same on every read.
std::vector<QueueEntry> VisitService::entriesOf(const std::string& visitId) {
  Statement s = db_.prepare(QueueEntry::table().select() + " WHERE visit_id = ? ORDER BY entered_at, entry_id");
  s.bind(1, visitId);
  return rows::readAll<QueueEntry>(s);
}

// The range includes `from` and excludes `to`, so neighbouring ranges share no visit. The test for
// an empty time matters when `from` is itself empty, as every text would then pass the lower
// bound.
std::vector<Visit> VisitService::openedBetween(const std::string& from, const std::string& to) {
  Statement s = db_.prepare(Visit::table().select() +
                            " WHERE opened_at >= ? AND opened_at < ? AND opened_at <> '' ORDER BY opened_at, visit_id");
  s.bindAll(from, to);
  return rows::readAll<Visit>(s);
}

// Newest first and with cancelled visits included; arrivalVisitType relies on the status to pass
// over those.
std::vector<Visit> VisitService::visitsOf(const std::string& patientId) {
  Statement s = db_.prepare(Visit::table().select() +
                            " WHERE patient_id = ? AND opened_at <> '' ORDER BY opened_at DESC, visit_id DESC");
  s.bind(1, patientId);
  return rows::readAll<Visit>(s);
}

// The value counts patients while the breakdown and event ids count visits. A patient with an
// outpatient and an antenatal visit today adds 1 to the value but 1 to OPD and 1 to ANC, so the
// breakdown can add up to more than the value.
ReceptionFigure VisitService::visitsFigure(const std::string& start, const std::string& end) {
  Statement s = db_.prepare(Visit::table().select() +
                            " WHERE opened_at >= ? AND opened_at < ? AND status <> 'cancelled' "
                            "ORDER BY opened_at, visit_id");
  s.bindAll(start, end);
  ReceptionFigure figure;
  std::set<std::string> patients;
  for (const Visit& v : rows::readAll<Visit>(s)) {
    patients.insert(v.patientId);
    figure.eventIds.push_back(v.openedEventId);
    countUnder(figure.breakdown, dashboardLabel(v.type));
  }
  figure.value = static_cast<std::int64_t>(patients.size());
  return figure;
}

// Here the value is the number of events, so it always equals the length of the id list.
ReceptionFigure VisitService::registrationsFigure(const std::string& start, const std::string& end) {
  // Registrations of every device count, by their corrected device time.
  Statement s = db_.prepare(
      "SELECT event_id FROM events WHERE event_type = 'patient.registered' AND device_time_corrected >= ? AND "
      "device_time_corrected < ? ORDER BY device_time_corrected DESC");
  s.bindAll(start, end);
  ReceptionFigure figure;
  while (s.step()) figure.eventIds.push_back(s.text(0));
  figure.value = static_cast<std::int64_t>(figure.eventIds.size());
  return figure;
}

// The limit applies after sorting, so it keeps the latest registrations. Patient::read takes its
// fields from the columns in kColumns, so the two must stay in step.
std::vector<Patient> VisitService::registeredBetween(const std::string& start, const std::string& end, int limit) {
  Statement s = db_.prepare(std::string("SELECT ") + Patient::kColumns +
                            " FROM patients WHERE registered_at >= ? AND registered_at < ? "
                            "ORDER BY registered_at DESC LIMIT ?");
  s.bindAll(start, end, limit);
  std::vector<Patient> out;
  while (s.step()) out.push_back(Patient::read(s));
  return out;
}

// The clock is read once and passed on, so the figures all describe the same day even if midnight
// passes while they are gathered.
ReceptionDashboard VisitService::dashboard() {
  const Instant now = now_();
  const std::string start = startOfLocalDay(now);
  // The end goes back to text because the queries compare stored times as text.
  const std::string end = formatTime(parseTime(start) + kDay);

  ReceptionDashboard d;
  d.visits = visitsFigure(start, end);
  d.registrations = registrationsFigure(start, end);

  d.appointmentRows = appointmentsOn(now);
  std::int64_t seen = 0, pending = 0;
  for (const AppointmentRow& row : d.appointmentRows) {
    const std::string& status = row.appointment.status;
    // Other statuses count in the total but in neither group: two arrived, two scheduled and one
    // no_show give a value of 5 with Seen 2 and Pending 2.
    if (status == "arrived") ++seen;
    if (status == "scheduled" || status == "confirmed") ++pending;
    d.appointments.eventIds.push_back(row.appointment.bookedEventId);
  }
  d.appointments.value = static_cast<std::int64_t>(d.appointmentRows.size());
  d.appointments.breakdown = {{"Seen", seen}, {"Pending", pending}};

  d.queueRows = queueToday(QueueQuery{.at = now});
  std::vector<QueueEntry> entries;
  for (const QueueRow& row : d.queueRows) {
    entries.push_back(row.entry);
    // Only waiting entries give their event id, while the entries of every status go to
    // queueStatistics.
    if (row.entry.status == "waiting") d.queue.eventIds.push_back(row.entry.enteredEventId);
  }
  const QueueStatistics stats = queueStatistics(entries, now);
  d.queue.value = stats.count;
  d.meanWait = stats.mean;
  d.longestWait = stats.longest;

  d.recentPatients = registeredBetween(start, end, 8);
  return d;
}

}  // namespace morvanta::visits
