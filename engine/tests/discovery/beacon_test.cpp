/*
 * Feeds hand-built announcements to a Beacon and checks which it refuses, what it records of the
 * others and which hub it then calls current. The fixture holds the keys, hub approvals, clock and
 * io_context that its beacons share, and a test may change them between calls. An announcement is
 * built as JSON at the clock's corrected time, signed, and run through handleDatagram until that
 * task ends, so what was recorded can be checked at once without a socket. The loopback test
 * instead runs two beacons against each other over real UDP ports until both have heard something.
 */
#include "discovery/beacon.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/json.h"
#include "kept_port.h"
#include "run_task.h"
#include "test_clock.h"

namespace morvanta {
namespace {

using std::chrono::seconds;

const auto kLoopback = boost::asio::ip::address_v4::loopback();

// The other devices of the facility: who has a key on file, who may be hub.
struct Peers {
  std::map<std::string, VerifyingKey> keys;
  std::set<std::string> hubs;

  // The returned lookup holds a pointer to this Peers, so it reads the keys as they are at each
  // call, and the Peers must outlive every beacon given it.
  Beacon::KeyLookup lookup() {
    // The id is taken by value because this is a coroutine: its frame keeps a copy, where a
    // reference could dangle once the caller's string is gone.
    return [this](std::string id) -> Task<std::optional<VerifyingKey>> {
      auto it = keys.find(id);
      // Having no key is an ordinary answer and not an error: the beacon then records the sender
      // as unverified, unless something else about the announcement is refused.
      co_return it == keys.end() ? std::nullopt : std::optional<VerifyingKey>(it->second);
    };
  }
  Beacon::HubApproval approval() {
    return [this](const std::string& id) { return hubs.count(id) > 0; };
  }
};

class BeaconTest : public ::testing::Test {
 protected:
  // Sets up three kinds of sender: DEV-HUB has a key and may be hub, DEV-STATION has a key but may
  // not, and the stranger's key is left out of both. The member initialisers below have already
  // run here, so the keys exist.
  BeaconTest() {
    peers_.keys.emplace("DEV-HUB", hubKey_.verifyingKey());
    peers_.keys.emplace("DEV-STATION", stationKey_.verifyingKey());
    peers_.hubs.insert("DEV-HUB");
  }

  // Each call gives a new beacon with an empty table and no memory of earlier announcements. It is
  // not started, so it neither listens nor sends, and datagrams are handed to it directly.
  std::shared_ptr<Beacon> beacon(BeaconAddresses addresses = {}) {
    BeaconSelf self{"FAC-1", "DEV-SELF", "station", "cafe", 47443, "0.1.0+1", 0};
    return Beacon::create(io_.get_executor(), self, SigningKey::generate("DEV-SELF"), peers_.lookup(),
                          peers_.approval(), clock_, addresses);
  }

  // An announcement as a device sends it, with members changed or removed
  // (a null removes), signed with the key given.
  Bytes datagram(const SigningKey& key, Json changes = Json::object(), bool sign = true) const {
    // The default is a valid station announcement sent at the present corrected time. Two made
    // without moving the clock carry the same sent_at, so a test that wants one device heard twice
    // advances the clock in between.
    Json a = {{"type", "beacon"},       {"v", 1},          {"facility_id", "FAC-1"},
              {"device_id", key.keyId()}, {"role", "station"}, {"capability_hash", "beef"},
              {"tls_port", 47000},      {"app_version", "0.1.0+1"}, {"hub_epoch", 0},
              {"sent_at", formatTime(clock_.correctedNow())}};
    // The changes go in before signing, so the signature covers them and a refused datagram fails
    // for the changed member and not for its signature. Changes after signing need edited()
    // instead.
    for (const auto& [member, value] : changes.items()) {
      if (value.is_null()) {
        a.erase(member);
      } else {
        a[member] = value;
      }
    }
    const std::string text = dumpJson(sign ? key.signDocument(a) : a);
    return Bytes(text.begin(), text.end());
  }

  // Runs the handler to completion on io_. The fixed address given here is what must come back as
  // BeaconInfo::address; an empty result means the datagram was dropped.
  std::optional<BeaconInfo> hear(Beacon& b, Bytes bytes) {
    return test::runTask(io_, b.handleDatagram(std::move(bytes), "192.0.2.10"));
  }

  boost::asio::io_context io_;
  test::ManualClock clock_;
  Peers peers_;
  SigningKey hubKey_ = SigningKey::generate("DEV-HUB");
  SigningKey stationKey_ = SigningKey::generate("DEV-STATION");
  SigningKey strangerKey_ = SigningKey::generate("DEV-UNKNOWN");
};

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The datagram's JSON changed after signing.
Bytes edited(const Bytes& bytes, const std::function<void(Json&)>& change) {
  // The bytes must be a JSON object as datagram() makes it. The old signature stays in place while
  // the content moves on, unless the change replaces the signature itself.
  Json a = parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  change(a);
  return textBytes(dumpJson(a));
}

TEST_F(BeaconTest, DatagramsThatAreDropped) {
  // The forger bears the id DEV-HUB but has a key pair of its own, so the lookup finds a key under
  // that id and the signature does not match it.
  const SigningKey forger = SigningKey::generate("DEV-HUB");
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Each entry differs from an acceptable announcement in one respect where it can. The two
  // without a usable device id are left unsigned. The app version case comes from a sender with no
  // key on file, which shows that the form is checked even where no signature can be.
  const std::vector<Case> cases = {
      {"not JSON", textBytes("{\"type\":")},
      {"not UTF-8", textBytes("{\"type\":\"beacon\xff\"}")},
      {"not an object", textBytes("[1,2]")},
      {"another type", datagram(hubKey_, {{"type", "lease"}})},
      {"another version", datagram(hubKey_, {{"v", 2}})},
      {"a version as text", datagram(hubKey_, {{"v", "1"}})},
      {"no device id", datagram(hubKey_, {{"device_id", nullptr}}, false)},
      {"a device id not a text", datagram(hubKey_, {{"device_id", 7}}, false)},
      {"no facility", datagram(hubKey_, {{"facility_id", nullptr}})},
      {"our own beacon", datagram(SigningKey::generate("DEV-SELF"))},
      {"another facility", datagram(hubKey_, {{"facility_id", "FAC-2"}})},
      {"a bad signature", datagram(forger, {{"role", "hub"}})},
      {"signed under another kid", edited(datagram(hubKey_), [](Json& a) { a["kid"] = "DEV-X"; })},
      {"a signature of the wrong length", edited(datagram(hubKey_), [](Json& a) { a["signature"] = "AAAA"; })},
      {"a hub epoch as text", datagram(hubKey_, {{"hub_epoch", "3"}})},
      {"a port as text", datagram(hubKey_, {{"tls_port", "47443"}})},
      {"a role not a text", datagram(hubKey_, {{"role", 1}})},
      {"an app version not a text", datagram(strangerKey_, {{"app_version", 1}})},
      {"a send time that is not a time", datagram(hubKey_, {{"sent_at", "yesterday"}})},
      {"no send time", datagram(hubKey_, {{"sent_at", nullptr}})},
      {"sent 301 s ago", datagram(hubKey_, {{"sent_at", formatTime(clock_.correctedNow() - seconds(301))}})},
      {"sent 301 s ahead", datagram(hubKey_, {{"sent_at", formatTime(clock_.correctedNow() + seconds(301))}})},
      {"a station claiming hub", datagram(stationKey_, {{"role", "hub"}, {"hub_epoch", 99}})},
      {"an unknown device claiming hub", datagram(strangerKey_, {{"role", "hub"}})},
  };
  for (const Case& c : cases) {
    // A new beacon for each case, so that none is refused merely as a repeat of an earlier one
    // with the same sender and time.
    auto b = beacon();
    int heard = 0;
    b->onHeard([&](const BeaconInfo&) { ++heard; });
    EXPECT_FALSE(hear(*b, c.bytes)) << c.name;
    // A drop must leave no trace: nothing returned, nothing in the table and no call to the
    // listener.
    EXPECT_TRUE(b->table().empty()) << c.name;
    EXPECT_EQ(heard, 0) << c.name;
  }
}

TEST_F(BeaconTest, AnAnnouncementIsTakenOnceAndInOrder) {
  auto b = beacon();
  const Bytes first = datagram(hubKey_, {{"role", "hub"}});
  ASSERT_TRUE(hear(*b, first));
  EXPECT_FALSE(hear(*b, first)) << "replayed";
  const Bytes older = datagram(hubKey_, {{"role", "hub"}, {"sent_at", formatTime(clock_.correctedNow() - seconds(1))}});
  EXPECT_FALSE(hear(*b, older)) << "older than the last heard";
  clock_.advance(seconds(5));
  EXPECT_TRUE(hear(*b, datagram(hubKey_, {{"role", "hub"}})));
  // The window is the corrected time's, not the device's.
  clock_.setOffset(std::chrono::hours(-1));
  // The offset puts corrected time an hour away from device time, so a sent_at 10 s from the
  // device's clock lies far outside the 300 s window. A new beacon is used because b has already
  // heard DEV-HUB at times from before the shift.
  auto fresh = beacon();
  EXPECT_FALSE(hear(*fresh, datagram(hubKey_, {{"sent_at", formatTime(clock_.deviceNow() + seconds(10))}})));
  EXPECT_TRUE(hear(*fresh, datagram(hubKey_)));
}

TEST_F(BeaconTest, WhatIsRecorded) {
  auto b = beacon();
  std::vector<std::string> heard;
  b->onHeard([&](const BeaconInfo& i) { heard.push_back(i.deviceId); });

  auto hub = hear(*b, datagram(hubKey_, {{"role", "hub"}, {"hub_epoch", 3}, {"tls_port", 47500}}));
  ASSERT_TRUE(hub);
  EXPECT_TRUE(hub->verified);
  EXPECT_TRUE(hub->isHub());
  EXPECT_EQ(hub->hubEpoch, 3);
  EXPECT_EQ(hub->tlsPort, 47500);
  EXPECT_EQ(hub->address, "192.0.2.10");
  EXPECT_EQ(hub->heardAt, clock_.correctedNow());

  // Nothing on file for the sender: recorded, unverified; bare: a station on
  // the default port at epoch 0.
  auto bare = hear(*b, datagram(strangerKey_, {{"role", nullptr}, {"tls_port", nullptr}, {"hub_epoch", nullptr},
                                               {"capability_hash", nullptr}, {"app_version", nullptr}},
                               false));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->verified);
  EXPECT_EQ(bare->role, "station");
  EXPECT_EQ(bare->tlsPort, 47443);
  EXPECT_EQ(bare->hubEpoch, 0);

  // Just inside the window.
  auto late = hear(*b, datagram(stationKey_, {{"sent_at", formatTime(clock_.correctedNow() - seconds(299))}}));
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->verified);

  // Without this step the hub's second announcement would carry the same sent_at as its first and
  // be dropped.
  clock_.advance(seconds(5));
  ASSERT_TRUE(hear(*b, datagram(hubKey_, {{"role", "standby"}})));
  std::vector<std::string> order;
  for (const BeaconInfo& i : b->table()) order.push_back(i.deviceId + ":" + i.role);
  // The table keeps the order in which devices were first heard. DEV-HUB changes role in its old
  // place instead of moving to the end, while the listener below is called again for it, four
  // times in all.
  EXPECT_EQ(order, (std::vector<std::string>{"DEV-HUB:standby", "DEV-UNKNOWN:station", "DEV-STATION:station"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"DEV-HUB", "DEV-UNKNOWN", "DEV-STATION", "DEV-HUB"}));
}

TEST_F(BeaconTest, TheCurrentHub) {
  const SigningKey second = SigningKey::generate("DEV-HUB2");
  const SigningKey third = SigningKey::generate("DEV-HUB3");
  // All three hubs have keys and approval, so only epoch, silence and order of first hearing can
  // decide between them.
  for (const SigningKey* k : {&second, &third}) {
    peers_.keys.emplace(k->keyId(), k->verifyingKey());
    peers_.hubs.insert(k->keyId());
  }
  auto b = beacon();
  EXPECT_FALSE(b->currentHub());
  ASSERT_TRUE(hear(*b, datagram(hubKey_, {{"role", "hub"}, {"hub_epoch", 1}})));
  clock_.advance(seconds(10));
  ASSERT_TRUE(hear(*b, datagram(second, {{"role", "hub"}, {"hub_epoch", 2}})));
  EXPECT_EQ(b->currentHub()->deviceId, "DEV-HUB2");
  // 20 s since the epoch-1 hub, 10 s since the epoch-2 one.
  clock_.advance(seconds(10));
  EXPECT_EQ(b->currentHub()->deviceId, "DEV-HUB2");
  ASSERT_TRUE(hear(*b, datagram(hubKey_, {{"role", "hub"}, {"hub_epoch", 1}})));
  clock_.advance(seconds(11));  // the epoch-2 hub last heard 21 s ago
  // The higher epoch wins only while its hub is still being heard. At this point DEV-HUB2 at epoch
  // 2 has been silent for 21 s and DEV-HUB at epoch 1 for 11 s, so the lower epoch takes over.
  EXPECT_EQ(b->currentHub()->deviceId, "DEV-HUB");
  EXPECT_EQ(b->table().size(), 2u);  // kept though silent

  // Of one epoch, the one heard first since the start.
  ASSERT_TRUE(hear(*b, datagram(third, {{"role", "hub"}, {"hub_epoch", 1}})));
  clock_.advance(seconds(1));
  ASSERT_TRUE(hear(*b, datagram(hubKey_, {{"role", "hub"}, {"hub_epoch", 1}})));
  EXPECT_EQ(b->currentHub()->deviceId, "DEV-HUB");
  clock_.advance(seconds(21));
  // DEV-HUB has now been silent for 21 s and DEV-HUB3 for 22 s, so no hub is left although the
  // table still lists them.
  EXPECT_FALSE(b->currentHub());
}

TEST_F(BeaconTest, AnUnverifiedHubNeverCounts) {
  // The platform approved it, but its key is not on file.
  peers_.hubs.insert("DEV-UNKNOWN");
  // Approval alone gets the claim recorded; without it the same sender's claim is dropped.
  // Counting as the current hub also needs a verified signature, so epoch 5 does not help here.
  auto b = beacon();
  auto info = hear(*b, datagram(strangerKey_, {{"role", "hub"}, {"hub_epoch", 5}}));
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->verified);
  EXPECT_FALSE(b->currentHub());
}


TEST_F(BeaconTest, TwoBeaconsHearEachOtherOnLoopback) {
  test::ManualClock clock;  // both see one corrected time
  SystemClock systemClock;
  clock.set(systemClock.deviceNow());
  const test::KeptPort keptA(io_, test::KeptPort::Protocol::udp), keptB(io_, test::KeptPort::Protocol::udp);
  const std::uint16_t portA = keptA.port(), portB = keptB.port();
  peers_.keys.clear();
  const SigningKey keyA = SigningKey::generate("DEV-A"), keyB = SigningKey::generate("DEV-B");
  peers_.keys.emplace("DEV-A", keyA.verifyingKey());
  peers_.keys.emplace("DEV-B", keyB.verifyingKey());
  peers_.hubs.insert("DEV-A");
  // The two address sets mirror each other: the port one beacon listens on is the port the other
  // sends to.
  auto a = Beacon::create(io_.get_executor(), {"FAC-1", "DEV-A", "hub", "aa", 47501, "0.1.0+1", 4}, keyA,
                          peers_.lookup(), peers_.approval(), clock, {kLoopback, portA, kLoopback, portB});
  auto b = Beacon::create(io_.get_executor(), {"FAC-1", "DEV-B", "station", "bb", 47502, "0.1.0+1", 0}, keyB,
                          peers_.lookup(), peers_.approval(), clock, {kLoopback, portB, kLoopback, portA});
  int heard = 0;
  for (auto* beacon : {a.get(), b.get()}) {
    beacon->onHeard([&](const BeaconInfo&) {
      // Both listeners share this counter, and the second announcement heard ends the run.
      if (++heard == 2) io_.stop();
    });
  }
  // B listens before A's first announcement.
  b->start();
  a->start();
  b->announce();  // a station's next one would be 30 s away
  // Ends the run after 20 s if an announcement never arrives, so the checks below fail instead of
  // the test hanging.
  boost::asio::steady_timer guard(io_, std::chrono::seconds(20));
  guard.async_wait([&](boost::system::error_code) { io_.stop(); });
  io_.run();
  a->stop();
  b->stop();
  EXPECT_FALSE(a->running());

  ASSERT_EQ(b->table().size(), 1u);
  ASSERT_TRUE(b->currentHub());
  EXPECT_EQ(b->currentHub()->deviceId, "DEV-A");
  EXPECT_EQ(b->currentHub()->hubEpoch, 4);
  EXPECT_EQ(b->currentHub()->tlsPort, 47501);
  EXPECT_EQ(b->currentHub()->address, "127.0.0.1");
  ASSERT_EQ(a->table().size(), 1u);
  EXPECT_EQ(a->table()[0].deviceId, "DEV-B");
  EXPECT_TRUE(a->table()[0].verified);
  // B announced itself as a station, and A does not list itself, so A sees no hub although it is
  // one.
  EXPECT_FALSE(a->currentHub());
}

}  // namespace
}  // namespace morvanta
