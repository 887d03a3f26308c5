// After a completed sync pass the hub numbers the provisional receipts,
// charges the bed nights, writes the equipment down and then settles the
// portal's consultations and its online payments, in that order; a failing
// step leaves the later ones to run, and a failed pass runs none.
#include "clock/clock.h"
#include "host/engine_host.h"
#include "host_fixture.h"
#include "staff_events.h"
#include "telemedicine/telemedicine_service.h"

namespace morvanta {
namespace {

// work() gives a host something to do in every step, and the tests read the result from its
// database: span() shows when a step wrote its events, settled() whether both portal payments
// became receipts.
class HostSettlementTest : public test::HostTest {
 protected:
  // One of each: a provisional receipt with numbers free for it, a stay, an
  // item of equipment, a consultation of a patient the portal verified, and
  // that patient's top-up.
  void work(EngineHost& host) {
    EventStore& device = *host.services().events;
    provisionalReceipt(host);

    // All dates are relative to the real clock, so the work is due whenever the test runs. The
    // stay began 50 hours ago and so has passed at least two midnights.
    const Instant now = SystemClock().correctedNow();
    portal.send(device, "catalog.tariff_schedule_upserted",
                {{"schedule_id", "SCH-SELF"}, {"name", "Self pay"}, {"kind", "self_pay"}}, "SCH-SELF");
    // Both services need a price in force: the bed night is charged from one tariff, and the other
    // equals the 300000 kobo already paid for the booking.
    for (const auto& [id, module] : {std::pair{"SVC-BED", "ward"}, std::pair{"SVC-TELE", "consultation"}}) {
      portal.send(device, "catalog.service_upserted",
                  {{"service_id", id}, {"code", id}, {"name", id}, {"module", module}, {"pay_before_service", false},
                   {"active", true}},
                  id);
      portal.send(device, "catalog.tariff_published",
                  {{"schedule_id", "SCH-SELF"}, {"service_id", id}, {"price_kobo", 300000},
                   {"effective_from", "2020-01-01"}},
                  std::string("SCH-SELF/") + id);
    }
    portal.send(device, "catalog.ward_upserted",
                {{"ward_id", "W-1"}, {"code", "GW"}, {"name", "General"}, {"bed_service_id", "SVC-BED"},
                 {"beds", Json::array({{{"bed_id", "B-1"}, {"label", "GW-1"}}})}},
                "W-1");
    portal.send(device, "admission.admitted",
                {{"admission_id", "A-1"}, {"patient_id", "P-0"}, {"visit_id", "V-1"}, {"ward_id", "W-1"},
                 {"bed_id", "B-1"}, {"admitted_at", formatTime(now - std::chrono::hours(50))}},
                "A-1");
    // Seventy days always contain a whole calendar month: bought on 20 January, an item is 70 days
    // old on 31 March in a common year, with all of February between. The first ten characters
    // keep the date alone.
    const std::string day = formatTime(now - std::chrono::hours(24 * 70)).substr(0, 10);
    portal.send(device, "catalog.equipment_upserted",
                {{"equipment_id", "EQ-1"}, {"tag", "GEN-1"}, {"name", "Generator"}, {"kind", "power"},
                 {"cost_kobo", 12'000'000}, {"purchased_on", day}, {"registered_on", day}},
                "EQ-1");
    // P-WEB is not registered on the host yet. The registration is written during the pass, as
    // part of the consultation step, and the top-up below belongs to the same patient.
    portal.send(device, "telemedicine.identity_verified",
                {{"account_id", "ACC-1"}, {"patient_id", "P-WEB"},
                 {"new_patient", {{"surname", "Okafor"}, {"other_names", "Ada"}, {"date_of_birth", "1990-01-01"},
                                  {"sex", "female"}, {"phone", "08030000000"}}}},
                "ACC-1");
    portal.send(device, "telemedicine.booked",
                {{"booking_id", "TB-1"}, {"patient_id", "P-WEB"}, {"doctor_user_id", "U-DOC"},
                 {"starts_at", formatTime(now)}, {"ends_at", formatTime(now)}, {"service_id", "SVC-TELE"},
                 {"price_kobo", 300000}, {"paid_kobo", 300000}, {"payment_reference", "PAY-TB-1"}},
                "TB-1");
    portal.send(device, "cash.online_payment_received",
                {{"patient_id", "P-WEB"}, {"amount_kobo", 50000}, {"payment_reference", "OPAY-1"},
                 {"purpose", "top_up"}},
                "OP-1");
  }
  // For queries that yield one row, as aggregates do. MIN and MAX over no events give NULL,
  // returned as -1 to tell a step that never ran from a real sequence number; COUNT gives 0.
  std::int64_t count(EngineHost& host, const std::string& sql) {
    Statement s = host.services().database->prepare(sql);
    s.step();
    return s.isNull(0) ? -1 : s.int64(0);
  }
  // The device sequence of the first and last event of the step.
  std::pair<std::int64_t, std::int64_t> span(EngineHost& host, const std::string& where) {
    // The condition is pasted into the SQL as it stands, so pass only text built by the test. Both
    // ends are -1 when nothing matches.
    return {count(host, "SELECT MIN(device_seq) FROM events WHERE " + where),
            count(host, "SELECT MAX(device_seq) FROM events WHERE " + where)};
  }
  std::int64_t settled(EngineHost& host) {
    // The references are those of the booking and the top-up in work(), so 2 means each was
    // settled exactly once or, read with the order test, that both steps ran.
    return count(host, "SELECT COUNT(*) FROM receipts WHERE reference IN ('PAY-TB-1', 'OPAY-1')");
  }

  test::Portal portal;
};

TEST_F(HostSettlementTest, BothSettlementsComeLastInTheHousekeepingOrder) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  work(*host);
  ASSERT_TRUE(run(host->syncNow()));
  const std::string visit = TelemedicineService::visitIdFor("TB-1");
  const std::vector<std::pair<std::int64_t, std::int64_t>> steps = {
      span(*host, "event_type = 'receipt.provisional_backfilled'"),
      span(*host, "event_type = 'admission.bed_night_charged'"),
      span(*host, "event_type = 'equipment.depreciated'"),
      span(*host, "(event_type = 'patient.registered' AND aggregate_id = 'P-WEB') OR aggregate_id = '" + visit +
                      "' OR correlation_id = '" + visit + "'"),
      span(*host, "event_type = 'receipt.issued' AND payload LIKE '%OPAY-1%'"),
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    // Stops at a step that wrote nothing; its -1 would otherwise confuse the comparison of order.
    ASSERT_GE(steps[i].first, 1);
    if (i > 0) {
      // The last event of one step must precede the first of the next, so spans 10 to 12 and 13 to
      // 15 pass while 10 to 13 and 12 to 15 fail.
      EXPECT_LT(steps[i - 1].second, steps[i].first);
    }
  }
  EXPECT_EQ(settled(*host), 2);
  EXPECT_TRUE(host->services().ledger->trialBalance().balanced());
}

TEST_F(HostSettlementTest, AFailingDepreciationLeavesBothSettlementsToRun) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  work(*host);
  // Dropped after work() and before the pass, so the depreciation step fails while the events it
  // would work from are in place.
  host->services().database->exec("DROP TABLE depreciation_runs");
  ASSERT_TRUE(run(host->syncNow()));
  EXPECT_EQ(count(*host, "SELECT COUNT(*) FROM events WHERE event_type = 'equipment.depreciated'"), 0);
  EXPECT_EQ(settled(*host), 2);
}

TEST_F(HostSettlementTest, AFailedPassOrAStationSettlesNothing) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  work(*host);
  // Only the pull is spoiled, with a number where the list of events belongs; pushes still reach
  // the devcloud. The pass therefore fails after the host could reach the cloud.
  answers_["/events"] = [this](const devcloud::HttpRequest& request) {
    if (request.method() != boost::beast::http::verb::get) return cloud_.handle(request);
    return test::jsonAnswer({{"events", 5}});
  };
  run(host->syncNow());
  ASSERT_TRUE(host->lastError());
  EXPECT_EQ(settled(*host), 0);
  answers_.clear();
  ASSERT_TRUE(run(host->syncNow()));
  // The same work is settled by the next good pass, so the failed one lost nothing.
  EXPECT_EQ(settled(*host), 2);

  // A separate instance, so the station does not open the hub's stores. It gets the same work and
  // completes its pass, which leaves its role as the reason that nothing is settled.
  setEnv("MORVANTA_INSTANCE", "station");
  std::unique_ptr<EngineHost> station = boot();
  approve(*station, devcloud::everyCapability(), "station");
  work(*station);
  ASSERT_TRUE(run(station->syncNow()));
  EXPECT_EQ(settled(*station), 0);
}

}  // namespace
}  // namespace morvanta
