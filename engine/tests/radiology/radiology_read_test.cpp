/*
 * Feeds radiology events with chosen times into a test database, then checks what RadiologyService
 * reads back from them: payment states, worklist buckets and their order, counts, critical alerts
 * and the refusals that stop work. The fixture's helpers write the events, and the assertions
 * query the same service object. Times are explicit because buckets, alert minutes and the day
 * boundary depend on how event times compare with each other and with the test clock. Several
 * tests build up state as they go, so later assertions rely on the events sent before them.
 */
#include "lab/lab_service.h"
#include "radiology_fixture.h"

namespace morvanta {
namespace {

using test::RadiologyTest;

// Keeps the order of the items, so comparing the result with a list checks the sort as well as the
// membership.
std::vector<std::string> idsOf(const std::vector<ImagingRequestItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.request.requestId);
  return out;
}

// Adds shorthands for events whose time matters to these tests. They write the event directly
// instead of calling the service's own actions.
struct RadiologyReadTest : RadiologyTest {
  // A released report on the request, critical or not, at the clock's time.
  void release(const std::string& id, const std::string& at, bool critical = false) {
    // Entry and release share one timestamp, and the report id is built from the request id: R-NEW
    // gets X-R-NEW, which a later amendment has to name.
    fromDevice("radiology.report_entered", id,
               {{"request_id", id}, {"report_id", "X-" + id}, {"findings", "Opacity"}, {"impression", "Pneumonia"},
                {"critical", critical}, {"entered_by", "U-RADIOLOGIST"}},
               at);
    fromDevice("radiology.report_released", id,
               {{"request_id", id}, {"report_id", "X-" + id}, {"critical", critical}, {"verified_by", "U-HEAD"}}, at);
  }
  void acknowledge(const std::string& id, const std::string& at) {
    fromDevice("radiology.critical_acknowledged", id,
               {{"request_id", id}, {"acknowledged_by", "U-DOC"}, {"note", "Called the ward"}}, at);
  }
  // `when` is the booked time. The event itself carries a fixed time, so two bookings made here
  // differ in scheduled_for and not in when they were recorded.
  void schedule(const std::string& id, const std::string& when) {
    fromDevice("radiology.scheduled", id, {{"request_id", id}, {"scheduled_for", when}, {"scheduled_by", "U-RAD"}},
               "2026-03-04T09:00:00.000Z");
  }
};

// Covers what decides the state before money is counted (cover, a zero amount, no charge,
// pay-after) and then how the sum of receipts compares with the amount due.
TEST_F(RadiologyReadTest, ThePaymentStateOfEachKindOfRequest) {
  unpaid("R-COV", {{"covered", true}});
  paid("R-COV");
  unpaid("R-ZERO", {{"amount_kobo", 0}});
  requested("R-NOCH");
  // Pay-after wins over receipts: 100 kobo is paid here, yet the expected pair is payAfter with 0.
  // The covered request above likewise reports 0 despite its payment.
  unpaid("R-AFTER", {{"pay_before", false}});
  paid("R-AFTER", 100);
  unpaid("R-EXACT");
  paid("R-EXACT");
  unpaid("R-OVER");
  paid("R-OVER", 900000);
  // Two receipts add up: 300000 + 200000 = 500000, still short of the 800000 that settles R-EXACT.
  // Separate receipt ids let them be voided one at a time below.
  unpaid("R-PART");
  paid("R-PART", 300000, "RC-A");
  paid("R-PART", 200000, "RC-B");
  unpaid("R-NONE");
  struct Case {
    std::string id;
    PaymentState state;
    std::int64_t paid;
  };
  const std::vector<Case> cases = {
      {"R-COV", PaymentState::covered, 0},    {"R-ZERO", PaymentState::free, 0},
      {"R-NOCH", PaymentState::free, 0},      {"R-AFTER", PaymentState::payAfter, 0},
      {"R-EXACT", PaymentState::paid, 800000}, {"R-OVER", PaymentState::paid, 900000},
      {"R-PART", PaymentState::partPaid, 500000}, {"R-NONE", PaymentState::unpaid, 0},
  };
  for (const auto& c : cases) {
    // The state is read by two routes, from the stored row and from the assembled item, and both
    // must agree.
    EXPECT_EQ(radiology.payment(row(c.id)), std::make_pair(c.state, c.paid)) << c.id;
    EXPECT_EQ(radiology.request(c.id)->payment, c.state) << c.id;
  }
  // A voided receipt stops counting: paid goes back to part paid, then unpaid.
  m.fromPortal("radiology.payment_reversed", "RC-B", {{"receipt_id", "RC-B"}, {"reason", "Wrong patient"}});
  EXPECT_EQ(radiology.payment(row("R-PART")), std::make_pair(PaymentState::partPaid, std::int64_t{300000}));
  m.fromPortal("radiology.payment_reversed", "RC-A", {{"receipt_id", "RC-A"}, {"reason", "Wrong patient"}});
  EXPECT_EQ(radiology.request("R-PART")->payment, PaymentState::unpaid);
  // Looked up by charge id, not request id. Voiding the receipts of R-PART must leave the money of
  // another charge alone.
  EXPECT_EQ(radiology.paidTowards("CH-R-EXACT"), 800000);
}

// The request times run against the expected order on purpose: R-ROUTINE-EARLY was requested at
// 06:00, before R-ROUTINE-BOOKED at 07:00, yet comes last because it has no booking.
TEST_F(RadiologyReadTest, BucketsOrderTheirRows) {
  requested("R-ROUTINE-BOOKED", {}, "2026-03-04T07:00:00.000Z");
  schedule("R-ROUTINE-BOOKED", "2026-03-04T11:00:00.000Z");
  requested("R-URGENT", {{"urgency", "urgent"}}, "2026-03-04T09:00:00.000Z");
  requested("R-ROUTINE-EARLY", {}, "2026-03-04T06:00:00.000Z");
  requested("R-ROUTINE-LATER-BOOKING", {}, "2026-03-04T05:00:00.000Z");
  schedule("R-ROUTINE-LATER-BOOKING", "2026-03-04T15:00:00.000Z");
  requested("R-PERFORMED", {}, "2026-03-04T04:00:00.000Z");
  m.fromPortal("radiology.performed", "R-PERFORMED", {{"request_id", "R-PERFORMED"}});
  // Urgent comes first, then booked rows by booking time, then unbooked ones. The 11:00 booking
  // precedes the 15:00 one although the latter was requested two hours earlier.
  EXPECT_EQ(idsOf(radiology.worklist("to_do")),
            (std::vector<std::string>{"R-URGENT", "R-ROUTINE-BOOKED", "R-ROUTINE-LATER-BOOKING", "R-ROUTINE-EARLY"}));
  EXPECT_EQ(idsOf(radiology.worklist("to_report")), (std::vector<std::string>{"R-PERFORMED"}));
  // Newest first, urgent rows not lifted.
  EXPECT_EQ(idsOf(radiology.worklist("all")).front(), "R-URGENT");
  // Sorted by request time: 09:00 is at the front and 04:00 at the back, whatever the status.
  EXPECT_EQ(idsOf(radiology.worklist("all")).back(), "R-PERFORMED");
  // A placeholder is in no bucket, count or patient list, but found by id.
  m.fromPortal("radiology.cancelled", "R-GHOST", {{"request_id", "R-GHOST"}, {"reason", "Duplicate"}});
  EXPECT_EQ(radiology.worklist("all").size(), 5u);
  EXPECT_EQ(radiology.requestsOf("P-1").size(), 5u);
  EXPECT_TRUE(radiology.request("R-GHOST"));
  EXPECT_EQ(radiology.counts(), (std::map<std::string, std::int64_t>{
                                    {"to_do", 4}, {"to_report", 1}, {"to_release", 0}, {"released", 0}, {"critical", 0}}));
}

// The two releases sit one millisecond apart on either side of 23:00 UTC, which is midnight at
// UTC+1. R-1 at 23:00:00.000 belongs to the new day, R-2 at 22:59:59.999 to the one before.
TEST_F(RadiologyReadTest, TodaysReleasesStartAtElevenUtcWhateverTheFacilitysOffset) {
  requested("R-1", {}, "2026-03-03T20:00:00.000Z");
  release("R-1", "2026-03-03T23:00:00.000Z");
  requested("R-2", {}, "2026-03-03T20:00:00.000Z");
  release("R-2", "2026-03-03T22:59:59.999Z");
  // Works on the same database as the radiology service, so an offset saved by the laboratory
  // could leak into radiology's day if the two shared it.
  LabService lab{*m.db, m.controlPlane, [this] { return m.clock.correctedNow(); }, 60};
  for (int offset : {60, 0}) {
    SCOPED_TRACE(offset);
    lab.setUtcOffsetMinutes(offset);  // the laboratory's day moves; radiology's does not
    // Last millisecond of the day that holds R-1. One millisecond later, below, the day rolls over
    // and the bucket empties.
    m.clock.set(parseTime("2026-03-04T22:59:59.999Z"));
    EXPECT_EQ(idsOf(radiology.worklist("released")), std::vector<std::string>{"R-1"});
    EXPECT_EQ(radiology.counts().at("released"), 1);
    m.clock.set(parseTime("2026-03-04T23:00:00.000Z"));
    EXPECT_TRUE(radiology.worklist("released").empty());
    EXPECT_EQ(radiology.counts().at("released"), 0);
    EXPECT_EQ(radiology.dayStartUtc(), "2026-03-04T23:00:00.000Z");
  }
}

// A release is covered by an acknowledgement whose time is equal or later, so R-ACKED,
// acknowledged at 07:00 exactly as it was released, stays out of the lists below.
TEST_F(RadiologyReadTest, CriticalFindingsWaitUntilAnAcknowledgementAtOrAfterTheirRelease) {
  EXPECT_EQ(radiology.counts(), (std::map<std::string, std::int64_t>{
                                    {"to_do", 0}, {"to_report", 0}, {"to_release", 0}, {"released", 0}, {"critical", 0}}));
  requested("R-OLD", {}, "2026-03-04T06:00:00.000Z");
  release("R-OLD", "2026-03-04T07:00:00.000Z", true);
  requested("R-NEW", {{"urgency", "urgent"}}, "2026-03-04T08:00:00.000Z");
  release("R-NEW", "2026-03-04T09:30:00.000Z", true);
  requested("R-ACKED", {}, "2026-03-04T06:30:00.000Z");
  release("R-ACKED", "2026-03-04T07:00:00.000Z", true);
  acknowledge("R-ACKED", "2026-03-04T07:00:00.000Z");  // at the release itself
  // Cancelled after release: still critical, still waiting.
  m.fromPortal("radiology.cancelled", "R-OLD", {{"request_id", "R-OLD"}, {"reason", "Patient left"}});
  requested("R-FUTURE", {}, "2026-03-04T06:45:00.000Z");
  release("R-FUTURE", "2026-03-04T12:00:00.000Z", true);  // a release clock ahead of this one

  m.clock.set(parseTime("2026-03-04T10:00:30.000Z"));
  // The worklist puts the urgent R-NEW first, although R-OLD was released two and a half hours
  // earlier.
  EXPECT_EQ(idsOf(radiology.worklist("critical")), (std::vector<std::string>{"R-NEW", "R-OLD", "R-FUTURE"}));
  EXPECT_EQ(radiology.counts().at("critical"), 3);
  std::vector<std::pair<std::string, std::int64_t>> alerts;
  for (const auto& a : radiology.criticalAlerts()) alerts.emplace_back(a.item.request.requestId, a.minutes);
  // Alerts ignore urgency and put the longest wait first. Minutes are whole and never negative
  // here: 07:00:00 to 10:00:30 gives 180, 09:30:00 gives 30, and the release at 12:00, still ahead
  // of the clock, gives 0.
  EXPECT_EQ(alerts, (std::vector<std::pair<std::string, std::int64_t>>{{"R-OLD", 180}, {"R-NEW", 30}, {"R-FUTURE", 0}}));

  // An acknowledgement before a later critical correction does not cover it.
  acknowledge("R-NEW", "2026-03-04T10:01:00.000Z");
  fromDevice("radiology.report_amended", "R-NEW",
             {{"request_id", "R-NEW"}, {"report_id", "X-NEW-2"}, {"amends_report_id", "X-R-NEW"},
              {"findings", "Worse"}, {"impression", "Worse"}, {"critical", true}, {"amended_by", "U-HEAD"}},
             "2026-03-04T10:05:00.000Z");
  // Acknowledged at 10:01 but corrected at 10:05, so the newer critical report is waiting and the
  // count stays at three.
  EXPECT_TRUE(radiology.request("R-NEW")->awaitingAcknowledgement());
  EXPECT_EQ(radiology.counts().at("critical"), 3);
}

TEST_F(RadiologyReadTest, AnItemCarriesItsFallbacksAndItsRows) {
  requested("R-1", {{"patient_id", "P-NOWHERE"}, {"study_id", "ST-GONE"}});
  // Touches all rows in the table, so it has to run before R-2 is created; otherwise R-2 would
  // lose its requester too.
  m.db->exec("UPDATE radiology_requests SET requested_by = ''");  // as a placeholder filled by nobody
  const ImagingRequestItem lost = *radiology.request("R-1");
  EXPECT_EQ(std::tie(lost.patientName, lost.hospitalNumber, lost.requesterName),
            std::make_tuple("A patient not yet on this machine", std::optional<std::string>(), "A clinician"));
  // ST-GONE matches no study in the catalogue. The item is still returned, with the study left
  // empty, so callers must test it before use.
  EXPECT_FALSE(lost.study);
  requested("R-2", {{"requested_by", "U-GONE"}, {"study_id", "ST-CXR"}});
  m.fromPortal("radiology.referred_out", "F-1",
               {{"referral_id", "F-1"}, {"request_ids", {"R-2"}}, {"external_provider_id", "EP-1"}, {"cost_kobo", 0}});
  m.fromPortal("radiology.report_entered", "R-2",
               {{"request_id", "R-2"}, {"report_id", "X-1"}, {"findings", "Clear"}, {"impression", "Normal"}});
  const ImagingRequestItem item = *radiology.request("R-2");
  // The patient is known this time, but U-GONE is not on the staff list, so the requester falls
  // back to the same wording as a blank one.
  EXPECT_EQ(std::tie(item.patientName, item.hospitalNumber, item.requesterName),
            std::make_tuple("Okafor, Ada", std::optional<std::string>("MVH/26/00001"), "A clinician"));
  EXPECT_EQ(item.study->preparation, "Remove jewellery");
  EXPECT_EQ(item.providerName, "Lagos Imaging Centre");
  EXPECT_EQ(item.report->reportId, "X-1");
  // An entered report shows as the report but not as the released one until a release event
  // arrives.
  EXPECT_FALSE(item.releasedReport);
  EXPECT_FALSE(item.toDo());
  EXPECT_EQ(radiology.historyOf("R-2").size(), 1u);

  EXPECT_EQ(refusal([&] { radiology.workable("R-NOWHERE"); }),
            "That study has not reached this machine yet. Sync, then try again.");
  // Scheduling a request that was never received leaves a placeholder row. It must be refused just
  // like an unknown id, since there is no study to work on yet.
  m.fromPortal("radiology.scheduled", "R-GHOST", {{"request_id", "R-GHOST"}});
  EXPECT_EQ(refusal([&] { radiology.workable("R-GHOST"); }),
            "That study has not reached this machine yet. Sync, then try again.");
  m.fromPortal("radiology.cancelled", "R-1", {{"request_id", "R-1"}});
  // The study name comes from the request itself, as its catalogue entry is missing, and a
  // cancellation without a reason gets stock wording.
  EXPECT_EQ(refusal([&] { radiology.workable("R-1"); }), "Chest X-ray was cancelled: no reason given.");
}

// Valid JSON of the wrong shape is tolerated: a lone object gives an empty list, and the number 1
// inside an array is skipped while the image beside it is kept. Text that is not JSON throws
// instead.
TEST(RadiologyAttachmentsTest, OnlyTheObjectsOfAList) {
  const Json image = {{"blob", std::string(64, 'a')}, {"media_type", "image/png"}, {"title", "PA"}};
  EXPECT_TRUE(RadiologyService::attachmentsOf("[]").empty());
  EXPECT_TRUE(RadiologyService::attachmentsOf(dumpJson(image)).empty());
  EXPECT_EQ(RadiologyService::attachmentsOf(dumpJson(Json::array({1, image}))), std::vector<Json>{image});
  EXPECT_THROW(RadiologyService::attachmentsOf("not json"), FormatError);
}

}  // namespace
}  // namespace morvanta
