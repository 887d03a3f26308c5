#include "projections/projection_runner.h"

#include "clock/clock.h"
#include "events/event_rows.h"

namespace morvanta {

ProjectionRunner::ProjectionRunner(EngineDatabase& db, std::vector<std::unique_ptr<Projector>> projectors,
                                   TimeFunction now, const Upcasters& upcasters)
    : db_(db), projectors_(std::move(projectors)), now_(std::move(now)), upcasters_(upcasters) {}

std::vector<std::unique_ptr<Projector>> ProjectionRunner::defaultProjectors() {
  std::vector<std::unique_ptr<Projector>> all;
  return all;
}

void ProjectionRunner::apply(Projector& projector, const EventEnvelope& envelope) {
  if (auto upcast = upcasters_.upcastIfBehind(envelope)) {
    projector.apply(db_, *upcast);
  } else {
    projector.apply(db_, envelope);
  }
}

void ProjectionRunner::applyAll(const std::vector<EventEnvelope>& envelopes) {
  if (envelopes.empty()) return;
  rebuild();
  db_.transaction([&] {
    for (auto& projector : projectors_) {
      for (const auto& e : envelopes) apply(*projector, e);
      db_.prepare("UPDATE projection_cursors SET last_event_id = ? WHERE projector = ?")
          .bindAll(envelopes.back().eventId(), projector->name())
          .run();
    }
  });
}

int ProjectionRunner::rebuild() {
  int rebuilt = 0;
  for (auto& projector : projectors_) {
    {
      Statement cursor = db_.prepare("SELECT version FROM projection_cursors WHERE projector = ?");
      cursor.bind(1, projector->name());
      if (cursor.step() && cursor.int64(0) == projector->version()) continue;
    }
    rebuildOne(*projector);
    ++rebuilt;
  }
  return rebuilt;
}

void ProjectionRunner::rebuildOne(Projector& projector) {
  db_.transaction([&] {
    projector.reset(db_);
    std::optional<std::string> lastEventId;
    // Events with a time of record first, by that time; then the rest (this
    // device's newest) by device and sequence. Both walks follow an index, so
    // the log is streamed rather than sorted or held in memory.
    for (const char* sql :
         {"SELECT %s FROM events WHERE server_time IS NOT NULL ORDER BY server_time, device_id, device_seq",
          "SELECT %s FROM events WHERE server_time IS NULL ORDER BY device_id, device_seq"}) {
      std::string query(sql);
      query.replace(query.find("%s"), 2, EventStoreRows::kColumns);
      Statement rows = db_.prepare(query);
      while (rows.step()) {
        EventEnvelope e = EventStoreRows::fromRow(EventStoreRows::readRow(rows));
        apply(projector, e);
        lastEventId = e.eventId();
      }
    }
    db_.prepare(
           "INSERT OR REPLACE INTO projection_cursors (projector, version, last_event_id, rebuilt_at) "
           "VALUES (?, ?, ?, ?)")
        .bindAll(projector.name(), projector.version(), lastEventId, formatTime(now_()))
        .run();
  });
}

void ProjectionRunner::reapply(const std::vector<EventEnvelope>& envelopes) {
  if (envelopes.empty()) return;
  for (auto& projector : projectors_) {
    if (!projector->reappliesOnTimeOfRecord()) continue;
    for (const auto& e : envelopes) apply(*projector, e);
  }
}

bool ProjectionRunner::reappliesOnTimeOfRecord() const {
  for (const auto& p : projectors_) {
    if (p->reappliesOnTimeOfRecord()) return true;
  }
  return false;
}

}  // namespace morvanta
