#pragma once

// The engine service behind the documents screen: the library as one staff
// member sees it, their acknowledgement of a document's current version,
// and a document's file. Publications and withdrawals come from the portal.
#include <optional>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "governance/library_rows.h"
#include "sync/blob_store.h"

namespace morvanta::inline governance {

class LibraryRefused : public Refused {
 public:
  explicit LibraryRefused(const std::string& message) : Refused(message) {}
};

struct LibraryEntry {
  LibraryVersion version;  // the document's current version
  bool mustRead = false;
  std::optional<std::string> readAt;  // the asked-about user's earliest mark of that version
  bool fileHere = false;
  bool operator==(const LibraryEntry&) const = default;
};

class LibraryService {
 public:
  LibraryService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, BlobStore& blobs);

  // One entry per document not withdrawn: those the user must still read
  // first, then by title. With no user, nothing is must-read.
  std::vector<LibraryEntry> entries(const std::optional<std::string>& userId);
  // The actor's acknowledgement of the current version.
  EventEnvelope markRead(const std::string& documentId, const Actor& actor);
  // The current version's bytes, when it names a file this device holds.
  std::optional<Bytes> file(const std::string& documentId);

 private:
  std::optional<LibraryVersion> current(const std::string& documentId);
  static bool mustRead(const LibraryVersion& version, const std::vector<std::string>& roleIds);
  std::optional<std::string> readAt(const std::string& documentId, std::int64_t version, const std::string& userId);
  std::vector<std::string> rolesOf(const std::string& userId);
  bool fileHere(const LibraryVersion& version);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  BlobStore& blobs_;
};

}  // namespace morvanta::governance
