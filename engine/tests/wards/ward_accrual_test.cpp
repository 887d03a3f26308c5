#include <gtest/gtest.h>

#include "ward_kit.h"

namespace morvanta::test {
namespace {

using namespace std::chrono_literals;

// Gives each device the events the other wrote itself.
void exchange(WardDevice& a, WardDevice& b) {
  const std::vector<EventEnvelope> fromA = a.m.store->pendingOutbox();
  const std::vector<EventEnvelope> fromB = b.m.store->pendingOutbox();
  b.m.receive(fromA);
  a.m.receive(fromB);
}

TEST(WardTimes, NightsDueFromAdmissionToDischargeOrNow) {
  struct Case {
    std::string admitted;
    std::optional<std::string> discharged;
    std::string now;
    std::vector<std::string> nights;  // kind:night@at
  };
  const std::vector<Case> cases = {
      // 10:00 local on 1 May to 09:00 local on 3 May.
      {"2024-05-01T09:00:00.000Z", "2024-05-03T08:00:00.000Z", "2024-05-09T00:00:00.000Z",
       {"midnight:2024-05-01@2024-05-01T23:00:00.000Z", "midnight:2024-05-02@2024-05-02T23:00:00.000Z"}},
      // Still on the ward at 23:59 local on the day of admission.
      {"2024-05-01T09:00:00.000Z", std::nullopt, "2024-05-01T22:59:00.000Z", {}},
      {"2024-05-01T09:00:00.000Z", std::nullopt, "2024-05-01T23:00:00.000Z",
       {"midnight:2024-05-01@2024-05-01T23:00:00.000Z"}},
      // In and out on one local day.
      {"2024-05-01T09:00:00.000Z", "2024-05-01T15:00:00.000Z", "2024-05-09T00:00:00.000Z",
       {"short_stay:2024-05-01@2024-05-01T09:00:00.000Z"}},
      // 23:30 to 01:30 local: the midnight between, dated the day of admission.
      {"2024-05-01T22:30:00.000Z", "2024-05-02T00:30:00.000Z", "2024-05-09T00:00:00.000Z",
       {"midnight:2024-05-01@2024-05-01T23:00:00.000Z"}},
      // 00:30 to 00:45 local on the next local day.
      {"2024-05-01T23:30:00.000Z", "2024-05-01T23:45:00.000Z", "2024-05-09T00:00:00.000Z",
       {"short_stay:2024-05-02@2024-05-01T23:30:00.000Z"}},
      // A discharge at the midnight itself counts it.
      {"2024-05-01T09:00:00.000Z", "2024-05-01T23:00:00.000Z", "2024-05-09T00:00:00.000Z",
       {"midnight:2024-05-01@2024-05-01T23:00:00.000Z"}},
      {"2024-05-01T09:00:00.000Z", "2024-05-01T22:59:59.999Z", "2024-05-09T00:00:00.000Z",
       {"short_stay:2024-05-01@2024-05-01T09:00:00.000Z"}},
      // Across the end of a month.
      {"2024-02-28T12:00:00.000Z", std::nullopt, "2024-03-01T23:00:00.000Z",
       {"midnight:2024-02-28@2024-02-28T23:00:00.000Z", "midnight:2024-02-29@2024-02-29T23:00:00.000Z",
        "midnight:2024-03-01@2024-03-01T23:00:00.000Z"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const DueNight& n : nightsDue(parseTime(c.admitted),
                                       c.discharged ? std::optional<Instant>(parseTime(*c.discharged)) : std::nullopt,
                                       parseTime(c.now))) {
      got.push_back(n.kind + ":" + n.night + "@" + formatTime(n.at));
    }
    EXPECT_EQ(got, c.nights) << c.admitted << " to " << c.discharged.value_or(c.now);
  }
  EXPECT_EQ(localDate(parseTime("2024-05-01T22:59:59.999Z")), "2024-05-01");
  EXPECT_EQ(localDate(parseTime("2024-05-01T23:00:00.000Z")), "2024-05-02");
}

struct AccrualTest : ::testing::Test {
  WardDevice d;
  void SetUp() override {
    d.m.patient("P-1");
    d.m.patient("P-2");
    d.m.billing.openSession(kCashier, 0);
  }
  std::string admitP1(const std::string& time = "2024-05-01T09:00:00.000Z") {
    d.at(time);
    d.admit("P-1");
    return d.admission("P-1").admissionId;
  }
  void pay(const std::string& chargeId, std::int64_t amount = 300000) {
    d.m.billing.takePayment("P-1", kCashier, amount, "cash", std::nullopt,
                            PaymentOptions{.allocations = std::vector<Allocation>{{chargeId, amount}}});
  }
};

TEST_F(AccrualTest, OnlyTheHubChargesOnAPassAndAnyDeviceChargesOneStay) {
  const std::string id = admitP1();
  d.at("2024-05-03T08:00:00.000Z");
  const std::int64_t before = d.m.store->count();
  EXPECT_TRUE(d.wards.accrue().empty());
  EXPECT_EQ(d.m.store->count(), before);

  // One stay on request: no hub epoch, and the payload says so.
  const std::vector<EventEnvelope> events = d.wards.accrue(kCashier, id);
  EXPECT_EQ(typesOf(events), (std::vector<std::string>{"billing.charge_raised", "ledger.journal_posted",
                                                        "admission.bed_night_charged", "billing.charge_raised",
                                                        "ledger.journal_posted", "admission.bed_night_charged"}));
  const EventEnvelope& night = events[2];
  EXPECT_EQ(night.causationId(), events[0].eventId());
  EXPECT_EQ(night.correlationId(), d.admission("P-1").visitId);
  EXPECT_EQ(night.aggregateId(), id);
  EXPECT_EQ(night.payload()["hub_epoch"], nullptr);
  EXPECT_EQ(night.payload()["kind"], "midnight");
  EXPECT_EQ(night.payload()["price_kobo"], 300000);
  const std::vector<BedNight> nights = d.nights(id);
  ASSERT_EQ(nights.size(), 2u);
  EXPECT_EQ(d.m.billing.charge(nights[0].chargeId)->description, "Bed, Female Ward, night of 2024-05-01");
  EXPECT_EQ(nights[1].night, "2024-05-02");
  EXPECT_EQ(nights[1].bedId, "F-1");
  // Charged once: a second run finds both nights live.
  EXPECT_TRUE(d.wards.accrue(kCashier, id).empty());
  expectMoneyInvariants(d.m);
}

TEST_F(AccrualTest, WithoutBillingTheHubPassRefuses) {
  d.epoch = 1;
  WardService noBilling(*d.m.db, *d.m.store, d.m.numbers, d.m.controlPlane, UlidGenerator(),
                        [this] { return d.m.clock.correctedNow(); }, "DEV-A", nullptr, [] { return 1; },
                        {Capability::ward, Capability::finance});
  EXPECT_EQ(wardRefusal([&] { noBilling.accrue(); }),
            "Money is handled on a machine with billing, such as the cashier's.");
}

TEST_F(AccrualTest, AHubPassChargesEveryStayItsDueNightsWithItsEpoch) {
  const std::string first = admitP1();
  d.at("2024-05-01T12:00:00.000Z");
  d.admit("P-2", "F-2");
  d.at("2024-05-02T10:00:00.000Z");
  d.m.fromPortal("admission.discharged", d.admission("P-2").admissionId,
                 {{"admission_id", d.admission("P-2").admissionId}, {"outcome", "home"},
                  {"discharged_at", "2024-05-01T15:00:00.000Z"}});
  d.epoch = 7;
  d.wards.accrue();
  const std::vector<BedNight> one = d.nights(first), two = d.nights(d.admission("P-2").admissionId);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].hubEpoch, 7);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].kind, "short_stay");
  EXPECT_EQ(two[0].night, "2024-05-01");
  // A night billing took back is charged again at the next pass.
  d.m.billing.cancelCharge(one[0].chargeId, kCashier, "Wrong bed");
  d.wards.accrue();
  const std::vector<BedNight> again = d.nights(first);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(d.chargeStatus(again[0].chargeId), d.chargeStatus(again[1].chargeId));
  expectMoneyInvariants(d.m);
}

TEST_F(AccrualTest, TheNightIsChargedForTheBedHeldAtMidnight) {
  auto transfer = [&](const std::string& id, const std::string& at, const std::string& from, const std::string& to) {
    d.m.fromPortal("admission.transferred", id,
                   {{"admission_id", id}, {"from_ward_id", "W-F"}, {"from_bed_id", from}, {"to_ward_id", "W-F"},
                    {"to_bed_id", to}, {"reason", "Nearer the station"}, {"transferred_at", at}});
  };
  const std::string id = admitP1();
  transfer(id, "2024-05-01T20:00:00.000Z", "F-1", "F-2");  // 21:00 local
  transfer(id, "2024-05-03T00:00:00.000Z", "F-2", "F-1");  // 01:00 local
  d.at("2024-05-03T08:00:00.000Z");
  d.wards.accrue(kCashier, id);
  const std::vector<BedNight> nights = d.nights(id);
  ASSERT_EQ(nights.size(), 2u);
  EXPECT_EQ(nights[0].bedId, "F-2");
  EXPECT_EQ(nights[1].bedId, "F-2");
}

TEST_F(AccrualTest, ALateDischargeCancelsTheUnpaidNightsAfterItAndKeepsAPaidOne) {
  const std::string id = admitP1();
  d.epoch = 2;
  d.at("2024-05-04T08:00:00.000Z");
  d.wards.accrue();
  std::vector<BedNight> nights = d.nights(id);
  ASSERT_EQ(nights.size(), 3u);
  pay(nights[2].chargeId);
  // Discharged on 2 May at 09:00 local on a machine that synced late.
  d.m.fromPortal("admission.discharged", id,
                 {{"admission_id", id}, {"outcome", "home"}, {"discharged_at", "2024-05-02T08:00:00.000Z"}});
  d.wards.accrue();
  EXPECT_EQ(d.chargeStatus(nights[0].chargeId), "open");
  EXPECT_EQ(d.chargeStatus(nights[1].chargeId), "cancelled");
  EXPECT_EQ(d.cancelReason(nights[1].chargeId), "The patient had left the ward before the night of 2024-05-02");
  EXPECT_EQ(d.chargeStatus(nights[2].chargeId), "open");
  EXPECT_EQ(d.nights(id).size(), 3u);
  expectMoneyInvariants(d.m);
}

// The hub's pass reads only the stays whose live nights are not the nights
// they owe: across month ends, beside nights of stays it does not hold, and
// after a charge was cancelled and charged again.
TEST_F(AccrualTest, AHubPassLeavesAloneEveryStayChargedOnceForEachNightItOwes) {
  d.at("2024-01-29T09:00:00.000Z");
  d.admit("P-2", "F-2");
  const std::string two = d.admission("P-2").admissionId;
  d.m.fromPortal("admission.discharged", two,
                 {{"admission_id", two}, {"outcome", "home"}, {"discharged_at", "2024-02-02T08:00:00.000Z"}});
  const std::string one = admitP1("2024-02-27T09:00:00.000Z");
  for (const char* ghost : {"0-GHOST", "~GHOST"}) {
    d.m.fromPortal("admission.bed_night_charged", ghost,
                   {{"admission_id", ghost}, {"patient_id", "P-9"}, {"night", "2024-02-01"}, {"charge_id", "CH-GHOST"}});
  }
  d.epoch = 1;
  d.at("2024-03-04T08:00:00.000Z");
  d.wards.accrue();
  const auto nightsOf = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const BedNight& n : d.nights(id)) out.push_back(n.night + (d.chargeStatus(n.chargeId) == "cancelled" ? "x" : ""));
    return out;
  };
  EXPECT_EQ(nightsOf(two), (std::vector<std::string>{"2024-01-29", "2024-01-30", "2024-01-31", "2024-02-01"}));
  EXPECT_EQ(nightsOf(one), (std::vector<std::string>{"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01",
                                                      "2024-03-02", "2024-03-03"}));
  const std::int64_t charged = d.m.store->count();
  EXPECT_TRUE(d.wards.accrue().empty());
  EXPECT_EQ(d.m.store->count(), charged);

  d.m.billing.cancelCharge(d.nights(one)[2].chargeId, kCashier, "Wrong bed");
  EXPECT_EQ(typesOf(d.wards.accrue()), (std::vector<std::string>{"billing.charge_raised", "ledger.journal_posted",
                                                                  "admission.bed_night_charged"}));
  EXPECT_TRUE(d.wards.accrue().empty());
  // The next midnight adds a night to the stay still on the ward.
  d.at("2024-03-05T08:00:00.000Z");
  EXPECT_EQ(d.wards.accrue().size(), 3u);
  EXPECT_TRUE(d.wards.accrue().empty());
  EXPECT_EQ(nightsOf(one), (std::vector<std::string>{"2024-02-27", "2024-02-28", "2024-02-29x", "2024-02-29",
                                                      "2024-03-01", "2024-03-02", "2024-03-03", "2024-03-04"}));
  EXPECT_EQ(nightsOf(two).size(), 4u);
  expectMoneyInvariants(d.m);
}

TEST_F(AccrualTest, AStayWhoseTimesDoNotReadIsPassedOver) {
  d.m.fromPortal("admission.admitted", "A-BAD",
                 {{"admission_id", "A-BAD"}, {"patient_id", "P-2"}, {"ward_id", "W-F"}, {"bed_id", "F-2"},
                  {"admitted_at", "yesterday"}});
  const std::string id = admitP1();
  d.epoch = 1;
  d.at("2024-05-02T08:00:00.000Z");
  EXPECT_NO_THROW(d.wards.accrue());
  EXPECT_EQ(d.nights(id).size(), 1u);
  EXPECT_TRUE(d.nights("A-BAD").empty());
}

// Stays as other machines report them (recorded at 05:06 on 4 March 2026):
// an admission time more than a year before its recording charges nothing
// and is named among what the pass declined; a discharge the hub's clock
// has not reached is charged only up to now, on the pass and at clearance.
TEST_F(AccrualTest, NightsAreChargedOnlyFromAPlausibleAdmissionAndUpToNow) {
  struct Case {
    std::string label;
    std::string admitted;
    std::string discharged;
    std::string now;
    std::size_t nights;
  };
  const std::vector<Case> cases = {
      {"366 days before it was recorded", "2025-03-03T09:00:00.000Z", "2025-03-05T08:00:00.000Z",
       "2026-03-05T08:00:00.000Z", 0},
      {"364 days before it was recorded", "2025-03-05T09:00:00.000Z", "2025-03-07T08:00:00.000Z",
       "2026-03-05T08:00:00.000Z", 2},
      {"discharged after now", "2026-03-04T09:00:00.000Z", "2026-03-09T08:00:00.000Z", "2026-03-06T08:00:00.000Z",
       2},
  };
  d.epoch = 1;
  for (bool hubPass : {true, false}) {
    for (const Case& c : cases) {
      const std::string id = std::string(hubPass ? "A-PASS-" : "A-ONE-") + c.label.substr(0, 3);
      SCOPED_TRACE(id + ": " + c.label);
      d.m.fromPortal("admission.admitted", id,
                     {{"admission_id", id}, {"patient_id", "P-2"}, {"ward_id", "W-F"}, {"bed_id", "F-2"},
                      {"admitted_at", c.admitted}});
      d.m.fromPortal("admission.discharged", id, {{"admission_id", id}, {"discharged_at", c.discharged}});
      d.at(c.now);
      if (hubPass) {
        d.wards.accrue();
      } else {
        d.wards.accrue(kCashier, id);
      }
      EXPECT_EQ(d.nights(id).size(), c.nights);
      const bool declined = c.nights == 0;
      ASSERT_EQ(d.wards.declinedStays().size(), declined ? 1u : 0u);
      if (declined) {
        EXPECT_EQ(d.wards.declinedStays()[0].admissionId, id);
        EXPECT_EQ(d.wards.declinedStays()[0].reason,
                  "Admitted at " + c.admitted +
                      " but recorded at 2026-03-04T05:06:07.080Z, more than a year later: no nights are charged for it.");
      }
      // Nothing more until the clock passes the next midnight.
      if (hubPass) {
        EXPECT_TRUE(d.wards.accrue().empty());
      }
      d.m.db->exec("DELETE FROM admissions WHERE admission_id = '" + id + "'");
    }
  }
  expectMoneyInvariants(d.m);
}

TEST_F(AccrualTest, AWardOnlyHubChargesNothingOnItsPassButAtClearance) {
  WardDevice wardOnly("DEV-W", {Capability::ward});
  wardOnly.m.patient("P-1");
  wardOnly.admit("P-1");
  const std::string id = wardOnly.admission("P-1").admissionId;
  wardOnly.epoch = 5;
  wardOnly.at("2024-05-03T08:00:00.000Z");
  EXPECT_TRUE(wardOnly.wards.accrue().empty());
  EXPECT_TRUE(wardOnly.nights(id).empty());
  EXPECT_EQ(wardOnly.wards.accrue(kCashier, id).size(), 6u);
}

// Two hubs (the replaced one at epoch 3, its successor at epoch 4) each
// charged the night of 1 May before either heard of the other.
struct TwoHubs {
  WardDevice a{"DEV-A"};
  WardDevice b{"DEV-B"};
  std::string id;
  std::string chargeOf(WardDevice& d, std::int64_t epoch) {
    for (const BedNight& n : d.nights(id)) {
      if (n.hubEpoch == epoch) return n.chargeId;
    }
    ADD_FAILURE() << "no night of epoch " << epoch;
    return "";
  }
  void meet() {
    for (WardDevice* d : {&a, &b}) {
      d->m.patient("P-1");
      d->m.billing.openSession(kCashier, 0);
    }
    a.admit("P-1");
    id = a.admission("P-1").admissionId;
    exchange(a, b);
    a.epoch = 3;
    b.epoch = 4;
    for (WardDevice* d : {&a, &b}) {
      d->at("2024-05-02T08:00:00.000Z");
      d->wards.accrue();
    }
    exchange(a, b);
    ASSERT_EQ(b.nights(id).size(), 2u);
  }
};
struct TwoHubsTest : ::testing::Test, TwoHubs {
  void SetUp() override { meet(); }
};

TEST_F(TwoHubsTest, TheLaterHubKeepsItsChargeWhileNeitherIsPaid) {
  b.wards.accrue();
  const std::string older = chargeOf(b, 3), newer = chargeOf(b, 4);
  EXPECT_EQ(b.chargeStatus(older), "cancelled");
  EXPECT_EQ(b.cancelReason(older), "Charged twice for the night of 2024-05-01 by a hub that had been replaced");
  EXPECT_EQ(b.chargeStatus(newer), "open");
  // Settled: the next pass neither cancels nor charges.
  EXPECT_TRUE(b.wards.accrue().empty());
  expectMoneyInvariants(b.m);
}

// Both charges of the night paid, each at its own hub's till, before the
// hubs meet: whichever hub passes first, the later hub's charge stays and
// the other's money is credit, the same on both and in every order.
TEST(TwoHubsPaid, TheLaterHubsChargeStaysAndThePaidDuplicateIsCreditWhicheverPassesFirst) {
  for (bool laterFirst : {true, false}) {
    SCOPED_TRACE(laterFirst ? "the later hub passes first" : "the replaced hub passes first");
    TwoHubs t;
    t.meet();
    const std::string older = t.chargeOf(t.a, 3), newer = t.chargeOf(t.b, 4);
    for (auto [d, charge] : {std::pair{&t.a, older}, std::pair{&t.b, newer}}) {
      d->m.billing.takePayment("P-1", kCashier, 300000, "cash", std::nullopt,
                               PaymentOptions{.allocations = std::vector<Allocation>{{charge, 300000}}});
    }
    exchange(t.a, t.b);
    WardDevice& first = laterFirst ? t.b : t.a;
    WardDevice& second = laterFirst ? t.a : t.b;
    EXPECT_FALSE(first.wards.accrue().empty());
    exchange(t.a, t.b);
    EXPECT_TRUE(second.wards.accrue().empty());
    for (WardDevice* d : {&t.a, &t.b}) {
      SCOPED_TRACE(d->deviceId);
      EXPECT_EQ(d->chargeStatus(older), "cancelled");
      EXPECT_EQ(d->cancelReason(older), "Charged twice for the night of 2024-05-01 by a hub that had been replaced");
      EXPECT_EQ(d->chargeStatus(newer), "open");
      EXPECT_EQ(d->m.billing.account("P-1").balanceKobo(), -300000);
      expectMoneyInvariants(d->m);
    }
    std::vector<EventEnvelope> all = t.a.m.store->pendingOutbox();
    for (EventEnvelope& e : t.b.m.store->pendingOutbox()) all.push_back(std::move(e));
    const std::vector<std::string> tables = {"charges", "receipts", "receipt_allocations", "journals"};
    EXPECT_EQ(t.a.m.dump(tables), t.b.m.dump(tables));
    expectSameInEveryOrder(all, tables, [](MoneyEngine& device) {
      device.standardCatalogue();
      device.service("SVC-BED", "Bed night", "ward");
      device.tariff(kSelfPay, "SVC-BED", 300000, "2024-01-01");
      device.patient("P-1");
    });
  }
}

// A station clears a stay whose first night the hub charged and synced: it
// charges only the second. The hub charges that night too before it hears of
// the clearance, and both are paid; the hub's next pass keeps its own and
// gives the clearance's money back as credit.
TEST(WardClearanceOffTheHub, ChargesOnlyTheNightsTheHubHasNotAndADoublePaidNightBecomesCredit) {
  WardDevice hub{"DEV-A"}, station{"DEV-S"};
  hub.epoch = 4;
  for (WardDevice* d : {&hub, &station}) {
    d->m.patient("P-1");
    d->m.billing.openSession(kCashier, 0);
  }
  hub.admit("P-1");
  const std::string id = hub.admission("P-1").admissionId;
  hub.at("2024-05-02T08:00:00.000Z");
  hub.wards.accrue();
  exchange(hub, station);
  ASSERT_EQ(station.nights(id).size(), 1u);

  for (WardDevice* d : {&hub, &station}) d->at("2024-05-03T08:00:00.000Z");
  const std::vector<EventEnvelope> cleared = station.wards.accrue(kCashier, id);
  EXPECT_EQ(typesOf(cleared), (std::vector<std::string>{"billing.charge_raised", "ledger.journal_posted",
                                                         "admission.bed_night_charged"}));
  hub.wards.accrue();
  // The station's till takes both nights at the clearance, the hub's the
  // second night it has just charged.
  const auto pay = [](WardDevice& d, const BedNight& n) {
    d.m.billing.takePayment("P-1", kCashier, 300000, "cash", std::nullopt,
                            PaymentOptions{.allocations = std::vector<Allocation>{{n.chargeId, 300000}}});
  };
  for (const BedNight& n : station.nights(id)) pay(station, n);
  pay(hub, hub.nights(id).at(1));
  exchange(hub, station);
  hub.wards.accrue();
  exchange(hub, station);
  EXPECT_TRUE(hub.wards.accrue().empty());
  for (WardDevice* d : {&hub, &station}) {
    SCOPED_TRACE(d->deviceId);
    std::string live;
    for (const BedNight& n : d->nights(id)) {
      if (d->chargeStatus(n.chargeId) == "open") live += n.night + "@" + std::to_string(n.hubEpoch.value_or(-1)) + " ";
    }
    EXPECT_EQ(live, "2024-05-01@4 2024-05-02@4 ");
    // Three nights' money for two nights.
    EXPECT_EQ(d->m.billing.account("P-1").balanceKobo(), -300000);
    expectMoneyInvariants(d->m);
  }
}

TEST_F(TwoHubsTest, BothHubsCancellingTheSameChargeLeaveOneCancellationInTheBooks) {
  a.wards.accrue();
  b.wards.accrue();
  exchange(a, b);
  for (WardDevice* d : {&a, &b}) {
    EXPECT_EQ(d->chargeStatus(chargeOf(*d, 3)), "cancelled");
    EXPECT_EQ(d->chargeStatus(chargeOf(*d, 4)), "open");
    EXPECT_EQ(d->m.billing.account("P-1").chargesKobo, 300000) << d->deviceId;
    expectMoneyInvariants(d->m);
  }
}

}  // namespace
}  // namespace morvanta::test
