// The host's sync pass against the devcloud on loopback, with the test's
// front standing in for a cloud that answers badly or slowly.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "host/engine_host.h"
#include "host_fixture.h"
#include "staff_events.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

class HostSyncTest : public test::HostTest {
 protected:
  // Pulls answer with a page that cannot be read; pushes go to the devcloud.
  void breakPulls() {
    answers_["/events"] = [this](const devcloud::HttpRequest& request) {
      if (request.method() != boost::beast::http::verb::get) return cloud_.handle(request);
      return test::jsonAnswer({{"events", 5}});
    };
  }

  static void appendPing(EngineHost& host) {
    NewEvent ping;
    ping.eventType = "sim.ping";
    ping.aggregateType = "sim";
    ping.aggregateId = "test";
    ping.payload = Json{{"at", "2026-03-07T10:00:00.000Z"}};
    host.services().events->append({ping}, Actor::system());
  }

  test::Portal portal;
};

TEST_F(HostSyncTest, AFailedPassKeepsTheLastResultAndStillRefreshesTheScreens) {
  std::unique_ptr<EngineHost> host = approvedHost();
  int notified = 0;
  host->listen([&] { ++notified; });
  ASSERT_EQ(host->services().sync->targets().size(), 1u);
  EXPECT_EQ(host->services().sync->targets().front()->tier(), SyncTier::cloud);

  // Nothing has completed yet: no result, and the reason is kept.
  breakPulls();
  portal.send(*host->services().events, "facility.settings_changed", {{"settings", {{"pin_length", 6}}}}, "facility");
  appendPing(*host);
  const std::int64_t written = host->services().events->count();
  EXPECT_EQ(run(host->syncNow()), std::nullopt);
  EXPECT_FALSE(host->lastPass());
  ASSERT_TRUE(host->lastError());
  EXPECT_TRUE(host->lastError()->starts_with("Sync failed: ")) << *host->lastError();
  EXPECT_NE(host->lastError()->find("; "), std::string::npos);
  // The facility and the sync state were read again all the same.
  EXPECT_EQ(host->pinLength(), 6);
  EXPECT_EQ(host->eventCount(), written);
  ASSERT_TRUE(host->staleness());
  EXPECT_FALSE(host->staleness()->lastSync);
  EXPECT_GT(notified, 0);

  // A completed pass clears the sentence, and the outbox is empty after it.
  answers_.clear();
  appendPing(*host);
  std::optional<SyncPassResult> done = run(host->syncNow());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, SyncOutcome::success);
  EXPECT_EQ(done->tier, SyncTier::cloud);
  EXPECT_GT(done->pushed, 0);
  EXPECT_FALSE(host->lastError());
  EXPECT_EQ(host->outboxDepth(), 0);
  EXPECT_FALSE(host->oldestPendingAt());
  EXPECT_EQ(host->staleness()->level, StalenessLevel::green);
  EXPECT_EQ(host->staleness()->tier, SyncTier::cloud);

  // A later failure answers with that pass and keeps it.
  breakPulls();
  appendPing(*host);
  std::optional<SyncPassResult> after = run(host->syncNow());
  ASSERT_TRUE(after);
  EXPECT_EQ(std::tie(after->outcome, after->pushed, after->pulled), std::tie(done->outcome, done->pushed, done->pulled));
  EXPECT_EQ(host->lastPass()->pushed, done->pushed);
  EXPECT_TRUE(host->lastError()->starts_with("Sync failed: "));
}

TEST_F(HostSyncTest, APassThatEndsWellNumbersTheProvisionalReceipts) {
  std::unique_ptr<EngineHost> host = approvedHost();
  provisionalReceipt(*host);

  // A pass that fails leaves it provisional, block or not.
  breakPulls();
  run(host->syncNow());
  ASSERT_TRUE(host->lastError());
  EXPECT_TRUE(host->services().billing->receipt("RC-1")->provisional);

  answers_.clear();
  ASSERT_TRUE(run(host->syncNow()));
  ASSERT_FALSE(host->lastError());
  Receipt numbered = *host->services().billing->receipt("RC-1");
  EXPECT_FALSE(numbered.provisional);
  EXPECT_EQ(numbered.provisionalNumber, "PROV-000001-0001");
  EXPECT_TRUE(numbered.receiptNumber.ends_with("-R-000500")) << numbered.receiptNumber;
  // Written as the system when nobody is signed in.
  EXPECT_EQ(host->services().events->byAggregate("receipt", "RC-1").back().actorUserId(), "system");
}

TEST_F(HostSyncTest, APassWithARejectedPushStillNumbersTheProvisionalReceipts) {
  std::unique_ptr<EngineHost> host = approvedHost();
  provisionalReceipt(*host);
  // The cloud refuses the first event of the push for good and takes nothing.
  answers_["/events"] = [this](const devcloud::HttpRequest& request) {
    if (request.method() != boost::beast::http::verb::post) return cloud_.handle(request);
    const Json pushed = parseJson(request.body());
    return test::jsonAnswer({{"accepted", Json::array()},
                             {"rejected", {{{"event_id", pushed["events"][0]["event_id"]}, {"error", "bad_signature"}}}},
                             {"watermarks", Json::object()}});
  };
  std::optional<SyncPassResult> pass = run(host->syncNow());
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->outcome, SyncOutcome::partial);
  EXPECT_FALSE(host->services().billing->receipt("RC-1")->provisional);
  EXPECT_TRUE(host->services().billing->missingNumbers().clean());
}

TEST_F(HostSyncTest, AClosedEngineDoesNotSync) {
  std::unique_ptr<EngineHost> host = approvedHost();
  run(host->onLocked());
  const int pulls = requestsTo("/events");
  EXPECT_EQ(run(host->syncNow()), std::nullopt);
  EXPECT_EQ(requestsTo("/events"), pulls);
  EXPECT_EQ(host->services().sync.get(), nullptr);
  EXPECT_FALSE(host->lastError());
}

TEST_F(HostSyncTest, AClosingDuringAPassLetsThePassFinishOnWhatItStartedWith) {
  std::unique_ptr<EngineHost> host = approvedHost();
  appendPing(*host);
  delays_[{"/events", "GET"}] = 300ms;
  std::optional<std::optional<SyncPassResult>> result;
  auto scenario = [&]() -> Task<void> {
    boost::asio::co_spawn(io_, [&]() -> Task<void> { result = co_await host->syncNow(); }, boost::asio::detached);
    co_await pause(100ms);  // the push is done, the pull is held back
    co_await host->onLocked();
    while (!result) {
      co_await pause(10ms);
    }
  };
  run(scenario());
  EXPECT_FALSE(host->isOpen());
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->outcome, SyncOutcome::success);

  // What the pass wrote is in the file: the next opening finds it.
  ASSERT_TRUE(run(host->openIfAllowed()));
  EXPECT_EQ(host->recentSyncLog().size(), 1u);
  EXPECT_EQ(host->outboxDepth(), 0);
}

}  // namespace
}  // namespace morvanta
