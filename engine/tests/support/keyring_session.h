#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "secure_store/secret_service_storage.h"
#include "test_daemons.h"

namespace morvanta::test {

// A session bus and a headless keyring daemon of the test process's own, in a
// temporary folder: never the user's. Started once per process (the Secret
// Service client keeps its bus connection for the process's life), and the
// process's DBUS_SESSION_BUS_ADDRESS names it from then on.
class KeyringSession {
 public:
  static KeyringSession& get() {
    static KeyringSession session;
    return session;
  }

  bool running() const { return failure_.empty(); }
  // Why the daemons could not start; empty when they run.
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& folder() const { return daemons_.folder(); }

  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

 private:
  KeyringSession() { failure_ = start(); }

  std::string start() {
    if (!daemons_.made()) return "no temporary folder";
    const std::filesystem::path folder = daemons_.folder();
    for (const char* sub : {"home", "data", "config"}) std::filesystem::create_directories(folder / sub);
    const std::filesystem::path run = daemons_.privateFolder("run");
    const std::optional<std::string> address = daemons_.startSessionBus(TestDaemons::environmentWith({}));
    if (!address) return "dbus-daemon could not be started";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    // The keyring's password is read from standard input: an empty line.
    if (!daemons_.spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                        TestDaemons::environmentWith({"DBUS_SESSION_BUS_ADDRESS=" + *address,
                                                      "HOME=" + (folder / "home").string(),
                                                      "XDG_DATA_HOME=" + (folder / "data").string(),
                                                      "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                                      "XDG_RUNTIME_DIR=" + run.string()}),
                        /*emptyStdin=*/true)) {
      return "gnome-keyring-daemon could not be started";
    }
    std::string last;
    if (!TestDaemons::waitFor([&] {
          auto reason = SecretServiceStorage::unreachableReason(std::chrono::milliseconds(1000));
          last = reason.value_or("");
          return !reason;
        })) {
      return "the keyring daemon did not come up: " + last;
    }
    return {};
  }

  TestDaemons daemons_{"morvanta-keyring"};
  std::string failure_;
};

}  // namespace morvanta::test
