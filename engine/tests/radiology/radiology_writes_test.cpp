/*
 * Drives the radiology service through its writes, from booking, performing, reporting and
 * releasing to correcting, acknowledging and sending out, and checks the event payloads, the
 * stored rows and the exact refusal texts. The fixture's helpers bring a study to a given stage by
 * making the same service calls, each stage resting on the one before. Most tests run a table of
 * refused calls first, then count events or make a good call to show what was written. Since the
 * refusals are matched word for word, changing a message or the order of the checks in the service
 * shows up here.
 */
#include "core/money.h"
#include "radiology_fixture.h"

namespace morvanta {
namespace {

using test::kDoctor;
using test::kImagingHead;
using test::kRadiographer;
using test::kRadiologist;
using test::RadiologyTest;

// Builds an attachment of the given size with every byte the same. Only type and size matter to
// the refusals, so a size of 0 stands for an empty file and no real image is needed.
LabAttachment file(const std::string& type, std::size_t size, const std::string& title = "PA view",
                   std::uint8_t fill = 7) {
  return LabAttachment{Bytes(size, fill), type, title};
}

// The helpers chain: released calls reported, which calls performed, which calls requested. Each
// therefore creates its own request, so an id is passed to one of them once and not requested
// beforehand.
struct RadiologyWritesTest : RadiologyTest {
  const Instant tomorrow = parseTime("2026-03-05T09:00:00.000Z");
  void performed(const std::string& id) {
    requested(id);
    radiology.perform(id, kRadiographer, std::nullopt, {}, std::nullopt, std::nullopt);
  }
  // The critical flag is set on the report, not on the request, so released(id, true) has to pass
  // it down through here.
  void reported(const std::string& id, bool critical = false) {
    performed(id);
    radiology.enterReport(id, kRadiologist, {}, critical, "Opacity", "Pneumonia", "manual");
  }
  void released(const std::string& id, bool critical = false) {
    reported(id, critical);
    radiology.release(id, kRadiologist);
  }
  // The cancellation arrives as a portal event rather than a service call. Its reason, "Wrong
  // patient", is the text the refusals below repeat.
  void cancelled(const std::string& id) {
    requested(id);
    m.fromPortal("radiology.cancelled", id, {{"request_id", id}, {"reason", "Wrong patient"}});
  }
};

TEST_F(RadiologyWritesTest, BookingAndPerformingRefuseInOrder) {
  cancelled("R-CANC");
  performed("R-DONE");
  unpaid("R-UNPAID");
  // One byte over the limit, the smallest size that must be refused. It is made once here because
  // the case captures it by reference.
  const std::vector<LabAttachment> big = {file("image/png", BlobStore::kMaxBytes + 1)};
  // Each call is held as a closure so that nothing runs while the table is built; the loop below
  // runs them in table order and reports a mismatch under its label.
  struct Case {
    std::string label;
    std::function<void()> call;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"book, not here", [&] { radiology.schedule("R-NOWHERE", kRadiographer, tomorrow, std::nullopt, std::nullopt); },
       "That study has not reached this machine yet. Sync, then try again."},
      {"book, cancelled", [&] { radiology.schedule("R-CANC", kRadiographer, tomorrow, std::nullopt, std::nullopt); },
       "Chest X-ray was cancelled: Wrong patient."},
      {"book, done", [&] { radiology.schedule("R-DONE", kRadiographer, tomorrow, std::nullopt, std::nullopt); },
       "Chest X-ray has already been done."},
      {"perform, done", [&] { radiology.perform("R-DONE", kRadiographer, std::nullopt, {}, std::nullopt, "x"); },
       "Chest X-ray has already been done."},
      {"perform unpaid, blank reason",
       [&] { radiology.perform("R-UNPAID", kRadiologist, std::nullopt, {}, std::nullopt, "   "); },
       "Chest X-ray is not paid. Send the patient to the cashier, or give the reason for doing it first; it is "
       "recorded on the study. [override_reason: Give the reason for doing it before payment.]"},
      {"perform unpaid, a stranger",
       [&] { radiology.perform("R-UNPAID", Actor{"U-NOBODY", "x"}, std::nullopt, {}, std::nullopt, "Emergency"); },
       "That member of staff is not on this machine yet. [authorised_by: Sync, then try again.]"},
      {"perform unpaid, no override",
       [&] { radiology.perform("R-UNPAID", kRadiographer, std::nullopt, {}, std::nullopt, "Emergency"); },
       "Ngozi Eze cannot perform a study before payment (radiology.override_payment). [authorised_by: Ask someone "
       "whose role allows it.]"},
      {"a GIF", [&] { radiology.perform("R-UNPAID", kRadiologist, std::nullopt, {file("image/gif", 10)}, std::nullopt, "Emergency"); },
       "Attach a JPEG, PNG or PDF."},
      {"no bytes", [&] { radiology.perform("R-UNPAID", kRadiologist, std::nullopt, {file("image/png", 0)}, std::nullopt, "Emergency"); },
       "The file is empty."},
      {"over 25 MB", [&] { radiology.perform("R-UNPAID", kRadiologist, std::nullopt, big, std::nullopt, "Emergency"); },
       BlobStore::kTooLarge},
  };
  // The file cases use a radiologist and a real reason on the unpaid study, so the attachment is
  // the only thing left to object to. R-UNPAID is reused throughout, which works only because each
  // refusal leaves it unperformed.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.call), c.refusal) << c.label;
  // The single event is the performance of R-DONE made in the setup, so none of the refused calls
  // booked or performed anything.
  EXPECT_EQ(events("radiology.scheduled") + events("radiology.performed"), 1);
  // A refused image must not leave its bytes behind in the blob store either.
  EXPECT_EQ(blobFileCount(), 0);

  // Without a blob store images are refused, and a study without them is not.
  RadiologyService bare{*m.db, m.controlPlane, RadiologyService::Writers{*m.store, m.numbers, m.ledger, nullptr},
                        [this] { return m.clock.correctedNow(); }};
  requested("R-BARE");
  EXPECT_EQ(refusal([&] { bare.perform("R-BARE", kRadiographer, std::nullopt, {file("image/png", 4)}, std::nullopt, std::nullopt); }),
            "This machine cannot hold images. Save without them.");
  // Succeeds on the very id just refused, which shows that the refusal did not mark the study as
  // done.
  EXPECT_NO_THROW(bare.perform("R-BARE", kRadiographer, std::nullopt, {}, std::nullopt, std::nullopt));
}

TEST_F(RadiologyWritesTest, ABookingCarriesItsTimeRoomAndPreparation) {
  // The catalogue study supplies the preparation text that the first booking falls back on.
  requested("R-1", {{"study_id", "ST-CXR"}});
  // The preparation is only spaces, so the catalogue's "Remove jewellery" is used; the room is
  // trimmed from "  Room 2 " to "Room 2".
  const Json first = radiology.schedule("R-1", kRadiographer, tomorrow, "  ", "  Room 2 ").payload();
  EXPECT_EQ(first, (Json{{"request_id", "R-1"}, {"scheduled_for", "2026-03-05T09:00:00.000Z"}, {"room", "Room 2"},
                         {"preparation", "Remove jewellery"}, {"scheduled_by", "U-RAD"}}));
  // Booked again: the latest booking stands; a blank room is none.
  m.clock.advance(std::chrono::minutes(1));
  // Preparation typed at the booking wins over the catalogue's. Two hours after 09:00 gives the
  // 11:00 expected in the row below.
  const Json second = radiology.schedule("R-1", kRadiographer, tomorrow + std::chrono::hours(2), " Fast 6 hours ", "").payload();
  EXPECT_EQ(std::tie(second["room"], second["preparation"]), std::make_tuple(Json(nullptr), Json("Fast 6 hours")));
  EXPECT_EQ(std::make_tuple(row("R-1").status, row("R-1").scheduledFor),
            std::make_tuple("scheduled", std::optional<std::string>("2026-03-05T11:00:00.000Z")));
  requested("R-2");  // no catalogue study: no preparation
  EXPECT_TRUE(radiology.schedule("R-2", kRadiographer, tomorrow, std::nullopt, std::nullopt).payload()["preparation"].is_null());
}

TEST_F(RadiologyWritesTest, APerformanceRecordsNoReasonWhenNothingIsOwed) {
  // Two separate grounds for owing nothing beforehand: the first charge is covered, the second is
  // not paid in advance. Both carry an amount, so it is not a zero price that lets them through.
  requested("R-COV", {{"charge_id", "CH-1"}, {"amount_kobo", 800000}, {"covered", true}});
  requested("R-AFTER", {{"charge_id", "CH-2"}, {"amount_kobo", 800000}, {"pay_before", false}});
  unpaid("R-OWED");
  for (const std::string id : {"R-COV", "R-AFTER"}) {
    // A reason is passed although none is needed, and must come out as null: a recorded reason
    // would mark the study as done ahead of a payment that was not required. The notes and machine
    // are padded to show the trimming.
    const Json p = radiology.perform(id, kRadiographer, " Two views ", {}, " DR-1 ", "Emergency").payload();
    EXPECT_TRUE(p["payment_override_reason"].is_null()) << id;
    EXPECT_EQ(std::tie(p["machine"], p["exposure_notes"], p["study_uid"], p["series"]),
              std::make_tuple(Json("DR-1"), Json("Two views"), Json(nullptr), Json::array()));
  }
  // Done by the radiologist, because the radiographer lacks the override permission and would be
  // refused.
  const EventEnvelope owed = radiology.perform("R-OWED", kRadiologist, std::nullopt, {}, std::nullopt, "  Trauma call  ");
  EXPECT_EQ(owed.payload()["payment_override_reason"], "Trauma call");
  EXPECT_EQ(row("R-OWED").paymentOverrideReason, "Trauma call");
  // No accession block on this device: "P-" and the request id's last 8.
  EXPECT_EQ(owed.payload()["accession_number"], "P-R-OWED");
}

TEST_F(RadiologyWritesTest, ReportsAndReleasesRefuseInOrder) {
  // Booked but never performed, so that reporting on it is refused for not being done.
  requested("R-BOOKED");
  radiology.schedule("R-BOOKED", kRadiographer, tomorrow, std::nullopt, std::nullopt);
  performed("R-DONE");
  reported("R-REP");
  released("R-REL");
  // The two staff fail for opposite reasons. U-NONUM has a role that may release but a
  // registration number of spaces, which counts as none; U-NOKEY has a number but a role without
  // the permission. Neither can stand in for the other in the cases below.
  staff("U-NONUM", "Ada Nwosu", {"R-RADIOLOGIST"}, "   ");
  staff("U-NOKEY", "Femi Ojo", {"R-RAD"}, "MDCN/1");
  struct Case {
    std::string label;
    std::function<void()> call;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"report, not done", [&] { radiology.enterReport("R-BOOKED", kRadiologist, {}, false, "a", "b", "manual"); },
       "Chest X-ray has not been done yet. Record it done first."},
      {"report, released", [&] { radiology.enterReport("R-REL", kRadiologist, {}, false, "a", "b", "manual"); },
       "Chest X-ray has been released. Correct it, giving the reason."},
      {"report, no findings", [&] { radiology.enterReport("R-DONE", kRadiologist, {}, false, " ", "b", "manual"); },
       "Write the findings. [findings: Write the findings.]"},
      {"report, no impression", [&] { radiology.enterReport("R-DONE", kRadiologist, {}, false, "a", "", "manual"); },
       "Write the impression: what the findings mean. [impression: Write the impression.]"},
      {"report, a method", [&] { radiology.enterReport("R-DONE", kRadiologist, {}, false, "a", "b", "ai"); },
       "\"ai\" is not how a report is entered."},
      {"report, outsourced but never sent", [&] { radiology.enterReport("R-DONE", kRadiologist, {}, false, "a", "b", "outsourced"); },
       "Say which outside centre the report came from. [provider_id: Choose the centre.]"},
      {"release, nothing waiting", [&] { radiology.release("R-DONE", kRadiologist); },
       "Chest X-ray has no report waiting to be released."},
      {"release, no key though numbered", [&] { radiology.release("R-REP", Actor{"U-NOKEY", "x"}); },
       "Femi Ojo cannot release imaging reports (radiology.report.write). [verified_by: Ask someone whose role allows it.]"},
      {"release, no number", [&] { radiology.release("R-REP", Actor{"U-NONUM", "x"}); },
       "Releasing a report needs a registration number on your staff record. Ask the administrator to add your "
       "council number (MDCN or RRBN) in the portal."},
      {"correct, not released", [&] { radiology.amend("R-REP", kRadiologist, {}, false, "a", "b", "Typo"); },
       "Only a released report is corrected. Enter the report again to replace one not yet released."},
      {"correct, no reason", [&] { radiology.amend("R-REL", kRadiologist, {}, false, "a", "b", "  "); },
       "Give the reason for the correction; it is printed with the report. [reason: Give a reason.]"},
      {"correct, no impression", [&] { radiology.amend("R-REL", kRadiologist, {}, false, "a", " ", "Typo"); },
       "Write the findings and the impression."},
      {"correct, a stranger", [&] { radiology.amend("R-REL", Actor{"U-NOBODY", "x"}, {}, false, "a", "b", "Typo"); },
       "That member of staff is not on this machine yet. [verified_by: Sync, then try again.]"},
  };
  // The shared studies keep their stage from case to case: R-DONE stays without a report, R-REP
  // unreleased and R-REL released, or a later case would meet a different refusal.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.call), c.refusal) << c.label;
  // The two are the setup's reports for R-REP and R-REL; the refused entries added none.
  EXPECT_EQ(events("radiology.report_entered"), 2);

  // A second report replaces the one waiting, and is the one released.
  const std::string second = radiology.enterReport("R-REP", kRadiologist, {}, true, "Worse", "Abscess", "manual")
                                 .payload()["report_id"];
  // The replaced report stays in the history, so both are returned although only the second can
  // now be released.
  EXPECT_EQ(radiology.historyOf("R-REP").size(), 2u);
  // The release names no report, so the service has to pick the waiting one. Its critical flag
  // must be the second report's true, since the first was entered as not critical, and the
  // registration number is the releasing person's.
  const Json release = radiology.release("R-REP", kImagingHead).payload();
  EXPECT_EQ(std::tie(release["report_id"], release["critical"], release["registration_number"]),
            std::make_tuple(Json(second), Json(true), Json("RRBN/0007")));
  // A 45-character number is kept as its first 40; "radiology.*" releases.
  staff("U-LONG", "Kemi Ade", {"R-HEAD"}, std::string(45, '7'));
  // 45 sevens go in and 40 come out: the number is clipped, not refused.
  EXPECT_EQ(radiology.registered(Actor{"U-LONG", "x"}), std::string(40, '7'));
}

TEST_F(RadiologyWritesTest, OnlyACriticalReleasedFindingIsAcknowledgedAndOnce) {
  reported("R-WAIT", true);  // critical, not yet released
  released("R-PLAIN");
  released("R-CRIT", true);
  // The same role releases reports in the test above, yet acknowledging needs a laboratory
  // permission that its radiology keys do not include.
  staff("U-RADONLY", "Uche Obi", {"R-HEAD"}, "RRBN/1");
  struct Case {
    std::string label;
    std::string id;
    Actor actor;
    std::string note;
    std::string refusal;
  };
  // R-CRIT is the only study here that can be acknowledged, so the last three cases reach the
  // checks on the note and the person. They must all leave it unacknowledged for the good call
  // that follows.
  const std::vector<Case> cases = {
      {"not here", "R-NOWHERE", kDoctor, "Called", "That report is not on this machine yet."},
      {"critical but not released", "R-WAIT", kDoctor, "Called", "That report is not critical."},
      {"not critical", "R-PLAIN", kDoctor, "Called", "That report is not critical."},
      {"no note", "R-CRIT", kDoctor, "  ", "Say what was done: the patient called back, surgery arranged. [note: Say what was done.]"},
      {"a stranger", "R-CRIT", Actor{"U-NOBODY", "x"}, "Called", "That member of staff is not on this machine yet. [note: Sync, then try again.]"},
      {"only radiology's keys", "R-CRIT", Actor{"U-RADONLY", "x"}, "Called",
       "Uche Obi cannot acknowledge a critical result (laboratory.result.critical_ack). [note: Ask someone whose role "
       "allows it.]"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { radiology.acknowledgeCritical(c.id, c.actor, c.note); }), c.refusal) << c.label;
  // The call gives only the request, so the report id in the payload has to come from the report
  // released on it. The note is stored trimmed.
  const Json ack = radiology.acknowledgeCritical("R-CRIT", kDoctor, " Surgery arranged ").payload();
  EXPECT_EQ(std::tie(ack["note"], ack["report_id"]), std::make_tuple(Json("Surgery arranged"), Json(*row("R-CRIT").releasedReportId)));
  EXPECT_EQ(refusal([&] { radiology.acknowledgeCritical("R-CRIT", kDoctor, "Again"); }),
            "That critical finding was already acknowledged.");
  // A cancelled request's finding is still acknowledged.
  released("R-LATE", true);
  // The cancellation comes after the release, so the finding has already gone out and still needs
  // someone to act on it.
  m.fromPortal("radiology.cancelled", "R-LATE", {{"request_id", "R-LATE"}, {"reason", "Duplicate"}});
  EXPECT_NO_THROW(radiology.acknowledgeCritical("R-LATE", kDoctor, "Called"));
}

TEST_F(RadiologyWritesTest, AReferralRefusesInOrderAndCostsOnlyWhatItCosts) {
  requested("R-1");
  cancelled("R-CANC");
  reported("R-REP");
  requested("R-SENT");
  // Sending out at no cost writes exactly one event. It is an ASSERT because the "already been
  // sent out" case below depends on it.
  ASSERT_EQ(radiology.referOut("R-SENT", kRadiographer, 0, std::nullopt, "EP-1", std::nullopt).size(), 1u);
  struct Case {
    std::string id;
    std::int64_t cost;
    std::optional<std::string> expected;
    std::string centre;
    std::string refusal;
  };
  // The first row is wrong in every argument at once, and the cost is what gets reported. The
  // second is one kobo over the limit. Of the dates, "2026-02-30" has the right form but names no
  // real day, and "20260310" is a real day without its dashes.
  const std::vector<Case> cases = {
      // The cost before the centre or the study is looked at.
      {"R-NOWHERE", -1, "soon", "EP-NOWHERE", "The cost cannot be negative. [cost: Enter what the centre charges.]"},
      {"R-1", kMaxAmountKobo + 1, std::nullopt, "EP-1",
       "No single amount may be more than ₦10,000,000,000.00. [cost: At most ₦10,000,000,000.00.]"},
      {"R-1", 0, "next week", "EP-1", "Enter the expected date as a date. [expected_on: YYYY-MM-DD.]"},
      {"R-1", 0, "2026-02-30", "EP-1", "Enter the expected date as a date. [expected_on: YYYY-MM-DD.]"},
      {"R-1", 0, "20260310", "EP-1", "Enter the expected date as a date. [expected_on: YYYY-MM-DD.]"},
      {"R-1", 0, std::nullopt, "EP-NOWHERE", "That centre is not on this machine yet. Sync, then try again."},
      {"R-1", 0, std::nullopt, "EP-OLD", "Old Centre is no longer in use."},
      {"R-NOWHERE", 0, std::nullopt, "EP-1", "That study has not reached this machine yet. Sync, then try again."},
      {"R-CANC", 0, std::nullopt, "EP-1", "Chest X-ray was cancelled: Wrong patient."},
      {"R-SENT", 0, std::nullopt, "EP-1", "Chest X-ray has already been sent out."},
      {"R-REP", 0, std::nullopt, "EP-1", "Chest X-ray already has a report."},
  };
  for (const auto& c : cases) {
    // The centre is the fifth argument here but the fourth field of Case, so the order of the two
    // differs.
    EXPECT_EQ(refusal([&] { radiology.referOut(c.id, kRadiographer, c.cost, c.expected, c.centre, std::nullopt); }),
              c.refusal)
        << c.id << " " << c.expected.value_or("");
  }
  // Dates as typed: a day, or a day and a time; blank is none.
  for (const std::string typed : {"2026-03-10", "2026-03-10T14:30:00.000Z"}) {
    // The date becomes part of the request id, which gives each round a fresh study; a second
    // referral of the same one would be refused.
    requested("R-" + typed);
    // The spaces around the date are dropped, but the text is otherwise kept as typed: a plain day
    // does not gain a time.
    const Json p = radiology.referOut("R-" + typed, kRadiographer, 0, " " + typed + " ", "EP-1", " ").front().payload();
    EXPECT_EQ(std::tie(p["expected_on"], p["reference"]), std::make_tuple(Json(typed), Json(nullptr)));
  }
  // Every referral in this test was refused or cost 0, so nothing may reach the ledger.
  EXPECT_EQ(events("ledger.journal_posted"), 0);
}

}  // namespace
}  // namespace morvanta
