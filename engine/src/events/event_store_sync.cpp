// The sync side of the event store: receiving other devices' events, times of
// record, the outbox, watermarks and relay.
#include <algorithm>

#include "events/outbox_batch.h"
#include "core/json.h"
#include "crypto/canonical_json.h"
#include "events/event_store.h"

namespace morvanta {
namespace {

void addAll(std::vector<ProjectionRefusal>& to, std::vector<ProjectionRefusal> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

SequenceGap::SequenceGap(std::string deviceId, std::int64_t expected, std::int64_t got)
    : std::runtime_error("sequence gap for " + deviceId + ": expected " + std::to_string(expected) + ", got " +
                         std::to_string(got)),
      deviceId_(std::move(deviceId)),
      expected_(expected),
      got_(got) {}

std::string EventStore::wallClock() const { return formatTime(clock_.deviceNow()); }

// A device without a row reads as 0, so the first sequence expected of it is 1.
std::int64_t EventStore::watermark(std::string_view deviceId) {
  Statement s = db_.prepare("SELECT last_seq FROM watermarks WHERE device_id = ?");
  s.bind(1, deviceId);
  return s.step() ? s.int64(0) : 0;
}

std::optional<std::optional<std::string>> EventStore::heldTimeOfRecord(std::string_view eventId) {
  Statement s = db_.prepare("SELECT server_time FROM events WHERE event_id = ?");
  s.bind(1, eventId);
  if (!s.step()) return std::nullopt;
  return s.optText(0);
}

std::optional<EventRow> EventStore::rowById(std::string_view eventId) {
  Statement s = db_.prepare(std::string("SELECT ") + EventStoreRows::kColumns + " FROM events WHERE event_id = ?");
  s.bind(1, eventId);
  if (!s.step()) return std::nullopt;
  return EventStoreRows::readRow(s);
}

// Walks the batch writer by writer and sorts each event into one of four fates: skipped, already
// held, duplicate by key, or newly stored. Watermarks are written after the walk, and projection
// comes last, when all rows and marks are in place.
ReceiveOutcome EventStore::receive(const std::vector<EventEnvelope>& envelopes, bool contiguous,
                                   std::string_view source, const std::map<std::string, std::int64_t>& cursors) {
  const bool fromPeer = source == "peer";
  const bool fromCloud = source == "cloud";
  std::vector<const EventEnvelope*> sorted;
  sorted.reserve(envelopes.size());
  for (const auto& e : envelopes) sorted.push_back(&e);
  // The sequence check compares each event with the one before it from the same writer, so a batch
  // that arrives shuffled must be put in order first. Pointers are sorted, which leaves the
  // caller's envelopes uncopied and unmoved.
  std::stable_sort(sorted.begin(), sorted.end(), [](const EventEnvelope* a, const EventEnvelope* b) {
    int c = CanonicalJson::compareUtf16(a->deviceId(), b->deviceId());
    return c != 0 ? c < 0 : a->deviceSeq() < b->deviceSeq();
  });

  return db_.transaction([&] {
    ReceiveOutcome outcome;
    std::map<std::string, std::int64_t> marks;      // watermark marks, written back
    std::map<std::string, std::int64_t> peerMarks;  // held-to marks, never stored
    std::vector<EventEnvelope> stored;
    std::vector<EventEnvelope> landed;
    std::map<std::string, std::string> adoptions;

    for (const EventEnvelope* e : sorted) {
      const std::string& device = e->deviceId();
      // This device's own events coming back are passed over before any mark is made, so they
      // never get a watermark here.
      if (device == device_.deviceId) continue;
      auto [it, first] = marks.try_emplace(device, 0);
      if (first) {
        it->second = watermark(device);
        // A peer's batch is checked against what is really held when that is more than the
        // watermark. With a watermark of 5 and events held up to 8, the next one expected is 9,
        // while the watermark written back stays 5.
        if (fromPeer) peerMarks[device] = std::max(it->second, maxSeqOf(device));
      }
      // A reference into the map: raising it below raises the stored entry, and later insertions
      // into a std::map leave it valid.
      std::int64_t& mark = fromPeer ? peerMarks[device] : it->second;

      // A held event is not stored again, but it still moves the mark, so after mark 4 a held 5
      // lets a new 6 through. It may also bring a time: one where none was held lands whatever the
      // source, while a differing time replaces the held one only when it comes from the cloud.
      if (std::optional<std::optional<std::string>> held = heldTimeOfRecord(e->eventId())) {
        const std::optional<std::string>& heldTime = *held;
        if (contiguous && e->deviceSeq() > mark) mark = e->deviceSeq();
        if (!heldTime && e->serverTime()) landed.push_back(*e);
        if (fromCloud && heldTime && e->serverTime() && *heldTime != *e->serverTime()) {
          adoptions[e->eventId()] = *e->serverTime();
        }
        continue;
      }
      if (contiguous) {
        // At or below the mark counts as delivered already, even when the event is not held; it is
        // neither stored nor named as a duplicate.
        if (e->deviceSeq() <= mark) continue;
        // With the mark at 4, an event numbered 6 throws with expected 5 and got 6, and the
        // exception undoes what the batch has stored so far.
        if (e->deviceSeq() != mark + 1) throw SequenceGap(device, mark + 1, e->deviceSeq());
      }
      EventRow row = EventStoreRows::toRow(*e);
      row.originTier = std::string(source);
      // Moved before the insert is tried: an event refused for its key uses up its sequence too,
      // or the writer's next event would look like a gap.
      if (contiguous) mark = e->deviceSeq();
      // The same request under another event id is its author's duplicate: it
      // counts as delivered but takes no effect a second time.
      if (!EventStoreRows::insertUnlessKeyHeld(db_, row)) {
        outcome.duplicates.push_back(e->eventId());
        continue;
      }
      // The projectors get the envelope with the same origin tier as the stored row.
      stored.push_back(e->withOriginTier(row.originTier));
    }

    // Cursors only ever raise a mark: with 10 stored, a cursor of 7 changes nothing and one of 12
    // gives 12. They are applied after the walk, so they have no say in the gap checks above.
    for (const auto& [device, seq] : cursors) {
      if (device == device_.deviceId) continue;
      auto [it, first] = marks.try_emplace(device, 0);
      if (first) it->second = watermark(device);
      if (seq > it->second) it->second = seq;
    }

    const std::string now = wallClock();
    // Every writer met in the batch or the cursors gets its row written, even when its mark did
    // not move; updated_at is renewed then.
    for (const auto& [device, seq] : marks) {
      db_.prepare(
             "INSERT INTO watermarks (device_id, last_seq, updated_at) VALUES (?, ?, ?) "
             "ON CONFLICT (device_id) DO UPDATE SET last_seq = excluded.last_seq, updated_at = excluded.updated_at")
          .bindAll(device, seq, now)
          .run();
    }

    outcome.stored = static_cast<int>(stored.size());
    // New events are projected first; the two calls after it deal with events that were held
    // before and only changed their time.
    outcome.refusals = runner_.applyReceived(stored);
    addAll(outcome.refusals, timeOfRecordLanded(landed));
    addAll(outcome.refusals, adopt(adoptions));
    return outcome;
  });
}

// Reads the rows anew instead of taking the caller's envelopes, because the times were just
// changed in the table. Ids that are not held are left out.
std::vector<ProjectionRefusal> EventStore::reapplyStored(const std::vector<std::string>& eventIds) {
  std::vector<EventEnvelope> events;
  for (const auto& id : eventIds) {
    if (auto row = rowById(id)) events.push_back(EventStoreRows::fromRow(*row));
  }
  std::stable_sort(events.begin(), events.end(), [](const EventEnvelope& a, const EventEnvelope& b) {
    // An event without a time sorts as an empty string and so comes first here, unlike in
    // byAggregate, where it comes last. Times are compared as text.
    const std::string& ta = a.serverTime() ? *a.serverTime() : std::string();
    const std::string& tb = b.serverTime() ? *b.serverTime() : std::string();
    return ta != tb ? ta < tb : a.deviceSeq() < b.deviceSeq();
  });
  return runner_.reapply(events);
}

bool EventStore::landTimeOfRecord(std::string_view eventId, std::string_view time) {
  // The IS NULL condition makes the first time stick: a second call for the same event changes no
  // row and returns false.
  db_.prepare("UPDATE events SET server_time = ? WHERE event_id = ? AND server_time IS NULL").bindAll(time, eventId).run();
  return db_.changes() > 0;
}

std::vector<ProjectionRefusal> EventStore::timeOfRecordLanded(const std::vector<EventEnvelope>& landed) {
  std::vector<std::string> ids;
  // Every event of the list is re-applied, whether its time landed now or it
  // already had one: the projectors that care see each event at its time.
  for (const auto& e : landed) {
    // Needs an envelope that has a time. Both callers see to that: receive lists only such
    // envelopes, and learnTimeOfRecord returns early without one.
    landTimeOfRecord(e.eventId(), *e.serverTime());
    ids.push_back(e.eventId());
  }
  // Checked only after the times are written, since those must be stored even when no projector
  // wants the events again.
  if (ids.empty() || !runner_.reappliesOnTimeOfRecord()) return {};
  return reapplyStored(ids);
}

// Unlike landTimeOfRecord, this overwrites a time that is already there. It opens no transaction
// itself; its callers hold one, so the remembered time and the event's time change together.
std::vector<ProjectionRefusal> EventStore::adopt(const std::map<std::string, std::string>& times) {
  if (times.empty()) return {};
  std::vector<std::string> changed;
  const std::string now = wallClock();
  for (const auto& [id, time] : times) {
    std::optional<std::optional<std::string>> held = heldTimeOfRecord(id);
    // A time for an event that is not held is dropped, not remembered for later.
    if (!held) continue;
    // A time already remembered keeps the moment it was first learned.
    db_.prepare(
           "INSERT INTO restamps (event_id, server_time, learned_at) VALUES (?, ?, ?) "
           "ON CONFLICT (event_id) DO UPDATE SET server_time = excluded.server_time, learned_at = excluded.learned_at "
           "WHERE restamps.server_time <> excluded.server_time")
        .bindAll(id, time, now)
        .run();
    // Tested after the time is remembered: a time equal to the held one still gets its restamps
    // row but causes no re-application. An event held without a time compares unequal and takes
    // the new one.
    if (*held == time) continue;
    db_.prepare("UPDATE events SET server_time = ? WHERE event_id = ?").bindAll(time, id).run();
    changed.push_back(id);
  }
  if (changed.empty() || !runner_.reappliesOnTimeOfRecord()) return {};
  return reapplyStored(changed);
}

void EventStore::learnTimeOfRecord(const EventEnvelope& envelope) {
  if (!envelope.serverTime()) return;
  db_.transaction([&] { timeOfRecordLanded({envelope}); });
}

void EventStore::adoptTimesOfRecord(const std::map<std::string, std::string>& times) {
  db_.transaction([&] { adopt(times); });
}

std::map<std::string, std::string> EventStore::restamps() {
  std::map<std::string, std::string> out;
  Statement s = db_.prepare("SELECT event_id, server_time FROM restamps");
  while (s.step()) out.emplace(s.text(0), s.text(1));
  return out;
}

namespace {

// Picked by sequence, never by the wall clock: after the clock steps back
// the lowest pending sequence must still go first, or the hub would refuse
// every push as a gap. Rows whose event is not held take no place.
constexpr const char* kPendingInOrder =
    " FROM events WHERE event_id IN (SELECT event_id FROM outbox WHERE status = 'pending')"
    " ORDER BY device_id <> ?, device_id, device_seq";

// Stable, so events of different writers with the same sequence keep the order in which the query
// gave them.
void bySequence(std::vector<EventEnvelope>& page) {
  std::stable_sort(page.begin(), page.end(),
                   [](const EventEnvelope& a, const EventEnvelope& b) { return a.deviceSeq() < b.deviceSeq(); });
}

}  // namespace

std::vector<EventEnvelope> EventStore::pendingOutbox() {
  // The term device_id <> ? is 0 for this device, so its own events fill the page before relayed
  // ones, and the limit cuts after that order. The page is then sorted by sequence alone: own 7
  // and 8 with another writer's 3 are picked as 7, 8, 3 and returned as 3, 7, 8.
  Statement s = db_.prepare(std::string("SELECT ") + EventStoreRows::kColumns + kPendingInOrder + " LIMIT " +
                            std::to_string(kOutboxBatch));
  s.bind(1, device_.deviceId);
  std::vector<EventEnvelope> out;
  while (s.step()) out.push_back(EventStoreRows::readEnvelope(s));
  bySequence(out);
  return out;
}

// Works through a list of ids taken once, in three steps: pass the rows of the last page that are
// done, fill a page from the first still pending, and take a new list when the old one is spent.
// An empty result means that a list made in this very call held nothing to send.
std::vector<EventEnvelope> EventStore::OutboxWalk::next() {
  Database& db = store_.db_;
  auto order = [&] {
    Statement s = db.prepare(std::string("SELECT event_id") + kPendingInOrder);
    s.bind(1, store_.device_.deviceId);
    order_.clear();
    while (s.step()) order_.push_back(s.text(0));
    // Both positions index the list just replaced, so they start over with it.
    position_ = 0;
    handed_ = 0;
    ordered_ = true;
  };
  // One read transaction: each look-up on its own would lock the file anew.
  std::vector<EventEnvelope> out = db.transaction([&] {
    // Remembers that the list was made in this call, which keeps the loop below from making it
    // again and again when nothing is pending.
    bool reordered = !ordered_;
    if (reordered) order();
    {
      // What the last page handed out is as a rule synced by now: its rows
      // are passed by their outbox state alone, up to the first still pending.
      Statement stillPending = db.prepare("SELECT 1 FROM outbox WHERE event_id = ? AND status = 'pending'");
      // After a first page of rows 0 to 199, handed_ is 200. If all are synced, position_ moves to
      // 200; if row 120 is still pending, it stops there and the next page begins with that row
      // again.
      for (; position_ < handed_ && position_ < order_.size(); ++position_) {
        stillPending.bind(1, order_[position_]);
        const bool pending = stillPending.step();
        // A statement has to be reset before it can be bound anew.
        stillPending.reset();
        if (pending) break;
      }
    }
    // The list may be older than the outbox, so the state of each row is checked again as it is
    // read.
    Statement row = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                               " FROM events WHERE event_id = ? AND EXISTS "
                               "(SELECT 1 FROM outbox WHERE outbox.event_id = events.event_id AND status = 'pending')");
    std::vector<EventEnvelope> page;
    for (std::size_t i = position_; page.size() < static_cast<std::size_t>(kOutboxBatch); ++i) {
      if (i == order_.size()) {
        // Spent: what became pending since is put in order, once a page.
        if (!page.empty() || reordered) break;
        order();
        reordered = true;
        // Goes straight on with the first row of the new list in this same round.
        i = 0;
        if (order_.empty()) break;
      }
      row.bind(1, order_[i]);
      if (row.step()) {
        page.push_back(EventStoreRows::readEnvelope(row));
        handed_ = i + 1;
      } else if (page.empty()) {
        // Only rows before the first one of the page may be passed for good. Once the page has a
        // row, position_ stays put, because that row is pending until its outcome is marked.
        position_ = i + 1;
      }
      row.reset();
    }
    return page;
  });
  bySequence(out);
  return out;
}

// Dropping the flag is enough: the next call makes a new list and resets both positions with it.
void EventStore::OutboxWalk::restart() { ordered_ = false; }

void EventStore::markSynced(const std::map<std::string, std::string>& accepted, std::string_view tier) {
  if (accepted.empty()) return;
  db_.transaction([&] {
    const bool reapplies = runner_.reappliesOnTimeOfRecord();
    // Only the cloud may replace a time that is already held; the time any other tier gave lands
    // below only where there is none. Events without a time are left to that landing and so get no
    // restamps row.
    if (tier == "cloud") {
      std::map<std::string, std::string> adoptions;
      for (const auto& [id, time] : accepted) {
        std::optional<std::optional<std::string>> held = heldTimeOfRecord(id);
        if (held && *held && **held != time) adoptions[id] = time;
      }
      adopt(adoptions);
    }
    std::vector<std::string> landed;
    const std::string now = wallClock();
    for (const auto& [id, time] : accepted) {
      // The landing stands first in the condition so that the time is written even when nothing is
      // re-applied.
      if (landTimeOfRecord(id, time) && reapplies) landed.push_back(id);
      db_.prepare("UPDATE outbox SET status = 'synced', synced_tier = ?, last_attempt_at = ? WHERE event_id = ?")
          .bindAll(tier, now, id)
          .run();
    }
    // Once for all of them after the loop, so that reapplyStored can put them in order of time.
    if (!landed.empty()) reapplyStored(landed);
  });
}

void EventStore::markFailed(const std::map<std::string, std::string>& errors, bool permanent) {
  if (errors.empty()) return;
  db_.transaction([&] {
    const std::string now = wallClock();
    for (const auto& [id, error] : errors) {
      // A passing failure leaves the row pending and a later pass picks it again; a permanent one
      // takes it out of the pending pages and into refusedWriteCount. The attempt is counted
      // either way.
      db_.prepare(
             "UPDATE outbox SET status = ?, attempt_count = attempt_count + 1, last_attempt_at = ?, last_error = ? "
             "WHERE event_id = ?")
          .bindAll(permanent ? "failed_permanent" : "pending", now, error, id)
          .run();
    }
  });
}

int EventStore::reenqueueAbove(std::string_view deviceId, std::int64_t above) {
  return db_.transaction([&] {
    int count = 0;
    const std::string now = wallClock();
    // The left join keeps events that have no outbox row; they show as a null status and get a new
    // row below.
    Statement s = db_.prepare(
        "SELECT e.event_id, o.status, o.synced_tier FROM events e LEFT JOIN outbox o ON o.event_id = e.event_id "
        "WHERE e.device_id = ? AND e.device_seq > ? ORDER BY e.device_seq");
    s.bindAll(deviceId, above);
    std::vector<std::pair<std::string, bool>> changes;  // event id, has a row
    while (s.step()) {
      if (s.isNull(1)) {
        changes.emplace_back(s.text(0), false);
        continue;
      }
      std::string_view status = s.textView(1);
      if (status == "pending") continue;
      // What the cloud has accepted is finished. A row synced to another tier, failed for good or
      // relinquished becomes pending again.
      if (status == "synced" && s.optText(2) == "cloud") continue;
      changes.emplace_back(s.text(0), true);
    }
    // The rows to change are collected first and the read is ended here, so that the query does
    // not run over the table while it is being updated.
    s.reset();
    for (const auto& [id, hasRow] : changes) {
      if (hasRow) {
        db_.prepare("UPDATE outbox SET status = 'pending' WHERE event_id = ?").bind(1, id).run();
      } else {
        db_.prepare("INSERT INTO outbox (event_id, created_at) VALUES (?, ?)").bindAll(id, now).run();
      }
      ++count;
    }
    return count;
  });
}

int EventStore::relinquishForeignRelay() {
  return db_.transaction([&] {
    // This device's own events stay pending. The separate status lets enqueueForeignBacklog find
    // these rows again.
    db_.prepare(
           "UPDATE outbox SET status = 'relinquished' WHERE status = 'pending' AND EXISTS "
           "(SELECT 1 FROM events e WHERE e.event_id = outbox.event_id AND e.device_id <> ?)")
        .bind(1, device_.deviceId)
        .run();
    return static_cast<int>(db_.changes());
  });
}

int EventStore::enqueueForeignBacklog(const std::optional<std::string>& excludedDeviceId) {
  return db_.transaction([&] {
    const std::string now = wallClock();
    // IS NOT treats null as an ordinary value, so without an excluded device the condition holds
    // for every writer; with <> it would hold for none. Rows that are synced or failed stay as
    // they are.
    db_.prepare(
           "UPDATE outbox SET status = 'pending' WHERE status = 'relinquished' AND event_id IN "
           "(SELECT event_id FROM events WHERE device_id <> ? AND device_id IS NOT ?)")
        .bindAll(device_.deviceId, excludedDeviceId)
        .run();
    // Read before the insert runs, since changes() tells only of the latest statement. The two
    // counts cannot overlap: the insert takes only events without an outbox row.
    auto requeued = db_.changes();
    db_.prepare(
           "INSERT INTO outbox (event_id, created_at) SELECT e.event_id, ? FROM events e "
           "WHERE e.device_id <> ? AND e.device_id IS NOT ? "
           "AND NOT EXISTS (SELECT 1 FROM outbox o WHERE o.event_id = e.event_id)")
        .bindAll(now, device_.deviceId, excludedDeviceId)
        .run();
    return static_cast<int>(requeued + db_.changes());
  });
}

int EventStore::purgeForeignSlices(const std::set<std::string>& prefixes) {
  if (prefixes.empty()) return 0;
  return db_.transaction([&] {
    std::int64_t deleted = 0;
    for (const auto& prefix : prefixes) {
      // The prefix is matched literally: its own "%" and "_" are escaped.
      std::string pattern;
      for (char c : prefix) {
        if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
        pattern.push_back(c);
      }
      // The dot ends the prefix at a whole segment: "lab" takes "lab.added" but leaves
      // "labour.added".
      pattern += ".%";
      db_.prepare("DELETE FROM events WHERE device_id <> ? AND event_type LIKE ? ESCAPE '\\'")
          .bindAll(device_.deviceId, pattern)
          .run();
      // With overlapping prefixes an event is counted once, as it is gone when the second delete
      // runs.
      deleted += db_.changes();
    }
    // Without a deletion the projections still match the events, and the full rebuild is spared.
    if (deleted > 0) {
      // The tables built from the purged events must lose them too.
      db_.exec("DELETE FROM projection_cursors");
      runner_.rebuild();
    }
    return static_cast<int>(deleted);
  });
}

int EventStore::resetForeignWatermarks() {
  // Without its row a writer's mark is 0 again, so a contiguous batch that is not from a peer must
  // start over at sequence 1.
  db_.prepare("DELETE FROM watermarks WHERE device_id <> ?").bind(1, device_.deviceId).run();
  return static_cast<int>(db_.changes());
}

std::map<std::string, std::int64_t> EventStore::allWatermarks() {
  std::map<std::string, std::int64_t> out;
  Statement s = db_.prepare("SELECT device_id, last_seq FROM watermarks");
  while (s.step()) out[s.text(0)] = s.int64(1);
  // This device's own mark is taken from its stored events and replaces whatever row the table may
  // hold for it.
  out[device_.deviceId] = ownMaxSeq();
  return out;
}

}  // namespace morvanta
