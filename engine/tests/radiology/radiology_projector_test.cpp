/*
 * Feeds radiology events, built as another device would write them, to a receiving device and
 * reads the projected rows back. The first tests fix single rules: status, defaults, refusals and
 * sums. The later ones check that rows do not depend on the order of arrival: helpers replay each
 * set of events in different orders or move one event's time of record, the dumps of the radiology
 * tables have to agree, and a check on the surviving row then shows which event won.
 */
#include "radiology/radiology_projector.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/money.h"
#include "lab/lab_shared.h"
#include "radiology/radiology_rows.h"
#include "receiving_device.h"

namespace morvanta {
namespace {

using test::ReceivingDevice;

// The tables the dumps compare; a table missing here could differ between two orders without any
// test noticing.
const std::vector<std::string> kRadiologyTables = {"radiology_requests", "radiology_payments",
                                                   "radiology_payment_reversals", "radiology_reports",
                                                   "radiology_referrals"};

// Takes hours and minutes: "08:30" gives 2026-03-04T08:30:00.000Z.
std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

const Actor kRadiographerActor{"U-RAD", "radiographer"};

// Radiology's events as another device writes them.
struct Radiology {
  // Events are built through this device but nothing is delivered until a test passes them to
  // receive, so they can be kept, reordered and sent again.
  ReceivingDevice& d;
  // Each call makes a new event. To send the same one a second time, keep the envelope.
  EventEnvelope on(const std::string& type, const std::string& aggregateId, Json payload, const std::string& clock) {
    return d.event("radiology." + type, aggregateId, std::move(payload), at(clock), kRadiographerActor);
  }
  // The charge is derived from the request id, so a payment for R-1 has to name CH-R-1.
  EventEnvelope requested(const std::string& r, const std::string& clock = "08:00") {
    return on("requested", r,
              {{"request_id", r}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"study_id", "ST-CXR"},
               {"study", "Chest X-ray"}, {"service_id", "SVC-CXR"}, {"notes", nullptr}, {"urgency", "urgent"},
               {"charge_id", "CH-" + r}, {"amount_kobo", 800000}, {"pay_before", true}, {"covered", false},
               {"tariff_schedule_id", "SCH-SELF"}, {"hmo_scheme_id", nullptr}, {"requested_by", "U-DOC"}},
              clock);
  }
  EventEnvelope cancelled(const std::string& r, const std::string& clock, const std::string& reason) {
    return on("cancelled", r, {{"request_id", r}, {"reason", reason}}, clock);
  }
  // `clock` is when the booking was made and `when` the time booked. Which of two bookings stands
  // depends on the first, not on the second.
  EventEnvelope scheduled(const std::string& r, const std::string& clock, const std::string& by,
                          const std::string& when = "2026-03-05T09:00:00.000Z", const std::string& room = "Room 1") {
    return on("scheduled", r,
              {{"request_id", r}, {"scheduled_for", when}, {"room", room}, {"preparation", nullptr},
               {"scheduled_by", by}},
              clock);
  }
  EventEnvelope performed(const std::string& r, const std::string& clock, const std::string& by,
                          const std::string& accession = "MVH-A-000001") {
    return on("performed", r,
              {{"request_id", r}, {"accession_number", accession}, {"performed_by", by}, {"machine", "DR-1"},
               {"exposure_notes", nullptr},
               {"attachments", Json::array({{{"blob", std::string(64, 'a')}, {"media_type", "image/png"},
                                             {"title", "PA view"}}})},
               {"study_uid", nullptr}, {"series", Json::array()}, {"payment_override_reason", nullptr}},
              clock);
  }
  EventEnvelope entered(const std::string& r, const std::string& x, const std::string& clock, bool critical = false) {
    return on("report_entered", r,
              {{"report_id", x}, {"request_id", r}, {"findings", "Right lower lobe opacity"},
               {"impression", "Pneumonia"}, {"critical", critical}, {"attachments", Json::array()},
               {"method", "manual"}, {"external_provider_id", nullptr}, {"entered_by", "U-RADIOLOGIST"}},
              clock);
  }
  // Carries its author and registration number itself, because a correction counts as released
  // from the moment it is written.
  EventEnvelope amended(const std::string& r, const std::string& x, const std::string& of, const std::string& clock,
                        bool critical) {
    return on("report_amended", r,
              {{"report_id", x}, {"request_id", r}, {"amends_report_id", of}, {"findings", "Tension pneumothorax"},
               {"impression", "Urgent decompression"}, {"critical", critical}, {"attachments", Json::array()},
               {"reason", "Missed on first read"}, {"amended_by", "U-CONS"}, {"registration_number", "MDCN-9"}},
              clock);
  }
  // The registration number is made from the user, such as MDCN-U-B, so a check can tell that both
  // came from the same release.
  EventEnvelope released(const std::string& r, const std::string& x, const std::string& clock, const std::string& by,
                         bool critical = false) {
    return on("report_released", r,
              {{"request_id", r}, {"report_id", x}, {"critical", critical}, {"verified_by", by},
               {"registration_number", "MDCN-" + by}},
              clock);
  }
  // The report id is fixed at X-1, also where a correction has taken that report's place.
  EventEnvelope acknowledged(const std::string& r, const std::string& clock, const std::string& by) {
    return on("critical_acknowledged", r,
              {{"request_id", r}, {"report_id", "X-1"}, {"acknowledged_by", by}, {"note", "Called the ward"}}, clock);
  }
  EventEnvelope referred(const std::string& f, const std::vector<std::string>& requests, const std::string& clock) {
    return on("referred_out", f,
              {{"referral_id", f}, {"request_ids", requests}, {"external_provider_id", "EXT-1"},
               {"expected_on", "2026-03-06"}, {"cost_kobo", 1500000}, {"reference", nullptr},
               {"referred_by", "U-RAD"}},
              clock);
  }
  // Takes the allocations as plain JSON so that a test can also pass something that is not a list;
  // allocation does the same with its amount.
  EventEnvelope paid(const std::string& receipt, Json allocations, const std::string& clock = "08:30") {
    return on("payment_recorded", receipt,
              {{"receipt_id", receipt}, {"receipt_number", "MVH-R-000001"}, {"allocations", std::move(allocations)}},
              clock);
  }
};

Json allocation(const std::string& charge, Json amount) {
  return {{"charge_id", charge}, {"amount_kobo", std::move(amount)}};
}

struct RadiologyProjectorTest : ::testing::Test {
  ReceivingDevice d;
  Radiology ev{d};
  RadiologyRequest request(const std::string& id) { return request(d, id); }
  // Static and with the device as a parameter, because the order tests use a fresh device for each
  // set. at(0) throws when there is no row, which fails the test instead of reading past the end.
  static RadiologyRequest request(ReceivingDevice& on, const std::string& id) {
    return rowsWhere<RadiologyRequest>(*on.engine.db, "radiology_requests", "request_id = ?", id).at(0);
  }
  RadiologyReport report(const std::string& id) { return report(d, id); }
  static RadiologyReport report(ReceivingDevice& on, const std::string& id) {
    return rowsWhere<RadiologyReport>(*on.engine.db, "radiology_reports", "report_id = ?", id).at(0);
  }
  std::int64_t scalar(const std::string& sql) {
    Statement s = d.engine.db->prepareOnce(sql);
    s.step();
    return s.int64(0);
  }
};

// Taken together the cases give the precedence, highest first: released, cancelled, reported,
// referred, performed, scheduled, requested. So a cancellation hides a report that was entered but
// not one that was released.
TEST_F(RadiologyProjectorTest, TheStatusIsTheFirstThatApplies) {
  struct Case {
    std::string label;
    std::function<std::vector<EventEnvelope>(const std::string&)> events;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"requested", [&](auto r) { return std::vector{ev.requested(r)}; }, "requested"},
      {"booked", [&](auto r) { return std::vector{ev.requested(r), ev.scheduled(r, "08:10", "U-A")}; }, "scheduled"},
      // "scheduled" follows the booked time, not the booking.
      {"booked without a time",
       [&](auto r) {
         // The payload has a room but no scheduled_for, and so the request stays "requested".
         return std::vector{ev.requested(r), ev.on("scheduled", r, {{"request_id", r}, {"room", "Room 2"}}, "08:10")};
       },
       "requested"},
      {"performed",
       [&](auto r) { return std::vector{ev.requested(r), ev.scheduled(r, "08:10", "U-A"), ev.performed(r, "09:00", "U-A")}; },
       "performed"},
      {"performed and referred",
       [&](auto r) { return std::vector{ev.requested(r), ev.performed(r, "09:00", "U-A"), ev.referred("F-" + r, {r}, "09:10")}; },
       "referred"},
      {"reported", [&](auto r) { return std::vector{ev.requested(r), ev.referred("F-" + r, {r}, "09:10"), ev.entered(r, "X-" + r, "10:00")}; },
       "reported"},
      {"reported then cancelled",
       [&](auto r) { return std::vector{ev.requested(r), ev.entered(r, "X-" + r, "10:00"), ev.cancelled(r, "10:30", "Duplicate")}; },
       "cancelled"},
      {"released then cancelled",
       [&](auto r) {
         return std::vector{ev.requested(r), ev.entered(r, "X-" + r, "10:00"), ev.released(r, "X-" + r, "10:10", "U-B"),
                            ev.cancelled(r, "10:30", "Duplicate")};
       },
       "released"},
      {"released before entry",
       [&](auto r) { return std::vector{ev.requested(r), ev.released(r, "X-" + r, "10:10", "U-B")}; }, "requested"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a request of its own, R-1 to R-9 in the order of the list. The steps after
    // the loop use R-9, the release before entry, so that case has to stay the ninth.
    const std::string r = "R-" + std::to_string(++n);
    d.receive(c.events(r));
    EXPECT_EQ(request(r).status, c.status) << c.label;
  }
  // The release that came first counts once the entry arrives, at its own time.
  d.receive({ev.entered("R-9", "X-R-9", "10:00")});
  EXPECT_EQ(request("R-9").status, "released");
  // The release keeps its own 10:10 and does not take the time of the entry that made it count.
  EXPECT_EQ(request("R-9").releasedAt, at("10:10"));
  EXPECT_EQ(report("X-R-9").verifiedBy, "U-B");
}

TEST_F(RadiologyProjectorTest, PlaceholdersDefaultsAndWhatIsNotStored) {
  // A referral of a request not seen yet: a placeholder, already "referred".
  d.receive({ev.referred("F-1", {"R-1"}, "09:00")});
  RadiologyRequest placeholder = request("R-1");
  // Until the request itself arrives the required columns hold empty texts; the referral id is
  // already there, and the status follows from it.
  EXPECT_EQ(std::tie(placeholder.requestedAt, placeholder.patientId, placeholder.referralId, placeholder.status),
            std::make_tuple("", "", std::optional<std::string>("F-1"), "referred"));
  // Members that are missing or of the wrong type fall back to defaults: "no" is not a boolean, so
  // pay_before is true, and the number 1 leaves covered false. requested_by is absent and comes
  // from the event's actor. The referral stored earlier survives.
  d.receive({ev.on("requested", "R-1", {{"patient_id", "P-1"}, {"pay_before", "no"}, {"covered", 1}}, "08:00")});
  RadiologyRequest r = request("R-1");
  EXPECT_EQ(std::tie(r.urgency, r.amountKobo, r.payBefore, r.covered, r.requestedBy, r.requestedAt, r.status),
            std::make_tuple("routine", 0, true, false, "U-RAD", at("08:00"), "referred"));

  // A release without a report id touches no report but makes the request.
  d.receive({ev.released("R-2", "", "10:00", "U-B")});
  EXPECT_EQ(request("R-2").status, "requested");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radiology_reports"), 0);

  // A release before its entry: the placeholder holds "[]", "manual" and the release.
  d.receive({ev.released("R-3", "X-3", "10:10", "U-B", true)});
  const RadiologyReport early = report("X-3");
  // An empty enteredAt marks the report as not entered yet, while the release's time and critical
  // flag are already kept.
  EXPECT_EQ(std::tie(early.enteredAt, early.attachments, early.method, early.releasedAt, early.critical),
            std::make_tuple("", "[]", "manual", std::optional<std::string>(at("10:10")), true));

  // A correction: manual, no outside centre, released at once by its author.
  d.receive({ev.requested("R-4"), ev.entered("R-4", "X-4", "10:00"), ev.released("R-4", "X-4", "10:10", "U-B"),
             ev.amended("R-4", "X-5", "X-4", "11:00", true)});
  const RadiologyReport correction = report("X-5");
  EXPECT_EQ(std::tie(correction.method, correction.externalProviderId, correction.verifiedBy,
                     correction.registrationNumber, correction.releasedAt, correction.amendsReportId),
            std::make_tuple("manual", std::optional<std::string>(), std::optional<std::string>("U-CONS"),
                            std::optional<std::string>("MDCN-9"), std::optional<std::string>(at("11:00")),
                            std::optional<std::string>("X-4")));
  // The request now points at the correction and takes its critical flag from it; the entry and
  // release of X-4 were not critical.
  EXPECT_EQ(request("R-4").releasedReportId, "X-5");
  EXPECT_TRUE(request("R-4").critical);
  EXPECT_EQ(report("X-4").releasedAt, at("10:10"));  // the corrected one keeps its release

  // The study's images are kept; its study id and series are not.
  d.receive({ev.performed("R-4", "09:00", "U-A")});
  EXPECT_EQ(parseJson(request("R-4").images)[0]["title"], "PA view");
  // A text where a list belongs is stored as an empty list, and the performer comes from the
  // actor. Compare the next test, where text in place of a list of requests or allocations is
  // refused.
  d.receive({ev.on("performed", "R-6", {{"request_id", "R-6"}, {"attachments", "none"}}, "09:00")});
  const RadiologyRequest bare = request("R-6");
  EXPECT_EQ(std::tie(bare.images, bare.performedBy), std::make_tuple("[]", "U-RAD"));

  // Events of other kinds change nothing.
  const std::string before = d.dump(kRadiologyTables);
  d.receive({ev.on("report_shared", "R-4", {{"request_id", "R-4"}}, "12:00")});
  EXPECT_EQ(d.dump(kRadiologyTables), before);
}

TEST_F(RadiologyProjectorTest, BrokenNumbersAndListsAreRefusedAndTheRestApplied) {
  // Amounts are tested just past the limit on both sides, kMaxAmountKobo + 1 and its negative, and
  // as text; the last shape is a list given as something else. The accepted events below use the
  // limit itself, so the bound is inclusive.
  const std::vector<EventEnvelope> refused = {
      ev.on("requested", "R-2", {{"request_id", "R-2"}, {"amount_kobo", kMaxAmountKobo + 1}}, "08:00"),
      ev.on("requested", "R-3", {{"request_id", "R-3"}, {"amount_kobo", "100"}}, "08:00"),
      ev.paid("RC-2", Json::array({allocation("CH-1", kMaxAmountKobo + 1)})),
      ev.paid("RC-3", Json{{"charge_id", "CH-1"}}),
      ev.on("referred_out", "F-2", {{"referral_id", "F-2"}, {"cost_kobo", -kMaxAmountKobo - 1}}, "09:00"),
      ev.on("referred_out", "F-3", {{"referral_id", "F-3"}, {"request_ids", "R-1"}}, "09:00"),
  };
  std::vector<EventEnvelope> batch = {
      ev.on("requested", "R-1", {{"request_id", "R-1"}, {"amount_kobo", kMaxAmountKobo}}, "08:00"),
      ev.paid("RC-1", Json::array({allocation("CH-1", kMaxAmountKobo)})),
  };
  std::set<std::string> refusedIds;
  for (const auto& e : refused) {
    batch.push_back(e);
    refusedIds.insert(e.eventId());
  }
  // Good and bad events travel in one batch, so a refusal that undid its neighbours would be seen.
  // The store is called directly because the outcome is examined below.
  ReceiveOutcome outcome = d.engine.store->receive(batch, false, "cloud");
  std::set<std::string> got;
  for (const auto& r : outcome.refusals) {
    EXPECT_EQ(r.projector, "radiology") << r.error;
    got.insert(r.eventId);
  }
  // Compared as sets of ids: each bad event is refused and neither of the two good ones is.
  EXPECT_EQ(got, refusedIds);
  EXPECT_EQ(request("R-1").amountKobo, kMaxAmountKobo);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radiology_payments"), 1);
  // F-2 and F-3 were refused, and neither left a partial row behind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM radiology_referrals"), 0);
}

TEST_F(RadiologyProjectorTest, ANoticeThatPaysOneChargeTwiceRecordsTheSum) {
  // The rows are kept by receipt and charge, so the two parts for CH-1, 1,000 and 2,000, become
  // one row of 3,000. An empty charge id is stored like any other.
  d.receive({ev.paid("RC-1", Json::array({allocation("CH-1", 1000), allocation("CH-2", 500), allocation("CH-1", 2000)})),
             ev.paid("RC-2", Json::array({allocation("", 700)}))});
  EXPECT_EQ(scalar("SELECT amount_kobo FROM radiology_payments WHERE receipt_id = 'RC-1' AND charge_id = 'CH-1'"), 3000);
  EXPECT_EQ(scalar("SELECT amount_kobo FROM radiology_payments WHERE receipt_id = 'RC-2' AND charge_id = ''"), 700);
  // The same receipt in a new notice, now with a time of record: its sum replaces the stored one.
  // Adding it would give 6,000.
  d.receive({ReceivingDevice::stamped(
      ev.paid("RC-1", Json::array({allocation("CH-1", 1000), allocation("CH-1", 2000)})), at("08:31"))});
  EXPECT_EQ(scalar("SELECT SUM(amount_kobo) FROM radiology_payments WHERE charge_id = 'CH-1'"), 3000);
}

TEST_F(RadiologyProjectorTest, DevicesThatDisagreeEndTheSameWhateverCameFirst) {
  using Check = std::function<void(ReceivingDevice&)>;
  struct Set {
    std::string label;
    std::vector<EventEnvelope> events;
    // Does nothing by default; the set of payments relies on the comparison of dumps alone.
    Check check = [](ReceivingDevice&) {};
  };
  const std::vector<Set> sets = {
      // The release's flag stands over the one the entry gave.
      {"release before entry",
       {ev.requested("R-1"), ev.entered("R-1", "X-1", "10:00", true), ev.released("R-1", "X-1", "10:10", "U-B", false)},
       [](ReceivingDevice& on) { EXPECT_FALSE(request(on, "R-1").critical); }},
      {"a correction entered after the report it corrects",
       {ev.requested("R-1"), ev.entered("R-1", "X-1", "10:00"), ev.released("R-1", "X-1", "10:10", "U-B"),
        ev.amended("R-1", "X-2", "X-1", "11:00", false)},
       [](ReceivingDevice& on) {
         // The correction takes over on the request, while the report it corrects keeps the time
         // it was released.
         EXPECT_EQ(request(on, "R-1").releasedReportId, "X-2");
         EXPECT_EQ(report(on, "X-1").releasedAt, at("10:10"));
       }},
      {"two reports at one time",
       {ev.requested("R-1"), ev.entered("R-1", "X-2", "10:00"), ev.entered("R-1", "X-1", "10:00")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").reportId, "X-2"); }},
      {"two bookings from two devices",
       {ev.requested("R-1"), ev.scheduled("R-1", "08:30", "U-B", "2026-03-05T11:00:00.000Z", "Room 2"),
        ev.scheduled("R-1", "08:20", "U-A", "2026-03-05T09:00:00.000Z", "Room 1")},
       [](ReceivingDevice& on) {
         // The booking made last stands, 08:30 over 08:20, and its time, room and user are taken
         // together. A mix of the two events would fail here.
         const RadiologyRequest r = request(on, "R-1");
         EXPECT_EQ(std::tie(r.scheduledFor, r.room, r.scheduledBy, r.scheduledAt),
                   std::make_tuple("2026-03-05T11:00:00.000Z", "Room 2", "U-B", at("08:30")));
       }},
      {"two bookings at one time",
       {ev.requested("R-1"), ev.scheduled("R-1", "08:30", "U-A", "2026-03-05T11:00:00.000Z"),
        ev.scheduled("R-1", "08:30", "U-B", "2026-03-05T09:00:00.000Z")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").scheduledBy, "U-B"); }},
      {"two performances from two devices",
       {ev.requested("R-1"), ev.performed("R-1", "09:30", "U-B", "MVH-A-000002"),
        ev.performed("R-1", "09:10", "U-A", "MVH-A-000001")},
       [](ReceivingDevice& on) {
         // Performances go the other way from bookings: the earliest stands, 09:10 over 09:30,
         // together with its accession number.
         const RadiologyRequest r = request(on, "R-1");
         EXPECT_EQ(std::tie(r.performedAt, r.performedBy, r.accessionNumber),
                   std::make_tuple(at("09:10"), "U-A", "MVH-A-000001"));
       }},
      {"two performances at one time",
       {ev.requested("R-1"), ev.performed("R-1", "09:10", "U-B", "MVH-A-000002"),
        ev.performed("R-1", "09:10", "U-A", "MVH-A-000001")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").performedBy, "U-B"); }},
      {"two releases from two devices",
       {ev.requested("R-1"), ev.entered("R-1", "X-1", "10:00", true), ev.released("R-1", "X-1", "10:20", "U-A", true),
        ev.released("R-1", "X-1", "10:20", "U-B", true), ev.released("R-1", "X-1", "10:15", "U-C", true)},
       [](ReceivingDevice& on) {
         // The latest release wins, so U-C at 10:15 drops out. U-A and U-B are level at 10:20, and
         // that tie has to fall the same way in each order.
         const RadiologyReport x = report(on, "X-1");
         EXPECT_EQ(std::tie(x.verifiedBy, x.registrationNumber, x.releasedAt),
                   std::make_tuple("U-B", "MDCN-U-B", at("10:20")));
       }},
      {"two cancellations",
       {ev.requested("R-1"), ev.cancelled("R-1", "10:00", "Patient left"), ev.cancelled("R-1", "10:00", "Duplicate"),
        ev.cancelled("R-1", "09:00", "Wrong study")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").cancelledReason, "Patient left"); }},
      {"a referral of a request not seen yet, and a second one",
       {ev.referred("F-1", {"R-1"}, "10:00"), ev.referred("F-0", {"R-1"}, "11:00"), ev.requested("R-1")},
       [](ReceivingDevice& on) {
         // The referral made later stands, F-0 at 11:00 over F-1 at 10:00, although its id sorts
         // first and it may arrive before the other or before the request.
         const RadiologyRequest r = request(on, "R-1");
         EXPECT_EQ(std::tie(r.referralId, r.status), std::make_tuple(std::optional<std::string>("F-0"), "referred"));
       }},
      {"payments, one reversed",
       {ev.paid("RC-1", Json::array({allocation("", 700), allocation("CH-1", 300)})),
        ev.paid("RC-2", Json::array({allocation("CH-1", 400)})),
        ev.on("payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "Wrong patient"}}, "11:00")}},
      // The correction is critical again and released after the first
      // acknowledgement; the second one, later still, is what stands.
      {"release, acknowledgement, critical correction, acknowledgement",
       {ev.requested("R-1"), ev.entered("R-1", "X-1", "10:00", true), ev.released("R-1", "X-1", "10:10", "U-B", true),
        ev.acknowledged("R-1", "10:20", "U-DOC"), ev.amended("R-1", "X-2", "X-1", "11:00", true),
        ev.acknowledged("R-1", "11:10", "U-DOC2")},
       [](ReceivingDevice& on) {
         // X-2 is released at 11:00, after the acknowledgement at 10:20, so that one no longer
         // answers the critical finding; the one at 11:10 does.
         const RadiologyRequest r = request(on, "R-1");
         EXPECT_EQ(std::tie(r.releasedReportId, r.critical, r.releasedAt), std::make_tuple("X-2", true, at("11:00")));
         EXPECT_EQ(std::tie(r.criticalAckAt, r.criticalAckBy), std::make_tuple(at("11:10"), "U-DOC2"));
       }},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.label);
    ReceivingDevice device;  // a log of this set alone, for the rebuild
    test::expectSameInEveryOrder(device.replay({"radiology"}), s.events, kRadiologyTables);
    // The check would read rows that already disagree, so the test stops at the first set that
    // fails.
    if (HasFailure()) return;
    s.check(device);  // the rows every order gave, as rebuilt
  }
}

TEST_F(RadiologyProjectorTest, AServerTimeMovesEveryStoredTime) {
  // The clocks all lie in the eight o'clock hour and the payloads hold no time in that hour. The
  // text replacement below depends on both.
  const std::vector<EventEnvelope> events = {
      ev.requested("R-1", "08:00"),
      ev.paid("RC-1", Json::array({allocation("CH-R-1", 800000)}), "08:10"),
      ev.scheduled("R-1", "08:20", "U-A"),
      ev.performed("R-1", "08:30", "U-A"),
      ev.entered("R-1", "X-1", "08:40", true),
      ev.released("R-1", "X-1", "08:51", "U-B", true),
      ev.acknowledged("R-1", "08:52", "U-DOC"),
      ev.cancelled("R-2", "08:53", "Duplicate"),
      ev.referred("F-1", {"R-2"}, "08:56"),
      ev.on("payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "Wrong patient"}}, "08:57"),
  };
  d.receive(events);
  const std::string before = d.dump(kRadiologyTables);
  // The same envelopes again, now with a time of record an hour later. They are not new events, so
  // the rows must move in time and not multiply.
  d.receive(ReceivingDevice::stampedLater(events, std::chrono::hours(1)));
  // The performance too follows the server's time.
  EXPECT_EQ(request("R-1").performedAt, at("09:30"));
  std::string expected = before;
  // Builds the expected dump from the first by turning each T08: into T09:. The booked slot, at
  // 09:00 on the next day, is the same in both dumps.
  for (std::size_t pos; (pos = expected.find("T08:")) != std::string::npos;) expected.replace(pos, 4, "T09:");
  EXPECT_EQ(d.dump(kRadiologyTables), expected);

  // A booking moves with its server time only while no later booking is stored.
  const EventEnvelope booking = ev.scheduled("R-3", "08:00", "U-A");
  d.receive({ev.requested("R-3"), booking, ev.scheduled("R-3", "08:30", "U-B")});
  // The time of record moves U-A's booking from 08:00 to 08:20, still before U-B's 08:30, so
  // nothing in the row may change.
  d.receive({ReceivingDevice::stamped(booking, at("08:20"))});
  const RadiologyRequest booked = request("R-3");
  EXPECT_EQ(std::tie(booked.scheduledAt, booked.scheduledBy), std::make_tuple(at("08:30"), "U-B"));
}

// Two reports of one fact whose order a time of record reverses, moving
// later and earlier: the report the rule keeps is decided again, whichever
// came first and whenever the time arrived. Cancellations, acknowledgements
// and referrals share the laboratory's folds and are tested there.
TEST_F(RadiologyProjectorTest, TheReportKeptFollowsATimeOfRecordThatMoves) {
  // `a` is the event whose time moves and `b` the one it passes. `kept` is a function because the
  // row has to be read after the case has been played.
  struct Case {
    std::string label;
    EventEnvelope a, b;
    std::string time;  // a's time of record, past b's
    std::function<std::string()> kept;
    std::string expected;
  };
  // Common ground for the cases: a request and a critical report, so that there is something to
  // perform, book or release.
  const std::vector<EventEnvelope> before = {ev.requested("R-1"), ev.entered("R-1", "X-1", "08:05", true)};
  auto performer = [&] { return request("R-1").performedBy.value_or("") + " " + request("R-1").accessionNumber.value_or(""); };
  // In the first case U-A's 08:30 is the earliest until it moves to 08:50, behind U-B's 08:40. In
  // the second, U-B moves from 08:40 to 08:20 and passes U-A's 08:30. Either way the other event's
  // user and accession number must now be in the row.
  const std::vector<Case> cases = {
      {"the earliest performance, moved later", ev.performed("R-1", "08:30", "U-A", "SIM-A-000001"),
       ev.performed("R-1", "08:40", "U-B", "P-1"), at("08:50"), performer, "U-B P-1"},
      {"the earliest performance, moved earlier", ev.performed("R-1", "08:40", "U-B", "P-1"),
       ev.performed("R-1", "08:30", "U-A", "SIM-A-000001"), at("08:20"), performer, "U-B P-1"},
      {"the latest booking, moved earlier", ev.scheduled("R-1", "08:40", "U-A"), ev.scheduled("R-1", "08:30", "U-B"),
       at("08:20"), [&] { return request("R-1").scheduledBy.value_or(""); }, "U-B"},
      {"the latest release, moved earlier", ev.released("R-1", "X-1", "08:40", "U-A"),
       ev.released("R-1", "X-1", "08:30", "U-B", true), at("08:20"),
       [&] { return report("X-1").verifiedBy.value_or("") + (report("X-1").critical ? " critical" : ""); },
       "U-B critical"},
      // Two devices voided one receipt: the first notice written stands.
      {"the first reversal of a receipt, moved later",
       ev.on("payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "Wrong patient"}}, "11:00"),
       ev.on("payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "Paid twice"}}, "11:05"), at("11:10"),
       [&] {
         // Reason and time are read together because they behave differently: the notice keeps its
         // place even though 11:10 is past the other's 11:05, but its stored time follows the time
         // of record.
         Statement s = d.engine.db->prepare("SELECT reason || ' ' || reversed_at FROM radiology_payment_reversals");
         return s.step() ? s.text(0) : std::string();
       },
       "Wrong patient " + at("11:10")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::expectSameWhenATimeMoves(d.replay({"radiology"}), before, c.a, c.b, c.time, kRadiologyTables);
    // Reads what the helper left in the device, so it has to come before the events are forgotten.
    EXPECT_EQ(c.kept(), c.expected);
    // The cases share one device, request and report. Without removing this pair, its events would
    // compete with those of the next case; the two from `before` may stay.
    d.replay({"radiology"}).forget({c.a, c.b});
  }
}

}  // namespace
}  // namespace morvanta
