/*
 * Takes results through entry, verification with release, correction and acknowledgement, and
 * checks at each step who may act, what is refused and what the event records. A request moves
 * from collected or sent out to resulted and then released; a correction applies only after
 * release, and an acknowledgement only to a released critical result. Refused or failed calls must
 * leave no event behind, which the tests check by counting events. The stages depend on each
 * other, so the helpers bring a request to the stage a test needs.
 */
#include "lab_fixture.h"

namespace morvanta {
namespace {

using test::kCollector;
using test::kHead;
using test::kLabDoctor;
using test::kScientist;
using test::LabTest;

// The content is one repeated byte and no real image or PDF, so entry goes by the declared type
// and the size. A different fill lets a test recognise a file when it is read back.
LabAttachment file(const std::string& type, std::size_t size, const std::string& title = "scan.png",
                   std::uint8_t fill = 0x42) {
  return LabAttachment{Bytes(size, fill), type, title};
}

struct LabResultTest : LabTest {
  // The defaults form an entry that is accepted for a collected potassium request, so a test
  // passes only the part it wants to vary.
  EventEnvelope enter(const std::string& id, const std::vector<LabAttachment>& attachments = {},
                      const std::string& method = "analyser", const std::optional<std::string>& provider = std::nullopt,
                      const std::map<std::string, std::string>& values = {{"K", "4.2"}}) {
    return lab.enterResult(id, kScientist, attachments, std::nullopt, method, provider, values);
  }
  // The value decides whether the release is critical: in these tests 4.0 is not and 6.9 is.
  void released(const std::string& id, const std::string& value) {
    resulted(id, value);
    lab.verifyAndRelease(id, kScientist);
  }
};

TEST_F(LabResultTest, EntryRefusalsAndWhatAnEntryRecords) {
  requested("R-WAIT");
  released("R-REL", "4.0");
  requested("R-COL", {{"test_id", "T-K"}, {"test", "Potassium"}});
  collect({"R-COL"});
  struct Case {
    std::string id;
    std::string method;
    std::optional<std::string> provider;
    std::map<std::string, std::string> values;
    std::string expected;
  };
  const std::map<std::string, std::string> value{{"K", "4.2"}};
  // The cases on R-COL would be accepted but for the one fault each carries. A provider of spaces
  // counts as not given.
  const std::vector<Case> cases = {
      {"R-WAIT", "manual", std::nullopt, value, "Full blood count has no specimen yet. Collect it first."},
      {"R-REL", "manual", std::nullopt, value,
       "Potassium has been released. Correct it with an amendment, giving the reason."},
      {"R-COL", "typed", std::nullopt, value, "\"typed\" is not how a result is entered."},
      {"R-COL", "outsourced", "  ", value,
       "Say which outside laboratory the result came from. [provider_id: Choose the laboratory.]"},
      {"R-COL", "outsourced", "EP-NOWHERE", value,
       "That laboratory is not on this machine yet. Sync, then try again."},
      {"R-COL", "manual", std::nullopt, {}, "Enter at least one result."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { enter(c.id, {}, c.method, c.provider, c.values); }), c.expected) << c.expected;
  }
  // The one entry is the result behind R-REL; the refused calls added none.
  EXPECT_EQ(events("lab.result_entered"), 1);

  // "manual" drops a provider; the entry carries the request's specimen.
  const EventEnvelope e = lab.enterResult("R-COL", kScientist, {}, "  recheck tomorrow ", "manual", "EP-1", value);
  const Json& p = e.payload();
  EXPECT_EQ(p["external_provider_id"], nullptr);
  EXPECT_EQ(p["specimen_id"], row("R-COL").specimenId.value());
  EXPECT_EQ(p["comment"], "recheck tomorrow");
  EXPECT_EQ(p["lines"].size(), 1u);
  EXPECT_EQ(p["lines"][0]["flag"], "normal");
  EXPECT_EQ(p["entered_by"], "U-SCI");
  // The row points to the new result as soon as it is entered, before anyone has verified it.
  EXPECT_EQ(p["result_id"], row("R-COL").resultId.value());
  EXPECT_EQ(row("R-COL").status, "resulted");

  // Sent out and never collected here: the result is accepted, from the
  // referral's laboratory, even one no longer in use when named.
  requested("R-SENT");
  lab.referOut({"R-SENT"}, kCollector, 0, std::nullopt, "EP-1", std::nullopt);
  // No provider is passed, so EP-1 comes from the referral. This request has no catalogue test, so
  // its value is entered under the test's own name.
  EXPECT_EQ(enter("R-SENT", {}, "outsourced", std::nullopt, {{"Full blood count", "Normal"}})
                .payload()["external_provider_id"],
            "EP-1");
  // Entering again is allowed while the result is not yet released, and the laboratory named here
  // takes the place of the referral's.
  EXPECT_EQ(enter("R-SENT", {}, "outsourced", "EP-OLD", {{"Full blood count", "Normal"}})
                .payload()["external_provider_id"],
            "EP-OLD");
  EXPECT_EQ(row("R-SENT").status, "resulted");
}

// Every file is checked before any is written: a refusal leaves no event, no
// blob row and no file that nothing refers to.
TEST_F(LabResultTest, AttachmentsAreCheckedBeforeAnyIsStored) {
  requested("R-1", {{"test_id", "T-K"}, {"test", "Potassium"}});
  collect({"R-1"});
  const std::string tooLarge = BlobStore::kTooLarge;
  // Most cases put a good file before the bad one, so storing files while checking them would
  // leave the first one behind. The media type must match in case too, hence the refusal of
  // "IMAGE/PNG".
  const std::vector<std::pair<std::vector<LabAttachment>, std::string>> cases = {
      {{file("image/png", 10), file("image/gif", 10)}, "Attach a JPEG, PNG or PDF."},
      {{file("image/png", 10), file("application/pdf", 0)}, "The file is empty."},
      {{file("image/png", 10), file("image/jpeg", BlobStore::kMaxBytes + 1)}, tooLarge},
      // The first bad one wins.
      {{file("image/jpeg", BlobStore::kMaxBytes + 1), file("text/plain", 10)}, tooLarge},
      {{file("IMAGE/PNG", 10)}, "Attach a JPEG, PNG or PDF."},
  };
  for (const auto& [attachments, expected] : cases) {
    // The reference is captured under its own name because C++17 does not let a lambda capture a
    // structured binding directly.
    EXPECT_EQ(refusal([&, &attachments = attachments] { enter("R-1", attachments); }), expected) << expected;
  }
  EXPECT_EQ(events("lab.result_entered"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blobs"), 0);
  // The files on disk are counted apart from the rows, since a database rollback does not remove a
  // file.
  EXPECT_EQ(blobFileCount(), 0);

  // Exactly the limit is stored; a blank title reads "Attachment".
  const EventEnvelope e = enter("R-1", {file("image/png", BlobStore::kMaxBytes, "   "),
                                        file("application/pdf", 20, "  Analyser print-out.pdf ", 0x07)});
  const Json& stored = e.payload()["attachments"];
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["title"], "Attachment");
  EXPECT_EQ(stored[0]["media_type"], "image/png");
  EXPECT_EQ(stored[1]["title"], "Analyser print-out.pdf");
  // The event lists its blobs in the order of the attachments, and the same ids appear in the
  // payload.
  EXPECT_EQ(e.blobRefs(), (std::vector<std::string>{stored[0]["blob"], stored[1]["blob"]}));
  EXPECT_EQ(blobs.read(stored[1]["blob"].get<std::string>()), Bytes(20, 0x07));
  EXPECT_EQ(blobFileCount(), 2);

  // A machine without a blob store enters results, but none with files.
  LabService bare{*m.db, m.controlPlane, LabService::Writers{*m.store, m.numbers, m.ledger, nullptr},
                  [this] { return m.clock.correctedNow(); }, 60};
  EXPECT_EQ(refusal([&] {
              bare.enterResult("R-1", kScientist, {file("image/png", 10)}, std::nullopt, "manual", std::nullopt,
                               {{"K", "4"}});
            }),
            "This machine cannot hold attachments. Enter the result without them.");
  EXPECT_NO_THROW(bare.enterResult("R-1", kScientist, {}, std::nullopt, "manual", std::nullopt, {{"K", "4"}}));
}

// The number comes from the staff record and is cut to 40 characters, and whoever has none cannot
// verify.
TEST_F(LabResultTest, TheRegistrationNumberOfWhoeverVerifies) {
  const std::string fortyFive(45, '7');
  // 39 letters, then a two-byte character as the fortieth.
  const std::string accented = std::string(39, 'M') + "\xC3\xA9" + "XYZ";
  staff("U-NONE", "Femi Ojo", {"R-SCI"});
  staff("U-BLANK", "Sade Bakare", {"R-SCI"}, "   ");
  staff("U-LONG", "Yemi Alade", {"R-SCI"}, fortyFive);
  staff("U-UTF", "Efe Obi", {"R-SCI"}, accented);
  const std::string noNumber =
      "Verifying needs a registration number on your staff record. Ask the administrator to add your council number "
      "(MLSCN or MDCN) in the portal.";
  struct Case {
    std::string userId;
    std::string expected;  // the number, or the refusal
  };
  const std::vector<Case> cases = {
      {"U-SCI", "MLSCN/0042"},
      {"U-HEAD", "MLSCN/0007"},
      {"U-LONG", fortyFive.substr(0, 40)},
      {"U-UTF", std::string(39, 'M') + "\xC3\xA9"},
      {"U-NONE", noNumber},
      {"U-BLANK", noNumber},
      {"U-LAB", "Ngozi Eze cannot verify results (laboratory.result.verify). [verified_by: Ask someone whose role "
                "allows it.]"},
      {"U-DOC", "Dr Bello cannot verify results (laboratory.result.verify). [verified_by: Ask someone whose role "
                "allows it.]"},
  };
  for (const Case& c : cases) {
    std::string got;
    const std::string refused = refusal([&] { got = lab.verifier(Actor{c.userId, "staff"}); });
    // On a refusal got stays empty and the message is compared; otherwise the number is. All
    // actors carry the same "staff", so the different answers come from the user id.
    EXPECT_EQ(refused == "(no refusal)" ? got : refused, c.expected) << c.userId;
  }
}

TEST_F(LabResultTest, VerificationReleasesInTheSameStep) {
  requested("R-COL", {{"test_id", "T-K"}, {"test", "Potassium"}});
  collect({"R-COL"});
  EXPECT_EQ(refusal([&] { lab.verifyAndRelease("R-COL", kScientist); }),
            "Potassium has no result waiting to be verified.");
  // 6.6 lies above the critical limit, so the release must be marked critical.
  resulted("R-1", "6.6");
  staff("U-LONG", "Yemi Alade", {"R-SCI"}, std::string(45, '7'));

  // The release fails: neither event is kept.
  failAppendsOf("lab.result_released");
  EXPECT_ANY_THROW(lab.verifyAndRelease("R-1", kScientist));
  // Lifts the forced failure; otherwise the second attempt below would fail as well.
  m.db->exec("DROP TRIGGER fail_1");
  EXPECT_EQ(events("lab.result_verified"), 0);
  EXPECT_EQ(row("R-1").status, "resulted");

  const std::vector<EventEnvelope> out = lab.verifyAndRelease("R-1", Actor{"U-LONG", "lab_scientist"});
  ASSERT_EQ(test::typesOf(out), (std::vector<std::string>{"lab.result_verified", "lab.result_released"}));
  const std::string resultId = row("R-1").resultId.value();
  // The 45 digits on the staff record are recorded as 40, the same cut the verifier check makes.
  EXPECT_EQ(out[0].payload(), (Json{{"request_id", "R-1"}, {"result_id", resultId}, {"verified_by", "U-LONG"},
                                    {"registration_number", std::string(40, '7')}}));
  EXPECT_EQ(out[1].payload(),
            (Json{{"request_id", "R-1"}, {"result_id", resultId}, {"critical", true}, {"released_by", "U-LONG"}}));
  // The release names the verification as its cause, so the two can be read as one step.
  EXPECT_EQ(out[1].causationId(), out[0].eventId());
  EXPECT_EQ(out[1].correlationId(), "V-1");
  const LabRequest r = row("R-1");
  EXPECT_EQ(std::tie(r.status, r.releasedResultId, r.critical),
            std::make_tuple(std::string("released"), std::optional<std::string>(resultId), true));
  EXPECT_EQ(lab.request("R-1")->released->registrationNumber, std::string(40, '7'));
  // Once released, nothing is waiting any more, so a repeated call is refused and releases nothing
  // twice.
  EXPECT_EQ(refusal([&] { lab.verifyAndRelease("R-1", kScientist); }),
            "Potassium has no result waiting to be verified.");
}

TEST_F(LabResultTest, OnlyAReleasedResultIsCorrectedWithAReasonAndANumber) {
  resulted("R-WAITING", "4.0");
  released("R-1", "4.0");
  struct Case {
    std::string id;
    Actor actor;
    std::optional<std::string> reason;
    std::string expected;
  };
  // An unreleased result is replaced by entering it again, so an amendment is refused there even
  // with a good reason. A reason of spaces counts as none, and correcting takes the same
  // permission as verifying.
  const std::vector<Case> cases = {
      {"R-WAITING", kScientist, "Typo",
       "Only a released result is corrected. Enter the result again to replace one not yet released."},
      {"R-1", kScientist, "  ",
       "Give the reason for the correction; it is printed with the result. [reason: Give a reason.]"},
      {"R-1", kCollector, "Typo",
       "Ngozi Eze cannot verify results (laboratory.result.verify). [verified_by: Ask someone whose role allows "
       "it.]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { lab.amend(c.id, c.actor, {}, std::nullopt, c.reason, {{"K", "7.0"}}); }), c.expected)
        << c.expected;
  }
  // Read before the amendment, because afterwards the row points to the corrected result.
  const std::string original = row("R-1").releasedResultId.value();
  // The value goes from 4.0 to 7.0, so a result that was not critical becomes critical through the
  // correction.
  const EventEnvelope e = lab.amend("R-1", kHead, {}, " Recalibrated ", " Analyser drift ", {{"K", "7.0"}});
  const Json& p = e.payload();
  EXPECT_EQ(p["amends_result_id"], original);
  EXPECT_EQ(p["reason"], "Analyser drift");
  EXPECT_EQ(p["comment"], "Recalibrated");
  EXPECT_EQ(p["critical"], true);
  EXPECT_EQ(p["registration_number"], "MLSCN/0007");
  EXPECT_EQ(p["amended_by"], "U-HEAD");
  EXPECT_EQ(p["attachments"], Json::array());
  const LabRequest r = row("R-1");
  // The request stays released and shows the new result at once, with no second verification.
  EXPECT_EQ(std::tie(r.status, r.releasedResultId, r.critical),
            std::make_tuple(std::string("released"), std::optional<std::string>(p["result_id"]), true));
}

TEST_F(LabResultTest, AcknowledgementRefusals) {
  released("R-NORMAL", "4.0");
  // 6.9 is a critical value, but the request does not count as critical until its result is
  // released.
  resulted("R-UNRELEASED", "6.9");
  released("R-CRIT", "6.9");
  const std::string notCritical = "That result is not critical.";
  struct Case {
    std::string id;
    Actor actor;
    std::optional<std::string> note;
    std::string expected;
  };
  // This doctor may not acknowledge at all, as the last case shows, and still gets the other
  // refusals first. So the result and the note are checked before the permission.
  const std::vector<Case> cases = {
      {"R-NOWHERE", kLabDoctor, "Called", "That result is not on this machine yet."},
      {"R-NORMAL", kLabDoctor, "Called", notCritical},
      {"R-UNRELEASED", kLabDoctor, "Called", notCritical},
      {"R-CRIT", kLabDoctor, " ",
       "Say what was done: the patient called back, treatment started. [note: Say what was done.]"},
      {"R-CRIT", kLabDoctor, "Called",
       "Dr Bello cannot acknowledge a critical result (laboratory.result.critical_ack). [note: Ask someone whose "
       "role allows it.]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { lab.acknowledgeCritical(c.id, c.actor, c.note); }), c.expected) << c.id;
  }
  EXPECT_EQ(events("lab.critical_acknowledged"), 0);

  const EventEnvelope e = lab.acknowledgeCritical("R-CRIT", kScientist, "  Patient called back ");
  // The acknowledgement names the released result as well as the request, so it is tied to the
  // value that was seen.
  EXPECT_EQ(e.payload(), (Json{{"request_id", "R-CRIT"}, {"result_id", row("R-CRIT").releasedResultId.value()},
                               {"note", "Patient called back"}, {"acknowledged_by", "U-SCI"}}));
  EXPECT_FALSE(lab.request("R-CRIT")->awaitingAcknowledgement());
  // One acknowledgement is enough; a second is refused even when it comes from another person.
  EXPECT_EQ(refusal([&] { lab.acknowledgeCritical("R-CRIT", kHead, "Again"); }),
            "That critical result was already acknowledged.");
}

}  // namespace
}  // namespace morvanta
