#pragma once

// Rules that keep one of many reports of a fact ("the earliest performance",
// "the latest release") decide among every stored report at its time of
// record as held now. A decision kept in the row instead would stand on the
// time a report had when it was first applied: a time of record that lands
// or moves later would leave it behind.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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

// Of the stored events of `e`'s own type on its aggregate whose payload
// `key` (the aggregate id when it has none) is `id`, `e` among them, the
// latest by time of record, then event id: where a fact may be reported
// again, the row takes that one whatever order they arrive in.
EventEnvelope latestReportOf(EngineDatabase& db, const EventEnvelope& e, std::string_view key, const std::string& id);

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

// The same rule through a rebuild's replay, which walks every stored event
// once: the report kept among those of one fact on an aggregate is known at
// the walk's end without reading the log back for each. A row takes the one
// kept among the reports of the event folded last that named it, as folding
// them one by one, every event already stored, would leave it. `Facts` is
// what a report writes; `Keep(a, b)` is true when a is kept over b.
template <class Facts, class Keep>
class KeptAlongTheWalk {
 public:
  // `about`: what the reports are about on the aggregate (a result's id, or
  // empty for all of the type); `row`: the key of the row `e` writes.
  void fold(const EventEnvelope& e, const std::string& about, const std::string& row, Facts facts) {
    auto [kept, fresh] = kept_.try_emplace(Reports{e.aggregateType(), e.aggregateId(), about}, std::move(facts));
    if (!fresh && Keep{}(facts, kept->second)) kept->second = std::move(facts);
    last_.insert_or_assign(row, &kept->second);
  }
  // The facts the row takes; none for a row no report named.
  const Facts* find(const std::string& row) const {
    auto it = last_.find(row);
    return it == last_.end() ? nullptr : it->second;
  }
  // Each row named, in key order, with the facts it takes.
  template <class Write>
  void write(Write write) const {
    for (const auto& [row, facts] : last_) write(row, *facts);
  }

 private:
  using Reports = std::tuple<std::string, std::string, std::string>;  // aggregate type, aggregate id, about
  std::map<Reports, Facts> kept_;
  std::map<std::string, const Facts*> last_;  // into kept_, whose nodes stay put
};

}  // namespace morvanta
