/*
 * Puts a key prefix and a JSON list of written names over a plain key-value storage. A write
 * consults the list first, a read or removal goes straight to the scoped value, and the wipe walks
 * the list.
 */
#include "secure_store/indexed_secure_store.h"

#include <algorithm>

#include "core/errors.h"
#include "core/json.h"

namespace morvanta {

IndexedSecureStore::IndexedSecureStore(std::string prefix, std::unique_ptr<ProtectedStorage> storage)
    : prefix_(std::move(prefix)), storage_(std::move(storage)) {}

std::vector<std::string> IndexedSecureStore::keys() const {
  std::optional<std::string> text = storage_->read(index());
  if (!text) return {};
  Json list = parseJson(*text);
  // An empty array passes, since all_of holds over no elements.
  bool texts = list.is_array() && std::all_of(list.begin(), list.end(), [](const Json& n) { return n.is_string(); });
  if (!texts) throw FormatError("the secure-store index is not a list of key names", *text);
  return list.get<std::vector<std::string>>();
}

std::optional<std::string> IndexedSecureStore::read(const std::string& key) { return storage_->read(scoped(key)); }

void IndexedSecureStore::write(const std::string& key, const std::string& value) {
  std::vector<std::string> names = keys();
  if (std::find(names.begin(), names.end(), key) == names.end()) {
    names.push_back(key);
    storage_->write(index(), dumpJson(Json(names)));
  }
  storage_->write(scoped(key), value);
}

void IndexedSecureStore::remove(const std::string& key) { storage_->remove(scoped(key)); }

void IndexedSecureStore::destroyAll() {
  for (const std::string& name : keys()) storage_->remove(scoped(name));
  // The index goes last: if removing a value throws, the list is still there and the wipe can be
  // run again.
  storage_->remove(index());
}

}  // namespace morvanta
