/*
 * Makes the installer file executable, then launches it as a separate process with a fixed set of
 * unattended switches. The call returns once the process has started and does not wait for it to
 * end; a failing step throws std::system_error.
 */
#include "installer/spawn_installer_runner.h"

#include <spawn.h>

#include <array>
#include <string>
#include <system_error>

extern char** environ;

namespace morvanta {

namespace {

constexpr std::array<const char*, 5> kSwitches = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                  "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"};

// Frees the attributes however the spawn ends.
struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() {
    // The posix_spawn family returns its error number instead of setting errno, so the result
    // itself goes into the exception. A throw here also skips the destructor, which must not see
    // uninitialised attributes.
    if (int error = posix_spawnattr_init(&value); error != 0) {
      throw std::system_error(error, std::generic_category(), "posix_spawnattr_init");
    }
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

void SpawnInstallerRunner::runSilently(const std::filesystem::path& installer) {
  // The downloaded file is written without the execute bit; it has just been
  // checked against the signed manifest.
  std::filesystem::permissions(installer, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);

  SpawnAttributes attributes;
  if (int error = posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID); error != 0) {
    throw std::system_error(error, std::generic_category(), "posix_spawnattr_setflags");
  }
  const std::string path = installer.string();
  // Seven slots: the path, the five switches and a last one left null by the braces, which
  // posix_spawn needs to find the end of the list.
  std::array<char*, kSwitches.size() + 2> argv{};
  argv[0] = const_cast<char*>(path.c_str());
  for (std::size_t i = 0; i < kSwitches.size(); ++i) argv[i + 1] = const_cast<char*>(kSwitches[i]);

  pid_t pid = 0;
  if (int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes.value, argv.data(), environ); error != 0) {
    throw std::system_error(error, std::generic_category(), "could not start the installer " + path);
  }
  // Reached only after a successful start, so a failed run keeps the earlier pid.
  lastStarted_ = pid;
}

}  // namespace morvanta
