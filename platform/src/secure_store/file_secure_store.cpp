#include "secure_store/file_secure_store.h"

#include <algorithm>

#include "core/errors.h"
#include "core/json.h"

namespace morvanta {

FileSecureStore::FileSecureStore(const std::string& instanceName, std::filesystem::path folder)
    : prefix_(instanceName.empty() ? "" : instanceName + "."), storage_(std::move(folder)) {}

std::vector<std::string> FileSecureStore::keys() const {
  std::optional<std::string> text = storage_.read(index());
  if (!text) return {};
  Json list = parseJson(*text);
  bool texts = list.is_array() && std::all_of(list.begin(), list.end(), [](const Json& n) { return n.is_string(); });
  if (!texts) throw FormatError("the secure-store index is not a list of key names", *text);
  return list.get<std::vector<std::string>>();
}

std::optional<std::string> FileSecureStore::read(const std::string& key) { return storage_.read(scoped(key)); }

void FileSecureStore::write(const std::string& key, const std::string& value) {
  std::vector<std::string> names = keys();
  if (std::find(names.begin(), names.end(), key) == names.end()) {
    names.push_back(key);
    storage_.write(index(), dumpJson(Json(names)));
  }
  storage_.write(scoped(key), value);
}

void FileSecureStore::remove(const std::string& key) { storage_.remove(scoped(key)); }

void FileSecureStore::destroyAll() {
  for (const std::string& name : keys()) storage_.remove(scoped(name));
  storage_.remove(index());
}

}  // namespace morvanta
