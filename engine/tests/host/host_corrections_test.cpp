// The hub's housekeeping after a completed sync pass journals the discounts
// the portal authorised; a station leaves that to the hub.
#include "host/engine_host.h"
#include "host_fixture.h"
#include "staff_events.h"

namespace morvanta {
namespace {

class HostCorrectionsTest : public test::HostTest {
 protected:
  // A charge and a discount the portal authorised: journalled by no one yet.
  void portalDiscount(EventStore& device) {
    portal.send(device, "billing.charge_raised",
                {{"charge_id", "C-1"}, {"patient_id", "P-1"}, {"visit_id", "V-1"}, {"service_id", "SVC-CONS"},
                 {"price_kobo", 900000}, {"quantity", 1}, {"description", "Consultation"}},
                "C-1");
    portal.send(device, "billing.discount_applied",
                {{"discount_id", "D-1"}, {"charge_id", "C-1"}, {"amount_kobo", 600000}, {"reason", "Hardship"},
                 {"authorised_by", nullptr}},
                "D-1");
    portal.send(device, "billing.discount_authorised", {{"discount_id", "D-1"}, {"authorised_by", "U-MD"}}, "D-1");
  }
  std::int64_t journals(EngineHost& host) {
    Statement s = host.services().database->prepare(
        "SELECT COUNT(*) FROM journals WHERE source_type = 'billing.discount_applied' AND source_id = 'D-1'");
    s.step();
    return s.int64(0);
  }

  test::Portal portal;
};

TEST_F(HostCorrectionsTest, OnlyTheHubJournalsAPortalDiscountAndOnlyOnce) {
  for (const std::string role : {"station", "hub"}) {
    setEnv("MORVANTA_INSTANCE", role.c_str());  // a device of its own each
    std::unique_ptr<EngineHost> host = boot();
    approve(*host, devcloud::everyCapability(), role);
    portalDiscount(*host->services().events);
    ASSERT_TRUE(run(host->syncNow()));
    const std::int64_t expected = role == "hub" ? 1 : 0;
    EXPECT_EQ(journals(*host), expected) << role;
    ASSERT_TRUE(run(host->syncNow()));
    EXPECT_EQ(journals(*host), expected) << role << ": a second pass posts nothing more";
    EXPECT_TRUE(host->services().ledger->trialBalance().balanced());
  }
}

TEST_F(HostCorrectionsTest, AFailedPassCorrectsNothing) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  portalDiscount(*host->services().events);
  // A page that cannot be read fails the pass.
  answers_["/events"] = [this](const devcloud::HttpRequest& request) {
    if (request.method() != boost::beast::http::verb::get) return cloud_.handle(request);
    return test::jsonAnswer({{"events", 5}});
  };
  run(host->syncNow());
  ASSERT_TRUE(host->lastError());
  EXPECT_TRUE(host->lastError()->starts_with("Sync failed: ")) << *host->lastError();
  EXPECT_EQ(journals(*host), 0);
  answers_.clear();
  ASSERT_TRUE(run(host->syncNow()));
  EXPECT_EQ(journals(*host), 1);
}

}  // namespace
}  // namespace morvanta
