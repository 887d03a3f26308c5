/*
 * Finds a report by its id, runs it, and supplies the pieces the reports share. A call to run
 * resolves the definition, checks that it may run here and calls the member function that
 * operations() holds for the id. A report such as continuity starts from resultOf and fills in the
 * rest. For reports over a period, bounds turns the query's local days into stored time stamps and
 * eventsOfType reads the log between them. Both the bounds and the times shown depend on
 * utcOffsetMinutes_, which applySettings can change between runs.
 */
#include "reports/report_engine.h"

#include <algorithm>
#include <chrono>

#include "control_plane/facility_settings.h"
#include "core/reorder.h"
#include "events/event_rows.h"
#include "events/upcasters.h"
#include "sync/peer_directory.h"
#include "visits/local_day.h"

namespace morvanta::inline reports {

namespace {

// The one place a report day is parsed, so a malformed day raises the same FormatError, with the
// day's text, from startOfLocalDay and nextDay alike.
std::chrono::sys_days reportDay(std::string_view day) {
  const std::optional<std::chrono::sys_days> parsed = parseDay(day);
  if (!parsed) throw FormatError("A report day must be written YYYY-MM-DD.", std::string(day));
  return *parsed;
}

}  // namespace

// The services are held by reference and must outlive the engine. The clock offset and the
// capabilities may be empty functions, which ground() checks for; correctedNow must be callable,
// as it is called without a check.
ReportEngine::ReportEngine(EngineDatabase& db, EventStore& events, BillingService& billing, Ledger& ledger,
                           ControlPlane& controlPlane, Now correctedNow, std::string deviceId, ClockOffset clockOffset,
                           int utcOffsetMinutes, Capabilities capabilities)
    : db_(db),
      events_(events),
      billing_(billing),
      ledger_(ledger),
      controlPlane_(controlPlane),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      clockOffset_(std::move(clockOffset)),
      utcOffsetMinutes_(utcOffsetMinutes),
      capabilities_(std::move(capabilities)) {}

void ReportEngine::applySettings(const Json& settings) {
  if (const std::optional<int> offset = utcOffsetSetting(settings)) utcOffsetMinutes_ = *offset;
}

// The functions are called now and their answers stored, so the ground does not follow later
// changes. No clock offset function gives zero, and no capabilities function gives none.
ReportGround ReportEngine::ground() const {
  const DeviceContext& device = events_.device();
  return ReportGround{now_(),
                      clockOffset_ ? clockOffset_() : Duration{0},
                      device.tenantId,
                      device.facilityId,
                      deviceId_,
                      utcOffsetMinutes_,
                      capabilities_ ? std::optional<CapabilitySet>(capabilities_()) : std::nullopt};
}

std::vector<ReportDefinition> ReportEngine::definitions() const {
  std::vector<ReportDefinition> out;
  for (const ReportDefinition& d : reportDefinitions()) {
    if (d.runsOnDevice()) out.push_back(d);
  }
  return out;
}

const ReportDefinition& ReportEngine::definition(std::string_view id) const {
  const ReportDefinition* found = findReportDefinition(id);
  if (!found) throw ReportRefused("There is no report called \"" + std::string(id) + "\" in contracts/reports.");
  return *found;
}

// Built on first use. The transparent comparison lets a string_view be looked up without making a
// string. The daily brief is absent on purpose, as run turns it away before looking here.
const std::map<std::string, ReportEngine::Operation, std::less<>>& ReportEngine::operations() {
  static const std::map<std::string, Operation, std::less<>> kOperations = {
      {"new-patients", &ReportEngine::newPatients},
      {"visits-by-type", &ReportEngine::visitsByType},
      {"devices-and-sync", &ReportEngine::devices},
      {"ledger-trial-balance", &ReportEngine::trialBalance},
      {"ledger-vs-hub", &ReportEngine::ledgerVsHub},
      {"revenue-by-service-line", &ReportEngine::revenue},
      {"outstanding-balances", &ReportEngine::outstanding},
      {"receipt-continuity", &ReportEngine::continuity},
      {"cash-collected-vs-banked", &ReportEngine::cash},
      {"nhmis-monthly-summary", &ReportEngine::nhmis},
      {"idsr-weekly-summary", &ReportEngine::idsrWeekly},
  };
  return kOperations;
}

// The checks go from the general to the particular: unknown id, report not run on a device, daily
// brief, no operation. Each has its own error, so their order decides which one a caller sees.
ReportResult ReportEngine::run(std::string_view id, const ReportQuery& query) {
  const ReportDefinition& d = definition(id);
  requireRunsOnDevice(d);
  if (d.id == "daily-brief") {
    throw ReportRefused("The daily brief is composed, not run: ask for dailyBrief(day).");
  }
  const auto operation = operations().find(d.id);
  // A StateError rather than a refusal: the definition says the report runs here but the map has
  // no line for it, which is a mismatch in the program and not in the request.
  if (operation == operations().end()) throw StateError("The report \"" + d.id + "\" has no operation on this device.");
  return (this->*(operation->second))(d, query);
}

// Carries the offset along with the time, so that whoever formats the result later uses the zone
// it was run in.
ReportResult ReportEngine::resultOf(const ReportDefinition& definition) const {
  ReportResult r;
  r.name = definition.id;
  r.title = definition.title;
  r.description = definition.summary;
  r.generated = now_();
  r.utcOffsetMinutes = utcOffsetMinutes_;
  return r;
}

std::vector<EventEnvelope> ReportEngine::eventsBehind(const std::vector<std::string>& eventIds) {
  return billing_.eventsById(eventIds);
}

// Local midnight is the day's UTC midnight less the offset: at 60 minutes, 2024-03-05 starts at
// 23:00 UTC on 2024-03-04.
std::string ReportEngine::startOfLocalDay(std::string_view day) const {
  const Instant midnight = Instant(reportDay(day)) - std::chrono::minutes(utcOffsetMinutes_);
  try {
    return formatTime(midnight);
  } catch (const ArgumentError&) {
    // A day at the calendar's edge whose local midnight falls outside it.
    throw FormatError("That day's start cannot be written as a time.", std::string(day));
  }
}

// Counts in calendar days, so month and year ends carry over: 2024-02-28 gives 2024-02-29, and
// 2024-12-31 gives 2025-01-01.
std::string ReportEngine::nextDay(std::string_view day) {
  return visits::formatDay(reportDay(day) + std::chrono::days(1));
}

// The query's last day is included, so the end is the start of the day after it. A query from and
// to the same day covers 24 hours; one whose last day lies before its first matches nothing.
ReportEngine::Bounds ReportEngine::bounds(const ReportQuery& query) const {
  return Bounds{startOfLocalDay(query.from), startOfLocalDay(nextDay(query.to))};
}

// The period is tested on the server time, or on the corrected device time where there is none,
// but the result is ordered by device time. An event can thus be picked by one clock and placed by
// the other.
std::vector<EventEnvelope> ReportEngine::eventsOfType(std::string_view eventType, const ReportQuery& query) {
  const Bounds period = bounds(query);
  // The expression is the one ix_events_type_record is built on, so the
  // range is read from the index rather than from every event of the type.
  static constexpr const char* kInPeriod =
      " FROM events WHERE event_type = ? AND COALESCE(server_time, device_time_corrected) >= ? "
      "AND COALESCE(server_time, device_time_corrected) < ?";
  // The envelopes are counted first, from the index alone, so the list is
  // made once at its size rather than moved whole as it grows.
  std::vector<EventEnvelope> read;
  {
    // The count only sizes the list; the rows read below decide what is in it. The block ends this
    // statement before the next is prepared.
    Statement count = db_.prepare(std::string("SELECT count(*)") + kInPeriod);
    count.bindAll(eventType, period.start, period.end);
    if (count.step()) read.reserve(static_cast<std::size_t>(count.int64(0)));
  }
  Statement s = db_.prepare(std::string("SELECT ") + EventStoreRows::kColumns + kInPeriod);
  s.bindAll(eventType, period.start, period.end);
  while (s.step()) {
    read.push_back(EventStoreRows::readEnvelope(s));
    // Most events are current already: only those behind are copied.
    if (std::optional<EventEnvelope> current = Upcasters::builtIn().upcastIfBehind(read.back())) {
      read.back() = std::move(*current);
    }
  }
  // The rows come in order of record, which is mostly the device time order
  // already: the envelopes are put in place along the cycles of the sorted
  // order, each moved once, rather than sorted or copied whole.
  std::vector<std::size_t> order(read.size());
  // After the sort, order[i] is the present index of the envelope that belongs at place i: times
  // 09:05, 09:01, 09:03 give 1, 2, 0.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Equal times fall back to the event id, so the order is the same at each run although this sort
  // is not stable.
  std::ranges::sort(order, [&read](std::size_t x, std::size_t y) {
    if (const int c = read[x].deviceTimeCorrected().compare(read[y].deviceTimeCorrected()); c != 0) return c < 0;
    return read[x].eventId() < read[y].eventId();
  });
  putInOrder(read, order);
  return read;
}

// Compares the time stamps as text, then the event ids, so zero means both are equal.
int ReportEngine::byRecord(const EventEnvelope& a, const EventEnvelope& b) {
  if (const int c = a.timeOfRecord().compare(b.timeOfRecord()); c != 0) return c;
  return a.eventId().compare(b.eventId());
}

// The staff names are read once, at the first id that needs them, and an id without a name is
// cached as itself. The references returned stay valid while this object lives, since adding to a
// std::map does not move its entries.
const std::string& ReportEngine::Names::user(const std::string& userId) {
  static const std::string kNoOne, kSystem = "the system";
  if (userId.empty()) return kNoOne;
  if (userId == "system") return kSystem;
  if (auto it = users_.find(userId); it != users_.end()) return it->second;
  if (!staff_) staff_ = controlPlane_.namesByUserId();
  const auto staff = staff_->find(userId);
  return users_.emplace(userId, staff == staff_->end() ? userId : staff->second).first->second;
}

// The peers table is asked at most once per id, as the fallback to the id is cached too. A peer
// with a missing or empty host name counts as unnamed.
const std::string& ReportEngine::Names::device(const std::string& deviceId) {
  static const std::string kThisDevice = "this device";
  if (deviceId == deviceId_) return kThisDevice;
  if (auto it = devices_.find(deviceId); it != devices_.end()) return it->second;
  const std::optional<Peer> peer = PeersTable::find(db_, deviceId);
  const bool named = peer && peer->hostname && !peer->hostname->empty();
  return devices_.emplace(deviceId, named ? *peer->hostname : deviceId).first->second;
}

}  // namespace morvanta::reports
