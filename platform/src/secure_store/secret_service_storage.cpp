/*
 * Keeps each value as a keyring item through libsecret's blocking calls. Reading, writing and
 * removing build the same attribute table, pass it with the shared schema, and turn a returned
 * GError into StateError through fail. The reachability probe takes a separate path: its calls
 * share one cancellable, which a watcher thread trips at the bound, and it returns a phrase for
 * what it finds wrong.
 */
#include "secure_store/secret_service_storage.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include "core/errors.h"

namespace morvanta {
namespace {

constexpr const char* kApplication = "morvanta";
constexpr const char* kContentType = "application/octet-stream";

const SecretSchema* schema() {
  // Built once, on first use; initialising a local static is thread-safe, and the pointer handed
  // out stays valid for later calls.
  static const SecretSchema kSchema = [] {
    SecretSchema s{};
    s.name = SecretServiceStorage::kSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"instance", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // A null name ends the attribute list for libsecret.
    s.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &kSchema;
}

// unique_ptr calls its deleter only for a non-null pointer, so none of these deleters checks for
// null.
struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct TableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
template <class T>
struct ObjectDeleter {
  void operator()(T* o) const { g_object_unref(o); }
};

using Error = std::unique_ptr<GError, ErrorDeleter>;
using Attributes = std::unique_ptr<GHashTable, TableDeleter>;
using Value = std::unique_ptr<SecretValue, ValueDeleter>;

// The table borrows the texts: they outlive every call it is passed to.
Attributes attributesOf(const std::string& instance, const std::string& key) {
  // Made without destroy functions, so freeing the table frees none of its keys or values.
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("application"), const_cast<char*>(kApplication));
  g_hash_table_insert(table.get(), const_cast<char*>("instance"), const_cast<char*>(instance.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("key"), const_cast<char*>(key.c_str()));
  return table;
}

// Takes ownership of raw. The message is copied into the exception before unwinding frees the
// GError; raw may be null when a call failed without giving an error.
[[noreturn]] void fail(const std::string& what, GError* raw) {
  Error error(raw);
  throw StateError("secret service: " + what + ": " + (error ? error->message : "no reason given"));
}

// Cancels the operations given its cancellable once the bound passes, unless
// it is done first.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds bound)
      : watcher_([this, cancellable, bound] {
          std::unique_lock lock(mutex_);
          // The wait tests done_ before sleeping and after each wake-up, so a deadline that is
          // over before the thread gets here ends at once, and a spurious wake-up cancels nothing.
          if (!changed_.wait_for(lock, bound, [this] { return done_; })) g_cancellable_cancel(cancellable);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so the watcher cannot miss the notification between testing the flag
      // and going to sleep.
      done_ = true;
    }
    changed_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  // Declared last: members are initialised in this order, and the thread uses the mutex, the
  // condition and the flag as soon as it starts.
  std::thread watcher_;
};

}  // namespace

SecretServiceStorage::SecretServiceStorage(std::string instanceName) : instance_(std::move(instanceName)) {}

std::optional<std::string> SecretServiceStorage::read(const std::string& key) const {
  Attributes attributes = attributesOf(instance_, key);
  GError* error = nullptr;
  Value value(secret_password_lookupv_binary_sync(schema(), attributes.get(), nullptr, &error));
  if (error != nullptr) fail("cannot read " + key, error);
  // Null without an error means that no item matched, which is how an absent key shows.
  if (!value) return std::nullopt;
  gsize length = 0;
  // The length comes with the bytes, so zeros inside the value survive, and the string copies them
  // before the secret is released.
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::string(bytes, length);
}

void SecretServiceStorage::write(const std::string& key, const std::string& value) {
  Attributes attributes = attributesOf(instance_, key);
  Value secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), kContentType));
  // For people looking through the keyring; lookups go by the attributes. Instance "ward-2" and
  // key "device.seed" give "Morvanta ward-2 device.seed", an empty instance "Morvanta
  // device.seed".
  const std::string label = "Morvanta " + (instance_.empty() ? std::string() : instance_ + " ") + key;
  GError* error = nullptr;
  // Storing under the same attributes replaces the item in one step.
  if (!secret_password_storev_binary_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                          secret.get(), nullptr, &error)) {
    fail("cannot write " + key, error);
  }
}

void SecretServiceStorage::remove(const std::string& key) {
  Attributes attributes = attributesOf(instance_, key);
  GError* error = nullptr;
  // False with no error when nothing matched.
  secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error);
  if (error != nullptr) fail("cannot delete " + key, error);
}

std::optional<std::string> SecretServiceStorage::unreachableReason(std::chrono::milliseconds bound) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Without an address the bus is looked for in the runtime folder only; a
  // search further afield (X11 autolaunch) could start one of its own.
  const bool address = bus != nullptr && *bus != '\0';
  // With an error_code, exists returns false instead of throwing, so a folder that cannot be
  // examined counts as having no bus.
  std::error_code ignored;
  if (!address && (runtime == nullptr || *runtime == '\0' ||
                   !std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored))) {
    return "there is no desktop session bus";
  }
  std::unique_ptr<GCancellable, ObjectDeleter<GCancellable>> cancellable(g_cancellable_new());
  // Declared after the cancellable so that it is destroyed first: its join ends the watcher before
  // the object it may cancel is released. One bound covers both calls below together.
  Deadline deadline(cancellable.get(), bound);
  GError* raw = nullptr;
  std::unique_ptr<SecretService, ObjectDeleter<SecretService>> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, cancellable.get(), &raw));
  Error error(raw);
  if (!service) {
    return std::string("the secret service did not answer") + (error ? std::string(" (") + error->message + ")" : "");
  }
  // GLib wants the error slot null on entry, and the earlier pointer already belongs to error.
  raw = nullptr;
  std::unique_ptr<SecretCollection, ObjectDeleter<SecretCollection>> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable.get(), &raw));
  error.reset(raw);
  if (error) return std::string("the secret service did not answer (") + error->message + ")";
  // Null without an error means that the default alias points to no collection.
  if (!collection) return "the keyring has no default collection";
  if (secret_collection_get_locked(collection.get())) return "the keyring is locked";
  return std::nullopt;
}

SecretServiceSecureStore::SecretServiceSecureStore(const std::string& instanceName)
    : IndexedSecureStore("", std::make_unique<SecretServiceStorage>(instanceName)) {}

}  // namespace morvanta
