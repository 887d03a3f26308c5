#include "sync/local_feed.h"

#include <algorithm>
#include <set>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/canonical_json.h"
#include "events/event_rows.h"
#include "sync/peer_directory.h"
#include "sync/signature_check.h"
#include "sync/slices.h"

namespace morvanta::inline sync {
namespace {

// The authors of the log in text order, one index seek each.
std::optional<std::string> nextAuthor(Database& db, const std::optional<std::string>& after) {
  Statement s = after ? db.prepare("SELECT MIN(device_id) FROM events WHERE device_id > ?")
                      : db.prepare("SELECT MIN(device_id) FROM events");
  if (after) s.bind(1, *after);
  s.step();
  return s.optText(0);
}

std::optional<EventEnvelope> storedEvent(Database& db, std::string_view eventId) {
  Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns + " FROM events WHERE event_id = ?");
  s.bind(1, eventId);
  if (!s.step()) return std::nullopt;
  return EventStoreRows::readEnvelope(s);
}

}  // namespace

LocalFeed::LocalFeed(EngineDatabase& db, EventStore& store, const Clock& clock, std::string facilityId,
                     std::optional<std::string> cloudDeviceId, bool actingHub)
    : db_(db),
      store_(store),
      clock_(clock),
      facilityId_(std::move(facilityId)),
      cloudDeviceId_(std::move(cloudDeviceId)),
      actingHub_(actingHub) {}

std::optional<DeviceCertificate> LocalFeed::certificate(std::string_view deviceId) {
  return PeersTable::certificate(db_, deviceId);
}

PullResult LocalFeed::feed(const std::map<std::string, std::int64_t>& since, std::string_view callerDeviceId,
                           const CapabilitySet& callerCapabilities, int limit) {
  limit = std::clamp(limit, 1, 200);
  PullResult result;
  std::vector<std::size_t> toStamp;  // positions of this hub's events without a time of record
  const std::string& self = store_.device().deviceId;
  // A caller this device knows no capability of (its approval not folded
  // here yet) is served each author's events only up to the first it may
  // not see. Moving its cursor past that event would hide it from the caller
  // for good once its capabilities are known here, and serving what comes
  // after it would leave the caller a gap.
  const bool capabilitiesKnown = !callerCapabilities.empty();

  // Author by author from the (device_id, device_seq) index, starting after
  // what the caller holds: the rows it holds are never read.
  std::optional<std::string> author;
  bool full = false;
  while (!full && (author = nextAuthor(db_, author))) {
    if (*author == callerDeviceId) continue;
    auto held = since.find(*author);
    Statement rows = db_.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                                 " FROM events WHERE device_id = ? AND device_seq > ? ORDER BY device_seq");
    rows.bindAll(*author, held == since.end() ? std::int64_t{0} : held->second);
    while (rows.step()) {
      const bool visible = Slices::isVisible(rows.textView(5), callerCapabilities);
      if (!visible && !capabilitiesKnown) break;
      if (visible && result.events.size() == static_cast<std::size_t>(limit)) {
        result.more = true;
        full = true;
        break;
      }
      result.cursors[*author] = rows.int64(4);
      if (!visible) continue;
      result.events.push_back(EventStoreRows::readEnvelope(rows));
      if (actingHub_ && *author == self && !result.events.back().serverTime()) {
        toStamp.push_back(result.events.size() - 1);
      }
    }
  }

  // Stamped after the walk, each in its own transaction, so that no write
  // runs under the open read of the log.
  for (std::size_t i : toStamp) {
    EventEnvelope stamped = result.events[i].withServerTime(correctedNow());
    store_.learnTimeOfRecord(stamped);
    result.events[i] = std::move(stamped);
  }

  std::set<std::string> seen;
  for (const EventEnvelope& e : result.events) {
    const std::string& id = e.deviceId();
    if (!seen.insert(id).second || id == cloudDeviceId_) continue;
    if (std::optional<DeviceCertificate> cert = certificate(id)) result.certificates.insert_or_assign(id, *cert);
  }
  result.watermarks = store_.allWatermarks();
  result.restamps = store_.restamps();
  return result;
}

std::string LocalFeed::timeOfRecord(const EventEnvelope& stored) {
  if (stored.serverTime()) return *stored.serverTime();
  EventEnvelope stamped = stored.withServerTime(correctedNow());
  store_.learnTimeOfRecord(stamped);
  return *stamped.serverTime();
}

PushResult LocalFeed::accept(const std::vector<EventEnvelope>& events, std::string_view callerDeviceId) {
  if (!actingHub_) throw StateError("only a hub accepts pushes");
  std::vector<const EventEnvelope*> sorted;
  sorted.reserve(events.size());
  for (const EventEnvelope& e : events) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(), [](const EventEnvelope* a, const EventEnvelope* b) {
    int c = CanonicalJson::compareUtf16(a->deviceId(), b->deviceId());
    return c != 0 ? c < 0 : a->deviceSeq() < b->deviceSeq();
  });

  PushResult result;
  std::vector<EventEnvelope> fresh;
  std::map<std::string, std::int64_t> lastAccepted;
  std::set<std::string> gapped;
  const std::string& self = store_.device().deviceId;
  // Each author's key, read once a batch.
  std::map<std::string, std::optional<VerifyingKey>> keys;

  // The checks read the log, the peers and the watermarks event by event:
  // one read transaction for them all, where each look-up on its own would
  // lock the file anew.
  db_.transaction([&] {
    for (const EventEnvelope* e : sorted) {
      const std::string& author = e->deviceId();
      auto reject = [&](const char* code) { result.rejected.emplace_back(e->eventId(), code); };
      if (e->facilityId() != facilityId_) {
        reject("wrong_facility");
        continue;
      }
      if (author == cloudDeviceId_ || author == self || author != callerDeviceId) {
        reject("unknown_device");
        continue;
      }
      if (!Slices::isKnown(Slices::prefixOf(e->eventType()))) {
        reject("schema_unknown");
        continue;
      }
      if (Slices::isCloudOriginOnly(e->eventType())) {
        std::optional<Peer> pusher = PeersTable::find(db_, author);
        if (!pusher || !Slices::mayOriginate(e->eventType(), pusher->role)) {
          reject("cloud_origin_only");
          continue;
        }
      }
      // A device the platform has not approved (or has blocked, suspended or
      // retired) is as unknown as one never seen.
      auto known = keys.find(author);
      if (known == keys.end()) {
        std::optional<DeviceCertificate> cert = PeersTable::trustedCertificate(db_, author);
        known = keys.emplace(author, cert ? std::optional<VerifyingKey>(cert->deviceKey()) : std::nullopt).first;
      }
      if (!known->second) {
        reject("unknown_device");
        continue;
      }
      if (!signedWith(*e, *known->second)) {
        reject("bad_signature");
        continue;
      }
      if (std::optional<EventEnvelope> stored = storedEvent(db_, e->eventId())) {
        const std::string time = timeOfRecord(*stored);
        // The author holds another time than the cloud's, which this hub has:
        // a restamp takes the cloud's to the author and to everyone who pulled
        // the other time from the hub that gave it.
        if (stored->originTier() == "cloud" && e->serverTime() && *e->serverTime() != time) {
          store_.adoptTimesOfRecord({{e->eventId(), time}});
        }
        result.accepted.emplace_back(e->eventId(), time);
        // Held already (pulled from a peer, or from a standby that acted as
        // hub and gave the role up) and yet next in its author's sequence as
        // this hub counts it: it counts as received from the author, so that
        // what follows it is not a gap and the hub relays it to the cloud like
        // any other it accepts. Nothing else would send it there.
        if (!gapped.contains(author)) {
          auto last = lastAccepted.find(author);
          const std::int64_t expected = (last != lastAccepted.end() ? last->second : store_.watermark(author)) + 1;
          if (e->deviceSeq() == expected) {
            lastAccepted[author] = e->deviceSeq();
            fresh.push_back(stored->withServerTime(time));
          }
        }
        continue;
      }
      if (gapped.contains(author)) {
        reject("sequence_gap");
        continue;
      }
      auto last = lastAccepted.find(author);
      const std::int64_t expected = (last != lastAccepted.end() ? last->second : store_.watermark(author)) + 1;
      if (e->deviceSeq() != expected) {
        gapped.insert(author);
        reject("sequence_gap");
        continue;
      }
      std::string time = e->serverTime() ? *e->serverTime() : correctedNow();
      lastAccepted[author] = e->deviceSeq();
      result.accepted.emplace_back(e->eventId(), time);
      fresh.push_back(e->serverTime() ? e->withOriginTier("station")
                                      : e->withServerTime(time).withOriginTier("station"));
    }
  });

  if (!fresh.empty()) {
    db_.transaction([&] {
      ReceiveOutcome outcome = store_.receive(fresh, true, "station");
      std::set<std::string> notStored(outcome.duplicates.begin(), outcome.duplicates.end());
      // The hub relays what it holds; a repeat of an earlier request is not
      // held. The batch's rows go in by one statement, in the batch's order.
      Json relayed = Json::array();
      for (const EventEnvelope& e : fresh) {
        if (!notStored.contains(e.eventId())) relayed.push_back(e.eventId());
      }
      if (!relayed.empty()) {
        db_.prepare(
               "INSERT INTO outbox (event_id, created_at) SELECT value, ? FROM json_each(?) WHERE true ORDER BY key "
               "ON CONFLICT (event_id) DO NOTHING")
            .bindAll(formatTime(clock_.deviceNow()), dumpJson(relayed))
            .run();
      }
    });
  }
  result.watermarks = store_.allWatermarks();
  return result;
}

}  // namespace morvanta::sync
