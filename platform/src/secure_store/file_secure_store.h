#pragma once

#include <filesystem>
#include <string>

#include "secure_store/file_protected_storage.h"
#include "secure_store/indexed_secure_store.h"

namespace morvanta {

// The device's secure store over protected files. Keys are scoped by the
// instance name in the file names, so a second instance on the machine never
// sees the first one's secrets.
class FileSecureStore final : public IndexedSecureStore {
 public:
  // An empty instance name means no instance: keys are stored unscoped.
  explicit FileSecureStore(const std::string& instanceName,
                           std::filesystem::path folder = FileProtectedStorage::defaultFolder());

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace morvanta
