#include "features/documents/engine_documents_model.h"

#include <QSaveFile>
#include <QString>
#include <QUrl>

#include <stdexcept>
#include <system_error>

#include "features/documents/documents_rules.h"
#include "host/engine_services.h"

namespace morvanta::inline documents {

EngineDocumentsModel::EngineDocumentsModel(EngineHost& host, std::shared_ptr<LinkLauncher> launcher, QObject* parent)
    : QObject(parent),
      host_(host),
      launcher_(launcher ? std::move(launcher) : desktopLauncher()),
      changes_(host, this, [this] { emit changed(); }) {}

EngineDocumentsModel::~EngineDocumentsModel() = default;

std::vector<LibraryEntry> EngineDocumentsModel::entries() {
  if (!service()) return {};
  const std::optional<Session> session = host_.session();
  return service()->entries(session ? std::optional(session->userId()) : std::nullopt);
}

EventEnvelope EngineDocumentsModel::markRead(const std::string& documentId) {
  LibraryService& s = openService<LibraryRefused>(service());
  return s.markRead(documentId, signedInActor<LibraryRefused>(host_));
}

std::filesystem::path EngineDocumentsModel::open(const std::string& documentId) {
  LibraryService& s = openService<LibraryRefused>(service());
  const std::optional<Bytes> bytes = s.file(documentId);
  if (!bytes) throw LibraryRefused(kNotHere);
  const std::filesystem::path folder = host_.temporaryFolder();
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed) throw std::runtime_error("The folder for opened documents cannot be made: " + failed.message());
  const std::filesystem::path path = folder / documentCopyName(documentId);
  // Written whole or not at all, readable by this user alone: a copy of a
  // staff document is nobody else's on a shared machine.
  QSaveFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<qint64>(bytes->size())) !=
          static_cast<qint64>(bytes->size()) ||
      !file.commit()) {
    throw std::runtime_error("The document cannot be written to " + path.string() + ": " +
                             file.errorString().toStdString());
  }
  if (!launcher_->open(QUrl::fromLocalFile(QString::fromStdString(path.string())))) {
    throw std::runtime_error("No program opened " + path.string());
  }
  return path;
}

}  // namespace morvanta::documents
