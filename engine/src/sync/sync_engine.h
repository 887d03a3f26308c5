#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capabilities/capability.h"
#include "clock/clock.h"
#include "core/task.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "identity/key_directory.h"
#include "identity/lease_verifier.h"
#include "ids/ulid.h"
#include "numbering/number_blocks.h"
#include "sync/blob_store.h"
#include "sync/sync_log.h"
#include "sync/sync_target.h"

namespace morvanta::inline sync {

// One sync pass of this device: push the outbox to the first target that
// answers, pull what the device may hold, verify and store it, move blobs
// both ways and keep every number series supplied. Every pass leaves rows in
// `sync_log`. On the acting hub the same pass relays to the cloud what
// stations and peers handed it.
//
// Lives on the engine's io_context from the opening of the database to its
// closing; everything it knows between passes is in the database, apart from
// the acting-hub flag and the target list.
class SyncEngine {
 public:
  using Targets = std::vector<std::shared_ptr<SyncTarget>>;

  static constexpr int kMaxPushBatches = 50;
  static constexpr int kMaxPullPages = 50;
  static constexpr int kMaxBlobRounds = 50;
  static constexpr std::int64_t kBlockSize = 500;
  static constexpr std::int64_t kFullBlockSize = 5000;

  // blobs and numbers may be null. cloudDeviceId: the identity the cloud
  // writes under, when known. targets: the cloud's alone at first.
  SyncEngine(BlobStore* blobs, EngineDatabase& db, EventStore& store, const Clock& clock, KeyDirectory platformKeys,
             std::optional<std::string> cloudDeviceId, CapabilitySet capabilities, Targets targets,
             NumberBlockStore* numbers, bool actingHub);

  // One pass over the targets in order; the first that neither is
  // unreachable nor refuses completes it. Failures other than an unreachable
  // or refusing tier end the pass and propagate, with no row written for
  // that attempt.
  Task<SyncPassResult> runOnce();

  Staleness staleness();

  // The host's list, replaced whole before every pass. A pass already running
  // keeps the list it started with.
  void setTargets(Targets targets) { targets_ = std::move(targets); }
  const Targets& targets() const { return targets_; }

  bool actingHub() const { return actingHub_; }
  // Starts acting as hub: every blob and every foreign event not yet relayed
  // is queued for the cloud. The number of outbox rows queued.
  int assumeHubRole();
  // Stops acting as hub: the foreign events still pending are given up. Their number.
  int resignHubRole();

  // "receipt", "card", "ticket", "accession", "admission".
  static const std::vector<std::string>& series();

 private:
  // What one attempt with one target has set so far.
  struct Attempt {
    bool partial = false;
    std::optional<std::string> detail;
    int rejected = 0;
  };

  Task<SyncPassResult> syncWith(SyncTarget& target);
  Task<int> pushAll(SyncTarget& target, Attempt& attempt);
  // Stores one pulled page, a few events at a time with the loop given back
  // between them; true when the page had a sequence gap.
  Task<bool> storePage(SyncTier tier, const PullResult& page, Attempt& attempt, int& pulled);
  // The keys of a page's authors, each read from its certificate once for the page.
  using PageCertificates = std::map<std::string, std::optional<VerifyingKey>, std::less<>>;
  // Whether a pulled event may be stored: signed by the platform for the
  // cloud's own events; else signed with the author's kept certificate, and
  // never of a kind that only the cloud may write.
  bool verify(const EventEnvelope& event, PageCertificates& certificates);
  void storeCertificates(const std::map<std::string, DeviceCertificate>& certificates, Instant now);
  void enqueueForRelay(const std::vector<EventEnvelope>& events);
  int cloudCatchUp(const std::map<std::string, std::int64_t>& cloudWatermarks);
  // This device's own events above what the hub holds of it go again: a hub
  // that took them and gave up its role before relaying them, or a new hub,
  // would otherwise never get them while this device writes nothing new.
  int hubCatchUp(const std::map<std::string, std::int64_t>& hubWatermarks);
  Task<void> uploadBlobs(SyncTarget& target);
  Task<int> fetchMissingBlobs(SyncTarget& target);
  Task<void> sweepForBlobs(const Targets& targets, const SyncTarget& completed);
  Task<void> topUpNumberBlocks(SyncTarget& target);
  void log(std::optional<SyncTier> tier, const SyncPassResult& result, Instant passStart);

  bool fullCapability() const;
  bool missingAnyBlob();

  BlobStore* blobs_;
  EngineDatabase& db_;
  EventStore& store_;
  const Clock& clock_;
  UlidGenerator ids_;
  KeyDirectory platformKeys_;
  LeaseVerifier certificates_;
  std::optional<std::string> cloudDeviceId_;
  CapabilitySet capabilities_;
  Targets targets_;
  NumberBlockStore* numbers_;
  bool actingHub_;
};

}  // namespace morvanta::sync
