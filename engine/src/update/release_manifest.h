#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"
#include "documents/documents.h"

namespace morvanta::inline update {

// A build of the app published by the platform, signed under a "release-" key.
// Only the key id and the signature count: a manifest has no validity time.
class ReleaseManifest : private SignedDocument {
 public:
  static constexpr const char* kType = "release_manifest";
  // FormatError "not a release_manifest" for another type.
  explicit ReleaseManifest(Json json) : SignedDocument(std::move(json), kType) {}

  using SignedDocument::kid;
  using SignedDocument::toJson;

  std::int64_t build() const { return whole("build"); }
  const std::string& versionName() const { return text("version"); }
  std::int64_t size() const { return whole("size"); }
  const std::string& sha256() const { return text("sha256"); }
  const std::string& url() const { return text("url"); }
  const std::string& channel() const { return text("channel"); }
  // The empty text when absent.
  std::string notes() const;
  // 1 when absent.
  std::int64_t minSupportedBuild() const;

 private:
  // A required whole number; TypeError when missing or of another kind.
  std::int64_t whole(const char* member) const;
};

}  // namespace morvanta::update
