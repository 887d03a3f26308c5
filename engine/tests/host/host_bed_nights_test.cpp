// After a completed sync pass the hub charges the bed nights due, then writes
// the equipment down; a failed pass and a station leave both.
#include "clock/clock.h"
#include "host/engine_host.h"
#include "host_fixture.h"
#include "staff_events.h"

namespace morvanta {
namespace {

// Each test boots a host, approves it in a role, plants a stay and mostly also equipment through
// the portal helper, then runs syncNow and counts rows in the host's own database. The charges are
// thus checked by what the pass left behind, not by its return value.
class HostBedNightsTest : public test::HostTest {
 protected:
  // A stay admitted two days ago on a ward whose nights are priced.
  void stay(EventStore& device) {
    portal.send(device, "catalog.tariff_schedule_upserted",
                {{"schedule_id", "SCH-SELF"}, {"name", "Self pay"}, {"kind", "self_pay"}}, "SCH-SELF");
    portal.send(device, "catalog.service_upserted",
                {{"service_id", "SVC-BED"}, {"code", "BED"}, {"name", "Bed night"}, {"module", "ward"},
                 {"pay_before_service", false}, {"active", true}},
                "SVC-BED");
    portal.send(device, "catalog.tariff_published",
                {{"schedule_id", "SCH-SELF"}, {"service_id", "SVC-BED"}, {"price_kobo", 300000},
                 {"effective_from", "2020-01-01"}},
                "SCH-SELF/SVC-BED");
    portal.send(device, "catalog.ward_upserted",
                {{"ward_id", "W-1"}, {"code", "GW"}, {"name", "General"}, {"bed_service_id", "SVC-BED"},
                 {"beds", Json::array({{{"bed_id", "B-1"}, {"label", "GW-1"}}})}},
                "W-1");
    // 50 hours span at least two midnights whatever the time of day, and three when the admission
    // falls after 22:00. That is why the tests ask for at least 2 nights and not an exact number.
    portal.send(device, "admission.admitted",
                {{"admission_id", "A-1"}, {"patient_id", "P-1"}, {"visit_id", "V-1"}, {"ward_id", "W-1"},
                 {"bed_id", "B-1"}, {"admitted_at", formatTime(SystemClock().correctedNow() - std::chrono::hours(50))}},
                "A-1");
  }
  // An item bought and registered some 70 days ago: at least one month is due.
  void equipment(EventStore& device) {
    // The first ten characters of the formatted time are the date alone. A span of 70 days holds
    // at least one whole calendar month, whichever day the test runs on.
    const std::string day = formatTime(SystemClock().correctedNow() - std::chrono::hours(24 * 70)).substr(0, 10);
    portal.send(device, "catalog.equipment_upserted",
                {{"equipment_id", "EQ-1"}, {"tag", "GEN-1"}, {"name", "Generator"}, {"kind", "power"},
                 {"cost_kobo", 12'000'000}, {"purchased_on", day}, {"registered_on", day}},
                "EQ-1");
  }
  // Takes the first column of the first row, so the query must return a row; an aggregate without
  // GROUP BY does so even over an empty table.
  std::int64_t count(EngineHost& host, const std::string& sql) {
    Statement s = host.services().database->prepare(sql);
    s.step();
    return s.int64(0);
  }
  std::int64_t runs(EngineHost& host) {
    return count(host, "SELECT COUNT(*) FROM events WHERE event_type = 'equipment.depreciated'");
  }
  std::int64_t nights(EngineHost& host) {
    // Rows whose hub_epoch is null are left out of the count.
    Statement s = host.services().database->prepare("SELECT COUNT(*) FROM bed_nights WHERE hub_epoch IS NOT NULL");
    s.step();
    return s.int64(0);
  }

  test::Portal portal;
};

TEST_F(HostBedNightsTest, OnlyTheHubChargesBedNightsAfterACompletedPass) {
  for (const std::string role : {"station", "hub"}) {
    // Must come before boot: the instance name selects the data folder and the secure store, so
    // the hub enrols as a fresh device instead of finding the station's.
    setEnv("MORVANTA_INSTANCE", role.c_str());
    std::unique_ptr<EngineHost> host = boot();
    approve(*host, devcloud::everyCapability(), role);
    stay(*host->services().events);
    ASSERT_TRUE(run(host->syncNow()));
    EXPECT_EQ(nights(*host) >= 2, role == "hub") << role << " " << nights(*host);
  }
}

TEST_F(HostBedNightsTest, TheBedNightsComeBeforeTheDepreciation) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  stay(*host->services().events);
  equipment(*host->services().events);
  ASSERT_TRUE(run(host->syncNow()));
  // Both counts are asserted first because MAX and MIN over no rows give NULL, which would make
  // the comparison below meaningless. It then sets the last bed night against the first
  // depreciation.
  ASSERT_GE(nights(*host), 2);
  ASSERT_GE(runs(*host), 1);
  EXPECT_LT(count(*host, "SELECT MAX(device_seq) FROM events WHERE event_type = 'admission.bed_night_charged'"),
            count(*host, "SELECT MIN(device_seq) FROM events WHERE event_type = 'equipment.depreciated'"));
}

TEST_F(HostBedNightsTest, AnAccrualThatFailsOutrightStillLeavesTheMonthWrittenDown) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  stay(*host->services().events);
  equipment(*host->services().events);
  // Without its table the accrual cannot succeed, yet the pass must still return a result and the
  // depreciation must still run. The check counts depreciation events, since nights() would need
  // the dropped table.
  host->services().database->exec("DROP TABLE bed_nights");
  ASSERT_TRUE(run(host->syncNow()));
  EXPECT_GE(runs(*host), 1);
}

TEST_F(HostBedNightsTest, AFailedPassChargesNothing) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  stay(*host->services().events);
  equipment(*host->services().events);
  // The front matches the path without its query. A GET is answered with a number where the list
  // of events belongs, which fails the pass; other methods still reach the devcloud.
  answers_["/events"] = [this](const devcloud::HttpRequest& request) {
    if (request.method() != boost::beast::http::verb::get) return cloud_.handle(request);
    return test::jsonAnswer({{"events", 5}});
  };
  run(host->syncNow());
  EXPECT_EQ(nights(*host), 0);
  EXPECT_EQ(runs(*host), 0);
  // With the devcloud answering again, the same host catches up. This shows that the zeros above
  // came from the failed pass and not from a stay or equipment with nothing due.
  answers_.clear();
  ASSERT_TRUE(run(host->syncNow()));
  EXPECT_GE(nights(*host), 2);
  EXPECT_GE(runs(*host), 1);
}

}  // namespace
}  // namespace morvanta
