// New patients, visits by type, and devices and sync: what the floor and
// the machines did, read from the event log and the projected tables.
#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>
#include <unordered_map>

#include "events/outbox_batch.h"
#include "reports/report_engine.h"
#include "sync/peer_directory.h"
#include "sync/sync_log.h"
#include "visits/local_day.h"
#include "visits/queue_department.h"
#include "visits/visit_report_lines.h"
#include "visits/visit_for.h"
#include "visits/wait_times.h"

namespace morvanta::inline reports {
namespace {

ReportCell opText(std::string text) { return ReportCell{std::move(text), {}}; }
ReportCell opNumber(std::int64_t n, std::vector<std::string> ids = {}) { return ReportCell{n, std::move(ids)}; }

ReportResult opResultOf(const ReportDefinition& d) {
  ReportResult r;
  r.name = d.id;
  r.title = d.title;
  r.description = d.summary;
  return r;
}

std::int64_t wholeMinutes(Duration d) { return std::chrono::duration_cast<std::chrono::minutes>(d).count(); }

const std::string& visitTypeLabel(const std::string& type) {
  static const std::map<std::string, std::string, std::less<>> kLabels = {
      {"outpatient", "Outpatient"},     {"emergency", "Emergency"},         {"antenatal", "Antenatal"},
      {"admission", "Admission"},       {"follow_up", "Follow-up"},         {"procedure", "Procedure"},
      {"immunisation", "Immunisation"}, {"lab_only", "Laboratory only"},    {"pharmacy_only", "Pharmacy only"},
      {"telemedicine", "Telemedicine"},
  };
  const auto it = kLabels.find(type);
  return it == kLabels.end() ? type : it->second;
}

std::int64_t longestOf(const std::vector<std::int64_t>& minutes) {
  return minutes.empty() ? 0 : *std::ranges::max_element(minutes);
}

}  // namespace

std::int64_t ReportEngine::median(std::vector<std::int64_t> minutes) {
  if (minutes.empty()) return 0;
  // The middle one, and for an even count the largest below it, put in
  // place without sorting the rest.
  const std::size_t mid = minutes.size() / 2;
  const auto middle = minutes.begin() + static_cast<std::ptrdiff_t>(mid);
  std::ranges::nth_element(minutes, middle);
  if (minutes.size() % 2 == 1) return *middle;
  const std::int64_t sum = *std::ranges::max_element(minutes.begin(), middle) + *middle;
  // Halves away from zero: 7/2 gives 4, -7/2 gives -4.
  return sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2;
}

std::map<std::string, std::string> ReportEngine::departments() {
  std::map<std::string, std::string> out;
  for (const QueueDepartment& d : QueueDepartment::fromSettings(controlPlane_.settings())) out.emplace(d.code, d.name);
  return out;
}

ReportResult ReportEngine::newPatients(const ReportDefinition& definition, const ReportQuery& query) {
  struct Group {
    std::string day, userId, deviceId;
    std::vector<std::string> ids;
    std::int64_t imported = 0;
  };
  std::map<std::string, Group> groups;  // sorted by key as text
  std::vector<std::string> all;
  std::int64_t imported = 0;
  for (const EventEnvelope& e : eventsOfType("patient.registered", query)) {
    const std::string day = localDayOf(parseTime(e.timeOfRecord()), utcOffsetMinutes_);
    Group& g = groups[day + "|" + e.actorUserId() + "|" + e.deviceId()];
    if (g.ids.empty()) g = Group{day, e.actorUserId(), e.deviceId(), {}, 0};
    g.ids.push_back(e.eventId());
    all.push_back(e.eventId());
    if (e.actorRole() == "system.import") {
      ++g.imported;
      ++imported;
    }
  }

  Names who = names();
  ReportTable table{"rows",
                    "Registrations",
                    {{"day", "Day", ReportColumnType::date},
                     {"registered_by", "Registered by", ReportColumnType::text},
                     {"device", "Device", ReportColumnType::text},
                     {"count", "Registrations", ReportColumnType::count},
                     {"imported", "Of which imported", ReportColumnType::count}},
                    {},
                    std::nullopt,
                    "Nobody was registered on these days."};
  for (auto& [key, g] : groups) {
    const auto count = static_cast<std::int64_t>(g.ids.size());
    table.rows.push_back(ReportRow{key,
                                   {opText(g.day), opText(who.user(g.userId)), opText(who.device(g.deviceId)),
                                    opNumber(count, std::move(g.ids)), opNumber(g.imported)}});
  }
  const auto total = static_cast<std::int64_t>(all.size());
  table.totals = std::vector<ReportCell>{opText("Total"), opText(""), opText(""), opNumber(total, all),
                                         opNumber(imported)};

  ReportResult r = opResultOf(definition);
  r.parameters = query.asWords();
  r.period = query.period();
  r.tables.push_back(std::move(table));
  r.figures.push_back(ReportFigure{"new_patients", "New patients", total - imported, ReportColumnType::count,
                                   std::move(all),
                                   imported > 0 ? std::to_string(imported) + " brought in by an import" : ""});
  r.generated = now_();
  return r;
}

ReportResult ReportEngine::visitsByType(const ReportDefinition& definition, const ReportQuery& query) {
  const Bounds period = bounds(query);
  const std::map<std::string, std::string> names = departments();
  const Instant now = now_();

  struct Group {
    std::string type, department;
    std::vector<std::string> opened;
    std::vector<std::uint32_t> patients;  // numbered in `patientNumbers`
    std::vector<std::int64_t> waits;
    std::vector<std::string> left;
  };
  // Keyed "type|department code", which orders the table's rows. A month
  // holds tens of thousands of visits and only a few groups: each row finds
  // its group among those seen without building the key.
  std::map<std::string, Group> groups;
  std::unordered_map<std::string, Group*> seen;
  std::string lookup;  // type and department code, reused for each visit
  const auto groupOf = [&](std::string_view type, std::string_view department) -> Group& {
    lookup.assign(type).append(1, '|').append(department);
    if (const auto it = seen.find(lookup); it != seen.end()) return *it->second;
    const std::string code(department);
    Group& g = groups[lookup];
    const auto name = names.find(code);
    g.type = std::string(type);
    g.department = name == names.end() ? code : name->second;
    seen.emplace(lookup, &g);
    return g;
  };
  // Each patient is numbered at first sight, so the distinct patients of a
  // group are counted over small numbers rather than over their ids.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> patientNumbers;
  const auto patientNumber = [&](std::string_view id) {
    if (const auto it = patientNumbers.find(id); it != patientNumbers.end()) return it->second;
    const auto n = static_cast<std::uint32_t>(patientNumbers.size());
    patientNumbers.emplace(std::string(id), n);
    return n;
  };

  // The period's visits in order of opening, then visit id, each with its
  // entered queue entries: a visit's lines lie together, the first of them
  // counting the visit.
  struct Left {
    std::string visitId, enteredAt, entryId, eventId;
    Group* group;
  };
  std::vector<Left> left;
  std::vector<std::int64_t> allWaits;
  std::string lastVisit;
  Group* group = nullptr;
  VisitReportLines::walk(db_, period.start, period.end, [&](const VisitReportLine& line) {
    if (group == nullptr || line.visitId != lastVisit) {
      lastVisit.assign(line.visitId);
      group = &groupOf(line.type, line.departmentCode);
      group->opened.emplace_back(line.openedEventId);
      group->patients.push_back(patientNumber(line.patientId));
    }
    if (line.entryId.empty()) return;
    const std::int64_t wait = wholeMinutes(waitedBy(line.enteredAt, line.entryStatus, line.firstSetAt, now));
    group->waits.push_back(wait);
    allWaits.push_back(wait);
    if (line.leftEventId) {
      left.push_back({std::string(line.visitId), std::string(line.enteredAt), std::string(line.entryId),
                      std::string(*line.leftEventId), group});
    }
  });
  std::ranges::sort(left, [](const Left& x, const Left& y) {
    return std::tie(x.visitId, x.enteredAt, x.entryId) < std::tie(y.visitId, y.enteredAt, y.entryId);
  });
  std::vector<std::string> allLeft;
  for (Left& l : left) {
    l.group->left.push_back(l.eventId);
    allLeft.push_back(std::move(l.eventId));
  }
  // Distinct patients counted over their numbers: each group marks the
  // patients it has counted with its own number.
  std::vector<std::uint32_t> countedBy(patientNumbers.size(), 0);
  std::uint32_t groupNumber = 0;
  const auto distinct = [&](const std::vector<std::uint32_t>& numbers) {
    ++groupNumber;
    std::int64_t count = 0;
    for (const std::uint32_t n : numbers) {
      if (countedBy[n] == groupNumber) continue;
      countedBy[n] = groupNumber;
      ++count;
    }
    return count;
  };
  const auto allPatients = static_cast<std::int64_t>(patientNumbers.size());

  ReportTable table{"rows",
                    "Visits",
                    {{"type", "Type", ReportColumnType::text},
                     {"department", "Department", ReportColumnType::text},
                     {"visits", "Visits", ReportColumnType::count},
                     {"patients", "Patients", ReportColumnType::count},
                     {"median_wait_minutes", "Median wait", ReportColumnType::minutes},
                     {"longest_wait_minutes", "Longest wait", ReportColumnType::minutes},
                     {"left_without_being_seen", "Left unseen", ReportColumnType::count}},
                    {},
                    std::nullopt,
                    "No visit was opened on these days."};
  std::vector<std::string> allOpened;
  for (auto& [key, g] : groups) {
    allOpened.insert(allOpened.end(), g.opened.begin(), g.opened.end());
    const auto visitCount = static_cast<std::int64_t>(g.opened.size());
    const auto leftCount = static_cast<std::int64_t>(g.left.size());
    table.rows.push_back(ReportRow{
        key,
        {opText(visitTypeLabel(g.type)), opText(g.department), opNumber(visitCount, std::move(g.opened)),
         opNumber(distinct(g.patients)), opNumber(median(g.waits)),
         opNumber(longestOf(g.waits)), opNumber(leftCount, std::move(g.left))}});
  }
  const auto visitTotal = static_cast<std::int64_t>(allOpened.size());
  const auto leftTotal = static_cast<std::int64_t>(allLeft.size());
  const std::int64_t longest = longestOf(allWaits);
  table.totals = std::vector<ReportCell>{
      opText("Total"),         opText(""), opNumber(visitTotal, allOpened),
      opNumber(allPatients), opNumber(median(allWaits)), opNumber(longest),
      opNumber(leftTotal, allLeft)};

  ReportResult r = opResultOf(definition);
  r.parameters = query.asWords();
  r.period = query.period();
  r.tables.push_back(std::move(table));
  r.figures = {
      ReportFigure{"visits", "Visits", visitTotal, ReportColumnType::count, std::move(allOpened), ""},
      ReportFigure{"waiting_longest", "Longest wait", longest, ReportColumnType::minutes, {}, ""},
      ReportFigure{"left_without_being_seen", "Left without being seen", leftTotal, ReportColumnType::count, allLeft,
                   ""},
  };
  if (leftTotal > 0) {
    r.exceptions.push_back(ReportException{
        "left_without_being_seen", ReportSeverity::high, "Patients left without being seen",
        std::to_string(leftTotal) + " " + (leftTotal == 1 ? "patient" : "patients") +
            " left the queue; the longest wait of the day was " + formatMinutes(longest) + ".",
        std::move(allLeft)});
  }
  r.generated = now_();
  return r;
}

ReportResult ReportEngine::devices(const ReportDefinition& definition, const ReportQuery& query) {
  const Instant now = now_();
  const std::string nowText = formatTime(now);
  const std::vector<Peer> peers = PeersTable::all(db_);
  const std::map<std::string, std::int64_t> watermarks = events_.allWatermarks();
  const std::int64_t driftSeconds = std::chrono::duration_cast<std::chrono::seconds>(clockOffset_()).count();

  struct Placed {
    std::string lastSeen;  // the order: "" for never heard
    ReportRow row;
  };
  std::vector<Placed> placed;
  std::vector<std::string> notSeen, neverHeard;
  bool selfListed = false;
  for (const Peer& p : peers) {
    const bool self = p.deviceId == deviceId_;
    selfListed = selfListed || self;
    std::optional<Instant> lastSeen;
    if (p.lastSeenAt) lastSeen = parseTime(*p.lastSeenAt);
    const std::string name = p.hostname && !p.hostname->empty() ? *p.hostname : p.deviceId;
    if (p.status == "approved" && !self) {
      if (!lastSeen) {
        neverHeard.push_back(name);
      } else if (std::chrono::duration_cast<std::chrono::hours>(now - *lastSeen).count() >= query.notSeenHours) {
        notSeen.push_back(name);
      }
    }
    const auto mark = watermarks.find(p.deviceId);
    placed.push_back(Placed{
        p.lastSeenAt.value_or(""),
        ReportRow{p.deviceId,
                  {opText(self ? name + " (this device)" : name), opText(p.role), opText(p.status),
                   opText(lastSeen ? formatStamp(*p.lastSeenAt, utcOffsetMinutes_) : "never"),
                   opText(lastSeen ? formatMinutes(wholeMinutes(now - *lastSeen)) : ""),
                   opNumber(mark == watermarks.end() ? 0 : mark->second), opNumber(self ? driftSeconds : 0)}}});
  }
  if (!selfListed) {
    placed.push_back(Placed{nowText,
                            ReportRow{deviceId_,
                                      {opText(deviceId_ + " (this device)"), opText("station"), opText("approved"),
                                       opText(formatStamp(nowText, utcOffsetMinutes_)), opText("now"), opNumber(events_.ownMaxSeq()),
                                       opNumber(driftSeconds)}}});
  }
  std::ranges::stable_sort(placed, [](const Placed& a, const Placed& b) {
    return std::tie(a.lastSeen, a.row.key) < std::tie(b.lastSeen, b.row.key);
  });
  ReportTable devicesTable{"devices",
                           "Devices",
                           {{"device", "Device", ReportColumnType::text},
                            {"role", "Role", ReportColumnType::text},
                            {"status", "Status", ReportColumnType::text},
                            {"last_seen", "Last seen", ReportColumnType::datetime},
                            {"not_seen_for", "Ago", ReportColumnType::text},
                            {"events_received", "Events held", ReportColumnType::count},
                            {"clock_drift_seconds", "Clock drift (s)", ReportColumnType::count}},
                           {},
                           std::nullopt,
                           "No other device of this facility is known here yet."};
  for (Placed& p : placed) devicesTable.rows.push_back(std::move(p.row));

  ReportTable outbox{"outbox",
                     "Events waiting to leave",
                     {{"event_type", "Event", ReportColumnType::text},
                      {"aggregate", "About", ReportColumnType::text},
                      {"created_at", "Written", ReportColumnType::datetime},
                      {"waiting_for", "Waiting", ReportColumnType::text},
                      {"attempts", "Attempts", ReportColumnType::count},
                      {"last_error", "Last error", ReportColumnType::text}},
                     {},
                     std::nullopt,
                     "Every event has left this device."};
  std::vector<std::string> waitingIds;
  std::int64_t oldest = 0;
  // Only pending rows wait to leave: a former hub's relinquished relay rows
  // go nowhere until it is the hub again. The rows the next push would take
  // are named by their events, read from the log's own columns.
  struct Named {
    std::string type, about;
  };
  std::unordered_map<std::string, Named> named;
  {
    Statement e = db_.prepare(
        "SELECT event_id, event_type, aggregate_type, aggregate_id FROM events "
        "WHERE event_id IN (SELECT event_id FROM outbox WHERE status = 'pending') "
        "ORDER BY device_id <> ?, device_id, device_seq LIMIT " +
        std::to_string(kOutboxBatch));
    e.bind(1, deviceId_);
    while (e.step()) named.emplace(e.text(0), Named{e.text(1), e.text(2) + "/" + e.text(3)});
  }
  Statement s = db_.prepare(
      "SELECT event_id, created_at, attempt_count, last_error FROM outbox WHERE status = 'pending' "
      "ORDER BY created_at, event_id");
  while (s.step()) {
    const std::string id = s.text(0);
    const std::string createdAt = s.text(1);
    const Instant created = parseTime(createdAt);
    const std::int64_t waited = std::max<std::int64_t>(0, wholeMinutes(now - created));
    oldest = std::max(oldest, waited);
    const auto held = named.find(id);
    const bool known = held != named.end();
    outbox.rows.push_back(ReportRow{
        id, cellsOf(ReportCell{known ? held->second.type : id, {id}}, opText(known ? held->second.about : ""),
                    opText(formatStamp(created, utcOffsetMinutes_)), opText(formatMinutes(waited)), opNumber(s.int64(2)),
                    opText(s.optText(3).value_or("")))});
    waitingIds.push_back(id);
  }

  ReportTable passes{"passes",
                     "Recent sync passes",
                     {{"tier", "Tier", ReportColumnType::text},
                      {"outcome", "Outcome", ReportColumnType::text},
                      {"pushed", "Pushed", ReportColumnType::count},
                      {"pulled", "Pulled", ReportColumnType::count},
                      {"duration_ms", "Took (ms)", ReportColumnType::count},
                      {"started_at", "Started", ReportColumnType::datetime},
                      {"detail", "Detail", ReportColumnType::text}},
                     {},
                     std::nullopt,
                     "No sync pass has run yet."};
  for (const SyncLogRow& row : SyncLog::latest(db_, 20)) {
    passes.rows.push_back(ReportRow{row.id,
                                    {opText(row.tier), opText(row.outcome), opNumber(row.pushed), opNumber(row.pulled),
                                     opNumber(row.durationMs), opText(formatStamp(row.startedAt, utcOffsetMinutes_)),
                                     opText(row.detail.value_or(""))}});
  }

  ReportResult r = opResultOf(definition);
  r.parameters = {{"Devices unheard for", std::to_string(query.notSeenHours) + " hours"}};
  r.period = "Now";
  const auto depth = static_cast<std::int64_t>(waitingIds.size());
  r.figures = {
      ReportFigure{"devices", "Devices", static_cast<std::int64_t>(devicesTable.rows.size()),
                   ReportColumnType::count, {}, ""},
      ReportFigure{"devices_not_seen", "Not seen", static_cast<std::int64_t>(notSeen.size() + neverHeard.size()),
                   ReportColumnType::count, {}, ""},
      ReportFigure{"outbox_depth", "Waiting to leave", depth, ReportColumnType::count, waitingIds, ""},
      ReportFigure{"oldest_unsynced_minutes", "Oldest waiting", oldest, ReportColumnType::minutes, {}, ""},
  };
  auto joined = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
  };
  if (depth > 0 && oldest >= 60) {
    r.exceptions.push_back(ReportException{
        "unsynced_events", ReportSeverity::high, "Events waiting to leave this device",
        std::to_string(depth) + " " + (depth == 1 ? "event has" : "events have") + " been waiting up to " +
            formatMinutes(oldest) +
            ". Care is not affected; the figures at the hub and in the portal are behind by this much.",
        std::move(waitingIds)});
  }
  if (!notSeen.empty()) {
    r.exceptions.push_back(ReportException{"device_not_seen", ReportSeverity::info, "Devices not seen",
                                           joined(notSeen) + " " + (notSeen.size() == 1 ? "has" : "have") +
                                               " not been heard from for " + std::to_string(query.notSeenHours) +
                                               " hours or more.",
                                           {}});
  }
  if (!neverHeard.empty()) {
    r.exceptions.push_back(ReportException{
        "device_never_heard", ReportSeverity::info, "Devices not met yet",
        joined(neverHeard) + " " + (neverHeard.size() == 1 ? "is approved but has" : "are approved but have") +
            " never been heard from on this network. A machine that has not been switched on, or one on another "
            "network, looks like this.",
        {}});
  }
  // Pushed one by one: a braced list would copy every row.
  r.tables.reserve(3);
  r.tables.push_back(std::move(devicesTable));
  r.tables.push_back(std::move(outbox));
  r.tables.push_back(std::move(passes));
  r.generated = now_();
  return r;
}

}  // namespace morvanta::reports
