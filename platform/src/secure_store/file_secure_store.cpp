/*
 * Sets up the indexed store with a key prefix: the instance name "b" gives "b.", an empty one
 * gives none.
 */
#include "secure_store/file_secure_store.h"

#include <memory>

namespace morvanta {

// The base is initialised first, so it gets a copy of folder; moving it there would leave folder_
// without the path.
FileSecureStore::FileSecureStore(const std::string& instanceName, std::filesystem::path folder)
    : IndexedSecureStore(instanceName.empty() ? "" : instanceName + ".",
                         std::make_unique<FileProtectedStorage>(folder)),
      folder_(std::move(folder)) {}

}  // namespace morvanta
