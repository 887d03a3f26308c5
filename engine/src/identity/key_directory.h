#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"
#include "core/types.h"
#include "crypto/signing.h"
#include "identity/secure_store.h"

namespace morvanta {

// The platform's public keys by key id. Key ids beginning "enrol-" sign device
// certificates, enrolment vouchers and hub delegations; "lease-" ones sign the
// cloud's leases. An empty directory is valid: nothing verifies under it.
class KeyDirectory {
 public:
  KeyDirectory() = default;

  // Reads {"keys": [{"kid", "public_key"}, ...]}; a later kid replaces an
  // earlier one. Raises FormatError for anything else.
  static KeyDirectory fromDocument(const Json& document);

  // The key under the kid, or null.
  const VerifyingKey* lookup(std::string_view kid) const;
  // Every key whose kid begins with the prefix, in kid order.
  std::vector<const VerifyingKey*> withPrefix(std::string_view prefix) const;
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }

 private:
  std::map<std::string, VerifyingKey, std::less<>> keys_;
};

// The directory for the rest of this process: the copy kept in the secure
// store; else the fetched document, which is then kept; else, when the fetch
// or the document fails, an empty directory with nothing kept. A kept copy
// that no longer parses is deleted first. Failures of the store are raised.
// The fetch is asked only when nothing usable is kept.
Task<KeyDirectory> loadPlatformKeys(SecureStore& store, std::function<Task<Json>()> fetch);

}  // namespace morvanta
