// New patients, visits by type, and devices and sync: what the floor and
// the machines did, read from the event log and the projected tables.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "clock/clock.h"
#include "core/flat_positions.h"
#include "events/outbox_batch.h"
#include "reports/report_engine.h"
#include "sync/peer_directory.h"
#include "sync/sync_log.h"
#include "visits/local_day.h"
#include "visits/queue_department.h"
#include "visits/visit_report_lines.h"
#include "visits/visit_for.h"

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

// Whether two texts are the same, compared in line eight, four or two bytes
// at a time, the last load overlapping the one before: the ids, types and
// codes a report's lines are matched on are short, and a call to memcmp for
// each cost more than the comparing.
bool sameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  const auto differ = [&]<class Word>(Word, std::size_t at) {
    Word p{}, q{};
    std::memcpy(&p, x + at, sizeof(Word));
    std::memcpy(&q, y + at, sizeof(Word));
    return p != q;
  };
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      if (differ(std::uint64_t{}, at)) return false;
    }
    return !differ(std::uint64_t{}, n - 8);
  }
  if (n >= 4) return !differ(std::uint32_t{}, 0) && !differ(std::uint32_t{}, n - 4);
  if (n >= 2) return !differ(std::uint16_t{}, 0) && !differ(std::uint16_t{}, n - 2);
  return n == 0 || *x == *y;
}

// A hash of a short text from its eight-byte words, in line, for the tables
// below: std::hash reads it a byte at a time behind a call.
std::uint64_t textHash(std::string_view t) {
  const char* p = t.data();
  const std::size_t n = t.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
  const auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  };
  const auto word = [p]<class Word>(Word, std::size_t at) {
    Word w{};
    std::memcpy(&w, p + at, sizeof(Word));
    return static_cast<std::uint64_t>(w);
  };
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) mix(word(std::uint64_t{}, at));
    mix(word(std::uint64_t{}, n - 8));
  } else if (n >= 4) {
    mix(word(std::uint32_t{}, 0) << 32 | word(std::uint32_t{}, n - 4));
  } else if (n >= 2) {
    mix(word(std::uint16_t{}, 0) << 16 | word(std::uint16_t{}, n - 2));
  } else if (n == 1) {
    mix(static_cast<unsigned char>(*p));
  }
  return h;
}

// How long an entry waited, in whole minutes, as waitedBy gives it, for the
// lines of one report. The times of a day's lines share their date, so the
// start of the last day read is kept and a time of that day in the form
// formatTime writes is read from its clock digits alone; any other text goes
// to parseTime, which reads it as it reads every time.
class WaitReader {
 public:
  explicit WaitReader(Instant now) : now_(now) {}

  std::int64_t minutes(std::string_view enteredAt, std::string_view status,
                       std::optional<std::string_view> firstSetAt) {
    if (enteredAt.empty()) return 0;
    const Instant start = read(enteredAt);
    Instant end = now_;
    if (status != "waiting" && firstSetAt && !firstSetAt->empty()) end = read(*firstSetAt);
    // A clock behind the time of record would make the wait negative.
    return wholeMinutes(std::max(Duration{0}, end - start));
  }

 private:
  static constexpr std::size_t kDate = 10;  // "2026-03-04"

  // The time within its day of "YYYY-MM-DDThh:mm:ss.mmmZ", or none for any
  // other text or a clock field out of its range.
  static std::optional<Duration> clockOf(std::string_view t) {
    if (t.size() != 24 || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != '.' || t[23] != 'Z') {
      return std::nullopt;
    }
    const auto digit = [&t](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(t[at])) - '0'; };
    const unsigned h1 = digit(11), h2 = digit(12), m1 = digit(14), m2 = digit(15), s1 = digit(17), s2 = digit(18);
    const unsigned f1 = digit(20), f2 = digit(21), f3 = digit(22);
    // A character that is not a digit gives more than 9; the tests are
    // or-ed rather than each taken in turn.
    if ((h1 > 9) | (h2 > 9) | (m1 > 9) | (m2 > 9) | (s1 > 9) | (s2 > 9) | (f1 > 9) | (f2 > 9) | (f3 > 9)) {
      return std::nullopt;
    }
    const std::int64_t hour = h1 * 10 + h2, minute = m1 * 10 + m2, second = s1 * 10 + s2;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return Duration{((hour * 60 + minute) * 60 + second) * 1000000 + (f1 * 100 + f2 * 10 + f3) * 1000};
  }

  Instant read(std::string_view t) {
    const std::optional<Duration> clock = clockOf(t);
    if (clock && day_ && sameText(t.substr(0, kDate), date_)) return *day_ + *clock;
    const Instant at = parseTime(t);
    if (clock) {
      date_.assign(t.substr(0, kDate));
      day_ = at - *clock;
    }
    return at;
  }

  Instant now_;
  std::string date_;
  std::optional<Instant> day_;
};

// Each patient is numbered at first sight, so that the distinct patients of
// a group are counted over small numbers rather than over their ids.
class PatientNumbers {
 public:
  std::uint32_t of(std::string_view id) {
    const auto [at, added] =
        numbers_.findOrAdd(textHash(id), [&](std::size_t n) { return sameText(ids_[n], id); }, ids_.size());
    if (added) ids_.emplace_back(id);
    return static_cast<std::uint32_t>(at);
  }
  std::size_t size() const { return ids_.size(); }

 private:
  FlatPositions numbers_;
  std::vector<std::string> ids_;
};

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
  WaitReader waitOf(now_());

  struct Group {
    std::string type, department;
    std::int64_t visits = 0;
    std::vector<std::uint32_t> patients;  // numbered in `patientNumbers`
    std::vector<std::int64_t> waits;
    std::vector<std::string> left;
  };
  // Keyed "type|department code", which orders the table's rows. A month
  // holds tens of thousands of visits and only a few groups: each visit finds
  // its group by its type and code without building its key, which is built
  // once for each pair.
  std::vector<Group> groups;
  std::map<std::string, std::uint32_t> groupByKey;  // in the rows' order
  // Each pair of a type and a code seen, with its group's number.
  struct Pair {
    std::string type, code;
    std::uint32_t group = 0;
  };
  std::vector<Pair> pairs;
  FlatPositions pairAt;
  const auto groupOf = [&](std::string_view type, std::string_view code) -> std::uint32_t {
    const auto [at, added] = pairAt.findOrAdd(
        textHash(type) * 31 + textHash(code),
        [&](std::size_t n) { return sameText(pairs[n].type, type) && sameText(pairs[n].code, code); }, pairs.size());
    if (!added) return pairs[at].group;
    // A pair not seen before: its key may still be another pair's when a
    // type or a code holds a "|", and then the two are one group.
    std::string key = std::string(type).append(1, '|').append(code);
    const auto [group, fresh] = groupByKey.try_emplace(std::move(key), static_cast<std::uint32_t>(groups.size()));
    if (fresh) {
      Group& g = groups.emplace_back();
      g.type = std::string(type);
      const std::string codeText(code);
      const auto name = names.find(codeText);
      g.department = name == names.end() ? codeText : name->second;
    }
    pairs.push_back(Pair{std::string(type), std::string(code), group->second});
    return group->second;
  };
  PatientNumbers patientNumbers;

  // The period's visits in order of opening, then visit id, each with its
  // entered queue entries: a visit's lines lie together, the first of them
  // counting the visit. Each visit's opening event is kept once here, in
  // that order, with its group's number.
  struct Left {
    std::string visitId, enteredAt, entryId, eventId;
    std::uint32_t group;
  };
  std::vector<Left> left;
  std::vector<std::string> opened;
  std::vector<std::uint32_t> openedGroup;
  std::vector<std::int64_t> allWaits;
  std::string lastVisit;
  std::uint32_t group = 0;
  VisitReportLines::walk(db_, period.start, period.end, [&](const VisitReportLine& line) {
    if (opened.empty() || !sameText(line.visitId, lastVisit)) {
      lastVisit.assign(line.visitId);
      group = groupOf(line.type, line.departmentCode);
      opened.emplace_back(line.openedEventId);
      openedGroup.push_back(group);
      ++groups[group].visits;
      groups[group].patients.push_back(patientNumbers.of(line.patientId));
    }
    if (line.entryId.empty()) return;
    const std::int64_t wait = waitOf.minutes(line.enteredAt, line.entryStatus, line.firstSetAt);
    groups[group].waits.push_back(wait);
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
  allLeft.reserve(left.size());
  for (Left& l : left) {
    groups[l.group].left.push_back(l.eventId);
    allLeft.push_back(std::move(l.eventId));
  }

  // The rows in order of their keys; the visits' opening events are laid out
  // in that order, each group's together in order of opening, as the totals
  // and the figure list them.
  std::vector<std::size_t> firstOf(groups.size());
  std::size_t placed = 0;
  for (const auto& [key, g] : groupByKey) {
    firstOf[g] = placed;
    placed += static_cast<std::size_t>(groups[g].visits);
  }
  std::vector<std::string> allOpened(opened.size());
  {
    std::vector<std::size_t> next = firstOf;
    for (std::size_t i = 0; i < opened.size(); ++i) allOpened[next[openedGroup[i]]++] = std::move(opened[i]);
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
  table.rows.reserve(groups.size());
  for (auto& [key, i] : groupByKey) {
    Group& g = groups[i];
    const auto from = allOpened.begin() + static_cast<std::ptrdiff_t>(firstOf[i]);
    std::vector<std::string> ids(from, from + static_cast<std::ptrdiff_t>(g.visits));
    const auto leftCount = static_cast<std::int64_t>(g.left.size());
    const std::int64_t patients = distinct(g.patients), longest = longestOf(g.waits);
    const std::int64_t middle = median(std::move(g.waits));
    table.rows.push_back(ReportRow{key,
                                   cellsOf(opText(visitTypeLabel(g.type)), opText(g.department),
                                           opNumber(g.visits, std::move(ids)), opNumber(patients),
                                           opNumber(middle), opNumber(longest),
                                           opNumber(leftCount, std::move(g.left)))});
  }
  const auto visitTotal = static_cast<std::int64_t>(allOpened.size());
  const auto leftTotal = static_cast<std::int64_t>(allLeft.size());
  const std::int64_t longest = longestOf(allWaits);
  const std::int64_t middle = median(std::move(allWaits));
  std::vector<std::string> figureOpened = allOpened;
  table.totals = cellsOf(opText("Total"), opText(""), opNumber(visitTotal, std::move(allOpened)),
                         opNumber(allPatients), opNumber(middle), opNumber(longest), opNumber(leftTotal, allLeft));

  ReportResult r = opResultOf(definition);
  r.parameters = query.asWords();
  r.period = query.period();
  r.tables.push_back(std::move(table));
  r.figures.reserve(3);
  r.figures.push_back(
      ReportFigure{"visits", "Visits", visitTotal, ReportColumnType::count, std::move(figureOpened), ""});
  r.figures.push_back(ReportFigure{"waiting_longest", "Longest wait", longest, ReportColumnType::minutes, {}, ""});
  r.figures.push_back(ReportFigure{"left_without_being_seen", "Left without being seen", leftTotal,
                                   ReportColumnType::count, allLeft, ""});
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
