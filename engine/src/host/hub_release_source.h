#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sync/lan_sync_target.h"
#include "update/release_source.h"

namespace morvanta {

// The facility's hub as a source of releases: the manifest and installer it
// relays, asked of the hub the beacon currently hears. Without such a hub
// (none heard, this device is the hub, or no TLS material) it has nothing.
class HubReleaseSource final : public ReleaseSource {
 public:
  // The hub's LAN target of the moment, or null.
  using HubTarget = std::function<std::shared_ptr<LanSyncTarget>()>;

  explicit HubReleaseSource(HubTarget hub) : hub_(std::move(hub)) {}

  Task<std::optional<Json>> fetchManifest() override;
  // The whole installer from the hub; the partial file is not used.
  Task<std::optional<Bytes>> download(ReleaseManifest manifest, DownloadProgress progress,
                                      std::filesystem::path partialFile) override;
  std::string label() const override { return "hub"; }

 private:
  HubTarget hub_;
};

}  // namespace morvanta
