/*
 * Reads where the platform is, and what extra anchor to trust, from two environment variables.
 * fromUrl parses the origin by hand and accepts nothing beyond scheme, host and port;
 * fromEnvironment feeds it the variable or the default and then checks the anchor file. Bad input
 * ends in badUrl or badCa, which quote the value as it was given, before trimming.
 */
#include "cloud/cloud_settings.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "core/errors.h"

namespace morvanta {
namespace {

// Returns a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

[[noreturn]] void badUrl(std::string_view value) {
  throw ArgumentError("MORVANTA_CLOUD_URL must be an HTTPS origin such as https://cloud.example.org:443, or unset. "
                      "It was \"" + std::string(value) + "\"");
}

[[noreturn]] void badCa(std::string_view value) {
  throw ArgumentError("MORVANTA_CLOUD_CA must name a readable PEM file of CA certificates, or unset. It was \"" +
                      std::string(value) + "\"");
}

// The narrow set also keeps out "/", "?", "#" and "@", so a path, a query or user information
// fails as a bad host.
bool isHostNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

bool holdsCertificate(const std::filesystem::path& file) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
  if (!bio) return false;
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (cert == nullptr) return false;
  X509_free(cert);
  return true;
}

}  // namespace

CloudSettings CloudSettings::fromUrl(std::string_view url) {
  const std::string_view given = url;
  url = trimmed(url);
  constexpr std::string_view kScheme = "https://";
  // Refuses a bare scheme, and makes the indexing in the loop below valid.
  if (url.size() <= kScheme.size()) badUrl(given);
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) badUrl(given);
  }
  if (url.back() == '/') url.remove_suffix(1);
  CloudSettings settings;
  settings.origin = std::string(url);
  std::string_view rest = url.substr(kScheme.size());

  std::string_view host;
  std::string_view port;
  // Brackets mark an IPv6 address, whose colons would otherwise be taken for the port's.
  // "[::1]:8443" gives the host "::1" and the port 8443; "[]" is refused.
  if (!rest.empty() && rest.front() == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1) badUrl(given);
    host = rest.substr(1, close - 1);
    for (char c : host) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') badUrl(given);
    }
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') badUrl(given);
      port = rest.substr(1);
      if (port.empty()) badUrl(given);
    }
  } else {
    std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      // A second colon lands in the port and fails the digit check.
      port = rest.substr(colon + 1);
      if (port.empty()) badUrl(given);
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') badUrl(given);
    for (char c : host) {
      if (!isHostNameChar(c)) badUrl(given);
    }
  }
  if (!port.empty()) {
    // Five digits at most keep value under 100000, so it cannot overflow before the range check,
    // which then refuses 65536 and 0.
    if (port.size() > 5) badUrl(given);
    unsigned value = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) badUrl(given);
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) badUrl(given);
    settings.port = static_cast<std::uint16_t>(value);
  }
  settings.host = std::string(host);
  return settings;
}

CloudSettings CloudSettings::fromEnvironment() {
  const char* url = std::getenv("MORVANTA_CLOUD_URL");
  CloudSettings settings = fromUrl(url != nullptr && !trimmed(url).empty() ? std::string_view(url) : kDefaultUrl);
  if (const char* ca = std::getenv("MORVANTA_CLOUD_CA")) {
    std::string_view path = trimmed(ca);
    if (!path.empty()) {
      // Checked here so that a bad path gives the user's sentence now, not an OpenSSL error when
      // cloudTlsContext loads the file.
      if (!holdsCertificate(std::filesystem::path(path))) badCa(ca);
      settings.extraAnchor = std::filesystem::path(path);
    }
  }
  return settings;
}

}  // namespace morvanta
