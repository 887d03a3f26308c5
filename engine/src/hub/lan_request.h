#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvanta::inline hub {

// The LAN server's reading of a request line, apart from any connection, so
// that it can be checked on its own.
namespace LanRequest {

// The most a request body may hold: a blob upload, and any JSON request.
inline constexpr std::size_t kBlobBodyLimit = 26'214'400;  // 25 MiB
inline constexpr std::size_t kJsonBodyLimit = 8u * 1024 * 1024;

enum class Route {
  none,
  time,
  hello,
  enrol,
  leaseRenew,
  pushEvents,
  pullEvents,
  numberBlocks,
  blobHead,
  blobGet,
  blobPut,
  releaseManifest,
  releaseFile,
};

struct Match {
  Route route = Route::none;
  std::string segment;  // the device id, blob name or file name, as sent
  bool head = false;    // a GET route asked with HEAD
};

// The target's path and query, split at the first "?".
struct Target {
  std::string_view path;
  std::string_view query;
};
Target splitTarget(std::string_view target);

// Exact paths; HEAD reaches every GET route, and HEAD /v1/blobs/<sha> is its own.
Match match(std::string_view method, std::string_view path);
// The body limit for a request of that method and path.
std::size_t bodyLimit(std::string_view method, std::string_view path);
// The routes a request without a client certificate may reach.
bool openWithoutCertificate(std::string_view path);

// The value of the first "name=value" pair of the query, as sent; a name
// without "=" has the empty value.
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name);

// The device id a certificate subject names: the first "CN=" after the start,
// a "/" or a ",", up to the next "/" or ",", trimmed; none when absent or empty.
std::optional<std::string> deviceIdFromSubject(std::string_view subject);

}  // namespace LanRequest

// The device's name on the LAN, which its TLS certificate carries: the device
// id in lower case, ".lan." and the facility platform's domain.
std::string lanHostnameOf(std::string_view deviceId, std::string_view domain);

}  // namespace morvanta::hub
