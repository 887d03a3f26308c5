/*
 * Decides whether a lease, device certificate or voucher holds at a time the caller supplies.
 * Trust starts at a directory key picked by key id, and either signs the document directly or
 * signs a delegation whose hub key signs it. A lease gets a verdict naming the first check that
 * failed, while certificates and vouchers get only yes or no.
 */
#include "identity/lease_verifier.h"

#include <array>

#include "core/errors.h"

namespace morvanta {
namespace {

constexpr std::string_view kEnrolKeys = "enrol-";
constexpr std::string_view kLeaseKeys = "lease-";

// A signature or key of the wrong length does not verify: these documents come
// from other machines, and a malformed one is refused, not raised.
bool signedBy(const SignedDocument& document, const VerifyingKey& key) {
  try {
    return Verifier::verifyDocument(document.toJson(), key);
  } catch (const ArgumentError&) {
    return false;
  }
}

bool mayActAsHub(const std::string& role) { return role == "hub" || role == "standby"; }

}  // namespace

std::string_view nameOf(LeaseVerdict verdict) {
  static constexpr std::array<std::string_view, 13> kNames = {
      "valid",
      "wrongDevice",
      "wrongFacility",
      "unknownKey",
      "issuerMismatch",
      "delegationMissing",
      "delegationInvalid",
      "delegationWrongFacility",
      "delegationRoleNotHub",
      "delegationExpired",
      "badSignature",
      "notYetValid",
      "expired",
  };
  // The verdict's value is the index, so the names must stay in the order of the enum.
  return kNames[static_cast<std::size_t>(verdict)];
}

const VerifyingKey* LeaseVerifier::platformKey(const std::string& kid, std::string_view prefix) const {
  // Keeps key purposes apart: a lease signed under an "enrol-" key id gets null here even when the
  // directory holds that key.
  if (!kid.starts_with(prefix)) return nullptr;
  return directory_.lookup(kid);
}

LeaseVerdict LeaseVerifier::checkDelegation(const std::optional<HubDelegation>& delegation,
                                            std::string_view facilityId, std::string_view documentKid,
                                            Instant now) const {
  if (!delegation) return LeaseVerdict::delegationMissing;
  const VerifyingKey* key = platformKey(delegation->kid(), kEnrolKeys);
  if (key == nullptr) return LeaseVerdict::unknownKey;
  // The signature comes first, so the later verdicts rest on fields the platform signed.
  if (!signedBy(*delegation, *key)) return LeaseVerdict::delegationInvalid;
  if (delegation->facilityId() != facilityId) return LeaseVerdict::delegationWrongFacility;
  if (!mayActAsHub(delegation->role())) return LeaseVerdict::delegationRoleNotHub;
  if (!delegation->isCurrent(now)) return LeaseVerdict::delegationExpired;
  // Ties the delegation to this document: one issued for hub A cannot back a lease whose key id
  // names hub B.
  if (delegation->hubDeviceId() != documentKid) return LeaseVerdict::issuerMismatch;
  return LeaseVerdict::valid;
}

bool LeaseVerifier::platformIssued(const SignedDocument& document, Instant now) const {
  const VerifyingKey* key = platformKey(document.kid(), kEnrolKeys);
  return key != nullptr && signedBy(document, *key) && document.isCurrent(now);
}

LeaseVerdict LeaseVerifier::verify(const Lease& lease, std::string_view deviceId, std::string_view facilityId,
                                   Instant now) const {
  if (lease.deviceId() != deviceId) return LeaseVerdict::wrongDevice;
  if (lease.facilityId() != facilityId) return LeaseVerdict::wrongFacility;

  bool signedOk = false;
  const std::string& issuer = lease.issuer();
  if (issuer == "cloud") {
    const VerifyingKey* key = platformKey(lease.kid(), kLeaseKeys);
    if (key == nullptr) return LeaseVerdict::unknownKey;
    signedOk = signedBy(lease, *key);
  } else if (issuer == "hub") {
    std::optional<HubDelegation> delegation = lease.delegation();
    LeaseVerdict verdict = checkDelegation(delegation, facilityId, lease.kid(), now);
    if (verdict != LeaseVerdict::valid) return verdict;
    // The delegation is present here, since an empty one has already returned delegationMissing.
    signedOk = signedBy(lease, delegation->hubKey());
  } else {
    return LeaseVerdict::issuerMismatch;
  }

  if (!signedOk) return LeaseVerdict::badSignature;
  // Clock skew is allowed only at the start. Expiry is exact: a lease expiring at 12:00:00 is
  // already expired at 12:00:00.
  if (now + SignedDocument::kClockSkew < lease.issuedAt()) return LeaseVerdict::notYetValid;
  return now < lease.expiresAt() ? LeaseVerdict::valid : LeaseVerdict::expired;
}

bool LeaseVerifier::verifyCertificate(const DeviceCertificate& certificate, Instant now) const {
  if (certificate.issuer() != "hub") return platformIssued(certificate, now);

  std::optional<HubDelegation> delegation = certificate.delegation();
  // The facility compared is the certificate's own, so this shows that certificate and delegation
  // agree, not that either belongs to this device's facility.
  if (checkDelegation(delegation, certificate.facilityId(), certificate.kid(), now) != LeaseVerdict::valid) {
    return false;
  }
  // Caps the lifetime a hub may grant; exactly the limit passes, and platform-issued certificates
  // returned earlier without this cap.
  if (certificate.expiresAt() - certificate.issuedAt() > kHubCertificateLimit) return false;
  return signedBy(certificate, delegation->hubKey()) && certificate.isCurrent(now);
}

bool LeaseVerifier::verifyVoucher(const EnrolmentVoucher& voucher, Instant now) const {
  return platformIssued(voucher, now);
}

}  // namespace morvanta
