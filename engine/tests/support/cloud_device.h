/*
 * Takes a device through enrolment and approval with the test cloud, so that a test starts with
 * one that can append events and sync them. The constructor does this in a fixed order, since the
 * event store needs the tenant and facility from the certificate, and the certificate comes only
 * with the status asked for after approval. Appending, the outbox and server time lookups and
 * sign-in then all work on the one database it opened.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/engine_local_auth.h"
#include "cloud/cloud_sync_target.h"
#include "control_plane/control_plane.h"
#include "cloud/http_cloud_client.h"
#include "db/engine_database.h"
#include "devcloud_fixture.h"
#include "events/event_store.h"
#include "host/engine_projectors.h"
#include "projections/projection_runner.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"

namespace morvanta::test {

inline NewEvent eventOf(const std::string& type, const std::string& aggregateId, Json payload = Json::object()) {
  NewEvent e;
  e.eventType = type;
  // "patient.registered" gives "patient"; a type without a dot is kept whole, since find then
  // returns npos.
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
    // Replaced before the status request, the event store and the sync target, which all take the
    // identity carrying the cloud's id.
    identity = identity.withDeviceId(store, id);
    cloud.cloud.approve(id, role, capabilities);
    status = runTask(cloud.io, client.status(identity, id));
    certificate.emplace(*status->certificate);
    db = EngineDatabase::open(cloud.dir / (name + ".db"), Bytes(32, 0x24));
    // The lambda holds this, so the device must stay at its address while the runner lives.
    runner = std::make_unique<ProjectionRunner>(*db, engineProjectors(),
                                                [this] { return clock.correctedNow(); });
    runner->rebuild();
    events = std::make_unique<EventStore>(
        *db, DeviceContext{certificate->tenantId(), certificate->facilityId(), id, identity.signingKey()}, clock,
        *runner);
    target = std::make_unique<CloudSyncTarget>(client, identity, id);
  }

  std::vector<EventEnvelope> append(const std::string& type, int count = 1) {
    std::vector<NewEvent> batch;
    // A count of 3 makes A-0, A-1 and A-2 with n from 0 to 2; a second call uses the same
    // aggregate ids again.
    for (int i = 0; i < count; ++i) batch.push_back(eventOf(type, "A-" + std::to_string(i), {{"n", i}}));
    return events->append(batch, Actor::system());
  }

  // "<status>/<synced tier or last error>" of the event's outbox row.
  std::string outbox(const std::string& eventId) {
    // With both columns null the whole concatenation is NULL in SQL, not the bare status.
    Statement s = db->prepareOnce(
        "SELECT status || '/' || COALESCE(synced_tier, last_error) FROM outbox WHERE event_id = ?");
    s.bind(1, eventId);
    return s.step() ? s.text(0) : "(no row)";
  }
  std::optional<std::string> serverTime(const std::string& eventId) {
    Statement s = db->prepareOnce("SELECT server_time FROM events WHERE event_id = ?");
    s.bind(1, eventId);
    return s.step() ? s.optText(0) : std::nullopt;
  }

  // Declaration order matters: identity is loaded from store, and the database outlives the runner
  // and event store built on it.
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

// A member of the facility this device holds signs in on it.
inline AuthResult signInOn(boost::asio::io_context& io, CloudDevice& device, const std::string& email,
                           const std::string& password) {
  ControlPlane plane(*device.db);
  EngineLocalAuth auth(device.clock, &plane, *device.db, *device.events);
  // Run to its end here, while plane and auth are still in scope.
  return runTask(io, auth.signIn(email, password));
}

}  // namespace morvanta::test
