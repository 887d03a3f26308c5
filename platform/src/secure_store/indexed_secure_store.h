#pragma once

#include <memory>
#include <string>
#include <vector>

#include "identity/secure_store.h"
#include "secure_store/protected_storage.h"

namespace morvanta {

// The engine's secure store over a protected storage. Every key is scoped by
// the prefix, and the names written are listed in an index ("morvanta.keys",
// scoped too) so that destroyAll can find them all: the storages underneath
// cannot be listed.
class IndexedSecureStore : public SecureStore {
 public:
  static constexpr const char* kIndexKey = "morvanta.keys";

  IndexedSecureStore(std::string prefix, std::unique_ptr<ProtectedStorage> storage);

  std::optional<std::string> read(const std::string& key) override;
  // The key is listed in the index before its value is written, so a value is
  // never in place without destroyAll knowing of it. FormatError when the
  // index is not a list of texts.
  void write(const std::string& key, const std::string& value) override;
  // The key stays listed; removing it again later does no harm.
  void remove(const std::string& key) override;
  void destroyAll() override;

 protected:
  ProtectedStorage& storage() { return *storage_; }

 private:
  std::string scoped(const std::string& key) const { return prefix_ + key; }
  std::string index() const { return scoped(kIndexKey); }
  // The names in the index, in the order of their first write.
  std::vector<std::string> keys() const;

  std::string prefix_;
  std::unique_ptr<ProtectedStorage> storage_;
};

}  // namespace morvanta
