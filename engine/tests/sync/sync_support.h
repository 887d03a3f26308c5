#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "crypto/sha256.h"
#include "events/event_envelope.h"
#include "sync/blob_store.h"
#include "sync/peer_directory.h"

namespace morvanta::test {

// Another device of the facility: signs events of its own, numbered in turn.
struct Author {
  // Devices of the same id and key tag share a key.
  explicit Author(std::string id, std::string facility = "FAC-1", const std::string& keyTag = "")
      : deviceId(std::move(id)),
        facilityId(std::move(facility)),
        key(SigningKey::fromSeed(deviceId, sha256(std::span(reinterpret_cast<const std::uint8_t*>(
                                                                  (deviceId + "/" + keyTag).data()),
                                                              deviceId.size() + 1 + keyTag.size())))) {}

  EventEnvelope event(std::int64_t seq, const std::string& type, Json payload = Json::object(),
                      std::vector<std::string> blobRefs = {}) const {
    Json body = Json::object();
    body["event_id"] = deviceId + "-E" + std::to_string(seq);
    body["tenant_id"] = "TEN-1";
    body["facility_id"] = facilityId;
    body["device_id"] = deviceId;
    body["device_seq"] = seq;
    body["event_type"] = type;
    body["schema_version"] = 1;
    body["aggregate_type"] = "thing";
    body["aggregate_id"] = "T-" + std::to_string(seq);
    body["payload"] = std::move(payload);
    body["blob_refs"] = blobRefs;
    body["causation_id"] = nullptr;
    body["correlation_id"] = nullptr;
    body["actor_user_id"] = "system";
    body["actor_role"] = "system";
    body["device_time"] = "2026-03-04T05:00:00.000Z";
    body["device_time_corrected"] = "2026-03-04T05:00:00.000Z";
    body["idempotency_key"] = deviceId + "-K" + std::to_string(seq);
    std::string signature = EventEnvelope::sign(body, key);
    body["server_time"] = nullptr;
    body["signature"] = signature;
    body["origin_tier"] = "station";
    return EventEnvelope::fromJson(body);
  }
  EventEnvelope next(const std::string& type, Json payload = Json::object(), std::vector<std::string> refs = {}) {
    return event(++seq, type, std::move(payload), std::move(refs));
  }

  // A device certificate for the key (its platform signature is not checked here).
  Json certificate() const {
    return {{"type", "device_certificate"}, {"kid", "enrol-1"},         {"device_id", deviceId},
            {"tenant_id", "TEN-1"},          {"facility_id", facilityId}, {"public_key", key.verifyingKey().publicKeyBase64()},
            {"issued_at", "2026-01-01T00:00:00.000Z"}, {"expires_at", "2027-01-01T00:00:00.000Z"}, {"signature", "c2ln"}};
  }

  std::string deviceId;
  std::string facilityId;
  SigningKey key;
  std::int64_t seq = 0;
};

inline constexpr const char* kCloudDevice = "CLOUD";

// A device with the peer directory and blob references folded, that knows
// the facility's cloud device and can be told of approvals by it.
struct SyncFixture {
  explicit SyncFixture(std::string deviceId = "HUB") : engine(projectors(), std::move(deviceId)) {
    engine.db->putSetting(PeerDirectoryProjector::kCloudDeviceSetting, kCloudDevice, "2026-03-04T05:00:00.000Z");
    // As at opening: the projectors are current before the first event arrives.
    engine.runner->rebuild();
  }

  static std::vector<std::unique_ptr<Projector>> projectors() {
    std::vector<std::unique_ptr<Projector>> all;
    all.push_back(std::make_unique<PeerDirectoryProjector>());
    all.push_back(std::make_unique<BlobReferencesProjector>());
    return all;
  }

  // Stores the cloud's events as a pull from the cloud would.
  ReceiveOutcome fromCloud(const std::vector<EventEnvelope>& events) {
    return engine.store->receive(events, false, "cloud");
  }
  void approve(const Author& device, const std::string& role = "station") {
    fromCloud({cloud.next("device.approved", {{"device_id", device.deviceId}, {"role", role},
                                              {"certificate", device.certificate()}})});
  }
  void setStatus(const Author& device, const std::string& to) {
    fromCloud({cloud.next("device.status_changed", {{"device_id", device.deviceId}, {"to", to}})});
  }

  EngineFixture engine;
  Author cloud{kCloudDevice};
};

}  // namespace morvanta::test
