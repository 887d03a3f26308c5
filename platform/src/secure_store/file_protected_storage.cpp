/*
 * Keeps each value in a file of its own, reached relative to a folder descriptor that the
 * constructor opens and the destructor closes. Keys pass through fileNameOf before they touch the
 * disk, so read, write and remove agree on the name. A write goes to a temporary file first and
 * takes the real name only once its contents are flushed; system call failures surface through
 * fail.
 */
#include "secure_store/file_protected_storage.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/errors.h"

namespace morvanta {
namespace {

// Never produced by fileNameOf, so a temporary file cannot meet a value's file.
constexpr const char* kTemporarySuffix = "~tmp";

// Takes the cause from errno, so it has to be called straight after the failed system call, before
// another call can change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "secure store: " + what);
}

// Closes the descriptor on every way out, exceptions included. After release it holds -1, which
// the destructor skips.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Letters, digits, "-", "_" and "." stay; every other byte, and a leading ".",
// becomes "%" and two hex digits, so any key is one plain, visible file name.
std::string fileNameOf(const std::string& key) {
  if (key.empty()) throw ArgumentError("a secure-store key is not empty");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (std::size_t i = 0; i < key.size(); ++i) {
    // Unsigned, because a byte above 127 could otherwise be negative and index kHex out of range.
    // "%" is escaped as well, which keeps different keys in different files: ".a/b" becomes
    // "%2Ea%2Fb".
    auto c = static_cast<unsigned char>(key[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || (c == '.' && i > 0);
    if (plain) {
      name.push_back(static_cast<char>(c));
    } else {
      name.push_back('%');
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 15]);
    }
  }
  return name;
}

void writeAll(int fd, const std::string& value, const std::string& name) {
  std::size_t done = 0;
  while (done < value.size()) {
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the 6
    // from offset 4. An empty value skips the loop and leaves an empty file.
    ssize_t n = ::write(fd, value.data() + done, value.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + name);
    }
    done += static_cast<std::size_t>(n);
  }
}

void unlinkIfPresent(int dirFd, const std::string& name) {
  if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) fail("cannot delete " + name);
}

}  // namespace

FileProtectedStorage::FileProtectedStorage(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_.parent_path());
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + folder_.string());
  // O_NOFOLLOW and O_DIRECTORY refuse a link or a plain file in the folder's place, which the
  // EEXIST accepted above would let through.
  UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) fail("cannot open " + folder_.string());
  // Also narrows a folder made earlier under a looser umask.
  if (::fchmod(dir.get(), 0700) != 0) fail("cannot protect " + folder_.string());
  // Handed over last: if an earlier step throws, the class destructor does not run, and the local
  // UniqueFd closes the descriptor instead.
  dirFd_ = dir.release();
}

FileProtectedStorage::~FileProtectedStorage() {
  if (dirFd_ >= 0) ::close(dirFd_);
}

std::filesystem::path FileProtectedStorage::defaultFolder() {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME; with HOME=/home/u the
  // result is /home/u/.config/morvanta/secure-store.
  if (config != nullptr && std::filesystem::path(config).is_absolute()) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    throw StateError("neither XDG_CONFIG_HOME nor HOME names a folder for the secure store");
  }
  return base / "morvanta" / "secure-store";
}

std::optional<std::string> FileProtectedStorage::read(const std::string& key) const {
  std::string name = fileNameOf(key);
  UniqueFd fd(::openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a missing file means no value; an empty file gives an empty string, and other errors
    // throw.
    if (errno == ENOENT) return std::nullopt;
    fail("cannot open " + name);
  }
  std::string value;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read " + name);
    }
    if (n == 0) break;
    value.append(buffer, static_cast<std::size_t>(n));
  }
  return value;
}

void FileProtectedStorage::write(const std::string& key, const std::string& value) {
  std::string name = fileNameOf(key);
  std::string temporary = name + kTemporarySuffix;
  UniqueFd fd(::openat(dirFd_, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) fail("cannot create " + temporary);
  try {
    // A file left by a crash keeps its old mode through O_CREAT.
    if (::fchmod(fd.get(), 0600) != 0) fail("cannot protect " + temporary);
    writeAll(fd.get(), value, temporary);
    if (::fsync(fd.get()) != 0) fail("cannot flush " + temporary);
    // Closed by hand because the destructor would drop a close error; release comes first so that
    // the descriptor is not closed twice.
    if (::close(fd.release()) != 0) fail("cannot close " + temporary);
    if (::renameat(dirFd_, temporary.c_str(), dirFd_, name.c_str()) != 0) fail("cannot replace " + name);
  } catch (...) {
    ::unlinkat(dirFd_, temporary.c_str(), 0);
    throw;
  }
  // The rename itself must reach the disk before the write counts as done.
  if (::fsync(dirFd_) != 0) fail("cannot flush " + folder_.string());
}

void FileProtectedStorage::remove(const std::string& key) {
  std::string name = fileNameOf(key);
  unlinkIfPresent(dirFd_, name);
  unlinkIfPresent(dirFd_, name + kTemporarySuffix);
  // Flushing the folder makes the deletions last through a crash.
  if (::fsync(dirFd_) != 0) fail("cannot flush " + folder_.string());
}

}  // namespace morvanta
