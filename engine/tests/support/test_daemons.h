#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace morvanta::test {

// Daemons a test starts for itself, in a temporary folder of its own: their
// output goes to a log there, they end with the test process even when it
// dies, and they are stopped, last started first, when this goes.
class TestDaemons {
 public:
  // `name` begins the folder's name; made() says whether it could be made.
  explicit TestDaemons(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }

  ~TestDaemons() {
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) stop(*pid);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  TestDaemons(const TestDaemons&) = delete;
  TestDaemons& operator=(const TestDaemons&) = delete;

  bool made() const { return !folder_.empty(); }
  const std::filesystem::path& folder() const { return folder_; }

  // A sub-folder of the folder, made private to its owner.
  std::filesystem::path privateFolder(const std::string& name) const {
    const std::filesystem::path path = folder_ / name;
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
  }

  // The daemons' output so far, for a failure message.
  std::string log() const {
    std::ifstream in(folder_ / "daemons.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Starts `argv[0]` (looked up on the PATH) with the given environment; the
  // pid, or none when it could not be started. With `emptyStdin`, standard
  // input is an empty line and then the end, else /dev/null.
  std::optional<pid_t> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             bool emptyStdin = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string log = (folder_ / "daemons.log").string();
    int input[2] = {-1, -1};
    if (emptyStdin && ::pipe(input) != 0) return std::nullopt;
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
      if (pid > 0) {
        [[maybe_unused]] ssize_t written = ::write(input[1], "\n", 1);
      }
      ::close(input[1]);
    }
    if (pid < 0) return std::nullopt;
    pids_.push_back(pid);
    return pid;
  }

  // Whether a daemon this started still runs (one that could not exec its
  // program ends at once).
  bool running(pid_t pid) {
    for (pid_t& known : pids_) {
      if (known != pid) continue;
      if (::waitpid(pid, nullptr, WNOHANG) == 0) return true;
      known = -1;
      return false;
    }
    return false;
  }

  // Stops one daemon this started, as the end of all would.
  void end(pid_t pid) {
    for (pid_t& known : pids_) {
      if (known != pid) continue;
      stop(pid);
      known = -1;
    }
  }

  // A session bus of the folder's own, with no service folders (nothing on it
  // starts by activation); its address, or none when it did not come up.
  std::optional<std::string> startSessionBus(const std::vector<std::string>& env) {
    const std::string socket = (folder_ / "bus").string();
    std::ofstream(folder_ / "bus.conf") << "<busconfig><type>session</type><listen>unix:path=" << socket
                                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    if (!spawn({"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--nofork", "--nopidfile"}, env)) {
      return std::nullopt;
    }
    if (!waitFor([&] { return std::filesystem::exists(socket); })) return std::nullopt;
    return "unix:path=" + socket;
  }

  // Whether `program` is found on the PATH, as spawn would look for it.
  static bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= folders.size()) {
      const std::size_t to = std::min(folders.find(':', from), folders.size());
      const std::string folder = folders.substr(from, to - from);
      if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
      from = to + 1;
    }
    return false;
  }

  template <class Ready>
  static bool waitFor(Ready ready, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + bound;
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

 private:
  // A daemon that does not end within two seconds of being asked is killed.
  static void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::filesystem::path folder_;
  std::vector<pid_t> pids_;
};

}  // namespace morvanta::test
