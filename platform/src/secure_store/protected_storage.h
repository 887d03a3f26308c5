#pragma once

#include <optional>
#include <string>

namespace morvanta {

// Where the secure store keeps its values: texts (any bytes) under text keys,
// protected for the signed-in user. Failures are raised, never hidden.
class ProtectedStorage {
 public:
  virtual ~ProtectedStorage() = default;
  // None when the key is absent.
  virtual std::optional<std::string> read(const std::string& key) const = 0;
  // Replaces any value under the key.
  virtual void write(const std::string& key, const std::string& value) = 0;
  // No error when the key is absent.
  virtual void remove(const std::string& key) = 0;
};

}  // namespace morvanta
