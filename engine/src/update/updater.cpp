/*
 * Asks each source in turn for a signed manifest, compares its build with the running one, then
 * fetches the installer it describes and starts it. The calls go check(), download(), install(),
 * and callers pass on the manifest check() returned, because the signature is tested there and not
 * again. Later steps test the file's length and hash instead. check() also keeps the verified
 * manifest, from which relayedFile() serves the LAN.
 */
#include "update/updater.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "crypto/signing.h"

namespace morvanta::inline update {

namespace {

constexpr std::string_view kReleaseKeyPrefix = "release-";

// The file's bytes, or none when it cannot be read.
std::optional<Bytes> readBytes(const std::filesystem::path& file) {
  // Binary mode stops line-end translation, which would alter the length and the hash.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool sameAs(const Bytes& bytes, const ReleaseManifest& manifest) {
  // The cheap length test comes first, so bytes of the wrong length are never hashed.
  return static_cast<std::int64_t>(bytes.size()) == manifest.size() && sha256Hex(bytes) == manifest.sha256();
}

void removeIfThere(const std::filesystem::path& file) {
  // The error_code overload does not throw on a failed removal, so clearing up cannot spoil a
  // finished download.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

std::int64_t Updater::buildOf(std::string_view version) {
  const std::size_t plus = version.find('+');
  if (plus == std::string_view::npos) return 1;
  const std::string_view digits = version.substr(plus + 1);
  std::int64_t build = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), build);
  // "1.2.0+45" gives 45. "1.2.0+4a" stops before the end, and a number too large for 64 bits sets
  // an error, so both give 1.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 1;
  return build;
}

Updater::Updater(std::string runningVersion, KeyDirectory platformKeys,
                 std::vector<std::shared_ptr<ReleaseSource>> sources, std::filesystem::path updatesFolder,
                 std::shared_ptr<InstallerRunner> runner)
    : runningBuild_(buildOf(runningVersion)),
      keys_(std::move(platformKeys)),
      sources_(std::move(sources)),
      updatesFolder_(std::move(updatesFolder)),
      runner_(std::move(runner)) {}

bool Updater::verify(const Json& manifest) const {
  if (!manifest.is_object()) return false;
  auto kid = manifest.find("kid");
  if (kid == manifest.end() || !kid->is_string()) return false;
  const std::string& id = kid->get_ref<const std::string&>();
  // rfind with position 0 matches only at the start: "release-a" passes, "old-release-a" does not.
  // Being in the key directory is therefore not enough to sign a release.
  if (id.rfind(kReleaseKeyPrefix, 0) != 0) return false;
  const VerifyingKey* key = keys_.lookup(id);
  if (key == nullptr) return false;
  try {
    return Verifier::verifyDocument(manifest, *key);
  } catch (const ArgumentError&) {  // a signature of the wrong length
    return false;
  } catch (const FormatError&) {  // a member canonical JSON refuses
    return false;
  }
}

Task<UpdateCheck> Updater::check() {
  for (const auto& source : sources_) {
    std::optional<Json> fetched;
    try {
      fetched = co_await source->fetchManifest();
    } catch (const std::exception&) {
      continue;
    }
    if (!fetched) continue;
    // Unlike a source that fails or has no release, a manifest that does not verify ends the
    // check, and later sources are not asked.
    if (!verify(*fetched)) {
      co_return UpdateCheck{UpdateOutcome::refused, std::nullopt,
                            "manifest from " + source->label() + " did not verify"};
    }
    ReleaseManifest manifest(*fetched);
    // Kept even when this device is up to date, so that stations on the LAN can still get it.
    lastVerified_ = manifest.toJson();
    UpdateOutcome outcome = UpdateOutcome::upToDate;
    if (runningBuild_ < manifest.build()) {
      // With build 9 published and 7 the lowest supported, a device on 5 is forced, one on 8 is
      // offered the update, and one on 9 is up to date.
      outcome = runningBuild_ < manifest.minSupportedBuild() ? UpdateOutcome::forced : UpdateOutcome::available;
    }
    co_return UpdateCheck{outcome, std::move(manifest), std::nullopt};
  }
  co_return UpdateCheck{UpdateOutcome::unreachable, std::nullopt, "no release source reachable"};
}

Task<std::optional<std::filesystem::path>> Updater::download(ReleaseManifest manifest, DownloadProgress progress) {
  const std::filesystem::path installer = updatesFolder_ / fileNameFor(manifest);
  // An intact installer from an earlier call is returned without asking a source.
  if (matches(installer, manifest)) co_return installer;
  std::filesystem::create_directories(updatesFolder_);
  const std::filesystem::path partial = installer.string() + ".download";

  for (const auto& source : sources_) {
    std::optional<Bytes> bytes;
    try {
      bytes = co_await source->download(manifest, progress, partial);
    } catch (const std::exception&) {
      continue;
    }
    if (!bytes) continue;
    if (sameAs(*bytes, manifest)) {
      // Written under another name and renamed once complete, so an interrupted write never leaves
      // half a file under the installer's name. The inner block closes the stream first, since
      // Windows may refuse to rename an open file.
      const std::filesystem::path part = installer.string() + ".part";
      {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        out.flush();
        if (!out) throw std::system_error(errno, std::generic_category(), "could not write " + part.string());
      }
      std::filesystem::rename(part, installer);
      removeIfThere(partial);
      co_return installer;
    }
    // A short answer stays for the next source to resume; a full one that
    // does not match is of no use to anyone.
    if (static_cast<std::int64_t>(bytes->size()) >= manifest.size()) removeIfThere(partial);
  }
  co_return std::nullopt;
}

UpdateOutcome Updater::install(const std::filesystem::path& file, const ReleaseManifest& manifest) {
  // Tested again right before the start, as the file may have changed on disk since the download.
  if (!matches(file, manifest)) return UpdateOutcome::refused;
  runner_->runSilently(file);
  return UpdateOutcome::installed;
}

bool Updater::matches(const std::filesystem::path& file, const ReleaseManifest& manifest) {
  std::error_code error;
  const auto length = std::filesystem::file_size(file, error);
  if (error || static_cast<std::int64_t>(length) != manifest.size()) return false;
  std::optional<Bytes> bytes = readBytes(file);
  return bytes && sameAs(*bytes, manifest);
}

std::string Updater::fileNameFor(const ReleaseManifest& manifest) {
  return "MorvantaSetup-" + manifest.versionName() + "-" + std::to_string(manifest.build()) + ".exe";
}

std::optional<std::filesystem::path> Updater::relayedFile(const std::string& fileName) const {
  if (!lastVerified_) return std::nullopt;
  const ReleaseManifest manifest(*lastVerified_);
  // Only the exact name built from the manifest goes on to the path, so a name with folders in it
  // is turned away here.
  if (fileName != fileNameFor(manifest)) return std::nullopt;
  const std::filesystem::path file = updatesFolder_ / fileName;
  if (!matches(file, manifest)) return std::nullopt;
  return file;
}

}  // namespace morvanta::update
