#pragma once

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "events/event_store.h"
#include "staff_hashes.h"

namespace morvanta::test {

// The facility portal's side: staff, roles and settings written as the
// portal's signed events, handed to a device as a sync would.
class Portal {
 public:
  void send(EventStore& device, const std::string& type, Json payload, const std::string& aggregateId) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = type.substr(0, type.find('.'));
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    const EventEnvelope written = portal_.store->append({e}, Actor{"ADMIN-1", "admin"}).front();
    sent_.push_back(written);
    device.receive(sent_, true, "cloud");
  }

  // A doctor with a password and a PIN: "ada@demo.ng", "correct horse", "2468".
  void addDemoMember(EventStore& device) {
    send(device, "role.upserted", {{"role_id", "R-DOC"}, {"name", "Doctor"}, {"permissions", {"consulting.*"}}},
         "R-DOC");
    send(device, "staff.user_upserted",
         {{"user_id", "U-ADA"}, {"name", "Ada Obi"}, {"email", "ada@demo.ng"}, {"role_ids", {"R-DOC"}}}, "U-ADA");
    send(device, "staff.credentials_changed",
         {{"user_id", "U-ADA"}, {"password_hash", kDemoPasswordHash}, {"pin_hash", kDemoPinHash}}, "U-ADA");
  }

 private:
  EngineFixture portal_{{}, "PORTAL"};
  // Everything sent so far: a device that was wiped or purged takes the
  // portal's log again from the start.
  std::vector<EventEnvelope> sent_;
};

}  // namespace morvanta::test
