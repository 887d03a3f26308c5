#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "update/release_source.h"

namespace morvanta {

// Starts the installer in a session of its own (posix_spawn with setsid), so
// that it outlives the app, which quits soon after. The installer is given
// the switches of an unattended run.
class SpawnInstallerRunner final : public InstallerRunner {
 public:
  void runSilently(const std::filesystem::path& installer) override;
  // The process last started, or none.
  std::optional<pid_t> lastStarted() const { return lastStarted_; }

 private:
  std::optional<pid_t> lastStarted_;
};

}  // namespace morvanta
