#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "secure_store/secret_service_storage.h"

extern char** environ;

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
  const std::filesystem::path& folder() const { return folder_; }

  ~KeyringSession() {
    for (pid_t pid : {keyring_, bus_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

 private:
  KeyringSession() { failure_ = start(); }

  std::string start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvanta-keyring-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return "no temporary folder";
    folder_ = pattern;
    for (const char* sub : {"home", "data", "config", "run"}) std::filesystem::create_directories(folder_ / sub);
    ::chmod((folder_ / "run").c_str(), 0700);
    const std::string socket = (folder_ / "bus").string();
    // No service folders: nothing on this bus starts by activation.
    std::ofstream(folder_ / "bus.conf") << "<busconfig><type>session</type><listen>unix:path=" << socket
                                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    const std::string address = "unix:path=" + socket;
    bus_ = spawn({"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--nofork", "--nopidfile"},
                 environmentWith({}));
    if (bus_ <= 0) return "dbus-daemon could not be started";
    if (!waitFor([&] { return std::filesystem::exists(socket); })) return "dbus-daemon did not open its socket";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                     environmentWith({"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + (folder_ / "home").string(),
                                      "XDG_DATA_HOME=" + (folder_ / "data").string(),
                                      "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                                      "XDG_RUNTIME_DIR=" + (folder_ / "run").string()}),
                     /*emptyStdin=*/true);
    if (keyring_ <= 0) return "gnome-keyring-daemon could not be started";
    std::string last;
    if (!waitFor([&] {
          auto reason = SecretServiceStorage::unreachableReason(std::chrono::milliseconds(1000));
          last = reason.value_or("");
          return !reason;
        })) {
      return "the keyring daemon did not come up: " + last;
    }
    return {};
  }

  template <class Ready>
  static bool waitFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // This process's environment with the given entries put first.
  static std::vector<std::string> environmentWith(const std::vector<std::string>& entries) {
    std::vector<std::string> all = entries;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& given : entries) replaced = replaced || given.starts_with(name);
      if (!replaced) all.push_back(entry);
    }
    return all;
  }

  // The daemons' output goes to a log in the folder, and they end with the
  // test process even when it dies. The keyring's password is read from
  // standard input: an empty line, then the end.
  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool emptyStdin = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string log = (folder_ / "daemons.log").string();
    int input[2] = {-1, -1};
    if (emptyStdin && ::pipe(input) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls until exec.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      int in = emptyStdin ? input[0] : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (out < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::dup2(in, 0) < 0) ::_exit(127);
      if (emptyStdin) ::close(input[1]);
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (input[0] >= 0) {
      ::close(input[0]);
      [[maybe_unused]] ssize_t written = ::write(input[1], "\n", 1);
      ::close(input[1]);
    }
    return pid;
  }

  std::filesystem::path folder_;
  std::string failure_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

}  // namespace morvanta::test
