/*
 * Puts the updater together from the engine's shared services and its two release sources, and
 * offers that step to the engine as one area object.
 */
#include "update/update_area.h"

#include "cloud/cloud_release_source.h"
#include "host/engine_services.h"
#include "host/host_environment.h"

namespace morvanta::inline update {
namespace {

class UpdateArea final : public EngineArea {
 public:
  UpdateArea() : EngineArea(AreaParts{"update", {}, {}, nullptr}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    const ServiceGround& g = with.ground;
    // The hub first: a station takes a release from its LAN before the cloud.
    auto hubReleases = std::make_shared<HubReleaseSource>(g.hubTarget);
    auto cloudReleases = std::make_shared<CloudReleaseSource>(g.cloud, g.identity, with.deviceId, g.executor);
    // The order of this list is the order in which the updater asks. Installers are kept in
    // "updates" under the data folder.
    s.updater = std::make_shared<Updater>(kAppVersion, g.keyDirectory,
                                          std::vector<std::shared_ptr<ReleaseSource>>{hubReleases, cloudReleases},
                                          g.dataFolder / "updates", g.installer);
  }
};

}  // namespace

const EngineArea& updateArea() {
  static const UpdateArea area;
  return area;
}

}  // namespace morvanta::update
