#include "projections/projection_runner.h"

#include <map>
#include <set>

#include "clock/clock.h"
#include "events/event_rows.h"

namespace morvanta {

ProjectionRunner::ProjectionRunner(EngineDatabase& db, std::vector<std::unique_ptr<Projector>> projectors,
                                   TimeFunction now, const Upcasters& upcasters)
    : db_(db), projectors_(std::move(projectors)), now_(std::move(now)), upcasters_(upcasters) {}

void ProjectionRunner::apply(Projector& projector, const EventEnvelope& envelope) {
  if (auto upcast = upcasters_.upcastIfBehind(envelope)) {
    projector.apply(db_, *upcast);
  } else {
    projector.apply(db_, envelope);
  }
}

void ProjectionRunner::take(Projector& projector, EventEnvelope&& envelope) {
  if (auto upcast = upcasters_.upcastIfBehind(envelope)) {
    projector.take(db_, std::move(*upcast));
  } else {
    projector.take(db_, std::move(envelope));
  }
}

void ProjectionRunner::stampCursors(const std::string& eventId) {
  // One statement for every projector's cursor; its text is the same for a
  // runner's whole life, so it is prepared once.
  std::string sql = "UPDATE projection_cursors SET last_event_id = ? WHERE projector IN (";
  for (std::size_t i = 0; i < projectors_.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  Statement stamp = db_.prepare(sql);
  stamp.bind(1, eventId);
  int i = 1;
  for (const auto& projector : projectors_) stamp.bind(++i, projector->name());
  stamp.run();
}

void ProjectionRunner::applyAll(const std::vector<EventEnvelope>& envelopes) {
  if (envelopes.empty()) return;
  rebuild();
  auto fold = [&] {
    for (auto& projector : projectors_) {
      for (const auto& e : envelopes) apply(*projector, e);
    }
    stampCursors(envelopes.back().eventId());
  };
  // The caller's transaction, which rolls back whole on an error, is enough:
  // a savepoint of its own would copy every page the projectors change into
  // the statement journal for a rollback that never happens at its level.
  if (db_.inTransaction()) {
    fold();
  } else {
    db_.transaction(fold);
  }
}

std::vector<ProjectionRefusal> ProjectionRunner::applyReceived(const std::vector<EventEnvelope>& envelopes) {
  std::vector<ProjectionRefusal> refusals;
  if (envelopes.empty()) return refusals;
  rebuild();
  db_.transaction([&] {
    for (auto& projector : projectors_) applyTolerant(*projector, envelopes, refusals);
    stampCursors(envelopes.back().eventId());
  });
  return refusals;
}

void ProjectionRunner::applyTolerant(Projector& projector, const std::vector<EventEnvelope>& envelopes,
                                     std::vector<ProjectionRefusal>& refusals) {
  try {
    db_.transaction([&] {
      for (const auto& e : envelopes) apply(projector, e);
    });
    return;
  } catch (const std::exception&) {
    if (!db_.transactionIntact()) throw;
  }
  // Something in the batch was refused: find out what, one event at a time.
  for (const auto& e : envelopes) {
    try {
      db_.transaction([&] { apply(projector, e); });
    } catch (const std::exception& error) {
      if (!db_.transactionIntact()) throw;
      recordRefusal(projector, e.eventId(), error.what(), refusals);
    }
  }
}

void ProjectionRunner::recordRefusal(Projector& projector, const std::string& eventId, const std::string& error,
                                     std::vector<ProjectionRefusal>& refusals) {
  ProjectionRefusal refusal{eventId, projector.name(), error, formatTime(now_())};
  db_.prepare(
         "INSERT INTO projection_refusals (event_id, projector, error, refused_at) VALUES (?, ?, ?, ?) "
         "ON CONFLICT (event_id, projector) DO UPDATE SET error = excluded.error, refused_at = excluded.refused_at")
      .bindAll(refusal.eventId, refusal.projector, refusal.error, refusal.refusedAt)
      .run();
  refusals.push_back(std::move(refusal));
}

std::vector<ProjectionRefusal> ProjectionRunner::refusals() {
  std::vector<ProjectionRefusal> out;
  Statement s = db_.prepare(
      "SELECT event_id, projector, error, refused_at FROM projection_refusals ORDER BY refused_at, event_id, projector");
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
  return out;
}

namespace {

// The connection keeps the rows a rebuild reads and writes until it ends:
// nothing else writes to it meanwhile.
struct KeepingRows {
  Database& db;
  explicit KeepingRows(Database& d) : db(d) { db.keepRows(true); }
  ~KeepingRows() { db.keepRows(false); }
  KeepingRows(const KeepingRows&) = delete;
  KeepingRows& operator=(const KeepingRows&) = delete;
};

}  // namespace

int ProjectionRunner::rebuild() {
  // Every cursor's version in one statement: a rebuild writes only the
  // cursors of the projectors it rebuilds, which are then done.
  std::map<std::string, std::int64_t, std::less<>> versions;
  {
    Statement cursors = db_.prepare("SELECT projector, version FROM projection_cursors");
    while (cursors.step()) versions.emplace(cursors.text(0), cursors.int64(1));
  }
  int rebuilt = 0;
  std::set<std::string> done;
  // Raised once for every projector this call rebuilds: set back between
  // two, the cache would let go of the log's pages the next one reads again.
  std::optional<RebuildPageCache> raised;
  for (auto& projector : projectors_) {
    const std::string name = projector->name();
    if (done.contains(name)) continue;
    if (auto cursor = versions.find(name); cursor != versions.end() && cursor->second == projector->version()) {
      continue;
    }
    if (!raised) raised.emplace(db_);
    KeepingRows keeping(db_);
    db_.transaction([&] {
      rebuildOne(*projector);
      ++rebuilt;
      done.insert(projector->name());
      for (const std::string& name : projector->sharesRowsWith()) {
        for (auto& other : projectors_) {
          if (other->name() != name) continue;
          rebuildOne(*other);
          ++rebuilt;
          done.insert(name);
        }
      }
    });
  }
  return rebuilt;
}

void ProjectionRunner::rebuildOne(Projector& projector) {
  ++refolds_.rebuilds;
  db_.transaction([&] {
    // Event by event, each in a savepoint, once an event is known to fail:
    // as on the live path, a refusal is recorded and the rebuild goes on.
    // Until then the log is replayed without the savepoints' cost.
    Statement anyRefusal = db_.prepare("SELECT 1 FROM projection_refusals WHERE projector = ? LIMIT 1");
    anyRefusal.bind(1, projector.name());
    bool tolerant = anyRefusal.step();
    anyRefusal.reset();
    std::optional<std::string> lastEventId;
    if (!tolerant) {
      try {
        db_.transaction([&] { lastEventId = replay(projector, false); });
      } catch (const std::exception&) {
        if (!db_.transactionIntact()) throw;
        tolerant = true;
      }
    }
    if (tolerant) lastEventId = replay(projector, true);
    projector.rebuilt(db_);
    db_.prepare(
           "INSERT OR REPLACE INTO projection_cursors (projector, version, last_event_id, rebuilt_at) "
           "VALUES (?, ?, ?, ?)")
        .bindAll(projector.name(), projector.version(), lastEventId, formatTime(now_()))
        .run();
  });
}

std::optional<std::string> ProjectionRunner::replay(Projector& projector, bool tolerant) {
  projector.reset(db_);
  if (!tolerant) projector.replayBegins(db_);
  std::optional<std::string> lastEventId;
  // Events with a time of record first, by that time; then the rest (this
  // device's newest) by device and sequence. Both walks follow an index, so
  // the log is streamed rather than sorted or held in memory.
  for (const char* where : {"server_time IS NOT NULL ORDER BY server_time, device_id, device_seq",
                            "server_time IS NULL ORDER BY device_id, device_seq"}) {
    Statement rows = db_.prepare(std::string("SELECT ") + EventStoreRows::kColumns + " FROM events WHERE " + where);
    while (rows.step()) {
      EventEnvelope e = EventStoreRows::readEnvelope(rows);
      lastEventId = e.eventId();
      if (tolerant) {
        try {
          db_.transaction([&] { apply(projector, e); });
        } catch (const std::exception& error) {
          if (!db_.transactionIntact()) throw;
          std::vector<ProjectionRefusal> recorded;
          recordRefusal(projector, e.eventId(), error.what(), recorded);
        }
      } else {
        take(projector, std::move(e));
      }
    }
  }
  if (!tolerant) projector.replayEnds(db_);
  return lastEventId;
}

std::vector<ProjectionRefusal> ProjectionRunner::reapply(const std::vector<EventEnvelope>& envelopes) {
  std::vector<ProjectionRefusal> refusals;
  if (envelopes.empty()) return refusals;
  for (auto& projector : projectors_) {
    if (projector->reappliesOnTimeOfRecord()) applyTolerant(*projector, envelopes, refusals);
  }
  for (const EventEnvelope& e : envelopes) {
    refolded_.push_back(e.eventId());
    if (refolded_.size() > kKeptRefolds) refolded_.pop_front();
    ++refolds_.events;
  }
  return refusals;
}

std::optional<std::vector<std::string>> ProjectionRunner::refoldedSince(const Refolds& since) const {
  if (since.rebuilds != refolds_.rebuilds || since.events > refolds_.events) return std::nullopt;
  const std::uint64_t count = refolds_.events - since.events;
  if (count > refolded_.size()) return std::nullopt;
  return std::vector<std::string>(refolded_.end() - static_cast<std::ptrdiff_t>(count), refolded_.end());
}

bool ProjectionRunner::reappliesOnTimeOfRecord() const {
  for (const auto& p : projectors_) {
    if (p->reappliesOnTimeOfRecord()) return true;
  }
  return false;
}

}  // namespace morvanta
