#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "core/types.h"
#include "db/engine_database.h"
#include "projections/projector.h"

namespace morvanta::inline sync {

// A blob's name and the media type it was stored with.
struct BlobMeta {
  std::string sha256;
  std::string mediaType;

  bool operator==(const BlobMeta&) const = default;
};

// Where blob bytes live. Every name handed in has been checked by the caller
// to be a blob name; an implementation checks again before it builds a path.
class BlobFiles {
 public:
  virtual ~BlobFiles() = default;
  // Replaces whatever was stored under the name; a reader never sees part of it.
  virtual void write(std::string_view sha256, std::span<const std::uint8_t> bytes) = 0;
  virtual std::optional<Bytes> read(std::string_view sha256) = 0;
  virtual bool exists(std::string_view sha256) = 0;
};

// Files named by their hash under one root: <root>/<first two digits>/<name>.
// Written to "<name>.part", flushed to disk, then renamed over the name.
class DirectoryBlobFiles final : public BlobFiles {
 public:
  explicit DirectoryBlobFiles(std::filesystem::path root) : root_(std::move(root)) {}

  // ArgumentError "not a blob name" for anything but 64 lower-case hex digits;
  // file system failures are raised as std::system_error.
  void write(std::string_view sha256, std::span<const std::uint8_t> bytes) override;
  // None and false for a name that is not a blob name, without a look at the disk.
  std::optional<Bytes> read(std::string_view sha256) override;
  bool exists(std::string_view sha256) override;

  std::filesystem::path pathOf(std::string_view sha256) const;

 private:
  std::filesystem::path root_;
};

// Attachments and photographs, addressed by the SHA-256 of their bytes, with
// the device's record of what it holds (`blobs`) and what it has to upload
// (`blob_outbox`). Times written are corrected time.
class BlobStore {
 public:
  static constexpr std::size_t kMaxBytes = 26'214'400;  // 25 MiB
  // The refusal the areas give before a file over kMaxBytes reaches `put`.
  static constexpr const char* kTooLarge = "The file is larger than 25 MB; choose a smaller file.";
  static constexpr int kUploadBatch = 20;
  // last_error of a queued blob whose file is no longer there.
  static constexpr const char* kFileMissing = "file_missing";

  BlobStore(EngineDatabase& db, BlobFiles& files, const Clock& clock) : db_(db), files_(files), clock_(clock) {}

  // Stores new content and queues it for upload. More than 25 MiB is an
  // ArgumentError "blob exceeds 25 MB" and stores nothing.
  BlobMeta put(std::span<const std::uint8_t> bytes, std::string_view mediaType);
  // Stores content from another device or tier; false, with nothing written,
  // when the bytes do not hash to the name.
  bool receive(std::string_view sha256, std::span<const std::uint8_t> bytes, std::string_view mediaType,
               bool queueForCloud);
  std::optional<Bytes> read(std::string_view sha256);
  bool has(std::string_view sha256);
  std::optional<BlobMeta> meta(std::string_view sha256);

  static std::string hashOf(std::span<const std::uint8_t> bytes);
  // 64 lower-case hexadecimal digits.
  static bool isName(std::string_view text);

  // At most 20 queued blobs whose files are here: those that failed least
  // often first, then the oldest. A queued blob whose file has gone is marked
  // failed with "file_missing" and left out, so it sinks behind the others.
  std::vector<BlobMeta> pendingUploads();
  void markUploaded(std::string_view sha256, std::string_view tier);
  void markFailed(std::string_view sha256, std::string_view error);
  // Names the log refers to whose blobs are not here, in the order of their
  // first reference; read from the references index, not from the log.
  std::vector<std::string> missing(int limit = 50);
  // Queues one blob for the cloud: true when it was not queued yet, or went
  // only to the hub.
  bool queueForCloud(std::string_view sha256);
  // Queues every held blob for the cloud; the number queued.
  int enqueueAllForRelay();

 private:
  // The blobs row (kept as first stored) and whatever else marks it held.
  void record(std::string_view sha256, std::size_t size, std::string_view mediaType, const std::string& now);
  std::string now() const;

  EngineDatabase& db_;
  BlobFiles& files_;
  const Clock& clock_;
};

// Keeps `blob_references`: each blob name the log refers to, with the log
// position of its first reference and whether it is held.
class BlobReferencesProjector final : public Projector {
 public:
  std::string name() const override { return "blob_references"; }
  int version() const override { return 1; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  bool reappliesOnTimeOfRecord() const override { return false; }
};

}  // namespace morvanta::sync
