#pragma once

#include <optional>
#include <string>

#include "core/types.h"
#include "crypto/signing.h"

namespace morvanta {

// A signed JSON document ("type", "kid", "issued_at", "expires_at",
// "signature"), kept exactly as given so that it can be stored, served and
// verified again unchanged. Accessors read the object afresh on every call.
class SignedDocument {
 public:
  // Allowance for a slow clock: a document counts from this long before
  // "issued_at".
  static constexpr std::chrono::seconds kClockSkew{600};

  const std::string& kid() const { return text("kid"); }
  Instant issuedAt() const;
  Instant expiresAt() const;
  // Current from 600 s before "issued_at" up to, not including, "expires_at".
  bool isCurrent(Instant now) const;
  const Json& toJson() const { return json_; }

 protected:
  // Raises TypeError when "type" is not a text and FormatError
  // ("not a <type>") when it names another kind.
  SignedDocument(Json json, const char* type);
  // A required text member; TypeError when it is missing or not a text.
  const std::string& text(const char* member) const;
  // The member when it is a JSON object, else nothing.
  const Json* object(const char* member) const;

 private:
  Json json_;
};

class HubDelegation : public SignedDocument {
 public:
  static constexpr const char* kType = "hub_delegation";
  explicit HubDelegation(Json json) : SignedDocument(std::move(json), kType) {}

  const std::string& hubDeviceId() const { return text("hub_device_id"); }
  const std::string& hubPublicKey() const { return text("hub_public_key"); }
  const std::string& role() const { return text("role"); }
  const std::string& facilityId() const { return text("facility_id"); }
  VerifyingKey hubKey() const { return VerifyingKey::fromBase64(hubDeviceId(), hubPublicKey()); }
};

class DeviceCertificate : public SignedDocument {
 public:
  static constexpr const char* kType = "device_certificate";
  explicit DeviceCertificate(Json json) : SignedDocument(std::move(json), kType) {}

  const std::string& deviceId() const { return text("device_id"); }
  const std::string& tenantId() const { return text("tenant_id"); }
  const std::string& facilityId() const { return text("facility_id"); }
  const std::string& publicKey() const { return text("public_key"); }
  // "hub" for a hub-issued certificate; "cloud" when the member is absent or null.
  std::string issuer() const;
  std::optional<HubDelegation> delegation() const;
  VerifyingKey deviceKey() const { return VerifyingKey::fromBase64(deviceId(), publicKey()); }
};

class Lease : public SignedDocument {
 public:
  static constexpr const char* kType = "lease";
  explicit Lease(Json json) : SignedDocument(std::move(json), kType) {}

  const std::string& deviceId() const { return text("device_id"); }
  const std::string& facilityId() const { return text("facility_id"); }
  // Unlike a certificate's, a lease's issuer has no default.
  const std::string& issuer() const { return text("issuer"); }
  const std::string& capabilityHash() const { return text("capability_hash"); }
  const std::string& secret() const { return text("secret"); }
  Bytes secretBytes() const;
  std::optional<HubDelegation> delegation() const;
};

}  // namespace morvanta
