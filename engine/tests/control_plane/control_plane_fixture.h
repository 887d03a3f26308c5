/*
 * Pairs a portal that writes events with a device that projects them, and lets tests read the
 * result through a ControlPlane on the device's database. An event goes from the portal's append,
 * through an optional server time and a signature check, to the device's receive, whose outcome
 * reports what was stored and refused.
 */
#pragma once

// Portal events fed to a device that runs only the control-plane projector.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/json.h"
#include "engine_fixture.h"
#include "control_plane/control_plane_projector.h"

namespace morvanta::test {

inline const Actor kPortalAdmin{"ADMIN-1", "admin"};

inline std::vector<std::unique_ptr<Projector>> controlPlaneOnly() {
  std::vector<std::unique_ptr<Projector>> p;
  p.push_back(std::make_unique<ControlPlaneProjector>());
  return p;
}

// The portal authors and signs events; the device receives them as sync does
// and answers through ControlPlane.
struct ControlPlaneTest : ::testing::Test {
  EngineFixture portal{{}, "PORTAL"};
  EngineFixture device{controlPlaneOnly(), "DEV-A"};
  // Refers to the device's database, so it must be declared after device: members are built in
  // this order and destroyed in reverse.
  ControlPlane cp{*device.db};

  void SetUp() override {
    portal.runner->rebuild();
    device.runner->rebuild();
  }

  ReceiveOutcome send(const std::string& type, Json payload, const std::string& aggregateId = "AGG-1",
                      std::optional<std::string> serverTime = std::nullopt, std::vector<std::string> blobs = {}) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = type.substr(0, type.find('.'));
    e.aggregateId = aggregateId;
    e.payload = payload.is_null() ? Json::object() : std::move(payload);  // {} braces make null
    e.blobRefs = std::move(blobs);
    EventEnvelope written = portal.store->append({e}, kPortalAdmin).front();
    // The server time is added after signing, and the check below must still pass, so the
    // signature does not cover it.
    if (serverTime) {
      Json j = written.toJson();
      j["server_time"] = *serverTime;
      written = EventEnvelope::fromJson(j);
    }
    EXPECT_TRUE(written.verify(deviceContext("PORTAL").key.verifyingKey()));
    return device.store->receive({written}, true, "cloud");
  }

  StaffUser userOf(const std::string& id) {
    auto u = cp.user(id);
    EXPECT_TRUE(u) << id;
    // EXPECT_TRUE does not stop the test, so an empty record stands in for a missing user.
    return u.value_or(StaffUser{});
  }
  StaffCredential credentialOf(const std::string& id) {
    auto c = cp.credentials(id);
    EXPECT_TRUE(c) << id;
    return c.value_or(StaffCredential{});
  }
  // One field of each row a list lookup returns, comma-separated, in order.
  template <typename Row, typename F>
  static std::string names(const std::vector<Row>& rows, F field) {
    std::string out;
    for (const auto& r : rows) out += (out.empty() ? "" : ",") + field(r);
    return out;
  }
  // Sorts by the first three columns, so the table needs at least three. The name goes straight
  // into the SQL.
  std::string dump(const std::string& table) {
    std::string out;
    Statement s = device.db->prepareOnce("SELECT * FROM " + table + " ORDER BY 1, 2, 3");
    while (s.step()) {
      for (int i = 0; i < s.columnCount(); ++i) out += (s.isNull(i) ? "<null>" : s.text(i)) + "|";
      out += "\n";
    }
    return out;
  }
};

}  // namespace morvanta::test
