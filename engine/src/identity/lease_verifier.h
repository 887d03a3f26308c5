#pragma once

#include <string_view>

#include "core/types.h"
#include "documents/documents.h"
#include "identity/enrolment_voucher.h"
#include "identity/key_directory.h"

namespace morvanta {

// The outcome of verifying a lease; the first check that fails gives it.
enum class LeaseVerdict {
  valid,
  wrongDevice,
  wrongFacility,
  unknownKey,
  issuerMismatch,
  delegationMissing,
  delegationInvalid,
  delegationWrongFacility,
  delegationRoleNotHub,
  delegationExpired,
  badSignature,
  notYetValid,
  expired,
};

// "wrongDevice", as messages quote it.
std::string_view nameOf(LeaseVerdict verdict);

// Judges leases, device certificates and enrolment vouchers against the
// platform's keys, and documents issued by a hub against the hub delegation
// they carry. Every refusal is a verdict or false; a required member that is
// missing or a time that does not parse raises.
class LeaseVerifier {
 public:
  // A hub may issue certificates for at most this long.
  static constexpr std::chrono::seconds kHubCertificateLimit{30 * 24 * 3600};

  explicit LeaseVerifier(KeyDirectory directory) : directory_(std::move(directory)) {}

  LeaseVerdict verify(const Lease& lease, std::string_view deviceId, std::string_view facilityId, Instant now) const;
  bool verifyCertificate(const DeviceCertificate& certificate, Instant now) const;
  bool verifyVoucher(const EnrolmentVoucher& voucher, Instant now) const;

 private:
  // The directory's key under the kid when the kid is of the given kind.
  const VerifyingKey* platformKey(const std::string& kid, std::string_view prefix) const;
  // Checks a hub delegation for a document of the given facility and kid;
  // valid when the hub may issue it.
  LeaseVerdict checkDelegation(const std::optional<HubDelegation>& delegation, std::string_view facilityId,
                               std::string_view documentKid, Instant now) const;
  // Signed by a platform "enrol-" key and current.
  bool platformIssued(const SignedDocument& document, Instant now) const;

  KeyDirectory directory_;
};

}  // namespace morvanta
