// The platform's commands and capability reductions, against the devcloud
// and a real encrypted engine database.
#include <thread>

#include <gtest/gtest.h>

#include "core/json.h"
#include "engine_fixture.h"
#include "enrolment/capability_changes.h"
#include "enrolment_fixture.h"
#include "scripted_cloud.h"

namespace morvanta {
namespace {

using test::EngineFixture;
using test::newEvent;
using test::ProjectionLog;
using test::RecordingProjector;
using test::Workstation;

// Drives a workstation through the whole path of a command: queued at the devcloud, fetched by a
// poll, carried out and acknowledged. The tests then check both the device and the platform's
// record.
class Commands : public test::EnrolmentTest {
 protected:
  // Queues the command, polls, and gives its record as the platform kept it.
  devcloud::CommandRecord command(Workstation& w, std::vector<std::string> args) {
    // Puts the verb and the device id in front, so {"wipe"} becomes command, id, wipe.
    args.insert(args.begin(), {"command", *w.manager.snapshot().deviceId});
    std::string id = cloud_.admin(args);
    // The admin call's output ends in one character that is not part of the id. Left on, it would
    // keep the id from matching any record below.
    id.pop_back();
    // One poll must both carry out the command and acknowledge it, since the record is read
    // straight afterwards.
    run(w.manager.poll());
    for (const auto& record : commands(w)) {
      if (record.commandId == id) return record;
    }
    throw std::logic_error("no such command");
  }
};

TEST_F(Commands, WipeEmptiesTheStoreAndIsAcknowledged) {
  auto w = approvedWorkstation("lab");
  const auto record = command(*w, {"wipe"});
  EXPECT_EQ(w->manager.snapshot().state, EnrolmentState::destroyed);
  EXPECT_EQ(w->host.wiped, 1);
  EXPECT_FALSE(w->store.read("device.seed"));
  EXPECT_FALSE(w->store.read("db.wrapped_master_key"));
  // The acknowledgement reached the platform although the device's seed and wrapped key are gone
  // from the store by the end.
  EXPECT_TRUE(record.ackedAt);
  EXPECT_EQ(record.result, "done");
  EXPECT_FALSE(record.detail);
}

TEST_F(Commands, NothingIsAcknowledgedOnceTheDeviceIsRetired) {
  auto w = approvedWorkstation("lab");
  const std::string id = *w->manager.snapshot().deviceId;
  cloud_.cloud.queueCommand(id, "rotate_lease");
  cloud_.cloud.queueCommand(id, "wipe");
  cloud_.admin({"retire", id});
  // Retirement alone destroys the device during this poll, before the lease command is
  // acknowledged. The host is wiped once, not a second time for the queued wipe.
  EXPECT_EQ(run(w->manager.poll()).state, EnrolmentState::destroyed);
  const auto records = commands(*w);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].ackedAt);  // rotate_lease
  EXPECT_EQ(records[1].result, "done");  // wipe, although the store is already empty
  EXPECT_EQ(w->host.wiped, 1);
}

TEST_F(Commands, PurgeOfCapabilitiesNotHeldOrUnknown) {
  auto w = approvedWorkstation("lab,pharmacy");
  // Neither capability is held, so there is nothing to take away: the command succeeds without the
  // host being asked to reduce anything.
  auto record = command(*w, {"purge_slices", "--capabilities", "finance,admin"});
  EXPECT_EQ(record.result, "done");
  EXPECT_TRUE(w->host.reduced.empty());

  // Naming one unknown capability fails the whole command. The lab capability beside it is held,
  // yet it is kept as well.
  const std::string unknown = cloud_.cloud.queueCommand(*w->manager.snapshot().deviceId, "purge_slices",
                                                        Json{{"capabilities", {"lab", "xray"}}});
  run(w->manager.poll());
  record = commands(*w).back();
  EXPECT_EQ(record.commandId, unknown);
  EXPECT_EQ(record.result, "failed");
  EXPECT_TRUE(record.detail && !record.detail->empty());
  EXPECT_TRUE(w->host.reduced.empty());
  EXPECT_EQ(w->manager.snapshot().capabilities, (CapabilitySet{Capability::lab, Capability::pharmacy}));
  EXPECT_EQ(w->store.read("device.capabilities"), "lab,pharmacy");
}

TEST_F(Commands, RotateLeaseRenews) {
  auto w = approvedWorkstation("lab");
  const Json before = *w->store.readJson("device.lease");
  // Lets the clock move on between the two leases. Renewed within the same millisecond, the new
  // one could carry the same times as the old.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(command(*w, {"rotate_lease"}).result, "done");
  EXPECT_NE(*w->store.readJson("device.lease"), before);
}

// What the acknowledgement says, as the platform receives it.
TEST(CommandAcknowledgement, UnknownTypeFailsAndUndeliveredAcksAreDropped) {
  // Here the manager is driven by runCommand directly, without a poll, so the requests the
  // scripted cloud has seen can be counted and read exactly.
  test::ScriptedCloud cloud;
  auto client = cloud.client();
  test::RecordingHost host;
  EnrolmentManager manager(cloud.clock, *client, host, KeyDirectory{}, cloud.store);
  cloud.run(manager.load());
  cloud.run(manager.runCommand(DeviceCommand(Json{{"command_id", "C-1"}, {"type", "reboot"}})));
  ASSERT_EQ(cloud.seen.size(), 1u);
  EXPECT_EQ(cloud.seen[0].target(), "/api/v1/devices/DEV-1/commands/C-1/ack");
  EXPECT_EQ(parseJson(cloud.seen[0].body()), (Json{{"result", "failed"}, {"detail", "unknown command reboot"}}));
  EXPECT_EQ(manager.snapshot().state, EnrolmentState::pending);

  cloud.reply = [](const auto&) {
    return test::ScriptedCloud::respond(test::http::status::internal_server_error,
                                        R"({"error":"oops","message":"Down."})");
  };
  cloud.run(manager.runCommand(DeviceCommand(Json{{"command_id", "C-2"}, {"type", "wipe"}})));
  // The cloud answers the acknowledgement with an error, yet the wipe stands. Two requests in
  // total, one for each command, show that the failed one is not sent again within the call.
  EXPECT_EQ(manager.snapshot().state, EnrolmentState::destroyed);
  EXPECT_EQ(cloud.seen.size(), 2u);
}

// A station with laboratory and pharmacy holding another device's events.
class Reduction : public Commands {
 protected:
  // The workstation comes first because the engine must be opened under its device id; that id is
  // what separates the device's own events from those of OTHER. Afterwards the device holds five
  // events: four received from OTHER and one lab request of its own.
  void SetUp() override {
    w = approvedWorkstation("lab,pharmacy");
    std::vector<std::unique_ptr<Projector>> projectors;
    projectors.push_back(std::make_unique<RecordingProjector>("rows", 1, false, log));
    device = std::make_unique<EngineFixture>(std::move(projectors), *w->manager.snapshot().deviceId);
    other = std::make_unique<EngineFixture>(std::vector<std::unique_ptr<Projector>>{}, "OTHER");
    device->runner->rebuild();
    other->runner->rebuild();
    std::vector<EventEnvelope> foreign;
    for (const char* type : {"lab.result_recorded", "lab.specimen_taken", "patient.registered", "stock.received"}) {
      foreign.push_back(other->store->append({newEvent(type, "P-1")}, Actor::system())[0]);
    }
    device->store->receive(foreign, true, "hub");
    device->store->append({newEvent("lab.request_made", "P-1")}, Actor::system());
    // The flag and the capabilities are read when the purge runs and not here, so a test can set
    // actingHub at any time before its command.
    w->host.purge = [this](const CapabilitySet& removed) {
      CapabilityChanges::applyReduction(*device->store, actingHub, w->manager.snapshot().capabilities, removed);
    };
  }

  // Counts projected rows through their events, by the part of the type before the dot. A row
  // whose event is gone drops out of the join, so this cannot show a row left behind.
  std::int64_t rowsOf(const std::string& slice) {
    return device->scalar("SELECT COUNT(*) FROM seen_rows JOIN events USING (event_id) WHERE event_type LIKE '" +
                          slice + ".%'");
  }

  ProjectionLog log;
  std::unique_ptr<Workstation> w;
  std::unique_ptr<EngineFixture> device, other;
  bool actingHub = false;
};

TEST_F(Reduction, RemovesForeignEventsAndTheirRowsAndRecordsIt) {
  // Two laboratory events came from OTHER and the third is the device's own request.
  EXPECT_EQ(rowsOf("lab"), 3);
  const auto record = command(*w, {"purge_slices", "--capabilities", "pharmacy,finance"});
  EXPECT_EQ(record.result, "done");
  ASSERT_EQ(w->host.reduced.size(), 1u);
  // Finance was never held, so the host is told of pharmacy alone.
  EXPECT_EQ(w->host.reduced[0], CapabilitySet{Capability::pharmacy});
  EXPECT_EQ(w->store.read("device.capabilities"), "lab");

  // Stock goes; laboratory and patient stay for a laboratory device, and the
  // device's own events stay whatever their slice.
  EXPECT_EQ(device->scalar("SELECT COUNT(*) FROM events WHERE event_type = 'stock.received'"), 0);
  EXPECT_EQ(rowsOf("stock"), 0);
  // Compares the plain totals without a join, which would reveal a row that had outlived its
  // event. The acknowledgement event has a row as well.
  EXPECT_EQ(device->scalar("SELECT COUNT(*) FROM seen_rows"), device->scalar("SELECT COUNT(*) FROM events"));
  Statement ack = device->db->prepare(
      "SELECT payload, actor_user_id, aggregate_type FROM events WHERE event_type = 'device.purge_acknowledged'");
  ASSERT_TRUE(ack.step());
  // One row was removed, for stock.received, the only foreign event the remaining lab capability
  // does not cover. The hash is that of the set left after the reduction.
  EXPECT_EQ(parseJson(ack.text(0)),
            (Json{{"removed_capabilities", {"pharmacy"}},
                  {"capability_hash_after", CapabilitySet{Capability::lab}.hash()},
                  {"rows_removed", 1}}));
  EXPECT_EQ(ack.text(1), "system");
  EXPECT_EQ(ack.text(2), "device");

  // A new approval without any capability takes the laboratory's foreign
  // events and their rows, and the patients' too.
  EXPECT_EQ(approve(*w, "").state, EnrolmentState::approved);
  EXPECT_EQ(w->host.reduced.back(), CapabilitySet{Capability::lab});
  EXPECT_EQ(device->scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'lab.%' AND device_id = 'OTHER'"), 0);
  EXPECT_EQ(rowsOf("lab"), 1);  // the device's own request
  // No device filter is needed: the only patient event was received from OTHER.
  EXPECT_EQ(device->scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'patient.%'"), 0);
  EXPECT_EQ(w->store.read("device.capabilities"), "");
}

TEST_F(Reduction, TheActingHubRefusesAndKeepsItsSet) {
  actingHub = true;
  // The count must come out unchanged after the refusal, so not even an acknowledgement event is
  // written.
  const std::int64_t events = device->store->count();
  auto record = command(*w, {"purge_slices", "--capabilities", "lab"});
  EXPECT_EQ(record.result, "failed");
  // The refusal's own text travels back to the platform as the detail of the failed command.
  EXPECT_EQ(record.detail, CapabilityChanges::kActingHubRefusal);
  EXPECT_EQ(device->store->count(), events);
  EXPECT_EQ(w->manager.snapshot().capabilities, (CapabilitySet{Capability::lab, Capability::pharmacy}));
  EXPECT_EQ(w->store.read("device.capabilities"), "lab,pharmacy");

  // Demoted, the same reduction is tried again and goes through.
  actingHub = false;
  EXPECT_EQ(command(*w, {"purge_slices", "--capabilities", "lab"}).result, "done");
  EXPECT_EQ(w->store.read("device.capabilities"), "pharmacy");
  EXPECT_EQ(device->scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'lab.%' AND device_id = 'OTHER'"), 0);
}

TEST_F(Reduction, LeavingEverySliceVisibleDeletesNothing) {
  const std::int64_t before = device->store->count();
  // Called directly, without a command, because only the event store matters here. The
  // capabilities listed still cover every slice once telemedicine is gone.
  const int rows = CapabilityChanges::applyReduction(
      *device->store, false,
      {Capability::reception, Capability::consulting, Capability::lab, Capability::radiology, Capability::pharmacy,
       Capability::ward, Capability::theatre, Capability::finance, Capability::admin},
      {Capability::telemedicine});
  EXPECT_EQ(rows, 0);
  // Nothing is deleted, but the reduction is still recorded, which adds one event.
  EXPECT_EQ(device->store->count(), before + 1);
}

}  // namespace
}  // namespace morvanta
