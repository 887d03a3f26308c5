/*
 * Admits devices that bring an enrolment voucher and issues their certificates and leases under
 * the platform's delegation. An admission checks the delegation, then the voucher, then the public
 * key, signs the documents, hands the event to the caller's append and only then updates the
 * ledger. The ledger is shared state: admissions write to it, renewals read from it, and fromLog
 * rebuilds it from the same events, so the payload written here and the members read there must
 * stay in step.
 */
#include "hub/hub_authority.h"

#include <array>

#include <openssl/rand.h>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "identity/enrolment_voucher.h"

namespace morvanta::inline hub {
namespace {

constexpr std::size_t kSecretBytes = 32;

// RAND_bytes reports failure through its return value; throwing keeps a lease from being signed
// with a secret that was never filled.
void systemRandom(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw std::runtime_error("RAND_bytes failed");
}

// The voucher with every member an admission reads, or none when any is
// missing or of the wrong kind.
struct ReadVoucher {
  EnrolmentVoucher voucher;
  CapabilitySet capabilities;
};

// Calls each accessor once just to provoke its exception here, so that a malformed voucher becomes
// one refusal and the admission can later read the same members without handling errors.
std::optional<ReadVoucher> readVoucher(const Json& json) {
  try {
    EnrolmentVoucher voucher(json);
    (void)voucher.kid();
    (void)voucher.issuedAt();
    (void)voucher.expiresAt();
    (void)voucher.voucherId();
    (void)voucher.tenantId();
    (void)voucher.facilityId();
    (void)voucher.role();
    // Read into a local first, because the return below moves the voucher away.
    CapabilitySet capabilities = voucher.capabilitySet();
    return ReadVoucher{std::move(voucher), capabilities};
  } catch (const TypeError&) {
    return std::nullopt;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

std::string textOrEmpty(const Json& body, const char* member) {
  auto it = body.find(member);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json namesOf(const CapabilitySet& set) {
  Json names = Json::array();
  for (const std::string& name : set.names()) names.push_back(name);
  return names;
}

// Points into the object instead of copying, so the object must outlive the result. Null covers
// both an absent member and one of another kind.
const std::string* textMember(const Json& object, const char* member) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

// Replays the enrolments in the order they were logged, so a later event for the same device
// replaces the earlier capabilities. An event with unreadable JSON or without both ids is skipped
// and does not stop the rebuild.
HubLedger HubLedger::fromLog(Database& db, std::string_view hubDeviceId) {
  HubLedger ledger;
  Statement s = db.prepare(
      "SELECT payload FROM events WHERE event_type = 'device.enrolled' AND device_id = ? ORDER BY rowid");
  s.bind(1, hubDeviceId);
  while (s.step()) {
    Json payload;
    try {
      payload = parseJson(s.textView(0));
    } catch (const FormatError&) {
      continue;
    }
    if (!payload.is_object()) continue;
    const std::string* voucher = textMember(payload, "voucher_id");
    const std::string* device = textMember(payload, "device_id");
    if (voucher == nullptr || device == nullptr) continue;
    // Comes before the capabilities are read, so that a voucher stays spent even when its
    // capability list cannot be understood.
    ledger.markVoucherSpent(*voucher, *device);
    CapabilitySet capabilities;
    if (auto names = payload.find("capability_set"); names != payload.end() && names->is_array()) {
      try {
        std::vector<std::string> list;
        // Throws for a name that is not a text, which the handler below turns into leaving the
        // device out.
        for (const Json& name : *names) list.push_back(name.get<std::string>());
        capabilities = CapabilitySet::fromNames(list);
      } catch (const std::exception&) {
        continue;  // spent, but not a device this hub can vouch for
      }
    }
    // Also reached when the event has no capability list; the device is then known with a
    // default-constructed set.
    ledger.saveDevice({*device, capabilities});
  }
  return ledger;
}

std::optional<AdmittedDevice> HubLedger::device(const std::string& deviceId) const {
  auto it = devices_.find(deviceId);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

HubAuthority::HubAuthority(const SigningKey& key, HubDelegation delegation, Settings settings,
                           LeaseVerifier verifier, const Clock& clock, HubLedger& ledger, UlidGenerator ids)
    : key_(key),
      delegation_(std::move(delegation)),
      settings_(std::move(settings)),
      verifier_(std::move(verifier)),
      clock_(clock),
      ledger_(ledger),
      ids_(std::move(ids)) {
  if (!settings_.random) settings_.random = systemRandom;
}

bool HubAuthority::delegationCurrent() const {
  try {
    // Both halves matter: a delegation still in its period but naming another hub would not cover
    // documents signed with this key.
    return delegation_.isCurrent(clock_.correctedNow()) && delegation_.hubDeviceId() == key_.keyId();
  } catch (const std::exception&) {  // a delegation missing its times or hub
    return false;
  }
}

void HubAuthority::requireDelegation() const {
  if (!delegationCurrent()) {
    throw ServerRefusal(503, "delegation_expired", "this hub holds no current delegation from the platform");
  }
}

// Signing comes last because the signature has to cover every member. The certificate carries the
// delegation that entitles the hub to issue it and ends 30 days after the given time.
Json HubAuthority::signedCertificate(const std::string& voucherId, const std::string& deviceId,
                                     const std::string& publicKey, Instant now) const {
  Json certificate = Json::object();
  certificate["type"] = DeviceCertificate::kType;
  certificate["v"] = 1;
  certificate["issuer"] = "hub";
  certificate["delegation"] = delegation_.toJson();
  certificate["voucher_id"] = voucherId;
  certificate["device_id"] = deviceId;
  certificate["tenant_id"] = settings_.tenantId;
  certificate["facility_id"] = settings_.facilityId;
  certificate["public_key"] = publicKey;
  certificate["issued_at"] = formatTime(now);
  certificate["expires_at"] = formatTime(now + kCertificateLifetime);
  return key_.signDocument(certificate);
}

Json HubAuthority::issueStationLease(const std::string& capabilityHash, const std::string& deviceId) {
  // Tested here as well as in admitWithVoucher, because renewals and direct callers arrive without
  // an earlier check.
  requireDelegation();
  std::array<std::uint8_t, kSecretBytes> secret{};
  settings_.random(secret);
  const Instant now = clock_.correctedNow();
  Json lease = Json::object();
  lease["type"] = Lease::kType;
  lease["v"] = 1;
  lease["device_id"] = deviceId;
  lease["facility_id"] = settings_.facilityId;
  lease["issuer"] = "hub";
  lease["issued_at"] = formatTime(now);
  lease["expires_at"] = formatTime(now + kLeaseLifetime);
  lease["secret"] = B64::encode(secret);
  // The lease carries only the hash of the capabilities; the names travel separately, in the
  // admission's answer.
  lease["capability_hash"] = capabilityHash;
  lease["delegation"] = delegation_.toJson();
  return key_.signDocument(lease);
}

// Checks run before anything is reserved or written, so a refusal from them leaves no trace. The
// body must stay unchanged throughout, since the public key is used through a pointer into it.
VoucherAdmission HubAuthority::admitWithVoucher(const Json& body, const AppendEvent& append) {
  requireDelegation();
  auto voucherJson = body.find("voucher");
  if (voucherJson == body.end() || !voucherJson->is_object()) {
    throw ServerRefusal(400, "no_voucher", "a voucher is required");
  }
  std::optional<ReadVoucher> read = readVoucher(*voucherJson);
  if (!read) throw ServerRefusal(400, "bad_voucher", "the voucher is malformed");
  const EnrolmentVoucher& voucher = read->voucher;
  if (!verifier_.verifyVoucher(voucher, clock_.correctedNow())) {
    throw ServerRefusal(403, "voucher_invalid", "the voucher did not verify or has expired");
  }
  // A genuine signature is not enough: a voucher for another facility or tenant can verify and
  // still has to be refused here.
  if (voucher.facilityId() != settings_.facilityId || voucher.tenantId() != settings_.tenantId) {
    throw ServerRefusal(403, "voucher_wrong_facility", "the voucher is for another facility");
  }
  const std::string voucherId = voucher.voucherId();
  // The ledger knows finished admissions and held_ those under way; testing one alone would let
  // the same voucher in twice.
  if (ledger_.voucherSpent(voucherId) || held_.contains(voucherId)) {
    throw ServerRefusal(409, "voucher_spent", "that voucher has already been used");
  }
  const std::string* publicKey = textMember(body, "public_key");
  if (publicKey == nullptr || publicKey->empty()) {
    throw ServerRefusal(400, "no_public_key", "a public key is required");
  }

  // Held from here until the event is in the log: a second admission of the
  // voucher meanwhile is refused as spent; a failure releases it.
  held_.insert(voucherId);
  // The destructor frees the voucher on every way out, including exceptions from signing or
  // append. On success it runs after the ledger has been marked, so there is no gap in which the
  // voucher looks unused.
  struct Release {
    std::set<std::string>& held;
    const std::string& id;
    ~Release() { held.erase(id); }
  } release{held_, voucherId};

  const std::string deviceId = ids_.next();
  const Instant now = clock_.correctedNow();
  Json certificate = signedCertificate(voucherId, deviceId, *publicKey, now);
  const CapabilitySet& capabilities = read->capabilities;
  // Takes its own reading of the clock and checks the delegation again, so it can still refuse at
  // this point; nothing has been recorded yet.
  Json lease = issueStationLease(capabilities.hash(), deviceId);

  VoucherAdmission admission;
  Json& answer = admission.answer;
  answer["device_id"] = deviceId;
  answer["status"] = "approved";
  answer["role"] = voucher.role();
  answer["certificate"] = certificate;
  answer["capability_set"] = namesOf(capabilities);
  answer["capability_hash"] = capabilities.hash();
  answer["lease"] = std::move(lease);
  answer["hub_delegation"] = delegation_.toJson();
  answer["tls"] = nullptr;
  answer["commands"] = Json::array();

  NewEvent& event = admission.event;
  event.eventType = "device.enrolled";
  event.aggregateType = "device";
  event.aggregateId = deviceId;
  // Built from the voucher and not from the new device id, so two attempts with one voucher share
  // a key although each draws a fresh id.
  event.idempotencyKey = "device.enrolled:" + voucherId;
  Json& payload = event.payload;
  payload["device_id"] = deviceId;
  payload["public_key"] = *publicKey;
  payload["hostname"] = textOrEmpty(body, "hostname");
  payload["os_build"] = textOrEmpty(body, "os_build");
  payload["app_version"] = textOrEmpty(body, "app_version");
  if (auto fingerprint = body.find("fingerprint"); fingerprint != body.end() && fingerprint->is_object()) {
    payload["fingerprint"] = *fingerprint;
  }
  payload["enrolled_via"] = "voucher";
  payload["voucher_id"] = voucherId;
  // What the ledger and the peer directory need to know the device again
  // after the engine reopens.
  payload["role"] = voucher.role();
  payload["capability_set"] = namesOf(capabilities);
  payload["capability_hash"] = capabilities.hash();
  payload["certificate"] = std::move(certificate);

  // If this throws, the two ledger updates below are not reached and the voucher can be used
  // again.
  append(admission.event);
  ledger_.markVoucherSpent(voucherId, deviceId);
  ledger_.saveDevice({deviceId, capabilities});
  return admission;
}

// Uses the capabilities recorded at admission and takes none from the caller. The lookup precedes
// the delegation check, so an unknown device gets 404 even when the delegation has lapsed.
Json HubAuthority::renewLease(const std::string& deviceId) {
  std::optional<AdmittedDevice> device = ledger_.device(deviceId);
  if (!device) throw ServerRefusal(404, "device_unknown", "this hub does not know that device");
  Json answer = Json::object();
  answer["lease"] = issueStationLease(device->capabilities.hash(), deviceId);
  answer["hub_delegation"] = delegation_.toJson();
  return answer;
}

}  // namespace morvanta::hub
