#include "documents/documents.h"

#include <string_view>

#include "clock/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"

namespace morvanta {

SignedDocument::SignedDocument(Json json, const char* type) : json_(std::move(json)) {
  if (!json_.is_object()) throw TypeError("a signed document is a JSON object");
  auto it = json_.find("type");
  if (it == json_.end() || !it->is_string()) throw TypeError("\"type\" is not a text");
  if (it->get_ref<const std::string&>() != type) {
    std::string_view article = std::string_view("aeiou").find(type[0]) == std::string_view::npos ? "a " : "an ";
    throw FormatError("not " + std::string(article) + type, dumpJson(json_));
  }
}

const std::string& SignedDocument::text(const char* member) const {
  auto it = json_.find(member);
  if (it == json_.end() || !it->is_string()) throw TypeError(std::string("\"") + member + "\" is not a text");
  return it->get_ref<const std::string&>();
}

const Json* SignedDocument::object(const char* member) const {
  auto it = json_.find(member);
  return it != json_.end() && it->is_object() ? &*it : nullptr;
}

Instant SignedDocument::issuedAt() const { return parseTime(text("issued_at")); }

Instant SignedDocument::expiresAt() const { return parseTime(text("expires_at")); }

bool SignedDocument::isCurrent(Instant now) const {
  if (now + kClockSkew < issuedAt()) return false;
  return now < expiresAt();
}

std::string DeviceCertificate::issuer() const {
  const Json& json = toJson();
  auto it = json.find("issuer");
  if (it == json.end() || it->is_null()) return "cloud";
  return text("issuer");
}

std::optional<HubDelegation> DeviceCertificate::delegation() const {
  if (const Json* d = object("delegation")) return HubDelegation(*d);
  return std::nullopt;
}

Bytes Lease::secretBytes() const { return B64::decode(secret()); }

std::optional<HubDelegation> Lease::delegation() const {
  if (const Json* d = object("delegation")) return HubDelegation(*d);
  return std::nullopt;
}

}  // namespace morvanta
