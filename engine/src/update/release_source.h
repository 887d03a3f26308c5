#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/task.h"
#include "core/types.h"
#include "update/release_manifest.h"

namespace morvanta::inline update {

// Told the bytes held so far and the size expected.
using DownloadProgress = std::function<void(std::int64_t soFar, std::int64_t expected)>;

// Somewhere a release can come from: the cloud, or the hub on the LAN.
class ReleaseSource {
 public:
  virtual ~ReleaseSource() = default;
  // The manifest object as published; none when the source has no release.
  // Failures are raised.
  virtual Task<std::optional<Json>> fetchManifest() = 0;
  // The installer's bytes, or none. A source may keep what it has received so
  // far in the partial file and resume from it next time; the caller checks
  // length and hash.
  virtual Task<std::optional<Bytes>> download(ReleaseManifest manifest, DownloadProgress progress,
                                              std::filesystem::path partialFile) = 0;
  // The source's name in messages ("cloud", "hub").
  virtual std::string label() const = 0;
};

// What a hub hands on to the stations of its LAN.
class ReleaseRelay {
 public:
  virtual ~ReleaseRelay() = default;
  // The last manifest this device verified, or none.
  virtual std::optional<Json> releaseManifest() const = 0;
  // That manifest's installer under its file name, once downloaded and intact.
  virtual std::optional<std::filesystem::path> relayedFile(const std::string& fileName) const = 0;
};

// Starts an installer without waiting for it to end.
class InstallerRunner {
 public:
  virtual ~InstallerRunner() = default;
  // Returns once the process has started; a failure to start is raised.
  virtual void runSilently(const std::filesystem::path& installer) = 0;
};

}  // namespace morvanta::update
