#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "capabilities/capability.h"
#include "clock/clock.h"
#include "db/database.h"
#include "documents/documents.h"
#include "events/event_envelope.h"
#include "hub/server_refusal.h"
#include "identity/lease_verifier.h"
#include "ids/ulid.h"

namespace morvanta::inline hub {

// A device this hub admitted with a voucher, with the voucher's capabilities.
struct AdmittedDevice {
  std::string deviceId;
  CapabilitySet capabilities;
};

// What an admission gives: the answer for the enrolling device and the
// "device.enrolled" event to append.
struct VoucherAdmission {
  Json answer;
  NewEvent event;
};

// The hub's record of its admissions: which vouchers are spent and which
// devices it admitted. Kept in memory and rebuilt at every opening from the
// "device.enrolled" events of the log, which are what makes an admission last.
class HubLedger {
 public:
  // Every admission of this hub the log records: its voucher, device and
  // capabilities. A device admitted elsewhere stays unknown here.
  static HubLedger fromLog(Database& db, std::string_view hubDeviceId);

  bool voucherSpent(const std::string& voucherId) const { return spent_.contains(voucherId); }
  void markVoucherSpent(const std::string& voucherId, const std::string& deviceId) { spent_[voucherId] = deviceId; }
  std::optional<AdmittedDevice> device(const std::string& deviceId) const;
  void saveDevice(const AdmittedDevice& device) { devices_.insert_or_assign(device.deviceId, device); }

 private:
  std::map<std::string, std::string> spent_;  // voucher id to device id
  std::map<std::string, AdmittedDevice> devices_;
};

// The right the platform delegated to this hub: to admit devices that bring
// an enrolment voucher and to renew the leases of the devices it admitted.
// Every document it issues is signed with the hub's own device key and
// carries the delegation, so that a device checks it against the platform.
class HubAuthority {
 public:
  using RandomSource = UlidGenerator::RandomSource;
  // Appends the admission's event; a failure ends the admission unrecorded.
  using AppendEvent = std::function<void(const NewEvent&)>;

  static constexpr std::chrono::hours kLeaseLifetime{7 * 24};
  static constexpr std::chrono::hours kCertificateLifetime{30 * 24};

  struct Settings {
    std::string tenantId;    // of this device's certificate
    std::string facilityId;  // of this device's certificate
    RandomSource random;  // for lease secrets; none: the system's secure source
  };

  // The key's id is this device's id. The ledger and the clock must outlive
  // the authority.
  HubAuthority(const SigningKey& key, HubDelegation delegation, Settings settings, LeaseVerifier verifier,
               const Clock& clock, HubLedger& ledger, UlidGenerator ids = {});

  const std::string& facilityId() const { return settings_.facilityId; }
  const Clock& clock() const { return clock_; }
  const HubLedger& ledger() const { return ledger_; }

  // Checks the voucher and issues the device its id, certificate and lease;
  // the event is appended through `append` before the voucher counts as
  // spent, so a failed append leaves the voucher usable. ServerRefusal for
  // every refusal, which changes nothing.
  VoucherAdmission admitWithVoucher(const Json& body, const AppendEvent& append);
  // {"lease", "hub_delegation"} for a device this hub admitted.
  Json renewLease(const std::string& deviceId);
  Json issueStationLease(const std::string& capabilityHash, const std::string& deviceId);
  // Current now, and naming this hub.
  bool delegationCurrent() const;

 private:
  void requireDelegation() const;
  Json signedCertificate(const std::string& voucherId, const std::string& deviceId, const std::string& publicKey,
                         Instant now) const;

  const SigningKey& key_;
  HubDelegation delegation_;
  Settings settings_;
  LeaseVerifier verifier_;
  const Clock& clock_;
  HubLedger& ledger_;
  UlidGenerator ids_;
  // Vouchers whose admission is under way.
  std::set<std::string> held_;
};

}  // namespace morvanta::hub
