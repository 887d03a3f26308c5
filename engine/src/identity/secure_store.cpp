/*
 * Lays JSON reading and writing over the store's virtual text read and write, and holds both
 * directions to JSON objects.
 */
#include "identity/secure_store.h"

#include "core/errors.h"
#include "core/json.h"

namespace morvanta {

std::optional<Json> SecureStore::readJson(const std::string& key) {
  std::optional<std::string> text = read(key);
  if (!text) return std::nullopt;
  Json value;
  try {
    value = parseJson(*text);
  } catch (const FormatError&) {
    // Rethrown without the text: these values are secrets.
    throw FormatError("the secure-store entry " + key + " is not JSON");
  }
  // Text such as [1] or 7 parses as JSON but is refused here, matching what writeJson accepts.
  if (!value.is_object()) throw FormatError("the secure-store entry " + key + " is not a JSON object");
  return value;
}

void SecureStore::writeJson(const std::string& key, const Json& value) {
  if (!value.is_object()) throw ArgumentError("a secure-store JSON entry is an object");
  write(key, dumpJson(value));
}

}  // namespace morvanta
