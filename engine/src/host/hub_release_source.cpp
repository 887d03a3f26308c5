#include "host/hub_release_source.h"

#include "update/updater.h"

namespace morvanta {

Task<std::optional<Json>> HubReleaseSource::fetchManifest() {
  // Held for the request: the host makes a fresh target every time.
  const std::shared_ptr<LanSyncTarget> hub = hub_();
  if (!hub) co_return std::nullopt;
  co_return co_await hub->releaseManifest();
}

Task<std::optional<Bytes>> HubReleaseSource::download(ReleaseManifest manifest, DownloadProgress progress,
                                                      std::filesystem::path /*partialFile*/) {
  const std::shared_ptr<LanSyncTarget> hub = hub_();
  if (!hub) co_return std::nullopt;
  co_return co_await hub->releaseFile(Updater::fileNameFor(manifest), std::move(progress), manifest.size());
}

}  // namespace morvanta
