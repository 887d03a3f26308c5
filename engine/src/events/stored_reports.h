#pragma once

// Rules that keep one of many reports of a fact ("the earliest performance",
// "the latest release") decide among every stored report at its time of
// record as held now. A decision kept in the row instead would stand on the
// time a report had when it was first applied: a time of record that lands
// or moves later would leave it behind.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine_database.h"
#include "events/event_envelope.h"

namespace morvanta {

// The stored events of `types` on the aggregate of `e` that `about` accepts,
// with `e` itself in place of its stored copy (or added when it has none).
std::vector<EventEnvelope> storedReports(EngineDatabase& db, const EventEnvelope& e,
                                         std::initializer_list<std::string_view> types,
                                         const std::function<bool(const EventEnvelope&)>& about);

// The stored events of `types` on an aggregate that `about` accepts, for a
// caller that holds none of them.
std::vector<EventEnvelope> storedReportsOn(EngineDatabase& db, std::string_view aggregateType,
                                           std::string_view aggregateId,
                                           std::initializer_list<std::string_view> types,
                                           const std::function<bool(const EventEnvelope&)>& about);

// The greatest of `reports` under `less`; none when the list is empty.
template <class Less>
std::optional<EventEnvelope> keptReport(const std::vector<EventEnvelope>& reports, Less less) {
  if (reports.empty()) return std::nullopt;
  return *std::max_element(reports.begin(), reports.end(), less);
}

// The same, moved out of a list no longer needed rather than copied.
template <class Less>
std::optional<EventEnvelope> keptReport(std::vector<EventEnvelope>&& reports, Less less) {
  if (reports.empty()) return std::nullopt;
  return std::move(*std::max_element(reports.begin(), reports.end(), less));
}

}  // namespace morvanta
