#include "events/stored_reports.h"

#include <string>

#include "events/event_rows.h"

namespace morvanta {

std::vector<EventEnvelope> storedReports(EngineDatabase& db, const EventEnvelope& e,
                                         std::initializer_list<std::string_view> types,
                                         const std::function<bool(const EventEnvelope&)>& about) {
  std::vector<EventEnvelope> out{e};
  Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                           " FROM events WHERE aggregate_type = ? AND aggregate_id = ? AND event_id <> ? "
                           "AND event_type IN (SELECT value FROM json_each(?))");
  Json list = Json::array();
  for (std::string_view type : types) list.push_back(std::string(type));
  s.bindAll(e.aggregateType(), e.aggregateId(), e.eventId(), dumpJson(list));
  while (s.step()) {
    EventEnvelope other = EventStoreRows::currentFromStatement(s);
    if (about(other)) out.push_back(std::move(other));
  }
  return out;
}

}  // namespace morvanta
