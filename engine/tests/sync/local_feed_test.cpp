/*
 * Checks LocalFeed from both sides against an event store: feed answers a caller's pull, and
 * accept decides a caller's push. Events get into the store as if received from the station, the
 * cloud or a peer, or by the hub appending its own, and the tests then compare pages, cursors,
 * stamps, outbox rows and watermarks. A pull goes on from the cursors the caller sends, while a
 * push is judged against the watermark of its author, so the events stored beforehand decide each
 * result. The last test needs no store and checks the JSON bodies and the parsing of the since and
 * limit values.
 */
#include "sync/local_feed.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "sync_support.h"

namespace morvanta {
namespace {

using C = Capability;
using test::Author;

std::vector<std::string> idsOf(const std::vector<EventEnvelope>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.eventId());
  return out;
}

class LocalFeedTest : public ::testing::Test {
 protected:
  // Each approval is itself a cloud event in the store, so two exist before a test body runs.
  // Pulls that pass 99 for the cloud device start beyond them; a pull with no cursors gets them in
  // its page.
  LocalFeedTest() : feed(*f.engine.db, *f.engine.store, f.engine.clock, "FAC-1", test::kCloudDevice, true) {
    f.approve(station);
    f.approve(other);
  }

  // What the hub holds of another device, as if received from it.
  void holds(const std::vector<EventEnvelope>& events) { f.engine.store->receive(events, true, "station"); }
  // The fallback text keeps an event that was never queued apart from one queued with some status,
  // so a failed comparison shows which it was.
  std::string outboxStatus(const std::string& id) {
    Statement s = f.engine.db->prepareOnce("SELECT status FROM outbox WHERE event_id = ?");
    s.bind(1, id);
    return s.step() ? s.text(0) : "(no row)";
  }
  // Gives nullopt both for an event that is not stored and for one stored without a time.
  // Comparing with an exact time therefore also proves that the row exists.
  std::optional<std::string> storedTime(const std::string& id) {
    Statement s = f.engine.db->prepareOnce("SELECT server_time FROM events WHERE event_id = ?");
    s.bind(1, id);
    return s.step() ? s.optText(0) : std::nullopt;
  }

  // Must stay declared above feed, which is constructed from this fixture's database, store and
  // clock; members are built in declaration order, whatever the constructor's list says.
  test::SyncFixture f;
  Author station{"ST-S"};
  Author other{"ST-T"};
  LocalFeed feed;
};

TEST_F(LocalFeedTest, FeedStopsAtTheLimitWithACursorForWhatItServed) {
  holds({station.next("patient.registered"), station.next("patient.updated")});
  // With a limit of 1, only the first of the two held events fits, although the caller may see
  // both.
  PullResult page = feed.feed({{test::kCloudDevice, 99}}, "ST-X", {C::reception}, 1);
  EXPECT_EQ(idsOf(page.events), (std::vector<std::string>{"ST-S-E1"}));
  EXPECT_TRUE(page.more);
  // The cursor stands at the last event served, 1, and not at 2, the last one held. A cursor of 2
  // would make the next pull skip ST-S-E2.
  EXPECT_EQ(page.cursors, (std::map<std::string, std::int64_t>{{"ST-S", 1}}));
  EXPECT_EQ(page.certificates.size(), 1u);
  EXPECT_EQ(page.certificates.at("ST-S").deviceId(), "ST-S");
  // Watermarks report what the hub holds, independent of the page: 2 for the station even though 1
  // was served. The hub has written nothing itself yet and still appears, with 0.
  EXPECT_EQ(page.watermarks.at("ST-S"), 2);
  EXPECT_EQ(page.watermarks.at("HUB"), 0);

  // Sending the returned cursor back resumes after sequence 1, and with nothing left behind the
  // page, more turns false.
  page = feed.feed({{test::kCloudDevice, 99}, {"ST-S", 1}}, "ST-X", {C::reception}, 200);
  EXPECT_EQ(idsOf(page.events), (std::vector<std::string>{"ST-S-E2"}));
  EXPECT_FALSE(page.more);
}

TEST_F(LocalFeedTest, InvisibleRowsMoveTheCursorOnly) {
  holds({station.next("stock.received"), station.next("stock.moved"), station.next("stock.counted"),
         station.next("lab.requested")});
  // The three stock events are not for a lab caller, but the cursor still passes them to 4. If it
  // stayed behind, the caller would have the same hidden rows scanned on every pull.
  PullResult page = feed.feed({{test::kCloudDevice, 99}}, "ST-X", {C::lab}, 200);
  EXPECT_EQ(idsOf(page.events), (std::vector<std::string>{"ST-S-E4"}));
  EXPECT_EQ(page.cursors.at("ST-S"), 4);

  // Hidden rows do not use up the limit: with room for one event, the page still gets past
  // sequences 1 to 3 and serves the fourth.
  page = feed.feed({{test::kCloudDevice, 99}}, "ST-X", {C::lab}, 1);
  EXPECT_EQ(idsOf(page.events), (std::vector<std::string>{"ST-S-E4"}));
  // Even a page without events moves the cursor, from nothing to 4. Certificates come only with
  // the authors of served events, so this page has none.
  page = feed.feed({{test::kCloudDevice, 99}}, "ST-X", {C::finance}, 200);
  EXPECT_TRUE(page.events.empty());
  EXPECT_EQ(page.cursors.at("ST-S"), 4);
  EXPECT_TRUE(page.certificates.empty());
}

// A caller whose approval the hub has not folded yet is known by none of its
// capabilities: its cursor must not leap over what it may turn out to hold,
// or the events it should have are lost to it for good.
TEST_F(LocalFeedTest, ACallerOfUnknownCapabilitiesIsServedUpToTheFirstWithheldEventAndNoFurther) {
  holds({station.next("catalog.drug_upserted"), station.next("patient.registered"),
         station.next("catalog.drug_upserted")});
  // With no capabilities known, the catalogue event at 1 is served and the patient event at 2 is
  // withheld, so the page ends there. The catalogue event at 3 is held back too: serving it would
  // need a cursor beyond 2.
  PullResult page = feed.feed({{test::kCloudDevice, 99}}, "ST-X", CapabilitySet::none(), 200);
  EXPECT_EQ(idsOf(page.events), (std::vector<std::string>{"ST-S-E1"}));
  EXPECT_EQ(page.cursors.at("ST-S"), 1);

  // Once the capabilities are known, the same cursor of 1 yields both the event withheld before
  // and the one behind it. That holds only because the earlier cursor did not move past 1.
  page = feed.feed({{test::kCloudDevice, 99}, {"ST-S", 1}}, "ST-X", {C::reception}, 200);
  EXPECT_EQ(idsOf(page.events), (std::vector<std::string>{"ST-S-E2", "ST-S-E3"}));
  EXPECT_EQ(page.cursors.at("ST-S"), 3);
}

TEST_F(LocalFeedTest, CallersOwnEventsAndHiddenSlicesAreNeverServed) {
  holds({station.next("patient.registered"), station.next("sim.tick"), station.next("unlisted.thing")});
  holds({other.next("catalog.drug_upserted"), other.next("patient.registered")});
  // The empty map starts each device from its beginning, so the expected three events are the two
  // approvals made in the fixture and ST-T-E1. The patient event of ST-T is withheld for lack of
  // capabilities.
  PullResult page = feed.feed({}, "ST-S", CapabilitySet::none(), 200);
  std::vector<std::string> ids = idsOf(page.events);
  // Facility-wide only: the cloud's approvals, then T's catalogue event.
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.back(), "ST-T-E1");
  // The caller's own device gets no cursor at all, and the cloud device gets no certificate entry
  // although its events are in the page.
  EXPECT_FALSE(page.cursors.contains("ST-S"));
  EXPECT_FALSE(page.certificates.contains(test::kCloudDevice));

  // For a caller with known capabilities, sim.tick is served but unlisted.thing is not, and the
  // cursor goes over it to 3. This differs from the caller without capabilities, whose cursor
  // stops at a withheld event.
  page = feed.feed({{test::kCloudDevice, 99}}, "ST-T", {C::reception}, 200);
  EXPECT_EQ(idsOf(page.events), (std::vector<std::string>{"ST-S-E1", "ST-S-E2"}));
  EXPECT_EQ(page.cursors.at("ST-S"), 3);
}

TEST_F(LocalFeedTest, TheHubStampsItsOwnEventsWhenFirstServed) {
  EventEnvelope own = f.engine.store->append({test::newEvent("patient.registered", "P-1")}, Actor::system())[0];
  // Moving the clock between append and pull tells the two moments apart: the fixture's time of
  // 05:06:07.080 plus 30 seconds gives the 05:06:37.080 expected below, the time of serving and
  // not of writing.
  f.engine.clock.advance(std::chrono::seconds(30));
  PullResult page = feed.feed({{test::kCloudDevice, 99}}, "ST-S", {C::reception}, 200);
  ASSERT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.events[0].serverTime(), "2026-03-04T05:06:37.080Z");
  // The stamp is also written to the store, so the page and the hub's own row agree on one time.
  EXPECT_EQ(storedTime(own.eventId()), "2026-03-04T05:06:37.080Z");
  // The signature must still verify with the stamp in place, since the time is added after the
  // event was signed.
  EXPECT_TRUE(page.events[0].verify(f.engine.store->device().key.verifyingKey()));

  // A device that only relays serves its events as they are.
  f.engine.db->exec("UPDATE events SET server_time = NULL");
  // The stored time was cleared just before, so a null here shows that nothing stamped the event
  // again, not merely that an old value was left alone.
  feed.setActingHub(false);
  page = feed.feed({{test::kCloudDevice, 99}}, "ST-S", {C::reception}, 200);
  EXPECT_EQ(page.events[0].serverTime(), std::nullopt);
}

TEST_F(LocalFeedTest, PushAcceptsTheNextInSequenceAndStopsAtAGap) {
  std::vector<EventEnvelope> held;
  // Six events received in sequence put the watermark at 6, which makes 7 the next number accept
  // can take.
  for (int i = 0; i < 6; ++i) held.push_back(station.next("patient.updated"));
  holds(held);
  EventEnvelope e7 = station.event(7, "patient.updated");
  EventEnvelope e8 = station.event(8, "patient.updated");
  EventEnvelope e10 = station.event(10, "patient.updated");
  EventEnvelope e11 = station.event(11, "patient.updated");

  // Sent out of order, decided in sequence order.
  PushResult result = feed.accept({e10, e8, e11, e7}, "ST-S");
  // In sequence order, 7 follows the watermark of 6 and 8 follows 7. Then 10 arrives where 9 is
  // due, and 11 is refused as well: it follows 10, but 10 was not stored.
  ASSERT_EQ(result.accepted.size(), 2u);
  EXPECT_EQ(result.accepted[0], (std::pair<std::string, std::string>{"ST-S-E7", "2026-03-04T05:06:07.080Z"}));
  EXPECT_EQ(result.accepted[1].first, "ST-S-E8");
  EXPECT_EQ(result.rejected, (std::vector<std::pair<std::string, std::string>>{{"ST-S-E10", "sequence_gap"},
                                                                                 {"ST-S-E11", "sequence_gap"}}));
  // The watermark ends at the last accepted event, which tells the station to go on from 9.
  EXPECT_EQ(result.watermarks.at("ST-S"), 8);
  EXPECT_EQ(storedTime("ST-S-E7"), "2026-03-04T05:06:07.080Z");
  EXPECT_EQ(outboxStatus("ST-S-E7"), "pending");
  EXPECT_EQ(outboxStatus("ST-S-E8"), "pending");

  // The station missed the answer and pushes again: the same times, stored once.
  f.engine.clock.advance(std::chrono::minutes(1));
  // The clock is now a minute later, so equal answers prove that the times come from the stored
  // rows. The count stays at the six held events plus two.
  PushResult again = feed.accept({e7, e8}, "ST-S");
  EXPECT_EQ(again.accepted, result.accepted);
  EXPECT_EQ(f.engine.scalar("SELECT COUNT(*) FROM events WHERE device_id = 'ST-S'"), 8);
}

// A standby that acted as hub took two of the station's events and gave the
// role up before relaying them; this hub pulled them from it as a peer, which
// moves no watermark. When the station pushes them again with what follows,
// they count as its own: nothing after them is a gap, and the hub queues them
// for the cloud, which nobody else will send them to.
TEST_F(LocalFeedTest, EventsHeldFromAPeerCountWhenTheirAuthorPushesThem) {
  holds({station.next("patient.registered")});
  const EventEnvelope e2 = station.event(2, "patient.updated");
  const EventEnvelope e3 = station.event(3, "patient.updated");
  // With false as its second argument, receive stores the events but leaves the watermark at 1, as
  // the next check confirms. The hub thus holds sequences 2 and 3 beyond its own watermark.
  f.engine.store->receive({e2, e3}, false, "peer");
  ASSERT_EQ(f.engine.store->watermark("ST-S"), 1);

  const EventEnvelope e4 = station.event(4, "patient.updated");
  // Events 2 and 3 are already stored, yet they have to move the watermark from 1 to 3. Otherwise
  // 4 would be refused as a gap.
  PushResult result = feed.accept({e2, e3, e4}, "ST-S");
  EXPECT_TRUE(result.rejected.empty());
  ASSERT_EQ(result.accepted.size(), 3u);
  EXPECT_EQ(result.watermarks.at("ST-S"), 4);
  for (const char* id : {"ST-S-E2", "ST-S-E3", "ST-S-E4"}) EXPECT_EQ(outboxStatus(id), "pending") << id;
  EXPECT_EQ(f.engine.scalar("SELECT COUNT(*) FROM events WHERE device_id = 'ST-S'"), 4);

  // One already relayed keeps its row as it stands.
  f.engine.db->exec("UPDATE outbox SET status = 'synced', synced_tier = 'cloud' WHERE event_id = 'ST-S-E2'");
  // A repeated push must not set the synced row back to pending, or the event would be queued for
  // the cloud a second time.
  feed.accept({e2, e3, e4}, "ST-S");
  EXPECT_EQ(outboxStatus("ST-S-E2"), "synced");
}

TEST_F(LocalFeedTest, APushCarryingAnotherTimeThanTheCloudsMakesARestamp) {
  // The hub has the station's event from the cloud, timed there; the station
  // holds the time an earlier hub gave it before that hub lost the role.
  auto timed = [&](const std::string& time) {
    // The time is written into the JSON after signing. Two copies of one event can therefore
    // differ in time alone and both carry a good signature.
    Json json = station.event(1, "patient.updated").toJson();
    json["server_time"] = time;
    return EventEnvelope::fromJson(json);
  };
  f.engine.store->receive({timed("2026-03-04T05:00:02.000Z")}, true, "cloud");
  // The cloud's time, 05:00:02, wins over the pushed 05:00:01: the answer carries it, and the
  // restamp records it under the event's ID.
  PushResult result = feed.accept({timed("2026-03-04T05:00:01.000Z")}, "ST-S");
  ASSERT_EQ(result.accepted.size(), 1u);
  EXPECT_EQ(result.accepted[0].second, "2026-03-04T05:00:02.000Z");
  EXPECT_EQ(f.engine.store->restamps(), (std::map<std::string, std::string>{{"ST-S-E1", "2026-03-04T05:00:02.000Z"}}));

  // A copy that agrees, or an event the hub timed itself, makes none.
  f.engine.db->exec("DELETE FROM restamps");
  feed.accept({timed("2026-03-04T05:00:02.000Z")}, "ST-S");
  EXPECT_TRUE(f.engine.store->restamps().empty());
  holds({station.event(2, "patient.updated")});
  // The pushed copy carries 04:00, but the held one came from the station and not from the cloud,
  // so the difference makes no restamp.
  feed.accept({[&] {
                Json json = station.event(2, "patient.updated").toJson();
                json["server_time"] = "2026-03-04T04:00:00.000Z";
                return EventEnvelope::fromJson(json);
              }()},
              "ST-S");
  EXPECT_TRUE(f.engine.store->restamps().empty());
}

TEST_F(LocalFeedTest, EveryRejectCode) {
  Author stranger("ST-U");
  Author elsewhere("ST-S", "FAC-2");
  Author standby("SB-1");
  f.approve(stranger);
  f.approve(standby, "standby");
  // The approval has to come first: this shows that a device once approved is refused as unknown
  // after it is blocked.
  f.setStatus(stranger, "blocked");
  EventEnvelope tampered = station.event(1, "visit.opened");
  Json json = tampered.toJson();
  // The payload changes while the old signature stays, so the signature no longer matches. The
  // second copy has a signature that cannot even be decoded, which must give the same reject code
  // and not an exception.
  json["payload"] = {{"changed", true}};
  Json undecodable = station.event(1, "visit.opened").toJson();
  undecodable["signature"] = "!!";

  struct Case {
    EventEnvelope event;
    std::string caller;
    std::string code;  // empty: accepted
  };
  // Callers may push only their own events: ST-T's event sent by ST-S gets unknown_device. The
  // role decides too: device.enrolled is refused from a station and accepted from the standby.
  // Sequence 2 is a gap because nothing of ST-S is stored, so 1 is due.
  const std::vector<Case> cases = {
      {elsewhere.event(1, "patient.registered"), "ST-S", "wrong_facility"},
      {other.event(1, "patient.registered"), "ST-S", "unknown_device"},
      {f.cloud.event(50, "patient.registered"), test::kCloudDevice, "unknown_device"},
      {Author("HUB").event(1, "patient.registered"), "HUB", "unknown_device"},
      {Author("ST-NEW").event(1, "patient.registered"), "ST-NEW", "unknown_device"},
      {stranger.event(1, "patient.registered"), "ST-U", "unknown_device"},  // blocked
      {station.event(1, "unlisted.thing"), "ST-S", "schema_unknown"},
      {station.event(1, ""), "ST-S", "schema_unknown"},
      {station.event(1, "catalog.drug_upserted"), "ST-S", "cloud_origin_only"},
      {station.event(1, "facility.settings_changed"), "ST-S", "cloud_origin_only"},
      {station.event(1, "device.approved"), "ST-S", "cloud_origin_only"},
      {station.event(1, "appointment.requested"), "ST-S", "cloud_origin_only"},
      {station.event(1, "device.enrolled"), "ST-S", "cloud_origin_only"},
      {EventEnvelope::fromJson(json), "ST-S", "bad_signature"},
      {EventEnvelope::fromJson(undecodable), "ST-S", "bad_signature"},
      {Author("ST-S", "FAC-1", "other key").event(1, "patient.registered"), "ST-S", "bad_signature"},
      {station.event(2, "patient.registered"), "ST-S", "sequence_gap"},
      {station.event(1, "staff.leave_requested"), "ST-S", ""},
      {station.event(1, "device.auth_failed"), "ST-S", ""},
      {station.event(1, "sim.tick"), "ST-S", ""},
      // A standby that admitted a device while it acted as hub.
      {standby.event(1, "device.enrolled"), "SB-1", ""},
  };
  for (const Case& c : cases) {
    PushResult result = feed.accept({c.event}, c.caller);
    if (c.code.empty()) {
      EXPECT_EQ(result.accepted.size(), 1u) << c.event.eventType();
      // Each accepted case stands alone: forget it before the next.
      f.engine.db->exec("DELETE FROM events WHERE device_id = 'ST-S'");
      // The accepted station cases share sequence 1 and the ID ST-S-E1. Row and watermark both
      // have to go, or the next case would meet an event already held.
      f.engine.db->exec("DELETE FROM watermarks WHERE device_id = 'ST-S'");
    } else {
      EXPECT_EQ(result.rejected, (std::vector<std::pair<std::string, std::string>>{{c.event.eventId(), c.code}}))
          << c.event.eventType() << " from " << c.caller;
    }
  }
  // Rejected events leave no rows. The pattern does not match SB-1, whose accepted event is still
  // stored.
  EXPECT_EQ(f.engine.scalar("SELECT COUNT(*) FROM events WHERE device_id LIKE 'ST-%'"), 0);

  // The portal's decisions and the cloud's message outcomes, in slices
  // stations write too, are the cloud's alone.
  for (const char* type : {"incident.reviewed", "incident.root_cause_recorded", "incident.action_set", "incident.noted",
                           "incident.closed", "feedback.acknowledged", "feedback.responded", "feedback.resolved",
                           "communication.held", "communication.sent", "communication.failed",
                           "communication.opted_out", "claim.submitted", "claim.remittance_recorded",
                           "claim.closed", "claim.shortfall_billed", "ledger.period_locked",
                           "billing.discount_authorised", "billing.bill_issued", "billing.package_applied"}) {
    // Sequence 1 serves for the whole list, because a refused event does not move the watermark.
    EventEnvelope e = station.event(1, type);
    EXPECT_EQ(feed.accept({e}, "ST-S").rejected,
              (std::vector<std::pair<std::string, std::string>>{{e.eventId(), "cloud_origin_only"}}))
        << type;
  }
}

TEST_F(LocalFeedTest, OnlyAHubAcceptsAndABadCertificateFailsTheRequest) {
  feed.setActingHub(false);
  // Without the hub role the whole call throws; there are no reject codes for single events.
  EXPECT_THROW(feed.accept({station.event(1, "patient.registered")}, "ST-S"), StateError);
  feed.setActingHub(true);
  f.engine.db->exec("UPDATE peers SET certificate = '{\"type\":\"lease\"}' WHERE device_id = 'ST-S'");
  // The stored text is valid JSON of the wrong type. This is a failure of the hub's own record, so
  // it is thrown and not reported as bad_signature against the event.
  EXPECT_THROW(feed.accept({station.event(1, "patient.registered")}, "ST-S"), FormatError);
}

TEST(PullAndPushBodies, JsonFormsAndQueryReading) {
  Author a("ST-A");
  PullResult pull;
  pull.events.push_back(a.event(1, "patient.registered"));
  pull.cursors = {{"ST-A", 1}};
  pull.watermarks = {{"ST-A", 1}, {"HUB", 4}};
  pull.certificates.insert_or_assign("ST-A", DeviceCertificate(a.certificate()));
  pull.restamps = {{"E-1", "2026-03-04T05:00:00.000Z"}};
  pull.more = true;
  Json body = pull.toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // Comparing vectors makes the order of the keys count as well, and it is not alphabetical, so
  // the body must keep the order in which it was filled.
  EXPECT_EQ(keys, (std::vector<std::string>{"events", "cursors", "watermarks", "certificates", "more", "restamps"}));
  EXPECT_EQ(body["events"][0], pull.events[0].toJson());
  EXPECT_EQ(body["certificates"]["ST-A"], a.certificate());
  PullResult back = PullResult::fromJson(body);
  EXPECT_EQ(idsOf(back.events), idsOf(pull.events));
  EXPECT_EQ(back.cursors, pull.cursors);
  EXPECT_EQ(back.watermarks, pull.watermarks);
  EXPECT_EQ(back.restamps, pull.restamps);
  EXPECT_TRUE(back.more);

  PushResult push;
  // E-2 stands before E-1 on purpose: the accepted list has to keep its order and not be sorted by
  // ID.
  push.accepted = {{"E-2", "2026-03-04T05:00:00.000Z"}, {"E-1", "2026-03-04T05:00:01.000Z"}};
  push.rejected = {{"E-3", "sequence_gap"}};
  push.watermarks = {{"ST-A", 2}};
  EXPECT_EQ(push.toJson(), Json::parse(R"({"accepted":[{"event_id":"E-2","server_time":"2026-03-04T05:00:00.000Z"},
      {"event_id":"E-1","server_time":"2026-03-04T05:00:01.000Z"}],
      "rejected":[{"event_id":"E-3","error":"sequence_gap"}],"watermarks":{"ST-A":2}})"));

  EXPECT_EQ(decodeSince(encodeSince({{"ST-A", 7}, {"HUB", 0}})), (std::map<std::string, std::int64_t>{{"ST-A", 7}, {"HUB", 0}}));
  EXPECT_TRUE(decodeSince("").empty());
  // Fractions are cut toward zero, here 7.9 to 7 and further down -2.5 to -2.
  EXPECT_EQ(decodeSince("eyJBIjo3Ljl9"), (std::map<std::string, std::int64_t>{{"A", 7}}));  // {"A":7.9}
  for (const char* bad : {"WzFd", "eyJBIjoieCJ9", "!!", "bm9wZQ"}) {  // [1], {"A":"x"}, not base64, not JSON
    EXPECT_THROW(decodeSince(bad), FormatError) << bad;
  }
  // Numbers past 64 bits are refused, not cut into some other sequence.
  for (const char* number : {"2.2e63", "-9.3e18", "9223372036854775808", "18446744073709551615"}) {
    // The third number is 2^63, one more than the largest signed 64-bit value, and the fourth fits
    // only an unsigned one. The largest valid value, INT64_MAX, must still pass below.
    const std::string text = std::string(R"({"cursors":{"HUB":)") + number + "}}";
    EXPECT_THROW(PullResult::fromJson(Json::parse(text)), TypeError) << number;
  }
  EXPECT_EQ(PullResult::fromJson(Json::parse(R"({"cursors":{"HUB":9223372036854775807,"A":-2.5}})")).cursors,
            (std::map<std::string, std::int64_t>{{"HUB", INT64_MAX}, {"A", -2}}));
  // 200 is both the default and the ceiling. Whole numbers are brought into 1 to 200, so -3 gives
  // 1 and 5000 gives 200, while text that is no whole number, such as 1.5, falls back to 200.
  const std::vector<std::pair<std::optional<std::string_view>, int>> limits = {
      {std::nullopt, 200}, {"", 200}, {"50", 50}, {"0", 1}, {"-3", 1}, {"5000", 200}, {"abc", 200},
      {"1.5", 200}, {"99999999999999999999", 200}, {"+7", 7}};
  for (const auto& [text, expected] : limits) EXPECT_EQ(pullLimit(text), expected) << text.value_or("(none)");
}

}  // namespace
}  // namespace morvanta
