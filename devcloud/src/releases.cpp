// The platform's release channel: one published build, its manifest signed
// under the "release-" key and its installer served with byte ranges.
#include <boost/beast/http.hpp>
#include <charconv>

#include "answers.h"
#include "certificate_authority.h"
#include "cloud/http_date.h"
#include "cloud/request_signing.h"
#include "core/errors.h"
#include "core/json.h"
#include "crypto/sha256.h"
#include "dev_cloud.h"

namespace morvanta::devcloud {

namespace http = boost::beast::http;

namespace {

constexpr const char* kManifestPath = "/api/v1/releases/manifest";
constexpr std::string_view kInstallerPrefix = "/releases/";

constexpr const char* kTestInstaller =
    "#!/bin/sh\n"
    "# Morvanta test installer: stands in for the setup program and installs nothing.\n"
    "echo \"Morvanta test installer: $*\"\n"
    "exit 0\n";

std::filesystem::path releaseFolder(const std::filesystem::path& folder) { return folder / "releases"; }

// The held count of a "bytes=N-" range, or none for any other form.
std::optional<std::size_t> rangeStart(std::string_view range) {
  constexpr std::string_view kPrefix = "bytes=";
  // The last character must be '-', which rules out "bytes=5-10" and the suffix form "bytes=-500".
  // Once this line passes, the text has at least seven characters, so the subtraction below cannot
  // wrap.
  if (range.substr(0, kPrefix.size()) != kPrefix || range.empty() || range.back() != '-') return std::nullopt;
  const std::string_view digits = range.substr(kPrefix.size(), range.size() - kPrefix.size() - 1);
  std::size_t start = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
  // All the digits must parse: "bytes=40-" gives 40, while "bytes=-", "bytes=4x-" and a number too
  // large for size_t give none.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return start;
}

}  // namespace

Bytes DevCloud::testInstaller() {
  const std::string_view text = kTestInstaller;
  return Bytes(text.begin(), text.end());
}

// Replaces the current release. current.json keeps the unsigned facts; releaseManifest() adds the
// address and the signature when asked, so the result here is built the same way as the one a
// device fetches.
Json DevCloud::publishRelease(Release release) {
  if (release.version.empty()) throw ArgumentError("a release needs a version");
  if (release.installer.empty()) release.installer = testInstaller();
  // Version 1.2.0 with build 7 gives MorvantaSetup-1.2.0-7.exe; routeRelease() compares a
  // requested name with this one.
  const std::string file = "MorvantaSetup-" + release.version + "-" + std::to_string(release.build) + ".exe";
  Json kept = {{"version", release.version},
               {"build", release.build},
               {"file", file},
               {"size", static_cast<std::int64_t>(release.installer.size())},
               {"sha256", sha256Hex(release.installer)},
               {"channel", release.channel}};
  if (release.notes) kept["notes"] = *release.notes;
  if (release.minSupportedBuild) kept["min_supported_build"] = *release.minSupportedBuild;

  const std::filesystem::path folder = releaseFolder(folder_);
  std::filesystem::create_directories(folder);
  // The installer is written before current.json, so the manifest does not name a file that has
  // yet to be written.
  writePrivateFile(folder / file, std::string(release.installer.begin(), release.installer.end()));
  writePrivateFile(folder / "current.json", dumpJson(kept));
  return *releaseManifest();
}

// Builds the manifest afresh on each call from current.json, so its url follows the present
// origin_. None means that no current.json exists.
std::optional<Json> DevCloud::releaseManifest() const {
  const std::filesystem::path current = releaseFolder(folder_) / "current.json";
  if (!std::filesystem::exists(current)) return std::nullopt;
  const Json kept = parseJson(readFile(current));
  Json manifest = {{"type", "release_manifest"},
                   {"version", kept["version"]},
                   {"build", kept["build"]},
                   {"size", kept["size"]},
                   {"sha256", kept["sha256"]},
                   {"url", origin_ + std::string(kInstallerPrefix) + kept["file"].get<std::string>()},
                   {"channel", kept["channel"]}};
  // Absent optional fields stay absent instead of becoming null. They are added before signing, so
  // the signed document includes them.
  for (const char* optional : {"notes", "min_supported_build"}) {
    if (kept.contains(optional)) manifest[optional] = kept[optional];
  }
  return releaseKey_->signDocument(manifest);
}

// None means the path belongs to neither the manifest nor the installers; a path that does is
// answered, or refused by throwing.
std::optional<HttpResponse> DevCloud::routeRelease(const HttpRequest& request, const std::string& path) {
  const std::string date = formatHttpDate(now_());
  const Refusal notFound{http::status::not_found, "not_found", "There is no such endpoint."};
  if (path == kManifestPath) {
    if (request.method() != http::verb::get) throw notFound;
    auto device = request.find(RequestSigning::kDeviceHeader);
    // A missing device header is passed on as an empty id, leaving the decision to authenticate().
    authenticate(request, path, device == request.end() ? std::string() : std::string(device->value()), nullptr);
    std::optional<Json> manifest = releaseManifest();
    if (!manifest) throw Refusal{http::status::not_found, "no_release", "No release is published."};
    return answer(http::status::ok, *manifest, date);
  }
  if (path.rfind(kInstallerPrefix, 0) != 0) return std::nullopt;

  // The installer, unsigned: only the published file is served.
  const std::filesystem::path current = releaseFolder(folder_) / "current.json";
  if (request.method() != http::verb::get || !std::filesystem::exists(current)) throw notFound;
  const std::string file = parseJson(readFile(current))["file"].get<std::string>();
  // The requested name is only compared. The file opened is the one named in current.json, so an
  // earlier installer left in the folder is not served.
  if (path.substr(kInstallerPrefix.size()) != file) throw notFound;
  const std::string bytes = readFile(releaseFolder(folder_) / file);

  HttpResponse response(http::status::ok, 11);
  response.set(http::field::date, date);
  response.set(http::field::server, "morvanta-devcloud");
  response.set(http::field::content_type, "application/octet-stream");
  auto range = request.find(http::field::range);
  std::optional<std::size_t> start = range == request.end() ? std::nullopt : rangeStart(range->value());
  // A missing Range header and a form rangeStart() does not take both get the whole file with
  // status 200.
  if (!start) {
    response.body() = bytes;
  } else if (*start >= bytes.size()) {
    response.result(http::status::range_not_satisfiable);
    response.set(http::field::content_range, "bytes */" + std::to_string(bytes.size()));
  } else {
    response.result(http::status::partial_content);
    // The last position is inclusive: for 100 bytes, "bytes=40-" gives "bytes 40-99/100" and a
    // body of 60 bytes.
    response.set(http::field::content_range, "bytes " + std::to_string(*start) + "-" +
                                                 std::to_string(bytes.size() - 1) + "/" +
                                                 std::to_string(bytes.size()));
    response.body() = bytes.substr(*start);
  }
  return response;
}

}  // namespace morvanta::devcloud
