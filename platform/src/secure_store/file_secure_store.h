#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "identity/secure_store.h"
#include "secure_store/file_protected_storage.h"

namespace morvanta {

// The device's secure store on Linux, over protected files. Every key is
// scoped by the instance name, so a second instance on the machine never sees
// the first one's secrets; and the names written are listed in an index
// ("morvanta.keys", scoped too) so that destroyAll can find them all.
class FileSecureStore final : public SecureStore {
 public:
  static constexpr const char* kIndexKey = "morvanta.keys";

  // An empty instance name means no instance: keys are stored unscoped.
  explicit FileSecureStore(const std::string& instanceName,
                           std::filesystem::path folder = FileProtectedStorage::defaultFolder());

  std::optional<std::string> read(const std::string& key) override;
  // The key is listed in the index before its value is written, so a value is
  // never in place without destroyAll knowing of it. FormatError when the
  // index is not a list of texts.
  void write(const std::string& key, const std::string& value) override;
  // The key stays listed; removing it again later does no harm.
  void remove(const std::string& key) override;
  void destroyAll() override;

  const std::filesystem::path& folder() const { return storage_.folder(); }

 private:
  std::string scoped(const std::string& key) const { return prefix_ + key; }
  std::string index() const { return scoped(kIndexKey); }
  // The names in the index, in the order of their first write.
  std::vector<std::string> keys() const;

  std::string prefix_;
  FileProtectedStorage storage_;
};

}  // namespace morvanta
