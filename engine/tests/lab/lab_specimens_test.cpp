/*
 * Exercises the specimen's part of a lab request's life: collection, rejection, collection again
 * and the start of work. Requests are put in place by the fixture or by portal events, then the
 * lab service is called and its refusal text, its event payload or the request's row is compared.
 * Refusals are run from tables of cases, and a successful call after them shows what they left
 * untouched. Payment and permission meet at collection, where an unpaid test needs both a reason
 * and a member of staff allowed to override.
 */
#include "lab_fixture.h"

namespace morvanta {
namespace {

using test::kCollector;
using test::kHead;
using test::kScientist;
using test::LabTest;

// Follows "CBC is" or "CBC, ESR are", hence the leading space. The part in brackets is the field
// the message belongs to and that field's own text.
constexpr const char* kNotPaidTail =
    " not paid. Send the patient to the cashier, or give the reason for collecting first; it is recorded on the "
    "specimen. [override_reason: Give the reason for collecting before payment.]";

// Each case breaks one rule of collection, from an empty choice through missing, cancelled and
// already collected tests to payment, permission and the kind of specimen.
TEST_F(LabTest, CollectionRefusalsComeInOrderAndWriteNothing) {
  requested("R-FREE");
  requested("R-P2", {{"visit_id", "V-2"}, {"patient_id", "P-2"}});
  requested("R-CANC");
  m.fromPortal("lab.cancelled", "R-CANC", {{"request_id", "R-CANC"}, {"reason", "Duplicate order"}});
  requested("R-DONE");
  collect({"R-DONE"});
  requested("R-SENT");
  lab.referOut({"R-SENT"}, kCollector, 0, std::nullopt, "EP-1", std::nullopt);
  // The start of work arrives without the request it belongs to. R-PLACE must then be refused like
  // R-NOWHERE, which nothing has mentioned at all.
  m.fromPortal("lab.work_started", "R-PLACE", {{"request_id", "R-PLACE"}, {"started_by", "U-SCI"}});
  unpaid("R-CBC", "CBC");
  unpaid("R-ESR", "ESR");
  m.fromPortal("catalog.lab_test_upserted", "T-CAP",
               {{"test_id", "T-CAP"}, {"code", "CAP"}, {"name", "Glucose"}, {"specimen", "Blood"}});
  // The catalogue entry above says "Blood" with a capital, so a kind taken from the catalogue is
  // checked as strictly as a typed one.
  requested("R-CAP", {{"test_id", "T-CAP"}, {"test", "Glucose"}});

  struct Case {
    std::vector<std::string> ids;
    std::optional<std::string> reason;
    std::optional<std::string> kind;
    std::string expected;
  };
  const std::string notHere = "A test chosen has not reached this machine yet. Sync, then try again.";
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt, "Choose the tests this specimen is for."},
      {{"R-FREE", "R-NOWHERE"}, std::nullopt, std::nullopt, notHere},
      {{"R-PLACE"}, std::nullopt, std::nullopt, notHere},
      {{"R-FREE", "R-CANC"}, std::nullopt, std::nullopt, "Full blood count was cancelled: Duplicate order."},
      {{"R-DONE"}, std::nullopt, std::nullopt, "Full blood count already has a specimen (Specimen collected)."},
      {{"R-SENT"}, std::nullopt, std::nullopt, "Full blood count already has a specimen (Sent out)."},
      // Each alone would be collected.
      {{"R-FREE", "R-P2"}, std::nullopt, std::nullopt,
       "One specimen is for one patient. Collect for each patient separately."},
      {{"R-CBC", "R-FREE", "R-ESR"}, std::nullopt, std::nullopt, std::string("CBC, ESR are") + kNotPaidTail},
      {{"R-CBC"}, "   ", std::nullopt, std::string("CBC is") + kNotPaidTail},
      {{"R-CBC"}, "Emergency", std::nullopt,
       "Ngozi Eze cannot collect a specimen before payment (laboratory.specimen.override_payment). "
       "[authorised_by: Ask someone whose role allows it.]"},
      {{"R-FREE"}, std::nullopt, "Blood", "\"Blood\" is not a kind of specimen."},
      {{"R-CAP"}, std::nullopt, std::nullopt, "\"Blood\" is not a kind of specimen."},
      {{"R-FREE"}, std::nullopt, "gel", "\"gel\" is not a kind of specimen."},
  };
  m.numbers.addBlock("accession", 1, 100, "HUB");
  // Counted after the set-up, because collecting R-DONE has already written one such event.
  const std::int64_t before = events("lab.specimen_collected");
  for (const Case& c : cases) {
    // The expected text is also the failure message, which tells the cases of the loop apart.
    EXPECT_EQ(refusal([&] { collect(c.ids, kCollector, c.reason, c.kind); }), c.expected) << c.expected;
  }
  EXPECT_EQ(events("lab.specimen_collected"), before);
  // The refusals used up no number either: the first collection that succeeds still gets number 1
  // of the block.
  EXPECT_EQ(collect({"R-FREE"}).accessionNumber, "MVH-A-000001");
}

// Covers what ends up in the payload: a repeated test is listed once, outer spaces are cut from
// the texts, and kind and container come from the catalogue when none is given.
TEST_F(LabTest, ACollectionRecordsItsTestsOnceWithTheCatalogueDefaults) {
  unpaid("R-CBC", "CBC");
  unpaid("R-ESR", "ESR");
  m.numbers.addBlock("accession", 1, 1, "HUB");

  const CollectedSpecimen s =
      lab.collect({"R-CBC", "R-CBC", "R-ESR"}, kScientist, "  ", "  fasting  ", "  Emergency ward  ", std::nullopt);
  EXPECT_EQ(s, (CollectedSpecimen{s.specimenId, "MVH-A-000001", false}));
  const Json p = payloadOf(s.specimenId);
  // R-CBC was passed twice and stands once, in the place where it first came.
  EXPECT_EQ(p["request_ids"], Json::array({"R-CBC", "R-ESR"}));
  EXPECT_EQ(p["specimen"], "blood");
  EXPECT_EQ(p["container"], nullptr);
  EXPECT_EQ(p["note"], "fasting");
  EXPECT_EQ(p["payment_override_reason"], "Emergency ward");
  EXPECT_EQ(p["patient_id"], "P-1");
  EXPECT_EQ(p["collected_by"], "U-SCI");
  // One specimen serves both tests, so the second request moves on with the first and carries the
  // same specimen id.
  EXPECT_EQ(row("R-ESR").status, "collected");
  EXPECT_EQ(row("R-ESR").specimenId, s.specimenId);

  // No free number left: "P-" and the specimen id's last eight characters.
  requested("R-K", {{"test_id", "T-K"}, {"test", "Potassium"}});
  const CollectedSpecimen k = collect({"R-K"});
  EXPECT_TRUE(k.provisional);
  EXPECT_EQ(k.accessionNumber, "P-" + k.specimenId.substr(k.specimenId.size() - 8));
  // Serum and the red top were not passed in; they follow from the request's test, T-K.
  EXPECT_EQ(payloadOf(k.specimenId)["specimen"], "serum");
  EXPECT_EQ(payloadOf(k.specimenId)["container"], "Red top");

  // Paid in full: a reason given anyway is not kept. A typed kind is trimmed.
  unpaid("R-PAID", "Urinalysis");
  paid("R-PAID");
  const CollectedSpecimen u = collect({"R-PAID"}, kCollector, "Just in case", "  urine ");
  EXPECT_EQ(payloadOf(u.specimenId)["payment_override_reason"], nullptr);
  EXPECT_EQ(payloadOf(u.specimenId)["specimen"], "urine");
}

// The screens offer a step to "laboratory.*" as they do to the key itself;
// the service must then allow it too, never refuse what it offered.
TEST_F(LabTest, PermissionsFollowTheScreensRule) {
  // None of these covers laboratory.specimen.override_payment: "laboratoryx" merely begins with
  // the same letters, "laboratory.result" is a different branch, and billing is another area. A
  // wildcard has to match whole parts between the dots.
  m.role("R-OTHER", {"laboratoryx.*", "laboratory.result.*", "billing.*"});
  // R-GONE is not set up in this test; naming it must neither grant anything nor change the
  // refusal.
  staff("U-OTHER", "Kemi Ola", {"R-OTHER", "R-GONE"});
  struct Case {
    std::string userId;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"U-HEAD", "(no refusal)"},
      {"U-SCI", "(no refusal)"},
      {"U-OTHER",
       "Kemi Ola cannot collect a specimen before payment (laboratory.specimen.override_payment). "
       "[field: Ask someone whose role allows it.]"},
      {"U-NOBODY", "That member of staff is not on this machine yet. [field: Sync, then try again.]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] {
                // The last argument is the name of the field that the refusal is attached to,
                // which is why "[field: ...]" appears in the expected texts.
                lab.requirePermission(c.userId, "laboratory.specimen.override_payment",
                                      "collect a specimen before payment", "field");
              }),
              c.expected)
        << c.userId;
  }
  unpaid("R-1", "CBC");
  // The same permission decides inside collect(): the head may collect an unpaid test, and the
  // reason is kept on the specimen.
  EXPECT_EQ(payloadOf(collect({"R-1"}, kHead, "Emergency").specimenId)["payment_override_reason"], "Emergency");
}

// The number and the event belong together: when the append fails, the number must be free again,
// or the accession series would have a gap.
TEST_F(LabTest, AFailedCollectionGivesItsNumberBack) {
  m.numbers.addBlock("accession", 1, 5, "HUB");
  requested("R-1");
  failAppendsOf("lab.specimen_collected");
  EXPECT_ANY_THROW(collect({"R-1"}));
  // The trigger makes the append fail for as long as it exists, so it has to go before the second
  // attempt.
  m.db->exec("DROP TRIGGER fail_1");
  EXPECT_EQ(row("R-1").status, "requested");
  // Number 1 again, not 2, for the same request.
  EXPECT_EQ(collect({"R-1"}).accessionNumber, "MVH-A-000001");
}

// A rejection acts on the specimen, so both tests collected with it go back, and each can then be
// collected anew on its own.
TEST_F(LabTest, RejectionSendsTheTestsBackForANewSpecimen) {
  requested("R-1");
  requested("R-2");
  const std::string specimen = collect({"R-1", "R-2"}).specimenId;
  struct Case {
    std::string specimenId;
    std::string reason;
    std::optional<std::string> note;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {specimen, "Haemolysed", std::nullopt, "Choose why the specimen cannot be used. [reason: Choose a reason.]"},
      {specimen, "other", "   ", "Say what is wrong with the specimen. [note: Say what is wrong.]"},
      {"S-NOWHERE", "clotted", std::nullopt, "That specimen is not on this machine yet."},
  };
  for (const Case& c : cases) {
    // reject() takes the note before the reason, the other way round from the fields of Case.
    EXPECT_EQ(refusal([&] { lab.reject(c.specimenId, kCollector, c.note, c.reason); }), c.expected) << c.expected;
  }
  // Here the rejection arrives for a specimen whose collection has not. The answer must be that
  // the specimen is not here, not that it was already rejected.
  m.fromPortal("lab.specimen_rejected", "S-PLACE", {{"specimen_id", "S-PLACE"}, {"reason", "leaked"}});
  EXPECT_EQ(refusal([&] { lab.reject("S-PLACE", kCollector, std::nullopt, "leaked"); }),
            "That specimen is not on this machine yet.");

  // The reason "other" is accepted only with a note that has text in it; the note is stored
  // without its outer spaces.
  const EventEnvelope e = lab.reject(specimen, kCollector, "  tube cracked ", "other");
  EXPECT_EQ(e.payload(), (Json{{"specimen_id", specimen}, {"reason", "other"}, {"note", "tube cracked"},
                               {"rejected_by", "U-LAB"}}));
  EXPECT_EQ(row("R-1").status, "recollect");
  EXPECT_EQ(row("R-2").status, "recollect");
  EXPECT_EQ(refusal([&] { lab.reject(specimen, kCollector, std::nullopt, "clotted"); }),
            "That specimen was already rejected.");

  // A new specimen for one of them; once its result is out, it stands.
  const std::string again = collect({"R-1"}).specimenId;
  lab.startWork("R-1", kScientist);
  lab.enterResult("R-1", kScientist, {}, std::nullopt, "manual", std::nullopt, {{"Full blood count", "Normal"}});
  lab.verifyAndRelease("R-1", kScientist);
  EXPECT_EQ(refusal([&] { lab.reject(again, kCollector, std::nullopt, "delayed"); }),
            "A result from this specimen has been released. Correct the result instead.");
}

TEST_F(LabTest, WorkStartsOnlyOnACollectedSpecimen) {
  requested("R-1");
  EXPECT_EQ(refusal([&] { lab.startWork("R-1", kScientist); }),
            "Full blood count is waiting for a specimen; it can be started once its specimen is collected.");
  const std::string specimen = collect({"R-1"}).specimenId;
  const EventEnvelope e = lab.startWork("R-1", kScientist);
  // The event names the specimen as well as the request, because a request may have had an earlier
  // specimen that was rejected.
  EXPECT_EQ(e.payload(), (Json{{"request_id", "R-1"}, {"specimen_id", specimen}, {"started_by", "U-SCI"}}));
  EXPECT_EQ(e.correlationId(), "V-1");
  EXPECT_EQ(row("R-1").status, "in_progress");
  // Starting twice is refused by status: the request is now in progress and no longer collected.
  EXPECT_EQ(refusal([&] { lab.startWork("R-1", kScientist); }),
            "Full blood count is in progress; it can be started once its specimen is collected.");
}

}  // namespace
}  // namespace morvanta
