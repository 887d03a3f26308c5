/*
 * Checks how a held patient record is corrected, merged into another and restored, by calling the
 * registry of a RegistryDevice and reading back what it wrote. A fixture registers 300 crowd
 * patients before the named ones, so searches and matches run among other records. Successful
 * calls are judged by the returned event and then by the row or record projected from it. Refused
 * calls are judged by the text from refusalOf, with the number of stored events taken beforehand
 * and compared afterwards to show that nothing was appended. Undo tests need a merge first,
 * because unmerge is refused for a record not merged into the named survivor.
 */
#include <gtest/gtest.h>

#include "registry_fixture.h"
#include "visits/local_day.h"

namespace morvanta {
namespace {

using test::kClerk;
using test::refusalOf;
using test::RegistryDevice;
using test::validForm;

// One held patient among 300 others.
struct PatientUpdatesTest : ::testing::Test {
  RegistryDevice d;
  // The id given at registration. The update helper corrects this record, so the tests only name
  // the changes.
  std::string held;
  // The phone is typed in its stored form while the next of kin's is typed locally, so later
  // comparisons meet both. The date of birth stays at validForm's 1990-01-05, which the date test
  // relies on being different from its own.
  void SetUp() override {
    test::registerCrowd(d, 300);
    RegistrationForm f = validForm("Adeyemi", "Tolu");
    f.phone = "+2348031234567";
    f.occupation = "Trader";
    f.allergies = {Allergy{"Penicillin", "Rash", "severe"}, Allergy{"Aspirin", std::nullopt, "mild"}};
    f.chronicConditions = {"Asthma"};
    f.nextOfKin = NextOfKin{"Bola Adeyemi", "Sister", "0802 000 1111", std::nullopt};
    held = d.registry.registerPatient(f, kClerk).patientId;
  }
  // Counts events of every type, so an unexpected extra event of another kind also shows.
  std::int64_t events() { return d.scalar("SELECT COUNT(*) FROM events"); }
  // Gives none when no value differs from the record. The reason is padded on purpose: the payload
  // is expected to hold it trimmed, as "typo at the desk".
  std::optional<EventEnvelope> update(const Json& changes) {
    return d.registry.update(held, changes, kClerk, " typo at the desk ");
  }
};

TEST_F(PatientUpdatesTest, ValuesEqualAfterTrimmingAndNormalisingWriteNothing) {
  const std::int64_t before = events();
  const Json current = PatientRegistry::asPayload(*d.registry.get(held));
  // Pins the number of correctable fields. Because an unknown key is refused, giving the whole
  // payload back also proves that update accepts each key asPayload produces.
  ASSERT_EQ(current.size(), 30u);
  // Every current value given back, and the same things written otherwise.
  EXPECT_FALSE(update(current));
  // Each value differs from the record only in writing: "0803 123 4567" normalises to the held
  // +2348031234567, and the next of kin's blank address equals the absent one.
  Json same = Json::object();
  same["phone"] = "0803 123 4567";
  same["occupation"] = "  Trader ";
  // The same next of kin, its keys in another order and its phone as typed.
  same["next_of_kin"] = {{"phone", "0802 000 1111"}, {"address", "  "}, {"relationship", "Sister"},
                         {"name", " Bola Adeyemi"}};
  // Copied from the record rather than typed again, because the order of a list counts in the
  // comparison.
  same["allergies"] = current["allergies"];
  EXPECT_FALSE(update(same));
  EXPECT_EQ(events(), before);
}

TEST_F(PatientUpdatesTest, OnlyTheChangedKeysAreWritten) {
  Json changes = Json::object();
  // Blank text for a field that may be empty is a real change here, since "Trader" is held; it is
  // written as null.
  changes["occupation"] = "   ";
  // Equal to the held surname, so this key must be missing from the event although it was given.
  changes["surname"] = "Adeyemi";
  // The same allergies in another order are a change: lists compare in order.
  changes["allergies"] = Json::array({{{"substance", "Penicillin"}, {"reaction", "Rash"}, {"severity", "severe"}},
                                      {{"substance", "Aspirin"}, {"reaction", nullptr}, {"severity", "mild"}}});
  changes["phone_alternate"] = "0809 999 0000";
  // Null removes the whole next of kin, not just one of its parts.
  changes["next_of_kin"] = nullptr;
  const std::optional<EventEnvelope> e = update(changes);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->eventType(), "patient.updated");
  EXPECT_EQ(e->aggregateId(), held);
  // Of the five keys given, four remain. The alternate phone appears as +2348099990000, so values
  // are normalised before they are written and not only for the comparison.
  EXPECT_EQ(dumpJson(e->payload()),
            dumpJson(Json{{"patient_id", held},
                          {"changes",
                           {{"occupation", nullptr},
                            {"allergies", changes["allergies"]},
                            {"phone_alternate", "+2348099990000"},
                            {"next_of_kin", nullptr}}},
                          {"reason", "typo at the desk"}}));
  const PatientRecord after = *d.registry.get(held);
  EXPECT_FALSE(after.patient.occupation);
  EXPECT_EQ(after.patient.phoneAlternate, "+2348099990000");
  EXPECT_FALSE(after.nextOfKin);

  // A new surname is found by the search under it, and no longer under the old one.
  ASSERT_TRUE(update({{"surname", "Okonkwo"}}));
  // Nobody in the crowd is called Okonkwo or Tolu, so the single hit can only be the corrected
  // record. The given name is still Tolu, so the empty result below shows that matching one word
  // of two is not enough.
  EXPECT_EQ(d.registry.search("okonkwo tolu").size(), 1u);
  EXPECT_TRUE(d.registry.search("adeyemi tolu").empty());
}

TEST_F(PatientUpdatesTest, Refusals) {
  const std::int64_t before = events();
  // Pairs a set of changes with the exact refusal: the sentence, then any field hints in brackets.
  struct Case {
    Json changes;
    std::string refusal;
  };
  // Where a good occupation stands beside a bad key, the whole correction must fail; a partial
  // write would raise the event count checked at the end. Keys that are real but not correctable,
  // such as the hospital number, get the same sentence as a misspelt one.
  const std::vector<Case> cases = {
      {{{"surname", "   "}}, "surname cannot be blank. [surname: This field is required.]"},
      {{{"other_names", nullptr}}, "other_names cannot be blank. [other_names: This field is required.]"},
      {{{"occupation", "Driver"}, {"phone", ""}}, "phone cannot be blank. [phone: This field is required.]"},
      {{{"phone", "12345"}},
       "Enter a Nigerian phone number, for example 0803 123 4567. [phone: Enter a Nigerian phone number.]"},
      {{{"phone_alternate", "999"}},
       "Enter a Nigerian phone number, for example 0803 123 4567. [phone_alternate: Enter a Nigerian phone "
       "number.]"},
      {{{"next_of_kin", {{"name", "Bola"}, {"phone", "01"}}}},
       "Enter a Nigerian phone number for the next of kin. [next_of_kin.phone: Enter a Nigerian phone number.]"},
      {{{"occupation", "Driver"}, {"hospital_number", "X/1"}},
       "\"hospital_number\" is not a field of the patient record."},
      {{{"consent", Json::object()}}, "\"consent\" is not a field of the patient record."},
      {{{"photo_blob", nullptr}}, "\"photo_blob\" is not a field of the patient record."},
      {{{"ocupation", "Driver"}}, "\"ocupation\" is not a field of the patient record."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusalOf([&] { update(c.changes); }), c.refusal) << dumpJson(c.changes);
  }
  EXPECT_EQ(refusalOf([&] { d.registry.update("NOBODY", {{"occupation", "x"}}, kClerk, std::nullopt); }),
            "That patient is not on this device.");
  EXPECT_EQ(events(), before);
}

TEST_F(PatientUpdatesTest, AChangedDateOfBirthIsJudgedAsAtRegistration) {
  const auto today = std::chrono::floor<std::chrono::days>(d.engine.clock.correctedNow());
  // Two days ahead, because one day after the UTC date can already be today in a zone ahead of
  // UTC.
  const std::string later = formatDay(today + std::chrono::days(2));
  const std::int64_t before = events();
  struct Case {
    std::string typed;
    std::string refusal;
  };
  // The second date has the right shape but names no real day, so the calendar is checked as well
  // as the pattern.
  const std::vector<Case> refused = {
      {"31/12/1990", "Enter the date of birth as day, month and year."},
      {"1990-02-30", "Enter the date of birth as day, month and year."},
      {later, "The date of birth cannot be in the future."},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(refusalOf([&] { update({{"date_of_birth", c.typed}, {"occupation", "Driver"}}); }),
              c.refusal + " [date_of_birth: " + c.refusal + "]")
        << c.typed;
  }
  EXPECT_EQ(events(), before);

  const std::optional<EventEnvelope> kept = update({{"date_of_birth", " 1990-12-31 "}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->payload()["changes"]["date_of_birth"], "1990-12-31");
  // A blank is not judged: it goes as null.
  const std::optional<EventEnvelope> blank = update({{"date_of_birth", "  "}});
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->payload()["changes"]["date_of_birth"].is_null());

  // A stored date is never judged while the correction leaves it as it is.
  d.engine.db->prepare("UPDATE patients SET date_of_birth = '31/12/1990' WHERE patient_id = ?").bindAll(held).run();
  // The row now holds a date that would be refused if typed. Giving the same text back counts as
  // unchanged and is dropped before any judging, so the occupation can still be corrected.
  const std::optional<EventEnvelope> other = update({{"date_of_birth", "31/12/1990"}, {"occupation", "Driver"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(dumpJson(other->payload()["changes"]), dumpJson(Json{{"occupation", "Driver"}}));
}

struct PatientMergesTest : ::testing::Test {
  RegistryDevice d;
  std::string survivor, duplicate, other;
  // The first two share name and date of birth, and their phones meet only through the second
  // one's alternate. The third differs in all of these. Fixed hospital numbers let the refusals be
  // compared word for word.
  void SetUp() override {
    test::registerCrowd(d, 300);
    RegistrationForm a = validForm("Okafor", "Ngozi");
    a.phone = "0803 123 4567";
    survivor = d.registry.registerPatient(a, kClerk, {.hospitalNumber = "ABC/26/00001"}).patientId;
    RegistrationForm b = validForm("Okafor", "Ngozi");
    b.phone = "0809 999 0000";
    b.phoneAlternate = "0803 123 4567";  // the survivor's phone, as the alternate
    duplicate = d.registry.registerPatient(b, kClerk, {.hospitalNumber = "ABC/26/00002"}).patientId;
    RegistrationForm c = validForm("Tetteh", "Yewbede");  // no letter of "Okafor Ngozi"
    c.phone = "0701 000 0000";
    c.dateOfBirth = "1950-06-01";
    other = d.registry.registerPatient(c, kClerk, {.hospitalNumber = "ABC/26/00003"}).patientId;
  }
  // Takes the record that goes away first and the survivor second; the registry has the reason
  // between them.
  EventEnvelope merge(const std::string& away, const std::string& into, const std::string& reason = "same person") {
    return d.registry.merge(kClerk, away, reason, into);
  }
  EventEnvelope unmerge(const std::string& restored, const std::string& into) {
    return d.registry.unmerge(kClerk, "not the same person", restored, into);
  }
};

TEST_F(PatientMergesTest, MergeRecordsTheEvidenceAndUndoIsCausedByIt) {
  const EventEnvelope m = merge(duplicate, survivor, "  same card twice ");
  EXPECT_EQ(m.aggregateId(), survivor);
  // The key is built from survivor, merged record and device, with no undo part yet because this
  // pair was never separated.
  EXPECT_EQ(m.idempotencyKey(), "patient.merged:" + survivor + ":" + duplicate + ":" + m.deviceId());
  EXPECT_EQ(dumpJson(m.payload()),
            dumpJson(Json{{"survivor_id", survivor},
                          {"merged_id", duplicate},
                          {"evidence", {{"name_score", 100}, {"phone_match", true}, {"dob_match", true}}},
                          {"reason", "same card twice"}}));
  EXPECT_EQ(d.registry.row(duplicate)->mergedInto, survivor);

  const EventEnvelope u = unmerge(duplicate, survivor);
  // The undo names the merge it reverses as its cause, found without the caller passing an event
  // id.
  EXPECT_EQ(u.causationId(), m.eventId());
  EXPECT_EQ(dumpJson(u.payload()), dumpJson(Json{{"survivor_id", survivor},
                                                  {"restored_id", duplicate},
                                                  {"reason", "not the same person"}}));
  EXPECT_EQ(d.registry.row(duplicate)->status, "active");

  // Nothing alike is merged all the same, with that evidence.
  const EventEnvelope unlike = merge(other, survivor);
  EXPECT_EQ(dumpJson(unlike.payload()["evidence"]),
            dumpJson(Json{{"name_score", 0}, {"phone_match", false}, {"dob_match", false}}));
}

// Survivor, duplicate and device are the same in each round, so a key made of these alone would
// repeat. The id of the latest undo is added to keep them apart: round 0 has none, round 1 carries
// the first undo's id and round 2 the second's.
TEST_F(PatientMergesTest, APairCanBeMergedAgainAfterEachUndo) {
  std::vector<std::string> keys;
  std::optional<std::string> lastUndo;
  for (int round = 0; round < 3; ++round) {
    const EventEnvelope m = merge(duplicate, survivor);
    keys.push_back(m.idempotencyKey());
    EXPECT_EQ(m.idempotencyKey(), "patient.merged:" + survivor + ":" + duplicate +
                                      (lastUndo ? ":" + *lastUndo : "") + ":" + m.deviceId());
    EXPECT_EQ(d.registry.row(duplicate)->status, "merged");
    // Stops after the third merge, which leaves two undos and three merges.
    if (round == 2) break;
    const EventEnvelope u = unmerge(duplicate, survivor);
    // From the second round on, the cause must be the latest merge and not an earlier one of the
    // same pair.
    EXPECT_EQ(u.causationId(), m.eventId()) << "round " << round;
    lastUndo = u.eventId();
  }
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 3u);
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'patient.merged'"), 3);
}

TEST_F(PatientMergesTest, RefusalsInStepOrder) {
  merge(other, survivor);  // ABC/26/00003 is merged now
  d.receive({d.outside("patient.updated", "GHOST", {{"patient_id", "GHOST"}, {"changes", Json::object()}})});
  ASSERT_TRUE(d.registry.row("GHOST"));  // a placeholder counts as present
  const std::int64_t before = d.scalar("SELECT COUNT(*) FROM events");
  struct Case {
    std::string away, into, reason, refusal;
  };
  // Several cases break two rules at once to fix the order of the checks. Merging the survivor
  // into itself with no reason reports the first fault, and "NOBODY" into an already merged record
  // reports the absence.
  const std::vector<Case> cases = {
      {survivor, survivor, "", "A record cannot be merged into itself."},
      {duplicate, survivor, "  ", "Give a reason for the merge. [reason: Give a reason.]"},
      {"NOBODY", other, "x", "Both records must be on this device before they can be merged."},
      {duplicate, "NOBODY", "x", "Both records must be on this device before they can be merged."},
      {duplicate, other, "x",
       "ABC/26/00003 has itself been merged into another record; merge into that one instead."},
      {other, duplicate, "x", "ABC/26/00003 is already merged into another record."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusalOf([&] { merge(c.away, c.into, c.reason); }), c.refusal) << c.refusal;
  }
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM events"), before);
  // The placeholder row, known only from an update, can itself be merged away.
  EXPECT_EQ(merge("GHOST", survivor).payload()["merged_id"], "GHOST");
}

TEST_F(PatientMergesTest, UndoRefusalsAndAnUndoWithoutItsMergeHere) {
  merge(other, survivor);
  const std::int64_t before = d.scalar("SELECT COUNT(*) FROM events");
  struct Case {
    std::string restored, into, reason, refusal;
  };
  // The last two cases share one sentence: a record merged into a different survivor is treated
  // like one that was never merged.
  const std::vector<Case> cases = {
      {other, survivor, " ", "Give a reason for undoing the merge. [reason: Give a reason.]"},
      {"NOBODY", survivor, "x", "That record is not on this device."},
      {other, duplicate, "x", "ABC/26/00003 is not merged into that record."},
      {duplicate, survivor, "x", "ABC/26/00002 is not merged into that record."},
  };
  for (const Case& c : cases) {
    // Calls the registry directly because the unmerge helper has a fixed reason.
    EXPECT_EQ(refusalOf([&] { d.registry.unmerge(kClerk, c.reason, c.restored, c.into); }), c.refusal) << c.refusal;
  }
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM events"), before);

  // A merge written on another record's events (by another device) is not
  // among the survivor's: the undo stands without a cause.
  d.receive({d.outside("patient.merged", duplicate,
                       {{"survivor_id", other}, {"merged_id", duplicate}})});
  // The received merge has set the row, so the undo below passes its checks and lacks only the
  // event to point to.
  ASSERT_EQ(d.registry.row(duplicate)->mergedInto, other);
  EXPECT_FALSE(unmerge(duplicate, other).causationId());
}

}  // namespace
}  // namespace morvanta
