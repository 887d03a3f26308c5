#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_sync_target.h"
#include "cloud/http_cloud_client.h"
#include "db/engine_database.h"
#include "devcloud_fixture.h"
#include "events/event_store.h"
#include "projections/projection_runner.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"

namespace morvanta::test {

inline NewEvent eventOf(const std::string& type, const std::string& aggregateId, Json payload = Json::object()) {
  NewEvent e;
  e.eventType = type;
  e.aggregateType = type.substr(0, type.find('.'));
  e.aggregateId = aggregateId;
  e.payload = std::move(payload);
  return e;
}

// One device enrolled with the devcloud and approved there: its identity,
// its own encrypted engine database with every projector, and the cloud as
// its sync target.
struct CloudDevice {
  CloudDevice(DevCloudFixture& cloud, HttpCloudClient& client, const std::string& name, const std::string& role,
              const CapabilitySet& capabilities)
      : store("", cloud.dir / ("store-" + name)), identity(DeviceIdentity::loadOrCreate(store)) {
    EnrolResult enrolled =
        runTask(cloud.io, client.enrol(identity, cloud.cloud.makePairingCode(), {}, name, "Debian 12", "0.1.0+1"));
    id = enrolled.deviceId;
    identity = identity.withDeviceId(store, id);
    cloud.cloud.approve(id, role, capabilities);
    status = runTask(cloud.io, client.status(identity, id));
    certificate.emplace(*status->certificate);
    db = EngineDatabase::open(cloud.dir / (name + ".db"), Bytes(32, 0x24));
    runner = std::make_unique<ProjectionRunner>(*db, ProjectionRunner::defaultProjectors(),
                                                [this] { return clock.correctedNow(); });
    runner->rebuild();
    events = std::make_unique<EventStore>(
        *db, DeviceContext{certificate->tenantId(), certificate->facilityId(), id, identity.signingKey()}, clock,
        *runner);
    target = std::make_unique<CloudSyncTarget>(client, identity, id);
  }

  std::vector<EventEnvelope> append(const std::string& type, int count = 1) {
    std::vector<NewEvent> batch;
    for (int i = 0; i < count; ++i) batch.push_back(eventOf(type, "A-" + std::to_string(i), {{"n", i}}));
    return events->append(batch, Actor::system());
  }

  FileSecureStore store;
  DeviceIdentity identity;
  std::string id;
  std::optional<DeviceStatus> status;
  std::optional<DeviceCertificate> certificate;
  SystemClock clock;
  std::unique_ptr<EngineDatabase> db;
  std::unique_ptr<ProjectionRunner> runner;
  std::unique_ptr<EventStore> events;
  std::unique_ptr<CloudSyncTarget> target;
};

}  // namespace morvanta::test
