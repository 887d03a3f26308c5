/*
 * Builds an in-memory map of public keys from a JSON document, and chooses between the kept
 * document and a fetched one. Both sources go through fromDocument, so a kept copy meets the same
 * checks as a fresh one.
 */
#include "identity/key_directory.h"

#include <optional>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"

namespace morvanta {
namespace {

constexpr std::size_t kEd25519KeySize = 32;

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<KeyDirectory> parseKept(const std::string& text) {
  try {
    return KeyDirectory::fromDocument(parseJson(text));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

KeyDirectory KeyDirectory::fromDocument(const Json& document) {
  const Json* keys = member(document, "keys");
  if (keys == nullptr || !keys->is_array()) throw FormatError("not a key directory: it has no keys");
  KeyDirectory directory;
  for (const Json& entry : *keys) {
    const Json* kid = member(entry, "kid");
    const Json* publicKey = member(entry, "public_key");
    if (kid == nullptr || !kid->is_string() || publicKey == nullptr || !publicKey->is_string()) {
      throw FormatError("not a key directory: a key has no kid or public_key");
    }
    VerifyingKey key = VerifyingKey::fromBase64(kid->get<std::string>(), publicKey->get_ref<const std::string&>());
    // Refused here, so that verifying under it later answers rather than raises.
    if (key.publicKey().size() != kEd25519KeySize) {
      throw FormatError("not a key directory: a public_key is not an Ed25519 key");
    }
    directory.keys_.insert_or_assign(key.keyId(), std::move(key));
  }
  return directory;
}

const VerifyingKey* KeyDirectory::lookup(std::string_view kid) const {
  auto it = keys_.find(kid);
  return it == keys_.end() ? nullptr : &it->second;
}

std::vector<const VerifyingKey*> KeyDirectory::withPrefix(std::string_view prefix) const {
  std::vector<const VerifyingKey*> out;
  // Ids sharing a prefix are adjacent in the sorted map. With "enrol-a", "lease-a" and "lease-b",
  // the prefix "lease-" starts at "lease-a" and yields two keys; an empty prefix yields them all.
  // The pointers refer into this directory and must not outlive it.
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
    out.push_back(&it->second);
  }
  return out;
}

Task<KeyDirectory> loadPlatformKeys(SecureStore& store, std::function<Task<Json>()> fetch) {
  if (std::optional<std::string> kept = store.read(SecureKeys::kPlatformKeyDirectory)) {
    if (std::optional<KeyDirectory> directory = parseKept(*kept)) co_return std::move(*directory);
    // Removed before the fetch, so an unusable copy is gone even when the fetch fails.
    store.remove(SecureKeys::kPlatformKeyDirectory);
  }
  Json document;
  KeyDirectory directory;
  try {
    document = co_await fetch();
    directory = KeyDirectory::fromDocument(document);
  } catch (const std::exception&) {
    // Unreachable platform, error answer or malformed document: run with no
    // keys, so that nothing verifies until a later start fetches them.
    co_return KeyDirectory();
  }
  // Outside the try block, so a store failure reaches the caller instead of passing for a failed
  // fetch. Only a document that has already parsed gets here.
  store.writeJson(SecureKeys::kPlatformKeyDirectory, document);
  co_return directory;
}

}  // namespace morvanta
