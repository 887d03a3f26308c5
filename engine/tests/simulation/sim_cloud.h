#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capabilities/capability.h"
#include "crypto/signing.h"
#include "events/event_envelope.h"
#include "identity/key_directory.h"
#include "ids/ulid.h"
#include "sim_rng.h"
#include "sync/issued_block.h"
#include "sync/sync_results.h"

namespace morvanta::sim {

inline constexpr const char* kTenant = "TEN-SIM";
inline constexpr const char* kFacility = "FAC-SIM";

// The platform and the portals behind it, in memory. It admits the devices,
// writes the facility's portal events under its own device id, and keeps the
// facility's log as the cloud does: each author's events without a gap, each
// stored once with its time of record. Hubs and standbys may hand it other
// devices' events; a station only its own.
class SimCloud {
 public:
  static constexpr const char* kDeviceId = "CLOUD-SIM";

  explicit SimCloud(std::uint64_t seed);

  // The platform's key directory, as every device keeps it.
  const KeyDirectory& keys() const { return keys_; }

  // Certifies the device and writes its "device.approved".
  void approve(const std::string& deviceId, const VerifyingKey& key, const std::string& role,
               const CapabilitySet& capabilities, Instant now);
  // One event written by the platform or a portal: signed, stamped, kept.
  EventEnvelope author(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                       Json payload, Instant now);

  PullResult pull(const std::string& caller, const std::map<std::string, std::int64_t>& since, int limit);
  PushResult push(const std::string& caller, const std::vector<EventEnvelope>& events, Instant now);
  IssuedBlock block(const std::string& series, std::int64_t size);

  // Every event by author, in sequence.
  const std::map<std::string, std::vector<EventEnvelope>>& log() const { return log_; }
  std::int64_t held(const std::string& author) const;
  bool holds(const std::string& eventId) const { return index_.contains(eventId); }
  std::int64_t eventCount() const { return static_cast<std::int64_t>(index_.size()); }
  CapabilitySet capabilitiesOf(const std::string& deviceId) const;

 private:
  struct Member {
    std::string role;
    CapabilitySet capabilities;
    Json certificate;
    std::string publicKey;
  };

  void store(const EventEnvelope& e, const std::string& serverTime);

  SigningKey signer_;
  KeyDirectory keys_;
  UlidGenerator ids_;
  Instant now_{};
  std::map<std::string, Member> members_;
  std::map<std::string, std::vector<EventEnvelope>> log_;
  std::map<std::string, std::string, std::less<>> index_;  // event id to author
  std::int64_t seq_ = 0;
  std::map<std::string, std::int64_t> nextNumber_;
};

}  // namespace morvanta::sim
