/*
 * Builds the local feed and the sync engine and hands both to the engine's services. The database,
 * event store and failover must exist before build runs, since it dereferences them.
 */
#include "sync/peer_directory_area.h"

#include "cloud/cloud_sync_target.h"
#include "db/schema.h"
#include "host/engine_services.h"
#include "sync/peer_directory.h"

namespace morvanta::inline sync {
namespace {

class PeerDirectoryArea final : public EngineArea {
 public:
  PeerDirectoryArea()
      : EngineArea(AreaParts{"peer_directory",
                             {"numbering", "blob_references", "hub"},
                             {declareSyncTables},
                             makeProjectors<PeerDirectoryProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    const ServiceGround& g = with.ground;
    // Read once, so that the feed and the sync engine start in the same role.
    const bool hub = s.failover->effectiveRole() == EffectiveRole::hub;
    s.feed =
        std::make_unique<LocalFeed>(*s.database, *s.events, g.clock, g.certificate.facilityId(), g.cloudDeviceId, hub);
    // Blobs and number blocks go in as raw pointers: the engine skips their steps when null, and
    // does not own them.
    s.sync = std::make_shared<SyncEngine>(
        s.blobs.get(), *s.database, *s.events, g.clock, g.keyDirectory, g.cloudDeviceId, g.capabilities,
        SyncEngine::Targets{std::make_shared<CloudSyncTarget>(g.cloud, g.identity, with.deviceId)},
        s.numberBlocks.get(), hub);
  }
};

}  // namespace

const EngineArea& peerDirectoryArea() {
  static const PeerDirectoryArea area;
  return area;
}

}  // namespace morvanta::sync
