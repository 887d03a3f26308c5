#include "enrolment/enrolment_manager.h"

#include <exception>
#include <sstream>

#include "core/errors.h"
#include "crypto/key_wrapping.h"
#include "identity/lease_verifier.h"

namespace morvanta {
namespace {

constexpr const char* kUnreachable = "The server could not be reached. Check the network and try again.";

CapabilitySet capabilitiesFromText(const std::string& text) {
  std::vector<std::string> names;
  std::stringstream list(text);
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return CapabilitySet::fromNames(names);
}

std::string joined(const CapabilitySet& set) {
  std::string out;
  for (const std::string& name : set.names()) out += (out.empty() ? "" : ",") + name;
  return out;
}

CapabilitySet intersection(const CapabilitySet& a, const CapabilitySet& b) { return a.difference(a.difference(b)); }

}  // namespace

EnrolmentManager::EnrolmentManager(const Clock& clock, HttpCloudClient& cloud, EnrolmentHost& host,
                                   KeyDirectory keys, SecureStore& store)
    : clock_(clock), cloud_(cloud), host_(host), keys_(std::move(keys)), store_(store) {}

Task<EnrolmentSnapshot> EnrolmentManager::load() {
  identity_ = DeviceIdentity::loadOrCreate(store_);
  if (!store_.read(SecureKeys::kDeviceId)) {
    state_ = EnrolmentState::unenrolled;
  } else if (auto certificate = store_.readJson(SecureKeys::kDeviceCertificate); !certificate) {
    state_ = EnrolmentState::pending;
  } else {
    certificate_.emplace(std::move(*certificate));
    role_ = store_.read(SecureKeys::kDeviceRole);
    capabilities_ = capabilitiesFromText(store_.read(SecureKeys::kDeviceCapabilities).value_or(""));
    if (auto lease = store_.readJson(SecureKeys::kDeviceLease)) lease_.emplace(std::move(*lease));
    state_ = leaseValid() ? EnrolmentState::approved : EnrolmentState::locked;
  }
  co_return snapshot();
}

EnrolmentSnapshot EnrolmentManager::snapshot() const {
  EnrolmentSnapshot s;
  s.state = state_;
  if (identity_ && identity_->keyId() != DeviceIdentity::kEnrollingKeyId) s.deviceId = identity_->keyId();
  s.role = role_;
  s.capabilities = capabilities_;
  if (lease_) {
    s.leaseExpiry = lease_->expiresAt();
    s.leaseIssuer = lease_->issuer();
  }
  s.message = message_;
  return s;
}

bool EnrolmentManager::leaseValid() const {
  if (!lease_ || !certificate_) return false;
  return LeaseVerifier(keys_).verify(*lease_, certificate_->deviceId(), certificate_->facilityId(),
                                     clock_.correctedNow()) == LeaseVerdict::valid;
}

Task<EnrolmentSnapshot> EnrolmentManager::enrol(HardwareFingerprint fingerprint, std::string hostname,
                                                std::string osVersion, std::string pairingCode) {
  if (state_ != EnrolmentState::unenrolled) throw StateError("already enrolled");
  std::optional<EnrolResult> enrolled;
  try {
    enrolled = co_await cloud_.enrol(*identity_, std::move(pairingCode), std::move(fingerprint), std::move(hostname),
                                     std::move(osVersion), kAppVersion);
  } catch (const CloudError& e) {
    message_ = e.message();
  } catch (const CloudUnreachable&) {
    message_ = kUnreachable;
  }
  if (enrolled) {
    identity_ = identity_->withDeviceId(store_, enrolled->deviceId);
    state_ = EnrolmentState::pending;
    message_.reset();
  }
  co_return snapshot();
}

Task<EnrolmentSnapshot> EnrolmentManager::poll() {
  if (!identity_ || identity_->keyId() == DeviceIdentity::kEnrollingKeyId || polling_) co_return snapshot();
  polling_ = true;
  try {
    std::optional<DeviceStatus> status;
    try {
      status = co_await cloud_.status(*identity_, identity_->keyId());
    } catch (const CloudError& e) {
      message_ = e.message();
    } catch (const CloudUnreachable&) {
    }
    if (status) co_await applyStatus(*status);
  } catch (...) {
    polling_ = false;
    throw;
  }
  polling_ = false;
  co_return snapshot();
}

Task<void> EnrolmentManager::applyStatus(const DeviceStatus& status) {
  if (status.status == "pending") {
    state_ = EnrolmentState::pending;
  } else if (status.status == "rejected") {
    state_ = EnrolmentState::rejected;
    message_ = "The platform rejected this device.";
  } else if (status.status == "approved") {
    co_await applyApproval(status);
  } else if (status.status == "suspended") {
    message_ = "This device is suspended. It will lock when its lease expires.";
    if (!leaseValid()) co_await lock();
  } else if (status.status == "blocked" || status.status == "retired") {
    co_await destroy();
  }
  for (const DeviceCommand& command : status.commands) co_await runCommand(command);
}

Task<void> EnrolmentManager::applyApproval(const DeviceStatus& status) {
  if (!status.certificate || !status.lease) {
    message_ = "Approval arrived without a certificate or lease.";
    co_return;
  }
  const DeviceCertificate& certificate = *status.certificate;
  const Lease& lease = *status.lease;
  const Instant now = clock_.correctedNow();
  const LeaseVerifier verifier(keys_);
  if (!verifier.verifyCertificate(certificate, now)) {
    message_ = "The device certificate did not verify.";
    co_return;
  }
  if (certificate.deviceId() != identity_->keyId() || certificate.publicKey() != identity_->publicKey()) {
    message_ = "The certificate is for a different device.";
    co_return;
  }
  const LeaseVerdict verdict = verifier.verify(lease, certificate.deviceId(), certificate.facilityId(), now);
  if (verdict != LeaseVerdict::valid) {
    message_ = "The lease did not verify: " + std::string(nameOf(verdict)) + ".";
    co_return;
  }
  const CapabilitySet granted = CapabilitySet::fromNames(status.capabilitySet.value_or(std::vector<std::string>{}));
  if (granted.hash() != lease.capabilityHash()) {
    message_ = "The lease does not match the capability set.";
    co_return;
  }
  const CapabilitySet removed = capabilities_.difference(granted);
  const CapabilitySet added =
      state_ == EnrolmentState::approved ? granted.difference(capabilities_) : CapabilitySet::none();

  // Everything that can fail without a cloud answer is worked out before the
  // first write, so that a refusal leaves the store as it was.
  const PreparedLease prepared = prepareLease(lease);

  certificate_ = certificate;
  role_ = status.role;
  store_.writeJson(SecureKeys::kDeviceCertificate, certificate.toJson());
  store_.write(SecureKeys::kDeviceRole, status.role.value_or("station"));
  if (removed.empty()) {
    capabilities_ = granted;
    storeCapabilities();
  }
  if (status.hubDelegation) store_.writeJson(SecureKeys::kDeviceHubDelegation, status.hubDelegation->toJson());
  if (status.tls) {
    store_.write(SecureKeys::kTlsCaRootPem, status.tls->caRootPem);
    store_.write(SecureKeys::kTlsCertPem, status.tls->certPem);
    if (status.tls->keyPem) store_.write(SecureKeys::kTlsKeyPem, *status.tls->keyPem);
  }
  commitLease(lease, prepared);

  if (!removed.empty()) co_await reduceTo(granted, removed);
  if (!added.empty()) co_await host_.onCapabilitiesExpanded(added);
  state_ = EnrolmentState::approved;
  message_.reset();
}

Task<void> EnrolmentManager::reduceTo(const CapabilitySet& after, const CapabilitySet& removed) {
  const CapabilitySet before = capabilities_;
  capabilities_ = after;
  try {
    co_await host_.onCapabilitiesReduced(removed);
  } catch (...) {
    // The host kept what the smaller set may not hold: keep the larger set
    // too, so that the next reduction tries the purge again.
    capabilities_ = before;
    throw;
  }
  storeCapabilities();
}

void EnrolmentManager::storeCapabilities() { store_.write(SecureKeys::kDeviceCapabilities, joined(capabilities_)); }

SecureBytes EnrolmentManager::kekFor(const Lease& lease) const {
  const SecureBytes seed = identity_->seedBytes();
  const Bytes secret = lease.secretBytes();
  return KeyWrapping::deriveKek(identity_->keyId(), seed, secret);
}

EnrolmentManager::PreparedLease EnrolmentManager::prepareLease(const Lease& lease) {
  PreparedLease prepared;
  if (masterKey_) {
    prepared.masterKey = *masterKey_;
  } else if (auto stored = store_.readJson(SecureKeys::kWrappedMasterKey)) {
    prepared.masterKey = unwrapWithCurrentLease(WrappedKey::fromJson(*stored));
  } else {
    prepared.masterKey = KeyWrapping::newMasterKey();
  }
  prepared.wrapped = KeyWrapping::wrap(kekFor(lease), formatTime(lease.issuedAt()), prepared.masterKey);
  return prepared;
}

void EnrolmentManager::commitLease(const Lease& lease, const PreparedLease& prepared) {
  // The wrapped key goes first: a lease on record always opens it.
  store_.writeJson(SecureKeys::kWrappedMasterKey, prepared.wrapped.toJson());
  store_.writeJson(SecureKeys::kDeviceLease, lease.toJson());
  lease_ = lease;
  masterKey_ = prepared.masterKey;
}

SecureBytes EnrolmentManager::unwrapWithCurrentLease(const WrappedKey& wrapped) {
  if (!lease_) {
    auto stored = store_.readJson(SecureKeys::kDeviceLease);
    if (!stored) throw StateError("a wrapped master key is kept without a lease");
    lease_.emplace(std::move(*stored));
  }
  return KeyWrapping::unwrap(kekFor(*lease_), wrapped);
}

Task<std::optional<SecureBytes>> EnrolmentManager::unlock() {
  if (state_ != EnrolmentState::approved && state_ != EnrolmentState::locked) co_return std::nullopt;
  if (!leaseValid()) {
    co_await lock();
    co_return std::nullopt;
  }
  if (masterKey_) {
    state_ = EnrolmentState::approved;
    co_return masterKey_;
  }
  auto stored = store_.readJson(SecureKeys::kWrappedMasterKey);
  if (!stored) co_return std::nullopt;
  std::optional<SecureBytes> key;
  try {
    key = unwrapWithCurrentLease(WrappedKey::fromJson(*stored));
  } catch (const AuthenticationError&) {
  }
  if (!key) {
    co_await lock();
    co_return std::nullopt;
  }
  masterKey_ = key;
  state_ = EnrolmentState::approved;
  co_return key;
}

Task<void> EnrolmentManager::lock() {
  masterKey_.reset();
  state_ = EnrolmentState::locked;
  co_await host_.onLocked();
}

Task<void> EnrolmentManager::destroy() {
  if (state_ == EnrolmentState::destroyed) co_return;
  masterKey_.reset();
  lease_.reset();
  certificate_.reset();
  state_ = EnrolmentState::destroyed;
  co_await host_.onWipe();
  store_.destroyAll();
}

Task<EnrolmentSnapshot> EnrolmentManager::tick() {
  if (state_ == EnrolmentState::approved && !leaseValid()) co_await lock();
  co_return snapshot();
}

Task<EnrolmentSnapshot> EnrolmentManager::renewFromCloud() {
  if (!identity_ || identity_->keyId() == DeviceIdentity::kEnrollingKeyId || !certificate_) co_return snapshot();
  std::optional<LeaseRenewal> renewal;
  std::optional<int> refusedWith;
  try {
    renewal = co_await cloud_.renewLease(*identity_, identity_->keyId());
  } catch (const CloudError& e) {
    message_ = e.message();
    refusedWith = e.status();
  } catch (const CloudUnreachable&) {
  }
  if (renewal) {
    co_await acceptRenewal(std::move(renewal->lease), std::move(renewal->hubDelegation));
  } else if (refusedWith == 401 || refusedWith == 403) {
    co_await poll();
    if (state_ != EnrolmentState::destroyed && !leaseValid()) co_await lock();
  }
  co_return snapshot();
}

Task<bool> EnrolmentManager::acceptRenewal(Lease lease, std::optional<HubDelegation> delegation) {
  if (!certificate_) co_return false;
  const LeaseVerdict verdict =
      LeaseVerifier(keys_).verify(lease, certificate_->deviceId(), certificate_->facilityId(), clock_.correctedNow());
  if (verdict != LeaseVerdict::valid) {
    message_ = "Renewal refused: " + std::string(nameOf(verdict)) + ".";
    co_return false;
  }
  if (lease.capabilityHash() != capabilities_.hash()) {
    message_ = "Renewal is for a different capability set.";
    co_return false;
  }
  if (lease_ && lease.expiresAt() <= lease_->expiresAt()) co_return true;
  const PreparedLease prepared = prepareLease(lease);
  if (delegation) store_.writeJson(SecureKeys::kDeviceHubDelegation, delegation->toJson());
  commitLease(lease, prepared);
  state_ = EnrolmentState::approved;
  message_.reset();
  co_return true;
}

Task<void> EnrolmentManager::runCommand(DeviceCommand command) {
  // The acknowledgement is sent under this id, also after a wipe.
  const std::string deviceId = identity_->keyId();
  const std::string& type = command.type();
  std::string result = "done";
  std::optional<std::string> detail;
  try {
    if (type == "wipe") {
      co_await destroy();
    } else if (type == "purge_slices") {
      const Json& payload = command.payload();
      const CapabilitySet named = CapabilitySet::fromNames(
          payload.contains("capabilities") ? payload.at("capabilities").get<std::vector<std::string>>()
                                           : std::vector<std::string>{});
      const CapabilitySet taken = intersection(capabilities_, named);
      if (!taken.empty()) co_await reduceTo(capabilities_.difference(taken), taken);
    } else if (type == "rotate_lease") {
      co_await renewFromCloud();
    } else {
      result = "failed";
      detail = "unknown command " + type;
    }
  } catch (const std::exception& e) {
    result = "failed";
    detail = e.what();
  } catch (...) {
    result = "failed";
    detail = "unknown failure";
  }
  if (state_ == EnrolmentState::destroyed && type != "wipe") co_return;
  co_await acknowledge(deviceId, command.commandId(), std::move(detail), std::move(result));
}

Task<void> EnrolmentManager::acknowledge(const std::string& deviceId, const std::string& commandId,
                                         std::optional<std::string> detail, std::string result) {
  // An acknowledgement that cannot be delivered is dropped; the platform
  // does not expect a retry.
  try {
    co_await cloud_.ackCommand(*identity_, deviceId, commandId, std::move(detail), std::move(result));
  } catch (const CloudError&) {
  } catch (const CloudUnreachable&) {
  }
}

}  // namespace morvanta
