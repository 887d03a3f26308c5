// A release manifest as a source hands it over: verification answers yes or
// no and never fails, and reading a manifest fails only as a reader may.
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "update/release_manifest.h"
#include "update/updater.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const SigningKey release = SigningKey::fromSeed("release-2026", Bytes(32, 9));
  static const Updater updater(
      "0.1.0+1",
      KeyDirectory::fromDocument(
          {{"keys", {{{"kid", release.keyId()}, {"public_key", release.verifyingKey().publicKeyBase64()}}}}}),
      {}, "/nonexistent/updates", nullptr);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Json json;
  try {
    json = parseJson(text);
  } catch (const FormatError&) {
    return 0;
  }
  updater.verify(json);
  try {
    ReleaseManifest manifest(json);
    manifest.build();
    manifest.size();
    manifest.sha256();
    manifest.url();
    manifest.channel();
    manifest.notes();
    manifest.minSupportedBuild();
    Updater::fileNameFor(manifest);
  } catch (const FormatError&) {
  } catch (const TypeError&) {
  }
  return 0;
}
