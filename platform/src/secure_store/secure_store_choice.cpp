/*
 * Settles which secure store an instance opens with, and records it as a short text in the file
 * storage. Opening reads the marker, checks it against the forced kind, makes a choice only when
 * there is no marker, records that choice and then builds the store. The marker is kept in files
 * for either kind, so it can be read without the keyring.
 */
#include "secure_store/secure_store_choice.h"

#include <algorithm>
#include <cstdlib>

#include "core/errors.h"
#include "secure_store/file_protected_storage.h"
#include "secure_store/file_secure_store.h"
#include "secure_store/indexed_secure_store.h"
#include "secure_store/secret_service_storage.h"

namespace morvanta {
namespace {

constexpr const char* kMarkerKey = "morvanta.store";

// "ward-2" gives "ward-2.", and the default instance has no prefix. The search for an existing
// file index relies on the file store scoping its keys the same way.
std::string prefixOf(const std::string& instance) { return instance.empty() ? "" : instance + "."; }

std::string trimmedLower(std::string text) {
  constexpr const char* kBlank = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return {};
  // For " Files\n" the first kept character is at 1 and the last at 5, so 5 - 1 + 1 = 5 characters
  // remain.
  text = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
  // Only A to Z change, whatever the locale; bytes of multi-byte characters pass through as they
  // are.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

// Compares with nameOf, so a marker written from a kind reads back as that kind. A new kind needs
// a line here and its own case in nameOf and describe.
std::optional<SecureStoreKind> kindNamed(const std::string& name) {
  if (name == nameOf(SecureStoreKind::files)) return SecureStoreKind::files;
  if (name == nameOf(SecureStoreKind::secretService)) return SecureStoreKind::secretService;
  return std::nullopt;
}

const char* describe(SecureStoreKind kind) {
  return kind == SecureStoreKind::files ? "protected files" : "the desktop's keyring";
}

}  // namespace

const char* nameOf(SecureStoreKind kind) { return kind == SecureStoreKind::files ? "files" : "secret-service"; }

std::optional<SecureStoreKind> forcedSecureStoreKind() {
  const char* raw = std::getenv("MORVANTA_SECURE_STORE");
  const std::string value = trimmedLower(raw == nullptr ? "" : raw);
  if (value.empty()) return std::nullopt;
  std::optional<SecureStoreKind> kind = kindNamed(value);
  if (!kind) {
    throw ArgumentError("MORVANTA_SECURE_STORE must be files or secret-service, or unset. It was \"" + value + "\".");
  }
  return kind;
}

std::optional<SecureStoreKind> markedSecureStoreKind(const std::string& instanceName,
                                                     const std::filesystem::path& folder) {
  FileProtectedStorage files(folder);
  std::optional<std::string> marker = files.read(prefixOf(instanceName) + kMarkerKey);
  if (!marker) return std::nullopt;
  // The marker is written with a line end, which trimming takes off before the comparison.
  std::optional<SecureStoreKind> kind = kindNamed(trimmedLower(*marker));
  if (!kind) throw FormatError("the secure-store marker names no store", *marker);
  return kind;
}

std::unique_ptr<SecureStore> openSecureStore(const std::string& instanceName, const SecureStoreOptions& options) {
  const std::string prefix = prefixOf(instanceName);
  std::optional<SecureStoreKind> kind = markedSecureStoreKind(instanceName, options.folder);
  // Checked before the marker can be written, so a conflict leaves the recorded choice as it was.
  if (kind && options.forced && *options.forced != *kind) {
    throw StateError(std::string("This device keeps its secrets in ") + describe(*kind) +
                     ", but MORVANTA_SECURE_STORE asks for " + nameOf(*options.forced) +
                     ". Unset it, or wipe the device and enrol it again to move them.");
  }
  if (!kind) {
    FileProtectedStorage files(options.folder);
    // The first write through the file store creates the index and removing keys leaves it, so its
    // presence tells of earlier use even if no value remains.
    if (files.read(prefix + IndexedSecureStore::kIndexKey)) {
      // Enrolled before the choice was recorded: its secrets are files.
      kind = SecureStoreKind::files;
    } else if (options.forced) {
      kind = options.forced;
    } else {
      // The probe returns a reason when it fails, so a value here picks the files.
      kind = SecretServiceStorage::unreachableReason(options.probeBound) ? SecureStoreKind::files
                                                                          : SecureStoreKind::secretService;
    }
    // Recorded before any secret is written, so the next start finds them.
    files.write(prefix + kMarkerKey, std::string(nameOf(*kind)) + "\n");
  }
  if (*kind == SecureStoreKind::files) return std::make_unique<FileSecureStore>(instanceName, options.folder);
  // Runs on each opening with the keyring, also straight after a probe has picked it; for a forced
  // keyring it is the first probe.
  if (std::optional<std::string> reason = SecretServiceStorage::unreachableReason(options.probeBound)) {
    throw StateError("This device keeps its secrets in the desktop's keyring, and it cannot be reached: " + *reason +
                     ". Sign in to the desktop and unlock its keyring, then start Morvanta again.");
  }
  return std::make_unique<SecretServiceSecureStore>(instanceName);
}

}  // namespace morvanta
