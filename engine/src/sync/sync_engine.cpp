#include "sync/sync_engine.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <iterator>
#include <set>

#include "core/yield_to_loop.h"
#include "crypto/canonical_json.h"
#include "sync/peer_directory.h"
#include "sync/signature_check.h"
#include "sync/slices.h"

namespace morvanta::inline sync {
namespace {

// Push rejections a later push may get past.
bool retryable(const std::string& code) { return code == "sequence_gap" || code == "unknown_device"; }

// A target's refusal of a push whose body is over its bound.
constexpr std::string_view kTooLarge = "too_large";

// "rejected 3: bad_signature,sequence_gap": the count and the distinct codes
// in order of first appearance.
std::string rejectionSummary(const std::vector<std::pair<std::string, std::string>>& rejected) {
  std::vector<std::string> codes;
  for (const auto& [eventId, code] : rejected) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  std::string text = "rejected " + std::to_string(rejected.size()) + ": ";
  for (std::size_t i = 0; i < codes.size(); ++i) text += (i == 0 ? "" : ",") + codes[i];
  return text;
}

}  // namespace

SyncEngine::SyncEngine(BlobStore* blobs, EngineDatabase& db, EventStore& store, const Clock& clock,
                       KeyDirectory platformKeys, std::optional<std::string> cloudDeviceId,
                       CapabilitySet capabilities, Targets targets, NumberBlockStore* numbers, bool actingHub)
    : blobs_(blobs),
      db_(db),
      store_(store),
      clock_(clock),
      platformKeys_(platformKeys),
      certificates_(std::move(platformKeys)),
      cloudDeviceId_(std::move(cloudDeviceId)),
      capabilities_(capabilities),
      targets_(std::move(targets)),
      numbers_(numbers),
      actingHub_(actingHub) {
  // A device that was the hub when it last closed, and is not now, would go
  // on pushing the foreign events it had queued for the cloud to a hub that
  // refuses them: they are given up as when the role is given up.
  if (!actingHub_) store_.relinquishForeignRelay();
}

const std::vector<std::string>& SyncEngine::series() {
  static const std::vector<std::string> kSeries = {"receipt", "card", "ticket", "accession", "admission"};
  return kSeries;
}

bool SyncEngine::fullCapability() const {
  return std::all_of(kAllCapabilities.begin(), kAllCapabilities.end(),
                     [this](Capability c) { return capabilities_.has(c); });
}

Staleness SyncEngine::staleness() { return SyncLog::staleness(db_, store_.refusedWriteCount(), clock_.deviceNow()); }

// ---- the pass ----

Task<SyncPassResult> SyncEngine::runOnce() {
  const Instant passStart = clock_.deviceNow();
  // Kept for the whole pass: the host may hand over a new list meanwhile.
  const Targets targets = targets_;
  for (const std::shared_ptr<SyncTarget>& target : targets) {
    std::optional<SyncPassResult> completed;
    std::optional<TierRefused> refused;
    try {
      completed = co_await syncWith(*target);
    } catch (const TierUnreachable&) {
      continue;
    } catch (const TierRefused& e) {
      refused.emplace(e);
    }
    if (refused) {
      SyncPassResult failed;
      failed.tier = target->tier();
      failed.outcome = SyncOutcome::failed;
      failed.detail = refused->error() + ": " + refused->message();
      log(target->tier(), failed, passStart);
      continue;
    }
    log(target->tier(), *completed, passStart);
    co_await sweepForBlobs(targets, *target);
    co_return *completed;
  }
  SyncPassResult offline;
  offline.outcome = SyncOutcome::skippedOffline;
  offline.detail = "no tier reachable";
  log(std::nullopt, offline, passStart);
  co_return offline;
}

void SyncEngine::log(std::optional<SyncTier> tier, const SyncPassResult& result, Instant passStart) {
  SyncLogRow row;
  row.id = ids_.next();
  row.tier = tier ? std::string(tierName(*tier)) : "none";
  row.outcome = std::string(outcomeName(result.outcome));
  row.pushed = result.pushed;
  row.pulled = result.pulled;
  row.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.deviceNow() - passStart).count();
  row.detail = result.detail;
  row.startedAt = formatTime(passStart);
  SyncLog::insert(db_, row);
}

Task<SyncPassResult> SyncEngine::syncWith(SyncTarget& target) {
  const SyncTier tier = target.tier();
  Attempt attempt;
  SyncPassResult result;
  result.tier = tier;
  result.pushed = co_await pushAll(target, attempt);

  std::map<std::string, std::int64_t> lastSeen;
  for (int page = 0; page < kMaxPullPages; ++page) {
    std::map<std::string, std::int64_t> held = store_.allWatermarks();
    PullResult pulled = co_await target.pull(std::move(held));
    lastSeen = pulled.watermarks;
    storeCertificates(pulled.certificates, clock_.deviceNow());
    const bool gapped = co_await storePage(tier, pulled, attempt, result.pulled);
    if (!pulled.restamps.empty()) store_.adoptTimesOfRecord(pulled.restamps);
    if (gapped || !pulled.more) break;
  }

  if (!lastSeen.empty()) {
    const int requeued = tier == SyncTier::cloud ? cloudCatchUp(lastSeen)
                         : tier == SyncTier::hub ? hubCatchUp(lastSeen)
                                                 : 0;
    if (requeued > 0) result.pushed += co_await pushAll(target, attempt);
  }
  if (blobs_ != nullptr && tier != SyncTier::peer) co_await uploadBlobs(target);
  if (blobs_ != nullptr) co_await fetchMissingBlobs(target);
  if (numbers_ != nullptr) co_await topUpNumberBlocks(target);

  result.outcome = attempt.partial ? SyncOutcome::partial : SyncOutcome::success;
  result.rejected = attempt.rejected;
  result.detail = attempt.detail;
  co_return result;
}

// ---- pushing ----

Task<int> SyncEngine::pushAll(SyncTarget& target, Attempt& attempt) {
  const std::string tier(tierName(target.tier()));
  const std::string& self = store_.device().deviceId;
  int accepted = 0;
  bool gapRecoveryTried = false;
  // Halved while the target finds a batch too large, for the rest of the pass.
  std::size_t batchSize = std::numeric_limits<std::size_t>::max();
  EventStore::OutboxWalk outbox(store_);
  for (int batch = 0; batch < kMaxPushBatches; ++batch) {
    std::vector<EventEnvelope> pending = outbox.next();
    if (pending.empty()) break;
    if (pending.size() > batchSize) {
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(batchSize), pending.end());
    }
    const bool holdsOwn = std::any_of(pending.begin(), pending.end(),
                                      [&](const EventEnvelope& e) { return e.deviceId() == self; });
    std::optional<PushResult> taken;
    try {
      taken = co_await target.push(pending);
    } catch (const TierRefused& refused) {
      if (refused.error() != kTooLarge) throw;
    }
    if (!taken) {
      if (pending.size() > 1) {
        batchSize = pending.size() / 2;
        continue;
      }
      // Too large alone: set aside for good, and the rest go on.
      store_.markFailed({{pending.front().eventId(), std::string(kTooLarge)}}, true);
      attempt.partial = true;
      attempt.detail = rejectionSummary({{pending.front().eventId(), std::string(kTooLarge)}});
      batchSize = std::numeric_limits<std::size_t>::max();
      continue;
    }
    PushResult answer = std::move(*taken);
    const std::map<std::string, std::string> synced(answer.accepted.begin(), answer.accepted.end());
    store_.markSynced(synced, tier);
    accepted += static_cast<int>(answer.accepted.size());
    if (answer.accepted.empty() && answer.rejected.empty()) break;

    const bool gap = std::any_of(answer.rejected.begin(), answer.rejected.end(),
                                 [](const auto& r) { return r.second == "sequence_gap"; });
    if (!gapRecoveryTried && target.tier() == SyncTier::hub && gap && holdsOwn) {
      // The hub lost what it held of this device (a restore, a new hub):
      // everything above what it holds goes again, in order.
      gapRecoveryTried = true;
      if (hubCatchUp(answer.watermarks) >= 1) {
        outbox.restart();
        continue;
      }
    }
    if (answer.rejected.empty()) continue;

    std::map<std::string, std::string> retry;
    std::map<std::string, std::string> permanent;
    for (const auto& [eventId, code] : answer.rejected) (retryable(code) ? retry : permanent)[eventId] = code;
    store_.markFailed(retry, false);
    store_.markFailed(permanent, true);
    attempt.partial = true;
    attempt.detail = rejectionSummary(answer.rejected);
    break;
  }
  co_return accepted;
}

// ---- pulling ----

bool SyncEngine::verify(const EventEnvelope& e, PageCertificates& certificates) {
  if (cloudDeviceId_ && e.deviceId() == *cloudDeviceId_) {
    const std::vector<const VerifyingKey*> keys = platformKeys_.withPrefix("enrol-");
    return std::any_of(keys.begin(), keys.end(), [&](const VerifyingKey* key) { return signedWith(e, *key); });
  }
  // The platform's and the portals' kinds are the cloud's to write, whoever
  // signed them: a device's own key proves only that the device wrote it.
  if (Slices::isCloudOriginOnly(e.eventType())) {
    std::optional<Peer> author = PeersTable::find(db_, e.deviceId());
    if (!author || !Slices::mayOriginate(e.eventType(), author->role)) return false;
  }
  // Each author's key is read from its certificate once a page, and its
  // parsed public key is kept with it for the rest of the page's events.
  auto known = certificates.find(e.deviceId());
  if (known == certificates.end()) {
    std::optional<DeviceCertificate> certificate = PeersTable::certificate(db_, e.deviceId());
    known = certificates.emplace(e.deviceId(), certificate ? std::optional<VerifyingKey>(certificate->deviceKey())
                                                           : std::nullopt).first;
  }
  return known->second && signedWith(e, *known->second);
}

void SyncEngine::storeCertificates(const std::map<std::string, DeviceCertificate>& certificates, Instant now) {
  const Instant corrected = clock_.correctedNow();
  const std::string seenAt = formatTime(now);
  for (const auto& [deviceId, certificate] : certificates) {
    if (certificate.deviceId() != deviceId || !certificates_.verifyCertificate(certificate, corrected)) continue;
    PeersTable::storeVerifiedCertificate(db_, certificate, seenAt);
  }
}

namespace {

// What one turn of the loop may spend storing a pulled page; the window's
// loop runs between turns. A page is up to 200 events, and folding them at
// once held the window for a tenth of a second at a busy hub.
constexpr std::chrono::nanoseconds kTurn = std::chrono::milliseconds(8);
// Events stored in one turn. Each turn is a transaction of its own, whose
// commit waits for the disk: fewer than this and the waits, not the events,
// fill the turns. Above it, each next turn is sized from the pace of the
// one before.
constexpr std::size_t kLeastTurnEvents = 20;
constexpr std::size_t kMostTurnEvents = 200;
// Events checked in one turn. A signature takes a fifth of a millisecond here,
// so a full page checked at once held the window for 40 ms. A count rather
// than a time, so that a seeded run checks in the same turns every time.
constexpr std::size_t kCheckedPerTurn = 32;

std::size_t nextTurnEvents(std::size_t events, std::chrono::nanoseconds took) {
  if (took <= kTurn / 4) return std::min(events * 2, kMostTurnEvents);
  const auto paced = static_cast<std::size_t>(static_cast<std::int64_t>(events) * kTurn.count() / took.count());
  return std::clamp(paced, kLeastTurnEvents, kMostTurnEvents);
}

// The order the store keeps a batch in: author by author, each in sequence.
bool authorOrder(const EventEnvelope& a, const EventEnvelope& b) {
  const int c = CanonicalJson::compareUtf16(a.deviceId(), b.deviceId());
  return c != 0 ? c < 0 : a.deviceSeq() < b.deviceSeq();
}

}  // namespace

Task<bool> SyncEngine::storePage(SyncTier tier, const PullResult& page, Attempt& attempt, int& pulled) {
  std::vector<EventEnvelope> kept;
  std::map<std::string, std::int64_t> heldBack;  // author to the sequence below its first rejected event
  // Each author's key is taken once, at its first event, and holds for the
  // rest of the page, whatever the loop stores between the turns.
  PageCertificates certificates;
  std::size_t checked = 0;
  for (const EventEnvelope& e : page.events) {
    if (checked++ % kCheckedPerTurn == kCheckedPerTurn - 1) co_await yieldToLoop();
    // Not this device's to hold: passed over without a count.
    if (!Slices::isVisible(e.eventType(), capabilities_)) continue;
    if (verify(e, certificates)) {
      kept.push_back(e);
    } else {
      ++attempt.rejected;
      heldBack.try_emplace(e.deviceId(), e.deviceSeq() - 1);
    }
  }
  std::map<std::string, std::int64_t> cursors;
  if (tier != SyncTier::peer) cursors = page.cursors;
  // A rejected event is offered again by a later pull (its author's
  // certificate may come with this very page): the cursor must not carry
  // the watermark past it.
  for (const auto& [author, below] : heldBack) {
    if (auto it = cursors.find(author); it != cursors.end()) it->second = std::min(it->second, below);
  }
  if (actingHub_ && tier == SyncTier::peer) {
    // A peer is no server: the hub gives its events their time of record.
    for (EventEnvelope& e : kept) {
      if (!e.serverTime()) e = e.withServerTime(formatTime(clock_.correctedNow()));
    }
  }

  // Stored in the store's own order, so that each author's run goes in
  // sequence from one turn to the next; the page's cursors go with its last
  // events, since they may carry a watermark past events still to come.
  std::stable_sort(kept.begin(), kept.end(), authorOrder);
  const std::string source(tierName(tier));
  bool gapped = false;
  std::size_t next = 0;
  std::size_t turnEvents = kLeastTurnEvents;
  for (;;) {
    const auto started = std::chrono::steady_clock::now();
    const std::size_t upTo = std::min(kept.size(), next + turnEvents);
    std::vector<EventEnvelope> turn(std::make_move_iterator(kept.begin() + static_cast<std::ptrdiff_t>(next)),
                                    std::make_move_iterator(kept.begin() + static_cast<std::ptrdiff_t>(upTo)));
    next = upTo;
    // Each gap takes at least its own event out of the turn, so this ends.
    for (;;) {
      const bool last = next == kept.size();
      try {
        ReceiveOutcome outcome =
            store_.receive(turn, fullCapability(), source, last ? cursors : std::map<std::string, std::int64_t>{});
        pulled += outcome.stored;
        if (actingHub_ && tier != SyncTier::cloud) enqueueForRelay(turn);
        break;
      } catch (const SequenceGap& gap) {
        attempt.partial = true;
        attempt.detail = gap.what();
        // Keep what is contiguous; the device's watermark stays at its last
        // contiguous event, so a later pull asks for the rest again.
        const auto beyond = [&](const EventEnvelope& e) {
          return e.deviceId() == gap.deviceId() && e.deviceSeq() >= gap.got();
        };
        std::erase_if(turn, beyond);
        kept.erase(std::remove_if(kept.begin() + static_cast<std::ptrdiff_t>(next), kept.end(), beyond), kept.end());
        cursors.erase(gap.deviceId());
        gapped = true;
      }
    }
    if (next == kept.size()) break;
    turnEvents = nextTurnEvents(turnEvents, std::chrono::steady_clock::now() - started);
    co_await yieldToLoop();
  }
  co_return gapped;
}

void SyncEngine::enqueueForRelay(const std::vector<EventEnvelope>& events) {
  const std::string createdAt = formatTime(clock_.deviceNow());
  db_.transaction([&] {
    for (const EventEnvelope& e : events) {
      if (e.deviceId() == cloudDeviceId_) continue;
      db_.prepare(
             "INSERT INTO outbox (event_id, created_at) SELECT event_id, ? FROM events WHERE event_id = ? "
             "ON CONFLICT (event_id) DO NOTHING")
          .bindAll(createdAt, e.eventId())
          .run();
    }
  });
}

int SyncEngine::cloudCatchUp(const std::map<std::string, std::int64_t>& cloudWatermarks) {
  const std::string& self = store_.device().deviceId;
  auto heldBy = [&](const std::string& deviceId) {
    auto it = cloudWatermarks.find(deviceId);
    return it == cloudWatermarks.end() ? std::int64_t{0} : it->second;
  };
  int requeued = 0;
  const std::int64_t ownHeld = heldBy(self);
  if (ownHeld < store_.ownMaxSeq()) requeued = store_.reenqueueAbove(self, ownHeld);
  if (actingHub_) {
    for (const auto& [deviceId, localHeld] : store_.allWatermarks()) {
      if (deviceId == self || deviceId == cloudDeviceId_) continue;
      if (localHeld > heldBy(deviceId)) requeued += store_.reenqueueAbove(deviceId, heldBy(deviceId));
    }
  }
  return requeued;
}

int SyncEngine::hubCatchUp(const std::map<std::string, std::int64_t>& hubWatermarks) {
  const std::string& self = store_.device().deviceId;
  auto held = hubWatermarks.find(self);
  const std::int64_t hubHolds = held == hubWatermarks.end() ? 0 : held->second;
  return hubHolds < store_.ownMaxSeq() ? store_.reenqueueAbove(self, hubHolds) : 0;
}

// ---- blobs ----

Task<void> SyncEngine::uploadBlobs(SyncTarget& target) {
  const std::string tier(tierName(target.tier()));
  for (int round = 0; round < kMaxBlobRounds; ++round) {
    std::vector<BlobMeta> pending = blobs_->pendingUploads();
    if (pending.empty()) break;
    bool anyUploaded = false;
    for (const BlobMeta& blob : pending) {
      std::optional<Bytes> bytes = blobs_->read(blob.sha256);
      if (!bytes) continue;
      std::optional<std::string> refusedWith;
      bool stored = false;
      try {
        stored = co_await target.putBlob(blob.sha256, std::move(*bytes), blob.mediaType);
      } catch (const TierRefused& e) {
        refusedWith = e.error();
      }
      if (refusedWith) {
        blobs_->markFailed(blob.sha256, *refusedWith);
      } else if (stored) {
        blobs_->markUploaded(blob.sha256, tier);
        anyUploaded = true;
      }
    }
    if (!anyUploaded) break;
  }
}

Task<int> SyncEngine::fetchMissingBlobs(SyncTarget& target) {
  const bool relay = actingHub_ && target.tier() != SyncTier::cloud;
  int stored = 0;
  for (int round = 0; round < kMaxBlobRounds; ++round) {
    std::vector<std::string> missing = blobs_->missing();
    if (missing.empty()) break;
    int storedNow = 0;
    for (const std::string& sha256 : missing) {
      std::optional<BlobBytes> blob = co_await target.getBlob(sha256);
      if (blob && blobs_->receive(sha256, blob->bytes, blob->mediaType, relay)) ++storedNow;
    }
    stored += storedNow;
    if (storedNow == 0) break;
  }
  co_return stored;
}

bool SyncEngine::missingAnyBlob() { return !blobs_->missing(1).empty(); }

Task<void> SyncEngine::sweepForBlobs(const Targets& targets, const SyncTarget& completed) {
  if (blobs_ == nullptr || !missingAnyBlob()) co_return;
  for (const std::shared_ptr<SyncTarget>& target : targets) {
    if (target.get() == &completed) continue;
    try {
      co_await fetchMissingBlobs(*target);
    } catch (const TierUnreachable&) {
    } catch (const TierRefused&) {
    }
    if (!missingAnyBlob()) break;
  }
}

// ---- number blocks ----

Task<void> SyncEngine::topUpNumberBlocks(SyncTarget& target) {
  const std::int64_t size = fullCapability() ? kFullBlockSize : kBlockSize;
  for (const std::string& name : series()) {
    const BlockHeadroom headroom = numbers_->headroom(name);
    // Below a fifth left; exactly a fifth asks for nothing.
    if (headroom.total != 0 && headroom.remaining * 5 >= headroom.total) continue;
    std::optional<IssuedBlock> block = co_await target.requestBlock(name, size);
    if (block) numbers_->addBlock(name, block->blockStart, block->blockEnd, block->issuedBy);
  }
}

// ---- the hub role ----

int SyncEngine::assumeHubRole() {
  actingHub_ = true;
  if (blobs_ != nullptr) blobs_->enqueueAllForRelay();
  return store_.enqueueForeignBacklog(cloudDeviceId_);
}

int SyncEngine::resignHubRole() {
  actingHub_ = false;
  return store_.relinquishForeignRelay();
}

}  // namespace morvanta::sync
