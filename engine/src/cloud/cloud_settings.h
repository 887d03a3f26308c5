#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvanta {

// Where the cloud platform is and what to trust it by. The platform's
// certificate must verify against the system's trust store or, when one is
// given, the extra anchor (a PEM file of CA certificates).
struct CloudSettings {
  // The origin used when MORVANTA_CLOUD_URL is unset: the devcloud's own.
  static constexpr const char* kDefaultUrl = "https://127.0.0.1:47480";

  std::string host;  // a name or an IP address, without brackets
  std::uint16_t port = 443;
  std::optional<std::filesystem::path> extraAnchor;

  // "https://host[:port]" as given, trimmed, without a trailing "/".
  std::string origin;

  // Reads an HTTPS origin: "https://" then a host and an optional port, and
  // nothing else (a single trailing "/" is allowed). ArgumentError with the
  // sentence for the user otherwise.
  static CloudSettings fromUrl(std::string_view url);

  // MORVANTA_CLOUD_URL (blank or unset: kDefaultUrl) and MORVANTA_CLOUD_CA
  // (blank or unset: none; else a readable PEM file holding at least one
  // certificate). A malformed value raises ArgumentError:
  //   MORVANTA_CLOUD_URL must be an HTTPS origin such as https://cloud.example.org:443, or unset. It was "..."
  //   MORVANTA_CLOUD_CA must name a readable PEM file of CA certificates, or unset. It was "..."
  static CloudSettings fromEnvironment();
};

// Bounds on every request, so that a hung platform cannot stall the
// background step or the start.
struct CloudTimeouts {
  // The TCP connection and the TLS handshake together.
  std::chrono::milliseconds connect{10'000};
  // From the start of the request to the end of the answer's body.
  std::chrono::milliseconds total{60'000};
};

}  // namespace morvanta
