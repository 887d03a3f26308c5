/*
 * Registers patients on a simulated device and checks both what the registry returns and what the
 * database then holds, so a refusal or rollback is judged by its rows as well as its message.
 * Registrations made here go through the registry directly, while events from other devices arrive
 * through receive. Both end up in the same patients table that the reads, lists and counts query.
 * Order matters within a test: number blocks are added before the registrations that draw on them,
 * and later expectations count on what earlier calls stored.
 */
#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace morvanta {
namespace {

using test::kClerk;
using test::refusalOf;
using test::RegistryDevice;
using test::validForm;

// GoogleTest builds a new fixture object for each TEST_F, so tests share no device, number block
// or clock. Registrations made through reg have kClerk as their actor, which is why the event test
// expects U-REC.
struct PatientRegistryTest : ::testing::Test {
  RegistryDevice d;
  RegisteredPatient reg(const RegistrationForm& form, RegistrationExtras extras = {}) {
    return d.registry.registerPatient(form, kClerk, extras);
  }
};

TEST_F(PatientRegistryTest, RefusalsComeInOrderAndWriteNothing) {
  RegistryDevice bare("");
  // With a card block in place, running out of numbers cannot be the cause of the refusals below;
  // what this device lacks is the prefix.
  bare.numbers.addBlock("card", 1, 100, "HUB");
  RegistrationForm faulty = validForm();
  faulty.phone = "12";
  const std::string fields = "Some fields need attention before this patient can be saved.";
  const std::string prefix =
      "This device has not learned the facility's number prefix yet. Sync once with the hub or the internet, then "
      "try again.";
  // Compares just the opening sentence, since the message goes on after it. The form is at fault
  // and the prefix is missing too, so this also shows that the fields are checked first.
  EXPECT_EQ(refusalOf([&] { bare.registry.registerPatient(faulty, kClerk); }).substr(0, fields.size()), fields);
  EXPECT_EQ(refusalOf([&] { bare.registry.registerPatient(faulty, kClerk, {.hospitalNumber = "X/1"}); })
                .substr(0, fields.size()),
            fields);
  EXPECT_EQ(refusalOf([&] { bare.registry.registerPatient(validForm(), kClerk); }), prefix);
  // A typed number made of spaces counts as none typed, so registration falls back to issuing one
  // and meets the missing prefix.
  EXPECT_EQ(refusalOf([&] { bare.registry.registerPatient(validForm(), kClerk, {.hospitalNumber = "   "}); }), prefix);
  EXPECT_EQ(bare.scalar("SELECT COUNT(*) FROM events"), 0);
  // A typed number needs no prefix.
  RegisteredPatient typed = bare.registry.registerPatient(validForm(), kClerk, {.hospitalNumber = "old-77"});
  EXPECT_EQ(typed.hospitalNumber, "OLD-77");
  EXPECT_FALSE(typed.provisional);

  // A number held by any registered record, merged or not, is refused.
  RegisteredPatient first = reg(validForm(), {.hospitalNumber = "ABC/26/00001"});
  RegisteredPatient survivor = reg(validForm("Bello", "Musa"));
  // The merge arrives as an event from outside, leaving the first record merged but still holding
  // ABC/26/00001.
  d.receive({d.outside("patient.merged", survivor.patientId,
                       {{"survivor_id", survivor.patientId}, {"merged_id", first.patientId}})});
  ASSERT_EQ(d.registry.row(first.patientId)->status, "merged");
  // Counted after the merge so that the comparison below measures the refused registration alone.
  const std::int64_t events = d.scalar("SELECT COUNT(*) FROM events");
  // The typed text differs in case and spacing from the stored number; it is tidied before the
  // comparison, and the message quotes the tidied form.
  EXPECT_EQ(refusalOf([&] { reg(validForm(), {.hospitalNumber = " abc/26/00001 "}); }),
            "ABC/26/00001 is already the hospital number of another record. [hospital_number: That number is "
            "already in use.]");
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM events"), events);
}

TEST_F(PatientRegistryTest, TypedNumbersOfThisYearAloneAreRecordedAsUsed) {
  d.numbers.addBlock("card", 1, 1000, "HUB");
  struct Case {
    const char* typed;
    const char* stored;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {" abc/26/00007 ", "ABC/26/00007", true},
      // An old register's number never meets one this year's blocks issue.
      {"ABC/19/00450", "ABC/19/00450", false},
      {"OLD-CARD-12", "OLD-CARD-12", false},
  };
  for (const Case& c : cases) {
    RegisteredPatient p = reg(validForm(), {.hospitalNumber = c.typed});
    EXPECT_EQ(p.hospitalNumber, c.stored);
    EXPECT_FALSE(p.provisional);
    EXPECT_EQ(p.event.payload()["hospital_number"], c.stored);
    EXPECT_EQ(d.registry.row(p.patientId)->hospitalNumber, c.stored);
  }
  // One row gives plain "7". Had the 2019 number been recorded as well, the joined text would also
  // hold 450.
  EXPECT_EQ(d.textOf("SELECT group_concat(value) FROM used_numbers WHERE series = 'card'"), "7");
  // The block began at 1, but recording 7 moves its next value to 8. Numbers 1 to 6 are passed
  // over, and the next registration without a typed number gets 00008.
  EXPECT_EQ(d.scalar("SELECT next_value FROM number_blocks WHERE series = 'card'"), 8);
  EXPECT_EQ(reg(validForm()).hospitalNumber, "ABC/26/00008");
}

TEST_F(PatientRegistryTest, IssuedAndProvisionalNumbersAndThePhotoReference) {
  // A block of one number: the first registration uses it up, which forces the second onto a
  // provisional number.
  d.numbers.addBlock("card", 1, 1, "HUB");
  RegistrationForm withPhoto = validForm();
  withPhoto.photoBlob = std::string(64, 'a');
  RegisteredPatient issued = reg(withPhoto);
  EXPECT_EQ(issued.hospitalNumber, "ABC/26/00001");
  EXPECT_FALSE(issued.provisional);
  EXPECT_EQ(issued.event.blobRefs(), std::vector<std::string>{std::string(64, 'a')});

  // The caller's own patient id is kept, and the event is filed under it as its aggregate id.
  RegisteredPatient prov = reg(validForm(), {.patientId = "TELE-PATIENT-1"});
  EXPECT_TRUE(prov.provisional);
  EXPECT_EQ(prov.hospitalNumber, "PROV-123456-0001");
  EXPECT_EQ(prov.patientId, "TELE-PATIENT-1");
  EXPECT_EQ(prov.event.aggregateId(), "TELE-PATIENT-1");
  EXPECT_EQ(prov.event.eventType(), "patient.registered");
  EXPECT_EQ(prov.event.actorUserId(), "U-REC");
  EXPECT_EQ(prov.event.payload()["hospital_number"], "PROV-123456-0001");
  EXPECT_TRUE(prov.event.blobRefs().empty());
  EXPECT_EQ(d.registry.get("TELE-PATIENT-1")->summary().hospitalNumber, "PROV-123456-0001");
}

TEST_F(PatientRegistryTest, TheDraftGoesWithTheRegistrationAndStaysOnARefusal) {
  d.numbers.addBlock("card", 1, 100, "HUB");
  // This draft is never named in a registration. It is the control showing that a successful one
  // deletes the draft it was given and no other.
  const std::string kept = d.registry.saveDraft(validForm(), std::nullopt, "U-REC");
  const std::string used = d.registry.saveDraft(validForm("Bello"), std::nullopt, "U-REC");

  RegistrationForm faulty = validForm();
  faulty.surname = " ";
  // Any refusal will do here, whatever its wording; what matters is that the draft is still there
  // afterwards.
  EXPECT_NE(refusalOf([&] { reg(faulty, {.draftId = used}); }), "(no refusal)");
  EXPECT_TRUE(d.registry.loadDraft(used));

  // A failure inside the transaction undoes the number, the event and the deletion.
  d.engine.db->exec(
      "CREATE TEMP TRIGGER refuse_patient BEFORE INSERT ON patients BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  EXPECT_THROW(reg(validForm(), {.draftId = used}), ConstraintError);
  // The trigger has to go before the next registrations, or they would abort on the same insert.
  d.engine.db->exec("DROP TRIGGER refuse_patient");
  EXPECT_TRUE(d.registry.loadDraft(used));
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM events"), 0);
  // The number taken by the failed attempt is given back, so the block stands at its first value
  // again.
  EXPECT_EQ(d.scalar("SELECT next_value FROM number_blocks"), 1);

  // Inside a caller's transaction it is undone with the caller.
  EXPECT_THROW(d.engine.db->transaction([&] {
    // This registration succeeds by itself; the throw that follows makes the outer transaction
    // roll back, taking the patient row and the draft's deletion with it.
    reg(validForm(), {.draftId = used});
    throw std::runtime_error("card issue failed");
  }),
               std::runtime_error);
  EXPECT_TRUE(d.registry.loadDraft(used));
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM patients"), 0);

  RegisteredPatient p = reg(validForm(), {.draftId = used});
  EXPECT_EQ(p.hospitalNumber, "ABC/26/00001");
  EXPECT_FALSE(d.registry.loadDraft(used));
  EXPECT_TRUE(d.registry.loadDraft(kept));
  // An unknown draft id does not stop the registration, and the remaining draft is untouched.
  reg(validForm(), {.draftId = "GONE"});
  EXPECT_EQ(d.registry.listDrafts().size(), 1u);
}

TEST_F(PatientRegistryTest, ListAndCountLeaveThePlaceholdersOut) {
  d.numbers.addBlock("card", 1, 1000, "HUB");
  std::vector<RegisteredPatient> all;
  for (int i = 0; i < 250; ++i) {
    // Gives each registration its own second, so that newest first is a definite order.
    d.engine.clock.advance(std::chrono::seconds(1));
    all.push_back(reg(validForm("Surname" + std::to_string(i))));
  }
  // Events for patients never registered here leave placeholder rows: 250 registered and 10
  // placeholders make the 260 counted below.
  for (int i = 0; i < 10; ++i) d.receive({d.outside("patient.photo_set", "GHOST-" + std::to_string(i), {})});
  for (int i = 0; i < 3; ++i) {
    // Merges the three newest, 249, 248 and 247, into the oldest. That leaves 247 active, with 246
    // the newest of them.
    d.receive({d.outside("patient.merged", all[0].patientId,
                         {{"survivor_id", all[0].patientId}, {"merged_id", all[249 - i].patientId}})});
  }
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM patients"), 260);

  std::vector<PatientSummary> listed = d.registry.list("all");
  ASSERT_EQ(listed.size(), 200u);
  EXPECT_EQ(listed.front().patientId, all[249].patientId);
  // The list stops at 200 rows: newest first, indexes 249 down to 50. The count has no such limit
  // and gives 250.
  EXPECT_EQ(listed.back().patientId, all[50].patientId);
  EXPECT_EQ(listed.front(), d.registry.get(all[249].patientId)->summary());
  EXPECT_EQ(d.registry.count("all"), 250);
  EXPECT_EQ(d.registry.count("active"), 247);
  EXPECT_EQ(d.registry.count("merged"), 3);
  EXPECT_EQ(d.registry.list("merged").size(), 3u);
  EXPECT_EQ(d.registry.list("active").front().patientId, all[246].patientId);
  // The same id read two ways: get treats a placeholder as no patient, while row returns what the
  // table holds.
  EXPECT_FALSE(d.registry.get("GHOST-1"));
  EXPECT_TRUE(d.registry.row("GHOST-1"));
}

TEST_F(PatientRegistryTest, ReadsByNumberAndWhole) {
  // Two devices registered the same number: the earlier registration holds it.
  d.engine.clock.set(parseTime("2026-03-04T09:00:00.000Z"));
  RegisteredPatient later = reg(validForm("Later"), {.hospitalNumber = "ABC/26/00042", .patientId = "P-0"});
  // Received second but registered an hour earlier, at 08:00 against 09:00. P-9 also sorts after
  // P-0, so neither arrival nor id order would make it the holder.
  d.receive({d.outside("patient.registered", "P-9",
                       validForm("Earlier").toPayload("P-9", "ABC/26/00042", "DEV-B", parseTime("2026-03-04T08:00:00Z")),
                       "2026-03-04T08:00:00.000Z")});
  EXPECT_EQ(d.registry.byHospitalNumber(" abc/26/00042")->patientId, "P-9");
  EXPECT_EQ(later.patientId, "P-0");
  EXPECT_FALSE(d.registry.byHospitalNumber("  "));
  EXPECT_FALSE(d.registry.byHospitalNumber("ABC/26/00043"));

  RegistrationForm full = validForm();
  full.allergies = {{"Penicillin", std::nullopt, "severe"}, {"Aspirin", "Rash", "mild"}};
  full.chronicConditions = {"Hypertension", "Asthma"};
  full.currentMedications = {"Lisinopril"};
  full.nextOfKin = NextOfKin{"Emeka Okafor", "Brother", "0803 000 1111", std::nullopt};
  full.consent = ConsentFlags{true, false};
  RegisteredPatient p = reg(full, {.hospitalNumber = "H-1"});
  std::optional<PatientRecord> r = d.registry.get(p.patientId);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->patient.surnameKey, "okafor");
  EXPECT_EQ(r->patient.nameKey, "okafor ngozi");
  // The local number 0803 000 1111 is stored in international form: the leading 0 gives way to
  // +234 and the spaces go.
  EXPECT_EQ(r->nextOfKin->phone, "+2348030001111");
  ASSERT_EQ(r->allergies.size(), 2u);
  // The form listed Penicillin first, and Hypertension before Asthma; both lists are read back in
  // a different order from the one entered.
  EXPECT_EQ(r->allergies[0].substance, "Aspirin");
  EXPECT_EQ(r->allergies[1].source, "registration");
  EXPECT_EQ(r->conditions[0].condition, "Asthma");
  EXPECT_EQ(r->medications[0].medication, "Lisinopril");
  EXPECT_EQ(r->consent->treatmentRecords, true);
  EXPECT_EQ(r->consent->communications, true);
  EXPECT_EQ(r->consent->claimsSharing, false);
  EXPECT_EQ(r->summary().fullName(), "Okafor, Ngozi");
}

TEST_F(PatientRegistryTest, DraftsKeepTheFormAsTypedUnderTheirLabel) {
  struct Case {
    const char* surname;
    const char* otherNames;
    const char* label;
  };
  // The label trims both names and puts a comma between them when both are present. With one it
  // stands alone, and with neither a fixed text is used.
  for (const Case& c : std::vector<Case>{{"  ", " Ada ", "Ada"}, {" Okafor ", "Ada", "Okafor, Ada"}, {"", " ", "Unnamed draft"}}) {
    RegistrationForm f;
    f.surname = c.surname;
    f.otherNames = c.otherNames;
    EXPECT_EQ(d.registry.loadDraft(d.registry.saveDraft(f, std::nullopt, "U-1"))->label, c.label);
  }
  EXPECT_EQ(d.registry.listDrafts().size(), 3u);

  RegistrationForm typed = validForm(" Okafor ");
  typed.phone = "0803-123 4567";
  typed.allergies = {{"Latex", std::nullopt, "mild"}};
  const std::string id = d.registry.saveDraft(validForm("First"), std::nullopt, "U-1");
  // Moves the clock so that the second save has a later time than the other drafts, which puts it
  // at the front of the list.
  d.engine.clock.advance(std::chrono::minutes(5));
  // Saving under an existing id replaces that draft and returns the same id, so the total below is
  // three plus one.
  EXPECT_EQ(d.registry.saveDraft(typed, id, "U-2"), id);
  std::optional<Draft> back = d.registry.loadDraft(id);
  // The surname's spaces and the phone's punctuation survive, since a draft is not normalised as a
  // registration is.
  EXPECT_EQ(back->form, typed);
  EXPECT_FALSE(back->form.nextOfKin);
  EXPECT_EQ(back->label, "Okafor, Ngozi");
  EXPECT_EQ(back->savedAt, d.engine.clock.correctedNow());
  EXPECT_EQ(d.textOf("SELECT saved_by FROM patient_drafts WHERE draft_id = '" + id + "'"), "U-2");
  std::vector<Draft> listed = d.registry.listDrafts();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed.front().id, id);
  EXPECT_FALSE(d.registry.loadDraft("NO-SUCH"));
}

}  // namespace
}  // namespace morvanta
