#pragma once

#include <optional>
#include <string>

#include "capabilities/capability.h"
#include "clock/clock.h"
#include "cloud/http_cloud_client.h"
#include "core/task.h"
#include "crypto/key_wrapping.h"
#include "crypto/secure_bytes.h"
#include "documents/documents.h"
#include "identity/device_identity.h"
#include "identity/hardware_fingerprint.h"
#include "identity/key_directory.h"
#include "identity/secure_store.h"

namespace morvanta {

enum class EnrolmentState { unenrolled, pending, approved, locked, rejected, destroyed };

// What the screens and the host read of the device's standing.
struct EnrolmentSnapshot {
  EnrolmentState state = EnrolmentState::unenrolled;
  std::optional<std::string> deviceId;  // none while the key id is "enrolling"
  std::optional<std::string> role;
  CapabilitySet capabilities;
  std::optional<Instant> leaseExpiry;
  std::optional<std::string> leaseIssuer;
  std::optional<std::string> message;
};

// What the manager asks of the engine host. It awaits each and relies on no
// result; a failure reaches the manager's caller.
class EnrolmentHost {
 public:
  virtual ~EnrolmentHost() = default;
  // The manager is locked and has dropped the master key: close the database.
  virtual Task<void> onLocked() = 0;
  // The device is being destroyed, before its secure store is emptied.
  virtual Task<void> onWipe() = 0;
  // The reduced set is in force; purge what the device may no longer hold.
  virtual Task<void> onCapabilitiesReduced(CapabilitySet removed) = 0;
  // Capabilities added to an approved device; the new set is in force.
  virtual Task<void> onCapabilitiesExpanded(CapabilitySet added) = 0;
};

// The device's standing with the platform: enrolment, approval, the
// certificate, role, capabilities and lease, and the database master key the
// lease unlocks. It never touches the database; the host does that when told.
class EnrolmentManager {
 public:
  static constexpr const char* kAppVersion = "0.1.0+1";

  EnrolmentManager(const Clock& clock, HttpCloudClient& cloud, EnrolmentHost& host, KeyDirectory keys,
                   SecureStore& store);

  Task<EnrolmentSnapshot> load();
  EnrolmentSnapshot snapshot() const;
  // StateError "already enrolled" unless unenrolled.
  Task<EnrolmentSnapshot> enrol(HardwareFingerprint fingerprint, std::string hostname, std::string osVersion,
                                std::string pairingCode);
  Task<EnrolmentSnapshot> poll();
  Task<EnrolmentSnapshot> tick();
  Task<EnrolmentSnapshot> renewFromCloud();
  // The 32-byte database master key, or none.
  Task<std::optional<SecureBytes>> unlock();
  // Whether the lease is now, or already was covered by, the lease in force.
  Task<bool> acceptRenewal(Lease lease, std::optional<HubDelegation> delegation);
  // Runs one of the platform's commands and acknowledges it.
  Task<void> runCommand(DeviceCommand command);

  const DeviceIdentity& identity() const { return *identity_; }
  const std::optional<DeviceCertificate>& certificate() const { return certificate_; }

 private:
  bool leaseValid() const;
  Task<void> applyStatus(const DeviceStatus& status);
  Task<void> applyApproval(const DeviceStatus& status);
  // Puts the smaller set in force, awaits the host's purge and only then
  // stores the set, so that a refused purge is tried again later.
  Task<void> reduceTo(const CapabilitySet& after, const CapabilitySet& removed);
  void storeCapabilities();
  // A lease is installed in two steps: the master key (made once, then only
  // re-wrapped) wrapped under the new lease, then the writes.
  struct PreparedLease {
    SecureBytes masterKey;
    WrappedKey wrapped;
  };
  PreparedLease prepareLease(const Lease& lease);
  void commitLease(const Lease& lease, const PreparedLease& prepared);
  SecureBytes unwrapWithCurrentLease(const WrappedKey& wrapped);
  SecureBytes kekFor(const Lease& lease) const;
  Task<void> lock();
  Task<void> destroy();
  Task<void> acknowledge(const std::string& deviceId, const std::string& commandId,
                         std::optional<std::string> detail, std::string result);

  const Clock& clock_;
  HttpCloudClient& cloud_;
  EnrolmentHost& host_;
  KeyDirectory keys_;
  SecureStore& store_;
  std::optional<DeviceIdentity> identity_;
  EnrolmentState state_ = EnrolmentState::unenrolled;
  std::optional<std::string> message_;
  std::optional<std::string> role_;
  CapabilitySet capabilities_;
  std::optional<Lease> lease_;
  std::optional<DeviceCertificate> certificate_;
  std::optional<SecureBytes> masterKey_;
  bool polling_ = false;
};

}  // namespace morvanta
