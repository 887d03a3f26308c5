/*
 * Takes apart request targets, queries and certificate subjects with plain string functions that
 * keep no state. The caller cuts the target with splitTarget first, then gives the path to match,
 * bodyLimit and openWithoutCertificate, and the query to queryValue. Nothing is %-decoded here, so
 * segments and values come back as sent. Target and queryValue return views into the caller's
 * text, which must stay alive while they are used; Match holds its own copy of the segment.
 */
#include "hub/lan_request.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace morvanta::inline hub {
namespace LanRequest {
namespace {

// The path's segments after the leading "/"; false for more than `max`.
template <std::size_t N>
bool segments(std::string_view path, std::array<std::string_view, N>& out, std::size_t& count) {
  count = 0;
  if (!path.starts_with('/')) return false;
  path.remove_prefix(1);
  for (;;) {
    // Tested before the write, so a path of more than N segments is refused and not written past
    // the array. A trailing slash counts as an empty segment: "/time/" has two segments and
    // matches no route.
    if (count == N) return false;
    std::size_t slash = path.find('/');
    out[count++] = path.substr(0, slash);
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

Target splitTarget(std::string_view target) {
  std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {target, {}};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

Match match(std::string_view method, std::string_view path) {
  std::array<std::string_view, 5> s;
  std::size_t n = 0;
  if (!segments(path, s, n)) return {};
  const bool get = method == "GET";
  const bool head = method == "HEAD";
  const bool post = method == "POST";
  auto read = [&](Route route, std::string_view segment = {}) {
    // The head flag is carried along so that the answer can keep the GET route's headers while its
    // body is dropped.
    return Match{route, std::string(segment), head};
  };

  if (n == 1 && s[0] == "time" && (get || head)) return read(Route::time);
  if (n < 2 || s[0] != "v1") return {};
  if (n == 2 && s[1] == "hello" && (get || head)) return read(Route::hello);
  if (n == 2 && s[1] == "enrol" && post) return read(Route::enrol);
  if (n == 2 && s[1] == "events" && post) return read(Route::pushEvents);
  if (n == 3 && s[1] == "events" && s[2] == "since" && (get || head)) return read(Route::pullEvents);
  if (s[1] == "devices" && post) {
    if (n == 5 && s[3] == "lease" && s[4] == "renew") return read(Route::leaseRenew, s[2]);
    if (n == 4 && s[3] == "number-blocks") return read(Route::numberBlocks, s[2]);
    return {};
  }
  if (n == 3 && s[1] == "blobs") {
    // This is a route of its own and not a GET asked with HEAD, hence the false flag.
    if (head) return Match{Route::blobHead, std::string(s[2]), false};
    if (get) return read(Route::blobGet, s[2]);
    if (method == "PUT") return read(Route::blobPut, s[2]);
    return {};
  }
  if (n == 3 && s[1] == "releases" && (get || head)) {
    return s[2] == "manifest" ? read(Route::releaseManifest) : read(Route::releaseFile, s[2]);
  }
  return {};
}

std::size_t bodyLimit(std::string_view method, std::string_view path) {
  // Judged on the method and path prefix alone, so the limit is known before the body is read and
  // whether or not a route matched.
  return method == "PUT" && path.starts_with("/v1/blobs/") ? kBlobBodyLimit : kJsonBodyLimit;
}

bool openWithoutCertificate(std::string_view path) {
  // The server's certificate gate uses this list before routing, by exact path. A new route that
  // must work without a certificate has to be added here as well as in match.
  return path == "/time" || path == "/v1/hello" || path == "/v1/enrol";
}

std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    // The whole name is compared: for "since=abc&limit=5" and "limit", the first pair gives
    // "since" and is passed over, the second returns "5".
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string> deviceIdFromSubject(std::string_view subject) {
  for (std::size_t at = 0; at < subject.size(); ++at) {
    // A name may begin at the start or right after a separator. In "/O=Org/CN=HUB-1" the match is
    // at index 7, after the second "/", and gives "HUB-1"; a "CN=" in the middle of a value is
    // passed over.
    if (at != 0 && subject[at - 1] != '/' && subject[at - 1] != ',') continue;
    std::size_t p = at;
    while (p < subject.size() && isSpace(subject[p])) ++p;
    if (subject.substr(p, 3) != "CN=") continue;
    p += 3;
    std::size_t end = subject.find_first_of("/,", p);
    std::string_view value = subject.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
    // A value stops at "/" or ","; one that is empty there is no match, and
    // the search goes on.
    if (value.empty()) continue;
    while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
    while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
    // A value of nothing but spaces ends the search with no id, unlike the empty value above,
    // which lets it go on.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace LanRequest

std::string lanHostnameOf(std::string_view deviceId, std::string_view domain) {
  std::string name(deviceId);
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter. "HUB-1" in the domain "example.org" becomes "hub-1.lan.example.org".
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name + ".lan." + std::string(domain);
}

}  // namespace morvanta::hub
