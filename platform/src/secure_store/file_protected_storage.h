#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "secure_store/protected_storage.h"

namespace morvanta {

// Protected storage on Linux: one file per value in a folder that only the
// user can open (0700, files 0600), outside the data folder. A value is
// written to a temporary file, flushed and renamed over the old one, so a
// crash leaves the old value or the new one, never a mix. Failures raise
// std::system_error.
class FileProtectedStorage final : public ProtectedStorage {
 public:
  // Creates the folder when missing and holds it open.
  explicit FileProtectedStorage(std::filesystem::path folder);
  ~FileProtectedStorage() override;
  FileProtectedStorage(const FileProtectedStorage&) = delete;
  FileProtectedStorage& operator=(const FileProtectedStorage&) = delete;

  // "morvanta/secure-store" in $XDG_CONFIG_HOME, else in ~/.config.
  static std::filesystem::path defaultFolder();

  const std::filesystem::path& folder() const { return folder_; }

  // Keys are any non-empty text.
  std::optional<std::string> read(const std::string& key) const override;
  void write(const std::string& key, const std::string& value) override;
  // No error when the key is absent; a temporary file left by a crash goes too.
  void remove(const std::string& key) override;

 private:
  std::filesystem::path folder_;
  int dirFd_ = -1;
};

}  // namespace morvanta
