/*
 * Sends laboratory events to a receiving device and checks the rows its projector leaves in the
 * laboratory tables. Lab builds the events, and LabProjectorTest reads requests and results back
 * through the columns and readers the row types provide. The tests reach the same rows by several
 * routes: events in different orders, a rebuild from the log, and events sent again with a
 * server's time. Where several events report one fact, they pin down which report is kept, mostly
 * by time and then by a fixed choice between equals.
 */
#include "lab/lab_projector.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/money.h"
#include "lab/lab_rows.h"
#include "lab_fixture.h"
#include "receiving_device.h"

namespace morvanta {
namespace {

using test::kLabTables;
using test::kScientist;
using test::ReceivingDevice;

// Takes "HH:MM" on one fixed day. The zero-padded form sorts as text in time order.
std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

// The laboratory's events as another device writes them.
struct Lab {
  // Held by reference, so the device must outlive this builder.
  ReceivingDevice& d;
  // Events carry kScientist as their actor, whatever the payload says. A payload that leaves out
  // its own person can therefore fall back to "U-SCI", as the placeholder test shows for
  // requested_by.
  EventEnvelope on(const std::string& type, const std::string& aggregateId, Json payload, const std::string& clock) {
    return d.event("lab." + type, aggregateId, std::move(payload), at(clock), kScientist);
  }
  // The charge is "CH-" plus the request id, so a payment meant for request R-1 has to allocate to
  // "CH-R-1". Tests that pay plain "CH-1" pay a charge that no request built here carries.
  EventEnvelope requested(const std::string& r, const std::string& clock = "08:00") {
    return on("requested", r,
              {{"request_id", r}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"test_id", "T-FBC"},
               {"test", "Full blood count"}, {"service_id", "SVC-FBC"}, {"notes", nullptr}, {"urgency", "urgent"},
               {"charge_id", "CH-" + r}, {"amount_kobo", 250000}, {"pay_before", true}, {"covered", false},
               {"tariff_schedule_id", "SCH-SELF"}, {"hmo_scheme_id", nullptr}, {"requested_by", "U-DOC"}},
              clock);
  }
  EventEnvelope cancelled(const std::string& r, const std::string& clock, const std::string& reason) {
    return on("cancelled", r, {{"request_id", r}, {"reason", reason}}, clock);
  }
  // The aggregate is the specimen, and the requests are listed in the payload, so one event can
  // change several requests. The patient travels along, which gives a request not yet seen
  // something to be filled with.
  EventEnvelope collected(const std::string& s, const std::vector<std::string>& requests, const std::string& clock) {
    return on("specimen_collected", s,
              {{"specimen_id", s}, {"accession_number", "MVH-L-" + s}, {"patient_id", "P-1"}, {"specimen", "blood"},
               {"container", "EDTA"}, {"note", nullptr}, {"payment_override_reason", nullptr},
               {"collected_by", "U-SCI"}, {"request_ids", requests}},
              clock);
  }
  // Names the specimen and no request. The requests it affects have to be found through the
  // collection, which may arrive later than the rejection.
  EventEnvelope rejected(const std::string& s, const std::string& clock, const std::string& by = "U-SCI",
                         const std::string& reason = "haemolysed") {
    return on("specimen_rejected", s, {{"specimen_id", s}, {"reason", reason}, {"note", nullptr}, {"rejected_by", by}},
              clock);
  }
  EventEnvelope started(const std::string& r, const std::string& clock, const std::string& by = "U-SCI") {
    return on("work_started", r, {{"request_id", r}, {"started_by", by}}, clock);
  }
  // An entry has no critical field of its own. Whether it is critical is worked out from the flags
  // in its lines, so "critical_low" or "critical_high" here makes it so until a release states
  // otherwise.
  EventEnvelope entered(const std::string& r, const std::string& x, const std::string& clock,
                        const std::string& flag = "normal") {
    return on("result_entered", r,
              {{"request_id", r}, {"result_id", x}, {"specimen_id", "S-1"},
               {"lines", Json::array({{{"component_id", "k"}, {"value", "4.1"}, {"flag", flag}}})},
               {"comment", nullptr}, {"attachments", Json::array()}, {"method", "analyser"},
               {"external_provider_id", nullptr}, {"entered_by", "U-SCI"}},
              clock);
  }
  // A correction stands for entry, verification and release in one event, which is why it carries
  // `critical` and a registration number. The tests expect "U-PATH" as its verifier and the
  // event's time as its release time.
  EventEnvelope amended(const std::string& r, const std::string& x, const std::string& of, const std::string& clock,
                        bool critical) {
    return on("result_amended", r,
              {{"request_id", r}, {"result_id", x}, {"specimen_id", "S-1"},
               {"lines", Json::array({{{"component_id", "k"}, {"value", "6.9"}, {"flag", "critical_high"}}})},
               {"comment", "Recalibrated"}, {"attachments", Json::array()}, {"method", "analyser"},
               {"external_provider_id", nullptr}, {"amended_by", "U-PATH"}, {"amends_result_id", of},
               {"reason", "Analyser drift"}, {"critical", critical}, {"registration_number", "MLSCN-2"}},
              clock);
  }
  // The registration number is built from the person, "U-B" giving "MLSCN-U-B", so a check can
  // tell that name and number were taken from the same event.
  EventEnvelope verified(const std::string& r, const std::string& x, const std::string& clock, const std::string& by) {
    return on("result_verified", r,
              {{"request_id", r}, {"result_id", x}, {"verified_by", by}, {"registration_number", "MLSCN-" + by}},
              clock);
  }
  EventEnvelope released(const std::string& r, const std::string& x, const std::string& clock, const std::string& by,
                         bool critical = false) {
    return on("result_released", r, {{"request_id", r}, {"result_id", x}, {"critical", critical}, {"released_by", by}},
              clock);
  }
  EventEnvelope acknowledged(const std::string& r, const std::string& clock, const std::string& by) {
    return on("critical_acknowledged", r, {{"request_id", r}, {"acknowledged_by", by}, {"note", "Called the ward"}},
              clock);
  }
  // Like a collection, a referral is its own aggregate and lists its requests, so two referrals
  // can compete for one request.
  EventEnvelope referred(const std::string& f, const std::vector<std::string>& requests, const std::string& clock) {
    return on("referred_out", f,
              {{"referral_id", f}, {"request_ids", requests}, {"specimen_id", "S-1"},
               {"external_provider_id", "EXT-1"}, {"expected_on", "2026-03-06"}, {"cost_kobo", 800000},
               {"reference", nullptr}, {"referred_by", "U-SCI"}},
              clock);
  }
  // The allocations are passed on untouched, so a test can hand in something that is no list.
  EventEnvelope paid(const std::string& receipt, Json allocations, const std::string& clock = "08:30") {
    return on("payment_recorded", receipt,
              {{"receipt_id", receipt}, {"receipt_number", "MVH-R-000001"}, {"allocations", std::move(allocations)}},
              clock);
  }
};

// The amount is JSON and not an integer, so that sums beyond the permitted bound, up to the
// largest 64-bit number, pass through unchanged.
Json allocation(const std::string& charge, Json amount) {
  return {{"charge_id", charge}, {"amount_kobo", std::move(amount)}};
}

struct LabProjectorTest : ::testing::Test {
  ReceivingDevice d;
  // Must follow `d`, which it is bound to on construction.
  Lab ev{d};
  LabRequest request(const std::string& id) { return request(d, id); }
  // Takes the device as an argument because some tests read from a second device. The columns and
  // the reader both come from LabRequest, so the order of the fields is kept in one place.
  static LabRequest request(ReceivingDevice& on, const std::string& id) {
    Statement s = on.engine.db->prepare(std::string("SELECT ") + LabRequest::kColumns +
                                       " FROM lab_requests WHERE request_id = ?");
    s.bind(1, id);
    EXPECT_TRUE(s.step()) << id;
    return LabRequest::read(s);
  }
  LabResult result(const std::string& id) { return result(d, id); }
  static LabResult result(ReceivingDevice& on, const std::string& id) {
    Statement s =
        on.engine.db->prepare(std::string("SELECT ") + LabResult::kColumns + " FROM lab_results WHERE result_id = ?");
    s.bind(1, id);
    EXPECT_TRUE(s.step()) << id;
    return LabResult::read(s);
  }
  // The query must yield a row; counts and sums without grouping do so even when nothing matches.
  std::int64_t scalar(const std::string& sql) {
    Statement s = d.engine.db->prepareOnce(sql);
    s.step();
    return s.int64(0);
  }
};

// Pins down the order of precedence: released stands over cancelled, cancelled over resulted, and
// in_progress over referred, which stands over collected. A start without a specimen, or a release
// without its entry, does not move the request from "requested".
TEST_F(LabProjectorTest, TheStatusIsTheFirstThatApplies) {
  struct Case {
    std::string label;
    std::function<std::vector<EventEnvelope>(const std::string&)> events;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"requested", [&](auto r) { return std::vector{ev.requested(r)}; }, "requested"},
      {"collected", [&](auto r) { return std::vector{ev.requested(r), ev.collected("S-" + r, {r}, "09:00")}; },
       "collected"},
      {"rejected",
       [&](auto r) {
         // The rejection does not put the request back to "requested"; it asks for a new specimen.
         return std::vector{ev.requested(r), ev.collected("S-" + r, {r}, "09:00"), ev.rejected("S-" + r, "09:10")};
       },
       "recollect"},
      {"started without a specimen", [&](auto r) { return std::vector{ev.requested(r), ev.started(r, "09:00")}; },
       "requested"},
      {"started",
       [&](auto r) { return std::vector{ev.requested(r), ev.collected("S-" + r, {r}, "09:00"), ev.started(r, "09:10")}; },
       "in_progress"},
      {"referred before work",
       [&](auto r) {
         return std::vector{ev.requested(r), ev.collected("S-" + r, {r}, "09:00"), ev.referred("F-" + r, {r}, "09:10")};
       },
       "referred"},
      {"referred and started",
       [&](auto r) {
         // Work started here outranks the referral, although both are on record.
         return std::vector{ev.requested(r), ev.collected("S-" + r, {r}, "09:00"), ev.referred("F-" + r, {r}, "09:10"),
                            ev.started(r, "09:20")};
       },
       "in_progress"},
      {"resulted", [&](auto r) { return std::vector{ev.requested(r), ev.entered(r, "X-" + r, "10:00")}; }, "resulted"},
      {"resulted then cancelled",
       [&](auto r) {
         return std::vector{ev.requested(r), ev.entered(r, "X-" + r, "10:00"), ev.cancelled(r, "10:30", "Duplicate")};
       },
       "cancelled"},
      {"released then cancelled",
       [&](auto r) {
         // The cancellation comes twenty minutes after the release and still does not displace it,
         // because a released result stays released.
         return std::vector{ev.requested(r), ev.entered(r, "X-" + r, "10:00"),
                            ev.released(r, "X-" + r, "10:10", "U-PATH"), ev.cancelled(r, "10:30", "Duplicate")};
       },
       "released"},
      {"released before entry",
       [&](auto r) { return std::vector{ev.requested(r), ev.released(r, "X-" + r, "10:10", "U-PATH")}; }, "requested"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The cases share one device, so each needs its own request id. There are eleven, and the last
    // one becomes "R-11", the id used after the loop. A case added before it would shift that
    // number.
    const std::string r = "R-" + std::to_string(++n);
    d.receive(c.events(r));
    EXPECT_EQ(request(r).status, c.status) << c.label;
  }
  // The release that came first counts once the entry arrives, at its own time.
  d.receive({ev.entered("R-11", "X-R-11", "10:00")});
  // The row has to remember a release that had no entry yet. The status turns to "released" when
  // the entry arrives, and the time is 10:10 from the release, not 10:00 from the entry.
  EXPECT_EQ(request("R-11").status, "released");
  EXPECT_EQ(request("R-11").releasedAt, at("10:10"));
  // A rebuild works them all out at once, walking the requests in id order
  // ("R-10" before "R-2") beside their specimens and results: each request
  // gets its own, not a neighbour's.
  const std::string live = d.dump(kLabTables);
  // The rows folded event by event are the reference, so they are dumped before the rebuild
  // replaces them.
  d.replay({"lab"}).rebuild();
  EXPECT_EQ(d.dump(kLabTables), live);
}

// A rebuild decides among a fact's reports once the whole log is walked. Each
// row must still end as folding the log event by event leaves it: with the
// report kept among those on the aggregate of the last event that named it,
// where reports of one fact lie on two aggregates.
TEST_F(LabProjectorTest, ARebuildKeepsTheReportsFoldingTheLogInOrderKeeps) {
  // Lets the aggregate differ from the request named in the payload, which ev.started cannot do
  // because it uses the request id for both.
  auto startOn = [&](const std::string& aggregate, const std::string& r, const std::string& clock,
                     const std::string& by) {
    return ev.on("work_started", aggregate, {{"request_id", r}, {"started_by", by}}, clock);
  };
  // Likewise places a release of an R-1 result on an aggregate of the caller's choice.
  auto releaseOn = [&](const std::string& aggregate, const std::string& x, const std::string& clock,
                       const std::string& by, bool critical) {
    return ev.on("result_released", aggregate,
                 {{"request_id", "R-1"}, {"result_id", x}, {"critical", critical}, {"released_by", by}}, clock);
  };
  const std::vector<EventEnvelope> log = {
      ev.requested("R-1"), ev.requested("R-2"), ev.collected("S-1", {"R-1", "R-2"}, "09:00"),
      // Every start on an aggregate is weighed, whichever request it names:
      // R-1 keeps W-1's earliest, R-2 the one on W-2, which named it last.
      startOn("W-1", "R-1", "09:30", "U-A"), startOn("W-1", "R-2", "09:10", "U-B"), startOn("W-2", "R-2", "09:50", "U-C"),
      // A release before its entry, a later one on another aggregate, then
      // the entry and a correction released at once, then released again.
      releaseOn("R-1", "X-1", "10:20", "U-A", true), ev.entered("R-1", "X-1", "10:00", "critical_low"),
      ev.verified("R-1", "X-1", "10:15", "U-A"), ev.verified("R-1", "X-1", "10:15", "U-B"),
      releaseOn("V-1", "X-1", "10:10", "U-B", false), ev.amended("R-1", "X-2", "X-1", "11:00", true),
      releaseOn("R-1", "X-2", "11:05", "U-C", false),
  };
  d.receive(log);
  const std::string folded = d.dump(kLabTables);
  d.replay({"lab"}).rebuild();
  EXPECT_EQ(d.dump(kLabTables), folded);
  // The last start naming R-1 lies on W-1, where the earliest report is U-B's at 09:10, although
  // that one names R-2. The last start naming R-2 lies on W-2, whose single report is U-C's at
  // 09:50.
  const LabRequest r1 = request("R-1"), r2 = request("R-2");
  EXPECT_EQ(std::tie(r1.startedAt, r1.startedBy, r2.startedAt, r2.startedBy),
            std::make_tuple(at("09:10"), "U-B", at("09:50"), "U-C"));
  // The last release naming X-1 lies on V-1, so U-B's 10:10 stands over the later 10:20 on R-1,
  // and its false clears the critical flag of the entry. The two verifications share 10:15, and
  // U-B's is kept.
  const LabResult x1 = result("X-1"), x2 = result("X-2");
  EXPECT_EQ(std::tie(x1.verifiedBy, x1.releasedBy, x1.releasedAt, x1.critical),
            std::make_tuple("U-B", "U-B", at("10:10"), false));
  // The correction released X-2 at 11:00 as critical; the later release at 11:05 replaces person,
  // time and flag together.
  EXPECT_EQ(std::tie(x2.releasedBy, x2.releasedAt, x2.critical), std::make_tuple("U-C", at("11:05"), false));
}

TEST_F(LabProjectorTest, TheRequestEventFillsThePlaceholderAndReadsItsDefaults) {
  // The specimen comes before its request, so a placeholder row is made with the patient from the
  // collection and an empty request time.
  d.receive({ev.collected("S-1", {"R-1"}, "09:00")});
  LabRequest placeholder = request("R-1");
  EXPECT_EQ(std::tie(placeholder.patientId, placeholder.requestedAt, placeholder.status),
            std::make_tuple("P-1", "", "collected"));
  // The payload leaves out request_id, and the aggregate id takes its place. "no" and 1 are not
  // booleans, so pay_before keeps its default of true and covered its default of false. The status
  // worked out from the specimen survives the late request.
  d.receive({ev.on("requested", "R-1", {{"patient_id", "P-1"}, {"pay_before", "no"}, {"covered", 1}}, "08:00")});
  LabRequest r = request("R-1");
  EXPECT_EQ(std::tie(r.urgency, r.amountKobo, r.payBefore, r.covered, r.requestedBy, r.requestedAt, r.status),
            std::make_tuple("routine", 0, true, false, "U-SCI", at("08:00"), "collected"));
  EXPECT_EQ(r.specimenId, "S-1");
  // A verification names no request of its own; an empty result id makes no row.
  d.receive({ev.verified("R-9", "X-9", "10:00", "U-PATH"), ev.released("R-1", "", "10:00", "U-PATH")});
  // The result row for X-9 does exist and points to R-9 through the aggregate id, but it brings no
  // request row with it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lab_requests WHERE request_id = 'R-9'"), 0);
  EXPECT_EQ(result("X-9").requestId, "R-9");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lab_results WHERE result_id = ''"), 0);
  // Events of other kinds change nothing.
  const std::string before = d.dump(kLabTables);
  // The type is in the laboratory's own namespace, so this shows that an event the projector does
  // not handle leaves the rows alone.
  d.receive({ev.on("result_shared", "R-1", {{"request_id", "R-1"}}, "11:00")});
  EXPECT_EQ(d.dump(kLabTables), before);
}

TEST_F(LabProjectorTest, BrokenNumbersAndListsAreRefusedAndTheRestApplied) {
  // The most a signed document can carry: its canonical form holds no number
  // past 64 signed bits, and no fraction.
  const Json largest = std::int64_t{INT64_MAX};
  struct Case {
    std::string label;
    EventEnvelope event;
  };
  // Each case breaks one field. The bound holds on both sides, as the cost of one kobo below its
  // negative shows.
  const std::vector<Case> refused = {
      {"request one kobo above the bound",
       ev.on("requested", "R-2", {{"request_id", "R-2"}, {"amount_kobo", kMaxAmountKobo + 1}}, "08:00")},
      {"request at 64 bits", ev.on("requested", "R-3", {{"request_id", "R-3"}, {"amount_kobo", largest}}, "08:00")},
      {"request amount as text", ev.on("requested", "R-4", {{"request_id", "R-4"}, {"amount_kobo", "100"}}, "08:00")},
      {"allocation above the bound", ev.paid("RC-2", Json::array({allocation("CH-1", kMaxAmountKobo + 1)}))},
      {"allocation at 64 bits", ev.paid("RC-3", Json::array({allocation("CH-1", largest)}))},
      {"allocations not a list", ev.paid("RC-4", Json{{"charge_id", "CH-1"}})},
      {"cost above the bound",
       ev.on("referred_out", "F-2", {{"referral_id", "F-2"}, {"cost_kobo", -kMaxAmountKobo - 1}}, "09:00")},
      {"request ids not a list", ev.on("specimen_collected", "S-2", {{"request_ids", "R-1"}}, "09:00")},
      {"lines not a list", ev.on("result_entered", "R-1", {{"result_id", "X-2"}, {"lines", Json::object({{"flag", "normal"}})}}, "10:00")},
  };
  // These events must succeed although refused ones travel in the same batch. The amounts sit
  // exactly on the bound, which shows that it is inclusive.
  std::vector<EventEnvelope> batch = {
      ev.on("requested", "R-1", {{"request_id", "R-1"}, {"amount_kobo", kMaxAmountKobo}}, "08:00"),
      ev.paid("RC-1", Json::array({allocation("CH-1", kMaxAmountKobo), allocation("CH-2", 1)})),
      ev.on("referred_out", "F-1", {{"referral_id", "F-1"}, {"request_ids", {"R-1", 7}}, {"cost_kobo", kMaxAmountKobo}},
            "09:00"),
      // An amendment's lines and any attachments that are no list are kept as none.
      ev.on("result_amended", "R-1", {{"result_id", "X-1"}, {"lines", "none"}, {"attachments", 3}}, "10:00"),
  };
  // Collected as a set, because the refusals are compared by event and not by the order in which
  // they are reported.
  std::set<std::string> refusedIds;
  for (const auto& c : refused) {
    batch.push_back(c.event);
    refusedIds.insert(c.event.eventId());
  }
  // Goes to the store directly to get at the outcome, which lists the refusals with the projector
  // that raised them.
  ReceiveOutcome outcome = d.engine.store->receive(batch, false, "cloud");
  std::set<std::string> got;
  for (const auto& r : outcome.refusals) {
    EXPECT_EQ(r.projector, "lab") << r.error;
    got.insert(r.eventId);
  }
  // Equality works both ways: a broken event that slipped through and a good one that was refused
  // both fail here. The loop below then names the case that is missing.
  EXPECT_EQ(got, refusedIds);
  for (const auto& c : refused) EXPECT_TRUE(got.contains(c.event.eventId())) << c.label;

  EXPECT_EQ(request("R-1").amountKobo, kMaxAmountKobo);
  EXPECT_EQ(scalar("SELECT amount_kobo FROM lab_payments WHERE receipt_id = 'RC-1' AND charge_id = 'CH-1'"),
            kMaxAmountKobo);
  EXPECT_EQ(scalar("SELECT amount_kobo FROM lab_payments WHERE charge_id = 'CH-2'"), 1);
  // A refused notice leaves no payment behind, not even a partial row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lab_payments WHERE receipt_id <> 'RC-1'"), 0);
  // The one row counted is "7", the placeholder made by the referral's numeric request id. R-2,
  // R-3 and R-4 were refused and left nothing.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lab_requests WHERE request_id IN ('R-2', 'R-3', 'R-4', '7')"), 1);
  EXPECT_EQ(request("7").referralId, "F-1");  // an id that is no text by its text form
  const LabResult amendment = result("X-1");
  // Compared as text, because the row stores these lists in serialised form.
  EXPECT_EQ(std::tie(amendment.lines, amendment.attachments), std::make_tuple("[]", "[]"));
}

TEST_F(LabProjectorTest, ANoticeThatPaysOneChargeTwiceRecordsTheSum) {
  d.receive({ev.paid("RC-1", Json::array({allocation("CH-1", 1000), allocation("CH-2", 500), allocation("CH-1", 2000)})),
             ev.paid("RC-2", Json::array({allocation("", 700)}))});
  // A row belongs to one receipt and one charge, so the allocations of 1000 and 2000 to CH-1 have
  // to be added before it is written. Writing them one after the other would leave 2000.
  EXPECT_EQ(scalar("SELECT amount_kobo FROM lab_payments WHERE receipt_id = 'RC-1' AND charge_id = 'CH-1'"), 3000);
  EXPECT_EQ(scalar("SELECT amount_kobo FROM lab_payments WHERE receipt_id = 'RC-1' AND charge_id = 'CH-2'"), 500);
  // An allocation with an empty charge id is kept under that empty id and its money is not
  // dropped.
  EXPECT_EQ(scalar("SELECT amount_kobo FROM lab_payments WHERE receipt_id = 'RC-2' AND charge_id = ''"), 700);
  // The same notice applied again is the same row, not twice the money.
  d.receive({ReceivingDevice::stamped(
      ev.paid("RC-1", Json::array({allocation("CH-1", 1000), allocation("CH-1", 2000)})), at("08:31"))});
  // Adding the repeated notice to the stored row would give 6000.
  EXPECT_EQ(scalar("SELECT SUM(amount_kobo) FROM lab_payments WHERE charge_id = 'CH-1'"), 3000);
}

// Each set holds events that compete or arrive too early. The helper compares the tables across
// orders of arrival, and the check then states which outcome is the right one, since the orders
// could also agree on a wrong one.
TEST_F(LabProjectorTest, DevicesThatDisagreeEndTheSameWhateverCameFirst) {
  using Check = std::function<void(ReceivingDevice&)>;
  struct Set {
    std::string label;
    std::vector<EventEnvelope> events;
    // Does nothing by default, for a set where agreement between the orders is the whole point.
    Check check = [](ReceivingDevice&) {};
  };
  // A rejected specimen gives way to one that still stands. At equal times the larger id wins, S-2
  // over S-1 and X-2 over X-1. A later time goes before the id: of the four referrals F-0 at 11:00
  // wins, although F-9 has the largest id.
  const std::vector<Set> sets = {
      // The release's flag stands over the one the entry worked out.
      {"release before entry",
       {ev.requested("R-1"), ev.entered("R-1", "X-1", "10:00", "critical_high"),
        ev.released("R-1", "X-1", "10:10", "U-PATH", false)},
       [](ReceivingDevice& on) { EXPECT_FALSE(request(on, "R-1").critical); }},
      {"rejection before collection",
       {ev.requested("R-1"), ev.collected("S-1", {"R-1"}, "09:00"), ev.rejected("S-1", "09:05")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").status, "recollect"); }},
      {"two specimens, the later rejected",
       {ev.requested("R-1"), ev.collected("S-1", {"R-1"}, "09:00"), ev.collected("S-2", {"R-1"}, "09:30"),
        ev.rejected("S-2", "09:40")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").specimenId, "S-1"); }},
      {"two specimens at one time",
       {ev.requested("R-1"), ev.collected("S-2", {"R-1"}, "09:00"), ev.collected("S-1", {"R-1"}, "09:00")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").specimenId, "S-2"); }},
      {"the only specimen rejected after work started",
       {ev.requested("R-1"), ev.collected("S-1", {"R-1"}, "09:00"), ev.started("R-1", "09:10"),
        ev.rejected("S-1", "09:20"), ev.collected("S-2", {"R-1"}, "09:30")},
       [](ReceivingDevice& on) {
         // Rejecting S-1 does not undo the start. Once S-2 is collected the request is in progress
         // again, now on the new specimen.
         const LabRequest r = request(on, "R-1");
         EXPECT_EQ(std::tie(r.status, r.specimenId), std::make_tuple("in_progress", "S-2"));
       }},
      {"two starts",
       {ev.requested("R-1"), ev.started("R-1", "09:30", "U-B"), ev.started("R-1", "09:10", "U-A")},
       [](ReceivingDevice& on) {
         // For starts the earliest report is kept, unlike verifications and releases, and the
         // person comes with it: 09:10 belongs to U-A.
         const LabRequest r = request(on, "R-1");
         EXPECT_EQ(std::tie(r.startedAt, r.startedBy), std::make_tuple(at("09:10"), "U-A"));
       }},
      {"two results at one time",
       {ev.requested("R-1"), ev.entered("R-1", "X-1", "10:00"), ev.entered("R-1", "X-2", "10:00")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").resultId, "X-2"); }},
      {"payments, one without a charge",
       {ev.paid("RC-1", Json::array({allocation("", 700), allocation("CH-1", 300)})),
        ev.paid("RC-2", Json::array({allocation("CH-1", 400)})),
        ev.on("payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "Wrong patient"}}, "11:00")}},
      {"two devices verify and release",
       {ev.requested("R-1"), ev.entered("R-1", "X-1", "10:00", "critical_low"),
        ev.verified("R-1", "X-1", "10:20", "U-A"), ev.verified("R-1", "X-1", "10:20", "U-B"),
        ev.released("R-1", "X-1", "10:20", "U-A", true), ev.released("R-1", "X-1", "10:25", "U-B", true)},
       [](ReceivingDevice& on) {
         // Verification and release are decided separately. The verifications tie at 10:20 and
         // U-B's is kept with its own number, while the release goes to the later of 10:20 and
         // 10:25.
         const LabResult x = result(on, "X-1");
         EXPECT_EQ(std::tie(x.verifiedBy, x.registrationNumber, x.releasedBy, x.releasedAt),
                   std::make_tuple("U-B", "MLSCN-U-B", "U-B", at("10:25")));
       }},
      {"two cancellations",
       {ev.requested("R-1"), ev.cancelled("R-1", "10:00", "Patient left"),
        ev.cancelled("R-1", "10:00", "Duplicate order"), ev.cancelled("R-1", "09:00", "Wrong test")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").cancelledReason, "Patient left"); }},
      {"two referrals of one request",
       {ev.requested("R-1"), ev.referred("F-1", {"R-1"}, "10:00"), ev.referred("F-2", {"R-1"}, "10:00"),
        ev.referred("F-0", {"R-1"}, "11:00"), ev.referred("F-9", {"R-1"}, "09:00")},
       [](ReceivingDevice& on) { EXPECT_EQ(request(on, "R-1").referralId, "F-0"); }},
      // The correction is critical again and released after the first
      // acknowledgement; the second one, later still, is what stands.
      {"a critical correction after an acknowledgement",
       {ev.requested("R-1"), ev.entered("R-1", "X-1", "10:00", "critical_high"),
        ev.released("R-1", "X-1", "10:10", "U-PATH", true), ev.acknowledged("R-1", "10:20", "U-DOC"),
        ev.amended("R-1", "X-2", "X-1", "11:00", true), ev.acknowledged("R-1", "11:10", "U-DOC2")},
       [](ReceivingDevice& on) {
         // The correction becomes the released result at 11:00 and is critical anew. The
         // acknowledgement of 10:20 is older than that release and no longer counts, so the one at
         // 11:10 is needed.
         const LabRequest r = request(on, "R-1");
         EXPECT_EQ(std::tie(r.releasedResultId, r.critical, r.releasedAt), std::make_tuple("X-2", true, at("11:00")));
         EXPECT_EQ(std::tie(r.criticalAckAt, r.criticalAckBy), std::make_tuple(at("11:10"), "U-DOC2"));
       }},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.label);
    ReceivingDevice device;  // a log of this set alone, for the rebuild
    test::expectSameInEveryOrder(device.replay({"lab"}), s.events, kLabTables);
    // Stops at the first set that fails, so the check does not add errors about rows already known
    // to differ.
    if (HasFailure()) return;
    s.check(device);  // the rows every order gave, as rebuilt
  }
}

TEST_F(LabProjectorTest, AServerTimeMovesEveryStoredTime) {
  // The times must stay within the hour from 08:00, because the expected dump is made by replacing
  // "T08:" with "T09:". R-2 has no request event, so placeholder rows are covered as well.
  const std::vector<EventEnvelope> events = {
      ev.requested("R-1", "08:00"),
      ev.paid("RC-1", Json::array({allocation("CH-R-1", 250000)}), "08:10"),
      ev.collected("S-1", {"R-1"}, "08:20"),
      ev.started("R-1", "08:30"),
      ev.entered("R-1", "X-1", "08:40", "critical_high"),
      ev.verified("R-1", "X-1", "08:50", "U-PATH"),
      ev.released("R-1", "X-1", "08:51", "U-PATH", true),
      ev.acknowledged("R-1", "08:52", "U-DOC"),
      ev.cancelled("R-2", "08:53", "Duplicate"),
      ev.collected("S-2", {"R-2"}, "08:54"),
      ev.rejected("S-2", "08:55"),
      ev.referred("F-1", {"R-2"}, "08:56"),
      ev.on("payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "Wrong patient"}}, "08:57"),
  };
  d.receive(events);
  const std::string before = d.dump(kLabTables);
  // The same events one hour later, to be received a second time by a device that already holds
  // them.
  const std::vector<EventEnvelope> later = ReceivingDevice::stampedLater(events, std::chrono::hours(1));
  d.receive(later);
  // Everything follows the server's time, as on a device that only ever saw
  // the stamped events.
  EXPECT_EQ(request("R-1").startedAt, at("09:30"));
  // Sees the stamped events and nothing else, so any trace of the earlier times on `d` shows up as
  // a difference between the dumps.
  ReceivingDevice fresh;
  fresh.receive(later);
  EXPECT_EQ(d.dump(kLabTables), fresh.dump(kLabTables));
  std::string expected = before;
  // Ends because a replaced stretch no longer matches. Plain dates such as the expected_on of the
  // referral contain no "T08:" and stay as they are.
  for (std::size_t pos; (pos = expected.find("T08:")) != std::string::npos;) expected.replace(pos, 4, "T09:");
  EXPECT_EQ(d.dump(kLabTables), expected);
}

// Two benches start the same test; the start seen first is stamped later
// than the other, which then stands, with its scientist.
TEST_F(LabProjectorTest, AStampThatMovesTheFirstStartBehindAnotherGivesTheOtherStart) {
  // Kept in a variable because the very same event has to be stamped and sent again; a second call
  // to ev.started would build another report.
  const EventEnvelope first = ev.started("R-1", "09:10", "U-A");
  d.receive({ev.requested("R-1", "08:00"), first, ev.started("R-1", "09:30", "U-B")});
  // Thirty minutes move U-A's start from 09:10 to 09:40, behind U-B's at 09:30. The projector
  // therefore has to weigh the other report again and not just move the time in the row.
  d.receive(ReceivingDevice::stampedLater({first}, std::chrono::minutes(30)));
  const LabRequest r = request("R-1");
  EXPECT_EQ(std::tie(r.startedAt, r.startedBy), std::make_tuple(at("09:30"), "U-B"));
}

// Two reports of one fact whose order a time of record reverses, moving
// later and earlier: the report the rule keeps is decided again, whichever
// came first and whenever the time arrived.
TEST_F(LabProjectorTest, TheReportKeptFollowsATimeOfRecordThatMoves) {
  struct Case {
    std::string label;
    EventEnvelope a, b;
    std::string time;  // a's time of record, past b's
    // Run after the events were received, so it reads the rows as they then are.
    std::function<std::string()> kept;
    std::string expected;
  };
  // The ground shared by the cases: a request, its specimen and a critical result, all earlier
  // than the competing reports, whose times start at 08:20.
  const std::vector<EventEnvelope> before = {ev.requested("R-1"), ev.collected("S-1", {"R-1"}, "08:01"),
                                             ev.entered("R-1", "X-1", "08:05", "critical_high")};
  // Reads the table directly, as the fixture has readers for requests and results but none for
  // specimens.
  auto specimen = [&] {
    Statement s = d.engine.db->prepare("SELECT rejected_by FROM lab_specimens WHERE specimen_id = 'S-1'");
    s.step();
    return s.optText(0).value_or("");
  };
  // In most cases `a` at 08:40 is kept as the latest until its time moves to 08:20, and `b` at
  // 08:30 takes over. The start goes the other way, from 08:30 to 08:50, because the earliest is
  // kept there. For the receipt the earliest notice counts, so moving `a` forward makes its 250000
  // replace b's 100000. In the correction case the releaser changes to U-B, but U-PATH remains the
  // verifier.
  const std::vector<Case> cases = {
      {"the earliest start, moved later", ev.started("R-1", "08:30", "U-A"), ev.started("R-1", "08:40", "U-B"),
       at("08:50"), [&] { return request("R-1").startedBy.value_or(""); }, "U-B"},
      {"the latest verification, moved earlier", ev.verified("R-1", "X-1", "08:40", "U-A"),
       ev.verified("R-1", "X-1", "08:30", "U-B"), at("08:20"),
       [&] { return result("X-1").verifiedBy.value_or("") + " " + result("X-1").registrationNumber.value_or(""); },
       "U-B MLSCN-U-B"},
      {"the latest release, moved earlier", ev.released("R-1", "X-1", "08:40", "U-A"),
       ev.released("R-1", "X-1", "08:30", "U-B", true), at("08:20"),
       [&] { return result("X-1").releasedBy.value_or("") + (result("X-1").critical ? " critical" : ""); },
       "U-B critical"},
      {"a correction against a release, moved earlier", ev.amended("R-1", "X-2", "X-1", "08:40", false),
       ev.released("R-1", "X-2", "08:30", "U-B", true), at("08:20"),
       [&] { return result("X-2").releasedBy.value_or("") + " " + result("X-2").verifiedBy.value_or(""); },
       "U-B U-PATH"},
      {"the latest rejection, moved earlier", ev.rejected("S-1", "08:40", "U-A"), ev.rejected("S-1", "08:30", "U-B"),
       at("08:20"), specimen, "U-B"},
      {"the latest cancellation, moved earlier", ev.cancelled("R-1", "08:40", "Duplicate"),
       ev.cancelled("R-1", "08:30", "Wrong patient"), at("08:20"),
       [&] { return request("R-1").cancelledReason.value_or(""); }, "Wrong patient"},
      {"the latest acknowledgement, moved earlier", ev.acknowledged("R-1", "08:40", "U-A"),
       ev.acknowledged("R-1", "08:30", "U-B"), at("08:20"), [&] { return request("R-1").criticalAckBy.value_or(""); },
       "U-B"},
      {"the latest referral, moved earlier", ev.referred("F-1", {"R-1"}, "08:40"), ev.referred("F-2", {"R-1"}, "08:30"),
       at("08:20"), [&] { return request("R-1").referralId.value_or(""); }, "F-2"},
      // Billing's notices, which the three departments fold alike.
      {"the earliest notice of a receipt, moved earlier", ev.paid("RC-1", Json::array({allocation("CH-R-1", 250000)}), "08:40"),
       ev.paid("RC-1", Json::array({allocation("CH-R-1", 100000)}), "08:30"), at("08:20"),
       [&] { return std::to_string(scalar("SELECT amount_kobo FROM lab_payments WHERE receipt_id = 'RC-1'")); },
       "250000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Compares the ways the two reports and the moved time can arrive, on top of the same `before`
    // events.
    test::expectSameWhenATimeMoves(d.replay({"lab"}), before, c.a, c.b, c.time, kLabTables);
    // Agreement between the arrivals does not say which report was kept, so that is checked by its
    // value.
    EXPECT_EQ(c.kept(), c.expected);
    // The cases share one device, R-1 and X-1. A cancellation or release left in the log would
    // compete with the reports of the next case, so both are taken out again.
    d.replay({"lab"}).forget({c.a, c.b});
  }
}

}  // namespace
}  // namespace morvanta
