#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"
#include "core/types.h"
#include "identity/key_directory.h"
#include "update/release_manifest.h"
#include "update/release_source.h"

namespace morvanta::inline update {

enum class UpdateOutcome { upToDate, available, forced, refused, unreachable, installed, downloaded };

struct UpdateCheck {
  UpdateOutcome outcome;
  std::optional<ReleaseManifest> manifest;
  std::optional<std::string> message;
};

// Finds, verifies, downloads and starts newer builds of the app. Sources are
// asked in order; the first manifest obtained decides. The last verified
// manifest and its downloaded installer are relayed to the LAN.
class Updater final : public ReleaseRelay {
 public:
  // The build number of a version such as "0.1.0+1": the part after "+";
  // 1 when there is none or it is not a number.
  static std::int64_t buildOf(std::string_view version);

  Updater(std::string runningVersion, KeyDirectory platformKeys,
          std::vector<std::shared_ptr<ReleaseSource>> sources, std::filesystem::path updatesFolder,
          std::shared_ptr<InstallerRunner> runner);

  std::int64_t runningBuild() const { return runningBuild_; }
  const std::filesystem::path& updatesFolder() const { return updatesFolder_; }

  Task<UpdateCheck> check();
  // The intact installer file, or none when no source delivered one.
  Task<std::optional<std::filesystem::path>> download(ReleaseManifest manifest, DownloadProgress progress = {});
  // installed, or refused when the file no longer matches (nothing runs then).
  UpdateOutcome install(const std::filesystem::path& file, const ReleaseManifest& manifest);

  // A "release-" key of the directory signed it.
  bool verify(const Json& manifest) const;
  // Its length and SHA-256 are the manifest's.
  static bool matches(const std::filesystem::path& file, const ReleaseManifest& manifest);
  // "MorvantaSetup-<version>-<build>.exe"
  static std::string fileNameFor(const ReleaseManifest& manifest);

  std::optional<Json> releaseManifest() const override { return lastVerified_; }
  std::optional<std::filesystem::path> relayedFile(const std::string& fileName) const override;

 private:
  std::int64_t runningBuild_;
  KeyDirectory keys_;
  std::vector<std::shared_ptr<ReleaseSource>> sources_;
  std::filesystem::path updatesFolder_;
  std::shared_ptr<InstallerRunner> runner_;
  std::optional<Json> lastVerified_;
};

}  // namespace morvanta::update
