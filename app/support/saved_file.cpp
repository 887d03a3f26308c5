#include "support/saved_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace morvanta {

void saveWholeFile(const std::filesystem::path& path, std::string_view text) {
  // Each step checked by hand: a buffered writer may report a short write to
  // a full disk as success and rename a cut file over a whole one.
  std::string temporary = path.string() + ".XXXXXX";
  const auto fail = [&](int fd, const std::string& reason) {
    if (fd >= 0) ::close(fd);
    if (fd != -2) ::unlink(temporary.c_str());
    throw std::runtime_error("The export cannot be written to " + path.string() + ": " + reason);
  };
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) fail(-2, std::strerror(errno));
  ::fchmod(fd, 0644);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(fd, n < 0 ? std::strerror(errno) : "nothing was written");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(fd, std::strerror(errno));
  if (::close(fd) != 0) fail(-1, std::strerror(errno));
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail(-1, std::strerror(errno));
}

}  // namespace morvanta
