#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "identity/secure_store.h"

namespace morvanta {

enum class SecureStoreKind { files, secretService };

// "files" or "secret-service", as MORVANTA_SECURE_STORE and the marker name them.
const char* nameOf(SecureStoreKind kind);

// MORVANTA_SECURE_STORE trimmed and lower-cased: none when unset or blank;
// ArgumentError for anything but the two names.
std::optional<SecureStoreKind> forcedSecureStoreKind();

struct SecureStoreOptions {
  // Where the file store keeps its values and every instance its marker.
  std::filesystem::path folder;
  std::optional<SecureStoreKind> forced;
  // How long the Secret Service may take to answer before the files are chosen.
  std::chrono::milliseconds probeBound{2000};
};

// The instance's store. A device keeps the store it started with: the choice
// is written in a marker file in the folder ("<instance>.morvanta.store", no
// secret in it) the first time, and read from it ever after. Without a marker,
// a device that already has file secrets keeps the files; otherwise the forced
// kind is taken, else the Secret Service when it answers within the bound,
// else the files.
//
// StateError, with a sentence for the person at the desk, when the marked
// store is the Secret Service and it cannot be reached (the engine must not
// open, nor enrol afresh over the old identity), and when the forced kind is
// not the one the device keeps its secrets in.
std::unique_ptr<SecureStore> openSecureStore(const std::string& instanceName, const SecureStoreOptions& options);

// The kind the instance's marker names; none without one.
std::optional<SecureStoreKind> markedSecureStoreKind(const std::string& instanceName,
                                                     const std::filesystem::path& folder);

}  // namespace morvanta
