#include "events/stored_reports.h"

#include <string>

#include "events/event_rows.h"
#include "events/payload_readers.h"
#include "projections/projector.h"

namespace morvanta {

namespace {

// Appends to `out` the stored events of `types` on the aggregate, but for the
// event `except` (empty: none), that `about` accepts.
void appendStoredReports(EngineDatabase& db, std::string_view aggregateType, std::string_view aggregateId,
                         std::string_view except, std::initializer_list<std::string_view> types,
                         const std::function<bool(const EventEnvelope&)>& about, std::vector<EventEnvelope>& out) {
  // One placeholder a type, so the text depends only on how many there are
  // and the statement is found again in the cache; the unary plus keeps the
  // search on the aggregate's index, where the event-type index would walk
  // every event of the type in the log.
  std::string sql = std::string("SELECT ") + EventStoreRows::kColumns +
                    " FROM events WHERE aggregate_type = ? AND aggregate_id = ? AND event_id <> ? AND +event_type IN (";
  for (std::size_t i = 0; i < types.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  Statement s = db.prepare(sql);
  s.bindAll(aggregateType, aggregateId, except);
  int at = 4;
  for (std::string_view type : types) s.bind(at++, type);
  while (s.step()) {
    EventEnvelope other = EventStoreRows::currentFromStatement(s);
    if (about(other)) out.push_back(std::move(other));
  }
}

}  // namespace

std::vector<EventEnvelope> storedReports(EngineDatabase& db, const EventEnvelope& e,
                                         std::initializer_list<std::string_view> types,
                                         const std::function<bool(const EventEnvelope&)>& about) {
  // Not a list made of {e}, which would copy it twice.
  std::vector<EventEnvelope> out;
  out.reserve(2);
  out.push_back(e);
  appendStoredReports(db, e.aggregateType(), e.aggregateId(), e.eventId(), types, about, out);
  return out;
}

std::vector<EventEnvelope> storedReportsOn(EngineDatabase& db, std::string_view aggregateType,
                                           std::string_view aggregateId,
                                           std::initializer_list<std::string_view> types,
                                           const std::function<bool(const EventEnvelope&)>& about) {
  std::vector<EventEnvelope> out;
  appendStoredReports(db, aggregateType, aggregateId, std::string_view(), types, about, out);
  return out;
}

EventEnvelope latestReportOf(EngineDatabase& db, const EventEnvelope& e, std::string_view key, const std::string& id) {
  const auto earlier = [](const EventEnvelope& a, const EventEnvelope& b) {
    return laterStamp(b.timeOfRecord(), b.eventId(), a.timeOfRecord(), a.eventId());
  };
  return *keptReport(
      storedReports(db, e, {e.eventType()}, [&](const EventEnvelope& x) { return payload::idOf(x, key) == id; }),
      earlier);
}

}  // namespace morvanta
