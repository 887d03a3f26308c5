#pragma once

// The documents screen's one way into the engine. It holds the host and the
// desktop's opener: every call finds the library service at the moment it
// is made. The library answers empty while the database is closed; marking
// read refuses, the closed database before nobody signed in; opening needs
// the database but nobody signed in.
#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_link/host_changes.h"
#include "governance/library_service.h"
#include "host/engine_host.h"
#include "support/field_refusal.h"
#include "support/link_launcher.h"

namespace morvanta::inline documents {

using DocumentsError = FieldRefusal;

template <class F>
auto runDocuments(F&& call) {
  return runRefusing<LibraryRefused>(std::forward<F>(call));
}

class EngineDocumentsModel : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kNotHere =
      "This document has not reached this machine yet. It arrives with the next sync.";

  // Without a launcher, the desktop's own.
  explicit EngineDocumentsModel(EngineHost& host, std::shared_ptr<LinkLauncher> launcher = {},
                                QObject* parent = nullptr);
  ~EngineDocumentsModel() override;
  EngineDocumentsModel(const EngineDocumentsModel&) = delete;
  EngineDocumentsModel& operator=(const EngineDocumentsModel&) = delete;

  std::vector<LibraryEntry> entries();
  EventEnvelope markRead(const std::string& documentId);
  // Writes the current version's file into the host's temporary folder and
  // hands it to the desktop; the copy's path. A file that cannot be written
  // throws std::runtime_error, which is not a refusal.
  std::filesystem::path open(const std::string& documentId);

 signals:
  void changed();

 private:
  LibraryService* service() const { return host_.services().library.get(); }

  EngineHost& host_;
  std::shared_ptr<LinkLauncher> launcher_;
  HostChanges changes_;
};

}  // namespace morvanta::documents
