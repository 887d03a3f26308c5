/*
 * Reads the manifest members that are whole numbers or may be absent, giving absent ones a
 * default.
 */
#include "update/release_manifest.h"

#include "core/errors.h"

namespace morvanta::inline update {

std::int64_t ReleaseManifest::whole(const char* member) const {
  auto it = toJson().find(member);
  // Refuses 3.0 and "3" as well as a missing member; only a JSON integer passes.
  if (it == toJson().end() || !it->is_number_integer()) {
    throw TypeError(std::string("\"") + member + "\" is not a whole number");
  }
  return it->get<std::int64_t>();
}

std::string ReleaseManifest::notes() const {
  return toJson().contains("notes") ? text("notes") : std::string();
}

std::int64_t ReleaseManifest::minSupportedBuild() const {
  return toJson().contains("min_supported_build") ? whole("min_supported_build") : 1;
}

}  // namespace morvanta::update
